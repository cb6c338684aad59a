// The pre-scan of a TOML text: toml++'s tokens read without toml++, to find what it
// cannot take before it parses the text.
#include "toml_guard.h"

#include <algorithm>
#include <cstdio>

#include "runtime_text.h"

namespace uirt {

// An invalid sequence counts as one byte, which toml++ refuses before it tests it for
// whitespace.
size_t TomlCodePointAt(std::string_view text, size_t at, char32_t *c) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || at + length > text.size()) {
        *c = 0;
        return 1;
    }
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            *c = 0;
            return 1;
        }
        value = (value << 6) | (next & 0x3F);
    }
    *c = value;
    return length;
}

namespace {

bool Unsafe(char32_t c) {
    return (c >= 0xA1 && c <= 0x499) || (c >= 0x2C5E && c <= 0x3057 && c != 0x3000) ||
           (c >= 0xFB26 && c <= 0xFEFE);
}

// What toml++ skips as whitespace after a line-ending backslash.
bool Whitespace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0 || c == 0x85 ||
           c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x2060 || c == 0x3000 || c == 0xFEFF;
}

// What ends a bare token: whitespace and the characters that may follow a value or a key.
bool Ends(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ']' || c == '}' ||
           c == '#' || c == '=';
}

// What ends toml++'s reading of a value that starts like a number.
bool EndsNumber(char32_t c) {
    return c == ',' || c == ']' || c == '}' || c == '#' || Whitespace(c);
}

// A value that starts like a number (a digit or a sign) is read by toml++ to the first
// value terminator, at most 127 code points, before it knows what it is: '=' and quotes,
// which end a token here, do not end that reading. Returns how many code points after
// text[at] the first one toml++ cannot test lies, with that code point; 0 when none.
int UnsafeInNumber(std::string_view text, size_t at, char32_t *found) {
    constexpr int kNumberReading = 127;
    char32_t c = 0;
    at += TomlCodePointAt(text, at, &c);
    for (int index = 1; index <= kNumberReading && at < text.size(); ++index) {
        at += TomlCodePointAt(text, at, &c);
        if (Unsafe(c)) {
            *found = c;
            return index;
        }
        if (EndsNumber(c))
            return 0;
    }
    return 0;
}

// How deep the key or value being read lies, from the characters outside strings and
// comments. On an invalid document it may count more levels than toml++ builds before
// it stops at the error, never fewer. The one level it leaves out is the array of an
// array of tables that a header passes through ([[a]] then [a.b]): with it, a document
// nests at most twice kMaxTomlDepth deep, which toml++ still builds and frees well within
// a small stack.
class Nesting {
  public:
    // Takes one character outside strings and comments, or '"' for a whole string.
    // False when it makes something deeper than kMaxTomlDepth.
    bool Take(char32_t c) {
        bool within = true;
        switch (c) {
        case ' ':
        case '\t':
        case '\r': return true;
        case '\n':
            // Keys never span lines; a header or key-value pair at the top ends here.
            parts_ = 1;
            if (open_ == 0) {
                lineStart_ = true;
                key_ = true;
                header_ = false;
            }
            return true;
        case '.':
            if (header_ || key_) {
                ++parts_;
                within = (header_ ? 0 : Parent()) + parts_ <= kMaxTomlDepth;
            }
            break;
        case '=':
            value_ = Parent() + parts_;
            within = value_ <= kMaxTomlDepth;
            key_ = false;
            parts_ = 1;
            break;
        case '[':
            if (open_ == 0 && lineStart_) {
                header_ = true;
                tableParts_ = 0;
                parts_ = 1;
            } else if (!(header_ && previous_ == '[')) {  // the second of "[["
                within = Open(false);
            }
            break;
        case '{': within = Open(true); break;
        case ']':
            if (header_) {
                tableParts_ = parts_;
                header_ = false;
                key_ = false;
            } else {
                Close();
            }
            parts_ = 1;
            break;
        case '}':
            Close();
            parts_ = 1;
            break;
        case ',':
            key_ = open_ > 0 && table_[open_ - 1];
            parts_ = 1;
            break;
        default: break;
        }
        lineStart_ = false;
        previous_ = c;
        return within;
    }

    // Whether a value, not a key, is being read.
    bool ReadingValue() const { return !key_ && !header_; }

  private:
    // The depth of what holds the key being read.
    int Parent() const { return open_ == 0 ? tableParts_ : depth_[open_ - 1]; }

    // An array or inline table: the value of the key before it, or an element of an array.
    bool Open(bool table) {
        const int depth = (previous_ == '=' ? value_ : Parent()) + 1;
        if (depth > kMaxTomlDepth)
            return false;
        // Each open level lies deeper than the one holding it, so open_ < depth here.
        depth_[open_] = depth;
        table_[open_] = table;
        ++open_;
        key_ = table;
        parts_ = 1;
        return true;
    }

    void Close() {
        if (open_ > 0)
            --open_;
        key_ = false;
    }

    int depth_[kMaxTomlDepth];   // the depth of each open array or inline table
    bool table_[kMaxTomlDepth];  // whether it is an inline table
    int open_ = 0;
    int tableParts_ = 0;  // the parts of the last table header
    int parts_ = 1;       // the parts of the key being read
    int value_ = 0;       // the depth of the value after the last '='
    char32_t previous_ = 0;
    bool lineStart_ = true;  // at the top, with nothing but white space yet on the line
    bool header_ = false;    // inside a table header
    bool key_ = true;        // where a key is read
};

}  // namespace

// What is wrong at the place, for a line "file:line:column: problem".
std::string TomlProblemText(const TomlPlace &place) {
    if (place.problem == TomlPlace::TooDeep)
        return FilledText(RuntimeText("keys and values are nested more than {levels} levels deep"),
                          {{"levels", std::to_string(kMaxTomlDepth)}});
    char codePoint[16];
    std::snprintf(codePoint, sizeof codePoint, "U+%04X", static_cast<unsigned>(place.codePoint));
    return FilledText(RuntimeText("character {character} is allowed only in texts and comments"),
                      {{"character", codePoint}});
}

bool ScanToml(std::string_view text, TomlPlace *place, std::vector<TomlSpan> *valueStrings) {
    Nesting nesting;
    enum { Normal, Comment, Basic, Literal, MultiBasic, MultiLiteral } state = Normal;
    // In a basic string: 1 right after a backslash; 2 while skipping the whitespace
    // after a line-ending backslash of a multi-line string.
    int escape = 0;
    char32_t lastToken = 0;  // the last character outside strings and comments but spaces
    bool bare = false;       // inside a bare token
    bool valueString = false;
    size_t contents = 0;  // where the current string's contents begin
    int line = 1;
    int column = 1;

    // The run of delimiters at `at`: 3 to 5 close a multi-line string, the first of
    // them (up to two) being its contents.
    auto run = [&text](size_t at, char delimiter) {
        size_t count = 0;
        while (at + count < text.size() && text[at + count] == delimiter)
            ++count;
        return count;
    };
    auto open = [&](int kind, size_t at, size_t length) {
        valueString = lastToken == '=';
        state = static_cast<decltype(state)>(kind);
        contents = at + length;
        return length;
    };
    auto close = [&](size_t end) {
        if (valueString && valueStrings != nullptr)
            valueStrings->push_back({contents, end});
        state = Normal;
        lastToken = '"';
        nesting.Take('"');
    };

    // toml++ skips a byte order mark before it counts lines and columns.
    for (size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0; at < text.size();) {
        char32_t c = 0;
        size_t length = TomlCodePointAt(text, at, &c);
        bool unsafe = false;
        bool deep = false;

        switch (state) {
        case Normal:
            // A bare token (a key, a number, a date, or what toml++ tries to read as
            // one) runs to whitespace or a terminator, quotes and brackets included.
            if (bare && !Ends(c)) {
                unsafe = Unsafe(c);
                deep = !nesting.Take(c);
                lastToken = c;
                break;
            }
            bare = false;
            if (c == '#') {
                state = Comment;
            } else if (text.substr(at, 3) == "\"\"\"") {
                length = open(MultiBasic, at, 3);
            } else if (c == '"') {
                length = open(Basic, at, 1);
            } else if (text.substr(at, 3) == "'''") {
                length = open(MultiLiteral, at, 3);
            } else if (c == '\'') {
                length = open(Literal, at, 1);
            } else {
                unsafe = Unsafe(c);
                deep = !nesting.Take(c);
                if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                    lastToken = c;
                    bare = !Ends(c) && c != '[' && c != '{' && c != '.';
                }
                if (!unsafe && nesting.ReadingValue() &&
                    ((c >= '0' && c <= '9') || c == '+' || c == '-')) {
                    const int ahead = UnsafeInNumber(text, at, &c);
                    unsafe = ahead > 0;
                    column += ahead;
                }
            }
            break;
        case Comment:
            if (c == '\n') {
                state = Normal;
                nesting.Take(c);
            }
            break;
        case Basic:
            if (escape != 0) {
                escape = 0;
            } else if (c == '\\') {
                escape = 1;
            } else if (c == '"' || c == '\n') {
                close(at);
            }
            break;
        case MultiBasic:
            if (escape == 1) {
                unsafe = Unsafe(c);
                escape = Whitespace(c) ? 2 : 0;
                break;
            }
            if (escape == 2) {
                if (Whitespace(c))
                    break;
                unsafe = Unsafe(c);
                escape = 0;
            }
            if (c == '\\') {
                escape = 1;
            } else if (run(at, '"') >= 3) {
                const size_t quotes = std::min<size_t>(run(at, '"'), 5);
                close(at + quotes - 3);
                length = quotes;
            }
            break;
        case Literal:
            if (c == '\'' || c == '\n')
                close(at);
            break;
        case MultiLiteral:
            if (run(at, '\'') >= 3) {
                const size_t quotes = std::min<size_t>(run(at, '\''), 5);
                close(at + quotes - 3);
                length = quotes;
            }
            break;
        }

        if (unsafe || deep) {
            *place = {line, column, c, unsafe ? TomlPlace::UnsafeCharacter : TomlPlace::TooDeep};
            return true;
        }
        for (size_t i = at; i < at + length && i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                ++column;
            }
        }
        at += length;
    }
    if (state != Normal && state != Comment)
        close(text.size());
    return false;
}

bool FindUnsafeTomlCharacter(std::string_view text, TomlPlace *place) {
    return ScanToml(text, place, nullptr);
}

}  // namespace uirt
