#include "window/EditBox.h"

const KindInfo EditBox::kKind{"EditBox", kMembers, MakeControl<EditBox>};

EditBox::EditBox(ControlHost& form, const ControlDesc& desc) : Control(form, desc) {
    FontOf(ParseFont(desc.settings.Find(kFont)));
}

bool EditBox::Create(HWND parent) {
    // Sunken 3-D border, scrolling sideways as the text grows; the selection is
    // hidden while the box has no focus (no ES_NOHIDESEL).
    DWORD exStyle = desc_.settings.Flag(kBorder, true) ? WS_EX_CLIENTEDGE : 0;
    // Made empty and given its font before its text: the text is laid out once, in
    // its own font, not first in the system font.
    if (!CreateStandardWindow(L"EDIT", parent, ES_LEFT | ES_AUTOHSCROLL, exStyle, "")) return false;
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(fontHandle_), FALSE);
    WriteWindowText(desc_.settings.String(kText));
    // The box has no length limit (the control's default would be 30,000 characters).
    SendMessageW(hwnd_, EM_SETLIMITTEXT, 0, 0);
    SendMessageW(hwnd_, EM_SETSEL, 0, 0);  // caret at the start, nothing selected
    return true;
}

PropertyValue EditBox::ReadOwn(int index) const {
    switch (index) {
        case kText: return ReadWindowText();
        case kBorder: return (GetWindowLongW(hwnd_, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0;
        case kLengthLimit: {
            // 0 stands for no limit, which the control holds as its largest value.
            auto limit = static_cast<DWORD>(SendMessageW(hwnd_, EM_GETLIMITTEXT, 0, 0));
            return static_cast<int32_t>(limit >= kNoLimit ? 0 : limit);
        }
        case kSelectionStart:
        case kSelectionLength: {
            DWORD start = 0, end = 0;
            SendMessageW(hwnd_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
            return static_cast<int32_t>(index == kSelectionStart ? start : end - start);
        }
    }
    return {};
}

void EditBox::WriteOwn(int index, const PropertyInput& value) {
    switch (index) {
        case kText: WriteWindowText(AsText(value)); break;
        case kLengthLimit: {
            int32_t limit = AsInt(value);
            SendMessageW(hwnd_, EM_SETLIMITTEXT, static_cast<WPARAM>(limit > 0 ? limit : 0), 0);
            break;
        }
        case kSelectionStart: SendMessageW(hwnd_, EM_SETSEL, AsInt(value), AsInt(value)); break;
        case kSelectionLength: {
            DWORD start = 0;
            SendMessageW(hwnd_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
            SendMessageW(hwnd_, EM_SETSEL, start, start + AsInt(value));
            break;
        }
    }
}
