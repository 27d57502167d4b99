// What our own kinds of control tell assistive technology: a screen reader asks a
// window for its accessible object (WM_GETOBJECT); a window of our own class would
// answer with the system's default one, a "client" without a name or an action.
#pragma once

#include <windows.h>

#include <string>

// What the default action of an accessible object does (a control is one).
class DefaultActionTarget {
   public:
    virtual void DoDefaultAction() = 0;

   protected:
    ~DefaultActionTarget() = default;
};

struct AccessibleLook {
    long role;                     // ROLE_SYSTEM_PUSHBUTTON, ROLE_SYSTEM_LINK ...
    std::wstring name;             // what is read out
    const wchar_t* defaultAction;  // the verb of the default action ("按下"); empty: none
    bool focusable = false;        // it takes the keyboard focus (and says when it has it)
};

// The answer to WM_GETOBJECT for `hwnd`: an accessible object for OBJID_CLIENT with
// that look, whose default action calls the DoDefaultAction of `target` once the
// call has returned (posted to the window's thread, so that a long handler does not
// hold the caller); the standard answer for anything else. Location, parent and
// navigation are the standard object's. oleacc is loaded from the system folder on
// the first call.
LRESULT AnswerGetObject(HWND hwnd, WPARAM wParam, LPARAM lParam, AccessibleLook look,
                        DefaultActionTarget* target);

// The answer to WM_GETOBJECT for a standard control (an edit box, a push button)
// whose own object would be unnamed or named by what it shows ("..."): the
// system's object for it in every respect but the name, which is `name`.
LRESULT AnswerGetObjectNamed(HWND hwnd, WPARAM wParam, LPARAM lParam, std::wstring name);

// The private message that carries a default action to the window's thread: the
// window procedure of our own controls passes every message here first; true when
// it was that message (the action, if still pending, has run).
constexpr UINT kDoDefaultActionMessage = WM_APP + 0x71;
bool HandleDefaultActionMessage(UINT msg, WPARAM wParam, LPARAM lParam);
