// The page container: a headerless container of pages. Only the controls of the
// current page are shown. The tab-strip settings are stored, never drawn.
#pragma once

#include "window/Control.h"

#include <span>
#include <string>

class Tab : public Control {
   public:
    // Its settings and own properties (window/FormData.h).
    static constexpr KindMember kStrip{"strip", 'i', 8};          // strip at 0 top, 1 bottom, 2 left, 3 right
    static constexpr KindMember kMultiLine{"multiline", 'b', 9};  // multi-line strip
    static constexpr KindMember kTitles{"pages", 'T', 11};        // page titles (read: one line a page)
    static constexpr KindMember kCurrentPage{"current", 'i', 12};        // current page, clamped
    static constexpr KindMember kHeadersHidden{"hideheaders", 'b', 13};  // headers hidden (yes)
    static constexpr KindMember kFill{"fill", 'b', 14};  // fill the background while headers are hidden
    static constexpr KindMember kFillColour{"fillcolor", 'c', 15};  // fill colour
    static constexpr KindMember kMembers[] = {kStrip,         kMultiLine, kTitles,    kCurrentPage,
                                              kHeadersHidden, kFill,      kFillColour};
    static const KindInfo kKind;

    Tab(ControlHost& form, const ControlDesc& desc);
    bool Create(HWND parent) override;
    void Paint(HDC hdc, bool ownOnly) override;
    AccessibleLook Accessibility() const override;

    int ShownPage() const override { return current_; }
    int PageCount() const { return static_cast<int>(titles_.size()); }
    // Clamps into 0..last, hides the other pages' controls and shows the new page's
    // stored-visible ones without activating them; the focus is left alone.
    void SetPage(int page);

   protected:
    PropertyValue ReadOwn(int index) const override;
    void WriteOwn(int index, const PropertyInput& value) override;

   private:
    int32_t strip_ = 0;
    bool multiLine_ = false;
    std::span<const std::string> titles_;  // the form data's, which outlives the control
    int current_ = 0;
    bool hideHeaders_ = true;
    bool fill_ = false;
    COLORREF fillColour_ = RGB(0x80, 0x80, 0x80);
};
