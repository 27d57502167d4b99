#include "window/TransLabel.h"

#include "window/Accessible.h"

#include <oleacc.h>

#include <string>
#include <utility>

const KindInfo TransLabel::kKind{"TransLabel", kMembers, MakeControl<TransLabel>};

TransLabel::TransLabel(ControlHost& form, const ControlDesc& desc) : Control(form, desc) {
    const Settings& s = desc.settings;
    text_ = CopyText(s.String(kText));
    effect_ = s.Int(kEffect, 0);
    colour_ = s.Colour(kColour, RGB(0, 0, 0));
    horizontal_ = s.Int(kHorizontalAlignment, 0);
    vertical_ = s.Int(kVerticalAlignment, 1);
    wrap_ = s.Flag(kWordWrap, false);
    FontOf(ParseFont(s.Find(kFont)));
}

bool TransLabel::Create(HWND parent) {
    if (!CreateOwnWindow(parent, 0, 0, TextOrEmpty(text_.get()))) return false;
    FitText();
    return true;
}

void TransLabel::FitText() {
    // At 96 DPI the layout is the form data's, to the pixel. Elsewhere a scaled text
    // can come out wider than its scaled label, as rounding goes: the label grows to
    // its text, so nothing is cut.
    if (form_.Dpi() == 96 || wrap_ || !hwnd_) return;
    std::wstring wide = WideFromGbk(text_.get());
    if (wide.empty()) return;
    WindowDc dc(hwnd_);
    SelectedObject font(dc.get(), fontHandle_);
    SIZE extent{};
    GetTextExtentPoint32W(dc.get(), wide.c_str(), static_cast<int>(wide.size()), &extent);
    RECT client;
    GetClientRect(hwnd_, &client);
    if (extent.cx <= client.right && extent.cy <= client.bottom) return;
    SetWindowPos(hwnd_, nullptr, 0, 0, std::max<int>(client.right, extent.cx),
                 std::max<int>(client.bottom, extent.cy), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TransLabel::Paint(HDC hdc, bool ownOnly) {
    if (!ownOnly) PaintBeneath(hdc);
    RECT client;
    GetClientRect(hwnd_, &client);
    std::wstring wide = WideFromGbk(text_.get());
    if (wide.empty()) return;

    UINT format = DT_NOPREFIX;
    format |= horizontal_ == 1 ? DT_CENTER : horizontal_ == 2 ? DT_RIGHT : DT_LEFT;
    if (wrap_) {
        format |= DT_WORDBREAK;
    } else {
        format |= DT_SINGLELINE;
        format |= vertical_ == 1 ? DT_VCENTER : vertical_ == 2 ? DT_BOTTOM : DT_TOP;
    }
    SelectedObject font(hdc, fontHandle_);
    int oldMode = SetBkMode(hdc, TRANSPARENT);
    // In high contrast the system's text colour, the link in its own.
    COLORREF colour =
        form_.HighContrast() ? GetSysColor(IsLink() ? COLOR_HOTLIGHT : COLOR_WINDOWTEXT) : colour_;
    COLORREF oldColour = SetTextColor(hdc, colour);
    DrawTextW(hdc, wide.c_str(), static_cast<int>(wide.size()), &client, format);
    SetTextColor(hdc, oldColour);
    SetBkMode(hdc, oldMode);
    if (ShowsFocus()) DrawFocus(hdc, client, 0);
}

LRESULT TransLabel::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_KEYDOWN:
            // Pressed once, as a click presses it; a key held down repeats.
            if ((wParam == VK_SPACE || wParam == VK_RETURN) && !(lParam & (1 << 30))) DoDefaultAction();
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: RepaintNow(); break;
    }
    return Control::OnMessage(msg, wParam, lParam);
}

AccessibleLook TransLabel::Accessibility() const {
    bool link = IsLink();
    return {link ? ROLE_SYSTEM_LINK : ROLE_SYSTEM_STATICTEXT, WideFromGbk(text_.get()), link ? L"跳转" : L"",
            link && desc_.tabStop};
}

void TransLabel::DoDefaultAction() {
    int32_t args[3] = {0, 0, 0};
    if (IsLink() && hwnd_ && IsWindowEnabled(hwnd_)) form_.Raise(this, kEventLeftDown, args);
}

PropertyValue TransLabel::ReadOwn(int index) const {
    switch (index) {
        case kText: return CopyOrNone(text_.get());
        case kEffect: return effect_;
        case kColour: return static_cast<int32_t>(colour_);
        case kHorizontalAlignment: return horizontal_;
        case kWordWrap: return wrap_;
        case kVerticalAlignment: return vertical_;
    }
    return {};
}

void TransLabel::WriteOwn(int index, const PropertyInput& value) {
    switch (index) {
        case kText:
            // Progress writes the same text many times over: only a change is painted.
            if (CompareText(text_.get(), AsText(value)) == 0) return;
            text_ = CopyText(AsText(value));
            // The window text follows, so the label reads back like any window.
            WriteWindowText(text_.get());
            FitText();
            break;
        case kEffect: effect_ = AsInt(value); break;
        case kColour: colour_ = static_cast<COLORREF>(AsInt(value)); break;
        case kHorizontalAlignment: horizontal_ = AsInt(value); break;
        case kWordWrap: wrap_ = AsBool(value); break;
        case kVerticalAlignment: vertical_ = AsInt(value); break;
        default: return;
    }
    // Painted whole, with what lies beneath, before the write returns: the label is
    // also written from inside a handler while the message loop does not run.
    RepaintNow();
    // A screen reader announces the new text (the status line as it moves on).
    if (index == kText && hwnd_) NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, hwnd_, OBJID_CLIENT, CHILDID_SELF);
}

void TransLabel::Rescale() {
    Control::Rescale();
    FitText();
}
