// The progress bar: the platform's segmented progress bar with a thin sunken edge.
// Own properties: 8 border, 9 vertical, 10 smooth, 11 minimum, 12 maximum, 13 position.
#pragma once

#include "window/Control.h"

class ProcessBar : public Control {
   public:
    static const KindInfo kKind;
    // Own properties, by the index that ReadProperty and WriteProperty use.
    static constexpr int kBorder = 8;
    static constexpr int kVertical = 9;
    static constexpr int kSmooth = 10;
    static constexpr int kMinimum = 11;
    static constexpr int kMaximum = 12;
    static constexpr int kPosition = 13;

    ProcessBar(Form& form, const ControlDesc& desc);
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
