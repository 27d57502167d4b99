// The stand-in browser from a folder named by ORVIK_STANDIN_DIR (where an
// independent tool extracted the payload): its window says all five libraries loaded.
#include "tests/e2e/Driver.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace e2e;

namespace {

TEST(StandInBrowserTest, LoadsItsFiveLibraries) {
    const char* folder = getenv("ORVIK_STANDIN_DIR");
    if (!folder) GTEST_SKIP() << "ORVIK_STANDIN_DIR names no folder";
    Process browser;
    ASSERT_TRUE(browser.Start(std::string(folder) + "\\OrvikBrowser.exe", folder));
    HWND window = browser.WaitWindow("OrvikBrowser", "Orvik Browser");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(WaitChildText(window, "Static"), "All 5 libraries loaded");
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(browser.WaitExit(), 0u);
}

}  // namespace
