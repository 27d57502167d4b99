#include "window/Tab.h"

#include "window/Accessible.h"

#include <oleacc.h>

#include <algorithm>

const KindInfo Tab::kKind{"Tab", kMembers, MakeControl<Tab>, &kTitles};

Tab::Tab(ControlHost& form, const ControlDesc& desc) : Control(form, desc) {
    const Settings& s = desc.settings;
    strip_ = s.Int(kStrip, 0);
    multiLine_ = s.Flag(kMultiLine);
    if (const SettingValues* pages = s.Find(kTitles)) titles_ = *pages;
    hideHeaders_ = s.Flag(kHeadersHidden, true);
    fill_ = s.Flag(kFill);
    fillColour_ = s.Colour(kFillColour, fillColour_);
    current_ = std::clamp(s.Int(kCurrentPage, 0), 0, std::max(PageCount() - 1, 0));
}

bool Tab::Create(HWND parent) {
    return CreateOwnWindow(parent, WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
}

void Tab::Paint(HDC hdc, bool ownOnly) {
    if (!ownOnly) PaintBeneath(hdc);
    if (!hideHeaders_ || !fill_) return;
    RECT client;
    GetClientRect(hwnd_, &client);
    SetDCBrushColor(hdc, form_.HighContrast() ? GetSysColor(COLOR_WINDOW) : fillColour_);
    FillRect(hdc, &client, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

AccessibleLook Tab::Accessibility() const {
    // Assistive technology finds the page shown, by its title; it takes no focus.
    const char* title = current_ < PageCount() ? titles_[current_].c_str() : "";
    return {ROLE_SYSTEM_PROPERTYPAGE, WideFromGbk(title), L""};
}

void Tab::SetPage(int page) {
    // The focus on a control of the page that goes moves to the first tab stop
    // of the new page (the progress bar, the finish button), so that a screen
    // reader says where the installation is and a key presses what is there.
    HWND focus = GetFocus();
    bool focusHere = focus && (focus == hwnd_ || IsChild(hwnd_, focus));
    current_ = std::clamp(page, 0, std::max(PageCount() - 1, 0));
    // Hide first, then show, so two pages never show at once. The controls on the
    // pages are the child windows (one not made yet is made as ShouldShow says).
    for (bool shownPage : {false, true}) {
        for (HWND h = hwnd_ ? GetWindow(hwnd_, GW_CHILD) : nullptr; h; h = GetWindow(h, GW_HWNDNEXT)) {
            Control* c = form_.FromHwnd(h);
            if (c && (c->Desc().page == current_) == shownPage) c->UpdateShown();
        }
    }
    if (focusHere && (focus == hwnd_ || !IsWindowVisible(focus))) form_.FocusFirstTabStop();
}

PropertyValue Tab::ReadOwn(int index) const {
    switch (index) {
        case kStrip: return strip_;
        case kMultiLine: return multiLine_;
        case kTitles: {
            // The titles as one text, one line a page.
            std::string all;
            for (const std::string& t : titles_) {
                if (!all.empty()) all += "\r\n";
                all += t;
            }
            return CopyOrNone(all.c_str());
        }
        case kCurrentPage: return static_cast<int32_t>(current_);
        case kHeadersHidden: return hideHeaders_;
        case kFill: return fill_;
        case kFillColour: return static_cast<int32_t>(fillColour_);
    }
    return {};
}

void Tab::WriteOwn(int index, const PropertyInput& value) {
    switch (index) {
        case kStrip: strip_ = AsInt(value); break;
        case kMultiLine: multiLine_ = AsBool(value); break;
        case kCurrentPage: SetPage(AsInt(value)); break;
        case kHeadersHidden:
            hideHeaders_ = AsBool(value);
            RepaintNow();
            break;
        case kFill:
            fill_ = AsBool(value);
            RepaintNow();
            break;
        case kFillColour:
            fillColour_ = static_cast<COLORREF>(AsInt(value));
            RepaintNow();
            break;
    }
}
