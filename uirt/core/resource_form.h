// What the two forms of a panel resource share: the TOML document (resource.cc) and the
// compiled form made from it at build time (resource_binary.cc) are read into the same
// records, every value passing the same checks, and a problem is kept as one line in
// the user's language, placed by line and column in a TOML document and by byte in a
// compiled one. Internal to the loader and to the resource compiler.
//
// Index of this file:
//   Limits and kinds
//   The lines that name a problem
//   Keeping the first problem
//   The checks both forms make
//   Reading and compiling a resource
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"
#include "one_line.h"
#include "runtime_text.h"

namespace uirt::core::resource {

// ---------------------------------------------------------------------------
// [SECTION] Limits and kinds
// ---------------------------------------------------------------------------

inline constexpr std::uintmax_t kMaxResourceBytes = 1024 * 1024;
inline constexpr size_t kMaxTextBytes = VAL_MAX_TEXT_LENGTH;

// The values an integer of a resource may take.
struct Range {
    int64_t low;
    int64_t high;
};
inline constexpr Range kIdRange{1, INT_MAX};   // panel and control ids, and the focus
inline constexpr Range kPlaceRange{0, 10000};  // top and left, in pixels
inline constexpr Range kSizeRange{1, 10000};   // width and height

// The kinds of control by their names in a TOML document; the compiled form numbers them
// by their place here.
struct Kind {
    std::string_view name;
    int style;
};
inline constexpr Kind kKinds[] = {
    {"string", CTRL_STRING}, {"command", CTRL_COMMAND_BUTTON}, {"text", CTRL_TEXT_MSG}};

// ---------------------------------------------------------------------------
// [SECTION] The lines that name a problem
// ---------------------------------------------------------------------------
//
// Each line is whole, from the file's name to the problem, so that a translation may
// order it as its language does; the loader fills in the place, the table's names and
// the values. A problem of a key or a value names the table that holds it: the resource
// itself, a panel or a control, by its constant once that is read and, for a control,
// before that by its panel and its place there. Each form has its lines for each kind of
// table; a line is null where that form never meets the problem in that kind.

struct TableLines {
    // A key or a value (the compiled form's fields go by the TOML form's keys).
    const char *unknownKey = nullptr;
    const char *missingKey = nullptr;
    const char *notInteger = nullptr;
    const char *outOfRange = nullptr;
    const char *notBoolean = nullptr;
    const char *notText = nullptr;
    const char *holdsNul = nullptr;
    const char *notCp949 = nullptr;
    const char *tooLong = nullptr;
    const char *notIdentifier = nullptr;
    // A control as a whole.
    const char *unknownKind = nullptr;
    const char *valueNotForKind = nullptr;
    const char *unknownCallback = nullptr;
    const char *notAFunction = nullptr;
    // A control against its panel and the controls before it.
    const char *duplicateControlId = nullptr;
    const char *overlap = nullptr;
    const char *outside = nullptr;
    const char *duplicateConstant = nullptr;
    const char *focusNotFocusable = nullptr;
    // A panel against the panels before it.
    const char *duplicatePanelId = nullptr;
};

// The table a problem lies in, with its lines and the names they fill in.
struct Subject {
    const TableLines &lines;
    std::string_view panel = {};    // the panel's constant
    std::string_view control = {};  // the control's constant
    size_t number = 0;              // the table's place in the file or its panel, from 1
};

// Where in the file a problem lies: a line and column of a TOML document, a byte (from 0)
// of a compiled resource.
struct Place {
    int64_t line = 0;
    int64_t column = 0;
    size_t byte = 0;
};

// ---------------------------------------------------------------------------
// [SECTION] Keeping the first problem
// ---------------------------------------------------------------------------

// The first problem found in a resource.
struct Problem {
    int code = 0;
    // One line, escaped: a problem may quote a control character from the file.
    std::string text;
};

// Keeps the first problem found in the resource at path, as one line in the user's
// language.
class ProblemKeeper {
  public:
    explicit ProblemKeeper(std::string path) : path_(std::move(path)) {}

    const std::string &path() const { return path_; }
    const Problem &problem() const { return problem_; }
    bool failed() const { return problem_.code != 0; }

    // Keeps the first problem: line, in the user's language, found at where in the
    // subject's table, with values filled in. Returns false, for the caller to return.
    template <typename... Values>
    bool Fail(const Place &where, const Subject &subject, const char *line, Values... values) {
        if (!failed()) {
            Keep(UIE_BAD_RESOURCE, line, where, subject, values...);
        }
        return false;
    }

    // A problem of the file as a whole, with code: line names it by {file}.
    template <typename... Values>
    void FailWhole(int code, const char *line, Values... values) {
        static constexpr TableLines kNone{};
        if (!failed()) {
            Keep(code, line, Place{}, Subject{kNone}, values...);
        }
    }

  private:
    template <typename... Values>
    void Keep(int code, const char *line, const Place &where, const Subject &subject,
              Values... values) {
        const std::string row = std::to_string(where.line);
        const std::string column = std::to_string(where.column);
        const std::string byte = std::to_string(where.byte);
        const std::string number = std::to_string(subject.number);
        problem_ = {code,
                    EscapedForOneLine(FilledText(RuntimeText(line), {{"file", path_},
                                                                     {"line", row},
                                                                     {"column", column},
                                                                     {"byte", byte},
                                                                     {"panel", subject.panel},
                                                                     {"control", subject.control},
                                                                     {"number", number},
                                                                     values...}))};
    }

    std::string path_;
    Problem problem_;
};

// ---------------------------------------------------------------------------
// [SECTION] The checks both forms make
// ---------------------------------------------------------------------------
//
// Each checks what a form has read, keeps the problem in the subject's lines and returns
// false when there is one. A TOML document and a compiled resource are checked in the
// same order, so that both keep the same first problem.

// An integer of the key, against its range.
bool CheckRange(ProblemKeeper &keeper, const Place &where, const Subject &subject,
                std::string_view key, int64_t value, Range range);

// What may be wrong with a text of a resource: a NUL character, a character that code
// page 949 lacks (or, in a compiled resource, bytes that are not code page 949), or more
// than kMaxTextBytes bytes in code page 949.
enum class TextFault { None, HoldsNul, NotCp949, TooLong };
// A TOML document's text converted to the run time's code page.
TextFault TextFromUtf8(std::string_view utf8, std::string *cp949);
// A compiled resource's text, in code page 949 already, once its length is known to be
// within kMaxTextBytes.
TextFault Cp949TextFault(std::string_view cp949);
// Keeps the text's fault, if any.
bool CheckText(ProblemKeeper &keeper, const Place &where, const Subject &subject,
               std::string_view key, TextFault fault);
// A table's constant, which must be an identifier.
bool CheckIdentifier(ProblemKeeper &keeper, const Place &where, const Subject &subject,
                     const std::string &constant);

// What a form read of a control besides its record's own fields, and where.
struct ControlRead {
    std::string constant;
    const Kind *kind = nullptr;  // null: one the form names but the run time lacks
    std::string kindName;        // as the form names it, for the problem
    bool hasValue = false;
    std::string value;
    bool hasCallback = false;
    std::string callback;
    Place entryAt, idAt, constantAt, kindAt, valueAt, callbackAt;
};

// Gives the control its style, text and callback from what was read; the lock is held
// for the symbol table.
bool FinishControl(ProblemKeeper &keeper, const Held &rt, Control &control, const ControlRead &read,
                   const Subject &what);

// The panel as a form read it: its records, with the constants and callbacks' names that
// the records do not keep, which the compiled form holds.
struct ControlNames {
    std::string constant;
    bool hasValue = false;
    bool hasCallback = false;
    std::string callback;
};
struct PanelSource {
    int id = 0;
    std::string constant;
    std::unique_ptr<Panel> panel;
    std::vector<ControlNames> controls;  // in the order of panel->controls
};

// Adds the control, the next of the panel, once it is checked against the panel and the
// controls before it: the lock is held.
bool AddReadControl(ProblemKeeper &keeper, const Held &rt, PanelSource &panel,
                    std::unique_ptr<Control> control, ControlRead &&read, const Subject &what);
// Gives the panel's focus first to control focus (0: none named).
bool SetFirstFocus(ProblemKeeper &keeper, const Held &rt, Panel &panel, int focus,
                   const Place &where, const Subject &what);
// Adds the panel, the next of the resource, once its id is checked against the panels
// before it.
bool AddReadPanel(ProblemKeeper &keeper, std::vector<PanelSource> &panels, PanelSource &&panel,
                  const Place &where, const Subject &resource);

// ---------------------------------------------------------------------------
// [SECTION] Reading and compiling a resource
// ---------------------------------------------------------------------------

// Reads the file at keeper's path whole, refusing one over the size limit before reading
// it.
bool ReadResourceFile(ProblemKeeper &keeper, std::string *content);

// Each reads the content of a resource file of its form into panels, taking the lock
// for the symbol table once the content is found whole; false after a problem, kept by
// keeper. What they cannot get memory for throws std::bad_alloc.
bool ReadTomlResource(ProblemKeeper &keeper, const std::string &content,
                      std::vector<PanelSource> *panels);
bool ReadCompiledResource(ProblemKeeper &keeper, std::string_view content,
                          std::vector<PanelSource> *panels);

// True when content is (or claims to be) a compiled resource: its first byte is the
// format's, which no TOML document (UTF-8 text) starts with.
bool IsCompiledResource(std::string_view content);

// The compiled form of panels, as ReadCompiledResource reads them back.
std::string CompiledResource(const std::vector<PanelSource> &panels);

// Reads the resource file at path, in either form, and compiles it: 0, or the negative
// code of LoadPanel with its line in *error. Callbacks are found in the symbol table the
// program has set, as LoadPanel finds them.
int CompileResourceFile(const std::string &path, std::string *compiled, std::string *error);

}  // namespace uirt::core::resource
