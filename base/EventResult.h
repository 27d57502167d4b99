// What a handler gives back to the event dispatch, and how handlers look.
#pragma once

#include <cstdint>
#include <span>

enum class EventResult { None, True, False };

class Form;
class Control;

// The event's arguments, first argument first, as 32-bit values.
using EventArgs = std::span<const int32_t>;
// What a handler is handed: the window and the control (null: the window's own
// event) that raised it, and its arguments.
struct Event {
    Form* window = nullptr;
    Control* control = nullptr;
    EventArgs args;
};
using Handler = EventResult (*)(const Event& event);

struct HandlerEntry {
    const char* name;
    Handler handler;
};
using HandlerTable = std::span<const HandlerEntry>;

// An event: its number, and the name the form data binds it by. Each event is
// declared once, here; the reader finds names in the two lists below.
struct EventKind {
    int number;
    const char* name;
    constexpr operator int() const { return number; }
};

// The events of controls. Non-negative numbers are a kind's own (click of a button,
// progress of the ZIP component); negative ones are shared by every control.
inline constexpr EventKind kEventClick{0, "click"};
inline constexpr EventKind kEventProgress{1, "progress"};
inline constexpr EventKind kEventLeftDown{-1, "leftdown"};
inline constexpr EventKind kEventLeftUp{-2, "leftup"};
inline constexpr EventKind kEventDoubleClick{-3, "doubleclick"};
inline constexpr EventKind kEventRightDown{-4, "rightdown"};
inline constexpr EventKind kEventRightUp{-5, "rightup"};
inline constexpr EventKind kEventMouseMove{-6, "mousemove"};
inline constexpr EventKind kEventFocusGained{-7, "focusgained"};
inline constexpr EventKind kEventFocusLost{-8, "focuslost"};
inline constexpr EventKind kEventKeyDown{-9, "keydown"};
inline constexpr EventKind kEventKeyUp{-10, "keyup"};
inline constexpr EventKind kEventChar{-11, "char"};
inline constexpr EventKind kEventWheel{-12, "wheel"};
inline constexpr EventKind kControlEvents[] = {
    kEventClick,     kEventProgress, kEventLeftDown,  kEventLeftUp,      kEventDoubleClick,
    kEventRightDown, kEventRightUp,  kEventMouseMove, kEventFocusGained, kEventFocusLost,
    kEventKeyDown,   kEventKeyUp,    kEventChar,      kEventWheel,
};

// The window's own events, bound with "-" as the control.
inline constexpr EventKind kEventCreated{0, "created"};
inline constexpr EventKind kEventQueryClose{1, "queryclose"};
inline constexpr EventKind kEventDestroyed{2, "destroyed"};
inline constexpr EventKind kWindowEvents[] = {kEventCreated, kEventQueryClose, kEventDestroyed};
