#include "extract/Zip.h"
#include "window/Button.h"
#include "window/CheckBox.h"
#include "window/EditBox.h"
#include "window/Label.h"
#include "window/PicBox.h"
#include "window/PicBtn.h"
#include "window/ProcessBar.h"
#include "window/Tab.h"
#include "window/TransLabel.h"

namespace {

// One line a kind.
const KindInfo* const kRegistry[] = {
    &TransLabel::kKind, &PicBtn::kKind, &Tab::kKind,      &Label::kKind,      &PicBox::kKind,
    &EditBox::kKind,    &Button::kKind, &CheckBox::kKind, &ProcessBar::kKind, &Zip::kKind,
};

}  // namespace

const KindInfo* FindKind(std::string_view name) {
    for (const KindInfo* kind : kRegistry)
        if (name == kind->name) return kind;
    return nullptr;
}

std::unique_ptr<Control> CreateControlOfKind(Form& form, const ControlDesc& desc) {
    // The form data admits no other kind than those of the registry.
    return FindKind(desc.kind)->create(form, desc);
}
