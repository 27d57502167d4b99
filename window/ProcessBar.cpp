#include "window/ProcessBar.h"

#include "window/CommonControls.h"

#include <commctrl.h>

#include <algorithm>

const KindInfo ProcessBar::kKind{"ProcessBar", kMembers, MakeControl<ProcessBar>};

ProcessBar::ProcessBar(ControlHost& form, const ControlDesc& desc) : Control(form, desc) {
    const Settings& s = desc.settings;
    border_ = s.Int(kBorder, 1);
    vertical_ = s.Flag(kVertical);
    smooth_ = s.Flag(kSmooth);
    minimum_ = s.Int(kMinimum, 0);
    maximum_ = s.Int(kMaximum, 100);
    position_ = ClampPosition(s.Int(kPosition, 0), minimum_, maximum_);
}

int32_t ProcessBar::ClampPosition(int32_t position, int32_t minimum, int32_t maximum) {
    int32_t p = std::clamp<int32_t>(position, 0, 32767);
    return std::clamp(p, minimum, std::max(minimum, maximum));
}

bool ProcessBar::Create(HWND parent) {
    DWORD style = (vertical_ ? PBS_VERTICAL : 0) | (smooth_ ? PBS_SMOOTH : 0);
    DWORD exStyle = border_ ? WS_EX_STATICEDGE : 0;
    // The class is registered when the common controls' DLL is first loaded.
    if (!comctl::Load() || !CreateStandardWindow(PROGRESS_CLASSW, parent, style, exStyle, "")) return false;
    SendMessageW(hwnd_, PBM_SETRANGE32, minimum_, maximum_);
    SendMessageW(hwnd_, PBM_SETPOS, position_, 0);
    return true;
}

PropertyValue ProcessBar::ReadOwn(int index) const {
    switch (index) {
        case kBorder: return border_;
        case kVertical: return vertical_;
        case kSmooth: return smooth_;
        case kMinimum: return minimum_;
        case kMaximum: return maximum_;
        case kPosition: return position_;
    }
    return {};
}

void ProcessBar::WriteOwn(int index, const PropertyInput& value) {
    switch (index) {
        case kMinimum:
        case kMaximum:
            (index == kMinimum ? minimum_ : maximum_) = AsInt(value);
            SendMessageW(hwnd_, PBM_SETRANGE32, minimum_, maximum_);
            position_ = ClampPosition(position_, minimum_, maximum_);
            break;
        case kPosition: {
            int32_t position = ClampPosition(AsInt(value), minimum_, maximum_);
            // Progress writes the same position many times over: only a change is
            // painted, and only the part of the bar it changes (PBM_SETPOS
            // invalidates just that part).
            if (position == position_) return;
            position_ = position;
            SendMessageW(hwnd_, PBM_SETPOS, position_, 0);
            if (!hwnd_) return;
            UpdateWindow(hwnd_);
            // A screen reader announces the new value.
            NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, hwnd_, OBJID_CLIENT, CHILDID_SELF);
            return;
        }
        default: return;
    }
    // On screen before the write returns: the bar is also written from inside a
    // handler while the message loop does not run.
    RepaintNow();
}
