#include "window/FormData.h"

#include "base/EventResult.h"
#include "base/Format.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

namespace {

std::optional<int> EventNamed(const std::string& name, bool ofWindow) {
    for (const EventKind& e :
         ofWindow ? std::span<const EventKind>(kWindowEvents) : std::span(kControlEvents))
        if (name == e.name) return e.number;
    return std::nullopt;
}

struct Token {
    std::string text;
    bool quoted = false;
};

bool Tokenize(std::string_view line, std::vector<Token>& out) {
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '"') {
            // Quoted texts hold GBK bytes; a trail byte is never a quote (it is 0x40 or above).
            size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) return false;
            out.push_back({std::string(line.substr(i + 1, end - i - 1)), true});
            i = end + 1;
        } else if (c == ';') {
            break;
        } else {
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
            out.push_back({std::string(line.substr(i, end - i)), false});
            i = end;
        }
    }
    return true;
}

bool IsNumber(const Token& t) {
    if (t.quoted || t.text.empty()) return false;
    size_t start = t.text[0] == '-' ? 1 : 0;
    if (start == t.text.size() || t.text.size() > 11) return false;
    for (size_t i = start; i < t.text.size(); ++i)
        if (t.text[i] < '0' || t.text[i] > '9') return false;
    return true;
}

bool IsColour(const Token& t) {
    if (t.quoted || t.text.size() != 7 || t.text[0] != '#') return false;
    return strspn(t.text.c_str() + 1, "0123456789ABCDEFabcdef") == 6;
}

bool IsWord(const Token& t) {
    return !t.quoted && !t.text.empty();
}

bool IsFlag(const Token& t) {
    return !t.quoted && (t.text == "yes" || t.text == "no");
}

bool IsFont(const std::vector<Token>& v) {
    if (v.size() == 1 && !v[0].quoted && v[0].text == "default") return true;
    if (v.empty() || !IsNumber(v[0])) return false;
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i].quoted || (v[i].text != "bold" && v[i].text != "underline" && v[i].text != "normal"))
            return false;
    return true;
}

bool Matches(char type, const std::vector<Token>& v) {
    auto all = [&](bool (*pred)(const Token&), size_t count) {
        if (v.size() != count) return false;
        for (const Token& t : v)
            if (!pred(t)) return false;
        return true;
    };
    switch (type) {
        case 't': return v.size() == 1 && v[0].quoted;
        case 'T': {
            if (v.empty()) return false;
            for (const Token& t : v)
                if (!t.quoted) return false;
            return true;
        }
        case 'i': return all(IsNumber, 1);
        case 'r': return all(IsNumber, 4);
        case 'c': return all(IsColour, 1);
        case 'C': return all(IsColour, 3);
        case 'f': return IsFont(v);
        case 'b': return all(IsFlag, 1);
        case 'w': return all(IsWord, 1);
    }
    return false;
}

// The type of a setting: the window's own, one every control takes, or one of the
// kind's members; 0 for a setting nothing reads.
char TypeOf(std::span<const KindMember> members, const std::string& key) {
    for (const KindMember& m : members)
        if (m.key && key == m.key) return m.type;
    return 0;
}

char TypeOf(std::span<const KindInfo* const> kinds, const std::string& kind, const std::string& key) {
    if (kind == "window") return TypeOf(WindowSettings::kMembers, key);
    if (char type = TypeOf(CommonSettings::kMembers, key)) return type;
    const KindInfo* info = FindKind(kinds, kind);
    return info ? TypeOf(info->members, key) : 0;
}

// The checks that need the whole window: a rectangle for every control, parents of
// a kind that holds pages, of the same window and declared before their pages, pages
// in range, bindings that name existing controls. A fault is told with the line that
// holds it (the window's, the control's, its parent's or page's, the binding's).
struct Fault {
    int line;
    std::string why;
};
std::optional<Fault> CheckWindow(const WindowDesc& window, std::span<const KindInfo* const> kinds) {
    const Settings& s = window.settings;
    if (!s.Has(WindowSettings::kClass) || !s.Has(WindowSettings::kTitle) || !s.Has(WindowSettings::kRect))
        return Fault{window.line, "window " + window.id + " lacks class, title or rect"};
    for (size_t i = 0; i < window.controls.size(); ++i) {
        const ControlDesc& c = window.controls[i];
        if (!c.settings.Has(CommonSettings::kRect)) return Fault{c.line, "control " + c.id + " has no rect"};
        for (size_t j = 0; j < i; ++j) {
            if (window.controls[j].id == c.id) return Fault{c.line, "control " + c.id + " appears twice"};
        }
        if (c.parent.empty()) continue;
        const ControlDesc* parent = window.FindControl(c.parent);
        const KindInfo* parentKind = parent ? FindKind(kinds, parent->kind) : nullptr;
        if (!parent || !parentKind || !parentKind->pages || parent >= &c)
            return Fault{c.parentLine,
                         "control " + c.id + " names no control that holds pages before it as its parent"};
        const SettingValues* pages = parent->settings.Find(*parentKind->pages);
        int pageCount = pages ? static_cast<int>(pages->size()) : 0;
        if (c.page < 0 || c.page >= pageCount)
            return Fault{c.pageLine ? c.pageLine : c.parentLine,
                         "control " + c.id + " lies on a page its parent does not have"};
    }
    for (const BindingDesc& b : window.bindings) {
        if (!b.control.empty() && !window.FindControl(b.control))
            return Fault{b.line, "binding names unknown control " + b.control};
    }
    return std::nullopt;
}

}  // namespace

const SettingValues* Settings::Find(const std::string& key) const {
    for (const auto& [name, values] : values_)
        if (name == key) return &values;
    return nullptr;
}

void Settings::Set(const std::string& key, SettingValues values) {
    for (auto& [name, old] : values_)
        if (name == key) {
            old = std::move(values);
            return;
        }
    values_.emplace_back(key, std::move(values));
}

std::string Settings::String(const std::string& key, const std::string& fallback) const {
    const SettingValues* v = Find(key);
    return v && !v->empty() ? (*v)[0] : fallback;
}

int Settings::Int(const std::string& key, int fallback, size_t index) const {
    const SettingValues* v = Find(key);
    return v && index < v->size() ? atoi((*v)[index].c_str()) : fallback;
}

bool Settings::Flag(const std::string& key, bool fallback) const {
    const SettingValues* v = Find(key);
    return v && !v->empty() ? (*v)[0] == "yes" : fallback;
}

unsigned long Settings::Colour(const std::string& key, unsigned long fallback, size_t index) const {
    const SettingValues* v = Find(key);
    if (!v || index >= v->size()) return fallback;
    unsigned long rgb = strtoul((*v)[index].c_str() + 1, nullptr, 16);
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

FontDesc ParseFont(const SettingValues* values) {
    FontDesc font;
    if (!values || values->empty() || (*values)[0] == "default") return font;
    font.isDefault = false;
    font.height = atoi((*values)[0].c_str());
    for (size_t i = 1; i < values->size(); ++i) {
        if ((*values)[i] == "bold") font.bold = true;
        if ((*values)[i] == "underline") font.underline = true;
    }
    return font;
}

const ControlDesc* WindowDesc::FindControl(std::string_view controlId) const {
    for (const ControlDesc& c : controls)
        if (c.id == controlId) return &c;
    return nullptr;
}

const WindowDesc* FormData::FindWindowDesc(std::string_view windowId) const {
    for (const WindowDesc& w : windows)
        if (w.id == windowId) return &w;
    return nullptr;
}

std::optional<FormData> ParseFormData(std::string_view bytes, std::span<const KindInfo* const> kinds,
                                      std::string* error) {
#if defined(ORVIK_TEST_REFUSED_ALLOCATION)
    // A test build only: the reader asks for a block that the heap cannot give.
    auto refused = std::make_unique<char[]>(0x7FFFFFFF);
    refused[0] = 0;
#endif
    FormData form;
    bool sawHeader = false, sawEnd = false;
    WindowDesc* window = nullptr;
    ControlDesc* control = nullptr;
    int lineNo = 0;

    auto fail = [&](const std::string& message) -> std::optional<FormData> {
        if (error) {
            DecimalText number;
            FormatDecimal(lineNo, number);
            *error = std::string("line ") + number + ": " + message;
        }
        return std::nullopt;
    };

    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t eol = bytes.find('\n', pos);
        if (eol == std::string_view::npos) eol = bytes.size();
        std::string_view line = bytes.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNo;

        std::vector<Token> tokens;
        if (!Tokenize(line, tokens)) return fail("unterminated text");
        if (tokens.empty()) continue;
        if (sawEnd) return fail("data after end");
        const Token& head = tokens[0];
        if (head.quoted) return fail("a line must begin with a key");
        std::vector<Token> rest(tokens.begin() + 1, tokens.end());

        if (!sawHeader) {
            if (head.text != "form" || rest.size() != 1 || rest[0].text != "1")
                return fail("not form data of version 1");
            sawHeader = true;
        } else if (head.text == "end") {
            if (!rest.empty()) return fail("end takes nothing");
            sawEnd = true;
        } else if (head.text == "window") {
            if (rest.size() != 1 || !IsWord(rest[0])) return fail("window takes a name");
            form.windows.push_back({});
            window = &form.windows.back();
            window->id = rest[0].text;
            window->line = lineNo;
            control = nullptr;
        } else if (head.text == "control") {
            if (!window) return fail("control outside a window");
            if (rest.size() != 2 || !IsWord(rest[0]) || !FindKind(kinds, rest[1].text))
                return fail("control takes an id and a known kind");
            window->controls.push_back({});
            control = &window->controls.back();
            control->id = rest[0].text;
            control->kind = rest[1].text;
            control->line = lineNo;
        } else if (head.text == "bind") {
            // bind CONTROL|- EVENT "HANDLER"; "-" binds an event of the window itself.
            if (!window) return fail("bind outside a window");
            bool ofWindow = !rest.empty() && rest[0].text == "-";
            if (rest.size() != 3 || !IsWord(rest[0]) || !rest[2].quoted)
                return fail("bind takes a control, an event name and a handler name");
            std::optional<int> event = EventNamed(rest[1].text, ofWindow);
            if (!event)
                return fail((ofWindow ? "unknown window event " : "unknown control event ") + rest[1].text);
            window->bindings.push_back(
                {ofWindow ? std::string() : rest[0].text, *event, rest[2].text, lineNo});
        } else {
            if (!window) return fail("setting outside a window");
            const std::string& kind = control ? control->kind : std::string("window");
            char type = TypeOf(kinds, kind, head.text);
            if (!type) return fail("unknown setting " + head.text + " for " + kind);
            if (!Matches(type, rest)) return fail("bad value for " + head.text);
            SettingValues values;
            for (const Token& t : rest) values.push_back(t.text);
            if (control) {
                const std::string& key = head.text;
                if (key == CommonSettings::kParent.key) {
                    control->parent = values[0];
                    control->parentLine = lineNo;
                }
                if (key == CommonSettings::kPage.key) {
                    control->page = atoi(values[0].c_str());
                    control->pageLine = lineNo;
                }
                if (key == CommonSettings::kVisible.key) control->visible = values[0] == "yes";
                if (key == CommonSettings::kDisabled.key) control->disabled = values[0] == "yes";
                if (key == CommonSettings::kTabStop.key) control->tabStop = values[0] == "yes";
                if (key == CommonSettings::kRect.key) {
                    control->left = atoi(values[0].c_str());
                    control->top = atoi(values[1].c_str());
                    control->width = atoi(values[2].c_str());
                    control->height = atoi(values[3].c_str());
                }
                control->settings.Set(head.text, std::move(values));
            } else {
                window->settings.Set(head.text, std::move(values));
            }
        }
    }
    if (!sawHeader) return fail("empty form data");
    if (!sawEnd) return fail("form data cut short (no end)");
    for (const WindowDesc& w : form.windows) {
        if (std::optional<Fault> fault = CheckWindow(w, kinds)) {
            lineNo = fault->line;
            return fail(fault->why);
        }
    }
    return form;
}
