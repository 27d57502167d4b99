#include "window/Control.h"

#include "window/Accessible.h"

#include <oleacc.h>

#include <cstring>

LRESULT CALLBACK OwnControlWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

namespace {

constexpr wchar_t kOwnControlClass[] = L"OrvikControl";

bool RegisterOwnControlClass() {
    static bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        // Double clicks are reported as such, so a quick second press on a label is
        // a double-click event and not a second press.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = OwnControlWindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = kOwnControlClass;
        return RegisterClassExW(&wc) != 0;
    }();
    return registered;
}

HCURSOR CursorOf(int32_t pointer) {
    switch (pointer) {
        case kPointerArrow: return LoadCursor(nullptr, IDC_ARROW);
        case kPointerHand: return LoadCursor(nullptr, IDC_HAND);
        case kPointerIBeam: return LoadCursor(nullptr, IDC_IBEAM);
    }
    return nullptr;
}

// A font of characters `height` pixels high (negative: the character height, not the
// cell height) in the GB2312 character set, so that it shows Chinese; `face` null:
// the system picks a face that has it.
HFONT CreateChineseFont(int height, int weight, bool underline, const wchar_t* face) {
    return CreateFontW(height, 0, 0, 0, weight, FALSE, underline, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

// Has `window` print its client area into `hdc`, moved by `offset` and clipped to
// `clip` (in the DC's coordinates), the DC's state kept.
void PrintInto(HDC hdc, HWND window, const RECT& clip, POINT offset, LPARAM flags) {
    int saved = SaveDC(hdc);
    IntersectClipRect(hdc, clip.left, clip.top, clip.right, clip.bottom);
    OffsetViewportOrgEx(hdc, offset.x, offset.y, nullptr);
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(hdc), flags);
    RestoreDC(hdc, saved);
}

int32_t PointerOf(const char* name) {
    if (strcmp(name, "arrow") == 0) return kPointerArrow;
    if (strcmp(name, "hand") == 0) return kPointerHand;
    if (strcmp(name, "ibeam") == 0) return kPointerIBeam;
    return kPointerDefault;
}

}  // namespace

LRESULT CALLBACK OwnControlWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* control = static_cast<Control*>(cs->lpCreateParams);
        control->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
    }
    auto* control = reinterpret_cast<Control*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!control) return DefWindowProcW(hwnd, msg, wParam, lParam);
    if (control->form_.DeferWhileBusy(hwnd, msg, wParam, lParam)) return 0;
    // The default action that an accessible object of one of our kinds posted.
    if (HandleDefaultActionMessage(msg, wParam, lParam)) return 0;
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        control->hwnd_ = nullptr;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    return control->OnMessage(msg, wParam, lParam);
}

LRESULT CALLBACK StandardControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* control = reinterpret_cast<Control*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (control->form_.DeferWhileBusy(hwnd, msg, wParam, lParam)) return 0;
    if (msg == WM_NCDESTROY) {
        // The system's procedure back before the window goes, so no message reaches
        // a dead object.
        WNDPROC standard = control->standardProc_;
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(standard));
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        control->hwnd_ = nullptr;
        control->subclassed_ = false;
        return CallWindowProcW(standard, hwnd, msg, wParam, lParam);
    }
    return control->OnMessage(msg, wParam, lParam);
}

Control::Control(ControlHost& form, const ControlDesc& desc)
    : form_(form),
      desc_(desc),
      layout_{desc.left, desc.top, desc.left + desc.width, desc.top + desc.height},
      visible_(desc.visible),
      disabled_(desc.disabled) {
    pointer_ = PointerOf(desc.settings.String(CommonSettings::kPointer));
}

Control::~Control() {
    if (hwnd_) DestroyWindow(hwnd_);
}

DWORD Control::BaseStyle() const {
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
    // A control that shows is made visible by its style, with no call of its own.
    if (form_.ShouldShow(*this)) style |= WS_VISIBLE;
    if (disabled_) style |= WS_DISABLED;
    if (desc_.tabStop) style |= WS_TABSTOP;
    return style;
}

bool Control::CreateOwnWindow(HWND parent, DWORD style, DWORD exStyle, const char* text) {
    ownClass_ = true;
    return RegisterOwnControlClass() && MakeWindow(kOwnControlClass, parent, style, exStyle, text, this);
}

HWND Control::MakeWindow(const wchar_t* className, HWND parent, DWORD style, DWORD exStyle, const char* text,
                         void* param) const {
    RECT r = ScaledRect();
    return CreateWindowExW(exStyle, className, WideFromGbk(text).c_str(), BaseStyle() | style, r.left, r.top,
                           r.right - r.left, r.bottom - r.top, parent, nullptr, GetModuleHandleA(nullptr),
                           param);
}

bool Control::CreateStandardWindow(const wchar_t* className, HWND parent, DWORD style, DWORD exStyle,
                                   const char* text) {
    hwnd_ = MakeWindow(className, parent, style, exStyle, text, nullptr);
    if (!hwnd_) return false;
    // Subclassed through user32 alone: the common controls' DLL is loaded only for a
    // class of its own (the progress bar), after the first page is on screen.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    standardProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StandardControlProc)));
    subclassed_ = standardProc_ != nullptr;
    return subclassed_;
}

LRESULT Control::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Focus changes are sent, not posted, so they are raised here rather than by
    // the message loop's pre-processing.
    if (msg == WM_SETFOCUS) form_.Raise(this, kEventFocusGained);
    if (msg == WM_KILLFOCUS) form_.Raise(this, kEventFocusLost);
    if (msg == WM_SETCURSOR && LOWORD(lParam) == HTCLIENT) {
        if (HCURSOR cursor = CursorOf(pointer_)) {
            SetCursor(cursor);
            return TRUE;
        }
    }
    if (!subclassed_) {
        if (msg == WM_PAINT && PaintsOwnLook()) {
            PaintBuffered();
            return 0;
        }
        if (msg == WM_PRINTCLIENT && PaintsOwnLook()) {
            Paint(reinterpret_cast<HDC>(wParam), (lParam & kPrintOwnOnly) != 0);
            return 0;
        }
        if (msg == WM_ERASEBKGND && PaintsOwnLook()) return 1;
        if (msg == WM_NCPAINT && !HasFrame()) return 0;
        if (msg == WM_GETOBJECT) return AnswerGetObject(hwnd_, wParam, lParam, Accessibility(), this);
        if (auto reflected = ReflectToChild(form_, msg, wParam, lParam)) return *reflected;
        return DefWindowProcW(hwnd_, msg, wParam, lParam);
    }
    // A standard control named by the form data is the system's object renamed.
    if (msg == WM_GETOBJECT && desc_.settings.Has(CommonSettings::kSpokenName))
        if (LRESULT named = AnswerGetObjectNamed(hwnd_, wParam, lParam, SpokenName())) return named;
    return CallWindowProcW(standardProc_, hwnd_, msg, wParam, lParam);
}

AccessibleLook Control::Accessibility() const {
    return {ROLE_SYSTEM_CLIENT, SpokenName(), L""};
}

std::wstring Control::SpokenName() const {
    return WideFromGbk(desc_.settings.String(CommonSettings::kSpokenName));
}

bool Control::ShowsFocus() const {
    return hwnd_ && GetFocus() == hwnd_ && form_.ShowsKeyboardCues();
}

std::optional<LRESULT> Control::OnReflected(UINT, WPARAM, LPARAM) {
    return std::nullopt;
}

void Control::Paint(HDC, bool) {}

bool Control::HasFrame() const {
    RECT window, client;
    GetWindowRect(hwnd_, &window);
    GetClientRect(hwnd_, &client);
    return window.right - window.left != client.right || window.bottom - window.top != client.bottom;
}

void Control::PaintBuffered() {
    PaintDc paint(hwnd_);
    RECT client, update;
    GetClientRect(hwnd_, &client);
    if (client.right <= 0 || client.bottom <= 0) return;
    // Nothing to do where the controls above cover all of it (the gradient under the
    // pages, say).
    if (GetClipBox(paint.get(), &update) == NULLREGION) return;
    // Painting into the window's back buffer first keeps a transparent control from
    // flickering: the screen only ever sees the finished picture. Straight onto the
    // screen only when the buffer cannot be had (no memory for it, or a paint that
    // is already using it).
    BackBuffer::Lease buffer = form_.LendBackBuffer(paint.get(), client.right, client.bottom);
    if (!buffer) {
        Paint(paint.get(), false);
        return;
    }
    int saved = SaveDC(buffer.get());
    Paint(buffer.get(), false);
    RestoreDC(buffer.get(), saved);
    BitBlt(paint.get(), 0, 0, client.right, client.bottom, buffer.get(), 0, 0, SRCCOPY);
}

void Control::PaintBeneath(HDC hdc) const {
    HWND parent = GetParent(hwnd_);
    RECT client;
    GetClientRect(hwnd_, &client);

    POINT origin{0, 0};
    MapWindowPoints(hwnd_, parent, &origin, 1);
    PrintInto(hdc, parent, client, {-origin.x, -origin.y}, PRF_CLIENT);

    // Siblings below this control, bottom-most first, each clipped to where it lies.
    // A sibling's own visible style is what counts: the parent they share shows
    // whenever this control does (and the first paint is composed before it shows).
    for (HWND s = GetWindow(hwnd_, GW_HWNDLAST); s && s != hwnd_; s = GetWindow(s, GW_HWNDPREV)) {
        Control* sibling = form_.FromHwnd(s);
        if (!sibling || !sibling->PaintsOwnLook() || !(GetWindowLongW(s, GWL_STYLE) & WS_VISIBLE)) continue;
        RECT r;
        GetWindowRect(s, &r);
        MapWindowPoints(HWND_DESKTOP, hwnd_, reinterpret_cast<POINT*>(&r), 2);
        RECT overlap;
        if (!IntersectRect(&overlap, &r, &client)) continue;
        PrintInto(hdc, s, overlap, {r.left, r.top}, PRF_CLIENT | kPrintOwnOnly);
    }
}

void Control::RepaintNow() const {
    if (hwnd_) RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void Control::UpdateShown() {
    if (!hwnd_) return;
    bool show = form_.ShouldShow(*this);
    // Only a change is asked for: each call is a round of messages.
    if (((GetWindowLongW(hwnd_, GWL_STYLE) & WS_VISIBLE) != 0) != show)
        ShowWindow(hwnd_, show ? SW_SHOWNA : SW_HIDE);
}

PropertyValue Control::Read(int index) const {
    // The rectangle in the 96-DPI layout, whatever the window's DPI.
    const RECT& r = layout_;
    switch (index) {
        case kPropLeft: return static_cast<int32_t>(r.left);
        case kPropTop: return static_cast<int32_t>(r.top);
        case kPropWidth: return static_cast<int32_t>(r.right - r.left);
        case kPropHeight: return static_cast<int32_t>(r.bottom - r.top);
        case kPropTag: return CopyOrNone(tag_.get());
        case kPropVisible: return visible_;
        case kPropDisabled: return disabled_;
        case kPropPointer: return pointer_;
    }
    return ReadOwn(index);
}

void Control::Write(int index, const PropertyInput& value) {
    if (index >= kFirstOwnProperty) {
        WriteOwn(index, value);
        return;
    }
    if (index <= kPropHeight) {
        // Written in the 96-DPI layout, as it is read; the window takes it scaled.
        int32_t v = AsInt(value);
        RECT& r = layout_;
        int left = r.left, top = r.top, width = r.right - r.left, height = r.bottom - r.top;
        (index == kPropLeft ? left : index == kPropTop ? top : index == kPropWidth ? width : height) = v;
        r = {left, top, left + width, top + height};
        if (hwnd_) {
            RECT scaled = ScaledRect();
            MoveWindow(hwnd_, scaled.left, scaled.top, scaled.right - scaled.left, scaled.bottom - scaled.top,
                       TRUE);
        }
        return;
    }
    switch (index) {
        case kPropTag: tag_ = CopyText(AsText(value)); break;
        case kPropVisible:
            visible_ = AsBool(value);
            UpdateShown();
            break;
        case kPropDisabled:
            disabled_ = AsBool(value);
            if (hwnd_) EnableWindow(hwnd_, !disabled_);
            break;
        case kPropPointer: pointer_ = AsInt(value); break;
    }
}

Text Control::ReadWindowText() const {
    int length = hwnd_ ? GetWindowTextLengthW(hwnd_) : 0;
    if (length <= 0) return Text();
    std::wstring wide(static_cast<size_t>(length) + 1, L'\0');
    wide.resize(static_cast<size_t>(GetWindowTextW(hwnd_, wide.data(), length + 1)));
    return std::move(GbkFromWide(wide).text);
}

void Control::WriteWindowText(const char* text) const {
    if (hwnd_) SetWindowTextW(hwnd_, WideFromGbk(text).c_str());
}

PropertyValue Control::ReadOwn(int) const {
    return {};
}
void Control::WriteOwn(int, const PropertyInput&) {}

HFONT Control::FontOf(const FontDesc& font) {
    fontDesc_ = font;
    font_ = MakeFont(font, form_.Dpi());
    fontHandle_ = font_ ? font_.get() : DefaultGuiFont(form_.Dpi());
    return fontHandle_;
}

RECT Control::ScaledRect() const {
    return {form_.Scale(layout_.left), form_.Scale(layout_.top), form_.Scale(layout_.right),
            form_.Scale(layout_.bottom)};
}

void Control::Rescale() {
    if (!hwnd_) return;
    if (fontHandle_) {
        FontOf(fontDesc_);
        if (subclassed_) SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(fontHandle_), TRUE);
    }
    RECT r = ScaledRect();
    SetWindowPos(hwnd_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

HFONT DefaultGuiFont(int dpi) {
    // The stock DEFAULT_GUI_FONT holds no Chinese: it shows Chinese only where the
    // system links a Chinese face to it, and is 8 points where the system is not
    // Chinese. What a Chinese system's default GUI font is, on every system: SimSun,
    // 9 points, GB2312. One per DPI, kept while the process lives: controls share it,
    // and one that has not been laid out anew yet still draws with the old one.
    // (A window meets a handful of DPIs at most; past eight the last slot is reused.)
    // Plain handles: the system frees them with the process, so the process's exit
    // has no destructors to run for them.
    struct AtDpi {
        int dpi = 0;
        HFONT font = nullptr;
    };
    static AtDpi fonts[8];
    AtDpi* slot = &fonts[7];
    for (AtDpi& f : fonts) {
        if (f.dpi == dpi || f.dpi == 0) {
            slot = &f;
            break;
        }
    }
    if (slot->dpi != dpi || !slot->font) {
        slot->dpi = dpi;
        if (slot->font) DeleteObject(slot->font);
        slot->font = CreateChineseFont(-MulDiv(9, dpi, 72), FW_NORMAL, false, L"SimSun");
    }
    return slot->font ? slot->font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

UniqueFont MakeFont(const FontDesc& font, int dpi) {
    if (font.isDefault) return UniqueFont();
    // A negative height asks for the character height, not the cell height. No face
    // is named; the GB2312 character set makes the system pick a face with Chinese.
    return UniqueFont(CreateChineseFont(-MulDiv(font.height, dpi, 96), font.bold ? FW_BOLD : FW_NORMAL,
                                        font.underline, nullptr));
}

void DrawFocus(HDC hdc, RECT rect, int inset) {
    InflateRect(&rect, -inset, -inset);
    COLORREF text = SetTextColor(hdc, RGB(0, 0, 0));
    COLORREF back = SetBkColor(hdc, RGB(255, 255, 255));
    DrawFocusRect(hdc, &rect);
    SetBkColor(hdc, back);
    SetTextColor(hdc, text);
}

Text CopyOrNone(const char* text) {
    return IsEmptyText(text) ? Text() : CopyText(text);
}

std::optional<LRESULT> ReflectToChild(const ControlHost& form, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND child = nullptr;
    switch (msg) {
        case WM_COMMAND:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN: child = reinterpret_cast<HWND>(lParam); break;
        case WM_DRAWITEM: child = reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem; break;
        default: return std::nullopt;
    }
    Control* control = child ? form.FromHwnd(child) : nullptr;
    return control ? control->OnReflected(msg, wParam, lParam) : std::nullopt;
}
