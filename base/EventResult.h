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

// Event indexes. Non-negative ones are the kind's own (click of a button, progress
// of the ZIP component); negative ones are shared by every control and window.
enum EventIndex : int {
    kEventClick = 0,
    kEventProgress = 1,  // of the ZIP component
    kEventLeftDown = -1,
    kEventLeftUp = -2,
    kEventDoubleClick = -3,
    kEventRightDown = -4,
    kEventRightUp = -5,
    kEventMouseMove = -6,
    kEventFocusGained = -7,
    kEventFocusLost = -8,
    kEventKeyDown = -9,
    kEventKeyUp = -10,
    kEventChar = -11,
    kEventWheel = -12,
};

// The window's own events, bound with "-" as the control.
enum WindowEventIndex : int {
    kEventCreated = 0,
    kEventQueryClose = 1,
    kEventDestroyed = 2,
};
