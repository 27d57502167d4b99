#include "window/FirstPaint.h"

bool FirstPaint::Compose(std::span<const std::unique_ptr<Control>> controls) {
    if (!buffer_) return false;
    RECT client;
    GetClientRect(host_.Hwnd(), &client);
    ComposeChildrenOf(controls, std::string(), client);
    if (composed_.empty()) buffer_ = BackBuffer::Lease();
    return !composed_.empty();
}

void FirstPaint::ComposeChildrenOf(std::span<const std::unique_ptr<Control>> controls,
                                   const std::string& parent, const RECT& within) {
    // The listed order is topmost first; a control's children lie above it and below
    // its elder siblings. A control's children are reached only through it, so one
    // that shows lies in parents that show.
    HDC hdc = buffer_.get();
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        Control& control = **it;
        HWND h = control.Hwnd();
        if (control.Desc().parent != parent || !h || !host_.ShouldShow(control)) continue;
        // A standard control, or one with a border, paints itself after the form.
        if (!control.PaintsOwnLook() || control.HasFrame()) continue;
        // Where it shows: its client area within what its parents show of theirs.
        RECT shows;
        GetClientRect(h, &shows);
        MapWindowPoints(h, host_.Hwnd(), reinterpret_cast<POINT*>(&shows), 2);
        POINT origin{shows.left, shows.top};
        IntersectRect(&shows, &shows, &within);
        int saved = SaveDC(hdc);
        IntersectClipRect(hdc, shows.left, shows.top, shows.right, shows.bottom);
        SetViewportOrgEx(hdc, origin.x, origin.y, nullptr);
        control.Paint(hdc, false);
        RestoreDC(hdc, saved);
        composed_.push_back(h);
        ComposeChildrenOf(controls, control.Id(), shows);
    }
}

bool FirstPaint::Copy() {
    HWND hwnd = host_.Hwnd();
    PaintDc paint(hwnd);
    if (!buffer_) return false;
    // The form's own paint DC leaves its children out; a DC of the whole window
    // covers them, so the composed controls reach the screen in one copy, with the
    // form's paint. (The caption's paint has just used such a DC: the system hands
    // it out again without working out what it may cover anew.) The standard
    // controls' places are covered too: the form is painted before its children,
    // which paint themselves over it next.
    WindowDc whole(hwnd, DCX_CACHE | DCX_CLIPSIBLINGS | DCX_WINDOW);
    RECT client, frame;
    GetClientRect(hwnd, &client);
    GetWindowRect(hwnd, &frame);
    POINT at{0, 0};
    ClientToScreen(hwnd, &at);
    return whole.get() && BitBlt(whole.get(), at.x - frame.left, at.y - frame.top, client.right,
                                 client.bottom, buffer_.get(), 0, 0, SRCCOPY);
}

void FirstPaint::Validate() const {
    // After the paint has ended (and its picture is on its way to the screen), and
    // before any child is painted.
    for (HWND h : composed_) ValidateRect(h, nullptr);
}
