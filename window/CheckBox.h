// The check box: the platform's check-box button with its caption on the right.
#pragma once

#include "window/Control.h"

class CheckBox : public Control {
   public:
    // Its settings and own properties (window/FormData.h).
    static constexpr KindMember kCaption{"text", 't', 8};                     // caption
    static constexpr KindMember kChecked{"checked", 'b', 9};                  // checked (no)
    static constexpr KindMember kFont{"font", 'f', kNoProperty};              // font of the caption
    static constexpr KindMember kColour{"color", 'c', kNoProperty};           // caption colour
    static constexpr KindMember kBackground{"background", 'c', kNoProperty};  // background colour
    static constexpr KindMember kMembers[] = {kCaption, kChecked, kFont, kColour, kBackground};
    static const KindInfo kKind;

    CheckBox(ControlHost& form, const ControlDesc& desc);
    bool Create(HWND parent) override;
    std::optional<LRESULT> OnReflected(UINT msg, WPARAM wParam, LPARAM lParam) override;

   protected:
    PropertyValue ReadOwn(int index) const override;
    void WriteOwn(int index, const PropertyInput& value) override;

   private:
    COLORREF textColour_ = 0;
    UniqueBrush background_;
};
