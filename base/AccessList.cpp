#include "base/AccessList.h"

#include <aclapi.h>
#include <sddl.h>

namespace {

AccessListRead replacedRead = nullptr;

// Administrators, the local system, and the installer service (NT SERVICE\TrustedInstaller).
bool IsAdministrative(PSID sid) {
    if (!sid || !IsValidSid(sid)) return false;
    if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid))
        return true;
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return false;
    bool installer = wcscmp(text, L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464") == 0;
    LocalFree(text);
    return installer;
}

}  // namespace

bool LetsOnlyAdministratorsWrite(PSECURITY_DESCRIPTOR descriptor) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE, present = FALSE;
    PACL dacl = nullptr;
    if (!descriptor || !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
        !IsAdministrative(owner))
        return false;
    // No access list at all lets everybody do everything.
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl)
        return false;
    constexpr DWORD kChanges = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                               FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                               GENERIC_ALL | MAXIMUM_ALLOWED;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) return false;
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
        // Any other kind of grant (an object or a callback ACE) is not read here: it
        // may grant anything.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        if ((ace->Mask & kChanges) && !IsAdministrative(reinterpret_cast<PSID>(&ace->SidStart))) return false;
    }
    return true;
}

bool OnlyAdministratorsWrite(HANDLE entry) {
    if (replacedRead) return replacedRead(entry);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(entry, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    bool only = LetsOnlyAdministratorsWrite(descriptor);
    LocalFree(descriptor);
    return only;
}

AccessListRead ReplaceAccessListRead(AccessListRead read) {
    AccessListRead previous = replacedRead;
    replacedRead = read;
    return previous;
}
