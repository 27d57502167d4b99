// The window's first paint, drawn whole while the window is still hidden (fonts
// realised, pictures decoded, what lies beneath each transparent control) so that
// it reaches the screen in one copy when the window shows: the background, then
// every frameless control that paints its own look, bottom-most first, each whole
// with what lies beneath it and clipped to where it shows. The standard controls,
// and those with a frame, paint themselves after it. It holds the window's back
// buffer, lent to it with the background already painted, until it is dropped
// (destroyed).
#pragma once

#include "window/BackBuffer.h"
#include "window/Control.h"

#include <windows.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

class FirstPaint {
   public:
    FirstPaint(const ControlHost& host, BackBuffer::Lease buffer) : host_(host), buffer_(std::move(buffer)) {}
    FirstPaint(const FirstPaint&) = delete;
    FirstPaint& operator=(const FirstPaint&) = delete;

    // Draws `controls` (the host's, topmost first) into the buffer; false, with the
    // buffer given back, when it drew none.
    bool Compose(std::span<const std::unique_ptr<Control>> controls);
    // The window's first WM_PAINT: the picture copied to the screen in one piece,
    // with the paint; false when the copy failed.
    bool Copy();
    // Once that paint has ended: the controls the picture holds need no paint of
    // their own.
    void Validate() const;

   private:
    // The controls on `parent` (the window's own when empty), which shows `within`
    // (client coordinates of the window).
    void ComposeChildrenOf(std::span<const std::unique_ptr<Control>> controls, const std::string& parent,
                           const RECT& within);

    const ControlHost& host_;
    BackBuffer::Lease buffer_;
    std::vector<HWND> composed_;
};
