#include "window/Label.h"

#include "window/Accessible.h"
#include "window/Jpeg.h"

#include <oleacc.h>

#include <algorithm>
#include <cstdint>

const KindInfo Label::kKind{"Label", kMembers, MakeControl<Label>};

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

Label::Label(ControlHost& form, const ControlDesc& desc) : Control(form, desc) {
    const Settings& s = desc.settings;
    hasGradient_ = s.Has(kGradient);
    for (int i = 0; i < 3 && hasGradient_; ++i) stops_[i] = RgbOf(s.Colour(kGradient, 0, i));
    text_ = CopyText(s.String(kText));
    border_ = s.Flag(kBorder);
}

bool Label::Create(HWND parent) {
    return CreateOwnWindow(parent, border_ ? WS_BORDER : 0, 0, TextOrEmpty(text_.get()));
}

bool Label::PaintGradient(HDC hdc, const RECT& client) {
    if (!gradient_ || gradientSize_.cx != client.right || gradientSize_.cy != client.bottom) {
        // Made once per size, row by row in the bits of a top-down 32-bit picture.
        void* bits = nullptr;
        gradient_ = MakeTopDownDib(client.right, client.bottom, 32, &bits);
        if (!gradient_) return false;
        auto* pixel = static_cast<uint32_t*>(bits);
        for (int y = 0; y < client.bottom; ++y) {
            Rgb c = GradientRow(y, client.bottom, stops_);
            uint32_t value = static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
            std::fill_n(pixel, client.right, value);
            pixel += client.right;
        }
        gradientSize_ = {client.right, client.bottom};
    }
    UniqueMemoryDc source(CreateCompatibleDC(hdc));
    if (!source) return false;
    SelectedObject selected(source.get(), gradient_.get());
    return BitBlt(hdc, 0, 0, client.right, client.bottom, source.get(), 0, 0, SRCCOPY) != FALSE;
}

void Label::Paint(HDC hdc, bool) {
    RECT client;
    GetClientRect(hwnd_, &client);
    // In high contrast the system's window colour, in place of the gradient (as the
    // colour is now: a process's system brushes may keep an earlier scheme's).
    if (form_.HighContrast()) {
        SetDCBrushColor(hdc, GetSysColor(COLOR_WINDOW));
        FillRect(hdc, &client, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
        return;
    }
    bool painted = hasGradient_ && client.right > 0 && client.bottom > 0 && PaintGradient(hdc, client);
    // The button-face colour where the gradient could not be painted.
    if (!painted) FillRect(hdc, &client, GetSysColorBrush(COLOR_BTNFACE));
}

AccessibleLook Label::Accessibility() const {
    // The background panel takes no focus; assistive technology finds a pane named
    // by its text, or by the form data where it has none.
    std::wstring name = WideFromGbk(text_.get());
    return {ROLE_SYSTEM_PANE, name.empty() ? SpokenName() : std::move(name), L""};
}

PropertyValue Label::ReadOwn(int index) const {
    if (index == kText) return CopyOrNone(text_.get());
    return {};
}

void Label::WriteOwn(int index, const PropertyInput& value) {
    if (index != kText) return;
    text_ = CopyText(AsText(value));
    RepaintNow();
}
