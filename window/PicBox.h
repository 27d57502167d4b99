// The picture box: a JPEG picture stretched to fill the box, no border.
#pragma once

#include "window/Control.h"

class PicBox : public Control {
   public:
    static const KindInfo kKind;
    PicBox(Form& form, const ControlDesc& desc);
    bool Create(HWND parent) override;
    bool PaintsOwnLook() const override { return true; }
    void Paint(HDC hdc, bool ownOnly) override;

   private:
    UniqueBitmap picture_;
    SIZE size_{};
    bool stretch_ = true;
};
