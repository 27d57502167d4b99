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

std::unique_ptr<Control> CreateControlOfKind(Form& form, const ControlDesc& desc) {
    const std::string& k = desc.kind;
    if (k == "TransLabel") return std::make_unique<TransLabel>(form, desc);
    if (k == "PicBtn") return std::make_unique<PicBtn>(form, desc);
    if (k == "Tab") return std::make_unique<Tab>(form, desc);
    if (k == "Label") return std::make_unique<Label>(form, desc);
    if (k == "PicBox") return std::make_unique<PicBox>(form, desc);
    if (k == "EditBox") return std::make_unique<EditBox>(form, desc);
    if (k == "Button") return std::make_unique<Button>(form, desc);
    if (k == "CheckBox") return std::make_unique<CheckBox>(form, desc);
    if (k == "ProcessBar") return std::make_unique<ProcessBar>(form, desc);
    // The form data admits no other kind.
    return std::make_unique<Zip>(form, desc);
}
