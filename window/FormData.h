// The window descriptions of the form data: what StartupWindow and its controls look
// like and which handler each event is bound to. The data is read from the
// executable's resources at start-up and checked line by line before anything is
// created, so a damaged description is an error, not a crash.
#pragma once

#include "base/Property.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One member of a control kind (or of the window, or of every control), declared
// once, in the kind's header: a setting of the form data (its key and the type of
// its values), an own property (the index through which ReadProperty and
// WriteProperty reach it), or both; what it is follows each as a comment. The form
// data reader admits the keys of a kind's members and no others. Types: t one
// quoted text, T one or more, i a number, r four numbers, c a colour #RRGGBB, C
// three colours, f a font, b yes/no, w one word.
inline constexpr int kNoProperty = -1;
struct KindMember {
    const char* key;  // null: a property only
    char type;        // of the key's values; 0 for a property only
    int property;     // kNoProperty: a setting only
    constexpr operator int() const { return property; }
};

// The settings of the window itself.
struct WindowSettings {
    static constexpr KindMember kClass{"class", 't', kNoProperty};      // window class name
    static constexpr KindMember kTitle{"title", 't', kNoProperty};      // title
    static constexpr KindMember kRect{"rect", 'r', kNoProperty};        // outer rectangle at 96 DPI
    static constexpr KindMember kSysMenu{"sysmenu", 'b', kNoProperty};  // system menu and close box (yes)
    static constexpr KindMember kMinBox{"minbox", 'b', kNoProperty};    // minimise box (no)
    static constexpr KindMember kMaxBox{"maxbox", 'b', kNoProperty};    // maximise box (no)
    static constexpr KindMember kTaskbar{"taskbar", 'b', kNoProperty};  // button on the taskbar (yes)
    static constexpr KindMember kIcon{"icon", 'w', kNoProperty};        // icon resource, both sizes
    static constexpr KindMember kTopmost{"topmost", 'b', kNoProperty};  // always on top (no)
    static constexpr KindMember kMembers[] = {kClass,  kTitle,   kRect, kSysMenu, kMinBox,
                                              kMaxBox, kTaskbar, kIcon, kTopmost};
};

// The settings every control takes, three of them also common properties.
struct CommonSettings {
    static constexpr KindMember kParent{"parent", 'w', kNoProperty};     // the control whose page it lies on
    static constexpr KindMember kPage{"page", 'i', kNoProperty};         // that page
    static constexpr KindMember kRect{"rect", 'r', kNoProperty};         // left top width height at 96 DPI
    static constexpr KindMember kVisible{"visible", 'b', kPropVisible};  // shown when its page is (yes)
    static constexpr KindMember kDisabled{"disabled", 'b', kPropDisabled};  // greyed, no input (no)
    static constexpr KindMember kTabStop{"tabstop", 'b', kNoProperty};      // reached by Tab (no)
    static constexpr KindMember kPointer{"pointer", 'w', kPropPointer};     // arrow, hand or ibeam
    // What assistive technology reads as its name, where what it shows names it
    // not at all or wrongly (a folder box beside its label, a "..." button).
    static constexpr KindMember kSpokenName{"spokenname", 't', kNoProperty};
    static constexpr KindMember kMembers[] = {kParent,   kPage,    kRect,    kVisible,
                                              kDisabled, kTabStop, kPointer, kSpokenName};
};

// The raw values of one setting: the words and quoted texts that follow its key.
using SettingValues = std::vector<std::string>;

class Settings {
   public:
    bool Has(const char* key) const { return Find(key) != nullptr; }
    const SettingValues* Find(const char* key) const;
    // The first value; empty when the key is absent.
    const char* String(const char* key) const;
    int Int(const char* key, int fallback = 0, size_t index = 0) const;
    bool Flag(const char* key, bool fallback = false) const;
    // #RRGGBB as a COLORREF value (0x00BBGGRR); fallback when the key is absent.
    unsigned long Colour(const char* key, unsigned long fallback, size_t index = 0) const;
    // The same by the key of a member; always inline, so that a read passes the key
    // itself and the member needs no copy in the program.
    [[gnu::always_inline]] bool Has(const KindMember& m) const { return Has(m.key); }
    [[gnu::always_inline]] const SettingValues* Find(const KindMember& m) const { return Find(m.key); }
    [[gnu::always_inline]] const char* String(const KindMember& m) const { return String(m.key); }
    [[gnu::always_inline]] int Int(const KindMember& m, int fallback = 0, size_t index = 0) const {
        return Int(m.key, fallback, index);
    }
    [[gnu::always_inline]] bool Flag(const KindMember& m, bool fallback = false) const {
        return Flag(m.key, fallback);
    }
    [[gnu::always_inline]] unsigned long Colour(const KindMember& m, unsigned long fallback,
                                                size_t index = 0) const {
        return Colour(m.key, fallback, index);
    }
    // A key set again keeps its last values; `key` lives as long as the program (a
    // member's).
    void Set(const char* key, SettingValues values);

   private:
    // A control has a handful of settings: looked up in order.
    std::vector<std::pair<const char*, SettingValues>> values_;
};

struct FontDesc {
    bool isDefault = true;  // the system's default GUI font
    int height = 0;         // character height in pixels
    bool bold = false;
    bool underline = false;
};
FontDesc ParseFont(const SettingValues* values);

struct ControlDesc {
    std::string id;      // EditBox1
    std::string kind;    // EditBox
    std::string parent;  // empty: the window itself; otherwise a control that holds pages
    int page = -1;       // the page of the parent
    int left = 0, top = 0, width = 0, height = 0;
    bool visible = true;
    bool disabled = false;
    bool tabStop = false;
    Settings settings;  // every setting of its lines, by key
    // The lines of the form data that say so, for the checks of the whole window.
    int line = 0, parentLine = 0, pageLine = 0;
};

struct BindingDesc {
    std::string control;  // empty: the window's own event
    int event = 0;
    std::string handler;  // empty: no handler bound
    int line = 0;
};

struct WindowDesc {
    std::string id;
    int line = 0;
    Settings settings;
    std::vector<ControlDesc> controls;  // stacking order within each parent, topmost first
    std::vector<BindingDesc> bindings;

    const ControlDesc* FindControl(std::string_view controlId) const;
};

struct FormData {
    std::vector<WindowDesc> windows;
    const WindowDesc* FindWindowDesc(std::string_view windowId) const;
};

// What a kind of control is, declared once in its own header: its name in the form
// data, its members, how one is made, and, for a kind that holds pages, the member
// that lists them (other controls then name it as their "parent" and lie on one of
// its pages). The reader admits the kinds and keys listed so; the window makes its
// controls through them.
class Control;
class ControlHost;

struct KindInfo {
    const char* name;
    std::span<const KindMember> members;
    std::unique_ptr<Control> (*create)(ControlHost& form, const ControlDesc& desc);
    const KindMember* pages = nullptr;
};
template <typename Kind>
std::unique_ptr<Control> MakeControl(ControlHost& form, const ControlDesc& desc) {
    return std::make_unique<Kind>(form, desc);
}

// The kind of that name among `kinds`; null when none is.
const KindInfo* FindKind(std::span<const KindInfo* const> kinds, std::string_view name);

// Parses and checks the form data; nullopt when it cannot be read. `error` says why,
// for tests and for whoever edits the description. `kinds`: the kinds of control the
// reader admits, with the settings each takes.
std::optional<FormData> ParseFormData(std::string_view bytes, std::span<const KindInfo* const> kinds,
                                      std::string* error = nullptr);
