// A loaded window: the top-level system window built from its description, its
// controls and its resolved event bindings.
#pragma once

#include "base/EventResult.h"
#include "base/Handle.h"
#include "window/BackBuffer.h"
#include "window/Control.h"
#include "window/FirstPaint.h"
#include "window/FormData.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the runtime that loads a window hands it: the kinds its controls may be, the
// handlers its bindings name, whether events are suspended now, and whom to tell
// when the window is destroyed. A window raises its own events with these.
struct FormHost {
    std::span<const KindInfo* const> kinds;
    HandlerTable handlers;
    const bool* eventsSuspended = nullptr;
    void (*destroyed)(Form* window) = nullptr;
};

class Form : public ControlHost {
   public:
    Form(const WindowDesc& desc, const FormHost& host);
    ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // Creates the window and its controls, hidden; false when the system refuses.
    // With `firstPageOnly`, a visual control that the first paint does not show (one
    // on another page, or stored hidden) is left for CreateLateControls.
    bool Create(bool firstPageOnly = false);
    // Shows the window, its first paint composed while it was hidden, and paints it.
    // A plain start is not activated yet (Activate does it); a start that asks for
    // another show state (a shortcut set to run minimised) gets it, with the
    // activation it asks for.
    void Show();
    // The one place where the controls that Create left for later are made, hidden,
    // once the first paint is on screen; false, with the window hidden again, when
    // one cannot be made.
    bool CreateLateControls();
    // Activates a window shown by a plain start: in front, with the focus.
    void Activate();

    HWND Hwnd() const override { return hwnd_; }
    int Dpi() const override { return dpi_; }
    const WindowDesc& Desc() const { return desc_; }
    Control* Find(std::string_view id) const;
    Control* FromHwnd(HWND hwnd) const override;
    const std::vector<std::unique_ptr<Control>>& Controls() const { return controls_; }

    // Binds `handler` to the event of `control` (null: the window), ahead of the
    // bindings of the description.
    void Bind(const Control* control, int event, Handler handler);
    Handler FindHandler(const Control* control, int event) const;
    EventResult Raise(Control* control, int event, EventArgs args = {}) override;

    // While a handler runs (the message loop waits meanwhile): tells the system that
    // the window still answers, by answering what other threads and processes send
    // it, and paints what the system asks to be painted. Takes no input from the
    // queue.
    void KeepAlive() override;
    bool DeferWhileBusy(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void FocusFirstTabStop() override;
    bool ShowsKeyboardCues() const override { return keyboardCues_; }
    bool HighContrast() const override { return highContrast_; }

    // Message-loop pre-processing: raises the shared input events of the window and
    // its controls; true when a handler's false consumed the message.
    bool PreTranslate(const MSG& msg);

    BackBuffer::Lease LendBackBuffer(HDC hdc, int width, int height) override;

    // A visual control stored visible, on the page its parent shows if it lies on one.
    bool ShouldShow(const Control& control) const override;
    // The button-face colour over the client area.
    void PaintBackground(HDC hdc) const;

   private:
    bool CreateControl(Control& control);
    // Puts the controls' windows in the listed stacking order.
    void StackControls();
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    Control* TargetOf(HWND hwnd) const;
    void MoveFocus(bool backwards);
    // The shown, enabled tab stops in reading order: top to bottom, left to right.
    std::vector<const Control*> TabStops() const;

    struct Binding {
        const Control* control;
        int event;
        Handler handler;
    };

    const WindowDesc& desc_;
    FormHost host_;
    HWND hwnd_ = nullptr;
    HWND lastFocus_ = nullptr;
    std::vector<std::unique_ptr<Control>> controls_;
    std::vector<Binding> bindings_;
    UniqueIcon bigIcon_;
    UniqueIcon smallIcon_;
    BackBuffer backBuffer_;
    // From Show until the first WM_PAINT has copied it (or the window's layout
    // changes first); holds the back buffer meanwhile.
    std::optional<FirstPaint> firstPaint_;
    // Whether Show left the activation to Activate.
    bool plainStart_ = false;
    bool keyboardCues_ = false;
    // High contrast, as the system said when the window was made or last changed
    // its colours or settings.
    bool highContrast_ = false;
    // The system's DPI when the window is made, the monitor's after WM_DPICHANGED.
    int dpi_ = 96;
    // Lays the window and its controls out anew at `dpi` in `suggested` (screen).
    void Rescale(int dpi, const RECT& suggested);
    // Handlers running now (a progress event runs inside the install handler).
    int handlersRunning_ = 0;
    // A move, resize or hide of the window asked for while a handler ran.
    bool positionDeferred_ = false;
    WINDOWPOS deferredPosition_{};
};
