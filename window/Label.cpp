#include "window/Label.h"

namespace {

Rgb RgbOf(COLORREF c) {
    return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

}  // namespace

Rgb GradientRow(int y, int h, const Rgb (&stops)[3]) {
    double segment = h / 2.0;
    if (segment <= 0) return stops[2];
    int index = static_cast<int>(y / segment);
    if (index >= 2) return stops[2];
    double fraction = (y - index * segment) / segment;
    const Rgb& a = stops[index];
    const Rgb& b = stops[index + 1];
    return {static_cast<int>(a.r + fraction * (b.r - a.r)), static_cast<int>(a.g + fraction * (b.g - a.g)),
            static_cast<int>(a.b + fraction * (b.b - a.b))};
}

Label::Label(Form& form, const ControlDesc& desc) : Control(form, desc) {
    const Settings& s = desc.settings;
    hasGradient_ = s.Has("gradient");
    for (int i = 0; i < 3 && hasGradient_; ++i) stops_[i] = RgbOf(s.Colour("gradient", 0, i));
    text_ = CopyText(s.String("text").c_str());
}

bool Label::Create(HWND parent) {
    return CreateOwnWindow(parent, 0);
}

void Label::Paint(HDC hdc, bool) {
    RECT client;
    GetClientRect(hwnd_, &client);
    bool painted = false;
    if (hasGradient_ && client.bottom > 0) {
        // One stock DC brush recoloured per row: no brush is created per strip.
        HGDIOBJ brush = GetStockObject(DC_BRUSH);
        COLORREF previous = GetDCBrushColor(hdc);
        painted = true;
        for (int y = 0; y < client.bottom && painted; ++y) {
            Rgb c = GradientRow(y, client.bottom, stops_);
            SetDCBrushColor(hdc, RGB(c.r, c.g, c.b));
            RECT row{0, y, client.right, y + 1};
            painted = FillRect(hdc, &row, static_cast<HBRUSH>(brush)) != 0;
        }
        SetDCBrushColor(hdc, previous);
    }
    // The button-face colour where the gradient could not be painted.
    if (!painted) FillRect(hdc, &client, GetSysColorBrush(COLOR_BTNFACE));
}

PropertyValue Label::ReadOwn(int index) const {
    if (index == kText) return IsEmptyText(text_.get()) ? Text() : CopyText(text_.get());
    return {};
}

void Label::WriteOwn(int index, const PropertyInput& value) {
    if (index != kText) return;
    text_ = CopyText(AsText(value));
    RepaintNow();
}
