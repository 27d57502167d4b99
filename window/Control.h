// The base of every control kind: creation from its description, the common
// properties, the one window procedure of our own classes, the subclassing of the
// standard controls, and the painting of what lies beneath a transparent control.
#pragma once

#include "base/EventResult.h"
#include "base/Handle.h"
#include "base/Property.h"
#include "window/Accessible.h"
#include "window/BackBuffer.h"
#include "window/FormData.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class Control;

// What a control asks of the window that holds it (the form is one): the DPI, its
// events raised, the messages that wait while a handler runs, the back buffer, its
// siblings by window, and whether it shows.
class ControlHost {
   public:
    // The top-level window.
    virtual HWND Hwnd() const = 0;
    // The window's dots per inch (96 is 100 %), and a length of the 96-DPI layout at
    // it: every rectangle, font height and picture of the form data is given at 96.
    virtual int Dpi() const = 0;
    int Scale(int length) const { return MulDiv(length, Dpi(), 96); }
    // Calls the handler bound to the event of `control` (null: the window) at once,
    // unless events are suspended; None when nothing is bound.
    virtual EventResult Raise(Control* control, int event, EventArgs args = {}) = 0;
    // Answers what other threads and processes send while a handler runs (long work
    // calls it every few tens of milliseconds).
    virtual void KeepAlive() = 0;
    // A message that another thread or process sent while a handler runs, and that
    // would close, hide or move the window or start a handler, is answered now and
    // carried out once the handler has returned; true when `msg` was so deferred.
    virtual bool DeferWhileBusy(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    // The window's back buffer, at least width x height, for one paint at a time
    // (an empty lease while it is lent out or when none can be made).
    virtual BackBuffer::Lease LendBackBuffer(HDC hdc, int width, int height) = 0;
    // The control whose system window `hwnd` is; null when none is.
    virtual Control* FromHwnd(HWND hwnd) const = 0;
    // Whether the control's own window is visible: the one rule for its creation,
    // page switches and the first paint.
    virtual bool ShouldShow(const Control& control) const = 0;
    // Gives the focus to the first shown, enabled tab stop in reading order.
    virtual void FocusFirstTabStop() = 0;
    // Whether focus rectangles show: always where the system's setting says so,
    // else from the first Tab on, as in a dialog.
    virtual bool ShowsKeyboardCues() const = 0;
    // Whether the window paints in the system's colours (high contrast is on).
    virtual bool HighContrast() const = 0;

   protected:
    ~ControlHost() = default;
};

// lParam flag of WM_PRINTCLIENT between our controls: paint the control's own look
// only, not what lies beneath it (the sender has painted that already).
constexpr LPARAM kPrintOwnOnly = 0x40000000;

class Control : public DefaultActionTarget {
   public:
    Control(ControlHost& form, const ControlDesc& desc);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const ControlDesc& Desc() const { return desc_; }
    const std::string& Id() const { return desc_.id; }
    HWND Hwnd() const { return hwnd_; }

    // Creates the system window as a child of `parent`, visible when its host's
    // ShouldShow says so; false on failure.
    virtual bool Create(HWND parent) = 0;
    // False for components without a window of their own (the ZIP component).
    virtual bool IsVisual() const { return true; }
    // True for the kinds of our own window class, which paint themselves and can
    // paint into a neighbour's DC (the standard controls paint as the system does).
    bool PaintsOwnLook() const { return ownClass_; }
    // Paints the control into `hdc` in its client coordinates; transparent kinds
    // first paint what lies beneath them unless `ownOnly`.
    virtual void Paint(HDC hdc, bool ownOnly);

    PropertyValue Read(int index) const;
    void Write(int index, const PropertyInput& value);

    // Stored-visible: whether the control shows when its page is current.
    bool StoredVisible() const { return visible_; }
    // Shows or hides the control's window as its host's ShouldShow says.
    void UpdateShown();

    // The page shown now, for a kind that holds pages.
    virtual int ShownPage() const { return 0; }

    // Messages of our own window class, and of the standard control once subclassed.
    virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // WM_COMMAND, WM_CTLCOLOR* and WM_DRAWITEM sent to the parent about this control.
    virtual std::optional<LRESULT> OnReflected(UINT msg, WPARAM wParam, LPARAM lParam);
    // What the default action of its accessible object does (a click, a press of a
    // link); nothing for a kind that has none.
    void DoDefaultAction() override {}
    // What assistive technology finds of a control of our own class, which answers
    // WM_GETOBJECT with it (a standard control is the system's object, renamed where
    // the form data says).
    virtual AccessibleLook Accessibility() const;

    // Paints, into `hdc` in this control's client coordinates, the parent and every
    // visible sibling below this control that paints its own look.
    void PaintBeneath(HDC hdc) const;
    // Repaints the control now, without the message loop.
    void RepaintNow() const;
    // What assistive technology reads as its name when the form data says
    // (`spokenname`); empty when it does not.
    std::wstring SpokenName() const;
    // Whether a focus rectangle shows on it now: it has the focus and the window
    // shows keyboard cues (Form::ShowsKeyboardCues).
    bool ShowsFocus() const;
    // Whether the window has a nonclient area (a border) around its client area.
    bool HasFrame() const;
    // Lays the control out anew at its form's DPI (after WM_DPICHANGED): its
    // rectangle, and its font made anew (and given to a standard control's window)
    // when the kind has one.
    virtual void Rescale();

   protected:
    virtual PropertyValue ReadOwn(int index) const;
    virtual void WriteOwn(int index, const PropertyInput& value);

    // A window of our own class, which routes every message to OnMessage; `text` is
    // its window text.
    bool CreateOwnWindow(HWND parent, DWORD style, DWORD exStyle = 0, const char* text = "");
    // A standard control (EDIT, BUTTON, msctls_progress32), subclassed to OnMessage.
    bool CreateStandardWindow(const wchar_t* className, HWND parent, DWORD style, DWORD exStyle,
                              const char* text);
    // The system window's text as a new text (absent when empty).
    Text ReadWindowText() const;
    void WriteWindowText(const char* text) const;
    // Double-buffered WM_PAINT through Paint().
    void PaintBuffered();
    // The control's font (`font`, else the default GUI font) at the form's DPI, kept
    // in fontHandle_; Rescale makes it anew for a kind that has one.
    HFONT FontOf(const FontDesc& font);
    // The control's rectangle (layout_) at the form's DPI.
    RECT ScaledRect() const;
    DWORD BaseStyle() const;
    // The system window of class `className` in the control's rectangle, with its
    // common style and `style`; `param` reaches WM_NCCREATE.
    HWND MakeWindow(const wchar_t* className, HWND parent, DWORD style, DWORD exStyle, const char* text,
                    void* param) const;

    ControlHost& form_;  // the form that holds it
    const ControlDesc& desc_;
    HWND hwnd_ = nullptr;
    // The rectangle in the parent's client area in the 96-DPI layout: the form data's,
    // or the last one written.
    RECT layout_;
    bool subclassed_ = false;
    WNDPROC standardProc_ = nullptr;  // the system's procedure of a standard control
    bool ownClass_ = false;           // made by CreateOwnWindow
    bool visible_ = true;
    bool disabled_ = false;
    int32_t pointer_ = kPointerDefault;
    Text tag_;
    FontDesc fontDesc_;  // what FontOf was last given
    UniqueFont font_;
    HFONT fontHandle_ = nullptr;  // font_, or the shared default GUI font

    friend LRESULT CALLBACK OwnControlWindowProc(HWND, UINT, WPARAM, LPARAM);
    friend LRESULT CALLBACK StandardControlProc(HWND, UINT, WPARAM, LPARAM);
};

// A font of `height` pixel characters (the system's default face, able to show
// Chinese); none when `font.isDefault`, where the control takes DefaultGuiFont.
UniqueFont MakeFont(const FontDesc& font, int dpi = 96);
// The font of every control whose form data names none: a Chinese system's default
// GUI font whatever the system's language, at `dpi`.
HFONT DefaultGuiFont(int dpi = 96);
// The focus rectangle, `inset` pixels inside `rect`, in the same dotted pattern on
// whatever colours lie beneath.
void DrawFocus(HDC hdc, RECT rect, int inset);
// A new copy of `text` as a property's value; none when it is empty.
Text CopyOrNone(const char* text);
// Reflection helper for parents: WM_COMMAND, WM_CTLCOLOR* and WM_DRAWITEM about a child.
std::optional<LRESULT> ReflectToChild(const ControlHost& form, UINT msg, WPARAM wParam, LPARAM lParam);
