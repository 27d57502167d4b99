#include "app/Zip.h"

// The ZIP component takes no settings of its own.
const KindInfo Zip::kKind{"ZIP", {}, MakeControl<Zip>};

ProgressSink Zip::Sink() {
    return [this](int percent) {
        // Raised only while the component's window exists; a false asks to stop.
        HWND window = form_.Hwnd();
        if (!window || !IsWindow(window)) return ProgressReply::Continue;
        int32_t args[1] = {percent};
        EventResult result = form_.Raise(this, kEventProgress, args);
        bool stillThere = form_.Hwnd() && IsWindow(form_.Hwnd());
        return result == EventResult::False && stillThere ? ProgressReply::Stop : ProgressReply::Continue;
    };
}

Heartbeat KeepAliveOf(ControlHost& window) {
    return [&window] { window.KeepAlive(); };
}

int Zip::UnzipOpen(HANDLE archive, const char* targetFolder, ExtractFailure* failure) {
    return UnzipOpenArchive(archive, targetFolder, Sink(), KeepAliveOf(form_), failure);
}
