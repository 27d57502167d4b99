// The embedded payload and the staging-file operations.
#include "payload/Payload.h"
#include "base/Folder.h"
#include "base/Handle.h"
#include "base/Resources.h"
#include "tests/TestFiles.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

using testfiles::FileExists;
using testfiles::ReadFileBytes;

class PayloadTest : public ::testing::Test {
   protected:
    void SetUp() override {
        CreateDirectoryA("C:\\orvik-tests", nullptr);
        CreateDirectoryA(folder_.c_str(), nullptr);
        SetFileAttributesA(file_.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(file_.c_str());
    }
    void TearDown() override {
        SetFileAttributesA(file_.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(file_.c_str());
    }
    std::string folder_ = "C:\\orvik-tests\\payload";
    std::string file_ = folder_ + "\\temp.dat";
};

TEST_F(PayloadTest, InstallPayloadIsTheArchiveInAByteBlock) {
    ByteBlock block = InstallPayload();
    ASSERT_NE(block.block, nullptr);
    EXPECT_EQ(block.block[0] | block.block[1] << 8 | block.block[2] << 16 | block.block[3] << 24, 1);
    EXPECT_EQ(block.Size(), 1020876u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.Data()), 4), "PK\x03\x04");
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string zip =
        std::string(exe).substr(0, std::string(exe).find_last_of('\\')) + "\\payload\\payload.zip";
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(block.Data()), block.Size()) == ReadFileBytes(zip));
}

std::wstring Wide(const std::string& path) {
    return WideFromGbk(path.c_str());
}

std::string PayloadBytes() {
    ByteBlock block = InstallPayload();
    return std::string(reinterpret_cast<const char*>(block.Data()), block.Size());
}

// What stood at the name goes (never reused, never truncated in place) and the
// staged file holds exactly the block's bytes, readable through its handle.
TEST_F(PayloadTest, StagingReplacesAnyEarlierFileWithExactlyTheArchive) {
    for (size_t earlier : {0u, 10u, 3000000u}) {
        testfiles::WriteFileBytes(file_, std::string(earlier, 'x'));
        StagingFile staged;
        ASSERT_EQ(staged.Stage(Wide(file_), InstallPayload()), DWORD(ERROR_SUCCESS)) << earlier;
        std::string got = ReadFileBytes(file_);
        EXPECT_EQ(got.size(), 1020876u) << earlier;
        EXPECT_TRUE(got == PayloadBytes()) << earlier;
        char head[4] = {};
        DWORD read = 0;
        ASSERT_NE(staged.Handle(), INVALID_HANDLE_VALUE);
        SetFilePointer(staged.Handle(), 0, nullptr, FILE_BEGIN);
        EXPECT_TRUE(ReadFile(staged.Handle(), head, sizeof head, &read, nullptr) && read == 4);
        EXPECT_EQ(std::string(head, 4), "PK\x03\x04");
        EXPECT_TRUE(staged.Remove());
        EXPECT_FALSE(FileExists(file_)) << earlier;
    }
}

TEST_F(PayloadTest, StagingWritesExactlyTheBlocksBytes) {
    const uint8_t empty[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t ab[10] = {1, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'};
    testfiles::WriteFileBytes(file_, "earlier");
    StagingFile staged;
    ASSERT_EQ(staged.Stage(Wide(file_), ByteBlock{empty}), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(ReadFileBytes(file_), "");
    ASSERT_EQ(staged.Stage(Wide(file_), ByteBlock{ab}), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(ReadFileBytes(file_), "ab");
    EXPECT_TRUE(staged.Remove());
}

TEST_F(PayloadTest, StagingRefusesEmptyNamesAndMissingFolders) {
    for (const wchar_t* path : {L"", L"C:\\orvik-tests\\no-such-folder\\temp.dat"}) {
        StagingFile staged;
        EXPECT_NE(staged.Stage(path, InstallPayload()), DWORD(ERROR_SUCCESS)) << GbkFromWide(path).text.get();
        EXPECT_EQ(staged.Handle(), INVALID_HANDLE_VALUE);
        EXPECT_FALSE(staged.Remove());  // nothing staged
    }
    EXPECT_FALSE(FileExists("C:\\orvik-tests\\no-such-folder"));
}

// A read-only, hidden or system file at the name is refused and left as it was; so
// is a file that another program holds open, even one that lets others write to it.
TEST_F(PayloadTest, ProtectedOrHeldFilesAreNotReplaced) {
    for (DWORD attributes : {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM}) {
        SetFileAttributesA(file_.c_str(), FILE_ATTRIBUTE_NORMAL);
        testfiles::WriteFileBytes(file_, "keep");
        SetFileAttributesA(file_.c_str(), attributes);
        StagingFile staged;
        EXPECT_EQ(staged.Stage(Wide(file_), InstallPayload()), DWORD(ERROR_ACCESS_DENIED)) << attributes;
        EXPECT_EQ(staged.Handle(), INVALID_HANDLE_VALUE) << attributes;
        EXPECT_TRUE(ReadFileBytes(file_) == "keep") << attributes;
        EXPECT_EQ(GetFileAttributesA(file_.c_str()) & ~DWORD(FILE_ATTRIBUTE_ARCHIVE), attributes);
    }
    SetFileAttributesA(file_.c_str(), FILE_ATTRIBUTE_NORMAL);
    for (DWORD sharing : {DWORD(FILE_SHARE_READ), DWORD(FILE_SHARE_READ | FILE_SHARE_WRITE)}) {
        UniqueFile held(
            CreateFileA(file_.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        StagingFile staged;
        EXPECT_NE(staged.Stage(Wide(file_), InstallPayload()), DWORD(ERROR_SUCCESS)) << sharing;
        EXPECT_EQ(staged.Handle(), INVALID_HANDLE_VALUE) << sharing;
        held.reset();
        EXPECT_TRUE(ReadFileBytes(file_) == "keep") << sharing;
    }
}

// A hard link planted at the name loses its name; the file it shares its data with
// keeps every byte.
TEST_F(PayloadTest, AHardLinkAtTheNameIsRemovedNotWrittenThrough) {
    std::string other = folder_ + "\\other.dat";
    testfiles::WriteFileBytes(other, "keep");
    ASSERT_TRUE(CreateHardLinkA(file_.c_str(), other.c_str(), nullptr));
    StagingFile staged;
    ASSERT_EQ(staged.Stage(Wide(file_), InstallPayload()), DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(ReadFileBytes(other) == "keep");
    EXPECT_TRUE(ReadFileBytes(file_) == PayloadBytes());
    EXPECT_TRUE(staged.Remove());
    EXPECT_TRUE(ReadFileBytes(other) == "keep");
    DeleteFileA(other.c_str());
}

// While it is staged, others may read the file and nothing else: no write, no
// rename, no delete.
TEST_F(PayloadTest, TheStagedFileIsSharedForReadingOnly) {
    constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    std::string renamed = folder_ + "\\renamed.dat";
    StagingFile staged;
    ASSERT_EQ(staged.Stage(Wide(file_), InstallPayload()), DWORD(ERROR_SUCCESS));
    UniqueFile reader(CreateFileA(file_.c_str(), GENERIC_READ, kAll, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(reader);
    reader.reset();
    UniqueFile writer(CreateFileA(file_.c_str(), GENERIC_WRITE, kAll, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writer);
    UniqueFile deleter(CreateFileA(file_.c_str(), DELETE, kAll, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(deleter);
    EXPECT_FALSE(MoveFileA(file_.c_str(), renamed.c_str()));
    EXPECT_FALSE(DeleteFileA(file_.c_str()));
    EXPECT_TRUE(ReadFileBytes(file_) == PayloadBytes());
    EXPECT_TRUE(staged.Remove());
    EXPECT_FALSE(FileExists(file_));
    EXPECT_FALSE(FileExists(renamed));
}

TEST_F(PayloadTest, TheStagingFileGoesWithItsHandleWhateverLetsItGo) {
    // Removed, let go, or the object dropped: none leaves the file behind, and each
    // holds the archive until then, in a folder whose name GBK cannot hold too.
    const std::wstring folder = L"C:\\orvik-tests\\payload\\Bj\u00f6rn";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring path = folder + L"\\temp.dat";
    for (int end = 0; end < 3; ++end) {
        auto staged = std::make_unique<StagingFile>();
        ASSERT_EQ(staged->Stage(path, InstallPayload()), static_cast<DWORD>(ERROR_SUCCESS)) << end;
        DWORD size = GetFileSize(staged->Handle(), nullptr);
        EXPECT_EQ(size, 1020876u) << end;
        EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << end;
        if (end == 0) EXPECT_TRUE(staged->Remove());
        if (end == 1) staged->Release();
        staged.reset();
        EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << end;
    }
    RemoveDirectoryW(folder.c_str());
}

// The staged archive is copied from the executable file, and only from the file that
// the process runs from: with the executable renamed and a copy whose archive differs
// put at its name, the staged bytes are still the running image's.
TEST_F(PayloadTest, StagedPayloadIsTheRunningExecutablesWhateverLiesAtItsName) {
    ByteBlock block = InstallPayload();
    std::string expected(reinterpret_cast<const char*>(block.Data()), block.Size());
    uint64_t offset = 0;
    uint32_t size = 0;
    ASSERT_TRUE(ResourceFileRange("PAYLOAD", offset, size));
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string moved = std::string(exe) + ".moved";
    for (bool planted : {false, true}) {
        if (planted) {
            std::string other = ReadFileBytes(exe);
            ASSERT_GT(other.size(), offset + size);
            for (uint64_t i = offset + 8 + 64; i < offset + size; ++i)
                other[i] = static_cast<char>(~other[i]);
            ASSERT_TRUE(MoveFileA(exe, moved.c_str()));
            std::ofstream(exe, std::ios::binary) << other;
        }
        StagingFile staged;
        DWORD error = staged.StagePayload(WideFromGbk(file_.c_str()));
        if (planted) {
            DeleteFileA(exe);
            ASSERT_TRUE(MoveFileA(moved.c_str(), exe));
        }
        ASSERT_EQ(error, DWORD(ERROR_SUCCESS)) << planted;
        std::string got = ReadFileBytes(file_);
        EXPECT_TRUE(staged.Remove());
        EXPECT_EQ(got.size(), expected.size()) << planted;
        EXPECT_TRUE(got == expected) << planted;
    }
}

// The program folder is held by the rule of every level: a Downloads folder that an
// administrator moved to another drive by a junction stages; a junction of the
// user's does not. (Wine shows neither: the facts are given, for plain folders.)
DWORD DownloadsFacts(HANDLE, const std::wstring& path, ReparseFacts& out) {
    out = ReparseFacts();
    if (path.size() >= 9 && path.compare(path.size() - 9, 9, L"-junction") == 0)
        out = {true, IO_REPARSE_TAG_MOUNT_POINT, false, path.find(L"admins") != std::wstring::npos};
    return ERROR_SUCCESS;
}

TEST_F(PayloadTest, AProgramFolderThatIsAnAdministratorsJunctionStages) {
    SetReparseFactsReader(DownloadsFacts);
    for (const char* name : {"admins-junction", "users-junction"}) {
        std::string downloads = folder_ + "\\" + name;
        CreateDirectoryA(downloads.c_str(), nullptr);
        StagingFile staged;
        DWORD error = staged.Stage(Wide(downloads + "\\temp.dat"), InstallPayload());
        if (name[0] == 'a') {
            EXPECT_EQ(error, DWORD(ERROR_SUCCESS)) << name;
            EXPECT_EQ(ReadFileBytes(downloads + "\\temp.dat"), PayloadBytes()) << name;
        } else {
            EXPECT_EQ(error, kRedirectedError) << name;
            EXPECT_FALSE(FileExists(downloads + "\\temp.dat")) << name;
        }
        staged.Release();
        RemoveDirectoryA(downloads.c_str());
    }
    SetReparseFactsReader(nullptr);
}

}  // namespace
