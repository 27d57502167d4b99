#include "app/Zip.h"

// The ZIP component takes no settings of its own.
const KindInfo Zip::kKind{"ZIP", {}, MakeControl<Zip>};

ProgressReply Zip::OnProgress(int percent) {
    // Raised only while the component's window exists; a false asks to stop.
    HWND window = form_.Hwnd();
    if (!window || !IsWindow(window)) return ProgressReply::Continue;
    int32_t args[1] = {percent};
    EventResult result = form_.Raise(this, kEventProgress, args);
    bool stillThere = form_.Hwnd() && IsWindow(form_.Hwnd());
    return result == EventResult::False && stillThere ? ProgressReply::Stop : ProgressReply::Continue;
}

int Zip::UnzipOpen(HANDLE archive, const char* targetFolder, ExtractFailure* failure) {
    return UnzipOpenArchive(
        archive, targetFolder, [this](int percent) { return OnProgress(percent); }, KeepAliveOf{form_},
        failure);
}
