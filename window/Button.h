// The push button: the platform's button control; raises click.
#pragma once

#include "window/Control.h"

class Button : public Control {
   public:
    static const KindInfo kKind;
    // Own properties, by the index that ReadProperty and WriteProperty use.
    static constexpr int kCaption = 8;

    Button(Form& form, const ControlDesc& desc);
    bool Create(HWND parent) override;
    std::optional<LRESULT> OnReflected(UINT msg, WPARAM wParam, LPARAM lParam) override;

   protected:
    PropertyValue ReadOwn(int index) const override;
    void WriteOwn(int index, const PropertyInput& value) override;

   private:
};
