// The window at another DPI than 96: run by tests/dpi-test.sh in a prefix whose
// screen has ORVIK_EXPECT_DPI dots per inch (Wine gives every process, aware or not,
// the prefix's DPI; Windows needs the manifest's declaration too, read here).
#include "base/Handle.h"
#include "app/Runtime.h"
#include "tests/e2e/Viewer.h"
#include "window/FormData.h"
#include "window/Jpeg.h"
#include "base/Resources.h"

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

// The font a label's text is to be shown in at `dpi`, written out here rather than
// asked of the installer's font maker: without a font setting a Chinese system's
// default GUI font (SimSun, 9 points, GB2312); with one, its pixel height of the
// 96-DPI layout scaled, bold and underlined as it says, in a face with Chinese.
UniqueFont ExpectedFont(const FontDesc& font, int dpi) {
    if (font.isDefault)
        return UniqueFont(CreateFontW(-MulDiv(9, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                      GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                      DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"SimSun"));
    return UniqueFont(CreateFontW(-MulDiv(font.height, dpi, 96), 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL,
                                  FALSE, font.underline, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                  nullptr));
}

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
        UniqueFont expected = ExpectedFont(ParseFont(c.settings.Find("font")), dpi);
        ASSERT_TRUE(expected) << c.id;
        HFONT font = expected.get();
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

// How many pixels of the client area at x, y differ from the named picture as the
// system draws it `shown` large: as it is at its own size, else stretched with
// halftoning, as a window is asked to draw it.
int PixelsOtherThan(const Viewer& v, int x, int y, const char* picture, SIZE shown) {
    std::span<const uint8_t> bytes = ResourceBytes(picture);
    DecodedPicture p;
    if (!DecodeJpeg(bytes.data(), bytes.size(), p)) return -1;
    BITMAPINFO from{};
    from.bmiHeader = {sizeof(BITMAPINFOHEADER), p.width, -p.height, 1, 32, BI_RGB};
    std::vector<uint32_t> source(static_cast<size_t>(p.width) * p.height);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = RGB(p.bgr[i * 3], p.bgr[i * 3 + 1], p.bgr[i * 3 + 2]);  // 0x00RRGGBB in a DIB
    WindowDc screen(nullptr);
    HDC memory = CreateCompatibleDC(screen.get());
    BITMAPINFO to = from;
    to.bmiHeader.biWidth = shown.cx;
    to.bmiHeader.biHeight = -shown.cy;
    void* bits = nullptr;
    HBITMAP expected = CreateDIBSection(screen.get(), &to, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, expected);
    SetStretchBltMode(memory, HALFTONE);
    SetBrushOrgEx(memory, 0, 0, nullptr);
    StretchDIBits(memory, 0, 0, shown.cx, shown.cy, 0, 0, p.width, p.height, source.data(), &from,
                  DIB_RGB_COLORS, SRCCOPY);
    GdiFlush();
    POINT o = v.At(x, y);
    int differ = 0;
    const auto* want = static_cast<const uint32_t*>(bits);
    for (int row = 0; row < shown.cy; ++row)
        for (int column = 0; column < shown.cx; ++column) {
            uint32_t w = want[static_cast<size_t>(row) * shown.cx + column];
            differ += GetPixel(screen.get(), o.x + column, o.y + row) !=
                      RGB(w >> 16 & 0xFF, w >> 8 & 0xFF, w & 0xFF);
        }
    SelectObject(memory, old);
    DeleteObject(expected);
    DeleteDC(memory);
    return differ;
}

TEST(DpiTest, AboveNinetySixTheButtonAndTheLogoAreDrawnFromTheir2xPictures) {
    int dpi = ExpectedDpi();
    if (!dpi) GTEST_SKIP() << "run by tests/dpi-test.sh in a prefix of another DPI";
    MoveTo(1000, 740);  // the pointer away from the button
    Viewer v;
    ASSERT_TRUE(v.Start(ScratchFolder("dpi_pictures"), {}));
    // At 192 DPI the window is wider than the test's screen at its stored place:
    // moved to the left edge, where all of it shows.
    SetWindowPos(v.Window(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(WaitFor([&] { return v.At(0, 0).x < 10; }));
    WaitQueueTaken(v.Window());
    auto scale = [&](int length) { return MulDiv(length, dpi, 96); };
    // The install button at 344, 144 and the logo's 56 x 56 box at 16, 16: at 192 DPI
    // the 2x pictures pixel for pixel, below it the 2x pictures stretched down.
    EXPECT_EQ(PixelsOtherThan(v, scale(344), scale(144), "INSTALL_NORMAL_2X", {scale(138), scale(31)}), 0);
    EXPECT_EQ(PixelsOtherThan(v, scale(16), scale(16), "LOGO_2X", {scale(56), scale(56)}), 0);
    if (HasFailure()) SaveWindowPicture(v.Window(), BuildFolder() + "\\dpi" + std::to_string(dpi) + ".bmp");
}

}  // namespace
