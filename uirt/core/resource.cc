// Panel resources: TOML documents whose panels hold their controls as arrays of tables.
// A resource is checked whole before anything is built from it, so a bad one loads
// nothing; the first problem found is kept as "file:line:column: problem". What the loader
// cannot get memory for throws std::bad_alloc, which LoadPanel turns into its result: all
// it made until then is its own, and goes with the exception.
#include <toml++/toml.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>

#include "core.h"
#include "encoding.h"
#include "one_line.h"
#include "resource_paths.h"
#include "toml_guard.h"

namespace uirt::core {
namespace {

thread_local ErrorText resourceError;

constexpr std::uintmax_t kMaxResourceBytes = 1024 * 1024;
constexpr int64_t kMaxCoordinate = 10000;
constexpr size_t kMaxTextBytes = VAL_MAX_TEXT_LENGTH;

// The first problem found in a resource.
struct Problem {
    int code = 0;
    // One line, escaped: a parse error may quote a control character from the file, and
    // a key may hold one.
    std::string text;
};

class ResourceReader {
  public:
    explicit ResourceReader(std::string path) : path_(std::move(path)) {}

    const Problem &problem() const { return problem_; }
    bool failed() const { return problem_.code != 0; }

    bool Fail(const toml::source_region &where, const std::string &what) {
        if (!failed()) {
            problem_ = {UIE_BAD_RESOURCE,
                        EscapedForOneLine(path_ + ':' + std::to_string(where.begin.line) + ':' +
                                          std::to_string(where.begin.column) + ": " + what)};
        }
        return false;
    }

    // Refuses keys that the table may not hold, so that a misspelt key is not ignored.
    bool OnlyKeys(const toml::table &table, std::initializer_list<std::string_view> allowed,
                  const std::string &what) {
        for (auto &&[key, node] : table) {
            if (std::find(allowed.begin(), allowed.end(), key.str()) == allowed.end()) {
                return Fail(key.source(), what + ": unknown key '" + std::string(key.str()) + "'");
            }
        }
        return true;
    }

    bool Integer(const toml::table &table, std::string_view key, const std::string &what,
                 int64_t low, int64_t high, bool required, int *out) {
        const toml::node *node = table.get(key);
        if (node == nullptr) {
            return !required ||
                   Fail(table.source(), what + ": missing key '" + std::string(key) + "'");
        }
        const toml::value<int64_t> *value = node->as_integer();
        if (value == nullptr) {
            return Fail(node->source(), what + ": '" + std::string(key) + "' must be an integer");
        }
        if (value->get() < low || value->get() > high) {
            return Fail(node->source(), what + ": '" + std::string(key) + "' is " +
                                            std::to_string(value->get()) + ", outside " +
                                            std::to_string(low) + " to " + std::to_string(high));
        }
        *out = static_cast<int>(value->get());
        return true;
    }

    bool Boolean(const toml::table &table, std::string_view key, const std::string &what,
                 bool *out) {
        const toml::node *node = table.get(key);
        if (node == nullptr) {
            return true;
        }
        const toml::value<bool> *value = node->as_boolean();
        if (value == nullptr) {
            return Fail(node->source(),
                        what + ": '" + std::string(key) + "' must be true or false");
        }
        *out = value->get();
        return true;
    }

    // A text of the resource, converted to the run time's code page.
    bool Text(const toml::table &table, std::string_view key, const std::string &what,
              bool required, std::string *out) {
        const toml::node *node = table.get(key);
        if (node == nullptr) {
            return !required ||
                   Fail(table.source(), what + ": missing key '" + std::string(key) + "'");
        }
        const toml::value<std::string> *value = node->as_string();
        if (value == nullptr) {
            return Fail(node->source(), what + ": '" + std::string(key) + "' must be a text");
        }
        const std::string &utf8 = value->get();
        if (utf8.find('\0') != std::string::npos) {
            return Fail(node->source(),
                        what + ": '" + std::string(key) + "' holds a NUL character");
        }
        if (Utf8ToCp949(utf8, out) != 0) {
            return Fail(node->source(),
                        what + ": '" + std::string(key) + "' cannot be shown in code page 949");
        }
        if (out->size() > kMaxTextBytes) {
            return Fail(node->source(), what + ": '" + std::string(key) + "' is longer than " +
                                            std::to_string(kMaxTextBytes) + " bytes");
        }
        return true;
    }

    bool Identifier(const toml::table &table, const std::string &what, std::string *out) {
        if (!Text(table, "constant", what, true, out)) {
            return false;
        }
        const bool valid = !out->empty() && !std::isdigit(static_cast<unsigned char>((*out)[0])) &&
                           std::all_of(out->begin(), out->end(), [](char c) {
                               return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                           });
        return valid || Fail(table.get("constant")->source(),
                             what + ": 'constant' must be an identifier, not '" + *out + "'");
    }

    void NotFound(const std::string &text, int code) {
        problem_ = {code, EscapedForOneLine(path_ + ": " + text)};
    }

    // Refuses what the TOML parser cannot be given: a character at that place, or
    // keys and values nested too deep.
    bool Unsafe(const TomlPlace &place) {
        problem_ = {UIE_BAD_RESOURCE, EscapedForOneLine(path_ + ":" + std::to_string(place.line) +
                                                        ":" + std::to_string(place.column) + ": " +
                                                        TomlProblemText(place))};
        return false;
    }

  private:
    std::string path_;
    Problem problem_;
};

CtrlCallbackPtr FindCallback(const Held &rt, const std::string &name, bool *isVariable) {
    auto it = std::lower_bound(rt->symbols.begin(), rt->symbols.end(), name,
                               [](const UirtSymbolEntry &entry, const std::string &key) {
                                   return std::strcmp(entry.name, key.c_str()) < 0;
                               });
    *isVariable = false;
    if (it == rt->symbols.end() || name != it->name) {
        return nullptr;
    }
    if (it->kind != UIRT_SYMBOL_FUNCTION) {
        *isVariable = true;
        return nullptr;
    }
    return reinterpret_cast<CtrlCallbackPtr>(it->address);
}

bool Overlap(const Control &a, const Control &b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

// Reads one control table; the lock is held for the symbol table.
std::unique_ptr<Control> ReadControl(ResourceReader &reader, const Held &rt,
                                     const toml::table &table, const std::string &where,
                                     std::string *constantOut) {
    if (!reader.OnlyKeys(table,
                         {"id", "constant", "kind", "label", "top", "left", "width", "height",
                          "callback", "value", "bold"},
                         where)) {
        return nullptr;
    }
    auto control = std::make_unique<Control>();
    std::string constant, kind, callback, value;
    if (!reader.Integer(table, "id", where, 1, INT_MAX, true, &control->id) ||
        !reader.Identifier(table, where, &constant)) {
        return nullptr;
    }
    *constantOut = constant;
    const std::string what = "control '" + constant + "'";
    if (!reader.Text(table, "kind", what, true, &kind) ||
        !reader.Text(table, "label", what, false, &control->label) ||
        !reader.Integer(table, "top", what, 0, kMaxCoordinate, true, &control->top) ||
        !reader.Integer(table, "left", what, 0, kMaxCoordinate, true, &control->left) ||
        !reader.Integer(table, "width", what, 1, kMaxCoordinate, true, &control->width) ||
        !reader.Integer(table, "height", what, 1, kMaxCoordinate, true, &control->height) ||
        !reader.Text(table, "callback", what, false, &callback) ||
        !reader.Text(table, "value", what, false, &value) ||
        !reader.Boolean(table, "bold", what, &control->bold)) {
        return nullptr;
    }
    if (kind == "string") {
        control->style = CTRL_STRING;
        if (!control->text.Assign(value)) {
            throw std::bad_alloc();
        }
        control->selectionStart = static_cast<int>(value.size());
    } else if (kind == "command" || kind == "text") {
        control->style = kind == "command" ? CTRL_COMMAND_BUTTON : CTRL_TEXT_MSG;
        if (table.contains("value")) {
            reader.Fail(table.get("value")->source(), what + ": only a string control has a value");
            return nullptr;
        }
        if (kind == "text" && !control->text.Assign(control->label)) {
            throw std::bad_alloc();
        }
    } else {
        reader.Fail(table.get("kind")->source(),
                    what + ": unknown kind '" + kind + "' (string, command or text)");
        return nullptr;
    }
    if (table.contains("callback")) {
        bool isVariable = false;
        control->callback = FindCallback(rt, callback, &isVariable);
        if (control->callback == nullptr) {
            reader.Fail(table.get("callback")->source(),
                        what + (isVariable ? ": '" + callback + "' is not a function"
                                           : ": unknown callback '" + callback + "'"));
            return nullptr;
        }
    }
    return control;
}

// Reads one panel table with its controls; nullptr after a problem.
std::unique_ptr<Panel> ReadPanel(ResourceReader &reader, const Held &rt, const toml::table &table,
                                 int *resourceId) {
    if (!reader.OnlyKeys(
            table,
            {"id", "constant", "title", "top", "left", "width", "height", "focus", "control"},
            "panel")) {
        return nullptr;
    }
    auto panel = std::make_unique<Panel>();
    std::string constant;
    if (!reader.Integer(table, "id", "panel", 1, INT_MAX, true, resourceId) ||
        !reader.Identifier(table, "panel", &constant)) {
        return nullptr;
    }
    const std::string what = "panel '" + constant + "'";
    int focus = 0;
    if (!reader.Text(table, "title", what, false, &panel->title) ||
        !reader.Integer(table, "top", what, 0, kMaxCoordinate, true, &panel->top) ||
        !reader.Integer(table, "left", what, 0, kMaxCoordinate, true, &panel->left) ||
        !reader.Integer(table, "width", what, 1, kMaxCoordinate, true, &panel->width) ||
        !reader.Integer(table, "height", what, 1, kMaxCoordinate, true, &panel->height) ||
        !reader.Integer(table, "focus", what, 1, INT_MAX, false, &focus)) {
        return nullptr;
    }
    const toml::node *controls = table.get("control");
    const toml::array *list = controls != nullptr ? controls->as_array() : nullptr;
    if (controls != nullptr && (list == nullptr || !list->is_array_of_tables())) {
        reader.Fail(controls->source(),
                    what + ": 'control' must be an array of tables ([[panel.control]])");
        return nullptr;
    }
    std::set<std::string> constants{constant};
    for (size_t i = 0; list != nullptr && i < list->size(); ++i) {
        const toml::table &entry = *list->get(i)->as_table();
        std::string controlConstant;
        auto control = ReadControl(reader, rt, entry, what + ", control " + std::to_string(i + 1),
                                   &controlConstant);
        if (control == nullptr) {
            return nullptr;
        }
        const std::string name = "control " + std::to_string(control->id);
        for (const auto &other : panel->controls) {
            if (other->id == control->id) {
                reader.Fail(entry.get("id")->source(),
                            what + ": duplicate control id " + std::to_string(control->id));
                return nullptr;
            }
            if (Overlap(*other, *control)) {
                reader.Fail(entry.source(),
                            what + ": " + name + " overlaps control " + std::to_string(other->id));
                return nullptr;
            }
        }
        if (control->left + control->width > panel->width ||
            control->top + control->height > panel->height) {
            reader.Fail(entry.source(), what + ": " + name + " lies outside the panel");
            return nullptr;
        }
        if (!constants.insert(controlConstant).second) {
            reader.Fail(entry.get("constant")->source(),
                        what + ": duplicate constant '" + controlConstant + "'");
            return nullptr;
        }
        if (AddControl(rt, *panel, std::move(control)) < 0) {
            throw std::bad_alloc();
        }
    }
    if (focus != 0) {
        Control *first = FindControl(rt, panel.get(), focus);
        if (first == nullptr || first->style == CTRL_TEXT_MSG) {
            reader.Fail(table.get("focus")->source(),
                        what + ": 'focus' names no string control or button of the panel");
            return nullptr;
        }
        panel->activeControl = focus;
    }
    return panel;
}

// Reads the whole file, refusing one over the size limit before reading it.
bool ReadFile(const std::string &path, ResourceReader &reader, std::string *content) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        reader.NotFound("cannot be read", UIE_FILE_NOT_FOUND);
        return false;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxResourceBytes) {
        reader.NotFound("is " + std::to_string(info.st_size) + " bytes, more than the limit of " +
                            std::to_string(kMaxResourceBytes),
                        UIE_BAD_RESOURCE);
        return false;
    }
    // In pieces, stopping past the limit even if the file grows meanwhile.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reader.NotFound("cannot be read", UIE_FILE_NOT_FOUND);
        return false;
    }
    char piece[4096];
    ssize_t got = 0;
    content->clear();
    content->reserve(static_cast<size_t>(info.st_size));
    while (content->size() <= kMaxResourceBytes) {
        got = read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        content->append(piece, static_cast<size_t>(got));
    }
    close(fd);
    if (got < 0) {
        reader.NotFound("cannot be read", UIE_FILE_NOT_FOUND);
        return false;
    }
    if (content->size() > kMaxResourceBytes) {
        reader.NotFound("grew past the size limit while being read", UIE_BAD_RESOURCE);
        return false;
    }
    return true;
}

int Load(const std::string &path, int resourceId, std::string *error) {
    ResourceReader reader(path);
    std::string content;
    if (!ReadFile(path, reader, &content)) {
        *error = reader.problem().text;
        return reader.problem().code;
    }
    TomlPlace unsafe;
    if (FindUnsafeTomlCharacter(content, &unsafe)) {
        reader.Unsafe(unsafe);
        *error = reader.problem().text;
        return reader.problem().code;
    }
    // Without a source path: toml++ copies one in a constructor that may not throw, and
    // every problem is named with the path here.
    toml::parse_result parsed = toml::parse(content);
    if (!parsed) {
        reader.Fail(parsed.error().source(), std::string(parsed.error().description()));
        *error = reader.problem().text;
        return reader.problem().code;
    }
    const toml::table &document = parsed.table();
    std::unique_ptr<Panel> wanted;
    {
        Held rt(Rt());
        if (reader.OnlyKeys(document, {"panel"}, "resource")) {
            const toml::node *panels = document.get("panel");
            const toml::array *list = panels != nullptr ? panels->as_array() : nullptr;
            if (list == nullptr || !list->is_array_of_tables()) {
                reader.Fail(panels != nullptr ? panels->source() : document.source(),
                            "the resource must hold its panels as [[panel]] tables");
            }
            std::set<int> ids;
            for (size_t i = 0; !reader.failed() && list != nullptr && i < list->size(); ++i) {
                const toml::table &table = *list->get(i)->as_table();
                int id = 0;
                std::unique_ptr<Panel> panel = ReadPanel(reader, rt, table, &id);
                if (panel != nullptr && !ids.insert(id).second) {
                    reader.Fail(table.get("id")->source(),
                                "duplicate panel id " + std::to_string(id));
                }
                if (panel != nullptr && id == resourceId) {
                    wanted = std::move(panel);
                }
            }
        }
        if (!reader.failed() && wanted == nullptr) {
            reader.NotFound("has no panel with id " + std::to_string(resourceId),
                            UIE_PANEL_NOT_IN_RESOURCE);
        }
        if (!reader.failed()) {
            return AddPanel(rt, std::move(wanted));
        }
    }
    *error = reader.problem().text;
    return reader.problem().code;
}

}  // namespace
}  // namespace uirt::core

using namespace uirt::core;

int LoadPanel(int, const char *fileName, int resourceId) {
    Rt();
    if (fileName == nullptr) {
        resourceError.Set({"no resource file named"});
        return ReportError(UIE_NULL_POINTER);
    }
    int result = 0;
    try {
        std::string path = uirt::FindDataFile(fileName);
        if (path.empty()) {
            resourceError.Set(
                {fileName, ": not found beside the program or in its data directory"});
            return ReportError(UIE_FILE_NOT_FOUND);
        }
        std::string error;
        result = Load(path, resourceId, &error);
        resourceError.Set({error});
    } catch (const std::bad_alloc &) {
        result = UIE_OUT_OF_MEMORY;
    }
    if (result == UIE_OUT_OF_MEMORY) {
        resourceError.Set({fileName, ": ", GetUILErrorString(UIE_OUT_OF_MEMORY)});
    }
    return result < 0 ? ReportError(result) : result;
}

const char *GetResourceErrorText(void) { return resourceError.CStr(); }

int SetProgramSymbolTable(const UirtSymbolEntry *entries, int count) {
    Runtime &runtime = Rt();
    if (entries == nullptr && count != 0) {
        return ReportError(UIE_NULL_POINTER);
    }
    if (count < 0) {
        return ReportError(UIE_INVALID_VALUE);
    }
    for (int i = 0; i < count; ++i) {
        if (entries[i].name == nullptr) {
            return ReportError(UIE_NULL_POINTER);
        }
        if (i > 0 && std::strcmp(entries[i - 1].name, entries[i].name) >= 0) {
            return ReportError(UIE_INVALID_VALUE);  // not sorted, or a name twice
        }
    }
    // The new table is made whole before it replaces the old one.
    std::vector<UirtSymbolEntry> symbols;
    std::vector<std::string> names;
    try {
        symbols.assign(entries, entries + count);
        names.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            names.emplace_back(entries[i].name);
        }
    } catch (const std::bad_alloc &) {
        return ReportError(UIE_OUT_OF_MEMORY);
    }
    for (int i = 0; i < count; ++i) {
        symbols[i].name = names[i].c_str();
    }
    Held rt(runtime);
    rt->symbols.swap(symbols);
    rt->symbolNames.swap(names);
    return 0;
}
