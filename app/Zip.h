// The ZIP component: a non-visual control whose UnzipOpen extracts an open archive
// file into a folder and raises the progress event (kEventProgress) with a
// percentage after every entry.
#pragma once

#include "base/Heartbeat.h"
#include "extract/Unzip.h"
#include "window/Control.h"

class Zip : public Control {
   public:
    static const KindInfo kKind;
    using Control::Control;
    bool Create(HWND) override { return true; }
    bool IsVisual() const override { return false; }

    // Extracts the archive file held open by the caller, which stays open; what
    // failed, when it fails, in `failure`. A null folder is a missing argument (result
    // -1, no event).
    int UnzipOpen(HANDLE archive, const char* targetFolder, ExtractFailure* failure = nullptr);

   private:
    ProgressReply OnProgress(int percent);
};

// The heartbeat of long work in a handler of `window`: the window answers what other
// threads and processes send meanwhile. The extraction and the install handler share it
// (a Heartbeat only refers to it, so it lives as long as the work).
struct KeepAliveOf {
    ControlHost& window;
    void operator()() const { window.KeepAlive(); }
};
