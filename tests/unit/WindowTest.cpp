// The runtime's dispatch and the control kinds, on the real StartupWindow built from
// the installer's form data, with recording handlers bound in place of the flow's.
#include "app/WindowProperty.h"
#include "app/Runtime.h"
#include "app/Zip.h"
#include "tests/RecordingHandlers.h"
#include "window/Control.h"
#include "window/Form.h"
#include "window/Gradient.h"
#include "window/ProcessBar.h"
#include "window/Button.h"
#include "window/CheckBox.h"
#include "window/EditBox.h"
#include "window/Label.h"
#include "window/PicBtn.h"
#include "window/Tab.h"
#include "window/TransLabel.h"

#include <gtest/gtest.h>

#include <oleacc.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Call {
    std::string handler;
    std::vector<int32_t> args;
};
std::vector<Call> g_calls;
EventResult g_result = EventResult::None;

EventResult RecordCall(const char* handler, EventArgs args) {
    g_calls.push_back({handler, std::vector<int32_t>(args.begin(), args.end())});
    return g_result;
}

// A property's value as the test sees it, and as it is written back.
std::string Spelled(const PropertyValue& v) {
    if (auto* t = std::get_if<Text>(&v)) return *t ? t->get() : "";
    if (auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
    if (auto* i = std::get_if<int32_t>(&v)) return std::to_string(*i);
    return "(none)";
}

// One window for the whole suite; whatever a test changes, and whatever it asserts,
// TearDown gives the next test the window as it was loaded: its DPI and place, and
// every property of every control.
class WindowTest : public ::testing::Test {
   protected:
    static void SetUpTestSuite() {
        RuntimeState& rt = Runtime();
        rt.formData = *ParseFormData(LoadFormDataResource(), InstallerKinds());
        rt.handlers = RecordingHandlers<RecordCall>();
        window_ = LoadStartupWindow();
        dpi_ = window_->Dpi();
        GetWindowRect(window_->Hwnd(), &outer_);
        for (const auto& c : window_->Controls()) {
            std::vector<int> indexes = {kPropLeft, kPropTop,     kPropWidth,    kPropHeight,
                                        kPropTag,  kPropVisible, kPropDisabled, kPropPointer};
            for (const KindMember& m : FindKind(InstallerKinds(), c->Desc().kind)->members)
                if (m.property != kNoProperty) indexes.push_back(m.property);
            for (int index : indexes) loaded_.push_back({c.get(), index, Spelled(c->Read(index))});
        }
    }
    void SetUp() override {
        g_calls.clear();
        g_result = EventResult::None;
        Runtime().eventsSuspended = false;
    }
    void TearDown() override {
        Runtime().eventsSuspended = false;
        if (window_->Dpi() != dpi_)
            SendMessageW(window_->Hwnd(), WM_DPICHANGED, MAKEWPARAM(dpi_, dpi_),
                         reinterpret_cast<LPARAM>(&outer_));
        for (const Loaded& p : loaded_) {
            PropertyValue now = p.control->Read(p.index);
            if (Spelled(now) == p.value) continue;
            if (std::holds_alternative<Text>(now))
                p.control->Write(p.index, p.value.c_str());
            else if (std::holds_alternative<bool>(now))
                p.control->Write(p.index, p.value == "true");
            else
                p.control->Write(p.index, static_cast<int32_t>(std::stol(p.value)));
        }
    }
    static bool Shown(const char* id) {
        Control* c = window_->Find(id);
        return c && c->Hwnd() && IsWindowVisible(c->Hwnd());
    }
    static MSG Message(const char* id, UINT msg, WPARAM w, LPARAM l) {
        return MSG{window_->Find(id)->Hwnd(), msg, w, l, 0, {0, 0}};
    }
    static inline Form* window_ = nullptr;
    struct Loaded {
        Control* control;
        int index;
        std::string value;
    };
    static inline std::vector<Loaded> loaded_;
    static inline int dpi_ = 96;
    static inline RECT outer_{};
};

TEST_F(WindowTest, EventWithoutHandlerDoesNothing) {
    EXPECT_EQ(RaiseEvent(window_, window_->Find("TransLabel3"), kEventLeftDown), EventResult::None);
    EXPECT_EQ(RaiseEvent(window_, window_->Find("PicBox1"), kEventLeftDown), EventResult::None);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(WindowTest, LeftPressReachesTheBoundHandlerWithItsArguments) {
    MSG down = Message("TransLabel4", WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT | MK_CONTROL, MAKELPARAM(7, 9));
    EXPECT_FALSE(window_->PreTranslate(down));  // no result: the press goes on to the label
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].handler, "HandleHomePageLink");
    EXPECT_EQ(g_calls[0].args, (std::vector<int32_t>{7, 9, 3}));
}

TEST_F(WindowTest, FalseResultSwallowsThePress) {
    g_result = EventResult::False;
    EXPECT_TRUE(window_->PreTranslate(Message("TransLabel4", WM_LBUTTONDOWN, MK_LBUTTON, 0)));
    g_result = EventResult::True;
    EXPECT_FALSE(window_->PreTranslate(Message("TransLabel4", WM_LBUTTONDOWN, MK_LBUTTON, 0)));
    EXPECT_EQ(g_calls.size(), 2u);
}

TEST_F(WindowTest, DoubleClickIsNoSecondPress) {
    window_->PreTranslate(Message("TransLabel4", WM_LBUTTONDBLCLK, MK_LBUTTON, 0));
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(GetClassLongA(window_->Find("TransLabel4")->Hwnd(), GCL_STYLE) & CS_DBLCLKS);
}

TEST_F(WindowTest, PointerIsTheHandOverTheLinkAndTheTextCursorOverTheEditBox) {
    auto cursorOver = [&](const char* id) {
        HWND h = window_->Find(id)->Hwnd();
        SetCursor(nullptr);
        SendMessageA(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return GetCursor();
    };
    EXPECT_EQ(cursorOver("TransLabel4"), LoadCursor(nullptr, IDC_HAND));
    EXPECT_EQ(cursorOver("EditBox1"), LoadCursor(nullptr, IDC_IBEAM));
    EXPECT_EQ(cursorOver("TransLabel3"), LoadCursor(nullptr, IDC_ARROW));
    EXPECT_EQ(cursorOver("Button1"), LoadCursor(nullptr, IDC_ARROW));
}

bool g_countFocus = false;  // the bindings outlive the test that makes them

EventResult CountFocus(const Event&) {
    if (g_countFocus) g_calls.push_back({"focus", {}});
    return EventResult::None;
}

TEST_F(WindowTest, FocusEventsReachTheirHandlers) {
    Control* edit = window_->Find("EditBox1");
    Control* button = window_->Find("Button1");
    window_->Bind(edit, kEventFocusGained, CountFocus);
    window_->Bind(edit, kEventFocusLost, CountFocus);
    SetFocus(button->Hwnd());
    g_countFocus = true;
    SetFocus(edit->Hwnd());
    SetFocus(button->Hwnd());
    g_countFocus = false;
    EXPECT_EQ(g_calls.size(), 2u);  // gained, then lost
}

TEST_F(WindowTest, EventsAfterSuspensionReachNoHandler) {
    Runtime().eventsSuspended = true;
    EXPECT_EQ(RaiseEvent(window_, window_->Find("PicBtnInstall"), kEventClick), EventResult::None);
    SendMessageA(window_->Find("Button1")->Hwnd(), BM_CLICK, 0, 0);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(WindowTest, ButtonClickRaisesClick) {
    SendMessageA(window_->Find("Button1")->Hwnd(), BM_CLICK, 0, 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].handler, "HandleBrowse");
}

TEST_F(WindowTest, ZipProgressReachesItsHandler) {
    auto* zip = static_cast<Zip*>(window_->Find("ZIP1"));
    HANDLE none = INVALID_HANDLE_VALUE;
    EXPECT_EQ(zip->UnzipOpen(none, nullptr), -1);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(zip->UnzipOpen(none, "C:\\orvik-tests\\never"), -1);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].handler, "HandleProgress");
    EXPECT_EQ(g_calls[0].args, std::vector<int32_t>{0});
    EXPECT_EQ(GetFileAttributesA("C:\\orvik-tests\\never"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(WindowTest, PageWriteClampsAndShowsOnlyThatPage) {
    const std::pair<int, int> cases[] = {{1, 1}, {2, 2}, {5, 2}, {-1, 0}, {0, 0}};
    for (auto [written, shown] : cases) {
        WriteProperty(window_, "Tab1", Tab::kCurrentPage, written);
        EXPECT_EQ(AsInt(ReadProperty(window_, "Tab1", Tab::kCurrentPage)), shown);
        EXPECT_EQ(Shown("EditBox1"), shown == 0) << written;
        EXPECT_EQ(Shown("PicBtnInstall"), shown == 0) << written;
        EXPECT_EQ(Shown("ProcessBar1"), shown == 1) << written;
        EXPECT_EQ(Shown("TransLabel5"), shown == 1) << written;
        EXPECT_EQ(Shown("PicBtn1"), shown == 2) << written;
        EXPECT_EQ(Shown("CheckBox2"), shown == 2) << written;
        EXPECT_TRUE(Shown("TransLabel1"));
        EXPECT_EQ(window_->Find("ZIP1")->Hwnd(), nullptr);  // never a window of its own
    }
}

TEST_F(WindowTest, PageSwitchHandsAHiddenFocusToTheNewPagesFirstTabStop) {
    HWND edit = window_->Find("EditBox1")->Hwnd();
    SetFocus(edit);
    WriteProperty(window_, "Tab1", Tab::kCurrentPage, 0);  // the focused control stays shown: focus stays
    EXPECT_EQ(GetFocus(), edit);
    // The progress bar while installing, the finish button after (the check box
    // before it is disabled); never a page that does not show.
    WriteProperty(window_, "Tab1", Tab::kCurrentPage, 1);
    EXPECT_EQ(GetFocus(), window_->Find("ProcessBar1")->Hwnd());
    WriteProperty(window_, "Tab1", Tab::kCurrentPage, 2);
    EXPECT_EQ(GetFocus(), window_->Find("PicBtn1")->Hwnd());
}

TEST_F(WindowTest, InitialStateOfTheControls) {
    EXPECT_STREQ(std::get<Text>(ReadProperty(window_, "EditBox1", EditBox::kText)).get(),
                 "C:\\Program Files\\OrvikBrowser");
    EXPECT_STREQ(std::get<Text>(ReadProperty(window_, "TransLabel5", TransLabel::kText)).get(),
                 "正在安装...0%");
    EXPECT_EQ(AsInt(ReadProperty(window_, "ProcessBar1", ProcessBar::kPosition)), 0);
    EXPECT_EQ(AsInt(ReadProperty(window_, "ProcessBar1", ProcessBar::kMinimum)), 0);
    EXPECT_EQ(AsInt(ReadProperty(window_, "ProcessBar1", ProcessBar::kMaximum)), 100);
    EXPECT_FALSE(std::get<bool>(ReadProperty(window_, "Tab1", Tab::kFill)));
    for (const char* box : {"CheckBox1", "CheckBox2"}) {
        HWND h = window_->Find(box)->Hwnd();
        EXPECT_EQ(SendMessageA(h, BM_GETCHECK, 0, 0), BST_CHECKED) << box;
        EXPECT_FALSE(IsWindowEnabled(h)) << box;
        EXPECT_TRUE(GetWindowLongA(h, GWL_STYLE) & WS_TABSTOP) << box;
    }
    DWORD start = 1, end = 1;
    SendMessageA(window_->Find("EditBox1")->Hwnd(), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
    // Stored rectangles, in the client coordinates of the parent.
    EXPECT_EQ(AsInt(ReadProperty(window_, "EditBox1", kPropLeft)), 88);
    EXPECT_EQ(AsInt(ReadProperty(window_, "EditBox1", kPropTop)), 88);
    EXPECT_EQ(AsInt(ReadProperty(window_, "EditBox1", kPropWidth)), 336);
    EXPECT_EQ(AsInt(ReadProperty(window_, "PicBtnInstall", kPropLeft)), 344);
    EXPECT_EQ(AsInt(ReadProperty(window_, "PicBtnInstall", kPropHeight)), 31);
}

TEST_F(WindowTest, ChildrenAreStackedAsListed) {
    std::vector<HWND> order;
    for (HWND h = GetWindow(window_->Hwnd(), GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) order.push_back(h);
    std::vector<HWND> expected;
    for (const char* id : {"TransLabel2", "TransLabel1", "PicBox1", "Tab1", "Label1"})
        expected.push_back(window_->Find(id)->Hwnd());
    EXPECT_EQ(order, expected);
    // The pages' controls, the ones of the other pages made after the first paint
    // among them, in the listed order too.
    std::vector<HWND> page;
    for (HWND h = GetWindow(window_->Find("Tab1")->Hwnd(), GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
        page.push_back(h);
    std::vector<HWND> listed;
    for (const auto& c : window_->Controls())
        if (c->Desc().parent == "Tab1" && c->IsVisual()) listed.push_back(c->Hwnd());
    ASSERT_GE(listed.size(), 3u);
    EXPECT_EQ(listed.front(), window_->Find("TransLabel8")->Hwnd());
    EXPECT_EQ(listed.back(), window_->Find("TransLabel3")->Hwnd());
    EXPECT_EQ(page, listed);
}

TEST_F(WindowTest, TextWritesReplaceAndReadBack) {
    WriteProperty(window_, "TransLabel5", TransLabel::kText, "正在安装...33%");
    EXPECT_STREQ(std::get<Text>(ReadProperty(window_, "TransLabel5", TransLabel::kText)).get(),
                 "正在安装...33%");
    WriteProperty(window_, "EditBox1", EditBox::kText, "");
    EXPECT_EQ(std::get<Text>(ReadProperty(window_, "EditBox1", EditBox::kText)).get(),
              nullptr);  // empty reads absent
}

TEST_F(WindowTest, ProgressPositionIsClamped) {
    const std::pair<int32_t, int32_t> cases[] = {{50, 50},     {150, 100}, {-3, 0},
                                                 {40000, 100}, {100, 100}, {0, 0}};
    for (auto [written, shown] : cases) {
        WriteProperty(window_, "ProcessBar1", ProcessBar::kPosition, written);
        EXPECT_EQ(AsInt(ReadProperty(window_, "ProcessBar1", ProcessBar::kPosition)), shown) << written;
        EXPECT_EQ(SendMessageA(window_->Find("ProcessBar1")->Hwnd(), PBM_GETPOS, 0, 0), shown) << written;
    }
    EXPECT_EQ(ProcessBar::ClampPosition(70000, 0, 40000), 32767);
    EXPECT_EQ(ProcessBar::ClampPosition(-5, 10, 20), 10);
}

// Dark pixels of a control as its window DC holds them, with no message pumped.
int DarkPixels(HWND hwnd) {
    RECT r;
    GetClientRect(hwnd, &r);
    HDC dc = GetDC(hwnd);
    int n = 0;
    for (int y = 0; y < r.bottom; ++y)
        for (int x = 0; x < r.right; ++x) {
            COLORREF c = GetPixel(dc, x, y);
            n += GetRValue(c) < 0x40 && GetGValue(c) < 0x40 && GetBValue(c) < 0x40;
        }
    ReleaseDC(hwnd, dc);
    return n;
}

TEST_F(WindowTest, StatusAndBarAreOnScreenBeforeTheWriteReturns) {
    WriteProperty(window_, "Tab1", Tab::kCurrentPage, 1);
    WriteProperty(window_, "Tab1", Tab::kFill, true);
    UpdateWindow(window_->Hwnd());
    HWND label = window_->Find("TransLabel5")->Hwnd();
    HWND bar = window_->Find("ProcessBar1")->Hwnd();
    WriteProperty(window_, "TransLabel5", TransLabel::kText, "正在安装...100%");
    int longText = DarkPixels(label);
    WriteProperty(window_, "TransLabel5", TransLabel::kText, "x");
    int shortText = DarkPixels(label);
    EXPECT_GT(longText, 30);
    EXPECT_GT(shortText, 0);
    EXPECT_LT(shortText * 4, longText);  // nothing of the longer text is left
    WriteProperty(window_, "ProcessBar1", ProcessBar::kPosition, 100);
    HDC dc = GetDC(bar);
    RECT r;
    GetClientRect(bar, &r);
    // The last segment of the classic bar: a pixel of it, not of the gap before it.
    auto lastSegment = [&] {
        for (int x = r.right - 12; x < r.right - 2; ++x)
            if (GetPixel(dc, x, r.bottom / 2) == GetSysColor(COLOR_HIGHLIGHT))
                return GetSysColor(COLOR_HIGHLIGHT);
        return GetPixel(dc, r.right - 6, r.bottom / 2);
    };
    COLORREF full = lastSegment();
    WriteProperty(window_, "ProcessBar1", ProcessBar::kPosition, 0);
    COLORREF empty = lastSegment();
    ReleaseDC(bar, dc);
    EXPECT_EQ(full, GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_NE(empty, GetSysColor(COLOR_HIGHLIGHT));
}

// A move to a monitor of another DPI: the system sends WM_DPICHANGED with the DPI and
// the window's new rectangle; every control is laid out and its font made anew.
TEST_F(WindowTest, AMoveToAMonitorOfAnotherDpiRescalesTheLayout) {
    HWND w = window_->Hwnd();
    int before = window_->Dpi();
    RECT outer;
    GetWindowRect(w, &outer);
    HWND edit = window_->Find("EditBox1")->Hwnd();
    auto rectOf = [](HWND h) {
        RECT r;
        GetWindowRect(h, &r);
        MapWindowPoints(HWND_DESKTOP, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    auto fontHeight = [](HWND h) {
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)), sizeof font, &font);
        return font.lfHeight;
    };
    RECT editBefore = rectOf(edit);
    LONG heightBefore = fontHeight(edit);
    int after = before * 3 / 2;
    RECT suggested{outer.left, outer.top, outer.left + MulDiv(outer.right - outer.left, 3, 2),
                   outer.top + MulDiv(outer.bottom - outer.top, 3, 2)};
    SendMessageW(w, WM_DPICHANGED, MAKEWPARAM(after, after), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(window_->Dpi(), after);
    RECT now;
    GetWindowRect(w, &now);
    EXPECT_TRUE(EqualRect(&now, &suggested));
    RECT editAfter = rectOf(edit);
    EXPECT_EQ(editAfter.left, MulDiv(editBefore.left, 3, 2));
    EXPECT_EQ(editAfter.right - editAfter.left, MulDiv(editBefore.right - editBefore.left, 3, 2));
    EXPECT_EQ(fontHeight(edit), -MulDiv(9, after, 72));
    // And back, to the pixel.
    SendMessageW(w, WM_DPICHANGED, MAKEWPARAM(before, before), reinterpret_cast<LPARAM>(&outer));
    RECT back = rectOf(edit);
    EXPECT_TRUE(EqualRect(&back, &editBefore));
    EXPECT_EQ(fontHeight(edit), heightBefore);
    GetWindowRect(w, &now);
    EXPECT_TRUE(EqualRect(&now, &outer));
}

// Rectangle properties are read and written in the 96-DPI layout whatever the DPI:
// written at 144 DPI, left 88 lands at 132 pixels and reads back as 88.
TEST_F(WindowTest, ARectangleWrittenAtAnotherDpiLandsScaled) {
    ASSERT_EQ(window_->Dpi(), 96) << "the unit tests run at 96 DPI";
    HWND w = window_->Hwnd();
    RECT outer;
    GetWindowRect(w, &outer);
    RECT suggested{outer.left, outer.top, outer.left + MulDiv(outer.right - outer.left, 3, 2),
                   outer.top + MulDiv(outer.bottom - outer.top, 3, 2)};
    SendMessageW(w, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    ASSERT_EQ(window_->Dpi(), 144);
    HWND edit = window_->Find("EditBox1")->Hwnd();
    WriteProperty(window_, "EditBox1", kPropLeft, 88);
    WriteProperty(window_, "EditBox1", kPropWidth, 100);
    RECT r;
    GetWindowRect(edit, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(edit), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 132);
    EXPECT_EQ(r.right - r.left, 150);
    EXPECT_EQ(AsInt(ReadProperty(window_, "EditBox1", kPropLeft)), 88);
    EXPECT_EQ(AsInt(ReadProperty(window_, "EditBox1", kPropWidth)), 100);
    // Back at 96 DPI the written rectangle is the one laid out.
    SendMessageW(w, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&outer));
    GetWindowRect(edit, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(edit), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 88);
    EXPECT_EQ(r.right - r.left, 100);
}

TEST(GradientTest, RowsFollowTheThreeStops) {
    const Rgb stops[3] = {{0x80, 0x80, 0x80}, {0x80, 0x80, 0x80}, {0xC0, 0xC0, 0xC0}};
    // Height 216: segment 108; the upper half is plain, the lower blends, truncated.
    const std::pair<int, int> rows[] = {{0, 0x80},   {107, 0x80}, {108, 0x80}, {109, 0x80},
                                        {110, 0x81}, {162, 0xA0}, {215, 0xBF}, {216, 0xC0}};
    for (auto [y, v] : rows) EXPECT_EQ(GradientRow(y, 216, stops), (Rgb{v, v, v})) << "row " << y;
    const Rgb ramp[3] = {{0, 0, 0}, {100, 0, 200}, {200, 50, 0}};
    EXPECT_EQ(GradientRow(1, 4, ramp), (Rgb{50, 0, 100}));
    EXPECT_EQ(GradientRow(3, 4, ramp), (Rgb{150, 25, 100}));
    EXPECT_EQ(GradientRow(4, 4, ramp), (Rgb{200, 50, 0}));
}

}  // namespace

namespace {

// Every own property of every kind, at the index the kind names: written, then read
// back (TearDown puts it back as the form data has it).
struct PropertyRow {
    const char* control;
    int index;
    PropertyInput written;
};

std::string Spelled(const PropertyInput& v) {
    if (auto* t = std::get_if<const char*>(&v)) return *t;
    if (auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
    if (auto* i = std::get_if<int32_t>(&v)) return std::to_string(*i);
    return "(none)";
}

class OwnPropertyTest : public WindowTest, public ::testing::WithParamInterface<PropertyRow> {};

TEST_P(OwnPropertyTest, ReadsBackWhatWasWritten) {
    const PropertyRow& row = GetParam();
    WriteProperty(window_, row.control, row.index, row.written);
    EXPECT_EQ(Spelled(ReadProperty(window_, row.control, row.index)), Spelled(row.written))
        << row.control << " " << row.index;
}

const PropertyRow kOwnProperties[] = {
    {"EditBox1", EditBox::kText, "D:\\软件"},
    {"EditBox1", EditBox::kLengthLimit, int32_t{40}},
    {"EditBox1", EditBox::kLengthLimit, int32_t{0}},
    {"EditBox1", EditBox::kSelectionStart, int32_t{3}},
    {"EditBox1", EditBox::kSelectionLength, int32_t{4}},
    {"TransLabel5", TransLabel::kText, "正在安装...42%"},
    {"TransLabel5", TransLabel::kEffect, int32_t{1}},
    {"TransLabel5", TransLabel::kColour, int32_t{0x123456}},
    {"TransLabel5", TransLabel::kHorizontalAlignment, int32_t{2}},
    {"TransLabel5", TransLabel::kWordWrap, true},
    {"TransLabel5", TransLabel::kVerticalAlignment, int32_t{1}},
    {"ProcessBar1", ProcessBar::kMinimum, int32_t{10}},
    {"ProcessBar1", ProcessBar::kMaximum, int32_t{200}},
    {"ProcessBar1", ProcessBar::kPosition, int32_t{37}},
    {"Tab1", Tab::kStrip, int32_t{2}},
    {"Tab1", Tab::kMultiLine, true},
    {"Tab1", Tab::kCurrentPage, int32_t{2}},
    {"Tab1", Tab::kHeadersHidden, false},
    {"Tab1", Tab::kFill, true},
    {"Tab1", Tab::kFillColour, int32_t{0x00FF00}},
    {"CheckBox1", CheckBox::kCaption, "同意"},
    {"CheckBox1", CheckBox::kChecked, false},
    {"Button1", Button::kCaption, "选择"},
    {"Label1", Label::kText, "标签"},
    {"PicBtnInstall", PicBtn::kToggle, true},
    {"PicBtnInstall", PicBtn::kLatched, true},
};

INSTANTIATE_TEST_SUITE_P(Kinds, OwnPropertyTest, ::testing::ValuesIn(kOwnProperties));

TEST_F(WindowTest, FolderBoxHoldsAVeryLongText) {
    std::string text(40000, 'x');
    text.replace(0, 3, "C:\\");
    WriteProperty(window_, "EditBox1", EditBox::kText, text.c_str());
    Text read = std::get<Text>(ReadProperty(window_, "EditBox1", EditBox::kText));
    ASSERT_TRUE(read);
    EXPECT_EQ(strlen(read.get()), text.size());
}

}  // namespace

// The client area of a window as its own surface holds it, one COLORREF a pixel.
std::vector<uint32_t> ClientPixels(HWND hwnd) {
    RECT r;
    GetClientRect(hwnd, &r);
    std::vector<uint32_t> pixels(static_cast<size_t>(r.right) * r.bottom);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, r.right, -r.bottom, 1, 32, BI_RGB};
    void* bits = nullptr;
    HDC window = GetDCEx(hwnd, nullptr, DCX_CACHE);
    HDC memory = CreateCompatibleDC(window);
    HBITMAP bitmap = CreateDIBSection(window, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, r.right, r.bottom, window, 0, 0, SRCCOPY);
    GdiFlush();
    std::copy_n(static_cast<uint32_t*>(bits), pixels.size(), pixels.begin());
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(hwnd, window);
    return pixels;
}

// The first paint of a window is drawn whole before it shows; what it shows must be
// what any later repaint of every control shows. The fixture stacks the cases where
// the two could part: a transparent label over a picture button on a page (its
// cousin: a label paints what lies beneath it within its own parent only, so the
// button does not show through), a transparent label over an edit box on the same
// page, a page control whose own look is the gradient beneath it, and a button on
// it that reaches past its edge (cut there).
TEST(FirstPaintTest, ComposedFirstPaintIsWhatARepaintShows) {
    const std::string text =
        "form 1\nwindow W\n class \"OrvikFirstPaintTest\"\n title \"first paint\"\n rect 120 380 320 220\n"
        "control Over TransLabel\n rect 10 10 220 44\n text \"覆盖 Over\"\n color #FF0000\n font 24 bold\n"
        "control T1 Tab\n rect 0 0 280 170\n pages \"a\" \"b\"\n current 0\n"
        "control G Label\n rect 0 0 320 200\n gradient #404040 #808080 #C0C0C0\n"
        "control OnEdit TransLabel\n parent T1\n page 0\n rect 150 100 120 30\n text \"上面 on top\"\n"
        " color #0000FF\n font 16 bold\n"
        "control E EditBox\n parent T1\n page 0\n rect 20 104 200 24\n text \"C:\\Folder\"\n border yes\n"
        "control B PicBtn\n parent T1\n page 0\n rect 20 30 138 31\n normal INSTALL_NORMAL\n"
        "control Edge PicBtn\n parent T1\n page 0\n rect 200 150 138 31\n normal INSTALL_NORMAL\n"
        "control Later TransLabel\n parent T1\n page 1\n rect 20 150 100 20\n text \"later\"\n"
        "end\n";
    std::string error;
    std::optional<FormData> data = ParseFormData(text, InstallerKinds(), &error);
    ASSERT_TRUE(data) << error;
    Form form(data->windows.front(), FormHost{InstallerKinds(), {}, nullptr, nullptr});
    ASSERT_TRUE(form.Create(true));
    form.Show();
    ASSERT_TRUE(form.CreateLateControls());
    std::vector<uint32_t> first = ClientPixels(form.Hwnd());
    {
        // Once shown, the first paint has given the back buffer back.
        WindowDc dc(form.Hwnd());
        EXPECT_TRUE(form.LendBackBuffer(dc.get(), 10, 10));
    }

    RedrawWindow(form.Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    std::vector<uint32_t> again = ClientPixels(form.Hwnd());
    ASSERT_EQ(first.size(), again.size());
    RECT client;
    GetClientRect(form.Hwnd(), &client);
    int differ = 0, firstAt = -1;
    for (size_t i = 0; i < first.size(); ++i)
        if (first[i] != again[i] && differ++ == 0) firstAt = static_cast<int>(i);
    EXPECT_EQ(differ, 0) << "first at " << firstAt % client.right << "," << firstAt / client.right;
    // The red label's text shows over the button's place, and the button beside it.
    int red = 0;
    for (int y = 30; y < 54; ++y)
        for (int x = 20; x < 158; ++x) red += first[y * client.right + x] == 0xFF0000;
    EXPECT_GT(red, 50);
}

namespace {

// The back buffer is lent to one paint at a time and comes back whenever the lease
// ends: at the end of its scope, early returns included, and after a move only once.
TEST(BackBufferTest, ALeaseGivesTheBufferBackWheneverItEnds) {
    BackBuffer buffer;
    HDC screen = GetDC(nullptr);
    auto paintThatReturnsEarly = [&](bool early) {
        BackBuffer::Lease lease = buffer.Lend(screen, 10, 10, nullptr);
        if (!lease || early) return lease.get() != nullptr;
        return BitBlt(lease.get(), 0, 0, 10, 10, nullptr, 0, 0, BLACKNESS) != FALSE;
    };
    EXPECT_TRUE(paintThatReturnsEarly(true));
    EXPECT_FALSE(buffer.Lent());
    EXPECT_TRUE(paintThatReturnsEarly(false));
    {
        BackBuffer::Lease first = buffer.Lend(screen, 30, 30, nullptr);
        ASSERT_TRUE(first);
        EXPECT_FALSE(buffer.Lend(screen, 1, 1, nullptr));  // one paint at a time
        BackBuffer::Lease moved = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_TRUE(moved);
        first = BackBuffer::Lease();  // the emptied one gives nothing back
        EXPECT_TRUE(buffer.Lent());
    }
    EXPECT_FALSE(buffer.Lent());
    ReleaseDC(nullptr, screen);
}

// Every setting that a kind lists changes what its control does. Each kind's control
// is made from form data with the settings below, and again with one of them given
// its other value; the two must differ in what a person or a screen reader meets:
// the pixels (shown, under the pointer, pressed, disabled), the window's text and
// style, a property read, or the accessible name. A listed key that nothing reads,
// or a reader that reads another key, fails here; so does a key this table lacks.
struct Setting {
    const char* key;
    const char* value;  // as the form data spells it
    const char* other;
};
struct KindCase {
    const char* kind;
    const char* rect;
    std::vector<Setting> settings;
};

const KindCase kKindCases[] = {
    {"TransLabel",
     "10 10 200 60",
     {{"text", "\"甲乙 ab\"", "\"丙\""},
      {"color", "#FF0000", "#0000FF"},
      {"font", "16 bold", "24 normal"},
      {"halign", "0", "2"},
      {"valign", "1", "2"},
      {"wrap", "no", "yes"},
      {"effect", "0", "1"}}},
    {"PicBtn",
     "10 10 138 31",
     {{"normal", "INSTALL_NORMAL", "FINISH_NORMAL"},
      {"hover", "INSTALL_HOVER", "FINISH_HOVER"},
      {"pressed", "INSTALL_PRESSED", "FINISH_PRESSED"},
      {"disabledpicture", "INSTALL_DISABLED", "FINISH_NORMAL"},
      {"toggle", "no", "yes"},
      {"caption", "\"安装\"", "\"完成\""}}},
    {"Tab",
     "0 0 200 100",
     {{"pages", "\"a\" \"b\"", "\"a\" \"b\" \"c\""},
      {"current", "0", "1"},
      {"hideheaders", "yes", "no"},
      {"fill", "yes", "no"},
      {"fillcolor", "#808080", "#00FF00"},
      {"strip", "0", "1"},
      {"multiline", "no", "yes"}}},
    {"Label",
     "0 0 200 100",
     {{"gradient", "#404040 #808080 #C0C0C0", "#FF0000 #00FF00 #0000FF"},
      {"border", "no", "yes"},
      {"text", "\"x\"", "\"y\""}}},
    {"PicBox",
     "10 10 100 100",
     {{"picture", "LOGO", "INSTALL_NORMAL"}, {"stretch", "yes", "no"}, {"border", "no", "yes"}}},
    {"EditBox",
     "10 10 200 24",
     {{"text", "\"C:\\a\"", "\"D:\\b\""}, {"border", "yes", "no"}, {"font", "default", "20 bold"}}},
    {"Button",
     "10 10 80 24",
     {{"text", "\"...\"", "\"选择\""}, {"default", "no", "yes"}, {"font", "default", "20 bold"}}},
    {"CheckBox",
     "10 10 120 24",
     {{"text", "\"甲\"", "\"乙\""},
      {"checked", "yes", "no"},
      {"font", "default", "20 bold"},
      {"color", "#000000", "#FF0000"},
      {"background", "#C0C0C0", "#00FF00"}}},
    {"ProcessBar",
     "10 10 200 24",
     {{"min", "0", "10"},
      {"max", "100", "60"},
      {"position", "50", "30"},
      {"smooth", "no", "yes"},
      {"vertical", "no", "yes"},
      {"border", "1", "0"}}},
};

std::string FormWith(const KindCase& c, const char* changedKey) {
    std::string text =
        "form 1\nwindow W\n class \"OrvikMemberTest\"\n title \"members\"\n rect 140 140 260 180\n";
    text += std::string("control C ") + c.kind + "\n rect " + c.rect + "\n";
    for (const Setting& s : c.settings)
        text += std::string(" ") + s.key + " " +
                (changedKey && strcmp(changedKey, s.key) == 0 ? s.other : s.value) + "\n";
    return text + "end\n";
}

std::string Narrow(const wchar_t* wide) {
    Text text = std::move(GbkFromWide(wide).text);
    return text ? text.get() : "";
}

std::string AccessibleName(HWND hwnd) {
    ComPtr<IAccessible> accessible;
    if (FAILED(AccessibleObjectFromWindow(hwnd, OBJID_CLIENT, IID_PPV_ARGS(accessible.put()))))
        return "(no object)";
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::string spelled = "(no name)";
    if (SUCCEEDED(accessible->get_accName(self, &name)) && name) {
        spelled = Narrow(name);
        SysFreeString(name);
    }
    return spelled;
}

// What the control of `text` shows and says, in the order a person meets it.
std::vector<std::string> Observe(const std::string& text) {
    std::string error;
    std::optional<FormData> data = ParseFormData(text, InstallerKinds(), &error);
    if (!data) return {"form data refused: " + error};
    Form form(data->windows.front(), FormHost{InstallerKinds(), {}, nullptr, nullptr});
    if (!form.Create()) return {"not made"};
    form.Show();
    Control* c = form.Find("C");
    HWND h = c->Hwnd();
    std::vector<std::string> seen;
    auto look = [&](const char* when) {
        UpdateWindow(form.Hwnd());
        std::vector<uint32_t> pixels = ClientPixels(form.Hwnd());
        seen.push_back(
            std::string(when) + ": " +
            std::string(reinterpret_cast<const char*>(pixels.data()), pixels.size() * sizeof pixels[0]));
    };
    auto properties = [&] {
        for (int i = 0; i < 32; ++i) seen.push_back(std::to_string(i) + "=" + Spelled(c->Read(i)));
    };
    look("shown");
    properties();
    wchar_t windowText[64] = {};
    GetWindowTextW(h, windowText, 64);
    seen.push_back(Narrow(windowText));
    seen.push_back(std::to_string(GetWindowLongW(h, GWL_STYLE)) + " " +
                   std::to_string(GetWindowLongW(h, GWL_EXSTYLE)));
    seen.push_back(AccessibleName(h));
    SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    look("under the pointer");
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    look("pressed");
    SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    properties();
    c->Write(kPropDisabled, true);
    look("disabled");
    return seen;
}

TEST(KindMemberTest, EverySettingAKindListsChangesWhatItsControlDoes) {
    HRESULT com = CoInitialize(nullptr);
    for (const KindInfo* kind : InstallerKinds()) {
        const KindCase* c = nullptr;
        for (const KindCase& candidate : kKindCases)
            if (strcmp(candidate.kind, kind->name) == 0) c = &candidate;
        bool hasKeys = std::any_of(kind->members.begin(), kind->members.end(),
                                   [](const KindMember& m) { return m.key != nullptr; });
        if (!c) {
            EXPECT_FALSE(hasKeys) << kind->name << " has settings and no row in this test";
            continue;
        }
        std::vector<std::string> base = Observe(FormWith(*c, nullptr));
        ASSERT_GT(base.size(), 1u) << kind->name << ": " << base[0];
        for (const KindMember& m : kind->members) {
            if (!m.key) continue;
            bool listed = std::any_of(c->settings.begin(), c->settings.end(),
                                      [&](const Setting& s) { return strcmp(s.key, m.key) == 0; });
            if (!listed) {
                ADD_FAILURE() << kind->name << "." << m.key << " has no other value in this test";
                continue;
            }
            std::vector<std::string> changed = Observe(FormWith(*c, m.key));
            ASSERT_GT(changed.size(), 1u) << kind->name << "." << m.key << ": " << changed[0];
            EXPECT_NE(changed, base) << kind->name << "." << m.key << " changes nothing";
        }
        // And the form data has no setting for the kind that the kind does not list.
        for (const Setting& s : c->settings) {
            bool member = std::any_of(kind->members.begin(), kind->members.end(), [&](const KindMember& m) {
                return m.key && strcmp(m.key, s.key) == 0;
            });
            EXPECT_TRUE(member) << kind->name << "." << s.key << " is not a member of the kind";
        }
    }
    if (SUCCEEDED(com)) CoUninitialize();
}

// Keys that nothing reads are refused, with the line and the key.
TEST(KindMemberTest, KeysNothingReadsAreRefused) {
    const char* const kUnread[][2] = {
        {"control C TransLabel\n rect 0 0 5 5\n name \"透明标签2\"\n", "unknown setting name for TransLabel"},
        {"control C Tab\n rect 0 0 5 5\n pages \"a\"\n font default\n", "unknown setting font for Tab"},
        {" font default\n", "unknown setting font for window"},
        {" visible yes\n", "unknown setting visible for window"},
    };
    for (const auto& [lines, why] : kUnread) {
        std::string text =
            std::string("form 1\nwindow W\n class \"c\"\n title \"t\"\n rect 0 0 9 9\n") + lines + "end\n";
        std::string error;
        EXPECT_FALSE(ParseFormData(text, InstallerKinds(), &error)) << lines;
        EXPECT_NE(error.find(why), std::string::npos) << error;
    }
}

}  // namespace
