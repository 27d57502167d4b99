// The single-line text box: the platform's edit control. Own properties: 8 text,
// 9 border, 10 text colour, 11 background colour, 12 font, 13 hide selection,
// 14 length limit, 15 multi-line, 16 scroll bars, 17 alignment, 18 input mode,
// 19 password mask character, 20 case conversion, 21 spin mode, 22 spin minimum,
// 23 spin maximum, 24 selection start, 25 selection length.
#pragma once

#include "window/Control.h"

class EditBox : public Control {
   public:
    static const KindInfo kKind;
    // Own properties, by the index that ReadProperty and WriteProperty use.
    static constexpr int kText = 8;
    static constexpr int kBorder = 9;
    static constexpr int kLengthLimit = 14;
    static constexpr int kSelectionStart = 24;
    static constexpr int kSelectionLength = 25;
    // What the control reports as its limit once it has none.
    static constexpr DWORD kNoLimit = 0x7FFFFFFE;

    EditBox(Form& form, const ControlDesc& desc);
    bool Create(HWND parent) override;

   protected:
    PropertyValue ReadOwn(int index) const override;
    void WriteOwn(int index, const PropertyInput& value) override;

   private:
};
