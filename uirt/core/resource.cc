// Panel resources: TOML documents whose panels hold their controls as arrays of tables.
// A resource is checked whole before anything is built from it, so a bad one loads
// nothing; the first problem found is kept as "file:line:column: problem", in the user's
// language. What the loader cannot get memory for throws std::bad_alloc, which LoadPanel
// turns into its result: all it made until then is its own, and goes with the exception.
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
#include "runtime_text.h"
#include "toml_guard.h"

namespace uirt::core {
namespace {

thread_local ErrorText resourceError;

constexpr std::uintmax_t kMaxResourceBytes = 1024 * 1024;
constexpr int64_t kMaxCoordinate = 10000;
constexpr size_t kMaxTextBytes = VAL_MAX_TEXT_LENGTH;

// ---------------------------------------------------------------------------
// [SECTION] The lines that name a problem
// ---------------------------------------------------------------------------
//
// Each line is whole, from the file's name to the problem, so that a translation may
// order it as its language does; the loader fills in the place, the table's names and
// the values. A problem of a key or a value names the table that holds it: the resource
// itself, a panel or a control, by its constant once that is read and, for a control,
// before that by its panel and its place there.

// The problems of a table's keys and values, for one kind of table; null where the
// loader never meets the problem in that kind.
struct TableLines {
    const char *unknownKey;
    const char *missingKey;
    const char *notInteger;
    const char *outOfRange;
    const char *notBoolean;
    const char *notText;
    const char *holdsNul;
    const char *notCp949;
    const char *tooLong;
    const char *notIdentifier;
};

constexpr TableLines kResourceLines = {
    MarkedText("{file}:{line}:{column}: resource: unknown key '{key}'"),
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// A panel before its constant is read.
constexpr TableLines kPanelLines = {
    MarkedText("{file}:{line}:{column}: panel: unknown key '{key}'"),
    MarkedText("{file}:{line}:{column}: panel: missing key '{key}'"),
    MarkedText("{file}:{line}:{column}: panel: '{key}' must be an integer"),
    MarkedText("{file}:{line}:{column}: panel: '{key}' is {value}, outside {low} to {high}"),
    nullptr,
    MarkedText("{file}:{line}:{column}: panel: '{key}' must be a text"),
    MarkedText("{file}:{line}:{column}: panel: '{key}' holds a NUL character"),
    MarkedText("{file}:{line}:{column}: panel: '{key}' cannot be shown in code page 949"),
    MarkedText("{file}:{line}:{column}: panel: '{key}' is longer than {limit} bytes"),
    MarkedText("{file}:{line}:{column}: panel: 'constant' must be an identifier, not '{text}'"),
};

constexpr TableLines kNamedPanelLines = {
    nullptr,
    MarkedText("{file}:{line}:{column}: panel '{panel}': missing key '{key}'"),
    MarkedText("{file}:{line}:{column}: panel '{panel}': '{key}' must be an integer"),
    MarkedText("{file}:{line}:{column}: panel '{panel}': '{key}' is {value}, outside {low} to "
               "{high}"),
    nullptr,
    MarkedText("{file}:{line}:{column}: panel '{panel}': '{key}' must be a text"),
    MarkedText("{file}:{line}:{column}: panel '{panel}': '{key}' holds a NUL character"),
    MarkedText("{file}:{line}:{column}: panel '{panel}': '{key}' cannot be shown in code page "
               "949"),
    MarkedText("{file}:{line}:{column}: panel '{panel}': '{key}' is longer than {limit} bytes"),
    nullptr,
};

// A control before its constant is read: its panel and its place there.
constexpr TableLines kPanelControlLines = {
    MarkedText("{file}:{line}:{column}: panel '{panel}', control {number}: unknown key '{key}'"),
    MarkedText("{file}:{line}:{column}: panel '{panel}', control {number}: missing key '{key}'"),
    MarkedText("{file}:{line}:{column}: panel '{panel}', control {number}: '{key}' must be an "
               "integer"),
    MarkedText("{file}:{line}:{column}: panel '{panel}', control {number}: '{key}' is {value}, "
               "outside {low} to {high}"),
    nullptr,
    MarkedText("{file}:{line}:{column}: panel '{panel}', control {number}: '{key}' must be a "
               "text"),
    MarkedText("{file}:{line}:{column}: panel '{panel}', control {number}: '{key}' holds a NUL "
               "character"),
    MarkedText("{file}:{line}:{column}: panel '{panel}', control {number}: '{key}' cannot be "
               "shown in code page 949"),
    MarkedText("{file}:{line}:{column}: panel '{panel}', control {number}: '{key}' is longer "
               "than {limit} bytes"),
    MarkedText("{file}:{line}:{column}: panel '{panel}', control {number}: 'constant' must be an "
               "identifier, not '{text}'"),
};

constexpr TableLines kControlLines = {
    nullptr,
    MarkedText("{file}:{line}:{column}: control '{control}': missing key '{key}'"),
    MarkedText("{file}:{line}:{column}: control '{control}': '{key}' must be an integer"),
    MarkedText("{file}:{line}:{column}: control '{control}': '{key}' is {value}, outside {low} "
               "to {high}"),
    MarkedText("{file}:{line}:{column}: control '{control}': '{key}' must be true or false"),
    MarkedText("{file}:{line}:{column}: control '{control}': '{key}' must be a text"),
    MarkedText("{file}:{line}:{column}: control '{control}': '{key}' holds a NUL character"),
    MarkedText("{file}:{line}:{column}: control '{control}': '{key}' cannot be shown in code "
               "page 949"),
    MarkedText("{file}:{line}:{column}: control '{control}': '{key}' is longer than {limit} "
               "bytes"),
    nullptr,
};

// The table a problem lies in, with its lines and the names they fill in.
struct Subject {
    const TableLines &lines;
    std::string_view panel = {};    // the panel's constant
    std::string_view control = {};  // the control's constant
    size_t number = 0;              // the control's place in its panel, from 1
};

// The first problem found in a resource.
struct Problem {
    int code = 0;
    // One line, escaped: a parse error may quote a control character from the file, and
    // a key may hold one.
    std::string text;
};

// ---------------------------------------------------------------------------
// [SECTION] Reading the resource
// ---------------------------------------------------------------------------

class ResourceReader {
  public:
    explicit ResourceReader(std::string path) : path_(std::move(path)) {}

    const Problem &problem() const { return problem_; }
    bool failed() const { return problem_.code != 0; }

    // Keeps the first problem: line, in the user's language, found at where in the
    // subject's table, with values filled in.
    template <typename... Values>
    bool Fail(const toml::source_region &where, const Subject &subject, const char *line,
              Values... values) {
        if (!failed()) {
            Keep(UIE_BAD_RESOURCE, line, where.begin.line, where.begin.column, subject, values...);
        }
        return false;
    }

    // Refuses keys that the table may not hold, so that a misspelt key is not ignored.
    bool OnlyKeys(const toml::table &table, std::initializer_list<std::string_view> allowed,
                  const Subject &subject) {
        for (auto &&[key, node] : table) {
            if (std::find(allowed.begin(), allowed.end(), key.str()) == allowed.end()) {
                return Fail(key.source(), subject, subject.lines.unknownKey,
                            TextValue{"key", key.str()});
            }
        }
        return true;
    }

    bool Integer(const toml::table &table, std::string_view key, const Subject &subject,
                 int64_t low, int64_t high, bool required, int *out) {
        const toml::node *node = table.get(key);
        if (node == nullptr) {
            return !required ||
                   Fail(table.source(), subject, subject.lines.missingKey, TextValue{"key", key});
        }
        const toml::value<int64_t> *value = node->as_integer();
        if (value == nullptr) {
            return Fail(node->source(), subject, subject.lines.notInteger, TextValue{"key", key});
        }
        if (value->get() < low || value->get() > high) {
            return Fail(node->source(), subject, subject.lines.outOfRange, TextValue{"key", key},
                        TextValue{"value", std::to_string(value->get())},
                        TextValue{"low", std::to_string(low)},
                        TextValue{"high", std::to_string(high)});
        }
        *out = static_cast<int>(value->get());
        return true;
    }

    bool Boolean(const toml::table &table, std::string_view key, const Subject &subject,
                 bool *out) {
        const toml::node *node = table.get(key);
        if (node == nullptr) {
            return true;
        }
        const toml::value<bool> *value = node->as_boolean();
        if (value == nullptr) {
            return Fail(node->source(), subject, subject.lines.notBoolean, TextValue{"key", key});
        }
        *out = value->get();
        return true;
    }

    // A text of the resource, converted to the run time's code page.
    bool Text(const toml::table &table, std::string_view key, const Subject &subject, bool required,
              std::string *out) {
        const toml::node *node = table.get(key);
        if (node == nullptr) {
            return !required ||
                   Fail(table.source(), subject, subject.lines.missingKey, TextValue{"key", key});
        }
        const toml::value<std::string> *value = node->as_string();
        if (value == nullptr) {
            return Fail(node->source(), subject, subject.lines.notText, TextValue{"key", key});
        }
        const std::string &utf8 = value->get();
        if (utf8.find('\0') != std::string::npos) {
            return Fail(node->source(), subject, subject.lines.holdsNul, TextValue{"key", key});
        }
        if (Utf8ToCp949(utf8, out) != 0) {
            return Fail(node->source(), subject, subject.lines.notCp949, TextValue{"key", key});
        }
        if (out->size() > kMaxTextBytes) {
            return Fail(node->source(), subject, subject.lines.tooLong, TextValue{"key", key},
                        TextValue{"limit", std::to_string(kMaxTextBytes)});
        }
        return true;
    }

    bool Identifier(const toml::table &table, const Subject &subject, std::string *out) {
        if (!Text(table, "constant", subject, true, out)) {
            return false;
        }
        const bool valid = !out->empty() && !std::isdigit(static_cast<unsigned char>((*out)[0])) &&
                           std::all_of(out->begin(), out->end(), [](char c) {
                               return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                           });
        return valid || Fail(table.get("constant")->source(), subject, subject.lines.notIdentifier,
                             TextValue{"text", *out});
    }

    // A problem of the file as a whole: line names it by {file}.
    template <typename... Values>
    void NotFound(int code, const char *line, Values... values) {
        Keep(code, line, 0, 0, Subject{kResourceLines}, values...);
    }

    // Refuses what the TOML parser cannot be given: a character at that place, or
    // keys and values nested too deep.
    bool Unsafe(const TomlPlace &place) {
        Keep(UIE_BAD_RESOURCE, kTomlLine, place.line, place.column, Subject{kResourceLines},
             TextValue{"problem", TomlProblemText(place)});
        return false;
    }

    // What the TOML parser says of the text, in its own words.
    void Unparsed(const toml::parse_error &error) {
        Fail(error.source(), Subject{kResourceLines}, kTomlLine,
             TextValue{"problem", error.description()});
    }

  private:
    // Where the TOML text itself is at fault: the problem as the TOML reading words it.
    static constexpr const char *kTomlLine = MarkedText("{file}:{line}:{column}: {problem}");

    template <typename... Values>
    void Keep(int code, const char *line, int64_t row, int64_t column, const Subject &subject,
              Values... values) {
        const std::string rowText = std::to_string(row);
        const std::string columnText = std::to_string(column);
        const std::string number = std::to_string(subject.number);
        problem_ = {code,
                    EscapedForOneLine(FilledText(RuntimeText(line), {{"file", path_},
                                                                     {"line", rowText},
                                                                     {"column", columnText},
                                                                     {"panel", subject.panel},
                                                                     {"control", subject.control},
                                                                     {"number", number},
                                                                     values...}))};
    }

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

// Reads one control table, the number-th of panel's; the lock is held for the symbol table.
std::unique_ptr<Control> ReadControl(ResourceReader &reader, const Held &rt,
                                     const toml::table &table, std::string_view panel,
                                     size_t number, std::string *constantOut) {
    const Subject where{kPanelControlLines, panel, {}, number};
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
    const Subject what{kControlLines, panel, constant};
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
            reader.Fail(table.get("value")->source(), what,
                        MarkedText("{file}:{line}:{column}: control '{control}': only a string "
                                   "control has a value"));
            return nullptr;
        }
        if (kind == "text" && !control->text.Assign(control->label)) {
            throw std::bad_alloc();
        }
    } else {
        reader.Fail(table.get("kind")->source(), what,
                    MarkedText("{file}:{line}:{column}: control '{control}': unknown kind "
                               "'{kind}' (string, command or text)"),
                    TextValue{"kind", kind});
        return nullptr;
    }
    if (table.contains("callback")) {
        bool isVariable = false;
        control->callback = FindCallback(rt, callback, &isVariable);
        if (control->callback == nullptr) {
            reader.Fail(table.get("callback")->source(), what,
                        isVariable ? MarkedText("{file}:{line}:{column}: control '{control}': "
                                                "'{callback}' is not a function")
                                   : MarkedText("{file}:{line}:{column}: control '{control}': "
                                                "unknown callback '{callback}'"),
                        TextValue{"callback", callback});
            return nullptr;
        }
    }
    return control;
}

// Reads one panel table with its controls; nullptr after a problem.
std::unique_ptr<Panel> ReadPanel(ResourceReader &reader, const Held &rt, const toml::table &table,
                                 int *resourceId) {
    const Subject where{kPanelLines};
    if (!reader.OnlyKeys(
            table,
            {"id", "constant", "title", "top", "left", "width", "height", "focus", "control"},
            where)) {
        return nullptr;
    }
    auto panel = std::make_unique<Panel>();
    std::string constant;
    if (!reader.Integer(table, "id", where, 1, INT_MAX, true, resourceId) ||
        !reader.Identifier(table, where, &constant)) {
        return nullptr;
    }
    const Subject what{kNamedPanelLines, constant};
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
        reader.Fail(controls->source(), what,
                    MarkedText("{file}:{line}:{column}: panel '{panel}': 'control' must be an "
                               "array of tables ([[panel.control]])"));
        return nullptr;
    }
    std::set<std::string> constants{constant};
    for (size_t i = 0; list != nullptr && i < list->size(); ++i) {
        const toml::table &entry = *list->get(i)->as_table();
        std::string controlConstant;
        auto control = ReadControl(reader, rt, entry, constant, i + 1, &controlConstant);
        if (control == nullptr) {
            return nullptr;
        }
        const std::string id = std::to_string(control->id);
        for (const auto &other : panel->controls) {
            if (other->id == control->id) {
                reader.Fail(entry.get("id")->source(), what,
                            MarkedText("{file}:{line}:{column}: panel '{panel}': duplicate "
                                       "control id {id}"),
                            TextValue{"id", id});
                return nullptr;
            }
            if (Overlap(*other, *control)) {
                reader.Fail(entry.source(), what,
                            MarkedText("{file}:{line}:{column}: panel '{panel}': control {id} "
                                       "overlaps control {other}"),
                            TextValue{"id", id}, TextValue{"other", std::to_string(other->id)});
                return nullptr;
            }
        }
        if (control->left + control->width > panel->width ||
            control->top + control->height > panel->height) {
            reader.Fail(entry.source(), what,
                        MarkedText("{file}:{line}:{column}: panel '{panel}': control {id} lies "
                                   "outside the panel"),
                        TextValue{"id", id});
            return nullptr;
        }
        if (!constants.insert(controlConstant).second) {
            reader.Fail(entry.get("constant")->source(), what,
                        MarkedText("{file}:{line}:{column}: panel '{panel}': duplicate constant "
                                   "'{constant}'"),
                        TextValue{"constant", controlConstant});
            return nullptr;
        }
        if (AddControl(rt, *panel, std::move(control)) < 0) {
            throw std::bad_alloc();
        }
    }
    if (focus != 0) {
        Control *first = FindControl(rt, panel.get(), focus);
        if (first == nullptr || first->style == CTRL_TEXT_MSG) {
            reader.Fail(table.get("focus")->source(), what,
                        MarkedText("{file}:{line}:{column}: panel '{panel}': 'focus' names no "
                                   "string control or button of the panel"));
            return nullptr;
        }
        panel->activeControl = focus;
    }
    return panel;
}

// Reads the whole file, refusing one over the size limit before reading it.
bool ReadFile(const std::string &path, ResourceReader &reader, std::string *content) {
    constexpr const char *kUnreadable = MarkedText("{file}: cannot be read");
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        reader.NotFound(UIE_FILE_NOT_FOUND, kUnreadable);
        return false;
    }
    const std::string limit = std::to_string(kMaxResourceBytes);
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxResourceBytes) {
        reader.NotFound(UIE_BAD_RESOURCE,
                        MarkedText("{file}: is {size} bytes, more than the limit of {limit}"),
                        TextValue{"size", std::to_string(info.st_size)}, TextValue{"limit", limit});
        return false;
    }
    // In pieces, stopping past the limit even if the file grows meanwhile.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reader.NotFound(UIE_FILE_NOT_FOUND, kUnreadable);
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
        reader.NotFound(UIE_FILE_NOT_FOUND, kUnreadable);
        return false;
    }
    if (content->size() > kMaxResourceBytes) {
        reader.NotFound(UIE_BAD_RESOURCE,
                        MarkedText("{file}: grew past the size limit while being read"));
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
        reader.Unparsed(parsed.error());
        *error = reader.problem().text;
        return reader.problem().code;
    }
    const toml::table &document = parsed.table();
    const Subject resource{kResourceLines};
    std::unique_ptr<Panel> wanted;
    {
        Held rt(Rt());
        if (reader.OnlyKeys(document, {"panel"}, resource)) {
            const toml::node *panels = document.get("panel");
            const toml::array *list = panels != nullptr ? panels->as_array() : nullptr;
            if (list == nullptr || !list->is_array_of_tables()) {
                reader.Fail(panels != nullptr ? panels->source() : document.source(), resource,
                            MarkedText("{file}:{line}:{column}: the resource must hold its "
                                       "panels as [[panel]] tables"));
            }
            std::set<int> ids;
            for (size_t i = 0; !reader.failed() && list != nullptr && i < list->size(); ++i) {
                const toml::table &table = *list->get(i)->as_table();
                int id = 0;
                std::unique_ptr<Panel> panel = ReadPanel(reader, rt, table, &id);
                if (panel != nullptr && !ids.insert(id).second) {
                    reader.Fail(table.get("id")->source(), resource,
                                MarkedText("{file}:{line}:{column}: duplicate panel id {id}"),
                                TextValue{"id", std::to_string(id)});
                }
                if (panel != nullptr && id == resourceId) {
                    wanted = std::move(panel);
                }
            }
        }
        if (!reader.failed() && wanted == nullptr) {
            reader.NotFound(UIE_PANEL_NOT_IN_RESOURCE,
                            MarkedText("{file}: has no panel with id {id}"),
                            TextValue{"id", std::to_string(resourceId)});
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
        resourceError.Set({uirt::RuntimeText("no resource file named")});
        return ReportError(UIE_NULL_POINTER);
    }
    int result = 0;
    try {
        std::string path = uirt::FindDataFile(fileName);
        if (path.empty()) {
            resourceError.Set({uirt::FilledText(
                uirt::RuntimeText("{file}: not found beside the program or in its data directory"),
                {{"file", fileName}})});
            return ReportError(UIE_FILE_NOT_FOUND);
        }
        std::string error;
        result = Load(path, resourceId, &error);
        resourceError.Set({error});
    } catch (const std::bad_alloc &) {
        result = UIE_OUT_OF_MEMORY;
    }
    if (result == UIE_OUT_OF_MEMORY) {
        // Memory is short: without the room for the whole line, the problem alone.
        try {
            resourceError.Set({uirt::FilledText(uirt::RuntimeText("{file}: out of memory"),
                                                {{"file", fileName}})});
        } catch (const std::bad_alloc &) {
            resourceError.Set({GetUILErrorString(UIE_OUT_OF_MEMORY)});
        }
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
