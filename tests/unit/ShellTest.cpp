// The shortcut writer, read back through the shell link object, and the message
// box's result mapping.
#include "base/Handle.h"
#include "shell/Dialogs.h"
#include "shell/Shortcut.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The fields of a shortcut as the shell link object returns them after loading. show may differ
// from the number stored in the file, so the test of that number reads the file's bytes instead.
struct Link {
    std::string path, description, arguments, folder;
    int show = 0;
};

// Needs COM initialised on the calling thread, which SetUpTestSuite does. Returns false, with out
// untouched, when the object cannot be created or the file does not load.
bool ReadLink(const std::wstring& file, Link& out) {
    ComPtr<IShellLinkA> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(link.put()))))
        return false;
    // A second interface of the same object: loading through persist fills what link's getters
    // return.
    ComPtr<IPersistFile> persist;
    link->QueryInterface(IID_PPV_ARGS(persist.put()));
    if (FAILED(persist->Load(file.c_str(), STGM_READ))) return false;
    char buffer[MAX_PATH] = {};
    // The raw flag asks for the path as stored, without expanding environment variables.
    link->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH);
    out.path = buffer;
    // The buffer is shared by the getters, so it is emptied before each further call. A getter
    // that writes nothing then gives an empty field, not the text of the one before.
    buffer[0] = 0;
    link->GetDescription(buffer, MAX_PATH);
    out.description = buffer;
    buffer[0] = 0;
    link->GetArguments(buffer, MAX_PATH);
    out.arguments = buffer;
    buffer[0] = 0;
    link->GetWorkingDirectory(buffer, MAX_PATH);
    out.folder = buffer;
    link->GetShowCmd(&out.show);
    return true;
}

class ShortcutTest : public ::testing::Test {
   protected:
    static void SetUpTestSuite() { OleInitialize(nullptr); }
    void SetUp() override {
        CreateDirectoryA("C:\\orvik-tests", nullptr);
        CreateDirectoryA(folder_.c_str(), nullptr);
        // Saved before the change so that TearDown can put it back; the current directory belongs
        // to the whole process and would otherwise carry over into later tests.
        GetCurrentDirectoryA(MAX_PATH, cwd_);
        SetCurrentDirectoryA(folder_.c_str());
    }
    void TearDown() override { SetCurrentDirectoryA(cwd_); }
    std::string folder_ = "C:\\orvik-tests\\shortcut";
    char cwd_[MAX_PATH];
};

TEST_F(ShortcutTest, BareChineseNameLandsInTheCurrentDirectory) {
    // A link left by an earlier run would let the read below succeed even if nothing had been
    // written.
    DeleteFileW(L"C:\\orvik-tests\\shortcut\\Orvik浏览器.lnk");
    ASSERT_TRUE(CreateShortcut("Orvik浏览器", "C:\\Program Files\\OrvikBrowser\\OrvikBrowser.exe",
                               "Orvik Browser 轻巧安全不卡机浏览器"));
    Link link;
    ASSERT_TRUE(ReadLink(L"C:\\orvik-tests\\shortcut\\Orvik浏览器.lnk", link));
    EXPECT_EQ(link.path, "C:\\Program Files\\OrvikBrowser\\OrvikBrowser.exe");
    EXPECT_EQ(link.description, "Orvik Browser 轻巧安全不卡机浏览器");
    // The file's own show-command field (offset 0x3C of the header): some readers
    // fold every value but 3 and 7 into 1 when they load it.
    HANDLE f = CreateFileW(L"C:\\orvik-tests\\shortcut\\Orvik浏览器.lnk", GENERIC_READ, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    unsigned char header[0x4C] = {};
    DWORD got = 0;
    ReadFile(f, header, sizeof header, &got, nullptr);
    CloseHandle(f);
    // A short read would leave zeros in the rest of the header, so the fields are compared only
    // once all 76 bytes have arrived.
    ASSERT_EQ(got, sizeof header);
    EXPECT_EQ(header[0] | header[1] << 8, 0x4C);  // header size
    // SW_SHOW is 5, one of the values that may be folded into 1, so link.show could not prove it.
    // The four bytes are joined lowest first.
    EXPECT_EQ(header[0x3C] | header[0x3D] << 8 | header[0x3E] << 16 | header[0x3F] << 24, SW_SHOW);
    EXPECT_EQ(link.arguments, "");
    EXPECT_EQ(link.folder, "");
}

TEST_F(ShortcutTest, NamesWithADotAreKeptAsTheyAre) {
    // In the third name the only dot is in the folder Tools.old, yet it too keeps the suffix off:
    // the file is named plain Link, and the last check confirms that no Link.lnk appeared beside
    // it.
    const std::pair<const char*, const wchar_t*> cases[] = {
        {"Link.lnk", L"C:\\orvik-tests\\shortcut\\Link.lnk"},
        {"Readme.txt", L"C:\\orvik-tests\\shortcut\\Readme.txt"},
        {"C:\\orvik-tests\\shortcut\\Tools.old\\Link", L"C:\\orvik-tests\\shortcut\\Tools.old\\Link"},
    };
    // The folder has to exist first, because a shortcut into a missing folder fails.
    CreateDirectoryA("C:\\orvik-tests\\shortcut\\Tools.old", nullptr);
    for (auto [name, file] : cases) {
        DeleteFileW(file);
        ASSERT_TRUE(CreateShortcut(name, "C:\\no\\such\\target.exe", "d", "-x", "C:\\work")) << name;
        Link link;
        ASSERT_TRUE(ReadLink(file, link)) << name;
        EXPECT_EQ(link.path, "C:\\no\\such\\target.exe");  // a missing target still makes a link
        EXPECT_EQ(link.description, "d");
        EXPECT_EQ(link.arguments, "-x");
        EXPECT_EQ(link.folder, "C:\\work");
    }
    EXPECT_EQ(GetFileAttributesA("C:\\orvik-tests\\shortcut\\Tools.old\\Link.lnk"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ShortcutTest, FailuresWriteNothing) {
    EXPECT_FALSE(CreateShortcut("C:\\orvik-tests\\shortcut\\missing\\Link", "C:\\t.exe"));
    EXPECT_EQ(GetFileAttributesA("C:\\orvik-tests\\shortcut\\missing"), INVALID_FILE_ATTRIBUTES);
    // The buffer holds 260 characters. A name of 255 plus ".lnk" and the terminator fills it
    // exactly; 256 needs 261 and is refused. With 258 letters and a dot no suffix is added, so 259
    // plus the terminator fits again.
    std::string longName(256, 'n');
    EXPECT_FALSE(CreateShortcut(longName.c_str(), "C:\\t.exe"));
    char out[260];
    EXPECT_TRUE(CompleteShortcutName(std::string(255, 'n').c_str(), out));
    EXPECT_EQ(std::string(out), std::string(255, 'n') + ".lnk");
    EXPECT_FALSE(CompleteShortcutName(longName.c_str(), out));
    EXPECT_TRUE(CompleteShortcutName((std::string(258, 'n') + ".").c_str(), out));  // no suffix needed
}

TEST(HandleTest, OwnershipMovesAndResetFreesOnce) {
    UniqueKernelHandle a(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // Keeps the bare value so that the handle can still be queried after its owner has let it go.
    HANDLE raw = a.get();
    ASSERT_TRUE(a);
    UniqueKernelHandle b(std::move(a));
    // The moved-from owner is empty, so its destructor has nothing to close and the event stays
    // open under b alone.
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), raw);
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(raw, &flags));
    b.reset();
    EXPECT_FALSE(GetHandleInformation(raw, &flags));  // closed
    b.reset();                                        // nothing left to close
    UniqueFile file;
    EXPECT_FALSE(file);  // INVALID_HANDLE_VALUE is the empty value of files
}

}  // namespace
