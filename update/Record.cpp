#include "update/Record.h"

#include <ntsecapi.h>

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

bool IsRecorded(const std::wstring& finalPath) {
    FolderRecord record;
    return ReadRecord(finalPath, record);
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
    static constexpr uint32_t kStart[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(state_, kStart, sizeof state_);
}

namespace {

uint32_t RotateRight(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

}  // namespace

void ListHasher::Block(const uint8_t* block) {
    static constexpr uint32_t kRound[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = static_cast<uint32_t>(block[4 * i]) << 24 | static_cast<uint32_t>(block[4 * i + 1]) << 16 |
               static_cast<uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t v[8];
    memcpy(v, state_, sizeof v);
    for (int i = 0; i < 64; ++i) {
        uint32_t s1 = RotateRight(v[4], 6) ^ RotateRight(v[4], 11) ^ RotateRight(v[4], 25);
        uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
        uint32_t t1 = v[7] + s1 + choice + kRound[i] + w[i];
        uint32_t s0 = RotateRight(v[0], 2) ^ RotateRight(v[0], 13) ^ RotateRight(v[0], 22);
        uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
        memmove(v + 1, v, 7 * sizeof v[0]);
        v[4] += t1;
        v[0] = t1 + s0 + majority;
    }
    for (int i = 0; i < 8; ++i) state_[i] += v[i];
}

void ListHasher::Add(const void* bytes, size_t size) {
    const auto* in = static_cast<const uint8_t*>(bytes);
    length_ += size;
    while (size > 0) {
        size_t n = std::min(size, sizeof pending_ - used_);
        memcpy(pending_ + used_, in, n);
        used_ += n;
        in += n;
        size -= n;
        if (used_ == sizeof pending_) {
            Block(pending_);
            used_ = 0;
        }
    }
}

bool ListHasher::Finish(ListHash& out) {
    if (length_ >> 61) return false;
    uint64_t bits = length_ * 8;
    // A one bit, zeros up to 8 bytes before a block's end, then the length in bits.
    static constexpr uint8_t kPad[64] = {0x80};
    Add(kPad, 1 + (sizeof pending_ * 2 - 1 - 8 - used_) % sizeof pending_);
    uint8_t tail[8];
    for (int i = 0; i < 8; ++i) tail[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    Add(tail, sizeof tail);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(state_[i] >> (24 - 8 * j));
    return true;
}
