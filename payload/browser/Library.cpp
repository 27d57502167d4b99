// One of the stand-in browser's runtime libraries. Each is built from this file
// under its own name; the browser asks every one for its name to prove it loaded.
#include <windows.h>

extern "C" __declspec(dllexport) const char* OrvikModuleName() {
    return ORVIK_MODULE_NAME;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
