// The progress bar: the platform's segmented progress bar with a thin sunken edge.
#pragma once

#include "window/Control.h"

class ProcessBar : public Control {
   public:
    // Its settings and own properties (window/FormData.h).
    static constexpr KindMember kBorder{"border", 'i', 8};       // edge: 1 thin sunken (1)
    static constexpr KindMember kVertical{"vertical", 'b', 9};   // fills upwards (no)
    static constexpr KindMember kSmooth{"smooth", 'b', 10};      // one smooth bar, not segments (no)
    static constexpr KindMember kMinimum{"min", 'i', 11};        // minimum (0)
    static constexpr KindMember kMaximum{"max", 'i', 12};        // maximum (100)
    static constexpr KindMember kPosition{"position", 'i', 13};  // position, clamped into minimum..maximum
    static constexpr KindMember kMembers[] = {kBorder, kVertical, kSmooth, kMinimum, kMaximum, kPosition};
    static const KindInfo kKind;

    ProcessBar(ControlHost& form, const ControlDesc& desc);
    bool Create(HWND parent) override;

    // A written position is first limited to 0..32767, then clamped into min..max.
    static int32_t ClampPosition(int32_t position, int32_t minimum, int32_t maximum);

   protected:
    PropertyValue ReadOwn(int index) const override;
    void WriteOwn(int index, const PropertyInput& value) override;

   private:
    int32_t border_ = 1;
    bool vertical_ = false;
    bool smooth_ = false;
    int32_t minimum_ = 0;
    int32_t maximum_ = 100;
    int32_t position_ = 0;
};
