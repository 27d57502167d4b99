// The base of every control kind: creation from its description, the common
// properties, the one window procedure of our own classes, the subclassing of the
// standard controls, and the painting of what lies beneath a transparent control.
#pragma once

#include "base/Handle.h"
#include "base/Property.h"
#include "window/FormData.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <span>
#include <string_view>

class Form;

// lParam flag of WM_PRINTCLIENT between our controls: paint the control's own look
// only, not what lies beneath it (the sender has painted that already).
constexpr LPARAM kPrintOwnOnly = 0x40000000;

class Control {
   public:
    Control(Form& form, const ControlDesc& desc);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const ControlDesc& Desc() const { return desc_; }
    const std::string& Id() const { return desc_.id; }
    Form& Owner() const { return form_; }
    HWND Hwnd() const { return hwnd_; }

    // Creates the system window as a child of `parent`, hidden; false on failure.
    virtual bool Create(HWND parent) = 0;
    // False for components without a window of their own (the ZIP component).
    virtual bool IsVisual() const { return true; }
    // True for kinds that paint themselves and can paint into a neighbour's DC.
    virtual bool PaintsOwnLook() const { return false; }
    // Paints the control into `hdc` in its client coordinates; transparent kinds
    // first paint what lies beneath them unless `ownOnly`.
    virtual void Paint(HDC hdc, bool ownOnly);

    PropertyValue Read(int index) const;
    void Write(int index, const PropertyInput& value);

    // Stored-visible: whether the control shows when its page is current.
    bool StoredVisible() const { return visible_; }
    void ShowIfAllowed(bool pageShown);

    // The page shown now, for a kind that holds pages.
    virtual int ShownPage() const { return 0; }

    // Messages of our own window class, and of the standard control once subclassed.
    virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // WM_COMMAND, WM_CTLCOLOR* and WM_DRAWITEM sent to the parent about this control.
    virtual std::optional<LRESULT> OnReflected(UINT msg, WPARAM wParam, LPARAM lParam);

    // Paints, into `hdc` in this control's client coordinates, the parent and every
    // visible sibling below this control that paints its own look.
    void PaintBeneath(HDC hdc) const;
    // Repaints the control now, without the message loop.
    void RepaintNow() const;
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
    bool CreateStandardWindow(const char* className, HWND parent, DWORD style, DWORD exStyle,
                              const char* text);
    // The system window's text as a new text (absent when empty).
    Text ReadWindowText() const;
    void WriteWindowText(const char* text) const;
    // Double-buffered WM_PAINT through Paint().
    void PaintBuffered();
    // The control's font (`font`, else the default GUI font) at the form's DPI, kept
    // in fontHandle_; Rescale makes it anew for a kind that has one.
    HFONT FontOf(const FontDesc& font);
    // The control's rectangle of the form data at the form's DPI.
    RECT ScaledRect() const;
    DWORD BaseStyle() const;

    Form& form_;
    const ControlDesc& desc_;
    HWND hwnd_ = nullptr;
    bool subclassed_ = false;
    bool visible_ = true;
    bool disabled_ = false;
    int32_t pointer_ = kPointerDefault;
    Text tag_;
    FontDesc fontDesc_;  // what FontOf was last given
    UniqueFont font_;
    HFONT fontHandle_ = nullptr;  // font_, or the shared default GUI font

    friend LRESULT CALLBACK OwnControlWindowProc(HWND, UINT, WPARAM, LPARAM);
    friend LRESULT CALLBACK StandardControlSubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
};

// What a kind of control is, declared once in its own header: its name in the form
// data, its members (settings and own properties, window/FormData.h), how one is
// made, and, for a kind that holds pages, the member that lists them (other controls
// then name it as their "parent" and lie on one of its pages).
struct KindInfo {
    const char* name;
    std::span<const KindMember> members;
    std::unique_ptr<Control> (*create)(Form& form, const ControlDesc& desc);
    const KindMember* pages = nullptr;
};
template <typename Kind>
std::unique_ptr<Control> MakeControl(Form& form, const ControlDesc& desc) {
    return std::make_unique<Kind>(form, desc);
}

// The kind of that name among `kinds`; null when none is.
const KindInfo* FindKind(std::span<const KindInfo* const> kinds, std::string_view name);

// A font of `height` pixel characters (the system's default face, able to show
// Chinese); none when `font.isDefault`, where the control takes DefaultGuiFont.
UniqueFont MakeFont(const FontDesc& font, int dpi = 96);
// The font of every control whose form data names none: a Chinese system's default
// GUI font whatever the system's language, at `dpi`.
HFONT DefaultGuiFont(int dpi = 96);
// Reflection helper for parents: WM_COMMAND, WM_CTLCOLOR* and WM_DRAWITEM about a child.
std::optional<LRESULT> ReflectToChild(Form& form, UINT msg, WPARAM wParam, LPARAM lParam);
