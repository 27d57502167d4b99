// The window as a person sees it: pages, colours, texts and pictures on screen, and
// the graphic button, the link and the check boxes under the real pointer.
#include "base/Resources.h"
#include "tests/e2e/Viewer.h"
#include "window/Gradient.h"
#include "window/Jpeg.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace e2e;

namespace {

constexpr COLORREF kGrey = RGB(0x80, 0x80, 0x80);

struct Rect {
    int x, y, w, h;
};

// Pixels of exactly `colour` inside a client rectangle.
int CountPixels(const Viewer& v, Rect r, COLORREF colour) {
    HDC screen = GetDC(nullptr);
    POINT o = v.At(r.x, r.y);
    int n = 0;
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) n += GetPixel(screen, o.x + x, o.y + y) == colour;
    ReleaseDC(nullptr, screen);
    return n;
}

// Pixels darker than a quarter in every channel: text drawn in black, smoothed or not.
int CountDark(const Viewer& v, Rect r) {
    HDC screen = GetDC(nullptr);
    POINT o = v.At(r.x, r.y);
    int n = 0;
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) {
            COLORREF c = GetPixel(screen, o.x + x, o.y + y);
            n += GetRValue(c) < 0x40 && GetGValue(c) < 0x40 && GetBValue(c) < 0x40;
        }
    ReleaseDC(nullptr, screen);
    return n;
}

std::vector<COLORREF> Grab(const Viewer& v, Rect r) {
    HDC screen = GetDC(nullptr);
    POINT o = v.At(r.x, r.y);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) pixels.push_back(GetPixel(screen, o.x + x, o.y + y));
    ReleaseDC(nullptr, screen);
    return pixels;
}

DecodedPicture Picture(const char* name) {
    std::span<const uint8_t> bytes = ResourceBytes(name);
    DecodedPicture p;
    DecodeJpeg(bytes.data(), bytes.size(), p);
    return p;
}

// Whether the button at 344,144 shows exactly that picture (now).
bool ShowsPictureNow(const Viewer& v, const char* name) {
    DecodedPicture p = Picture(name);
    if (p.width != 138 || p.height != 31) return false;
    std::vector<COLORREF> screen = Grab(v, {344, 144, 138, 31});
    for (int y = 0; y < 31; ++y)
        for (int x = 0; x < 138; ++x) {
            const uint8_t* bgr = &p.bgr[(y * 138 + x) * 3];
            if (screen[y * 138 + x] != RGB(bgr[2], bgr[1], bgr[0])) return false;
        }
    return true;
}

// Whether the button comes to show that picture within a few seconds.
bool ShowsPicture(const Viewer& v, const char* name) {
    return WaitFor([&] { return ShowsPictureNow(v, name); }, 3000);
}

class LooksTest : public ::testing::Test {
   protected:
    void SetUp() override {
        MoveTo(1000, 740);  // the pointer starts away from every window
        folder_ = ScratchFolder(std::string("looks_") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    bool Show(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        return viewer_.Start(folder_, args, env);
    }
    void SaveShot(const char* name) {
        CreateDirectoryA((BuildFolder() + "\\screenshots").c_str(), nullptr);
        SaveWindowPicture(viewer_.Window(), BuildFolder() + "\\screenshots\\" + name + ".bmp");
    }
    std::string folder_;
    Viewer viewer_;
};

TEST_F(LooksTest, WelcomePageShowsTheGradientWhereNothingCoversIt) {
    ASSERT_TRUE(Show({}));
    SaveShot("page0");
    RECT client;
    GetClientRect(viewer_.Window(), &client);
    const Rgb stops[3] = {{0x80, 0x80, 0x80}, {0x80, 0x80, 0x80}, {0xC0, 0xC0, 0xC0}};
    for (int x : {4, 300, 505}) {
        for (int y = 0; y < std::min<int>(216, client.bottom); ++y) {
            if (x == 300 && y >= 88 && y < 112) continue;  // the edit box
            Rgb c = GradientRow(y, 216, stops);
            ASSERT_EQ(viewer_.Pixel(x, y), RGB(c.r, c.g, c.b)) << "x " << x << " row " << y;
        }
    }
    // Nothing of pages 1 and 2: where the bar and the finished text would be is gradient.
    Rgb row130 = GradientRow(130, 216, stops);
    EXPECT_EQ(viewer_.Pixel(200, 130), RGB(row130.r, row130.g, row130.b));
    Rgb row90 = GradientRow(90, 216, stops);
    EXPECT_EQ(viewer_.Pixel(30, 90), RGB(row90.r, row90.g, row90.b));
}

TEST_F(LooksTest, HeaderTextsAndLinkInTheirColours) {
    ASSERT_TRUE(Show({}));
    EXPECT_GT(CountPixels(viewer_, {80, 16, 144, 32}, RGB(0xFF, 0x80, 0x00)), 40);
    EXPECT_GT(CountPixels(viewer_, {80, 48, 144, 24}, RGB(0xEC, 0xEC, 0xEC)), 20);
    int blue = CountPixels(viewer_, {184, 152, 56, 16}, RGB(0, 0, 0xFF));
    EXPECT_GT(blue, 40);
    // Underlined: some row of the label is a long run of blue.
    int longest = 0;
    for (int y = 152; y < 168; ++y)
        longest = std::max(longest, CountPixels(viewer_, {184, y, 56, 1}, RGB(0, 0, 0xFF)));
    EXPECT_GT(longest, 40);
    EXPECT_GT(CountDark(viewer_, {56, 152, 120, 16}), 20);  // agreement text
}

TEST_F(LooksTest, InstallButtonPicturesByState) {
    ASSERT_TRUE(Show({}));
    EXPECT_TRUE(ShowsPicture(viewer_, "INSTALL_NORMAL"));
    POINT over = viewer_.At(400, 160);
    MoveTo(over.x, over.y);
    EXPECT_TRUE(WaitFor([&] { return ShowsPicture(viewer_, "INSTALL_HOVER"); }));
    SaveShot("install_hover");
    LeftDown();
    EXPECT_TRUE(WaitFor([&] { return ShowsPicture(viewer_, "INSTALL_PRESSED"); }));
    POINT away = viewer_.At(100, 200);
    MoveTo(away.x, away.y);  // moving off while held: not pressed any more
    EXPECT_TRUE(WaitFor([&] { return ShowsPicture(viewer_, "INSTALL_NORMAL"); }));
    LeftUp();
    // Taken in order: the click that follows is the one event the end expects.
    ASSERT_TRUE(WaitInputTaken(viewer_.Proc()));
    EXPECT_TRUE(viewer_.Events().empty()) << "a release elsewhere clicked";
    MoveTo(over.x, over.y);
    LeftDown();
    ASSERT_TRUE(WaitFor([&] { return ShowsPicture(viewer_, "INSTALL_PRESSED"); }));
    MoveTo(away.x, away.y);
    MoveTo(over.x + 10, over.y);  // back over it before releasing: pressed again
    EXPECT_TRUE(WaitFor([&] { return ShowsPicture(viewer_, "INSTALL_PRESSED"); }));
    LeftUp();
    EXPECT_TRUE(WaitFor([&] { return !viewer_.Events().empty(); }));
    EXPECT_EQ(viewer_.Events(), std::vector<std::string>{"HandleInstall"});
    EXPECT_TRUE(ShowsPicture(viewer_, "INSTALL_HOVER"));
}

TEST_F(LooksTest, DisabledInstallButtonShowsItsPictureAndDoesNotClick) {
    ASSERT_TRUE(Show({"enable=PicBtnInstall:0"}));
    EXPECT_TRUE(ShowsPicture(viewer_, "INSTALL_DISABLED"));
    POINT over = viewer_.At(400, 160);
    ClickAt(over.x, over.y);
    ASSERT_TRUE(WaitInputTaken(viewer_.Proc()));
    EXPECT_TRUE(viewer_.Events().empty());
}

TEST_F(LooksTest, InstallingPageIsPlainGreyWithStatusAndBar) {
    ASSERT_TRUE(Show({"page=1", "fill=1"}));
    SaveShot("page1");
    for (auto [x, y] : {std::pair{4, 4}, {300, 10}, {4, 210}, {500, 200}, {300, 90}, {250, 180}, {490, 100}})
        EXPECT_EQ(viewer_.Pixel(x, y), kGrey) << x << "," << y;
    EXPECT_GT(CountDark(viewer_, {16, 96, 96, 16}), 20);  // "正在安装...0%"
    EXPECT_EQ(CountPixels(viewer_, {20, 124, 460, 16}, GetSysColor(COLOR_HIGHLIGHT)), 0);  // empty bar
    HWND bar = ChildAt(viewer_.Window(), 100, 130);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(ClassOf(bar), "msctls_progress32");
    EXPECT_TRUE(GetWindowLongA(bar, GWL_EXSTYLE) & WS_EX_STATICEDGE);
    EXPECT_FALSE(GetWindowLongA(bar, GWL_STYLE) & PBS_SMOOTH);
    // Nothing of page 0: where the install button would be is grey.
    EXPECT_EQ(viewer_.Pixel(400, 160), kGrey);
}

TEST_F(LooksTest, BarPositionsAreClamped) {
    for (auto [written, filled] : {std::pair{"pos=150", true}, {"pos=-3", false}}) {
        Viewer v;
        ASSERT_TRUE(v.Start(folder_, {"page=1", "fill=1", written}));
        int highlight = CountPixels(v, {18, 122, 468, 20}, GetSysColor(COLOR_HIGHLIGHT));
        if (filled)
            EXPECT_GT(highlight, 468 * 20 * 6 / 10) << written;
        else
            EXPECT_EQ(highlight, 0) << written;
        v.Proc().Kill();
    }
}

TEST_F(LooksTest, HalfwayBarFillsHalfTheBar) {
    ASSERT_TRUE(Show({"page=1", "fill=1", "text=TransLabel5:正在安装...50%", "pos=50"}));
    SaveShot("installing");
    // Segments from the left edge up to about the middle, none near the right end.
    EXPECT_GT(CountPixels(viewer_, {20, 128, 200, 1}, GetSysColor(COLOR_HIGHLIGHT)), 120);
    EXPECT_EQ(CountPixels(viewer_, {280, 128, 200, 1}, GetSysColor(COLOR_HIGHLIGHT)), 0);
    // Classic segments: blocks of the highlight colour with gaps between them, not
    // one smooth run (a themed bar draws smooth even without PBS_SMOOTH).
    int starts = 0;
    bool inBlock = false;
    for (int x = 20; x < 240; ++x) {
        bool lit = ClientPixel(viewer_.Window(), x, 132) == GetSysColor(COLOR_HIGHLIGHT);
        if (lit && !inBlock) ++starts;
        inBlock = lit;
    }
    EXPECT_GE(starts, 8) << "the bar is drawn smooth, not in segments";
}

TEST_F(LooksTest, FinishPageAndPageClamping) {
    ASSERT_TRUE(Show({"page=5", "fill=1"}));
    SaveShot("page2");
    EXPECT_TRUE(ShowsPicture(viewer_, "FINISH_NORMAL"));
    EXPECT_GT(CountDark(viewer_, {24, 80, 352, 24}), 40);  // the finished text
    HWND box = ChildAt(viewer_.Window(), 38, 158);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    Viewer zero;
    ASSERT_TRUE(zero.Start(folder_, {"page=-1"}));
    EXPECT_TRUE(ShowsPicture(zero, "INSTALL_NORMAL"));
}

TEST_F(LooksTest, ShorterStatusTextLeavesNoTrace) {
    ASSERT_TRUE(Show({"page=1", "fill=1", "text=TransLabel5:正在安装...100%", "text=TransLabel5:x"}));
    Viewer direct;
    ASSERT_TRUE(direct.Start(folder_, {"page=1", "fill=1", "text=TransLabel5:x"}));
    EXPECT_TRUE(Grab(viewer_, {16, 96, 96, 16}) == Grab(direct, {16, 96, 96, 16}));
}

TEST_F(LooksTest, CheckBoxesIgnoreClicksAndLinkPressIsRecordedOnce) {
    ASSERT_TRUE(Show({}));
    HWND box = ChildAt(viewer_.Window(), 38, 158);
    ASSERT_NE(box, nullptr);
    POINT p = viewer_.At(38, 158);
    ClickAt(p.x, p.y);
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_FALSE(IsWindowEnabled(box));
    // A quick second press counts as a double click: one pressed event.
    POINT link = viewer_.At(200, 160);
    MoveTo(link.x, link.y);
    LeftDown();
    LeftUp();
    LeftDown();
    LeftUp();
    ASSERT_TRUE(WaitFor([&] { return !viewer_.Events().empty(); }));
    ASSERT_TRUE(WaitInputTaken(viewer_.Proc()));  // a second press that counted is logged by now
    std::vector<std::string> events = viewer_.Events();
    ASSERT_EQ(events.size(), 1u);
    int x = -1, y = -1, keys = -1;
    ASSERT_EQ(sscanf(events[0].c_str(), "HandleHomePageLink %d %d %d", &x, &y, &keys), 3) << events[0];
    EXPECT_NEAR(x, 16, 1);  // in the label's client coordinates
    EXPECT_NEAR(y, 8, 1);
    EXPECT_EQ(keys, 0);
}

// High contrast on (a build of the viewer that is told so, as Wine never tells it),
// with the default colours and with a scheme of the system's: the scheme's window
// colour for the background, its text colour for the texts and its link colour for
// the link. (Wine hands colours that another process sets to processes started
// later only, so each scheme gets a viewer of its own.)
TEST_F(LooksTest, HighContrastPaintsInTheSystemsColours) {
    const Rect title{80, 16, 144, 32}, subtitle{80, 48, 144, 24}, link{184, 152, 56, 16};
    const int elements[] = {COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_HOTLIGHT};
    COLORREF before[3];
    for (int i = 0; i < 3; ++i) before[i] = GetSysColor(elements[i]);
    // White on black, a yellow link.
    const COLORREF scheme[3] = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(255, 255, 0)};
    for (const COLORREF* colours : {static_cast<const COLORREF*>(before), scheme}) {
        ASSERT_TRUE(SetSysColors(3, elements, colours));
        Viewer v;
        bool started = v.Start(folder_, {}, {}, "form_viewer_hc.exe");
        auto painted = [&] {
            return v.Pixel(400, 40) == colours[0] && v.Pixel(300, 200) == colours[0] &&
                   CountPixels(v, title, colours[1]) > 40 && CountPixels(v, subtitle, colours[1]) > 20 &&
                   CountPixels(v, link, colours[2]) > 20 && CountPixels(v, {32, 88, 56, 24}, colours[1]) > 10;
        };
        bool shown = started && WaitFor(painted);
        int orange = started ? CountPixels(v, title, RGB(0xFF, 0x80, 0x00)) : -1;
        SetSysColors(3, elements, before);
        ASSERT_TRUE(started);
        EXPECT_TRUE(shown) << std::hex << v.Pixel(400, 40) << std::dec << " title "
                           << CountPixels(v, title, colours[1]) << " link "
                           << CountPixels(v, link, colours[2]);
        EXPECT_EQ(orange, 0) << "the title keeps its own colour";
    }
}

}  // namespace
