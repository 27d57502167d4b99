// The page container: a headerless container of pages. Only the controls of the
// current page are shown. Own properties: 8 tab-strip position, 9 multi-line strip,
// 10 font, 11 page titles, 12 current page, 13 headers hidden, 14 fill background,
// 15 fill colour.
#pragma once

#include "window/Control.h"

#include <string>
#include <vector>

class Tab : public Control {
   public:
    static const KindInfo kKind;
    // Own properties, by the index that ReadProperty and WriteProperty use.
    static constexpr int kStrip = 8;
    static constexpr int kMultiLine = 9;
    static constexpr int kFont = 10;
    static constexpr int kTitles = 11;
    static constexpr int kCurrentPage = 12;
    static constexpr int kHeadersHidden = 13;
    static constexpr int kFill = 14;
    static constexpr int kFillColour = 15;

    Tab(Form& form, const ControlDesc& desc);
    bool Create(HWND parent) override;
    bool PaintsOwnLook() const override { return true; }
    void Paint(HDC hdc, bool ownOnly) override;

    int CurrentPage() const { return current_; }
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
    std::vector<std::string> titles_;
    int current_ = 0;
    bool hideHeaders_ = true;
    bool fill_ = false;
    COLORREF fillColour_ = RGB(0x80, 0x80, 0x80);
};
