#include "window/Form.h"

#include "base/SystemLibrary.h"
#include "window/HighContrast.h"

#include <utility>

namespace {

DWORD WindowStyleOf(const Settings& s) {
    // A fixed dialog frame with a caption: no sizing border.
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    if (s.Flag(WindowSettings::kSysMenu, true)) style |= WS_SYSMENU;
    if (s.Flag(WindowSettings::kMinBox)) style |= WS_MINIMIZEBOX;
    if (s.Flag(WindowSettings::kMaxBox)) style |= WS_MAXIMIZEBOX;
    return style;
}

// The window's outer rectangle at `dpi`: the stored one (the 96-DPI layout) as it
// is at 96; elsewhere its place scaled, and its client area the 96-DPI client area
// scaled, inside the frame the system draws at this DPI.
RECT OuterRect(const Settings& s, DWORD style, DWORD exStyle, int dpi) {
    int rect[4];  // left top width height
    for (size_t i = 0; i < 4; ++i) rect[i] = s.Int(WindowSettings::kRect, 0, i);
    RECT stored{rect[0], rect[1], rect[0] + rect[2], rect[1] + rect[3]};
    if (dpi == 96) return stored;
    // The frame at 96 DPI: asked of the system where it can say (Windows 10 1607
    // and later), else the frame it draws now brought back to 96.
    using AdjustForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    auto adjustForDpi =
        FunctionOf<AdjustForDpiFn>(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi");
    RECT now{0, 0, 0, 0};
    AdjustWindowRectEx(&now, style, FALSE, exStyle);
    RECT at96{0, 0, 0, 0};
    if (!adjustForDpi || !adjustForDpi(&at96, style, FALSE, exStyle, 96))
        at96 = {MulDiv(now.left, 96, dpi), MulDiv(now.top, 96, dpi), MulDiv(now.right, 96, dpi),
                MulDiv(now.bottom, 96, dpi)};
    int clientWidth = (stored.right - stored.left) - (at96.right - at96.left);
    int clientHeight = (stored.bottom - stored.top) - (at96.bottom - at96.top);
    RECT outer{0, 0, MulDiv(clientWidth, dpi, 96), MulDiv(clientHeight, dpi, 96)};
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    OffsetRect(&outer, MulDiv(stored.left, dpi, 96) - outer.left, MulDiv(stored.top, dpi, 96) - outer.top);
    return outer;
}

Handler HandlerNamed(HandlerTable handlers, const std::string& name) {
    if (name.empty()) return nullptr;
    for (const HandlerEntry& entry : handlers)
        if (name == entry.name) return entry.handler;
    return nullptr;
}

int32_t KeyStateOf(WPARAM wParam) {
    int32_t state = 0;
    if (wParam & MK_CONTROL) state |= 1;
    if (wParam & MK_SHIFT) state |= 2;
    if (GetKeyState(VK_MENU) < 0) state |= 4;
    return state;
}

int SharedEventOf(UINT msg) {
    switch (msg) {
        case WM_LBUTTONDOWN: return kEventLeftDown;
        case WM_LBUTTONUP: return kEventLeftUp;
        case WM_LBUTTONDBLCLK: return kEventDoubleClick;
        case WM_RBUTTONDOWN: return kEventRightDown;
        case WM_RBUTTONUP: return kEventRightUp;
        case WM_MOUSEMOVE: return kEventMouseMove;
        case WM_KEYDOWN: return kEventKeyDown;
        case WM_KEYUP: return kEventKeyUp;
        case WM_CHAR: return kEventChar;
        case WM_MOUSEWHEEL: return kEventWheel;
    }
    return 0;
}

}  // namespace

Form::Form(const WindowDesc& desc, const FormHost& host) : desc_(desc), host_(host) {
    highContrast_ = SystemHighContrast();
    // Known before the controls make their fonts.
    if (HDC screen = GetDC(nullptr)) {
        dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
    }
    if (dpi_ <= 0) dpi_ = 96;
    // The form data admits no kind that is not among the host's.
    for (const ControlDesc& c : desc_.controls)
        controls_.push_back(FindKind(host_.kinds, c.kind)->create(*this, c));
    for (const BindingDesc& b : desc_.bindings) {
        if (Handler h = HandlerNamed(host_.handlers, b.handler))
            bindings_.push_back({Find(b.control), b.event, h});
    }
}

EventResult Form::Raise(Control* control, int event, EventArgs args) {
    if (host_.eventsSuspended && *host_.eventsSuspended) return EventResult::None;
    Handler handler = FindHandler(control, event);
    if (!handler) return EventResult::None;
    ++handlersRunning_;
    EventResult result = handler(Event{this, control, args});
    // The window may be gone (a handler that ended the process never comes back).
    if (--handlersRunning_ == 0 && positionDeferred_ && hwnd_) {
        positionDeferred_ = false;
        const WINDOWPOS& p = deferredPosition_;
        SetWindowPos(hwnd_, nullptr, p.x, p.y, p.cx, p.cy,
                     (p.flags & (SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW)) | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return result;
}

void Form::Rescale(int dpi, const RECT& suggested) {
    if (dpi <= 0 || dpi == dpi_) return;
    dpi_ = dpi;
    // The composed first paint holds the old layout.
    firstPaint_.reset();
    SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    for (auto& control : controls_) control->Rescale();
    RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void Form::KeepAlive() {
    // A peek, even one that removes nothing, answers the messages sent meanwhile and
    // is what the system looks for before it calls a window not responding.
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    if (hwnd_) RedrawWindow(hwnd_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

bool Form::DeferWhileBusy(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Only what another thread sent: the handler's own calls go through.
    if (handlersRunning_ == 0 || !InSendMessage()) return false;
    if (msg == WM_WINDOWPOSCHANGING && hwnd == hwnd_) {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        constexpr UINT kChanges = SWP_NOMOVE | SWP_NOSIZE;
        if ((pos->flags & kChanges) == kChanges && !(pos->flags & SWP_HIDEWINDOW)) return false;
        // The system carries out the rest of the change (the stacking, activation);
        // the move, the size and a hide wait.
        deferredPosition_ = *pos;
        positionDeferred_ = true;
        pos->flags = (pos->flags | kChanges) & ~SWP_HIDEWINDOW;
        DefWindowProcW(hwnd, msg, wParam, lParam);
        return true;
    }
    bool input = (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) ||
                 (msg >= WM_NCMOUSEMOVE && msg <= WM_NCXBUTTONDBLCLK);
    bool acts = msg == WM_CLOSE || msg == WM_SYSCOMMAND || msg == WM_COMMAND || msg == BM_CLICK;
    if (!input && !acts) return false;
    // Queued again behind the handler, as if it came once the handler has returned.
    PostMessageW(hwnd, msg, wParam, lParam);
    return true;
}

Form::~Form() {
    // Controls go before the window that holds their system windows.
    controls_.clear();
    if (hwnd_) DestroyWindow(hwnd_);
}

bool Form::ShouldShow(const Control& control) const {
    if (!control.IsVisual() || !control.StoredVisible()) return false;
    if (control.Desc().parent.empty()) return true;
    // A parent is a kind that holds pages (the form data reader checks that).
    const Control* parent = Find(control.Desc().parent);
    return !parent || parent->ShownPage() == control.Desc().page;
}

bool Form::CreateControl(Control& control) {
    // Parents come before the controls on their pages in the description.
    HWND parent = hwnd_;
    if (!control.Desc().parent.empty()) parent = Find(control.Desc().parent)->Hwnd();
    return control.Create(parent);
}

bool Form::Create(bool firstPageOnly) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    std::wstring className = WideFromGbk(desc_.settings.String(WindowSettings::kClass));
    std::wstring icon = WideFromGbk(desc_.settings.String(WindowSettings::kIcon));
    if (!icon.empty()) {
        // One 64 x 64 picture serves both sizes; the system scales it.
        bigIcon_.reset(
            static_cast<HICON>(LoadImageW(instance, icon.c_str(), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                          GetSystemMetrics(SM_CYICON), 0)));
        smallIcon_.reset(
            static_cast<HICON>(LoadImageW(instance, icon.c_str(), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                          GetSystemMetrics(SM_CYSMICON), 0)));
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hIcon = bigIcon_.get();
    wc.hIconSm = smallIcon_.get();
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = className.c_str();
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (!GetClassInfoExW(instance, className.c_str(), &existing) && !RegisterClassExW(&wc)) return false;

    const Settings& s = desc_.settings;
    DWORD exStyle = s.Flag(WindowSettings::kTaskbar, true) ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW;
    if (s.Flag(WindowSettings::kTopmost)) exStyle |= WS_EX_TOPMOST;
    DWORD style = WindowStyleOf(s);
    RECT outer = OuterRect(s, style, exStyle, dpi_);
    HWND hwnd = CreateWindowExW(
        exStyle, className.c_str(), WideFromGbk(s.String(WindowSettings::kTitle)).c_str(), style, outer.left,
        outer.top, outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance, this);
    if (!hwnd) return false;
    // The class carries both icons, so the window needs no WM_SETICON of its own.

    for (auto& control : controls_) {
        // Left for later: a visual control that does not show, or lies in one that was
        // left (parents come first).
        if (firstPageOnly && control->IsVisual()) {
            const Control* parent = control->Desc().parent.empty() ? nullptr : Find(control->Desc().parent);
            if (!ShouldShow(*control) || (parent && !parent->Hwnd())) continue;
        }
        if (!CreateControl(*control)) return false;
    }
    StackControls();
    return true;
}

bool Form::CreateLateControls() {
    bool made = false;
    for (auto& control : controls_) {
        if (control->Hwnd() || !control->IsVisual()) continue;
        if (!CreateControl(*control)) {
            ShowWindow(hwnd_, SW_HIDE);
            return false;
        }
        made = true;
    }
    if (made) StackControls();
    return true;
}

void Form::StackControls() {
    // Stacking as listed, topmost first, within each parent. A child window is made
    // below its elder siblings, so creation in the listed order usually gives it;
    // only a window found elsewhere is moved.
    // The window above a control's is that of the nearest control listed before it
    // with the same parent (one that has its window).
    for (size_t i = 0; i < controls_.size(); ++i) {
        HWND h = controls_[i]->Hwnd();
        if (!h) continue;
        const std::string& parent = controls_[i]->Desc().parent;
        HWND above = nullptr;
        for (size_t j = i; j-- > 0 && !above;)
            if (controls_[j]->Desc().parent == parent) above = controls_[j]->Hwnd();
        if (GetWindow(h, GW_HWNDPREV) != above)
            SetWindowPos(h, above ? above : HWND_TOP, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
}

void Form::PaintBackground(HDC hdc) const {
    RECT client;
    GetClientRect(hwnd_, &client);
    FillRect(hdc, &client, GetSysColorBrush(COLOR_BTNFACE));
}

void Form::Show() {
    RECT client;
    GetClientRect(hwnd_, &client);
    if (WindowDc window(hwnd_); window.get()) {
        if (BackBuffer::Lease buffer = LendBackBuffer(window.get(), client.right, client.bottom)) {
            PaintBackground(buffer.get());
            firstPaint_.emplace(*this, std::move(buffer));
            if (!firstPaint_->Compose(controls_)) firstPaint_.reset();
        }
    }
    // The plain start is shown without activation and without erasing every control
    // on the spot, painted whole, and activated once the window is complete: its
    // content is on screen before the caption and the focus change over. A start
    // that asks for another state (a shortcut set to run minimised, say) gets it,
    // with the activation it asks for, from SW_SHOWDEFAULT, which takes the
    // starter's.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    WORD asked = startup.dwFlags & STARTF_USESHOWWINDOW ? startup.wShowWindow : SW_SHOWNORMAL;
    plainStart_ = asked == SW_SHOWNORMAL || asked == SW_SHOW || asked == SW_SHOWDEFAULT;
    if (plainStart_)
        SetWindowPos(
            hwnd_, nullptr, 0, 0, 0, 0,
            SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_DEFERERASE);
    else
        ShowWindow(hwnd_, SW_SHOWDEFAULT);
    UpdateWindow(hwnd_);
    // A start shown minimised paints nothing now; its controls paint themselves.
    firstPaint_.reset();
}

void Form::Activate() {
    // Focus rectangles wait for the first Tab where the system's setting hides
    // keyboard cues until then, as in a dialog; the standard controls are told too.
    BOOL cues = FALSE;
    SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &cues, 0);
    keyboardCues_ = cues != FALSE;
    SendMessageW(hwnd_, WM_CHANGEUISTATE,
                 MAKEWPARAM(keyboardCues_ ? UIS_CLEAR : UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
    if (plainStart_) SetForegroundWindow(hwnd_);
}

void Form::FocusFirstTabStop() {
    if (std::vector<const Control*> stops = TabStops(); !stops.empty()) SetFocus(stops.front()->Hwnd());
}

BackBuffer::Lease Form::LendBackBuffer(HDC hdc, int width, int height) {
    return backBuffer_.Lend(hdc, width, height, hwnd_);
}

Control* Form::Find(std::string_view id) const {
    for (const auto& c : controls_)
        if (c->Id() == id) return c.get();
    return nullptr;
}

Control* Form::FromHwnd(HWND hwnd) const {
    if (!hwnd) return nullptr;
    for (const auto& c : controls_)
        if (c->Hwnd() == hwnd) return c.get();
    return nullptr;
}

Control* Form::TargetOf(HWND hwnd) const {
    for (HWND h = hwnd; h && h != hwnd_; h = GetParent(h))
        if (Control* c = FromHwnd(h)) return c;
    return nullptr;
}

void Form::Bind(const Control* control, int event, Handler handler) {
    bindings_.insert(bindings_.begin(), {control, event, handler});
}

Handler Form::FindHandler(const Control* control, int event) const {
    for (const Binding& b : bindings_)
        if (b.control == control && b.event == event) return b.handler;
    return nullptr;
}

bool Form::PreTranslate(const MSG& msg) {
    int event = SharedEventOf(msg.message);
    if (event == 0 || !msg.hwnd) return false;
    if (msg.hwnd != hwnd_ && GetAncestor(msg.hwnd, GA_ROOT) != hwnd_) return false;
    Control* target = TargetOf(msg.hwnd);
    int32_t args[3] = {};
    size_t count = 0;
    if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP || msg.message == WM_CHAR) {
        args[0] = static_cast<int32_t>(msg.wParam);
        count = 1;
        // The window itself steps the focus between tab stops; it is no dialog, so
        // Enter and Escape keep their plain meaning and click nothing.
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB) {
            EventResult r = Raise(target, event, std::span<const int32_t>(args, count));
            if (r != EventResult::False) MoveFocus(GetKeyState(VK_SHIFT) < 0);
            return true;
        }
    } else {
        POINT p{static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam))};
        if (msg.message == WM_MOUSEWHEEL) {
            ScreenToClient(target ? target->Hwnd() : hwnd_, &p);
            args[2] = static_cast<short>(HIWORD(msg.wParam));
        } else {
            // Mouse coordinates are in the client coordinates of the control.
            if (target && msg.hwnd != target->Hwnd()) MapWindowPoints(msg.hwnd, target->Hwnd(), &p, 1);
            args[2] = KeyStateOf(msg.wParam);
        }
        args[0] = p.x;
        args[1] = p.y;
        count = 3;
    }
    return Raise(target, event, std::span<const int32_t>(args, count)) == EventResult::False;
}

void Form::MoveFocus(bool backwards) {
    HWND focus = GetFocus();
    if (!focus || (focus != hwnd_ && !IsChild(hwnd_, focus))) return;
    std::vector<const Control*> stops = TabStops();
    if (stops.empty()) return;
    size_t index = 0;
    while (index < stops.size() && stops[index]->Hwnd() != focus) ++index;
    if (index == stops.size()) index = backwards ? 0 : stops.size() - 1;
    index = backwards ? (index + stops.size() - 1) % stops.size() : (index + 1) % stops.size();
    // From the first Tab on, the focus shows, as in a dialog.
    if (!keyboardCues_) {
        keyboardCues_ = true;
        SendMessageW(hwnd_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    }
    HWND next = stops[index]->Hwnd();
    SetFocus(next);
    // Like a dialog, an edit box entered by Tab selects its text.
    wchar_t cls[16];
    if (GetClassNameW(next, cls, 16) && lstrcmpiW(cls, L"Edit") == 0) SendMessageW(next, EM_SETSEL, 0, -1);
}

std::vector<const Control*> Form::TabStops() const {
    // A handful of stops: each goes in its place as it comes, after the ones at the
    // same place, which keeps the listed order among those. Controls whose heights
    // overlap stand on one line, read from left to right (the link before the
    // install button beside it, which starts a little higher).
    std::vector<const Control*> stops;
    for (const auto& c : controls_) {
        HWND h = c->Hwnd();
        if (!h || !c->Desc().tabStop || !IsWindowVisible(h) || !IsWindowEnabled(h)) continue;
        const ControlDesc& d = c->Desc();
        size_t at = 0;
        for (; at < stops.size(); ++at) {
            const ControlDesc& e = stops[at]->Desc();
            bool oneLine = d.top < e.top + e.height && e.top < d.top + d.height;
            if (oneLine ? d.left < e.left : d.top < e.top) break;
        }
        stops.insert(stops.begin() + at, c.get());
    }
    return stops;
}

LRESULT CALLBACK Form::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* form = static_cast<Form*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!form) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return form->OnMessage(msg, wParam, lParam);
}

LRESULT Form::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (DeferWhileBusy(hwnd_, msg, wParam, lParam)) return 0;
    switch (msg) {
        case WM_CLOSE:
            if (Raise(nullptr, kEventQueryClose) == EventResult::False) return 0;
            DestroyWindow(hwnd_);
            return 0;
        case WM_DESTROY: {
            Raise(nullptr, kEventDestroyed);
            if (host_.destroyed) host_.destroyed(this);
            return 0;
        }
        case WM_NCDESTROY: {
            HWND hwnd = std::exchange(hwnd_, nullptr);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
        case WM_PRINTCLIENT: PaintBackground(reinterpret_cast<HDC>(wParam)); return 0;
        case WM_PAINT:
            if (firstPaint_) {
                if (firstPaint_->Copy()) firstPaint_->Validate();
                firstPaint_.reset();
                return 0;
            }
            break;
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND focus = GetFocus();
                if (focus && IsChild(hwnd_, focus)) lastFocus_ = focus;
            }
            break;
        case WM_SETFOCUS:
            // Focus returns to the control that had it, else the first tab stop (the
            // folder box on the welcome page, with its caret at the start).
            if (lastFocus_ && IsWindow(lastFocus_) && IsWindowVisible(lastFocus_) &&
                IsWindowEnabled(lastFocus_)) {
                SetFocus(lastFocus_);
                return 0;
            }
            FocusFirstTabStop();
            return 0;
        case WM_SYSCOLORCHANGE:
        case WM_SETTINGCHANGE: {
            // High contrast switched, or its colours changed: everything is painted
            // anew in them. The standard controls hear of new colours from here.
            highContrast_ = SystemHighContrast();
            if (msg == WM_SYSCOLORCHANGE)
                for (const auto& c : controls_)
                    if (c->Hwnd()) SendMessageW(c->Hwnd(), WM_SYSCOLORCHANGE, 0, 0);
            RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            break;
        }
        case WM_HELP: return TRUE;  // F1 opens no help
        case WM_DPICHANGED:         // moved to a monitor of another DPI
            Rescale(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return 0;
    }
    if (auto reflected = ReflectToChild(*this, msg, wParam, lParam)) return *reflected;
    return DefWindowProcW(hwnd_, msg, wParam, lParam);
}
