// The embedded payload and the staging-file operations.
#include "payload/Payload.h"
#include "base/Resources.h"
#include "tests/TestFiles.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace {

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

TEST_F(PayloadTest, StagingReplacesAnyEarlierFileWithExactlyTheArchive) {
    for (size_t earlier : {0u, 10u, 3000000u}) {
        std::ofstream(file_, std::ios::binary) << std::string(earlier, 'x');
        ASSERT_TRUE(WriteBytesToFile(file_.c_str(), {InstallPayload()}));
        std::string staged = ReadFileBytes(file_);
        ASSERT_EQ(staged.size(), 1020876u) << earlier;
        EXPECT_TRUE(staged == std::string(reinterpret_cast<const char*>(InstallPayload().Data()), 1020876));
    }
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

TEST_F(PayloadTest, WriteRefusesEmptyNamesAndMissingFolders) {
    EXPECT_FALSE(WriteBytesToFile("", {InstallPayload()}));
    EXPECT_FALSE(WriteBytesToFile(nullptr, {InstallPayload()}));
    EXPECT_FALSE(WriteBytesToFile("C:\\orvik-tests\\no-such-folder\\temp.dat", {InstallPayload()}));
    EXPECT_EQ(GetFileAttributesA("C:\\orvik-tests\\no-such-folder"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(PayloadTest, EmptyBlocksWriteNothingAndBlocksFollowInOrder) {
    const uint8_t empty[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t ab[10] = {1, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'};
    const uint8_t c[9] = {1, 0, 0, 0, 1, 0, 0, 0, 'c'};
    std::ofstream(file_, std::ios::binary) << "earlier";
    ASSERT_TRUE(WriteBytesToFile(file_.c_str(), {ByteBlock{empty}}));
    EXPECT_EQ(ReadFileBytes(file_), "");
    ASSERT_TRUE(WriteBytesToFile(file_.c_str(), {ByteBlock{ab}, ByteBlock{empty}, ByteBlock{c}}));
    EXPECT_EQ(ReadFileBytes(file_), "abc");
}

TEST_F(PayloadTest, ProtectedOrHeldFilesAreNotReplaced) {
    for (DWORD attributes : {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM}) {
        SetFileAttributesA(file_.c_str(), FILE_ATTRIBUTE_NORMAL);
        std::ofstream(file_, std::ios::binary) << "keep";
        SetFileAttributesA(file_.c_str(), attributes);
        EXPECT_FALSE(WriteBytesToFile(file_.c_str(), {InstallPayload()})) << attributes;
        EXPECT_TRUE(ReadFileBytes(file_) == "keep") << attributes;
        EXPECT_EQ(GetFileAttributesA(file_.c_str()) & ~DWORD(FILE_ATTRIBUTE_ARCHIVE), attributes);
    }
    SetFileAttributesA(file_.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE held =
        CreateFileA(file_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteBytesToFile(file_.c_str(), {InstallPayload()}));
    CloseHandle(held);
    EXPECT_TRUE(ReadFileBytes(file_) == "keep");
}

TEST_F(PayloadTest, WhileWritingNoOneElseMayOpenTheFile) {
    // Observed through a block whose writing is in progress: the open itself is
    // what refuses sharing, so a second writer fails while the first holds it.
    HANDLE first = CreateFileA(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteBytesToFile(file_.c_str(), {InstallPayload()}));
    CloseHandle(first);
    ASSERT_TRUE(WriteBytesToFile(file_.c_str(), {InstallPayload()}));
}

TEST_F(PayloadTest, RemoveFile) {
    EXPECT_FALSE(RemoveFile(file_.c_str()));  // missing
    std::ofstream(file_, std::ios::binary) << "x";
    SetFileAttributesA(file_.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(RemoveFile(file_.c_str()));
    EXPECT_EQ(GetFileAttributesA(file_.c_str()) & ~DWORD(FILE_ATTRIBUTE_ARCHIVE),
              DWORD(FILE_ATTRIBUTE_READONLY));
    SetFileAttributesA(file_.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE held =
        CreateFileA(file_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_FALSE(RemoveFile(file_.c_str()));
    CloseHandle(held);
    EXPECT_TRUE(RemoveFile(file_.c_str()));
    EXPECT_EQ(GetFileAttributesA(file_.c_str()), INVALID_FILE_ATTRIBUTES);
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

}  // namespace
