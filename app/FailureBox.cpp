#include "app/FailureBox.h"

#include <string_view>

namespace {

void AddLine(Text& text, const char* line) {
    if (!IsEmptyText(line)) text = ConcatText({text.get(), "\r\n", line});
}

bool IsFolder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The drive letter of a path that begins with one ("Q:"), else 0.
wchar_t DriveOf(const std::wstring& path) {
    if (path.size() < 2 || path[1] != L':') return 0;
    wchar_t letter = path[0];
    bool isLetter = (letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z');
    return isLetter ? letter : 0;
}

bool DriveMissing(wchar_t drive) {
    if (!drive) return false;
    wchar_t root[] = {drive, L':', L'\\', 0};
    return GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR;
}

// The first character of the path's names that no Windows name may hold ("?" also
// stands for a character the installer's code page cannot hold); 0 when none. A
// long-path prefix ("\\\\?\\") and the drive are no names.
wchar_t RefusedCharacter(const std::wstring& path) {
    std::wstring_view names(path);
    if (names.substr(0, 4) == L"\\\\?\\" || names.substr(0, 4) == L"\\\\.\\") names.remove_prefix(4);
    if (names.size() >= 2 && names[1] == L':') names.remove_prefix(2);
    for (wchar_t c : names)
        if (c < 0x20 || std::wstring_view(L"<>:\"/|?*").find(c) != std::wstring_view::npos) return c;
    return 0;
}

// The path of the file that stands where a folder of `path` must go: a level above
// it, or `path` itself when the system said it is no folder; empty when none.
std::wstring FileInTheWay(const std::wstring& path, DWORD error) {
    for (size_t at = path.find(L'\\', DriveOf(path) ? 3 : 0); at != std::wstring::npos;
         at = path.find(L'\\', at + 1)) {
        std::wstring level = path.substr(0, at);
        if (IsFile(level)) return level;
    }
    return error == ERROR_DIRECTORY && IsFile(path) ? path : std::wstring();
}

std::wstring NameOf(const std::wstring& path) {
    size_t last = path.find_last_of(L'\\');
    return last == std::wstring::npos ? path : path.substr(last + 1);
}

Text Gbk(const std::wstring& text) {
    return std::move(GbkFromWide(text).text);
}

bool IsFull(DWORD error) {
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

bool IsDenied(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

// The cause and the advice of a box whose cause says all the system's text would.
void Tell(FailureBox& box, const char* cause, const char* advice) {
    box.cause = CopyText(cause);
    if (advice) box.advice = advice;
    box.systemAdds = false;
}

constexpr char kChooseAnother[] = "请选择另一个安装目录后重试。";
constexpr char kCopySetup[] = "请把 setup.exe 复制到一个可以写入的文件夹（例如桌面）后再运行。";

}  // namespace

Text FailureBoxText(const FailureBox& box) {
    Text path = Gbk(box.path);
    Text text = ConcatText({"安装失败：", box.what.c_str(), path.get()});
    AddLine(text, box.cause.get());
    if (box.error && (box.systemAdds || !box.cause)) AddLine(text, SystemErrorText(box.error).get());
    AddLine(text, box.advice);
    if (box.earlierKept) AddLine(text, "原有的安装没有改动。");
    return text;
}

FailureBox WriteFailure(const std::wstring& path, DWORD error) {
    FailureBox box{"无法写入 ", path};
    box.error = error;
    box.systemAdds = false;
    box.advice = kChooseAnother;
    if (wchar_t drive = DriveOf(path); DriveMissing(drive)) {
        char letter[] = {static_cast<char>(drive & 0x7F), ':', 0};
        box.cause = ConcatText({"驱动器 ", letter, " 不存在。"});
        box.advice = "请选择一个存在的驱动器上的安装目录。";
    } else if (wchar_t c = RefusedCharacter(path)) {
        if (c == L'?') {
            box.cause = CopyText("路径中有安装程序无法使用的字符（显示为“?”）。");
            box.advice = "请换用只含中文、英文字母和数字的安装目录。";
        } else {
            char shown[] = {static_cast<char>(c < 0x20 ? ' ' : c), 0};
            box.cause = c < 0x20 ? CopyText("文件夹名称中不能含有控制字符。")
                                 : ConcatText({"文件夹名称中不能含有字符“", shown, "”。"});
            box.advice = "请去掉这个字符后重试。";
        }
    } else if (std::wstring file = FileInTheWay(path, error); !file.empty()) {
        box.cause = ConcatText({"文件夹应在的位置上有一个名为“", Gbk(NameOf(file)).get(), "”的文件。"});
        box.advice = "请移走或重命名这个文件，或选择另一个安装目录。";
    } else if (IsFull(error)) {
        Tell(box, "磁盘空间不足。", "请腾出磁盘空间后重试。");
    } else if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        Tell(box, "这个文件正被其他程序使用。", "请关闭使用它的程序后重试。");
    } else if (IsDenied(error)) {
        Tell(box, "这个位置不允许写入。", nullptr);
        box.systemAdds = error != ERROR_ACCESS_DENIED;
    }
    return box;
}

FailureBox StagingFailure(const std::wstring& path, DWORD error) {
    FailureBox box{"无法写入临时文件 ", path};
    box.error = error;
    box.advice = kCopySetup;
    if (IsFolder(path))
        Tell(box, "安装程序所在的文件夹里已有一个同名的文件夹。",
             "请移走这个文件夹后重试，或把 setup.exe 复制到另一个文件夹后再运行。");
    else if (IsFile(path) && error == ERROR_ACCESS_DENIED)
        Tell(box, "安装程序所在的文件夹里已有一个不能替换的同名文件。",
             "请删除这个文件后重试，或把 setup.exe 复制到另一个文件夹后再运行。");
    else if (IsFull(error))
        Tell(box, "安装程序所在的磁盘空间不足。",
             "请腾出磁盘空间后重试，或把 setup.exe 复制到空间充足的磁盘上再运行。");
    else if (IsDenied(error)) {
        Tell(box, "安装程序所在的文件夹不能写入。", nullptr);
        box.systemAdds = error != ERROR_ACCESS_DENIED;
    }
    return box;
}

FailureBox ReadFailure(const std::wstring& path, DWORD error) {
    FailureBox box{"无法读取安装程序的数据 ", path};
    box.cause = CopyText("安装程序所在的磁盘读不出数据（例如 U 盘已拔出，或网络已断开）。");
    box.error = error;
    box.advice = "请把 setup.exe 复制到本机的磁盘（例如桌面）上再运行。";
    return box;
}

FailureBox DamageFailure(const char* entry) {
    FailureBox box;
    box.what = IsEmptyText(entry) ? "安装程序的数据已损坏。"
                                  : std::string("安装程序的数据已损坏（") + entry + "）。";
    box.advice = "请重新下载安装程序。";
    return box;
}

Text ShortcutFailureText(const std::wstring& link, const char* browser, DWORD error) {
    Text path = Gbk(link);
    Text text = ConcatText({"Orvik浏览器已经安装，但无法创建快捷方式 ", path.get()});
    if (IsFolder(link))
        AddLine(text, "那里已有一个同名的文件夹。");
    else if (error)
        AddLine(text, SystemErrorText(error).get());
    Text start = ConcatText({"可以从 ", browser, " 启动 Orvik浏览器。"});
    AddLine(text, start.get());
    return text;
}
