// The single-line text box: the platform's edit control.
#pragma once

#include "window/Control.h"

class EditBox : public Control {
   public:
    // Its settings and own properties (window/FormData.h).
    static constexpr KindMember kText{"text", 't', 8};             // the text
    static constexpr KindMember kBorder{"border", 'b', 9};         // sunken 3-D border (yes); read only
    static constexpr KindMember kFont{"font", 'f', kNoProperty};   // font
    static constexpr KindMember kLengthLimit{nullptr, 0, 14};      // length limit in characters, 0 none
    static constexpr KindMember kSelectionStart{nullptr, 0, 24};   // selection start (a write: the caret)
    static constexpr KindMember kSelectionLength{nullptr, 0, 25};  // selection length from its start
    static constexpr KindMember kMembers[] = {kText,        kBorder,         kFont,
                                              kLengthLimit, kSelectionStart, kSelectionLength};
    static const KindInfo kKind;
    // What the control reports as its limit once it has none.
    static constexpr DWORD kNoLimit = 0x7FFFFFFE;

    EditBox(ControlHost& form, const ControlDesc& desc);
    bool Create(HWND parent) override;

   protected:
    PropertyValue ReadOwn(int index) const override;
    void WriteOwn(int index, const PropertyInput& value) override;
};
