// The gradient panel: a label whose whole area is painted row by row with a
// vertical three-stop gradient (the installer's background panel). Its text is
// stored, not drawn.
#pragma once

#include "base/Handle.h"
#include "window/Control.h"
#include "window/Gradient.h"

class Label : public Control {
   public:
    // Its settings and own properties (window/FormData.h).
    static constexpr KindMember kText{"text", 't', 8};                    // the text
    static constexpr KindMember kGradient{"gradient", 'C', kNoProperty};  // top, middle and bottom colours
    static constexpr KindMember kBorder{"border", 'b', kNoProperty};      // a thin frame (no)
    static constexpr KindMember kMembers[] = {kText, kGradient, kBorder};
    static const KindInfo kKind;

    Label(ControlHost& form, const ControlDesc& desc);
    bool Create(HWND parent) override;
    void Paint(HDC hdc, bool ownOnly) override;
    AccessibleLook Accessibility() const override;

   protected:
    PropertyValue ReadOwn(int index) const override;
    void WriteOwn(int index, const PropertyInput& value) override;

   private:
    // The gradient rows, painted once into a bitmap of the label's size: every
    // transparent control above paints the panel again beneath itself.
    bool PaintGradient(HDC hdc, const RECT& client);
    UniqueBitmap gradient_;
    SIZE gradientSize_{};
    bool hasGradient_ = false;
    Rgb stops_[3]{};
    Text text_;
    bool border_ = false;
};
