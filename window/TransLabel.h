// The transparent label: draws only its text, on one line, over whatever lies
// beneath it. Own properties: 8 text, 9 text effect, 10 font, 11 text colour,
// 12 horizontal alignment, 13 word wrap, 14 vertical alignment. Assistive technology
// finds its text; a label with the hand pointer is a link, whose default action is
// a press of the left button on it, through the same event.
#pragma once

#include "window/Control.h"

class TransLabel : public Control {
   public:
    static const KindInfo kKind;
    // Own properties, by the index that ReadProperty and WriteProperty use.
    static constexpr int kText = 8;
    static constexpr int kEffect = 9;
    static constexpr int kFont = 10;
    static constexpr int kColour = 11;
    static constexpr int kHorizontalAlignment = 12;
    static constexpr int kWordWrap = 13;
    static constexpr int kVerticalAlignment = 14;

    TransLabel(Form& form, const ControlDesc& desc);
    bool Create(HWND parent) override;
    void Rescale() override;
    bool PaintsOwnLook() const override { return true; }
    void Paint(HDC hdc, bool ownOnly) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

   protected:
    PropertyValue ReadOwn(int index) const override;
    void WriteOwn(int index, const PropertyInput& value) override;

   private:
    // Grows the label to its text where the DPI's rounding made the text wider.
    void FitText();

    Text text_;
    int32_t effect_ = 0;
    COLORREF colour_ = 0;
    int32_t horizontal_ = 0;  // 0 left, 1 centre, 2 right
    int32_t vertical_ = 1;    // 0 top, 1 centre, 2 bottom
    bool wrap_ = false;
};
