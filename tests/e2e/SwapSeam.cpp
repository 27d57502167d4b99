// The seam of the installer built for the swap tests: what Wine cannot show (a
// folder rename that Windows refuses while a file inside is open, the programs the
// Restart Manager names) is read from "swap-seam.txt" beside the installer. The
// update is built with it beside this file (seam-update.cpp, made by the build).
#define ORVIK_TEST_SWAP_SEAM
#include "update/Seam.h"

#include "base/Handle.h"
#include "base/Process.h"

#include <algorithm>

// Wine renames a folder whose files are open
// and its Restart Manager names nobody; here the file "swap-seam.txt" beside the
// installer stands in for both, read at each try. Its lines: "trial" refuses the
// trial rename before anything is written; "swap" refuses the swap for as long as
// the line is there, "swap N" for N ms from its first refusal; "wait N" waits N ms
// in place of 30 s; "holder NAME" is a program the Restart Manager names.
namespace {

std::vector<std::wstring> SeamLines(const wchar_t* word) {
    std::vector<std::wstring> found;
    std::string text;
    UniqueFile file(CreateFileW((ProgramDirectoryWide() + L"\\swap-seam.txt").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    char piece[512];
    DWORD got = 0;
    while (file && ReadFile(file.get(), piece, sizeof piece, &got, nullptr) && got) text.append(piece, got);
    std::wstring all(text.begin(), text.end());
    size_t length = wcslen(word);
    for (size_t at = 0; at < all.size();) {
        size_t end = std::min(all.find(L'\n', at), all.size());
        std::wstring line = all.substr(at, end - at);
        while (!line.empty() && (line.back() == L'\r' || line.back() == L' ')) line.pop_back();
        if (line.compare(0, length, word) == 0 && (line.size() == length || line[length] == L' '))
            found.push_back(line.size() > length ? line.substr(length + 1) : std::wstring());
        at = end + 1;
    }
    return found;
}

}  // namespace

DWORD SeamRefusal(const wchar_t* when) {
    static DWORD firstRefusal = 0;
    std::vector<std::wstring> lines = SeamLines(when);
    if (lines.empty()) return ERROR_SUCCESS;
    if (lines[0].empty()) return ERROR_ACCESS_DENIED;
    if (!firstRefusal) firstRefusal = GetTickCount();
    return GetTickCount() - firstRefusal < wcstoul(lines[0].c_str(), nullptr, 10) ? ERROR_ACCESS_DENIED
                                                                                  : ERROR_SUCCESS;
}

DWORD SwapWaitMs() {
    std::vector<std::wstring> lines = SeamLines(L"wait");
    return lines.empty() ? kSwapWaitMs : wcstoul(lines[0].c_str(), nullptr, 10);
}

std::vector<std::wstring> SeamPrograms() {
    return SeamLines(L"holder");
}
