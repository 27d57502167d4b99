/*
 * Lends out one memory DC, kept between paints, whose bitmap grows on demand and never shrinks.
 */
#include "window/BackBuffer.h"

#include <algorithm>

BackBuffer::Lease BackBuffer::Lend(HDC hdc, int width, int height, HWND window) {
    if (lent_) return Lease();
    if (!dc_) dc_.reset(CreateCompatibleDC(hdc));
    if (!dc_) return Lease();
    if (width > size_.cx || height > size_.cy) {
        RECT client{};
        if (window) GetClientRect(window, &client);
        // Each side takes its largest value: 100x30 held, 120x20 asked and no window give 120x30.
        SIZE size{std::max({width, static_cast<int>(size_.cx), static_cast<int>(client.right)}),
                  std::max({height, static_cast<int>(size_.cy), static_cast<int>(client.bottom)})};
        UniqueBitmap bitmap(CreateCompatibleBitmap(hdc, size.cx, size.cy));
        if (!bitmap) return Lease();
        // Selected before the old bitmap is replaced, because GDI cannot delete a bitmap that is
        // still selected.
        SelectObject(dc_.get(), bitmap.get());
        bitmap_ = std::move(bitmap);
        size_ = size;
    }
    lent_ = true;
    return Lease(this);
}
