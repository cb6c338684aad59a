// Panel resources as TOML documents: panels hold their controls as arrays of tables, so
// that the file's order is the panel's order. Every problem is placed by line and column.
#include <toml++/toml.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "core.h"
#include "resource_form.h"
#include "toml_guard.h"

namespace uirt::core::resource {
namespace {

// ---------------------------------------------------------------------------
// [SECTION] The lines that name a problem
// ---------------------------------------------------------------------------

constexpr TableLines kResourceLines = {
    .unknownKey = MarkedText("{file}:{line}:{column}: resource: unknown key '{key}'"),
    .duplicatePanelId = MarkedText("{file}:{line}:{column}: duplicate panel id {id}"),
};

// A panel before its constant is read.
constexpr TableLines kPanelLines = {
    .unknownKey = MarkedText("{file}:{line}:{column}: panel: unknown key '{key}'"),
    .missingKey = MarkedText("{file}:{line}:{column}: panel: missing key '{key}'"),
    .notInteger = MarkedText("{file}:{line}:{column}: panel: '{key}' must be an integer"),
    .outOfRange =
        MarkedText("{file}:{line}:{column}: panel: '{key}' is {value}, outside {low} to {high}"),
    .notText = MarkedText("{file}:{line}:{column}: panel: '{key}' must be a text"),
    .holdsNul = MarkedText("{file}:{line}:{column}: panel: '{key}' holds a NUL character"),
    .notCp949 =
        MarkedText("{file}:{line}:{column}: panel: '{key}' cannot be shown in code page 949"),
    .tooLong = MarkedText("{file}:{line}:{column}: panel: '{key}' is longer than {limit} bytes"),
    .notIdentifier =
        MarkedText("{file}:{line}:{column}: panel: 'constant' must be an identifier, not '{text}'"),
};

// Takes over once the panel's constant is known, so that problems name the panel by it. It has no
// line for an unknown key or a bad identifier because ReadPanel settles both under kPanelLines
// first. Problems between controls, such as an overlap or a duplicate id, are worded here too,
// since they belong to the panel. A new check made under this subject needs its line added here.
constexpr TableLines kNamedPanelLines = {
    .missingKey = MarkedText("{file}:{line}:{column}: panel '{panel}': missing key '{key}'"),
    .notInteger = MarkedText("{file}:{line}:{column}: panel '{panel}': '{key}' must be an integer"),
    .outOfRange = MarkedText("{file}:{line}:{column}: panel '{panel}': '{key}' is {value}, "
                             "outside {low} to {high}"),
    .notText = MarkedText("{file}:{line}:{column}: panel '{panel}': '{key}' must be a text"),
    .holdsNul =
        MarkedText("{file}:{line}:{column}: panel '{panel}': '{key}' holds a NUL character"),
    .notCp949 = MarkedText("{file}:{line}:{column}: panel '{panel}': '{key}' cannot be shown in "
                           "code page 949"),
    .tooLong =
        MarkedText("{file}:{line}:{column}: panel '{panel}': '{key}' is longer than {limit} bytes"),
    .duplicateControlId =
        MarkedText("{file}:{line}:{column}: panel '{panel}': duplicate control id {id}"),
    .overlap = MarkedText(
        "{file}:{line}:{column}: panel '{panel}': control {id} overlaps control {other}"),
    .outside =
        MarkedText("{file}:{line}:{column}: panel '{panel}': control {id} lies outside the panel"),
    .duplicateConstant =
        MarkedText("{file}:{line}:{column}: panel '{panel}': duplicate constant '{constant}'"),
    .focusNotFocusable = MarkedText("{file}:{line}:{column}: panel '{panel}': 'focus' names no "
                                    "string control or button of the panel"),
};

// A control before its constant is read: its panel and its place there.
constexpr TableLines kPanelControlLines = {
    .unknownKey = MarkedText(
        "{file}:{line}:{column}: panel '{panel}', control {number}: unknown key '{key}'"),
    .missingKey = MarkedText(
        "{file}:{line}:{column}: panel '{panel}', control {number}: missing key '{key}'"),
    .notInteger = MarkedText("{file}:{line}:{column}: panel '{panel}', control {number}: '{key}' "
                             "must be an integer"),
    .outOfRange = MarkedText("{file}:{line}:{column}: panel '{panel}', control {number}: '{key}' "
                             "is {value}, outside {low} to {high}"),
    .notText = MarkedText(
        "{file}:{line}:{column}: panel '{panel}', control {number}: '{key}' must be a text"),
    .holdsNul = MarkedText("{file}:{line}:{column}: panel '{panel}', control {number}: '{key}' "
                           "holds a NUL character"),
    .notCp949 = MarkedText("{file}:{line}:{column}: panel '{panel}', control {number}: '{key}' "
                           "cannot be shown in code page 949"),
    .tooLong = MarkedText("{file}:{line}:{column}: panel '{panel}', control {number}: '{key}' is "
                          "longer than {limit} bytes"),
    .notIdentifier = MarkedText("{file}:{line}:{column}: panel '{panel}', control {number}: "
                                "'constant' must be an identifier, not '{text}'"),
};

// Used by ReadControl from the moment the control's constant is read. Unknown keys and bad
// identifiers are settled before that, under kPanelControlLines, and so have no line here. Of the
// sets in use this alone words a value that is not a boolean, so a boolean key read under another
// subject would first need that line in its set.
constexpr TableLines kControlLines = {
    .missingKey = MarkedText("{file}:{line}:{column}: control '{control}': missing key '{key}'"),
    .notInteger =
        MarkedText("{file}:{line}:{column}: control '{control}': '{key}' must be an integer"),
    .outOfRange = MarkedText("{file}:{line}:{column}: control '{control}': '{key}' is {value}, "
                             "outside {low} to {high}"),
    .notBoolean =
        MarkedText("{file}:{line}:{column}: control '{control}': '{key}' must be true or false"),
    .notText = MarkedText("{file}:{line}:{column}: control '{control}': '{key}' must be a text"),
    .holdsNul =
        MarkedText("{file}:{line}:{column}: control '{control}': '{key}' holds a NUL character"),
    .notCp949 = MarkedText("{file}:{line}:{column}: control '{control}': '{key}' cannot be shown "
                           "in code page 949"),
    .tooLong = MarkedText(
        "{file}:{line}:{column}: control '{control}': '{key}' is longer than {limit} bytes"),
    .unknownKind = MarkedText("{file}:{line}:{column}: control '{control}': unknown kind "
                              "'{kind}' (string, command or text)"),
    .valueNotForKind = MarkedText(
        "{file}:{line}:{column}: control '{control}': only a string control has a value"),
    .unknownCallback =
        MarkedText("{file}:{line}:{column}: control '{control}': unknown callback '{callback}'"),
    .notAFunction =
        MarkedText("{file}:{line}:{column}: control '{control}': '{callback}' is not a function"),
};

// ---------------------------------------------------------------------------
// [SECTION] Reading the document
// ---------------------------------------------------------------------------

Place At(const toml::source_region &where) { return {where.begin.line, where.begin.column, 0}; }

// Reads the keys and values of a document's tables, with their types, into what the
// checks both forms make take.
class TomlReader {
  public:
    // The keeper is borrowed, not owned, and must outlive the reader.
    explicit TomlReader(ProblemKeeper &keeper) : keeper_(keeper) {}

    // Lends the keeper to the checks that stand outside this class, so that their problems land in
    // the same place as the reader's own.
    ProblemKeeper &keeper() { return keeper_; }

    // Turns a toml++ region into a Place and hands the problem on. The reading methods return its
    // result as their own, which is how one problem stops the whole chain of reads.
    template <typename... Values>
    bool Fail(const toml::source_region &where, const Subject &subject, const char *line,
              Values... values) {
        return keeper_.Fail(At(where), subject, line, values...);
    }

    // Refuses keys that the table may not hold, so that a misspelt key is not ignored.
    bool OnlyKeys(const toml::table &table, std::initializer_list<std::string_view> allowed,
                  const Subject &subject) {
        // toml++ keeps a table sorted by key, so with several unknown keys the one reported is the
        // first in key order, not the first in the file.
        for (auto &&[key, node] : table) {
            // The problem is placed at the key itself, not at its value, because the key is what
            // is misspelt.
            if (std::find(allowed.begin(), allowed.end(), key.str()) == allowed.end()) {
                return Fail(key.source(), subject, subject.lines.unknownKey,
                            TextValue{"key", key.str()});
            }
        }
        return true;
    }

    // Reads a whole number into *out. When the key is absent and not required, the result is true
    // and *out keeps what the caller put there, so the caller's initial value serves as the
    // default.
    bool Integer(const toml::table &table, std::string_view key, const Subject &subject,
                 Range range, bool required, int *out) {
        const toml::node *node = table.get(key);
        if (node == nullptr) {
            // There is no node to point at for a missing key, so the problem is placed at the
            // table that should hold it.
            return !required ||
                   Fail(table.source(), subject, subject.lines.missingKey, TextValue{"key", key});
        }
        // The type must match exactly: 3.0 and "3" are not TOML integers and yield null here, so
        // nothing is converted silently.
        const toml::value<int64_t> *value = node->as_integer();
        if (value == nullptr) {
            return Fail(node->source(), subject, subject.lines.notInteger, TextValue{"key", key});
        }
        // The range is checked on the 64-bit value, before the cast below. Cast first, 4294967297
        // would turn into 1 and could pass. The cast is sound only while the bounds of the range
        // fit an int.
        if (!CheckRange(keeper_, At(node->source()), subject, key, value->get(), range)) {
            return false;
        }
        *out = static_cast<int>(value->get());
        return true;
    }

    // Has no required flag: an absent key is accepted and leaves *out as it was, so the default is
    // the one the caller's field already has.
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

    // A text of the resource, converted to the run time's code page; *given tells whether
    // the table holds it, and *at where.
    bool Text(const toml::table &table, std::string_view key, const Subject &subject, bool required,
              std::string *out, bool *given = nullptr, Place *at = nullptr) {
        const toml::node *node = table.get(key);
        // Set before the type is checked, and by the key's presence alone, so that an empty text
        // counts as given and differs from a key left out.
        if (given != nullptr) {
            *given = node != nullptr;
        }
        if (node == nullptr) {
            return !required ||
                   Fail(table.source(), subject, subject.lines.missingKey, TextValue{"key", key});
        }
        // Written only when the key is present; for an absent optional key the caller's place
        // stays untouched and should not be used without looking at *given.
        if (at != nullptr) {
            *at = At(node->source());
        }
        const toml::value<std::string> *value = node->as_string();
        if (value == nullptr) {
            return Fail(node->source(), subject, subject.lines.notText, TextValue{"key", key});
        }
        // The conversion runs first, as an argument, and fills *out; CheckText then turns its
        // outcome into a problem placed at the value.
        return CheckText(keeper_, At(node->source()), subject, key,
                         TextFromUtf8(value->get(), out));
    }

    bool Identifier(const toml::table &table, const Subject &subject, std::string *out, Place *at) {
        // The order matters: the text is required, so when Text succeeds *at has been set, and
        // only then is it read for the identifier check. For the same reason at must not be null
        // here.
        return Text(table, "constant", subject, true, out, nullptr, at) &&
               CheckIdentifier(keeper_, *at, subject, *out);
    }

    // Refuses what the TOML parser cannot be given: a character at that place, or
    // keys and values nested too deep.
    void Unsafe(const TomlPlace &place) {
        // Goes to the keeper directly, because the text has not been parsed yet and there is no
        // toml++ region to convert, only the line and column found by the scan.
        keeper_.Fail(Place{place.line, place.column, 0}, Subject{kResourceLines}, kTomlLine,
                     TextValue{"problem", TomlProblemText(place)});
    }

    // What the TOML parser says of the text, in its own words.
    void Unparsed(const toml::parse_error &error) {
        Fail(error.source(), Subject{kResourceLines}, kTomlLine,
             TextValue{"problem", error.description()});
    }

  private:
    // Where the TOML text itself is at fault: the problem as the TOML reading words it.
    static constexpr const char *kTomlLine = MarkedText("{file}:{line}:{column}: {problem}");

    ProblemKeeper &keeper_;
};

// Reads one control table, the number-th of panel's; the lock is held for the symbol table.
std::unique_ptr<Control> ReadControl(TomlReader &reader, const Held &rt, const toml::table &table,
                                     std::string_view panel, size_t number, ControlRead *read) {
    // The constant is not known yet, so its field is left empty and problems name the control by
    // its number in the panel, counted from 1.
    const Subject where{kPanelControlLines, panel, {}, number};
    if (!reader.OnlyKeys(table,
                         {"id", "constant", "kind", "label", "top", "left", "width", "height",
                          "callback", "value", "bold"},
                         where)) {
        return nullptr;
    }
    // Owned here until the end: any early return below frees the half-filled control and gives the
    // caller null.
    auto control = std::make_unique<Control>();
    read->entryAt = At(table.source());
    if (!reader.Integer(table, "id", where, kIdRange, true, &control->id) ||
        !reader.Identifier(table, where, &read->constant, &read->constantAt)) {
        return nullptr;
    }
    // The node exists, since the required id has just been read from it. Its place is kept for
    // problems that are found only when the control is compared with others.
    read->idAt = At(table.get("id")->source());
    // From here on problems name the control by its constant instead of its number.
    const Subject what{kControlLines, panel, read->constant};
    std::string kind;
    // The reads run in this order and stop at the first problem. Label, callback, value and bold
    // may be left out; the flags for callback and value record whether the table holds them.
    if (!reader.Text(table, "kind", what, true, &kind, nullptr, &read->kindAt) ||
        !reader.Text(table, "label", what, false, &control->label) ||
        !reader.Integer(table, "top", what, kPlaceRange, true, &control->top) ||
        !reader.Integer(table, "left", what, kPlaceRange, true, &control->left) ||
        !reader.Integer(table, "width", what, kSizeRange, true, &control->width) ||
        !reader.Integer(table, "height", what, kSizeRange, true, &control->height) ||
        !reader.Text(table, "callback", what, false, &read->callback, &read->hasCallback,
                     &read->callbackAt) ||
        !reader.Text(table, "value", what, false, &read->value, &read->hasValue, &read->valueAt) ||
        !reader.Boolean(table, "bold", what, &control->bold)) {
        return nullptr;
    }
    // The names are compared exactly, so a kind written in another letter case is not found.
    auto known = std::find_if(std::begin(kKinds), std::end(kKinds),
                              [&](const Kind &k) { return k.name == kind; });
    // An unknown kind is not refused at this point: it is passed on as null, together with its
    // spelling, for FinishControl to deal with.
    read->kind = known != std::end(kKinds) ? known : nullptr;
    read->kindName = kind;
    if (!FinishControl(reader.keeper(), rt, *control, *read, what)) {
        return nullptr;
    }
    return control;
}

// Reads one panel table with its controls into panel; false after a problem.
bool ReadPanel(TomlReader &reader, const Held &rt, const toml::table &table, PanelSource *source) {
    const Subject where{kPanelLines};
    if (!reader.OnlyKeys(
            table,
            {"id", "constant", "title", "top", "left", "width", "height", "focus", "control"},
            where)) {
        return false;
    }
    source->panel = std::make_unique<Panel>();
    Panel &panel = *source->panel;
    Place constantAt;
    // The id and constant come first because every later problem is worded with the constant.
    if (!reader.Integer(table, "id", where, kIdRange, true, &source->id) ||
        !reader.Identifier(table, where, &source->constant, &constantAt)) {
        return false;
    }
    const Subject what{kNamedPanelLines, source->constant};
    // Zero means that no first focus is named; it stays so when the key is absent.
    int focus = 0;
    if (!reader.Text(table, "title", what, false, &panel.title) ||
        !reader.Integer(table, "top", what, kPlaceRange, true, &panel.top) ||
        !reader.Integer(table, "left", what, kPlaceRange, true, &panel.left) ||
        !reader.Integer(table, "width", what, kSizeRange, true, &panel.width) ||
        !reader.Integer(table, "height", what, kSizeRange, true, &panel.height) ||
        !reader.Integer(table, "focus", what, kIdRange, false, &focus)) {
        return false;
    }
    // A panel may have no control key at all: list is then null and the loop below does not run. A
    // single [panel.control] table is refused, and so is an empty array, which toml++ does not
    // count as an array of tables.
    const toml::node *controls = table.get("control");
    const toml::array *list = controls != nullptr ? controls->as_array() : nullptr;
    if (controls != nullptr && (list == nullptr || !list->is_array_of_tables())) {
        return reader.Fail(controls->source(), what,
                           MarkedText("{file}:{line}:{column}: panel '{panel}': 'control' must be "
                                      "an array of tables ([[panel.control]])"));
    }
    // Each control is added before the next is read, so the panel's controls follow the file's
    // order. The number passed is i + 1: the table at index 0 is reported as control 1.
    for (size_t i = 0; list != nullptr && i < list->size(); ++i) {
        ControlRead read;
        auto control =
            ReadControl(reader, rt, *list->get(i)->as_table(), source->constant, i + 1, &read);
        // The null test must come first, as the control is moved from in the second half. Adding
        // is reported under the panel's subject, not the control's.
        if (control == nullptr || !AddReadControl(reader.keeper(), rt, *source, std::move(control),
                                                  std::move(read), what)) {
            return false;
        }
    }
    // Done last, because the focus can name any control of the panel, including the last one read.
    // The test for 0 also guards the lookup: a focus other than 0 was read from the table, so its
    // node exists.
    return focus == 0 ||
           SetFirstFocus(reader.keeper(), rt, panel, focus, At(table.get("focus")->source()), what);
}

}  // namespace

// Scans, parses and then reads the panels one by one, stopping at the first problem with false.
// Panels added before that problem stay in *panels, so after false the caller must not take the
// list for a complete resource.
bool ReadTomlResource(ProblemKeeper &keeper, const std::string &content,
                      std::vector<PanelSource> *panels) {
    TomlReader reader(keeper);
    TomlPlace unsafe;
    // Has to come before the parse, since it looks for input that the parser must not receive at
    // all.
    if (FindUnsafeTomlCharacter(content, &unsafe)) {
        reader.Unsafe(unsafe);
        return false;
    }
    // Without a source path: toml++ copies one in a constructor that may not throw, and
    // every problem is named with the path here.
    toml::parse_result parsed = toml::parse(content);
    // The result holds either a table or an error, so it must be tested before either is taken
    // out.
    if (!parsed) {
        reader.Unparsed(parsed.error());
        return false;
    }
    // The tables, arrays and nodes used below are borrowed from parsed, which must therefore live
    // until the reading ends.
    const toml::table &document = parsed.table();
    // The run time's lock is taken only now, so scanning and parsing do not hold it; it is then
    // kept until the function returns and passed down as rt.
    const Subject resource{kResourceLines};
    Held rt(Rt());
    if (!reader.OnlyKeys(document, {"panel"}, resource)) {
        return false;
    }
    const toml::node *list = document.get("panel");
    const toml::array *tables = list != nullptr ? list->as_array() : nullptr;
    // Unlike the controls of a panel, the panels are not optional: a document without the key is
    // refused as well, and the problem is then placed at the document itself.
    if (tables == nullptr || !tables->is_array_of_tables()) {
        return reader.Fail(list != nullptr ? list->source() : document.source(), resource,
                           MarkedText("{file}:{line}:{column}: the resource must hold its "
                                      "panels as [[panel]] tables"));
    }
    for (size_t i = 0; i < tables->size(); ++i) {
        const toml::table &table = *tables->get(i)->as_table();
        PanelSource panel;
        // Adding comes second because it relies on the first half: once ReadPanel has succeeded
        // the id is known to be in the table, so its node can be used without a test.
        if (!ReadPanel(reader, rt, table, &panel) ||
            !AddReadPanel(keeper, *panels, std::move(panel), At(table.get("id")->source()),
                          resource)) {
            return false;
        }
    }
    return true;
}

}  // namespace uirt::core::resource
