#include "app/Zip.h"
#include "window/Button.h"
#include "window/CheckBox.h"
#include "window/EditBox.h"
#include "window/Label.h"
#include "window/PicBox.h"
#include "window/PicBtn.h"
#include "window/ProcessBar.h"
#include "window/Tab.h"
#include "window/TransLabel.h"

#include "app/Runtime.h"

namespace {

// The kinds this installer's windows are made of: one line a kind.
const KindInfo* const kRegistry[] = {
    &TransLabel::kKind, &PicBtn::kKind, &Tab::kKind,      &Label::kKind,      &PicBox::kKind,
    &EditBox::kKind,    &Button::kKind, &CheckBox::kKind, &ProcessBar::kKind, &Zip::kKind,
};

}  // namespace

std::span<const KindInfo* const> InstallerKinds() {
    return kRegistry;
}
