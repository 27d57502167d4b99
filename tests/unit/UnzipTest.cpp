// The ZIP component's extraction: one table of archives, each row with the expected
// result, events and files.
#include "base/Folder.h"
#include "extract/EntryPath.h"
#include "extract/Unzip.h"
#include "tests/TestFiles.h"
#include "tests/unit/ZipWriter.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Extracts archives built in memory through UnzipArchive and compares its return value, its
// progress events, the failure it tells and the files on disk with what is expected. A test takes
// a scratch folder, which is emptied first so that a repeated run starts afresh, writes an archive
// made from ZipEntry records and extracts it into a folder below. Tables of sound, damaged and
// link-ridden cases drive the larger tests. The worker tests extract one archive with one thread
// and with four and compare the two outcomes. The current directory belongs to the whole process,
// so tests that change it put it back.
std::string Scratch(const std::string& name) {
    std::string path = "C:\\orvik-tests\\unzip\\" + name;
    CreateDirectoryA("C:\\orvik-tests", nullptr);
    CreateDirectoryA("C:\\orvik-tests\\unzip", nullptr);
    testfiles::RemoveTree(path);
    CreateDirectoryA(path.c_str(), nullptr);
    return path;
}

using testfiles::ReadFileBytes;
using testfiles::WriteFileBytes;

// Used as a mask in the table test and in ListTree, so that an attribute outside these three makes
// no difference to a comparison.
constexpr DWORD kProtected = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

using testfiles::FileExists;
using testfiles::RunUnix;
using testfiles::UnixPath;

// Gives the test program's own folder without a closing backslash. The payload archive and the
// table of names are looked up from here, so they are found whatever the current directory is.
std::string ExeFolder() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s = path;
    return s.substr(0, s.find_last_of('\\'));
}

// Sets only the name and the data and leaves the other fields at their defaults; a row then
// changes just the field it is about, such as method 0 for a stored entry.
ZipEntry File(const std::string& name, const std::string& data) {
    return ZipEntry{name, data};
}

// The seed is fixed, so two calls with the same n give the same bytes: one call can fill the
// archive and another state the expected content. The byte is taken from bit 16 upwards because
// the low bits of such a generator repeat after a few steps. The result hardly compresses, so its
// deflate stream stays about as long as the data.
std::string Bytes(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (char& c : s) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
    return s;
}

// The rows fill this by position, so a new field belongs at the end with a default, as the last
// two have; anywhere else it would shift the values of the existing rows.
struct Row {
    const char* name;
    std::function<std::string()> archive;  // null: no archive file at all
    std::string target;                    // "{}" stands for the row's scratch folder
    // 1 for a walk without failure, also when the handler stopped it; 0 for a refused archive or a
    // failing entry; -1 when there is no archive file to open.
    int result;
    // Entry i of n is followed by i * 100 / n, cut to a whole number, and the end of the walk adds
    // 100. Six entries give 0, 16, 33, 50, 66, 83 and then 100. An entry that fails has no event
    // of its own: failure at the first gives only 100, at the second of two 0 and 100. A directory
    // refused as a whole, or one without entries, gives a single 0.
    std::vector<int> events;
    // Empty content asks only that the file exists, which suits the payload's binaries. The file
    // named 0 is the exception: it is compared and has to be empty.
    std::vector<std::pair<std::string, std::string>> files;  // below the target: content
    // Counted from the scratch folder and not from the target, so that a row can also name a file
    // that would have landed beside the target.
    std::vector<std::string> absent;                         // paths below the scratch folder
    // Runs after the archive is written and before the extraction, to put files or the current
    // directory in place.
    std::function<void(const std::string& scratch)> before;
    bool stopAtFirst = false;
    const char* heldOpen = nullptr;  // a file below the scratch folder, held without sharing during the run
};

// Replaces the first "{}" only. A target without one is passed on as it is, which is how the row
// with a relative target reaches UnzipArchive unchanged.
std::string Expand(const std::string& s, const std::string& scratch) {
    std::string out = s;
    size_t at = out.find("{}");
    if (at != std::string::npos) out.replace(at, 2, scratch);
    return out;
}

// Two entries, so a full walk gives the events 0, 50 and 100.
std::string TwoFiles() {
    return BuildZip({File("a.txt", "alpha"), File("b.txt", "beta")});
}

// The name of a row serves as its scratch folder and, with other characters turned into
// underscores, as its test name; two rows must not come out the same.
const Row kRows[] = {
    {"installer archive",
     [] { return ReadFileBytes(ExeFolder() + "\\payload\\payload.zip"); },
     "{}\\Program Files\\OrvikBrowser",
     1,
     {0, 16, 33, 50, 66, 83, 100},
     {{"OrvikBrowser.exe", ""}, {"ovnet.dll", ""}, {"ovcore.dll", ""}},
     {},
     nullptr},
    {"replaces read-only hidden system",
     TwoFiles,
     "{}\\out",
     1,
     {0, 50, 100},
     {{"a.txt", "alpha"}, {"b.txt", "beta"}},
     {},
     [](const std::string& s) {
         // The target is normally made by the extraction; here it has to exist beforehand to hold
         // the old files.
         CreateDirectoryA((s + "\\out").c_str(), nullptr);
         // Longer than "alpha", so writing over it without cutting the file would leave a tail
         // that the comparison of contents finds.
         WriteFileBytes(s + "\\out\\a.txt", "old a, longer than the new one");
         WriteFileBytes(s + "\\out\\b.txt", "old b");
         // The attributes come after the contents, because Windows refuses to open a read-only
         // file for writing. The extraction meets the same refusal unless it clears them, and the
         // files must end up without them.
         SetFileAttributesA((s + "\\out\\a.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
         SetFileAttributesA((s + "\\out\\b.txt").c_str(), FILE_ATTRIBUTE_SYSTEM);
     }},
    {"target ending in backslash", TwoFiles, "{}\\out\\", 1, {0, 50, 100}, {{"a.txt", "alpha"}}, {}, nullptr},
    {"relative target",
     TwoFiles,
     "rel\\sub",
     1,
     {0, 50, 100},
     {{"a.txt", "alpha"}},
     {},
     [](const std::string& s) { SetCurrentDirectoryA(s.c_str()); }},
    {"target is a file",
     TwoFiles,
     "{}\\out",
     0,
     {100},
     {},
     {},
     [](const std::string& s) { WriteFileBytes(s + "\\out", "a file"); }},
    {"folder only",
     [] {
         ZipEntry d{"dir/", ""};
         d.method = 0;
         // The directory bit of the DOS attributes, which sit in the low byte of this field.
         d.externalAttributes = 0x10;
         return BuildZip({d});
     },
     "{}\\out",
     1,
     {0, 100},
     {},
     {},
     nullptr},
    {"no entries",
     [] { return BuildZip({File("x", "y")}).substr(0, 38) + BuildZip({}); },
     "{}\\out",
     1,
     {0},
     {},
     {},
     nullptr},
    {"handler stops at once",
     TwoFiles,
     "{}\\out",
     1,
     {0},
     {{"a.txt", "alpha"}},
     {"out\\b.txt"},
     nullptr,
     true},
    {"file in a folder with no folder entry",
     [] { return BuildZip({File("a/b.txt", "x")}); },
     "{}\\out",
     0,
     {100},
     {},
     {"out\\a"},
     nullptr},
    {"folder entry then its file",
     [] {
         ZipEntry d{"a/", ""};
         d.method = 0;
         d.externalAttributes = 0x10;
         // The folder's record has to come before the file's. The row above has the same file
         // without a folder record and fails, since a missing parent is not made on the way.
         return BuildZip({d, File("a/b.txt", "x")});
     },
     "{}\\out",
     1,
     {0, 50, 100},
     {{"a\\b.txt", "x"}},
     {},
     nullptr},
    {"unix folder mode",
     [] {
         ZipEntry d{"u/", ""};
         d.method = 0;
         // 0x41ED is octal 040755, a directory with its permissions. The low byte is zero, so the
         // DOS directory bit is not there to mark the entry as a folder.
         d.externalAttributes = 0x41ED0000;  // drwxr-xr-x in the upper half
         return BuildZip({d});
     },
     "{}\\out",
     1,
     {0, 100},
     {},
     {},
     nullptr},
    {"missing archive", nullptr, "{}\\out", -1, {0}, {}, {"out"}, nullptr},
    {"short archive", [] { return std::string("PK\x03\x04short", 9); }, "{}\\out", 0, {0}, {}, {}, nullptr},
    {"not a local header", [] { return "MZ" + TwoFiles().substr(2); }, "{}\\out", 0, {0}, {}, {}, nullptr},
    {"behind a stub",
     [] { return BuildZip({File("a.txt", "alpha")}, std::string(64, 'S')); },
     "{}\\out",
     0,
     {0},
     {},
     {},
     nullptr},
    {"cut-off central directory",
     [] {
         std::string z = TwoFiles();
         // An end record without a comment takes 22 bytes, so cutting 40 removes it and 18 bytes
         // of the directory before it. The archive is refused before a.txt is written.
         return z.substr(0, z.size() - 40);
     },
     "{}\\out",
     0,
     {0},
     {},
     {"out\\a.txt"},
     nullptr},
    {"bad method in the middle",
     [] {
         ZipEntry bad = File("b.txt", "beta");
         // The entry before it is extracted and stays; c.txt is sound but lies behind the failure,
         // so it must not appear.
         bad.method = 99;
         return BuildZip({File("a.txt", "alpha"), bad, File("c.txt", "gamma")});
     },
     "{}\\out",
     0,
     {0, 100},
     {{"a.txt", "alpha"}},
     {"out\\b.txt", "out\\c.txt"},
     nullptr},
    {"stored and data descriptor",
     [] {
         ZipEntry stored = File("s.txt", "stored bytes");
         stored.method = 0;
         ZipEntry described = File("d.txt", Bytes(40000));
         // Bit 3 of the flags says that the checksum and the sizes follow the data in a
         // descriptor. At 40000 bytes the data is also longer than two pieces of 16384.
         described.flags = 8;
         return BuildZip({stored, described});
     },
     "{}\\out",
     1,
     {0, 50, 100},
     {{"s.txt", "stored bytes"}, {"d.txt", Bytes(40000)}},
     {},
     nullptr},
    {"sizes around the piece",
     [] {
         // One byte below, exactly at and one byte above 16384, where a loop that works in pieces
         // is easily off by one, besides an empty file. 100000 bytes are six full pieces and 1696
         // more, and as one repeated letter they come out of very little packed input.
         return BuildZip({File("0", ""), File("16383", Bytes(16383)), File("16384", Bytes(16384)),
                          File("16385", Bytes(16385)), File("100000", std::string(100000, 'z'))});
     },
     "{}\\out",
     1,
     {0, 20, 40, 60, 80, 100},
     {{"0", ""},
      {"16383", Bytes(16383)},
      {"16384", Bytes(16384)},
      {"16385", Bytes(16385)},
      {"100000", std::string(100000, 'z')}},
     {},
     nullptr},
    {"crc mismatch",
     [] {
         ZipEntry e = File("b.txt", "beta");
         // b.txt is listed neither as present nor as absent: a checksum can be judged only at the
         // end of the data, when the file may already have been written.
         e.badCrc = true;
         return BuildZip({File("a.txt", "alpha"), e});
     },
     "{}\\out",
     0,
     {0, 100},
     {{"a.txt", "alpha"}},
     {},
     nullptr},
    {"encrypted flag",
     [] {
         ZipEntry e = File("b.txt", "beta");
         // Bit 0 of the flags marks an encrypted entry. In contrast to the checksum row, b.txt
         // must not exist afterwards.
         e.flags = 1;
         return BuildZip({File("a.txt", "alpha"), e});
     },
     "{}\\out",
     0,
     {0, 100},
     {{"a.txt", "alpha"}},
     {"out\\b.txt"},
     nullptr},
    {"climbing name",
     [] {
         // Followed literally, the second name would land in the scratch folder beside "out",
         // which is where the row looks for evil.txt.
         return BuildZip({File("a.txt", "alpha"), File("../evil.txt", "x")});
     },
     "{}\\out",
     0,
     {0, 100},
     {{"a.txt", "alpha"}},
     {"evil.txt"},
     nullptr},
    {"file held open", TwoFiles, "{}\\out", 0, {100}, {}, {}, nullptr, false, "out\\a.txt"},
};

// Three entries a.txt, b.txt, c.txt, one of them damaged: the walk fails at it with
// the finishing event 100, and only the entries before it are on disk.
std::string ThreeWith(size_t at, const std::function<void(ZipEntry&)>& damage, ZipLayout layout = {}) {
    // Each entry has its own first word and 3000 bytes that hardly compress, so a file mistaken
    // for another shows, and a stream cut at 200 bytes really loses data.
    std::vector<ZipEntry> entries = {File("a.txt", "alpha " + Bytes(3000)),
                                     File("b.txt", "beta " + Bytes(3000)),
                                     File("c.txt", "gamma " + Bytes(3000))};
    // An empty function leaves all three entries sound, as the rows that damage only the layout
    // need. An index above 2 throws instead of damaging nothing unnoticed.
    if (damage) damage(entries.at(at));
    return BuildZip(entries, layout);
}

// A row damages either one entry through the function or the directory through the layout.
// Designated initialisers let it name just the fields it uses.
struct DamageRow {
    const char* name;
    size_t at;  // the damaged entry
    std::function<void(ZipEntry&)> damage;
    ZipLayout layout;
    // One event for each entry before the damaged one and then 100, so damage at the third gives
    // 0, 33, 100. A row with a damaged layout expects a single 0.
    std::vector<int> events;
    // Equal to the index of the damaged entry where an entry is damaged, and 0 where the layout
    // is, since then nothing is extracted.
    size_t whole;  // entries before the damage, extracted whole
};

// The worker tests run these rows again with a damaged entry about a megabyte larger. Wrong sizes
// are therefore worked out from the entry's data and not written as fixed numbers.
const DamageRow kDamage[] = {
    {.name = "local header mismatch at the first",
     .at = 0,
     .damage = [](ZipEntry& e) { e.localMethod = 0; },
     .events = {100},
     .whole = 0},
    {.name = "local signature wrong at the second",
     .at = 1,
     .damage = [](ZipEntry& e) { e.localSignature = 0x04034B51; },
     .events = {0, 100},
     .whole = 1},
    {.name = "local header mismatch at the last",
     .at = 2,
     .damage = [](ZipEntry& e) { e.localMethod = 0; },
     .events = {0, 33, 100},
     .whole = 2},
    {.name = "unknown method at the first",
     .at = 0,
     .damage = [](ZipEntry& e) { e.method = 99; },
     .events = {100},
     .whole = 0},
    {.name = "unknown method in the middle",
     .at = 1,
     .damage = [](ZipEntry& e) { e.method = 12; },
     .events = {0, 100},
     .whole = 1},
    {.name = "unknown method at the last",
     .at = 2,
     .damage = [](ZipEntry& e) { e.method = 14; },
     .events = {0, 33, 100},
     .whole = 2},
    {.name = "deflate stream ends early",
     .at = 1,
     .damage = [](ZipEntry& e) { e.declaredSize = uint32_t(e.data.size() + 700); },
     .events = {0, 100},
     .whole = 1},
    {.name = "stored entry shorter than declared",
     .at = 1,
     .damage =
         [](ZipEntry& e) {
             e.method = 0;
             // Stored data has no end mark of its own as a deflate stream does, so a size that is
             // 10 bytes too large does not show in the data itself.
             e.declaredSize = uint32_t(e.data.size() + 10);
         },
     .events = {0, 100},
     .whole = 1},
    {.name = "entry longer than declared",
     .at = 1,
     .damage = [](ZipEntry& e) { e.declaredSize = uint32_t(e.data.size() - 5); },
     .events = {0, 100},
     .whole = 1},
    {.name = "deflate stream cut",
     .at = 2,
     .damage = [](ZipEntry& e) { e.packed = Deflate(e.data).substr(0, 200); },
     .events = {0, 33, 100},
     .whole = 2},
    {.name = "crc mismatch at the first",
     .at = 0,
     .damage = [](ZipEntry& e) { e.badCrc = true; },
     .events = {100},
     .whole = 0},
    {.name = "end record claims more entries",
     .at = 0,
     .layout = {.countDelta = 1},
     .events = {0},
     .whole = 0},
    {.name = "records left over after the count",
     .at = 0,
     .layout = {.countDelta = -1},
     .events = {0},
     .whole = 0},
    {.name = "central directory cut in a record",
     .at = 0,
     .layout = {.centralCut = 12},
     .events = {0},
     .whole = 0},
    {.name = "local name differs",
     .at = 1,
     .damage = [](ZipEntry& e) { e.localName = "B.txt"; },
     .events = {0, 100},
     .whole = 1},
    {.name = "name with a NUL",
     .at = 1,
     .damage = [](ZipEntry& e) { e.name = e.name + std::string(1, '\0') + "../../x"; },
     .events = {0, 100},
     .whole = 1},
    {.name = "folder attribute on a record with data",
     .at = 1,
     .damage = [](ZipEntry& e) { e.externalAttributes = 0x10; },
     .events = {0, 100},
     .whole = 1},
    {.name = "data descriptor disagrees with the central record",
     .at = 1,
     .damage =
         [](ZipEntry& e) {
             e.method = 0;
             e.flags = 8;
             // For b.txt the data is 5 + 3000 = 3005 bytes, so the descriptor behind it tells
             // 2905.
             e.descriptorSize = uint32_t(e.data.size() - 100);
         },
     .events = {0, 100},
     .whole = 1},
    {.name = "two records share one local header",
     .at = 2,
     .damage = [](ZipEntry& e) { e.sharesLocalOf = 1; },
     .events = {0, 33, 100},
     .whole = 2},
};

// GoogleTest finds this through the argument's namespace and prints the row's name when a test
// fails; without it the row would be shown as raw bytes. It has to stay in the namespace of
// DamageRow.
void PrintTo(const DamageRow& row, std::ostream* os) {
    *os << row.name;
}

class UnzipDamageTest : public ::testing::TestWithParam<DamageRow> {};

// The handler always answers Continue, so the damage alone ends the walk. No number of workers is
// passed, which leaves the choice to UnzipArchive's default.
TEST_P(UnzipDamageTest, FailsAtTheDamagedEntry) {
    const DamageRow& row = GetParam();
    std::string id = row.name;
    // The id becomes part of a folder name. The cast matters because isalnum is undefined for a
    // negative char.
    for (char& c : id)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    std::string scratch = Scratch("damage_" + id);
    std::string archive = scratch + "\\archive.zip";
    std::string built = ThreeWith(row.at, row.damage, row.layout);
    WriteFileBytes(archive, built);
    std::vector<int> events;
    int result = UnzipArchive(archive.c_str(), (scratch + "\\out").c_str(), [&](int p) {
        events.push_back(p);
        return ProgressReply::Continue;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(events, row.events);
    const char* names[] = {"a.txt", "b.txt", "c.txt"};
    // Built by the same expressions as in ThreeWith and to be changed together with them, or whole
    // files would be reported as wrong.
    std::vector<ZipEntry> good = {File("a.txt", "alpha " + Bytes(3000)), File("b.txt", "beta " + Bytes(3000)),
                                  File("c.txt", "gamma " + Bytes(3000))};
    // A damaged directory is refused before anything is written; a damaged entry
    // after the entries before it (it may stay as far as it was written, as any
    // failing file does), and nothing after it is touched.
    bool directoryDamaged = row.layout.countDelta != 0 || row.layout.centralCut != 0;
    // With damage at entry 1, a.txt must match in full, b.txt is not looked at and c.txt must be
    // missing. With a damaged directory all three must be missing.
    for (size_t i = 0; i < 3; ++i) {
        std::string path = scratch + "\\out\\" + names[i];
        if (i < row.whole)
            EXPECT_TRUE(ReadFileBytes(path) == good[i].data) << path;
        else if (i > row.at || directoryDamaged)
            EXPECT_FALSE(FileExists(path)) << path;
    }
    EXPECT_TRUE(DeleteFileA(archive.c_str()));
}

// GoogleTest accepts only letters, digits and underscores in these names and wants each one once,
// so row names must differ in more than their punctuation.
INSTANTIATE_TEST_SUITE_P(Damaged, UnzipDamageTest, ::testing::ValuesIn(kDamage), [](const auto& info) {
    std::string id = info.param.name;
    for (char& c : id)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return id;
});

// The data offsets met are kept in a table that grows as the entries come: a last
// record that names an early entry again and points at its header (the local name
// matches, so only the offset tells) is found past several growths, and an archive
// without one never sees a false match.
TEST(UnzipTest, SharedLocalHeaderIsFoundAmongManyEntries) {
    std::string scratch = Scratch("shared_many");
    // The sound archive goes first. Both runs share the archive's path but have a target each, so
    // files of the first cannot pass for files of the second.
    for (bool shared : {false, true}) {
        std::vector<ZipEntry> entries;
        for (int i = 0; i < 300; ++i)
            entries.push_back(File("f" + std::to_string(i) + ".txt", "entry " + std::to_string(i)));
        if (shared) {
            // Record 299 becomes a copy of record 3, name included, and then points at that
            // entry's local header as well.
            entries.back() = entries[3];
            entries.back().sharesLocalOf = 3;
        }
        std::string out = scratch + (shared ? "\\shared" : "\\plain");
        WriteFileBytes(scratch + "\\a.zip", BuildZip(entries));
        int result = UnzipArchive((scratch + "\\a.zip").c_str(), out.c_str(),
                                  [](int) { return ProgressReply::Continue; });
        EXPECT_EQ(result, shared ? 0 : 1) << shared;
        // The last entry before the shared one. Its content shows that the walk came that far and
        // did not stop earlier for another reason.
        EXPECT_EQ(ReadFileBytes(out + "\\f298.txt"), "entry 298") << shared;
    }
}

// The name "./" resolves to the target itself, so there is no new folder to make. It still counts
// as an entry: with a.txt behind it the events are those of two entries.
TEST(UnzipTest, FolderEntryNamingTheTargetIsTheTarget) {
    std::string scratch = Scratch("dot_folder");
    ZipEntry dot{"./", ""};
    dot.method = 0;
    dot.externalAttributes = 0x10;
    WriteFileBytes(scratch + "\\a.zip", BuildZip({dot, File("a.txt", "alpha")}));
    std::vector<int> events;
    int result = UnzipArchive((scratch + "\\a.zip").c_str(), (scratch + "\\out").c_str(), [&](int p) {
        events.push_back(p);
        return ProgressReply::Continue;
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(events, (std::vector<int>{0, 50, 100}));
    EXPECT_EQ(ReadFileBytes(scratch + "\\out\\a.txt"), "alpha");
}

class UnzipTableTest : public ::testing::TestWithParam<Row> {};

// The order matters: the archive is written, the row's preparation runs, a file may be locked, and
// only then comes the extraction. The lock and the current directory are given back before
// anything is checked.
TEST_P(UnzipTableTest, ResultEventsAndFiles) {
    const Row& row = GetParam();
    std::string id = row.name;
    for (char& c : id)
        if (c == ' ') c = '_';
    std::string scratch = Scratch(id);
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    std::string archive = scratch + "\\archive.zip";
    if (row.archive) WriteFileBytes(archive, row.archive());
    if (row.before) row.before(scratch);
    HANDLE held = INVALID_HANDLE_VALUE;
    if (row.heldOpen) {
        std::string path = scratch + "\\" + row.heldOpen;
        // The extraction has not run yet, so the folder of the held file has to be made here
        // first.
        CreateDirectoryA(path.substr(0, path.find_last_of('\\')).c_str(), nullptr);
        // A share mode of 0 makes other attempts to open the file fail until the handle is closed,
        // and so the extraction fails at this entry.
        held = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << row.heldOpen;
    }
    std::vector<int> events;
    std::string target = Expand(row.target, scratch);
    int result = UnzipArchive(archive.c_str(), target.c_str(), [&](int p) {
        events.push_back(p);
        return row.stopAtFirst ? ProgressReply::Stop : ProgressReply::Continue;
    });
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    // A colon in second place marks a path with a drive, used as it is. Otherwise the target was
    // relative to the scratch folder, which the row made the current directory: "rel\sub" is
    // looked up as "rel\sub" below it.
    std::string base = target.size() > 1 && target[1] == ':' ? target : scratch + "\\" + target;
    SetCurrentDirectoryA(cwd);

    EXPECT_EQ(result, row.result);
    EXPECT_EQ(events, row.events);
    for (const auto& [name, content] : row.files) {
        // One row's target already ends in a backslash, so a separator is added only where it is
        // missing.
        std::string path = base + (base.back() == '\\' ? "" : "\\") + name;
        ASSERT_TRUE(FileExists(path)) << path;
        if (!content.empty() || name == "0") EXPECT_TRUE(ReadFileBytes(path) == content) << path;
        // Normal: none of read-only, hidden, system (the archive bit may stand).
        EXPECT_EQ(GetFileAttributesA(path.c_str()) & kProtected, 0u) << path;
    }
    for (const std::string& name : row.absent) EXPECT_FALSE(FileExists(scratch + "\\" + name)) << name;
    // The archive is closed on every path: it can be deleted at once.
    if (row.archive) EXPECT_TRUE(DeleteFileA(archive.c_str()));
}

INSTANTIATE_TEST_SUITE_P(Archives, UnzipTableTest, ::testing::ValuesIn(kRows), [](const auto& info) {
    std::string id = info.param.name;
    for (char& c : id)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return id;
});

// A null path gives -1 before the handler is called. That differs from a path to a file that does
// not exist, which also gives -1 but raises the event 0.
TEST(UnzipTest, MissingArgumentRaisesNothing) {
    int events = 0;
    auto count = [&](int) {
        ++events;
        return ProgressReply::Continue;
    };
    EXPECT_EQ(UnzipArchive(nullptr, "C:\\x", count), -1);
    EXPECT_EQ(UnzipArchive("C:\\x.zip", nullptr, count), -1);
    EXPECT_EQ(events, 0);
}

// What an ordinary user could plant in the target before the extraction (a Unix
// link under Wine stands for a junction): the extraction stops at it, names it, and
// nothing outside the target is written or truncated.
struct PlantedRow {
    const char* id;
    // This is also the path that the extraction has to name as the place of its failure.
    const char* plantedAt;  // below the scratch folder
    // Empty for the outside folder itself, where a folder is replaced by a link.
    const char* linkTo;     // below the outside folder
    bool hardLink;          // else a Unix link
};

class UnzipPlantedTest : public ::testing::TestWithParam<PlantedRow> {};

TEST_P(UnzipPlantedTest, ALinkInTheTargetStopsTheExtractionAndNothingOutsideChanges) {
    const PlantedRow& row = GetParam();
    std::string scratch = Scratch(std::string("planted_") + row.id);
    // Stands for the user's files that must not change. The archive lies here too, so the first
    // scratch folder holds nothing but the target.
    std::string outside = Scratch(std::string("planted_outside_") + row.id);
    std::string archive = outside + "\\a.zip";
    ZipEntry sub = File("sub/", "");
    sub.externalAttributes = 0x10;
    WriteFileBytes(archive, BuildZip({File("a.txt", "new a"), sub, File("sub/b.txt", "new b")}));
    WriteFileBytes(outside + "\\a.txt", "the user's a");
    WriteFileBytes(outside + "\\b.txt", "the user's b");
    std::string at = scratch + "\\" + row.plantedAt;
    // The links inside the target need it to exist. Where the target itself is to be the link, the
    // rm -rf below takes this folder away again before ln runs.
    CreateDirectoryA((scratch + "\\out").c_str(), nullptr);
    if (row.hardLink)
        ASSERT_TRUE(CreateHardLinkA(at.c_str(), (outside + "\\" + row.linkTo).c_str(), nullptr));
    else
        ASSERT_TRUE(RunUnix("rm -rf '" + UnixPath(at) + "' && ln -s '" +
                            UnixPath(outside + "\\" + row.linkTo) + "' '" + UnixPath(at) + "'"));
    ExtractFailure failure;
    EXPECT_EQ(UnzipArchive(archive.c_str(), (scratch + "\\out").c_str(), nullptr, {}, &failure), 0);
    // The link itself has to be named, not the entry whose extraction ran into it.
    EXPECT_EQ(failure.path, at);
    EXPECT_EQ(failure.error, kRedirectedError);
    // A hard link is the same file under a second name, so truncating a.txt in the target would
    // empty this one as well.
    EXPECT_EQ(ReadFileBytes(outside + "\\a.txt"), "the user's a");
    EXPECT_EQ(ReadFileBytes(outside + "\\b.txt"), "the user's b");
    EXPECT_FALSE(FileExists(outside + "\\sub"));
    // Removes the link and not what it points to, so that a later clearing of the scratch folder
    // does not meet it.
    RunUnix("rm -f '" + UnixPath(at) + "'");
}

// The last two rows lead to the same outside file. A symbolic link can be told by its attributes,
// while a hard link looks like an ordinary file and gives itself away only by its link count.
const PlantedRow kPlantedRows[] = {
    {"target", "out", "", false},
    {"subfolder", "out\\sub", "", false},
    {"file", "out\\a.txt", "a.txt", false},
    {"hard_link", "out\\a.txt", "a.txt", true},
};

// The ids are used unchanged as test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, UnzipPlantedTest, ::testing::ValuesIn(kPlantedRows),
                         [](const auto& info) { return std::string(info.param.id); });

// Each folder the extraction makes is checked against the one it lies in, held
// while the walk goes on: siblings and nested folders, many of them.
TEST(UnzipTest, EveryFolderIsMadeInItsOwnParent) {
    std::string scratch = Scratch("folders");
    std::vector<ZipEntry> entries;
    auto folder = [&](const std::string& name) {
        ZipEntry e = File(name, "");
        e.externalAttributes = 0x10;
        entries.push_back(e);
    };
    // Each file holds the name of its own outer folder, "f7/" for example, so a file made in the
    // wrong parent shows by its content.
    for (int i = 0; i < 40; ++i) {
        std::string a = "f" + std::to_string(i) + "/";
        folder(a);
        folder(a + "inner/");
        entries.push_back(File(a + "inner/x.txt", a));
    }
    // Goes back to an early folder after 36 later ones have been walked, when it is no longer the
    // latest one made.
    entries.push_back(File("f3/y.txt", "y"));
    WriteFileBytes(scratch + "\\a.zip", BuildZip(entries));
    ExtractFailure failure;
    ASSERT_EQ(UnzipArchive((scratch + "\\a.zip").c_str(), (scratch + "\\out").c_str(), nullptr, {}, &failure),
              1)
        << failure.path << " " << failure.error;
    for (int i = 0; i < 40; ++i) {
        std::string a = "f" + std::to_string(i) + "/";
        EXPECT_EQ(ReadFileBytes(scratch + "\\out\\f" + std::to_string(i) + "\\inner\\x.txt"), a);
    }
    EXPECT_EQ(ReadFileBytes(scratch + "\\out\\f3\\y.txt"), "y");
}

// An empty target gives the path "\name", which Windows takes from the root of the current drive.
// The file lands outside the scratch folder, so the test deletes it itself.
TEST(UnzipTest, EmptyTargetIsTheRootOfTheCurrentDrive) {
    std::string scratch = Scratch("empty_target");
    std::string archive = scratch + "\\a.zip";
    WriteFileBytes(archive, BuildZip({File("orvik-empty-target.txt", "root")}));
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    SetCurrentDirectoryA(scratch.c_str());
    int result = UnzipArchive(archive.c_str(), "", nullptr);
    SetCurrentDirectoryA(cwd);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ReadFileBytes("C:\\orvik-empty-target.txt"), "root");
    DeleteFileA("C:\\orvik-empty-target.txt");
}

// A calendar time as the system counts it; the expected times are written as dates,
// not worked out with the extraction's own arithmetic.
FILETIME At(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
    // The third field is the day of the week, which SystemTimeToFileTime ignores; the last one is
    // milliseconds.
    SYSTEMTIME st{year, month, 0, day, hour, minute, second, 0};
    FILETIME ft{};
    SystemTimeToFileTime(&st, &ft);
    return ft;
}

TEST(UnzipTest, FileTimesFromDosTimeAndUtBlocks) {
    // The entries' DOS time, 2014-02-08 18:11:24, as it stands.
    const FILETIME dos = At(2014, 2, 8, 18, 11, 24);
    // Unix times of the UT blocks, and the same instants in UTC.
    const int32_t m = 1600000000, a = 1600000100, c = 1600000200;
    const FILETIME mTime = At(2020, 9, 13, 12, 26, 40), aTime = At(2020, 9, 13, 12, 28, 20),
                   cTime = At(2020, 9, 13, 12, 30, 0);
    struct Case {
        const char* name;
        std::string extra;
        FILETIME write, access, creation;
    };
    // The flags say which times a UT block holds: 1 for write, 2 for access, 4 for creation,
    // stored in that order. With 5 the second time is therefore the creation and not the access. A
    // time that is absent falls back to the DOS time, as the creation does where flag 7 announces
    // three times and the block holds two. A negative time falls back as well, and of two UT
    // blocks the first one counts.
    const Case cases[] = {
        {"none", "", dos, dos, dos},
        {"write", UtBlock(1, {m}), mTime, dos, dos},
        {"access", UtBlock(2, {a}), dos, aTime, dos},
        {"creation", UtBlock(4, {c}), dos, dos, cTime},
        {"all", UtBlock(7, {m, a, c}), mTime, aTime, cTime},
        {"write and creation", UtBlock(5, {m, c}), mTime, dos, cTime},
        {"short block", UtBlock(7, {m, a, c}, 2), mTime, aTime, dos},
        {"negative", UtBlock(1, {-5}), dos, dos, dos},
        {"after another block",
         std::string("\x0A\x00\x04\x00"
                     "abcd",
                     8) +
             UtBlock(1, {m}),
         mTime, dos, dos},
        {"second UT ignored", UtBlock(1, {m}) + UtBlock(1, {a}), mTime, dos, dos},
    };
    std::string scratch = Scratch("times");
    std::vector<ZipEntry> entries;
    for (const Case& k : cases) {
        ZipEntry e = File(std::string(k.name) + ".txt", "t");
        // The block goes into the extra field of the local header, and the expected times depend
        // on its being read from there.
        e.localExtra = k.extra;
        entries.push_back(e);
    }
    WriteFileBytes(scratch + "\\a.zip", BuildZip(entries));
    ASSERT_EQ(UnzipArchive((scratch + "\\a.zip").c_str(), (scratch + "\\out").c_str(), nullptr), 1);
    for (const Case& k : cases) {
        HANDLE f = CreateFileA((scratch + "\\out\\" + k.name + ".txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE) << k.name;
        FILETIME cr, ac, wr;
        // GetFileTime fills in creation, access and write, the reverse of the order in Case. The
        // content is not read first, since reading could move the access time.
        GetFileTime(f, &cr, &ac, &wr);
        CloseHandle(f);
        EXPECT_EQ(CompareFileTime(&wr, &k.write), 0) << k.name;
        EXPECT_EQ(CompareFileTime(&ac, &k.access), 0) << k.name;
        // Wine keeps no settable creation time on Unix file systems; Windows does.
        if (!GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"))
            EXPECT_EQ(CompareFileTime(&cr, &k.creation), 0) << k.name;
    }
}

// The names themselves are the shared table's (tests/entry-names.tsv, below C:\T);
// here the target folders of other shapes.
TEST(OutputPathTest, TargetFoldersOfOtherShapes) {
    EXPECT_EQ(OutputPathOf("C:\\", "a"), "C:\\a");
    EXPECT_EQ(OutputPathOf("", "a"), "\\a");
    EXPECT_EQ(OutputPathOf("C:\\乗", "a"), "C:\\乗\\a");  // the trail byte is no separator
    // "C:\Target" has 9 bytes, the separator 1 and the name 250. MAX_PATH is 260 with the closing
    // NUL included, so 259 would be the longest path that fits, and this one is refused with an
    // empty text.
    std::string longName(250, 'n');
    EXPECT_EQ(OutputPathOf("C:\\Target", longName.c_str()), "");  // 260 bytes
}

// Goes through UTF-16, as Windows has no direct conversion. Each step asks for the length first
// and then fills a buffer of that size. Lengths are passed explicitly, so no closing NUL gets into
// the result, and an empty text stays empty.
std::string Utf8ToGbk(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
    int m = WideCharToMultiByte(936, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
    std::string gbk(m, '\0');
    WideCharToMultiByte(936, 0, wide.data(), n, gbk.data(), m, nullptr, nullptr);
    return gbk;
}

// The table that the build's archive check is tested against as well.
TEST(OutputPathTest, SharedTableOfNames) {
    std::string table = ReadFileBytes(ExeFolder() + "\\entry-names.tsv");
    // With an empty table the loop below would not run a single check.
    ASSERT_FALSE(table.empty());
    int rows = 0;
    for (size_t at = 0; at < table.size();) {
        // A last line without a line feed leaves npos here; substr then stops at the end of the
        // table, and the position is set to its size so that the loop ends.
        size_t end = table.find('\n', at);
        std::string line = table.substr(at, end - at);
        at = end == std::string::npos ? table.size() : end + 1;
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        std::string name = Utf8ToGbk(line.substr(0, tab));
        std::string expected = line.substr(tab + 1);
        std::string got = OutputPathOf("C:\\T", name.c_str());
        // OutputPathOf refuses a name by returning an empty text. It is turned into the table's
        // word, so that a failure prints "refused" and not an empty string.
        EXPECT_EQ(got.empty() ? "refused" : got, expected == "refused" ? expected : Utf8ToGbk(expected))
            << line;
        ++rows;
    }
    // Guards against a table that was cut short or is mostly comments.
    EXPECT_GT(rows, 30);
}

// The walk on worker threads leaves on disk exactly what one thread leaves, after a
// failure and after a stop: behind the entry where the walk ends come many small
// entries and folders, which workers finish ahead of it and must take back, and an
// earlier file that one thread would never have reached, which must stay as it was.
// Results, events and the failure told are the same too.
struct Outcome {
    int result = 0;
    std::vector<int> events;
    ExtractFailure failure;
    std::vector<std::string> disk;  // every entry below the target: name, attributes, bytes
};

// Takes "below" as empty for the root and as "\name" for each level under it. Sorting makes two
// lists comparable whatever order the system finds the files in. File times are left out, and a
// folder that cannot be listed adds nothing.
void ListTree(const std::string& root, const std::string& below, std::vector<std::string>& out) {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((root + below + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        std::string relative = below + "\\" + name;
        bool folder = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        // The earlier z05.txt reads "\z05.txt 1 earlier", with 1 for read-only, and the extracted
        // one "\z05.txt 0 small 5". A folder ends in a backslash and so differs from a file of the
        // same name.
        out.push_back(relative + (folder ? "\\"
                                         : " " + std::to_string(found.dwFileAttributes & kProtected) + " " +
                                               ReadFileBytes(root + relative)));
        if (folder) ListTree(root, relative, out);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    std::sort(out.begin(), out.end());
}

// Runs one extraction with the given number of workers and takes down all that can be compared.
// stopAt is the index of the event answered with Stop; -1 matches none. The tree is listed before
// returning, because the next run empties the same scratch folder.
Outcome ExtractWith(unsigned workers, const std::string& scratch, const std::string& zip, int stopAt,
                    bool holdFirst) {
    std::string out = scratch + "\\out";
    CreateDirectoryA(out.c_str(), nullptr);
    // Left by an earlier installation: replaced only once the walk reaches it.
    WriteFileBytes(out + "\\z05.txt", "earlier");
    SetFileAttributesA((out + "\\z05.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    // Creates a.txt empty and keeps others from opening it, so the walk fails at its first entry.
    HANDLE held = holdFirst ? CreateFileA((out + "\\a.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          CREATE_ALWAYS, 0, nullptr)
                            : INVALID_HANDLE_VALUE;
    WriteFileBytes(scratch + "\\a.zip", zip);
    Outcome o;
    o.result = UnzipArchive((scratch + "\\a.zip").c_str(), out.c_str(),
                            [&](int p) {
                                // Appended without a lock, so this relies on the handler's calls
                                // coming one at a time, whatever the number of workers.
                                o.events.push_back(p);
                                return static_cast<int>(o.events.size()) - 1 == stopAt
                                           ? ProgressReply::Stop
                                           : ProgressReply::Continue;
                            },
                            {}, &o.failure, workers);
    // Closed before the listing, which has to read a.txt too.
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    ListTree(out, "", o.disk);
    return o;
}

// The three entries a, b, c (the one at `at` large and damaged), then folders and
// small files.
std::string ManyBehind(size_t at, const std::function<void(ZipEntry&)>& damage, ZipLayout layout = {}) {
    std::vector<ZipEntry> entries = {File("a.txt", "alpha " + Bytes(3000)),
                                     File("b.txt", "beta " + Bytes(3000)),
                                     File("c.txt", "gamma " + Bytes(3000))};
    // Enlarged before the damage is applied, so sizes derived from the data are those of the large
    // entry. The extra megabyte gives the workers time to finish the small entries behind it.
    entries.at(at).data += Bytes(1 << 20);
    if (damage) damage(entries.at(at));
    for (int i = 0; i < 48; ++i) {
        // True for 0, 12, 24 and 36: four folders, each followed by a file inside it. Together
        // with the three first entries and the 48 small files the archive has 59 entries.
        if (i % 12 == 0) {
            ZipEntry folder{"f" + std::to_string(i) + "/", ""};
            folder.method = 0;
            folder.externalAttributes = 0x10;
            entries.push_back(folder);
            entries.push_back(File("f" + std::to_string(i) + "/in.txt", "inside " + std::to_string(i)));
        }
        char name[16];
        // Two digits, so that number 5 becomes z05.txt, the file ExtractWith leaves in the target
        // beforehand.
        snprintf(name, sizeof name, "z%02d.txt", i);
        entries.push_back(File(name, "small " + std::to_string(i)));
    }
    return BuildZip(entries, layout);
}

void ExpectSameOutcome(const Outcome& one, const Outcome& four, const std::string& what) {
    EXPECT_EQ(four.result, one.result) << what;
    EXPECT_EQ(four.events, one.events) << what;
    EXPECT_EQ(four.failure.path, one.failure.path) << what;
    EXPECT_EQ(four.failure.error, one.failure.error) << what;
    EXPECT_EQ(four.disk.size(), one.disk.size()) << what;
    // Goes only as far as both lists reach, as a difference in length is already reported above.
    // The first differing line is enough, since one missing file shifts those after it, and it is
    // cut to 40 bytes because it can carry a megabyte of content.
    for (size_t i = 0; i < std::min(one.disk.size(), four.disk.size()); ++i)
        if (four.disk[i] != one.disk[i]) {
            ADD_FAILURE() << what << ": " << four.disk[i].substr(0, 40) << " where one thread left "
                          << one.disk[i].substr(0, 40);
            break;
        }
}

TEST(UnzipWorkersTest, DamageLeavesWhatOneThreadLeaves) {
    for (const DamageRow& row : kDamage) {
        std::string zip = ManyBehind(row.at, row.damage, row.layout);
        // Both runs use the same scratch folder, emptied in between, because the outcomes include
        // the full path of the failure; separate folders would make them differ.
        Outcome one = ExtractWith(1, Scratch("workers"), zip, -1, false);
        Outcome four = ExtractWith(4, Scratch("workers"), zip, -1, false);
        // Two runs that both succeeded would also be equal, so the failure itself is checked once.
        EXPECT_EQ(one.result, 0) << row.name;
        ExpectSameOutcome(one, four, row.name);
    }
}

TEST(UnzipWorkersTest, StopAndHeldFileLeaveWhatOneThreadLeaves) {
    std::string zip = ManyBehind(0, nullptr);
    // Event i follows entry i, so stopping at 0 ends the walk right after the large a.txt. Entry 9
    // is z04.txt and entry 10 is z05.txt: stopping at 9 must leave the earlier read-only z05.txt
    // as it was, while stopping at 30 comes after it has been replaced.
    for (int stopAt : {0, 1, 4, 9, 30}) {
        Outcome one = ExtractWith(1, Scratch("workers"), zip, stopAt, false);
        Outcome four = ExtractWith(4, Scratch("workers"), zip, stopAt, false);
        EXPECT_EQ(one.events.size(), size_t(stopAt + 1));
        ExpectSameOutcome(one, four, "stop at event " + std::to_string(stopAt));
    }
    Outcome one = ExtractWith(1, Scratch("workers"), zip, -1, true);
    Outcome four = ExtractWith(4, Scratch("workers"), zip, -1, true);
    EXPECT_EQ(one.result, 0);
    ExpectSameOutcome(one, four, "first file held open");
    // And a whole walk: every file, the earlier one replaced.
    one = ExtractWith(1, Scratch("workers"), zip, -1, false);
    four = ExtractWith(4, Scratch("workers"), zip, -1, false);
    EXPECT_EQ(one.result, 1);
    ExpectSameOutcome(one, four, "whole walk");
}

// Entries whose order matters to what lands on disk: a file whose folder a later
// folder entry makes, a file and a folder of one name, one name twice in two cases.
// Workers that ran ahead of the walk would change each outcome.
TEST(UnzipWorkersTest, OrderOfNamesIsOneThreads) {
    auto folder = [](const std::string& name) {
        ZipEntry d{name, ""};
        d.method = 0;
        d.externalAttributes = 0x10;
        return d;
    };
    // Adds 30 small files, so that there is work for the other threads behind the names that
    // matter.
    auto behind = [](std::vector<ZipEntry> entries) {
        for (int i = 0; i < 30; ++i) entries.push_back(File("z" + std::to_string(i) + ".txt", "small"));
        return BuildZip(entries);
    };
    // In the first case the walk meets a/b.txt while its folder is missing; a worker that made
    // "a/" early would let it succeed. In the second the file "a" is in the way of the folder. In
    // the third Windows takes both names for one file, so "second" must be what remains, although
    // the larger first entry takes longer to write.
    const std::pair<const char*, std::string> cases[] = {
        {"folder made after its file",
         behind({File("big.bin", Bytes(1 << 20)), File("a/b.txt", "b"), folder("a/")})},
        {"file and folder of one name",
         behind({File("big.bin", Bytes(1 << 20)), File("a", "a file"), folder("a/"), File("a/b.txt", "b")})},
        {"one name in two cases",
         behind({File("x.txt", "first " + Bytes(1 << 20)), File("X.TXT", "second"), File("y.txt", "y")})},
    };
    for (const auto& [name, zip] : cases) {
        Outcome one = ExtractWith(1, Scratch("workers"), zip, -1, false);
        Outcome four = ExtractWith(4, Scratch("workers"), zip, -1, false);
        ExpectSameOutcome(one, four, name);
    }
}

}  // namespace
