/*
 * Writes an installation's list of paths, reads it back as data, and decides whether it counts.
 * ReadInstalledList feeds the file piece by piece to the hasher and the parser, and one bad line
 * makes the whole list absent. TrustedList keeps the result only when the record matches the
 * folder and the hash, or when the rights on the folder above vouch for it. The writer hashes the
 * very bytes it writes, so the reader's hash can be compared with a recorded one.
 */
#include "update/InstalledList.h"

#include "base/AccessList.h"
#include "base/Path.h"

#include <memory>

LastNames KeptToTheEnd() {
    return {kInstalledListName, kMarkerName};
}

DWORD WriteInstalledList(const HeldFolder& folder, const std::vector<VersionEntry>& entries, ListHash& hash) {
    std::wstring text;
    for (const VersionEntry& e : entries) {
        // The folder `bin` is written as `bin\` and the file `bin\a.dll` as it is; Line takes the
        // trailing separator off, so paths read back no longer tell folders from files.
        text += e.path;
        text += e.folder ? L"\\\r\n" : L"\r\n";
    }
    std::string bytes = Utf8(text);
    ListHasher hasher;
    hasher.Add(bytes.data(), bytes.size());
    if (!hasher.Finish(hash)) return ERROR_INVALID_DATA;
    return WriteNewFileIn(folder, kInstalledListName, bytes);
}

namespace {

// An entry a list may name: a path below the installation folder, part by part.
bool IsListEntry(const std::wstring& path) {
    if (path.empty() || GbkBytes(path) > kMaxOutputPath) return false;
    for (wchar_t c : path)
        if (c < 0x20 || wcschr(L"/:<>\"|?*", c)) return false;
    // Parts are compared whole: `bin\..\a` fails at its second part, while `.git` passes. A
    // leading, doubled or trailing separator shows as a part of length 0.
    for (size_t start = 0;;) {
        size_t end = path.find(L'\\', start);
        size_t length = (end == std::wstring::npos ? path.size() : end) - start;
        if (length == 0 || path.compare(start, length, L".") == 0 || path.compare(start, length, L"..") == 0)
            return false;
        if (end == std::wstring::npos) return true;
        start = end + 1;
    }
}

}  // namespace

bool InstalledListParser::Line(const char* begin, const char* end) {
    if (end > begin && end[-1] == '\r') --end;
    if (end > begin && end[-1] == '\\') --end;  // a folder's
    if (++lines_ > kListLineLimit || end == begin) return false;
    // The first call measures, and gives 0 for invalid UTF-8. The casts to int hold because Add
    // refuses more than 16 MiB before it splits any line.
    int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, begin, static_cast<int>(end - begin), nullptr, 0);
    if (length <= 0) return false;
    std::wstring path(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, begin, static_cast<int>(end - begin), path.data(),
                        length);
    if (!IsListEntry(path)) return false;
    paths_.push_back(std::move(path));
    return true;
}

bool InstalledListParser::Add(const char* bytes, size_t size) {
    if (refused_) return false;
    bytes_ += size;
    if (bytes_ > kListByteLimit) refused_ = true;
    const char* end = bytes + size;
    for (const char* at = bytes; !refused_ && at < end;) {
        const char* newline = static_cast<const char*>(memchr(at, '\n', static_cast<size_t>(end - at)));
        if (!newline) {
            // The tail waits for the next piece: `bin\a.d` is kept, and once `ll` and the line end
            // follow, `bin\a.dll` is parsed.
            partial_.append(at, end);
            break;
        }
        if (partial_.empty()) {
            refused_ = !Line(at, newline);
        } else {
            partial_.append(at, newline);
            refused_ = !Line(partial_.data(), partial_.data() + partial_.size());
            partial_.clear();
        }
        at = newline + 1;
    }
    if (refused_) paths_.clear();
    return !refused_;
}

bool InstalledListParser::Finish() {
    // A last line without a newline still counts; after a newline `partial_` is empty, so no blank
    // line is refused here.
    if (!refused_ && !partial_.empty()) refused_ = !Line(partial_.data(), partial_.data() + partial_.size());
    partial_.clear();
    if (refused_) paths_.clear();
    return !refused_;
}

InstalledList ReadInstalledList(const HeldFolder& folder) {
    InstalledList list;
    UniqueFile file;
    EntryIdentity identity;
    if (OpenEntryIn(folder, kInstalledListName, GENERIC_READ, file, identity) || identity.links != 1 ||
        (identity.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return list;
    LARGE_INTEGER size{};
    // Only an early refusal: the file is open with write sharing and may grow, so the parser
    // counts the bytes it is given.
    if (!GetFileSizeEx(file.get(), &size) || static_cast<uint64_t>(size.QuadPart) > kListByteLimit)
        return list;
    InstalledListParser parser;
    ListHasher hasher;
    std::unique_ptr<char[]> piece(new char[64 * 1024]);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), piece.get(), 64 * 1024, &got, nullptr)) return list;
        if (got == 0) break;
        hasher.Add(piece.get(), got);
        if (!parser.Add(piece.get(), got)) return list;
    }
    if (!parser.Finish() || !hasher.Finish(list.hash)) return list;
    list.present = true;
    list.paths = std::move(parser.Paths());
    return list;
}

InstalledList TrustedList(const HeldFolder& parent, const HeldFolder& folder, const FolderRecord* record) {
    InstalledList list = ReadInstalledList(folder);
    if (!list.present) return list;
    EntryIdentity identity;
    // (A set-aside folder's record names its list as the installation's did.)
    bool recorded = record && record->hasList && record->listHash == list.hash &&
                    IdentityOf(folder.Handle(), identity) && identity.volume == record->volume &&
                    identity.id == record->id;
    // Without a matching record the rights on the folder above decide alone; the reset drops the
    // paths and the hash along with `present`.
    if (!recorded && !OnlyAdministratorsWrite(parent.Handle())) list = {};
    return list;
}

bool InstallationRecord(const HeldFolder& parent, const std::wstring& name, FolderRecord& record) {
    return ReadRecord(JoinPath(parent.FinalPath(), name), record) && record.role == FolderRole::Installation;
}
