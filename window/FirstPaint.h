// The window's first paint, drawn whole while the window is still hidden (fonts
// realised, pictures decoded, what lies beneath each transparent control) so that
// it reaches the screen in one copy when the window shows: the background, then
// every frameless control that paints its own look, bottom-most first, each whole
// with what lies beneath it and clipped to where it shows. The standard controls,
// and those with a frame, paint themselves after it. It holds the window's back
// buffer from Compose until it is dropped (destroyed).
#pragma once

#include "window/BackBuffer.h"

#include <windows.h>

#include <string>
#include <vector>

class Form;

class FirstPaint {
   public:
    explicit FirstPaint(Form& form) : form_(form) {}
    FirstPaint(const FirstPaint&) = delete;
    FirstPaint& operator=(const FirstPaint&) = delete;

    // Draws the picture into the back buffer; false when there is none to hold (no
    // buffer to be had, or no control that it could draw).
    bool Compose();
    // The window's first WM_PAINT: the picture copied to the screen in one piece,
    // with the paint; false when the copy failed.
    bool Copy();
    // Once that paint has ended: the controls the picture holds need no paint of
    // their own.
    void Validate() const;

   private:
    // The controls on `parent` (the window's own when empty), which shows `within`
    // (client coordinates of the window).
    void ComposeChildrenOf(HDC hdc, const std::string& parent, const RECT& within);

    Form& form_;
    BackBuffer::Lease buffer_;
    std::vector<HWND> composed_;
};
