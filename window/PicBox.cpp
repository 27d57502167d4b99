#include "window/PicBox.h"

#include "window/Accessible.h"
#include "window/Jpeg.h"

#include <oleacc.h>

const KindInfo PicBox::kKind{"PicBox", kMembers, MakeControl<PicBox>};

PicBox::PicBox(ControlHost& form, const ControlDesc& desc) : Control(form, desc) {
    stretch_ = desc.settings.Flag(kStretch, true);
    border_ = desc.settings.Flag(kBorder);
}

bool PicBox::Create(HWND parent) {
    const char* name = desc_.settings.String(kPicture);
    if (*name) {
        // Above 96 DPI the 2x picture, stretched down to the box (or copied at
        // 192 DPI, where the box is as large as it).
        picture_ = LoadJpegForDpi(name, form_.Dpi(), &size_, nullptr);
        if (!picture_) return false;
    }
    return CreateOwnWindow(parent, border_ ? WS_BORDER : 0);
}

HBITMAP PicBox::Stretched(HDC hdc, const RECT& client) {
    if (stretched_ && stretchedSize_.cx == client.right && stretchedSize_.cy == client.bottom)
        return stretched_.get();
    stretched_.reset();
    if (client.right <= 0 || client.bottom <= 0) return nullptr;
    // A 32-bit picture of its own, whatever DC asks first (a print into a monochrome
    // one must not leave a monochrome stretch behind).
    void* bits = nullptr;
    UniqueBitmap bitmap = MakeTopDownDib(client.right, client.bottom, 32, &bits);
    UniqueMemoryDc target(CreateCompatibleDC(hdc));
    UniqueMemoryDc source(CreateCompatibleDC(hdc));
    if (!bitmap || !target || !source) return nullptr;
    {
        SelectedObject to(target.get(), bitmap.get());
        SelectedObject from(source.get(), picture_.get());
        if (!StretchPicture(target.get(), client.right, client.bottom, source.get(), size_)) return nullptr;
    }
    stretched_ = std::move(bitmap);
    stretchedSize_ = {client.right, client.bottom};
    return stretched_.get();
}

void PicBox::Rescale() {
    // The picture of the new DPI (1x or 2x), stretched anew.
    const char* name = desc_.settings.String(kPicture);
    if (*name)
        if (UniqueBitmap picture = LoadJpegForDpi(name, form_.Dpi(), &size_, nullptr))
            picture_ = std::move(picture);
    stretched_.reset();
    Control::Rescale();
}

AccessibleLook PicBox::Accessibility() const {
    // A picture that takes no focus, named by the form data (what it shows).
    return {ROLE_SYSTEM_GRAPHIC, SpokenName(), L""};
}

void PicBox::Paint(HDC hdc, bool ownOnly) {
    RECT client;
    GetClientRect(hwnd_, &client);
    if (!picture_) {
        if (!ownOnly) PaintBeneath(hdc);
        return;
    }
    UniqueMemoryDc memory(CreateCompatibleDC(hdc));
    // The stretch is made once; each paint copies it.
    if (HBITMAP stretched = stretch_ ? Stretched(hdc, client) : nullptr) {
        SelectedObject selected(memory.get(), stretched);
        BitBlt(hdc, 0, 0, client.right, client.bottom, memory.get(), 0, 0, SRCCOPY);
        return;
    }
    SelectedObject selected(memory.get(), picture_.get());
    if (stretch_) {
        StretchPicture(hdc, client.right, client.bottom, memory.get(), size_);
    } else {
        BitBlt(hdc, 0, 0, size_.cx, size_.cy, memory.get(), 0, 0, SRCCOPY);
    }
}
