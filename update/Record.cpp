#include "update/Record.h"

#include <ntsecapi.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstring>

namespace {

// Under HKLM\SOFTWARE, which only administrators and the system can write.
constexpr wchar_t kRecordKey[] = L"SOFTWARE\\Orvik Browser Setup\\Folders";
constexpr char kMarkerSignature[] = "Orvik Browser Setup";
// A marker is a few lines; anything larger is not the installer's.
constexpr DWORD kMarkerLimit = 4096;

// The record's bytes: the fixed part, then the target's final path in UTF-16.
struct RecordBytes {
    uint32_t role;
    uint32_t volume;
    uint64_t id;
    uint8_t token[16];
    uint32_t hasList;
    uint8_t listHash[32];
};

std::string Hex(const RecordToken& token) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : token) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

bool DecodeRecord(const std::vector<unsigned char>& bytes, FolderRecord& out) {
    RecordBytes fixed;
    if (bytes.size() < sizeof fixed || (bytes.size() - sizeof fixed) % sizeof(wchar_t)) return false;
    memcpy(&fixed, bytes.data(), sizeof fixed);
    if (fixed.role < 1 || fixed.role > 3) return false;
    out.role = static_cast<FolderRole>(fixed.role);
    out.volume = fixed.volume;
    out.id = fixed.id;
    memcpy(out.token.data(), fixed.token, sizeof fixed.token);
    out.hasList = fixed.hasList != 0;
    memcpy(out.listHash.data(), fixed.listHash, sizeof fixed.listHash);
    out.target.assign(reinterpret_cast<const wchar_t*>(bytes.data() + sizeof fixed),
                      (bytes.size() - sizeof fixed) / sizeof(wchar_t));
    return true;
}

// True when the held `folder` holds a marker of one link, made by nobody but the
// installer, with `token` in it. Read relative to the folder's handle.
bool HoldsToken(const HeldFolder& folder, const RecordToken& token) {
    UniqueFile marker;
    if (OpenIn(folder.Handle(), kMarkerName, GENERIC_READ, FILE_SHARE_READ, marker)) return false;
    EntryIdentity identity;
    if (!IdentityOf(marker.get(), identity) || identity.links != 1 ||
        (identity.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    std::string text(kMarkerLimit, '\0');
    DWORD got = 0;
    if (!ReadFile(marker.get(), text.data(), kMarkerLimit, &got, nullptr)) return false;
    text.resize(got);
    return text.find("\r\n" + Hex(token) + "\r\n") != std::string::npos;
}

}  // namespace

std::string Utf8(const std::wstring& text) {
    std::string out(text.size() * 3, '\0');
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                     static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(static_cast<size_t>(std::max(length, 0)));
    return out;
}

RecordToken NewRecordToken() {
    RecordToken token{};
    if (!RtlGenRandom(token.data(), static_cast<ULONG>(token.size()))) {
        // Never without a value: the time and the process's own as a last resort.
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        DWORD process = GetCurrentProcessId();
        memcpy(token.data(), &now, sizeof now);
        memcpy(token.data() + sizeof now, &process, sizeof process);
    }
    return token;
}

DWORD WriteRecord(const std::wstring& finalPath, const FolderRecord& record) {
    HKEY key = nullptr;
    DWORD error =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRecordKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (error) return error;
    RecordBytes fixed{};
    fixed.role = static_cast<uint32_t>(record.role);
    fixed.volume = record.volume;
    fixed.id = record.id;
    memcpy(fixed.token, record.token.data(), sizeof fixed.token);
    fixed.hasList = record.hasList;
    memcpy(fixed.listHash, record.listHash.data(), sizeof fixed.listHash);
    std::vector<unsigned char> bytes(sizeof fixed + record.target.size() * sizeof(wchar_t));
    memcpy(bytes.data(), &fixed, sizeof fixed);
    memcpy(bytes.data() + sizeof fixed, record.target.data(), record.target.size() * sizeof(wchar_t));
    error =
        RegSetValueExW(key, finalPath.c_str(), 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    return error;
}

bool ReadRecord(const std::wstring& finalPath, FolderRecord& out) {
    std::vector<unsigned char> bytes(sizeof(RecordBytes) + 2 * 32768);
    DWORD size = static_cast<DWORD>(bytes.size()), type = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kRecordKey, finalPath.c_str(), RRF_RT_REG_BINARY, &type,
                     bytes.data(), &size) != ERROR_SUCCESS)
        return false;
    bytes.resize(size);
    return DecodeRecord(bytes, out);
}

void DropRecord(const std::wstring& finalPath) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, finalPath.c_str());
    RegCloseKey(key);
}

std::vector<NamedRecord> RecordsIn(const std::wstring& parentFinal) {
    std::vector<NamedRecord> found;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return found;
    std::vector<wchar_t> name(32768);
    std::vector<unsigned char> bytes(sizeof(RecordBytes) + 2 * 32768);
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = static_cast<DWORD>(name.size()), size = static_cast<DWORD>(bytes.size()), type = 0;
        LSTATUS status = RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, bytes.data(), &size);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS || type != REG_BINARY) continue;
        std::wstring path(name.data(), nameLength);
        if (!SameName(ParentOf(path), parentFinal)) continue;
        NamedRecord named{std::move(path), {}};
        std::vector<unsigned char> value(bytes.begin(), bytes.begin() + size);
        if (DecodeRecord(value, named.record)) found.push_back(std::move(named));
    }
    RegCloseKey(key);
    return found;
}

DWORD WriteMarker(const HeldFolder& folder, FolderRole role, const std::wstring& targetName,
                  const RecordToken& token) {
    std::string text = kMarkerSignature;
    text += role == FolderRole::New ? "\r\nnew\r\n" : "\r\nold\r\n";
    text += Utf8(targetName);
    text += "\r\n";
    text += Hex(token);
    text += "\r\n";
    return WriteNewFileIn(folder, kMarkerName, text);
}

DWORD WriteNewFileIn(const HeldFolder& folder, const wchar_t* name, const std::string& bytes) {
    UniqueFile file;
    if (DWORD error = CreateFileIn(folder.Handle(), name, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL, file))
        return error;
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        return GetLastError();
    if (written != bytes.size()) return ERROR_DISK_FULL;
    return CloseHandle(file.release()) ? ERROR_SUCCESS : GetLastError();
}

bool OpenRecordedFolder(const HeldFolder& parent, const std::wstring& name, FolderRecord& record,
                        HeldFolder& folder, DWORD access) {
    folder.Release();
    if (!ReadRecord(JoinPath(parent.FinalPath(), name), record)) return false;
    EntryIdentity identity;
    if (OpenFolderIn(parent, name, folder, access) || !IdentityOf(folder.Handle(), identity) ||
        identity.volume != record.volume || identity.id != record.id ||
        (record.role != FolderRole::Installation && !HoldsToken(folder, record.token))) {
        folder.Release();
        return false;
    }
    return true;
}

ListHasher::ListHasher() {
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) return;
    provider_ = provider;
    if (CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash)) hash_ = hash;
}

ListHasher::~ListHasher() {
    if (hash_) CryptDestroyHash(hash_);
    if (provider_) CryptReleaseContext(provider_, 0);
}

void ListHasher::Add(const void* bytes, size_t size) {
    if (hash_ && !CryptHashData(hash_, static_cast<const BYTE*>(bytes), static_cast<DWORD>(size), 0)) {
        CryptDestroyHash(hash_);
        hash_ = 0;
    }
}

bool ListHasher::Finish(ListHash& out) {
    DWORD size = static_cast<DWORD>(out.size());
    return hash_ && CryptGetHashParam(hash_, HP_HASHVAL, out.data(), &size, 0) && size == out.size();
}
