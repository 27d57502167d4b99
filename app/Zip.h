// The ZIP component: a non-visual control whose Unzip extracts an archive file into
// a folder and raises OnProgress (event 1) with a percentage after every entry.
#pragma once

#include "extract/Unzip.h"
#include "window/Control.h"

class Zip : public Control {
   public:
    static const KindInfo kKind;
    using Control::Control;
    bool Create(HWND) override { return true; }
    bool IsVisual() const override { return false; }

    // Null arguments are missing ones (result -1, no event).
    int Unzip(const char* archivePath, const char* targetFolder);
    // The same over an archive file held open by the caller, which stays open; what
    // failed, when it fails, in `failure`.
    int UnzipOpen(HANDLE archive, const char* targetFolder, ExtractFailure* failure = nullptr);

   private:
    ProgressSink Sink();
};
