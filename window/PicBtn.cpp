/*
 * Draws a push button from up to four JPEG pictures and turns mouse, keyboard and assistive input
 * into one click event. Messages change the hover, held, key and latch flags; CurrentLook reduces
 * these to one look, and Paint asks Shown for that look's picture, which is decoded on first use.
 * Mouse release, Space release, Enter and the default action all end in Click. Create must run
 * before painting, since it fills in the picture names that Shown loads from.
 */
#include "window/PicBtn.h"

#include "base/Resources.h"
#include "window/Accessible.h"
#include "window/Jpeg.h"

#include <oleacc.h>

const KindInfo PicBtn::kKind{"PicBtn", kMembers, MakeControl<PicBtn>};

PicBtn::PicBtn(ControlHost& form, const ControlDesc& desc) : Control(form, desc) {
    toggle_ = desc.settings.Flag(kToggle);
    caption_ = WideFromGbk(desc.settings.String(kCaption));
}

// The latch flips before the event is raised, so a handler that reads the latched property gets
// the new state.
void PicBtn::Click() {
    if (toggle_) {
        latched_ = !latched_;
        RepaintNow();
    }
    form_.Raise(this, kEventClick);
}

bool PicBtn::Create(HWND parent) {
    // A picture the executable does not hold fails the window's creation, at once.
    // By Look.
    const char* const keys[4] = {kNormal.key, kHover.key, kPressed.key, kDisabledPicture.key};
    // The order of the keys must match the Look enum, which indexes pictures_. An empty name is
    // accepted; only a name without resource bytes fails. Nothing is decoded here.
    for (int i = 0; i < 4; ++i) {
        pictures_[i].name = desc_.settings.String(keys[i]);
        if (*pictures_[i].name && ResourceBytes(pictures_[i].name).empty()) return false;
    }
    return CreateOwnWindow(parent, 0);
}

// A look without a bitmap falls back to the normal one. The recursion is at most one deep, because
// Normal returns its own entry even when that has no bitmap.
const PicBtn::Picture& PicBtn::Shown(Look look) {
    Picture& picture = pictures_[static_cast<int>(look)];
    if (!picture.decoded && *picture.name) {
        picture.bitmap = LoadJpegForDpi(picture.name, form_.Dpi(), &picture.size, &picture.layout);
        // Set even when loading failed, so a bad picture is not tried again on each paint, only
        // after Rescale.
        picture.decoded = true;
    }
    return picture.bitmap || look == Look::Normal ? picture : Shown(Look::Normal);
}

// The order decides. Disabled wins only if it has a picture; otherwise the other flags still
// choose. A press dragged off the button has held_ without hover_ and shows Normal, then Pressed
// again once the pointer returns.
PicBtn::Look PicBtn::CurrentLook() const {
    if (hwnd_ && !IsWindowEnabled(hwnd_) && *pictures_[3].name) return Look::Disabled;
    if ((held_ && hover_) || keyHeld_ || latched_) return Look::Pressed;
    if (hover_ && !held_) return Look::Hover;
    return Look::Normal;
}

void PicBtn::Paint(HDC hdc, bool) {
    RECT client;
    GetClientRect(hwnd_, &client);
    // Black wherever the picture does not cover the button.
    FillRect(hdc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    const Picture& shown = Shown(CurrentLook());
    if (!shown.bitmap) return;
    UniqueMemoryDc memory(CreateCompatibleDC(hdc));
    SelectedObject selected(memory.get(), shown.bitmap.get());
    if (form_.Dpi() == 96) {
        BitBlt(hdc, 0, 0, shown.size.cx, shown.size.cy, memory.get(), 0, 0, SRCCOPY);
    } else {
        // The 2x picture, as large as the layout around it: copied at 192 DPI,
        // stretched down with halftoning below.
        StretchPicture(hdc, form_.Scale(shown.layout.cx), form_.Scale(shown.layout.cy), memory.get(),
                       shown.size);
    }
    if (ShowsFocus()) DrawFocus(hdc, client, form_.Scale(3));
}

void PicBtn::Rescale() {
    // Decoded again, at the new DPI, when next shown.
    for (Picture& picture : pictures_) {
        picture.bitmap.reset();
        picture.decoded = false;
    }
    Control::Rescale();
}

bool PicBtn::PointerInside(LPARAM lParam) const {
    // Under capture the pointer can be left of or above the button, so the coordinates are signed:
    // a low word of 0xFFFB must read as -5, not 65531.
    POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    RECT client;
    GetClientRect(hwnd_, &client);
    return PtInRect(&client, p) != FALSE;
}

// Repaints only when the look changes, so pointer moves over a latched button cost no painting.
void PicBtn::SetState(bool hover, bool held) {
    Look before = CurrentLook();
    hover_ = hover;
    held_ = held;
    if (CurrentLook() != before) RepaintNow();
}

LRESULT PicBtn::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_MOUSEMOVE: {
            bool inside = PointerInside(lParam);
            if (inside && !hover_) {
                // A leave request is used up by one WM_MOUSELEAVE, so it is made anew at each
                // entry.
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd_, 0};
                TrackMouseEvent(&track);
            }
            SetState(inside, held_);
            return 0;
        }
        case WM_MOUSELEAVE:
            // While the button is held the capture keeps reporting moves.
            if (!held_) SetState(false, false);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            pressedAt_ = static_cast<DWORD>(GetMessageTime());
            SetCapture(hwnd_);
            SetState(true, true);
            return 0;
        case WM_LBUTTONUP: {
            // Saved first because SetState clears held_. Clearing it before ReleaseCapture also
            // makes the resulting WM_CAPTURECHANGED do nothing.
            bool wasHeld = held_;
            bool inside = PointerInside(lParam);
            SetState(inside, false);
            if (GetCapture() == hwnd_) ReleaseCapture();
            if (wasHeld && inside && IsWindowEnabled(hwnd_)) Click();
            return 0;
        }
        case WM_KEYDOWN:
            // A key held down repeats; only its first press counts.
            if (lParam & (1 << 30)) return 0;
            // Space only arms the button here and clicks on release, while Enter clicks at once.
            if (wParam == VK_SPACE) {
                pressedAt_ = static_cast<DWORD>(GetMessageTime());
                keyHeld_ = true;
                RepaintNow();
            } else if (wParam == VK_RETURN && IsWindowEnabled(hwnd_)) {
                pressedAt_ = static_cast<DWORD>(GetMessageTime());
                Click();
            }
            return 0;
        case WM_KEYUP:
            if (wParam == VK_SPACE && keyHeld_) {
                keyHeld_ = false;
                RepaintNow();
                if (IsWindowEnabled(hwnd_)) Click();
            }
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // Space let go elsewhere presses nothing.
            keyHeld_ = false;
            RepaintNow();
            break;
        case WM_CAPTURECHANGED:
            // Another window took the capture: the press is dropped, and a later button release
            // raises no click.
            if (held_ && reinterpret_cast<HWND>(lParam) != hwnd_) SetState(hover_, false);
            return 0;
        case WM_ENABLE: RepaintNow(); return 0;
    }
    return Control::OnMessage(msg, wParam, lParam);
}

AccessibleLook PicBtn::Accessibility() const {
    // A screen reader hears the caption its picture shows, and its default action
    // is a click, through the same event.
    return {ROLE_SYSTEM_PUSHBUTTON, caption_, L"按下", desc_.tabStop};
}

void PicBtn::DoDefaultAction() {
    if (!hwnd_ || !IsWindowEnabled(hwnd_)) return;
    pressedAt_ = static_cast<DWORD>(GetMessageTime());
    Click();
}

PropertyValue PicBtn::ReadOwn(int index) const {
    if (index == kToggle) return toggle_;
    if (index == kLatched) return latched_;
    return {};
}

void PicBtn::WriteOwn(int index, const PropertyInput& value) {
    if (index == kToggle) toggle_ = AsBool(value);
    if (index == kLatched) {
        // Writing the latch repaints but raises no click event.
        latched_ = AsBool(value);
        RepaintNow();
    }
}
