// Handlers for the installer's five bound names that only record what they were
// called with, for tests that watch events of StartupWindow.
#pragma once

#include "base/EventResult.h"

// A sink receives the handler's name and arguments and gives the handler's result.
using RecordSink = EventResult (*)(const char* handler, EventArgs args);

namespace recording {

inline constexpr char kInstall[] = "HandleInstall", kFinish[] = "HandleFinish", kBrowse[] = "HandleBrowse",
                      kLink[] = "HandleHomePageLink", kProgress[] = "HandleProgress";

template <const char* Name, RecordSink Sink>
EventResult Record(const Event& event) {
    return Sink(Name, event.args);
}

}  // namespace recording

template <RecordSink Sink>
HandlerTable RecordingHandlers() {
    using namespace recording;
    static constexpr HandlerEntry kTable[] = {{kInstall, Record<kInstall, Sink>},
                                              {kFinish, Record<kFinish, Sink>},
                                              {kBrowse, Record<kBrowse, Sink>},
                                              {kLink, Record<kLink, Sink>},
                                              {kProgress, Record<kProgress, Sink>}};
    return kTable;
}
