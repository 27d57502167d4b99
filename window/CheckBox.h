// The check box: the platform's check-box button with its caption on the right.
// Own properties: 8 caption, 9 checked.
#pragma once

#include "window/Control.h"

class CheckBox : public Control {
   public:
    static const KindInfo kKind;
    // Own properties, by the index that ReadProperty and WriteProperty use.
    static constexpr int kCaption = 8;
    static constexpr int kChecked = 9;

    CheckBox(Form& form, const ControlDesc& desc);
    bool Create(HWND parent) override;
    std::optional<LRESULT> OnReflected(UINT msg, WPARAM wParam, LPARAM lParam) override;

   protected:
    PropertyValue ReadOwn(int index) const override;
    void WriteOwn(int index, const PropertyInput& value) override;

   private:
    COLORREF textColour_ = 0;
    UniqueBrush background_;
};
