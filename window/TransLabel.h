// The transparent label: draws only its text, on one line, over whatever lies
// beneath it. Assistive technology finds its text, and a change of it. A label with
// the hand pointer is a link, whose default action is a press of the left button on
// it, through the same event; as a tab stop it takes the focus from the keyboard,
// shows a focus rectangle while it has it, and Space or Enter press it.
#pragma once

#include "window/Control.h"

class TransLabel : public Control {
   public:
    // Its settings and own properties (window/FormData.h).
    static constexpr KindMember kText{"text", 't', 8};                    // the text
    static constexpr KindMember kEffect{"effect", 'i', 9};                // text effect (0 none)
    static constexpr KindMember kFont{"font", 'f', kNoProperty};          // font
    static constexpr KindMember kColour{"color", 'c', 11};                // text colour
    static constexpr KindMember kHorizontalAlignment{"halign", 'i', 12};  // 0 left, 1 centre, 2 right
    static constexpr KindMember kWordWrap{"wrap", 'b', 13};               // word wrap
    static constexpr KindMember kVerticalAlignment{"valign", 'i', 14};    // 0 top, 1 centre, 2 bottom
    static constexpr KindMember kMembers[] = {
        kText, kEffect, kFont, kColour, kHorizontalAlignment, kWordWrap, kVerticalAlignment};
    static const KindInfo kKind;

    TransLabel(ControlHost& form, const ControlDesc& desc);
    bool Create(HWND parent) override;
    void Rescale() override;
    void Paint(HDC hdc, bool ownOnly) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    AccessibleLook Accessibility() const override;
    // A press of the left button on a link, through the same event, while it is
    // enabled; nothing on a plain label.
    void DoDefaultAction() override;

   protected:
    PropertyValue ReadOwn(int index) const override;
    void WriteOwn(int index, const PropertyInput& value) override;

   private:
    bool IsLink() const { return pointer_ == kPointerHand; }
    // Grows the label to its text where the DPI's rounding made the text wider.
    void FitText();

    Text text_;
    int32_t effect_ = 0;
    COLORREF colour_ = 0;
    int32_t horizontal_ = 0;  // 0 left, 1 centre, 2 right
    int32_t vertical_ = 1;    // 0 top, 1 centre, 2 bottom
    bool wrap_ = false;
};
