// The window descriptions of the form data: what StartupWindow and its controls look
// like and which handler each event is bound to. The data is read from the
// executable's resources at start-up and checked line by line before anything is
// created, so a damaged description is an error, not a crash.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The raw values of one setting: the words and quoted texts that follow its key.
using SettingValues = std::vector<std::string>;

class Settings {
   public:
    bool Has(const std::string& key) const { return Find(key) != nullptr; }
    const SettingValues* Find(const std::string& key) const;
    std::string String(const std::string& key, const std::string& fallback = {}) const;
    int Int(const std::string& key, int fallback = 0, size_t index = 0) const;
    bool Flag(const std::string& key, bool fallback = false) const;
    // #RRGGBB as a COLORREF value (0x00BBGGRR); fallback when the key is absent.
    unsigned long Colour(const std::string& key, unsigned long fallback, size_t index = 0) const;
    // A key set again keeps its last values.
    void Set(const std::string& key, SettingValues values);

   private:
    // A control has a handful of settings: looked up in order.
    std::vector<std::pair<std::string, SettingValues>> values_;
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
    std::string parent;  // empty: the window itself; otherwise the id of a Tab
    int page = -1;       // the page of the parent Tab
    int left = 0, top = 0, width = 0, height = 0;
    bool visible = true;
    bool disabled = false;
    bool tabStop = false;
    Settings settings;  // name, texts, colours, fonts and the kind's own settings
};

struct BindingDesc {
    std::string control;  // empty: the window's own event
    int event = 0;
    std::string handler;  // empty: no handler bound
};

struct WindowDesc {
    std::string id;
    Settings settings;
    std::vector<ControlDesc> controls;  // stacking order within each parent, topmost first
    std::vector<BindingDesc> bindings;

    const ControlDesc* FindControl(std::string_view controlId) const;
};

struct FormData {
    std::vector<WindowDesc> windows;
    const WindowDesc* FindWindowDesc(std::string_view windowId) const;
};

// Parses and checks the form data; nullopt when it cannot be read. `error` says why,
// for tests and for whoever edits the description.
struct KindInfo;
// `kinds`: the kinds of control the reader admits, with the settings each takes.
std::optional<FormData> ParseFormData(std::string_view bytes, std::span<const KindInfo* const> kinds,
                                      std::string* error = nullptr);
