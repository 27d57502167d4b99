// Where Windows and Wine differ at the swap: Windows refuses to rename a folder
// while a file inside is open, and its Restart Manager names the programs that hold
// files; Wine does neither. The installer asks here; every build answers as the
// system would, except the one for the swap tests (ORVIK_TEST_SWAP_SEAM,
// tests/e2e/SwapSeam.cpp), which answers from a file beside it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The earlier folder cannot be set aside while any file in it is open (Windows
// refuses to rename a folder with an open handle below it): the swap waits for it,
// saying so, this long before the user is asked.
inline constexpr DWORD kSwapWaitMs = 30000;

#if defined(ORVIK_TEST_SWAP_SEAM)
// A refusal at `when` ("trial": the trial rename before anything is written;
// "trial-back": its way back; "swap": the swap), or ERROR_SUCCESS to ask the system
// itself.
DWORD SeamRefusal(const wchar_t* when);
// How long the swap waits for the earlier folder to be let go.
DWORD SwapWaitMs();
// Programs named besides the Restart Manager's own answer.
std::vector<std::wstring> SeamPrograms();
#else
inline DWORD SeamRefusal(const wchar_t*) {
    return ERROR_SUCCESS;
}
inline DWORD SwapWaitMs() {
    return kSwapWaitMs;
}
inline std::vector<std::wstring> SeamPrograms() {
    return {};
}
#endif
