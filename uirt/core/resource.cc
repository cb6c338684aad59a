// Panel resources: LoadPanel and what both forms of a resource share (resource_form.h).
// A resource is checked whole before anything is built from it, so a bad one loads
// nothing; the first problem found is kept as one line in the user's language. What the
// loader cannot get memory for throws std::bad_alloc, which LoadPanel turns into its
// result: all it made until then is its own, and goes with the exception.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core.h"
#include "encoding.h"
#include "resource_form.h"
#include "resource_paths.h"

namespace uirt::core::resource {
namespace {

// Binary search by strcmp, which works only because SetProgramSymbolTable refuses a table that is
// not in strictly ascending strcmp order. Null is returned both for an unknown name and for a name
// that is not a function; isVariable tells the two apart, so that FinishControl can word the
// problem.
CtrlCallbackPtr FindCallback(const Held &rt, const std::string &name, bool *isVariable) {
    auto it = std::lower_bound(rt->symbols.begin(), rt->symbols.end(), name,
                               [](const UirtSymbolEntry &entry, const std::string &key) {
                                   return std::strcmp(entry.name, key.c_str()) < 0;
                               });
    *isVariable = false;
    // lower_bound stops at the first name that is not smaller, which need not be the one asked
    // for: with OnCancel and OnOk in the table, OnHelp lands on OnOk and must be turned down here.
    if (it == rt->symbols.end() || name != it->name) {
        return nullptr;
    }
    if (it->kind != UIRT_SYMBOL_FUNCTION) {
        *isVariable = true;
        return nullptr;
    }
    // The table carries a bare address, so a function that a resource names as a callback has to
    // have the CtrlCallbackPtr signature.
    return reinterpret_cast<CtrlCallbackPtr>(it->address);
}

// The comparisons are strict, so controls that merely touch do not overlap: with left 10 and width
// 20 the first ends at 30, and a neighbour with left 30 fails the test 30 < 30.
bool Overlap(const Control &a, const Control &b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] The checks both forms make
// ---------------------------------------------------------------------------

bool CheckRange(ProblemKeeper &keeper, const Place &where, const Subject &subject,
                std::string_view key, int64_t value, Range range) {
    // Both ends of the range are allowed values.
    if (value >= range.low && value <= range.high) {
        return true;
    }
    return keeper.Fail(where, subject, subject.lines.outOfRange, TextValue{"key", key},
                       TextValue{"value", std::to_string(value)},
                       TextValue{"low", std::to_string(range.low)},
                       TextValue{"high", std::to_string(range.high)});
}

// The limit counts the converted bytes, not the UTF-8 ones: 100 Hangul syllables take 300 bytes in
// UTF-8 but 200 in code page 949. On TooLong the output already holds the converted text, so a
// caller must go by the result, not by the string.
TextFault TextFromUtf8(std::string_view utf8, std::string *cp949) {
    if (utf8.find('\0') != std::string_view::npos) {
        return TextFault::HoldsNul;
    }
    if (Utf8ToCp949(utf8, cp949) != 0) {
        return TextFault::NotCp949;
    }
    return cp949->size() > kMaxTextBytes ? TextFault::TooLong : TextFault::None;
}

// For text that is already in code page 949, so nothing is converted. TooLong does not come from
// here; a length limit is the caller's to keep.
TextFault Cp949TextFault(std::string_view cp949) {
    if (cp949.find('\0') != std::string_view::npos) {
        return TextFault::HoldsNul;
    }
    return IsCp949(cp949) ? TextFault::None : TextFault::NotCp949;
}

bool CheckText(ProblemKeeper &keeper, const Place &where, const Subject &subject,
               std::string_view key, TextFault fault) {
    if (fault == TextFault::HoldsNul) {
        return keeper.Fail(where, subject, subject.lines.holdsNul, TextValue{"key", key});
    }
    if (fault == TextFault::NotCp949) {
        return keeper.Fail(where, subject, subject.lines.notCp949, TextValue{"key", key});
    }
    if (fault == TextFault::TooLong) {
        return keeper.Fail(where, subject, subject.lines.tooLong, TextValue{"key", key},
                           TextValue{"limit", std::to_string(kMaxTextBytes)});
    }
    return true;
}

// PANEL_2 passes and 2PANEL does not. The test for empty is needed because all_of is true of an
// empty string, and the casts because isdigit and isalnum are undefined for negative char values.
bool CheckIdentifier(ProblemKeeper &keeper, const Place &where, const Subject &subject,
                     const std::string &constant) {
    const bool valid =
        !constant.empty() && !std::isdigit(static_cast<unsigned char>(constant[0])) &&
        std::all_of(constant.begin(), constant.end(),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
    return valid ||
           keeper.Fail(where, subject, subject.lines.notIdentifier, TextValue{"text", constant});
}

// Settles what depends on the kind, so an unknown kind has to be refused before the value or the
// callback is looked at. The label must already be in the control, since a text message takes its
// text from it.
bool FinishControl(ProblemKeeper &keeper, const Held &rt, Control &control, const ControlRead &read,
                   const Subject &what) {
    if (read.kind == nullptr) {
        return keeper.Fail(read.kindAt, what, what.lines.unknownKind,
                           TextValue{"kind", read.kindName});
    }
    control.style = read.kind->style;
    if (control.style == CTRL_STRING) {
        // A failed Assign means there was no memory. It is thrown rather than reported to the
        // keeper, because it is no problem of the resource.
        if (!control.text.Assign(read.value)) {
            throw std::bad_alloc();
        }
        // Puts the selection start behind the last byte of the initial value: 3 for "abc".
        control.selectionStart = static_cast<int>(read.value.size());
    } else {
        if (read.hasValue) {
            return keeper.Fail(read.valueAt, what, what.lines.valueNotForKind);
        }
        if (control.style == CTRL_TEXT_MSG && !control.text.Assign(control.label)) {
            throw std::bad_alloc();
        }
    }
    if (read.hasCallback) {
        bool isVariable = false;
        control.callback = FindCallback(rt, read.callback, &isVariable);
        if (control.callback == nullptr) {
            return keeper.Fail(read.callbackAt, what,
                               isVariable ? what.lines.notAFunction : what.lines.unknownCallback,
                               TextValue{"callback", read.callback});
        }
    }
    return true;
}

// Compares the new control with those already in the panel, so of two that clash the later one is
// reported. The checks all come before the first change: a refused control leaves neither its
// names nor itself in the panel.
bool AddReadControl(ProblemKeeper &keeper, const Held &rt, PanelSource &panel,
                    std::unique_ptr<Control> control, ControlRead &&read, const Subject &what) {
    const std::string id = std::to_string(control->id);
    for (const auto &other : panel.panel->controls) {
        if (other->id == control->id) {
            return keeper.Fail(read.idAt, what, what.lines.duplicateControlId, TextValue{"id", id});
        }
        if (Overlap(*other, *control)) {
            return keeper.Fail(read.entryAt, what, what.lines.overlap, TextValue{"id", id},
                               TextValue{"other", std::to_string(other->id)});
        }
    }
    // A control may reach the panel's edge exactly: left 80 and width 20 fit a panel 100 wide, as
    // 100 > 100 is false.
    if (control->left + control->width > panel.panel->width ||
        control->top + control->height > panel.panel->height) {
        return keeper.Fail(read.entryAt, what, what.lines.outside, TextValue{"id", id});
    }
    // A constant must differ from the panel's own as well as from those of its other controls.
    const bool named =
        read.constant == panel.constant ||
        std::any_of(panel.controls.begin(), panel.controls.end(),
                    [&](const ControlNames &c) { return c.constant == read.constant; });
    if (named) {
        return keeper.Fail(read.constantAt, what, what.lines.duplicateConstant,
                           TextValue{"constant", read.constant});
    }
    // This moves the constant out of read, so the duplicate check above, which still needs it, has
    // to come first.
    panel.controls.push_back(
        {std::move(read.constant), read.hasValue, read.hasCallback, std::move(read.callback)});
    // Any negative result is taken as lack of memory. The names pushed just before may then stay
    // without their control, which does no harm: the exception also discards the panels that Load
    // or CompileResourceFile was collecting.
    if (AddControl(rt, *panel.panel, std::move(control)) < 0) {
        throw std::bad_alloc();
    }
    return true;
}

// Looks the control up by its id, so the panel's controls must have been added before. A focus of
// 0 means that none was named and leaves activeControl as it is; a text message cannot take the
// focus.
bool SetFirstFocus(ProblemKeeper &keeper, const Held &rt, Panel &panel, int focus,
                   const Place &where, const Subject &what) {
    if (focus == 0) {
        return true;
    }
    Control *first = FindControl(rt, &panel, focus);
    if (first == nullptr || first->style == CTRL_TEXT_MSG) {
        return keeper.Fail(where, what, what.lines.focusNotFocusable);
    }
    panel.activeControl = focus;
    return true;
}

// Ids have to be unique because Load picks a panel by its id alone. The panel is moved from only
// on success; after a refusal the caller still has it whole.
bool AddReadPanel(ProblemKeeper &keeper, std::vector<PanelSource> &panels, PanelSource &&panel,
                  const Place &where, const Subject &resource) {
    for (const PanelSource &other : panels) {
        if (other.id == panel.id) {
            return keeper.Fail(where, resource, resource.lines.duplicatePanelId,
                               TextValue{"id", std::to_string(panel.id)});
        }
    }
    panels.push_back(std::move(panel));
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Reading a resource file
// ---------------------------------------------------------------------------

bool ReadResourceFile(ProblemKeeper &keeper, std::string *content) {
    constexpr const char *kUnreadable = MarkedText("{file}: cannot be read");
    const std::string &path = keeper.path();
    struct stat info {};
    // Only a regular file is accepted, and this is asked before open, which on a pipe could wait
    // for a writer.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        keeper.FailWhole(UIE_FILE_NOT_FOUND, kUnreadable);
        return false;
    }
    const std::string limit = std::to_string(kMaxResourceBytes);
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxResourceBytes) {
        keeper.FailWhole(
            UIE_BAD_RESOURCE, MarkedText("{file}: is {size} bytes, more than the limit of {limit}"),
            TextValue{"size", std::to_string(info.st_size)}, TextValue{"limit", limit});
        return false;
    }
    // In pieces, stopping past the limit even if the file grows meanwhile.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        keeper.FailWhole(UIE_FILE_NOT_FOUND, kUnreadable);
        return false;
    }
    char piece[4096];
    ssize_t got = 0;
    content->clear();
    content->reserve(static_cast<size_t>(info.st_size));
    // At exactly the limit one more read is made: it returns 0 at the end of the file, or brings
    // bytes that show the file has grown. The content therefore never exceeds the limit by more
    // than one piece, 4096 bytes.
    while (content->size() <= kMaxResourceBytes) {
        got = read(fd, piece, sizeof piece);
        // The size has not changed, so the loop goes round again and got is overwritten. A
        // negative got after the loop is thus a real read error, never an interruption.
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
        keeper.FailWhole(UIE_FILE_NOT_FOUND, kUnreadable);
        return false;
    }
    if (content->size() > kMaxResourceBytes) {
        keeper.FailWhole(UIE_BAD_RESOURCE,
                         MarkedText("{file}: grew past the size limit while being read"));
        return false;
    }
    return true;
}

namespace {

// Reads the resource file at path, in the form its first byte says, into panels.
bool ReadResource(ProblemKeeper &keeper, std::vector<PanelSource> *panels) {
    std::string content;
    if (!ReadResourceFile(keeper, &content)) {
        return false;
    }
    // The content goes away when this returns, so whatever the readers put into panels must be
    // copies, not views into it.
    return IsCompiledResource(content) ? ReadCompiledResource(keeper, content, panels)
                                       : ReadTomlResource(keeper, content, panels);
}

// The whole resource is read and checked even though one panel is wanted; the others are dropped
// on return. The error text is filled only from the keeper. When AddPanel is reached it stays
// empty, whether AddPanel succeeds or fails, and LoadPanel counts on that.
int Load(const std::string &path, int resourceId, std::string *error) {
    ProblemKeeper keeper(path);
    std::vector<PanelSource> panels;
    if (ReadResource(keeper, &panels)) {
        auto wanted = std::find_if(panels.begin(), panels.end(), [&](const PanelSource &panel) {
            return panel.id == resourceId;
        });
        if (wanted != panels.end()) {
            Held rt(Rt());
            return AddPanel(rt, std::move(wanted->panel));
        }
        keeper.FailWhole(UIE_PANEL_NOT_IN_RESOURCE, MarkedText("{file}: has no panel with id {id}"),
                         TextValue{"id", std::to_string(resourceId)});
    }
    *error = keeper.problem().text;
    return keeper.problem().code;
}

}  // namespace

// Goes through the same ReadResource as LoadPanel, so the input may be in either form and meets
// the same checks. The compiled output is assigned only on success, and the error code is returned
// without going through ReportError.
int CompileResourceFile(const std::string &path, std::string *compiled, std::string *error) {
    try {
        ProblemKeeper keeper(path);
        std::vector<PanelSource> panels;
        if (!ReadResource(keeper, &panels)) {
            *error = keeper.problem().text;
            return keeper.problem().code;
        }
        *compiled = CompiledResource(panels);
        return 0;
    } catch (const std::bad_alloc &) {
        *error = FilledText(RuntimeText("{file}: out of memory"), {{"file", path}});
        return UIE_OUT_OF_MEMORY;
    }
}

}  // namespace uirt::core::resource

using namespace uirt::core;

namespace {

// One per thread: a load on another thread does not replace the text that this thread is about to
// read.
thread_local ErrorText resourceError;

}  // namespace

// Each way out sets the resource text, so it speaks of the latest call on this thread. The first
// parameter is not used. A result of 0 or more is what AddPanel returned and goes to the caller as
// it is; a negative one passes through ReportError.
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
        result = resource::Load(path, resourceId, &error);
        resourceError.Set({error});
    } catch (const std::bad_alloc &) {
        result = UIE_OUT_OF_MEMORY;
    }
    // Tested after the try block because lack of memory comes in two ways: as an exception caught
    // above, or as a code that Load returned with no text to go with it.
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

// Checks the entries before taking anything over, so a refused table leaves the old one in force.
// Null with a count of 0 is allowed and empties the table. Controls loaded earlier keep the
// callback addresses they were given.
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
        // FindCallback's binary search rests on this order. OnOk followed by OnCancel is refused,
        // and so is OnOk twice. The previous name was found not to be null one round earlier.
        if (i > 0 && std::strcmp(entries[i - 1].name, entries[i].name) >= 0) {
            return ReportError(UIE_INVALID_VALUE);  // not sorted, or a name twice
        }
    }
    // The new table is made whole before it replaces the old one.
    std::vector<UirtSymbolEntry> symbols;
    // The names are copied, so the caller's strings need not outlive the call.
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
        // Pointed at the copies only once the vector is full: had it grown afterwards, short
        // strings, which may be stored inside the string object, would have moved. Swapping the
        // vectors later leaves their elements in place.
        symbols[i].name = names[i].c_str();
    }
    Held rt(runtime);
    // Both swaps happen under one hold, so no lookup sees entries whose names are already gone.
    // The old vectors, declared before rt, are freed after it is released.
    rt->symbols.swap(symbols);
    rt->symbolNames.swap(names);
    return 0;
}
