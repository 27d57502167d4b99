/*
 * Reads the text of the form data into window descriptions and serves the look-ups on them.
 * ParseFormData takes the bytes line by line, Tokenize cuts a line into tokens, and the first
 * token says whether the line is the header, the end, a new window, a new control, a binding or a
 * setting of whatever was opened last. Setting values are checked against their member's type
 * letter and kept as strings, which the getters of Settings convert on each call. What one line
 * alone cannot show is left to CheckWindow, run once the end has been read. The first fault stops
 * the reading, and no partial result is returned.
 */
#include "window/FormData.h"

#include "base/EventResult.h"
#include "base/Format.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

namespace {

// Whether `text` is `word`.
bool Is(std::string_view text, const char* word) {
    // The sizes are compared first, so memcmp stays within both texts and a mere beginning does
    // not count: "endless" is not "end". Case matters.
    return text.size() == strlen(word) && memcmp(text.data(), word, text.size()) == 0;
}

// Windows and controls have event tables of their own, so a name is sought only in the table that
// fits the binding's target.
std::optional<int> EventNamed(std::string_view name, bool ofWindow) {
    for (const EventKind& e :
         ofWindow ? std::span<const EventKind>(kWindowEvents) : std::span(kControlEvents))
        if (Is(name, e.name)) return e.number;
    return std::nullopt;
}

// A word or a quoted text of a line, within the form data's bytes.
struct Token {
    // A quoted text stands here without its quotes and may be empty; a word has at least one
    // character.
    std::string_view text;
    bool quoted = false;
};
using Tokens = std::span<const Token>;

// Appends to `out`; false only for a quote that is not closed. An empty line, or one with just a
// comment, succeeds and yields no tokens.
bool Tokenize(std::string_view line, std::vector<Token>& out) {
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // The carriage return counts as a blank, so lines may end in CR LF although the reader
        // splits at LF alone.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '"') {
            // Quoted texts hold GBK bytes; a trail byte is never a quote (it is 0x40 or above).
            size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) return false;
            out.push_back({line.substr(i + 1, end - i - 1), true});
            // No blank is needed after the closing quote: "a"b gives the text a and then the word
            // b.
            i = end + 1;
        } else if (c == ';') {
            break;
        } else {
            // A word runs to the next blank, so a quote or semicolon inside it belongs to it: a;b
            // is one word, while a ;b is the word a and a comment.
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
            out.push_back({line.substr(i, end - i), false});
            i = end;
        }
    }
    return true;
}

bool IsNumber(const Token& t) {
    if (t.quoted || t.text.empty()) return false;
    size_t start = t.text[0] == '-' ? 1 : 0;
    // A lone minus is refused here, and so is a text longer than 11 characters, the length of
    // -2147483648.
    if (start == t.text.size() || t.text.size() > 11) return false;
    for (size_t i = start; i < t.text.size(); ++i)
        if (t.text[i] < '0' || t.text[i] > '9') return false;
    return true;
}

// A hash and exactly six hex digits in either case. Settings::Colour counts on this form when it
// skips the first character.
bool IsColour(const Token& t) {
    if (t.quoted || t.text.size() != 7 || t.text[0] != '#') return false;
    return t.text.find_first_not_of("0123456789ABCDEFabcdef", 1) == std::string_view::npos;
}

bool IsWord(const Token& t) {
    return !t.quoted && !t.text.empty();
}

bool IsFlag(const Token& t) {
    return !t.quoted && (Is(t.text, "yes") || Is(t.text, "no"));
}

bool IsQuoted(const Token& t) {
    return t.quoted;
}

bool IsFontStyle(const Token& t) {
    return !t.quoted && (Is(t.text, "bold") || Is(t.text, "underline") || Is(t.text, "normal"));
}

// Whether every token passes `pred`.
bool All(Tokens v, bool (*pred)(const Token&)) {
    // True for an empty list, so callers that need at least one token check the size themselves; a
    // font relies on it to pass with a height and no styles.
    for (const Token& t : v)
        if (!pred(t)) return false;
    return true;
}

// Checks both the number of values and their form, by the type letter of the member. A letter not
// listed here refuses every value.
bool Matches(char type, Tokens v) {
    switch (type) {
        case 't': return v.size() == 1 && v[0].quoted;
        case 'T': return !v.empty() && All(v, IsQuoted);
        case 'i': return v.size() == 1 && IsNumber(v[0]);
        case 'r': return v.size() == 4 && All(v, IsNumber);
        case 'c': return v.size() == 1 && IsColour(v[0]);
        case 'C': return v.size() == 3 && All(v, IsColour);
        case 'f':
            // A font is either the word default alone or a height followed by any number of
            // styles: "12 bold underline" passes, "default bold" does not, since default is no
            // number.
            if (v.size() == 1 && !v[0].quoted && Is(v[0].text, "default")) return true;
            return !v.empty() && IsNumber(v[0]) && All(v.subspan(1), IsFontStyle);
        case 'b': return v.size() == 1 && IsFlag(v[0]);
        case 'w': return v.size() == 1 && IsWord(v[0]);
    }
    return false;
}

// The member among `members` whose key that is; null when none is.
const KindMember* MemberOf(std::span<const KindMember> members, std::string_view key) {
    for (const KindMember& m : members)
        if (m.key && Is(key, m.key)) return &m;
    return nullptr;
}

// Tells, where `error` asks, why the form data is refused: the line that holds the
// fault, and why (`why`, then `name`, `more` and `last`).
void TellFault(std::string* error, int line, const char* why, std::string_view name = {},
               const char* more = "", const char* last = "") {
    if (!error) return;
    DecimalText number;
    FormatDecimal(line, number);
    *error = "line ";
    *error += number;
    *error += ": ";
    *error += why;
    *error += name;
    *error += more;
    *error += last;
}

// The checks that need the whole window: a rectangle for every control, parents of
// a kind that holds pages, of the same window and declared before their pages, pages
// in range, bindings that name existing controls. A fault is told with the line that
// holds it (the window's, the control's, its parent's or page's, the binding's);
// false when there is one.
bool CheckWindow(const WindowDesc& window, std::span<const KindInfo* const> kinds, std::string* error) {
    auto fail = [&](int line, const char* why, std::string_view name, const char* more = "") {
        TellFault(error, line, why, name, more);
        return false;
    };
    const Settings& s = window.settings;
    if (!s.Has(WindowSettings::kClass) || !s.Has(WindowSettings::kTitle) || !s.Has(WindowSettings::kRect))
        return fail(window.line, "window ", window.id, " lacks class, title or rect");
    for (size_t i = 0; i < window.controls.size(); ++i) {
        const ControlDesc& c = window.controls[i];
        if (!c.settings.Has(CommonSettings::kRect)) return fail(c.line, "control ", c.id, " has no rect");
        // Looks only at the controls before this one, so of two with the same id the later is
        // reported.
        for (size_t j = 0; j < i; ++j) {
            if (window.controls[j].id == c.id) return fail(c.line, "control ", c.id, " appears twice");
        }
        if (c.parent.empty()) continue;
        const ControlDesc* parent = window.FindControl(c.parent);
        const KindInfo* parentKind = parent ? FindKind(kinds, parent->kind) : nullptr;
        // Both pointers lie in the same list, so comparing them compares the order of declaration.
        // This refuses a control that is its own parent, and any ring of parents; Form creates
        // controls in that order and needs the parent's window to exist first.
        if (!parent || !parentKind || !parentKind->pages || parent >= &c)
            return fail(c.parentLine, "control ", c.id,
                        " names no control that holds pages before it as its parent");
        // The parent's kind names the setting that lists its pages, one value for each. Three
        // values admit pages 0 to 2; a parent without the setting admits none.
        const SettingValues* pages = parent->settings.Find(*parentKind->pages);
        int pageCount = pages ? static_cast<int>(pages->size()) : 0;
        if (c.page < 0 || c.page >= pageCount)
            return fail(c.pageLine ? c.pageLine : c.parentLine, "control ", c.id,
                        " lies on a page its parent does not have");
    }
    for (const BindingDesc& b : window.bindings) {
        // An empty control name stands for the window itself.
        if (!b.control.empty() && !window.FindControl(b.control))
            return fail(b.line, "binding names unknown control ", b.control);
    }
    return true;
}

}  // namespace

// Null when no kind has that name. ParseFormData refuses such a control, which is why Form's
// constructor can use the result unchecked when given the same kinds.
const KindInfo* FindKind(std::span<const KindInfo* const> kinds, std::string_view name) {
    for (const KindInfo* kind : kinds)
        if (Is(name, kind->name)) return kind;
    return nullptr;
}

const SettingValues* Settings::Find(const char* key) const {
    for (const auto& [name, values] : values_)
        if (strcmp(name, key) == 0) return &values;
    return nullptr;
}

// A key set twice keeps the last values. The key is held as the pointer passed in, so its text
// must outlive the settings.
void Settings::Set(const char* key, SettingValues values) {
    for (auto& [name, old] : values_)
        if (strcmp(name, key) == 0) {
            old = std::move(values);
            return;
        }
    values_.emplace_back(key, std::move(values));
}

// Gives an empty text, not null, for a missing setting. The pointer belongs to the stored value
// and holds only until that value is replaced or destroyed.
const char* Settings::String(const char* key) const {
    const SettingValues* v = Find(key);
    return v && !v->empty() ? (*v)[0].c_str() : "";
}

int Settings::Int(const char* key, int fallback, size_t index) const {
    // The fallback also serves an index beyond the values given. For a rectangle, index 2 is the
    // width.
    const SettingValues* v = Find(key);
    return v && index < v->size() ? atoi((*v)[index].c_str()) : fallback;
}

bool Settings::Flag(const char* key, bool fallback) const {
    const SettingValues* v = Find(key);
    // The fallback is only for a missing setting; a stored value other than yes reads as false.
    return v && !v->empty() ? (*v)[0] == "yes" : fallback;
}

unsigned long Settings::Colour(const char* key, unsigned long fallback, size_t index) const {
    const SettingValues* v = Find(key);
    if (!v || index >= v->size()) return fallback;
    unsigned long rgb = strtoul((*v)[index].c_str() + 1, nullptr, 16);
    // The text has red first, a Windows COLORREF has red in the lowest byte, so the outer two
    // bytes change places: #123456 becomes 0x563412.
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

FontDesc ParseFont(const SettingValues* values) {
    FontDesc font;
    if (!values || values->empty() || (*values)[0] == "default") return font;
    font.isDefault = false;
    font.height = atoi((*values)[0].c_str());
    for (size_t i = 1; i < values->size(); ++i) {
        // The style normal sets nothing and undoes nothing: "12 bold normal" is still bold.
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
    // This and `control` point into lists that grow, so the line that adds an element also sets
    // the pointer anew.
    WindowDesc* window = nullptr;
    ControlDesc* control = nullptr;
    const KindInfo* kind = nullptr;  // the control's
    int lineNo = 0;

    auto fail = [&](const char* why, std::string_view name = {}, const char* more = "",
                    const char* last = "") -> std::optional<FormData> {
        TellFault(error, lineNo, why, name, more, last);
        return std::nullopt;
    };

    std::vector<Token> tokens;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t eol = bytes.find('\n', pos);
        // The last line may lack its line feed; `pos` then ends up past the size and the loop
        // stops.
        if (eol == std::string_view::npos) eol = bytes.size();
        std::string_view line = bytes.substr(pos, eol - pos);
        pos = eol + 1;
        // Blank and comment lines count too, so the number told in a fault is that of the text.
        ++lineNo;

        tokens.clear();
        if (!Tokenize(line, tokens)) return fail("unterminated text");
        // Skipped before the checks below, so blank lines and comments may stand before the header
        // and after the end.
        if (tokens.empty()) continue;
        if (sawEnd) return fail("data after end");
        const Token& head = tokens[0];
        if (head.quoted) return fail("a line must begin with a key");
        Tokens rest = Tokens(tokens).subspan(1);

        if (!sawHeader) {
            if (!Is(head.text, "form") || rest.size() != 1 || !Is(rest[0].text, "1"))
                return fail("not form data of version 1");
            sawHeader = true;
        } else if (Is(head.text, "end")) {
            if (!rest.empty()) return fail("end takes nothing");
            sawEnd = true;
        } else if (Is(head.text, "window")) {
            if (rest.size() != 1 || !IsWord(rest[0])) return fail("window takes a name");
            window = &form.windows.emplace_back();
            window->id = rest[0].text;
            window->line = lineNo;
            // Settings now go to the window, until its first control. A window's own settings must
            // therefore come before its controls.
            control = nullptr;
        } else if (Is(head.text, "control")) {
            if (!window) return fail("control outside a window");
            kind = rest.size() == 2 && IsWord(rest[0]) ? FindKind(kinds, rest[1].text) : nullptr;
            if (!kind) return fail("control takes an id and a known kind");
            control = &window->controls.emplace_back();
            control->id = rest[0].text;
            control->kind = kind->name;
            control->line = lineNo;
        } else if (Is(head.text, "bind")) {
            // bind CONTROL|- EVENT "HANDLER"; "-" binds an event of the window itself.
            if (!window) return fail("bind outside a window");
            bool ofWindow = !rest.empty() && Is(rest[0].text, "-");
            if (rest.size() != 3 || !IsWord(rest[0]) || !rest[2].quoted)
                return fail("bind takes a control, an event name and a handler name");
            // Only the event is resolved here. The control may be declared further down, so
            // CheckWindow looks for it later; a handler name that the host lacks is no fault, as
            // Form's constructor drops such a binding.
            std::optional<int> event = EventNamed(rest[1].text, ofWindow);
            if (!event)
                return fail(ofWindow ? "unknown window event " : "unknown control event ", rest[1].text);
            window->bindings.push_back({ofWindow ? std::string() : std::string(rest[0].text), *event,
                                        std::string(rest[2].text), lineNo});
        } else {
            if (!window) return fail("setting outside a window");
            // The common settings are searched before the kind's own, so a common key wins over
            // the same key in a kind.
            const KindMember* member = nullptr;
            if (!control)
                member = MemberOf(WindowSettings::kMembers, head.text);
            else if (!(member = MemberOf(CommonSettings::kMembers, head.text)))
                member = MemberOf(kind->members, head.text);
            if (!member) return fail("unknown setting ", head.text, " for ", control ? kind->name : "window");
            // Must come before the values are read by index below, as it also checks how many
            // there are.
            if (!Matches(member->type, rest)) return fail("bad value for ", head.text);
            SettingValues values(rest.size());
            for (size_t i = 0; i < rest.size(); ++i) values[i] = rest[i].text;
            if (control) {
                // The lists hold copies of the members, which share their keys.
                const char* key = member->key;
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
                // Comes last because the move takes the values that the fields above are read
                // from. The setting is stored as well as copied to the fields: CheckWindow asks
                // the settings, not the fields, whether there is a rectangle.
                control->settings.Set(member->key, std::move(values));
            } else {
                window->settings.Set(member->key, std::move(values));
            }
        }
    }
    // After the loop the line number is that of the last line read, or 0 when there were no bytes.
    if (!sawHeader) return fail("empty form data");
    if (!sawEnd) return fail("form data cut short (no end)");
    for (const WindowDesc& w : form.windows)
        if (!CheckWindow(w, kinds, error)) return std::nullopt;
    return form;
}
