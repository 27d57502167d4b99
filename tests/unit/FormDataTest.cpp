// Reading and checking the form data.
#include "app/Handlers.h"
#include "app/Runtime.h"
#include "window/FormData.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Takes the resource through ParseFormData and then ResolveHandlers, and pins values of the parsed
// form. A change to the form's controls, stacking, page layout or bindings needs the matching
// change here.
TEST(FormDataTest, TheInstallerFormDescribesStartupWindow) {
    std::string error;
    auto form = ParseFormData(LoadFormDataResource(), InstallerKinds(), &error);
    ASSERT_TRUE(form) << error;
    const WindowDesc* w = form->FindWindowDesc("StartupWindow");
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->settings.String("class"), "Install");
    EXPECT_STREQ(w->settings.String("title"), "Orvik Browser 安装 - Vorendalix Software Setup");
    ASSERT_EQ(w->controls.size(), 19u);
    // Stacking among the window's own children, topmost first.
    std::vector<std::string> top;
    // An empty parent marks a direct child of the window. Controls that lie on a page of another
    // control are skipped, and the order of w->controls is kept, so the list compared below is
    // also the form's own stacking order.
    for (const ControlDesc& c : w->controls)
        if (c.parent.empty()) top.push_back(c.id);
    EXPECT_EQ(top, (std::vector<std::string>{"TransLabel2", "TransLabel1", "PicBox1", "Tab1", "Label1"}));
    const ControlDesc* edit = w->FindControl("EditBox1");
    ASSERT_NE(edit, nullptr);
    EXPECT_STREQ(edit->settings.String("text"), "C:\\Program Files\\OrvikBrowser");
    // Pages count from 0: EditBox1 lies on the first page and ZIP1 on the second.
    EXPECT_EQ(edit->page, 0);
    EXPECT_EQ(w->FindControl("ZIP1")->page, 1);
    EXPECT_FALSE(w->FindControl("ZIP1")->visible);
    EXPECT_TRUE(w->FindControl("CheckBox1")->disabled);
    EXPECT_TRUE(ResolveHandlers(*form, InstallerHandlers(), &error)) << error;
    // Must stop the test on failure, since bindings[3] is read next and a shorter list would be
    // indexed past its end.
    ASSERT_EQ(w->bindings.size(), 5u);
    EXPECT_EQ(w->bindings[3].control, "TransLabel4");
    EXPECT_EQ(w->bindings[3].event, -1);
    EXPECT_EQ(w->bindings[3].handler, "HandleHomePageLink");
}

// Each damaged description is refused with its reason and the line that holds the
// fault (the good one's lines: 6 control T1, 9 control E1, 10 parent, 11 page,
// 13 bind, 14 end).
TEST(FormDataTest, DamagedDescriptionsAreRefusedWithTheirLine) {
    // Most rows below are this text with one change, so a line added here shifts the line numbers
    // they expect. T1 has two pages, which makes 0 and 1 the valid page numbers and 2 the first
    // one out of range.
    const std::string good =
        "form 1\nwindow W\n class \"c\"\n title \"t\"\n rect 0 0 10 10\n"
        "control T1 Tab\n rect 0 0 5 5\n pages \"a\" \"b\"\n"
        "control E1 EditBox\n parent T1\n page 1\n rect 1 1 2 2\n"
        "bind E1 click \"H\"\nend\n";
    // The unchanged text has to parse; otherwise a row could be refused for a fault that all of
    // them share.
    ASSERT_TRUE(ParseFormData(good, InstallerKinds()));
    // Works on a copy and replaces only the first match, so the text given as from must first
    // occur at the intended place. "page 1" does not match the earlier "pages" line. Text that is
    // not found makes replace throw instead of leaving the row undamaged.
    auto changed = [&](const char* from, const char* to) {
        std::string s = good;
        s.replace(s.find(from), strlen(from), to);
        return s;
    };
    const std::string header = "form 1\nwindow W\n class \"c\"\n title \"t\"\n rect 0 0 1 1\n";
    struct Damaged {
        const char* name;
        std::string text;
        const char* error;
    };
    const Damaged damaged[] = {
        {"empty", "", "line 0: empty form data"},
        {"no header", good.substr(good.find('\n') + 1), "line 1: not form data of version 1"},
        {"cut short", good.substr(0, good.size() - 4), "line 13: form data cut short (no end)"},
        {"data after end", good + "window X\n", "line 15: data after end"},
        {"unknown kind", header + "control A Slider\nend\n", "line 6: control takes an id and a known kind"},
        {"a key nothing reads", header + " placement normal\nend\n",
         "line 6: unknown setting placement for window"},
        {"another kind's key", header + "control L Label\n rect 0 0 1 1\n pages \"a\"\nend\n",
         "line 8: unknown setting pages for Label"},
        {"unknown key", header + " colour #FFFFFF\nend\n", "line 6: unknown setting colour for window"},
        {"bad colour", header + "control L TransLabel\n rect 0 0 1 1\n color #FFF\nend\n",
         "line 8: bad value for color"},
        {"rect of three", "form 1\nwindow W\n class \"c\"\n title \"t\"\n rect 0 0 1\nend\n",
         "line 5: bad value for rect"},
        {"unterminated text", "form 1\nwindow W\n class \"c\n title \"t\"\n rect 0 0 1 1\nend\n",
         "line 3: unterminated text"},
        {"window without title", "form 1\nwindow W\n class \"c\"\n rect 0 0 1 1\nend\n",
         "line 2: window W lacks class, title or rect"},
        {"control without rect", header + "control L Label\nend\n", "line 6: control L has no rect"},
        {"page out of range", changed("page 1", "page 2"),
         "line 11: control E1 lies on a page its parent does not have"},
        {"no page", changed(" page 1\n", ""), "line 10: control E1 lies on a page its parent does not have"},
        {"parent unknown", changed("parent T1", "parent T9"),
         "line 10: control E1 names no control that holds pages before it as its parent"},
        {"parent of a kind that holds no pages",
         "form 1\nwindow W\n class \"c\"\n title \"t\"\n rect 0 0 10 10\ncontrol L1 Label\n rect 0 0 5 5\n"
         "control E1 EditBox\n parent L1\n page 0\n rect 1 1 2 2\nend\n",
         "line 9: control E1 names no control that holds pages before it as its parent"},
        {"binding of unknown control", changed("bind E1", "bind Q1"),
         "line 13: binding names unknown control Q1"},
        {"event by number", changed("bind E1 click", "bind E1 0"), "line 13: unknown control event 0"},
        {"unknown event", changed("bind E1 click", "bind E1 press"), "line 13: unknown control event press"},
        {"a control's event for the window", changed("bind E1 click", "bind - click"),
         "line 13: unknown window event click"},
        {"bind without handler", changed("bind E1 click \"H\"", "bind E1 click"),
         "line 13: bind takes a control, an event name and a handler name"},
        {"duplicate id", changed("control E1", "control T1"), "line 9: control T1 appears twice"},
    };
    // Each row gets a fresh error string, so a message left by the row before cannot satisfy the
    // comparison. The row's name tells which one failed.
    for (const Damaged& row : damaged) {
        std::string error;
        EXPECT_FALSE(ParseFormData(row.text, InstallerKinds(), &error)) << row.name;
        EXPECT_EQ(error, row.error) << row.name;
    }
}

// The parser accepts a handler name that nothing provides; names are checked only when
// ResolveHandlers matches them against the table. One unknown name makes the whole call fail.
TEST(FormDataTest, UnknownHandlerNamesAreRefused) {
    auto form = ParseFormData(
        "form 1\nwindow W\n class \"c\"\n title \"t\"\n rect 0 0 1 1\nbind - queryclose \"Nope\"\n"
        "bind - destroyed \"\"\nend\n",
        InstallerKinds());
    ASSERT_TRUE(form);
    EXPECT_FALSE(ResolveHandlers(*form, InstallerHandlers()));
    // Removes the "Nope" binding, leaving only the one with the empty name. The second call then
    // succeeds on the same form, which shows that the first refusal came from "Nope" alone.
    form->windows[0].bindings.erase(form->windows[0].bindings.begin());
    EXPECT_TRUE(ResolveHandlers(*form, InstallerHandlers()));  // an empty name binds nothing
}

}  // namespace
