// The picture box: a JPEG picture, stretched to fill the box or at its own size in
// its top left corner.
#pragma once

#include "window/Control.h"

class PicBox : public Control {
   public:
    // Its settings (window/FormData.h); it has no own properties.
    static constexpr KindMember kPicture{"picture", 'w', kNoProperty};  // JPEG resource
    static constexpr KindMember kStretch{"stretch", 'b', kNoProperty};  // stretched to fill the box (yes)
    static constexpr KindMember kBorder{"border", 'b', kNoProperty};    // a thin frame (no)
    static constexpr KindMember kMembers[] = {kPicture, kStretch, kBorder};
    static const KindInfo kKind;

    PicBox(ControlHost& form, const ControlDesc& desc);
    bool Create(HWND parent) override;
    void Paint(HDC hdc, bool ownOnly) override;
    void Rescale() override;
    AccessibleLook Accessibility() const override;

   private:
    // The picture stretched to the client size, made once per size; null when it
    // cannot be made.
    HBITMAP Stretched(HDC hdc, const RECT& client);
    UniqueBitmap picture_;
    SIZE size_{};
    UniqueBitmap stretched_;
    SIZE stretchedSize_{};
    bool stretch_ = true;
    bool border_ = false;
};
