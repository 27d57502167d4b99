#include "base/SystemLibrary.h"

#include "base/Text.h"

#include <cwchar>

namespace {

constexpr char kNeedsUpdate[] =
    "此安装程序需要 Windows 更新 KB2533623。\r\n请先通过 Windows 更新安装它，然后再运行安装程序。";

// Set once LockDownProcess has restricted the search; LOAD_LIBRARY_SEARCH_SYSTEM32 is
// refused by a Windows 7 without its update (KB2533623), which also lacks the call.
bool searchRestricted = false;

template <typename Fn>
Fn Kernel32Function(const char* name) {
    return FunctionOf<Fn>(GetModuleHandleW(L"kernel32.dll"), name);
}

bool IsVista() {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (auto get = FunctionOf<RtlGetVersionFn>(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion"))
        get(&version);
    return version.dwMajorVersion == 6 && version.dwMinorVersion == 0;
}

// Windows 10 22H2 and 11 can refuse to follow, in a process with administrator
// rights, a junction or link that a user without them made (redirection trust). A
// system that lacks the policy refuses it; nothing else depends on it.
void TrustNoPlantedRedirection() {
    using SetPolicyFn = BOOL(WINAPI*)(PROCESS_MITIGATION_POLICY, PVOID, SIZE_T);
    if (auto set = Kernel32Function<SetPolicyFn>("SetProcessMitigationPolicy")) {
        PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY policy{};
        policy.EnforceRedirectionTrust = 1;
        set(ProcessRedirectionTrustPolicy, &policy, sizeof policy);
    }
}

}  // namespace

void LockDownProcess() {
    // On Vista the call breaks the shell link object. Where the search cannot be
    // restricted, no list of DLLs loaded first from the system folder could be shown
    // complete: the installer does not run there, and says which update it needs.
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    auto set = Kernel32Function<SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories");
    searchRestricted = set && !IsVista() && set(LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!searchRestricted) {
        MessageBoxW(nullptr, WideFromGbk(kNeedsUpdate).c_str(), WideFromGbk("安装错误").c_str(),
                    MB_OK | MB_ICONSTOP);
        ExitProcess(1);
    }
    // The window's first paint has the system's drawing code load the theme library
    // by bare name, and Wine's delay-load of it searches the program's folder
    // whatever the default directories: it comes from the system folder first (it
    // would be loaded at the first paint anyway).
    LoadSystemLibrary(L"uxtheme.dll");
    TrustNoPlantedRedirection();
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
    if (searchRestricted) return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // By full path in the system folder; its own imports are then looked for beside
    // it first (LOAD_WITH_ALTERED_SEARCH_PATH).
    wchar_t path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    size_t nameLength = wcslen(name);
    if (length == 0 || length + 1 + nameLength + 1 > MAX_PATH) return nullptr;
    path[length] = L'\\';
    wmemcpy(path + length + 1, name, nameLength + 1);
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

namespace {

template <typename Fn>
Fn Automation(const char* function) {
    return SystemFunction<Fn>(L"oleaut32.dll", function);
}

}  // namespace

BSTR AllocateBstr(const wchar_t* text) {
    static const auto allocate = Automation<decltype(&SysAllocString)>("SysAllocString");
    return allocate ? allocate(text) : nullptr;
}

void FreeBstr(BSTR text) {
    static const auto free = Automation<decltype(&SysFreeString)>("SysFreeString");
    if (free && text) free(text);
}

void InitVariant(VARIANT& value) {
    static const auto init = Automation<decltype(&VariantInit)>("VariantInit");
    if (init)
        init(&value);
    else
        value.vt = VT_EMPTY;
}

void ClearVariant(VARIANT& value) {
    static const auto clear = Automation<decltype(&VariantClear)>("VariantClear");
    if (clear) clear(&value);
}
