// Reading and checking the form data.
#include "app/Handlers.h"
#include "app/Runtime.h"
#include "window/FormData.h"

#include <gtest/gtest.h>

namespace {

TEST(FormDataTest, TheInstallerFormDescribesStartupWindow) {
    std::string error;
    auto form = ParseFormData(LoadFormDataResource(), InstallerKinds(), &error);
    ASSERT_TRUE(form) << error;
    const WindowDesc* w = form->FindWindowDesc("StartupWindow");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->settings.String("class"), "Install");
    EXPECT_EQ(w->settings.String("title"), "Orvik Browser 安装 - Vorendalix Software Setup");
    ASSERT_EQ(w->controls.size(), 19u);
    // Stacking among the window's own children, topmost first.
    std::vector<std::string> top;
    for (const ControlDesc& c : w->controls)
        if (c.parent.empty()) top.push_back(c.id);
    EXPECT_EQ(top, (std::vector<std::string>{"TransLabel2", "TransLabel1", "PicBox1", "Tab1", "Label1"}));
    const ControlDesc* edit = w->FindControl("EditBox1");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->settings.String("text"), "C:\\Program Files\\OrvikBrowser");
    EXPECT_EQ(edit->page, 0);
    EXPECT_EQ(w->FindControl("ZIP1")->page, 1);
    EXPECT_FALSE(w->FindControl("ZIP1")->visible);
    EXPECT_TRUE(w->FindControl("CheckBox1")->disabled);
    EXPECT_TRUE(ResolveHandlers(*form, InstallerHandlers(), &error)) << error;
    ASSERT_EQ(w->bindings.size(), 5u);
    EXPECT_EQ(w->bindings[3].control, "TransLabel4");
    EXPECT_EQ(w->bindings[3].event, -1);
    EXPECT_EQ(w->bindings[3].handler, "HandleHomePageLink");
}

TEST(FormDataTest, DamagedDescriptionsAreRefused) {
    const std::string good =
        "form 1\nwindow W\n class \"c\"\n title \"t\"\n rect 0 0 10 10\n"
        "control T1 Tab\n rect 0 0 5 5\n pages \"a\" \"b\"\n"
        "control E1 EditBox\n parent T1\n page 1\n rect 1 1 2 2\n"
        "bind E1 click \"H\"\nend\n";
    ASSERT_TRUE(ParseFormData(good, InstallerKinds()));
    const std::pair<const char*, std::string> damaged[] = {
        {"empty", ""},
        {"no header", good.substr(good.find('\n') + 1)},
        {"cut short", good.substr(0, good.size() - 4)},
        {"data after end", good + "window X\n"},
        {"unknown kind",
         "form 1\nwindow W\n class \"c\"\n title \"t\"\n rect 0 0 1 1\ncontrol A Slider\nend\n"},
        {"a key nothing reads",
         "form 1\nwindow W\n class \"c\"\n title \"t\"\n rect 0 0 1 1\n placement normal\nend\n"},
        {"another kind's key",
         "form 1\nwindow W\n class \"c\"\n title \"t\"\n rect 0 0 1 1\ncontrol L Label\n rect 0 0 1 1\n "
         "pages \"a\"\nend\n"},
        {"unknown key",
         "form 1\nwindow W\n class \"c\"\n title \"t\"\n rect 0 0 1 1\n colour #FFFFFF\nend\n"},
        {"bad colour",
         "form 1\nwindow W\n class \"c\"\n title \"t\"\n rect 0 0 1 1\ncontrol L TransLabel\n rect 0 0 1 1\n "
         "color #FFF\nend\n"},
        {"rect of three", "form 1\nwindow W\n class \"c\"\n title \"t\"\n rect 0 0 1\nend\n"},
        {"unterminated text", "form 1\nwindow W\n class \"c\n title \"t\"\n rect 0 0 1 1\nend\n"},
        {"control without rect",
         "form 1\nwindow W\n class \"c\"\n title \"t\"\n rect 0 0 1 1\ncontrol L Label\nend\n"},
        {"page out of range",
         [&] {
             std::string s = good;
             s.replace(s.find("page 1"), 6, "page 2");
             return s;
         }()},
        {"parent unknown",
         [&] {
             std::string s = good;
             s.replace(s.find("parent T1"), 9, "parent T9");
             return s;
         }()},
        {"parent of a kind that holds no pages",
         "form 1\nwindow W\n class \"c\"\n title \"t\"\n rect 0 0 10 10\ncontrol L1 Label\n rect 0 0 5 5\n"
         "control E1 EditBox\n parent L1\n page 0\n rect 1 1 2 2\nend\n"},
        {"binding of unknown control",
         [&] {
             std::string s = good;
             s.replace(s.find("bind E1"), 7, "bind Q1");
             return s;
         }()},
        {"event by number",
         [&] {
             std::string s = good;
             s.replace(s.find("bind E1 click"), 13, "bind E1 0");
             return s;
         }()},
        {"unknown event",
         [&] {
             std::string s = good;
             s.replace(s.find("bind E1 click"), 13, "bind E1 press");
             return s;
         }()},
        {"duplicate id",
         [&] {
             std::string s = good;
             s.replace(s.find("control E1"), 10, "control T1");
             return s;
         }()},
    };
    for (const auto& [why, text] : damaged) EXPECT_FALSE(ParseFormData(text, InstallerKinds())) << why;
}

TEST(FormDataTest, UnknownHandlerNamesAreRefused) {
    auto form = ParseFormData(
        "form 1\nwindow W\n class \"c\"\n title \"t\"\n rect 0 0 1 1\nbind - queryclose \"Nope\"\n"
        "bind - destroyed \"\"\nend\n",
        InstallerKinds());
    ASSERT_TRUE(form);
    EXPECT_FALSE(ResolveHandlers(*form, InstallerHandlers()));
    form->windows[0].bindings.erase(form->windows[0].bindings.begin());
    EXPECT_TRUE(ResolveHandlers(*form, InstallerHandlers()));  // an empty name binds nothing
}

}  // namespace
