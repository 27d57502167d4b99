// The graphic button: shows its normal, hover, pressed or disabled picture by state
// and raises click when the left button is released over the enabled button. A
// tab stop takes the focus from the keyboard (never from a click), shows a focus
// rectangle while it has it and is pressed by Space and Enter, as a standard button
// is. Assistive technology finds a push button named by its caption (the text its
// picture shows), whose default action is a click.
#pragma once

#include "window/Control.h"

#include <string>

class PicBtn : public Control {
   public:
    // Its settings and own properties (window/FormData.h).
    static constexpr KindMember kNormal{"normal", 'w', kNoProperty};    // JPEG resource of the normal look
    static constexpr KindMember kHover{"hover", 'w', kNoProperty};      // the look under the pointer
    static constexpr KindMember kPressed{"pressed", 'w', kNoProperty};  // the look while pressed
    static constexpr KindMember kDisabledPicture{"disabledpicture", 'w', kNoProperty};  // when disabled
    static constexpr KindMember kToggle{"toggle", 'b', 8};              // each click latches or releases it
    static constexpr KindMember kLatched{nullptr, 0, 9};                // latched pressed (toggle only)
    static constexpr KindMember kCaption{"caption", 't', kNoProperty};  // what its picture says
    static constexpr KindMember kMembers[] = {kNormal, kHover,   kPressed, kDisabledPicture,
                                              kToggle, kLatched, kCaption};
    static const KindInfo kKind;

    enum class Look { Normal, Hover, Pressed, Disabled };

    PicBtn(ControlHost& form, const ControlDesc& desc);
    bool Create(HWND parent) override;
    void Paint(HDC hdc, bool ownOnly) override;
    void Rescale() override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // A click, through the same event, while the button is enabled.
    void DoDefaultAction() override;
    // A push button named by its caption, whose default action is a click.
    AccessibleLook Accessibility() const override;

    Look CurrentLook() const;
    // When the left button last went down on it (the message time).
    DWORD PressTime() const { return pressedAt_; }

   protected:
    PropertyValue ReadOwn(int index) const override;
    void WriteOwn(int index, const PropertyInput& value) override;

   private:
    bool PointerInside(LPARAM lParam) const;
    // What a release over the button does: the toggle, then the click event.
    void Click();
    void SetState(bool hover, bool held);

    // Each picture is decoded when it is first shown, once: a button whose hover,
    // pressed or disabled look never comes, or that sits on a page not shown yet,
    // costs the start-up nothing.
    struct Picture {
        const char* name = "";  // the form data's; empty: the look has no picture of its own
        UniqueBitmap bitmap;
        SIZE size{};    // its own
        SIZE layout{};  // in the 96-DPI layout (half its own for a 2x picture)
        bool decoded = false;
    };
    const Picture& Shown(Look look);
    Picture pictures_[4];   // by Look
    bool hover_ = false;    // the pointer is over the button
    bool held_ = false;     // the left button went down on it and is still down
    bool keyHeld_ = false;  // Space went down while it had the focus and is still down
    bool toggle_ = false;
    bool latched_ = false;
    DWORD pressedAt_ = 0;
    std::wstring caption_;  // what its picture says, for assistive technology
};
