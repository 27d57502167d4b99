#include "window/PicBox.h"

#include "window/Jpeg.h"

namespace {

// The settings a PicBox takes in the form data.
constexpr FormKey kPicBoxKeys[] = {
    {"picture", 'w'},
    {"stretch", 'b'},
    {"border", 'b'},
};

}  // namespace

const KindInfo PicBox::kKind{"PicBox", kPicBoxKeys, MakeControl<PicBox>};

PicBox::PicBox(Form& form, const ControlDesc& desc) : Control(form, desc) {
    stretch_ = desc.settings.Flag("stretch", true);
}

bool PicBox::Create(HWND parent) {
    std::string name = desc_.settings.String("picture");
    if (!name.empty()) {
        picture_ = LoadJpegResource(name.c_str(), &size_);
        if (!picture_) return false;
    }
    return CreateOwnWindow(parent, 0);
}

void PicBox::Paint(HDC hdc, bool ownOnly) {
    RECT client;
    GetClientRect(hwnd_, &client);
    if (!picture_) {
        if (!ownOnly) PaintBeneath(hdc);
        return;
    }
    UniqueMemoryDc memory(CreateCompatibleDC(hdc));
    SelectedObject selected(memory.get(), picture_.get());
    if (stretch_) {
        int oldMode = SetStretchBltMode(hdc, HALFTONE);
        SetBrushOrgEx(hdc, 0, 0, nullptr);
        StretchBlt(hdc, 0, 0, client.right, client.bottom, memory.get(), 0, 0, size_.cx, size_.cy, SRCCOPY);
        SetStretchBltMode(hdc, oldMode);
    } else {
        BitBlt(hdc, 0, 0, size_.cx, size_.cy, memory.get(), 0, 0, SRCCOPY);
    }
}
