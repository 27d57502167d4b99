// The window at another DPI than 96: run by tests/dpi-test.sh in a prefix whose
// screen has ORVIK_EXPECT_DPI dots per inch (Wine gives every process, aware or not,
// the prefix's DPI; Windows needs the manifest's declaration too, read here).
#include "base/Handle.h"
#include "app/Runtime.h"
#include "tests/e2e/Viewer.h"
#include "window/Control.h"
#include "window/FormData.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace e2e;

namespace {

int ExpectedDpi() {
    const char* dpi = getenv("ORVIK_EXPECT_DPI");
    return dpi ? atoi(dpi) : 0;
}

// The client area at 96 DPI: the form data's outer rectangle (513 x 239) inside the
// classic frame Wine draws (a caption of 19 and borders of 3).
constexpr SIZE kClient96{507, 214};

BOOL CALLBACK Collect(HWND h, LPARAM out) {
    reinterpret_cast<std::vector<HWND>*>(out)->push_back(h);
    return TRUE;
}

TEST(DpiTest, TheManifestDeclaresPerMonitorAwareness) {
    // The installer's own, as the system's loader reads it when it starts the process.
    std::string exe = BuildFolder() + "\\" + kStandInSetup;
    HMODULE setup = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(setup, nullptr);
    HRSRC found = FindResourceA(setup, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
    ASSERT_NE(found, nullptr);
    std::string manifest(static_cast<const char*>(LockResource(LoadResource(setup, found))),
                         SizeofResource(setup, found));
    FreeLibrary(setup);
    EXPECT_NE(manifest.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos);
    EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos);
}

TEST(DpiTest, TheLayoutIsThe96DpiLayoutScaledAndEveryTextFits) {
    int dpi = ExpectedDpi();
    if (!dpi) GTEST_SKIP() << "run by tests/dpi-test.sh in a prefix of another DPI";
    WindowDc screen(nullptr);
    ASSERT_EQ(GetDeviceCaps(screen.get(), LOGPIXELSY), dpi) << "the prefix is not at that DPI";
    std::string folder = ScratchFolder("dpi");
    Viewer v;
    ASSERT_TRUE(v.Start(folder, {"page=1", "text=TransLabel5:正在安装...100%"}));
    RECT client;
    GetClientRect(v.Window(), &client);
    EXPECT_NEAR(client.right, MulDiv(kClient96.cx, dpi, 96), 1);
    EXPECT_NEAR(client.bottom, MulDiv(kClient96.cy, dpi, 96), 1);

    // Each transparent label's text, in its font at this DPI, against its window.
    std::optional<FormData> form = ParseFormData(LoadFormDataResource(), InstallerKinds());
    ASSERT_TRUE(form);
    std::vector<HWND> children;
    EnumChildWindows(v.Window(), Collect, reinterpret_cast<LPARAM>(&children));
    int measured = 0;
    for (const ControlDesc& c : form->FindWindowDesc("StartupWindow")->controls) {
        if (c.kind != "TransLabel") continue;
        std::string text = c.id == "TransLabel5" ? "正在安装...100%" : c.settings.String("text");
        HWND label = nullptr;
        for (HWND h : children)
            if (WindowText(h) == text) label = h;
        ASSERT_NE(label, nullptr) << c.id;
        UniqueFont own = MakeFont(ParseFont(c.settings.Find("font")), dpi);
        HFONT font = own ? own.get() : DefaultGuiFont(dpi);
        std::wstring wide = WindowTextW(label);
        SelectedObject selected(screen.get(), font);
        SIZE extent{};
        GetTextExtentPoint32W(screen.get(), wide.c_str(), static_cast<int>(wide.size()), &extent);
        RECT r;
        GetClientRect(label, &r);
        EXPECT_LE(extent.cx, r.right) << c.id << " is cut";
        EXPECT_GE(r.right, MulDiv(c.width, dpi, 96) - 1) << c.id;
        ++measured;
    }
    EXPECT_GE(measured, 8);
}

}  // namespace
