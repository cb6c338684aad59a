// Panel resources in their compiled form, which the resource compiler makes at build time
// from a TOML document: the same description, its texts in the run time's code page
// already, read without a parser. Every count and length is checked against the bytes
// that are left and the loader's limits before it is used, and every value passes the
// checks a TOML document's value passes; a problem is placed by its byte.
//
// The format, little-endian throughout:
//
//   header   magic 89 55 49 52 0D 0A 1A 0A, version u32 (1), length u32 of the panels'
//            bytes that follow, checksum u32 of those bytes (CRC-32, as zlib's)
//   panels   count u16, then each panel
//   panel    constant text, id u32, title text, top left width height u16 each,
//            focus u32 (0: none named), control count u16, then each control
//   control  constant text, id u32, kind u8 (its place in kKinds), flags u8 (kBold,
//            kCallback, kValue), label text, top left width height u16 each, callback
//            text with kCallback, value text with kValue
//   text     length u16, then that many bytes of code page 949
//
// The magic's first byte starts no UTF-8 text, so no TOML document begins with it; the
// line ends and the end-of-file character after it show a file that went through a
// conversion of text (as in PNG's).
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "core.h"
#include "resource_form.h"

namespace uirt::core::resource {
namespace {

constexpr unsigned char kMagic[8] = {0x89, 'U', 'I', 'R', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderBytes = sizeof kMagic + 3 * 4;

// A control's flags.
constexpr uint32_t kBold = 1;
constexpr uint32_t kCallback = 2;
constexpr uint32_t kValue = 4;

// The fewest bytes a panel and a control take, their texts empty: what a count must leave
// room for.
constexpr size_t kLeastPanelBytes = 2 + 4 + 2 + 4 * 2 + 4 + 2;
constexpr size_t kLeastControlBytes = 2 + 4 + 1 + 1 + 2 + 4 * 2;

// ---------------------------------------------------------------------------
// [SECTION] The checksum
// ---------------------------------------------------------------------------

constexpr std::array<uint32_t, 256> kCrcTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[i] = c;
    }
    return table;
}();

uint32_t Crc32(std::string_view bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc = kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

// The value in hexadecimal, with digits digits at least.
std::string Hex(uint32_t value, int digits) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

// ---------------------------------------------------------------------------
// [SECTION] The lines that name a problem
// ---------------------------------------------------------------------------

constexpr TableLines kResourceLines = {
    .duplicatePanelId = MarkedText("{file}: byte {byte}: duplicate panel id {id}"),
};

// A panel before its constant is read: its place in the file.
constexpr TableLines kPanelLines = {
    .holdsNul = MarkedText("{file}: byte {byte}: panel {number}: '{key}' holds a NUL character"),
    .notCp949 =
        MarkedText("{file}: byte {byte}: panel {number}: '{key}' is not text in code page 949"),
    .tooLong =
        MarkedText("{file}: byte {byte}: panel {number}: '{key}' is longer than {limit} bytes"),
    .notIdentifier = MarkedText(
        "{file}: byte {byte}: panel {number}: 'constant' must be an identifier, not '{text}'"),
};

constexpr TableLines kNamedPanelLines = {
    .outOfRange = MarkedText(
        "{file}: byte {byte}: panel '{panel}': '{key}' is {value}, outside {low} to {high}"),
    .holdsNul = MarkedText("{file}: byte {byte}: panel '{panel}': '{key}' holds a NUL character"),
    .notCp949 =
        MarkedText("{file}: byte {byte}: panel '{panel}': '{key}' is not text in code page 949"),
    .tooLong =
        MarkedText("{file}: byte {byte}: panel '{panel}': '{key}' is longer than {limit} bytes"),
    .duplicateControlId =
        MarkedText("{file}: byte {byte}: panel '{panel}': duplicate control id {id}"),
    .overlap =
        MarkedText("{file}: byte {byte}: panel '{panel}': control {id} overlaps control {other}"),
    .outside = MarkedText("{file}: byte {byte}: panel '{panel}': control {id} lies outside the "
                          "panel"),
    .duplicateConstant =
        MarkedText("{file}: byte {byte}: panel '{panel}': duplicate constant '{constant}'"),
    .focusNotFocusable = MarkedText("{file}: byte {byte}: panel '{panel}': 'focus' names no "
                                    "string control or button of the panel"),
};

// A control before its constant is read: its panel and its place there.
constexpr TableLines kPanelControlLines = {
    .holdsNul = MarkedText("{file}: byte {byte}: panel '{panel}', control {number}: '{key}' "
                           "holds a NUL character"),
    .notCp949 = MarkedText("{file}: byte {byte}: panel '{panel}', control {number}: '{key}' is "
                           "not text in code page 949"),
    .tooLong = MarkedText("{file}: byte {byte}: panel '{panel}', control {number}: '{key}' is "
                          "longer than {limit} bytes"),
    .notIdentifier = MarkedText("{file}: byte {byte}: panel '{panel}', control {number}: "
                                "'constant' must be an identifier, not '{text}'"),
};

constexpr TableLines kControlLines = {
    .outOfRange = MarkedText(
        "{file}: byte {byte}: control '{control}': '{key}' is {value}, outside {low} to {high}"),
    .holdsNul =
        MarkedText("{file}: byte {byte}: control '{control}': '{key}' holds a NUL character"),
    .notCp949 = MarkedText(
        "{file}: byte {byte}: control '{control}': '{key}' is not text in code page 949"),
    .tooLong = MarkedText(
        "{file}: byte {byte}: control '{control}': '{key}' is longer than {limit} bytes"),
    .unknownKind = MarkedText("{file}: byte {byte}: control '{control}': unknown kind {kind} (0 "
                              "string, 1 command, 2 text)"),
    .valueNotForKind =
        MarkedText("{file}: byte {byte}: control '{control}': only a string control has a value"),
    .unknownCallback =
        MarkedText("{file}: byte {byte}: control '{control}': unknown callback '{callback}'"),
    .notAFunction =
        MarkedText("{file}: byte {byte}: control '{control}': '{callback}' is not a function"),
};

// ---------------------------------------------------------------------------
// [SECTION] Reading
// ---------------------------------------------------------------------------

// Reads the fields of a compiled resource in turn, each only once the bytes left hold it.
class CompiledReader {
  public:
    CompiledReader(ProblemKeeper &keeper, std::string_view content)
        : keeper_(keeper), content_(content) {}

    ProblemKeeper &keeper() { return keeper_; }
    Place Here() const { return {0, 0, at_}; }
    size_t Left() const { return content_.size() - at_; }

    template <typename... Values>
    bool Fail(const Place &where, const char *line, Values... values) {
        static constexpr TableLines kNone{};
        return keeper_.Fail(where, Subject{kNone}, line, values...);
    }

    bool Bytes(size_t count, std::string_view *out) {
        if (count > Left()) {
            return Fail(Here(),
                        MarkedText("{file}: byte {byte}: the file ends inside a value of {size} "
                                   "bytes"),
                        TextValue{"size", std::to_string(count)});
        }
        *out = content_.substr(at_, count);
        at_ += count;
        return true;
    }

    bool Number(size_t size, uint32_t *out) {
        std::string_view bytes;
        if (!Bytes(size, &bytes)) {
            return false;
        }
        *out = 0;
        for (size_t i = size; i-- > 0;) {
            *out = (*out << 8) | static_cast<unsigned char>(bytes[i]);
        }
        return true;
    }

    // An integer of size bytes for the key, checked against its range; *at is where it
    // lies.
    bool Integer(size_t size, const Subject &subject, std::string_view key, Range range, int *out,
                 Place *at = nullptr) {
        const Place where = Here();
        if (at != nullptr) {
            *at = where;
        }
        uint32_t value = 0;
        if (!Number(size, &value) || !CheckRange(keeper_, where, subject, key, value, range)) {
            return false;
        }
        *out = static_cast<int>(value);
        return true;
    }

    // A text of the key, checked as a TOML document's text is once its length is known to
    // fit the loader's limit and the bytes left; *at is where it lies.
    bool Text(const Subject &subject, std::string_view key, std::string *out, Place *at = nullptr) {
        const Place where = Here();
        if (at != nullptr) {
            *at = where;
        }
        uint32_t length = 0;
        if (!Number(2, &length)) {
            return false;
        }
        if (length > kMaxTextBytes) {
            return CheckText(keeper_, where, subject, key, TextFault::TooLong);
        }
        if (length > Left()) {
            return Fail(where,
                        MarkedText("{file}: byte {byte}: a text of {length} bytes runs past the "
                                   "end of the file"),
                        TextValue{"length", std::to_string(length)});
        }
        const std::string_view bytes = content_.substr(at_, length);
        at_ += length;
        if (!CheckText(keeper_, where, subject, key, Cp949TextFault(bytes))) {
            return false;
        }
        out->assign(bytes);
        return true;
    }

    // A count of tables that each take at least least bytes; line names them.
    bool Count(size_t least, const Subject &subject, const char *line, size_t *count) {
        const Place where = Here();
        uint32_t value = 0;
        if (!Number(2, &value)) {
            return false;
        }
        if (value * least > Left()) {
            return keeper_.Fail(where, subject, line, TextValue{"count", std::to_string(value)},
                                TextValue{"left", std::to_string(Left())});
        }
        *count = value;
        return true;
    }

  private:
    ProblemKeeper &keeper_;
    std::string_view content_;
    size_t at_ = 0;
};

std::unique_ptr<Control> ReadControl(CompiledReader &reader, const Held &rt, std::string_view panel,
                                     size_t number, ControlRead *read) {
    read->entryAt = reader.Here();
    const Subject where{kPanelControlLines, panel, {}, number};
    if (!reader.Text(where, "constant", &read->constant, &read->constantAt) ||
        !CheckIdentifier(reader.keeper(), read->constantAt, where, read->constant)) {
        return nullptr;
    }
    const Subject what{kControlLines, panel, read->constant};
    auto control = std::make_unique<Control>();
    uint32_t kind = 0, flags = 0;
    if (!reader.Integer(4, what, "id", kIdRange, &control->id, &read->idAt)) {
        return nullptr;
    }
    read->kindAt = reader.Here();
    if (!reader.Number(1, &kind)) {
        return nullptr;
    }
    const Place flagsAt = reader.Here();
    if (!reader.Number(1, &flags)) {
        return nullptr;
    }
    if ((flags & ~(kBold | kCallback | kValue)) != 0) {
        reader.keeper().Fail(flagsAt, what,
                             MarkedText("{file}: byte {byte}: control '{control}': unknown flags "
                                        "{flags}"),
                             TextValue{"flags", Hex(flags, 2)});
        return nullptr;
    }
    control->bold = (flags & kBold) != 0;
    read->hasCallback = (flags & kCallback) != 0;
    read->hasValue = (flags & kValue) != 0;
    if (!reader.Text(what, "label", &control->label) ||
        !reader.Integer(2, what, "top", kPlaceRange, &control->top) ||
        !reader.Integer(2, what, "left", kPlaceRange, &control->left) ||
        !reader.Integer(2, what, "width", kSizeRange, &control->width) ||
        !reader.Integer(2, what, "height", kSizeRange, &control->height) ||
        (read->hasCallback && !reader.Text(what, "callback", &read->callback, &read->callbackAt)) ||
        (read->hasValue && !reader.Text(what, "value", &read->value, &read->valueAt))) {
        return nullptr;
    }
    read->kind = kind < std::size(kKinds) ? &kKinds[kind] : nullptr;
    read->kindName = std::to_string(kind);
    if (!FinishControl(reader.keeper(), rt, *control, *read, what)) {
        return nullptr;
    }
    return control;
}

// Reads the number-th panel with its controls into source; false after a problem.
bool ReadPanel(CompiledReader &reader, const Held &rt, size_t number, PanelSource *source) {
    const Subject where{kPanelLines, {}, {}, number};
    Place constantAt;
    if (!reader.Text(where, "constant", &source->constant, &constantAt) ||
        !CheckIdentifier(reader.keeper(), constantAt, where, source->constant)) {
        return false;
    }
    const Subject what{kNamedPanelLines, source->constant};
    source->panel = std::make_unique<Panel>();
    Panel &panel = *source->panel;
    Place focusAt;
    uint32_t focus = 0;
    size_t controls = 0;
    if (!reader.Integer(4, what, "id", kIdRange, &source->id) ||
        !reader.Text(what, "title", &panel.title) ||
        !reader.Integer(2, what, "top", kPlaceRange, &panel.top) ||
        !reader.Integer(2, what, "left", kPlaceRange, &panel.left) ||
        !reader.Integer(2, what, "width", kSizeRange, &panel.width) ||
        !reader.Integer(2, what, "height", kSizeRange, &panel.height)) {
        return false;
    }
    focusAt = reader.Here();
    if (!reader.Number(4, &focus) ||
        (focus != 0 && !CheckRange(reader.keeper(), focusAt, what, "focus", focus, kIdRange)) ||
        !reader.Count(kLeastControlBytes, what,
                      MarkedText("{file}: byte {byte}: panel '{panel}': {count} controls cannot "
                                 "fit in the {left} bytes that follow"),
                      &controls)) {
        return false;
    }
    for (size_t i = 0; i < controls; ++i) {
        ControlRead read;
        auto control = ReadControl(reader, rt, source->constant, i + 1, &read);
        if (control == nullptr || !AddReadControl(reader.keeper(), rt, *source, std::move(control),
                                                  std::move(read), what)) {
            return false;
        }
    }
    return SetFirstFocus(reader.keeper(), rt, panel, static_cast<int>(focus), focusAt, what);
}

// Reads the header, which content starts with, and checks that the panels' bytes after
// it are whole and undamaged.
bool ReadHeader(CompiledReader &reader, std::string_view content) {
    const size_t compared = std::min(content.size(), sizeof kMagic);
    if (std::memcmp(content.data(), kMagic, compared) != 0) {
        return reader.Fail(Place{},
                           MarkedText("{file}: byte {byte}: not a compiled panel resource (its "
                                      "first bytes are not the format's)"));
    }
    std::string_view magic;
    uint32_t version = 0, length = 0, checksum = 0;
    if (!reader.Bytes(sizeof kMagic, &magic)) {
        return false;
    }
    const Place versionAt = reader.Here();
    if (!reader.Number(4, &version)) {
        return false;
    }
    if (version != kVersion) {
        return reader.Fail(versionAt,
                           MarkedText("{file}: byte {byte}: format version {version}, which this "
                                      "program cannot read (it reads version {known})"),
                           TextValue{"version", std::to_string(version)},
                           TextValue{"known", std::to_string(kVersion)});
    }
    const Place lengthAt = reader.Here();
    if (!reader.Number(4, &length)) {
        return false;
    }
    const Place checksumAt = reader.Here();
    if (!reader.Number(4, &checksum)) {
        return false;
    }
    if (length != reader.Left()) {
        return reader.Fail(lengthAt,
                           MarkedText("{file}: byte {byte}: the header gives {length} bytes of "
                                      "panels, but {actual} follow"),
                           TextValue{"length", std::to_string(length)},
                           TextValue{"actual", std::to_string(reader.Left())});
    }
    const uint32_t computed = Crc32(content.substr(kHeaderBytes));
    if (computed != checksum) {
        return reader.Fail(checksumAt,
                           MarkedText("{file}: byte {byte}: the checksum is {stored}, but the "
                                      "panels' is {computed}: the file is damaged"),
                           TextValue{"stored", Hex(checksum, 8)},
                           TextValue{"computed", Hex(computed, 8)});
    }
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Writing
// ---------------------------------------------------------------------------

void PutNumber(std::string &out, size_t size, uint32_t value) {
    for (size_t i = 0; i < size; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

void PutText(std::string &out, std::string_view text) {
    PutNumber(out, 2, static_cast<uint32_t>(text.size()));
    out.append(text);
}

uint32_t KindNumber(int style) {
    auto kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                             [&](const Kind &k) { return k.style == style; });
    return static_cast<uint32_t>(kind - std::begin(kKinds));
}

}  // namespace

bool IsCompiledResource(std::string_view content) {
    return !content.empty() && static_cast<unsigned char>(content[0]) == kMagic[0];
}

bool ReadCompiledResource(ProblemKeeper &keeper, std::string_view content,
                          std::vector<PanelSource> *panels) {
    CompiledReader reader(keeper, content);
    if (!ReadHeader(reader, content)) {
        return false;
    }
    const Subject resource{kResourceLines};
    size_t count = 0;
    if (!reader.Count(kLeastPanelBytes, resource,
                      MarkedText("{file}: byte {byte}: {count} panels cannot fit in the {left} "
                                 "bytes that follow"),
                      &count)) {
        return false;
    }
    Held rt(Rt());
    for (size_t i = 0; i < count; ++i) {
        const Place panelAt = reader.Here();
        PanelSource panel;
        if (!ReadPanel(reader, rt, i + 1, &panel) ||
            !AddReadPanel(keeper, *panels, std::move(panel), panelAt, resource)) {
            return false;
        }
    }
    if (reader.Left() != 0) {
        return reader.Fail(reader.Here(),
                           MarkedText("{file}: byte {byte}: {count} bytes follow the last panel"),
                           TextValue{"count", std::to_string(reader.Left())});
    }
    return true;
}

std::string CompiledResource(const std::vector<PanelSource> &panels) {
    // A resource within kMaxResourceBytes holds fewer than 65536 panels, and a panel fewer
    // than 65536 controls: each of its tables takes more than 16 bytes.
    std::string body;
    PutNumber(body, 2, static_cast<uint32_t>(panels.size()));
    for (const PanelSource &source : panels) {
        const Panel &panel = *source.panel;
        PutText(body, source.constant);
        PutNumber(body, 4, static_cast<uint32_t>(source.id));
        PutText(body, panel.title);
        for (int value : {panel.top, panel.left, panel.width, panel.height}) {
            PutNumber(body, 2, static_cast<uint32_t>(value));
        }
        PutNumber(body, 4, static_cast<uint32_t>(panel.activeControl));
        PutNumber(body, 2, static_cast<uint32_t>(panel.controls.size()));
        for (size_t i = 0; i < panel.controls.size(); ++i) {
            const Control &control = *panel.controls[i];
            const ControlNames &names = source.controls[i];
            PutText(body, names.constant);
            PutNumber(body, 4, static_cast<uint32_t>(control.id));
            PutNumber(body, 1, KindNumber(control.style));
            PutNumber(body, 1,
                      (control.bold ? kBold : 0u) | (names.hasCallback ? kCallback : 0u) |
                          (names.hasValue ? kValue : 0u));
            PutText(body, control.label);
            for (int value : {control.top, control.left, control.width, control.height}) {
                PutNumber(body, 2, static_cast<uint32_t>(value));
            }
            if (names.hasCallback) {
                PutText(body, names.callback);
            }
            if (names.hasValue) {
                PutText(body, control.text.View());
            }
        }
    }
    std::string file(reinterpret_cast<const char *>(kMagic), sizeof kMagic);
    PutNumber(file, 4, kVersion);
    PutNumber(file, 4, static_cast<uint32_t>(body.size()));
    PutNumber(file, 4, Crc32(body));
    return file + body;
}

}  // namespace uirt::core::resource
