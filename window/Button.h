// The push button: the platform's button control; raises click.
#pragma once

#include "window/Control.h"

class Button : public Control {
   public:
    // Its settings and own properties (window/FormData.h).
    static constexpr KindMember kCaption{"text", 't', 8};               // caption, centred both ways
    static constexpr KindMember kFont{"font", 'f', kNoProperty};        // font
    static constexpr KindMember kDefault{"default", 'b', kNoProperty};  // the default button's look (no)
    static constexpr KindMember kMembers[] = {kCaption, kFont, kDefault};
    static const KindInfo kKind;

    Button(ControlHost& form, const ControlDesc& desc);
    bool Create(HWND parent) override;
    std::optional<LRESULT> OnReflected(UINT msg, WPARAM wParam, LPARAM lParam) override;

   protected:
    PropertyValue ReadOwn(int index) const override;
    void WriteOwn(int index, const PropertyInput& value) override;
};
