#include "window/BackBuffer.h"

#include <algorithm>

BackBuffer::Lease BackBuffer::Lend(HDC hdc, int width, int height, SIZE least) {
    if (lent_) return Lease();
    if (!dc_) dc_.reset(CreateCompatibleDC(hdc));
    if (!dc_) return Lease();
    if (width > size_.cx || height > size_.cy) {
        SIZE size{std::max({width, static_cast<int>(size_.cx), static_cast<int>(least.cx)}),
                  std::max({height, static_cast<int>(size_.cy), static_cast<int>(least.cy)})};
        UniqueBitmap bitmap(CreateCompatibleBitmap(hdc, size.cx, size.cy));
        if (!bitmap) return Lease();
        SelectObject(dc_.get(), bitmap.get());
        bitmap_ = std::move(bitmap);
        size_ = size;
    }
    lent_ = true;
    return Lease(this);
}
