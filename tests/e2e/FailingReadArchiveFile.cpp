// The archive file of the installer built for the failing-read test: every read in
// the middle of the staged archive fails, as it does when the drive that holds it
// goes away, with the error ORVIK_TEST_READ_ERROR names (a number), else the one
// of a device that is no longer connected.
#include <windows.h>

#include <cwchar>

namespace {

DWORD TestReadError() {
    wchar_t value[32] = {};
    DWORD length = GetEnvironmentVariableW(L"ORVIK_TEST_READ_ERROR", value, 32);
    return length > 0 && length < 32 ? static_cast<DWORD>(wcstoul(value, nullptr, 0))
                                     : ERROR_DEVICE_NOT_CONNECTED;
}

}  // namespace

#define ORVIK_TEST_FAILING_READ
#include "extract/ArchiveFile.cpp"
