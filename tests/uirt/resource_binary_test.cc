// Compiled panel resources: the compiler writes the format as the tests read it; a good
// file builds the panel its TOML source builds; every kind of bad file loads nothing and
// names the file, the byte and the problem.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "compiled_resource.h"
#include "panel_resource.h"
#include "resource_form.h"

using test_support::kGoodPanel;

namespace {

// The one function in the symbol table. The good panel's button callback must resolve to it for
// the panel to load, and its body has nothing to do.
int OnButton(int, int, int, void *, intptr_t, intptr_t) { return 0; }
// A symbol of the wrong kind: the case CallbackNamesAVariable names it as a callback and expects
// "is not a function", where a name absent from the table gives "unknown callback".
int aVariable = 0;

// Each entry carries its kind because a bare void * cannot tell a function from a variable. The
// function needs the reinterpret_cast, since a function pointer does not convert to void *
// implicitly.
const UirtSymbolEntry kSymbols[] = {
    {"aVariable", &aVariable, UIRT_SYMBOL_VARIABLE},
    {"cmd_Button", reinterpret_cast<void *>(&OnButton), UIRT_SYMBOL_FUNCTION},
};

class CompiledResources : public test_support::ResourceTest {
  protected:
    // Hands the symbol table to the base fixture, so callback names in every test here are looked
    // up in kSymbols.
    CompiledResources() : ResourceTest("uirt-compiled", kSymbols) {}

    // The compiler's output for the TOML document.
    std::string Compiled(const std::string &toml) {
        // The compiler reads a file, so the text is put on disk first. The bytes may also be an
        // already compiled resource, as CompilingACompiledResourceGivesItBack passes them.
        const std::filesystem::path source = dir_ / "source.uir";
        test_support::WriteFile(source, toml);
        std::string compiled, error;
        // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and this
        // function returns a string. After a failure the test goes on with whatever the compiler
        // left in compiled.
        EXPECT_EQ(uirt::core::resource::CompileResourceFile(source, &compiled, &error), 0) << error;
        return compiled;
    }

    // Renders the panel loaded from path_ as text, so two loads can be compared as strings and
    // searched for parts such as title='Other'.
    std::string Seen(int id) { return LoadedAsSeen(path_.string(), id); }
};

// Compares the compiler's output byte for byte with a file put together by the test's own writer.
// GoodPanel() and kGoodPanel must therefore describe the same panel: a change to one needs the
// same change in the other.
TEST_F(CompiledResources, TheCompilerWritesEachFieldAsTheFormatLaysItDown) {
    EXPECT_EQ(Compiled(kGoodPanel), compiled::Sealed(compiled::Body({compiled::GoodPanel()})));
}

TEST_F(CompiledResources, ACompiledPanelIsThePanelItsTomlSourceBuilds) {
    std::string bold = kGoodPanel;
    // Puts the new key on a line of its own just before the label's. The label text must occur in
    // kGoodPanel, or find gives npos and insert throws std::out_of_range.
    bold.insert(bold.find("label = \"암호\""), "bold = true\n");
    for (const std::string &toml : {kGoodPanel, bold}) {
        // TOML and compiled bytes go in turn through the same path, so the loader has to tell the
        // formats apart by content, and the file's name cannot cause a difference.
        Write(toml);
        const std::string fromToml = Seen(7);
        Write(Compiled(toml));
        EXPECT_EQ(Seen(7), fromToml);
    }
}

TEST_F(CompiledResources, CompilingACompiledResourceGivesItBack) {
    // Compiling twice must change nothing: the second run takes compiled bytes as its source and
    // has to return them unaltered.
    const std::string once = Compiled(kGoodPanel);
    EXPECT_EQ(Compiled(once), once);
}

TEST_F(CompiledResources, EachPanelOfTheFileLoadsByItsId) {
    // The copy keeps the first panel's controls, with their ids and constants, and still loads:
    // those need be unique only within a panel. The panel id must differ, as DuplicatePanelId
    // shows.
    compiled::Panel other = compiled::GoodPanel();
    other.id = 8;
    other.constant = "OTHER";
    other.title = "Other";
    Write(compiled::Sealed(compiled::Body({compiled::GoodPanel(), other})));
    EXPECT_NE(Seen(8).find("title='Other'"), std::string::npos);
    // The file itself is good here, so the refusal has its own error code and its message gives no
    // byte.
    EXPECT_EQ(LoadRefused(9, UIE_PANEL_NOT_IN_RESOURCE),
              path_.string() + ": has no panel with id 9");
}

TEST_F(CompiledResources, AFileWithoutTheMagicsFirstByteIsReadAsToml) {
    std::string file = compiled::Sealed(compiled::Body({compiled::GoodPanel()}));
    // The first byte alone picks the format. Damage to byte 3 still gives a compiled resource's
    // error, as in MagicDamaged, while damage to byte 0 sends the file to the TOML reader.
    file[0] = 'X';
    Write(file);
    const std::string error = LoadRefused(7, UIE_BAD_RESOURCE);
    unsigned line = 0, column = 0;
    // Must be fatal: the sscanf below skips the path's length in error, which would run past the
    // end of a shorter message.
    ASSERT_EQ(error.rfind(path_.string() + ":", 0), 0u) << error;
    EXPECT_EQ(std::sscanf(error.c_str() + path_.string().size(), ":%u:%u: ", &line, &column), 2)
        << "a TOML document's problem has its line and column: " << error;
}

// Cut anywhere, resealed or not, a compiled resource loads nothing and says where.
TEST_F(CompiledResources, ACutFileIsRefusedWhereverItIsCut) {
    const std::string body = compiled::Body({compiled::GoodPanel()});
    const std::string whole = compiled::Sealed(body);
    // Starts at 1, since an empty file has no first byte to mark it as compiled. Even a file of
    // one byte must be reported by byte and not as TOML.
    for (size_t size = 1; size < whole.size(); ++size) {
        SCOPED_TRACE("file cut to " + std::to_string(size) + " bytes");
        Write(whole.substr(0, size));
        const std::string error = LoadRefused(7, UIE_BAD_RESOURCE);
        EXPECT_EQ(error.rfind(path_.string() + ": byte ", 0), 0u) << error;
    }
    // Without resealing, a cut past the header stops at the length check of byte 12. Sealing the
    // shortened body makes length and checksum agree with it, so the cut is met by the code that
    // reads the fields. Size 0 leaves a header with no panels after it.
    for (size_t size = 0; size < body.size(); ++size) {
        SCOPED_TRACE("panels cut to " + std::to_string(size) + " bytes, resealed");
        Write(compiled::Sealed(body.substr(0, size)));
        const std::string error = LoadRefused(7, UIE_BAD_RESOURCE);
        EXPECT_EQ(error.rfind(path_.string() + ": byte ", 0), 0u) << error;
    }
}

// Where the good file's fields lie: the header takes bytes 0-19 and the panel count 20-21;
// the panel's constant starts at 22, its id at 28, its title at 32, its focus at 46 and
// its control count at 50. The label starts at 52, the field at 84, and the button at 122:
// its id at 131, kind 135, flags 136, label 137, top 141, left 143, width 145 and callback
// 149. The file ends at 161.
struct BadCase {
    // Also becomes part of the gtest name, so it must be unique and hold only letters and digits.
    const char *name;
    // Any of the three steps may be nullptr, which skips it.
    std::function<void(std::vector<compiled::Panel> &)> panels;  // the description, changed
    std::function<void(std::string &)> body;  // then the bytes after the header, sealed
    std::function<void(std::string &)> file;  // then the whole file
    // Compared whole, byte offset included, so a change to the good panel's texts or to the layout
    // moves the numbers in many cases.
    const char *error;                        // after the file's name
};

void Button(std::vector<compiled::Panel> &panels,
            const std::function<void(compiled::Control &)> &change) {
    // Index 2 is MAIN_OK, the last control. Changing it leaves every byte before 122 where the
    // layout above puts it, and a field's own start moves only if a text before it in the button
    // changes length.
    change(panels[0].controls[2]);
}

// Writes low byte first, as the format stores its 16-bit numbers: 300 becomes 0x2C, 0x01. It
// overwrites in place, so at + 1 must lie inside bytes. TextPastTheEnd sets body offset 129, file
// byte 149, to 20, though only 10 bytes of text follow that length.
void SetU16(std::string &bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

// Header offsets are the file's; a body offset is the file's less 20.
const BadCase kBadCases[] = {
    {"MagicDamaged", nullptr, nullptr, [](std::string &f) { f[3] = 'X'; },
     ": byte 0: not a compiled panel resource (its first bytes are not the format's)"},
    {"CutInsideTheMagic", nullptr, nullptr, [](std::string &f) { f.resize(5); },
     ": byte 0: the file ends inside a value of 8 bytes"},
    {"UnknownVersion", nullptr, nullptr, [](std::string &f) { f[8] = 2; },
     ": byte 8: format version 2, which this program cannot read (it reads version 1)"},
    {"CutInsideTheHeader", nullptr, nullptr, [](std::string &f) { f.resize(14); },
     ": byte 12: the file ends inside a value of 4 bytes"},
    {"CutAfterTheHeader", nullptr, nullptr, [](std::string &f) { f.resize(100); },
     ": byte 12: the header gives 141 bytes of panels, but 80 follow"},
    {"LongerThanTheHeaderSays", nullptr, nullptr, [](std::string &f) { f += "x"; },
     ": byte 12: the header gives 141 bytes of panels, but 142 follow"},
    {"ChecksumMismatch", nullptr, nullptr, [](std::string &f) { f[30] ^= 1; },
     ": byte 16: the checksum is 0xE1EF5E06, but the panels' is 0x830BFF89: the file is "
     "damaged"},
    {"PanelCountPastTheEnd", nullptr, [](std::string &b) { SetU16(b, 0, 7); }, nullptr,
     ": byte 20: 7 panels cannot fit in the 139 bytes that follow"},
    {"ControlCountPastTheEnd", nullptr, [](std::string &b) { SetU16(b, 30, 9); }, nullptr,
     ": byte 50: panel 'MAIN': 9 controls cannot fit in the 109 bytes that follow"},
    {"TextPastTheEnd", nullptr, [](std::string &b) { SetU16(b, 129, 20); }, nullptr,
     ": byte 149: a text of 20 bytes runs past the end of the file"},
    {"CutInsideAControl", nullptr, [](std::string &b) { b.resize(125); }, nullptr,
     ": byte 145: the file ends inside a value of 2 bytes"},
    {"TrailingBytes", nullptr, [](std::string &b) { b += "xx"; }, nullptr,
     ": byte 161: 2 bytes follow the last panel"},
    {"OversizeText", [](auto &p) { Button(p, [](auto &c) { c.label = std::string(300, 'x'); }); },
     nullptr, nullptr, ": byte 137: control 'MAIN_OK': 'label' is longer than 255 bytes"},
    {"NulInText", [](auto &p) { Button(p, [](auto &c) { c.label = std::string("O\0K", 3); }); },
     nullptr, nullptr, ": byte 137: control 'MAIN_OK': 'label' holds a NUL character"},
    {"NotCodePage949", [](auto &p) { Button(p, [](auto &c) { c.label = "O\xB0"; }); }, nullptr,
     nullptr, ": byte 137: control 'MAIN_OK': 'label' is not text in code page 949"},
    {"TitleNotCodePage949", [](auto &p) { p[0].title = "\xFF"; }, nullptr, nullptr,
     ": byte 32: panel 'MAIN': 'title' is not text in code page 949"},
    {"ControlIdZero", [](auto &p) { Button(p, [](auto &c) { c.id = 0; }); }, nullptr, nullptr,
     ": byte 131: control 'MAIN_OK': 'id' is 0, outside 1 to 2147483647"},
    {"PanelIdPastInt", [](auto &p) { p[0].id = 0x80000000u; }, nullptr, nullptr,
     ": byte 28: panel 'MAIN': 'id' is 2147483648, outside 1 to 2147483647"},
    {"WidthOutOfRange", [](auto &p) { Button(p, [](auto &c) { c.width = 20000; }); }, nullptr,
     nullptr, ": byte 145: control 'MAIN_OK': 'width' is 20000, outside 1 to 10000"},
    {"FocusPastInt", [](auto &p) { p[0].focus = 0xFFFFFFFFu; }, nullptr, nullptr,
     ": byte 46: panel 'MAIN': 'focus' is 4294967295, outside 1 to 2147483647"},
    {"PanelConstantNotAnIdentifier", [](auto &p) { p[0].constant = "9MAIN"; }, nullptr, nullptr,
     ": byte 22: panel 1: 'constant' must be an identifier, not '9MAIN'"},
    {"ControlConstantNotAnIdentifier",
     [](auto &p) { Button(p, [](auto &c) { c.constant = "MAIN OK"; }); }, nullptr, nullptr,
     ": byte 122: panel 'MAIN', control 3: 'constant' must be an identifier, not 'MAIN OK'"},
    {"UnknownKind", [](auto &p) { Button(p, [](auto &c) { c.kind = 3; }); }, nullptr, nullptr,
     ": byte 135: control 'MAIN_OK': unknown kind 3 (0 string, 1 command, 2 text)"},
    {"UnknownFlags", [](auto &p) { Button(p, [](auto &c) { c.flags |= 8; }); }, nullptr, nullptr,
     ": byte 136: control 'MAIN_OK': unknown flags 0x0A"},
    {"ValueOfAButton",
     [](auto &p) {
         Button(p, [](auto &c) {
             // The button's flags are 2 beforehand, as 0x0A in UnknownFlags shows, so this makes
             // them 6. The error names byte 161, where the good file ends, because the value comes
             // after the callback.
             c.flags |= 4;
             c.value = "x";
         });
     },
     nullptr, nullptr, ": byte 161: control 'MAIN_OK': only a string control has a value"},
    {"UnknownCallback", [](auto &p) { Button(p, [](auto &c) { c.callback = "cmd_Nothing"; }); },
     nullptr, nullptr, ": byte 149: control 'MAIN_OK': unknown callback 'cmd_Nothing'"},
    {"CallbackNamesAVariable",
     [](auto &p) { Button(p, [](auto &c) { c.callback = "aVariable"; }); }, nullptr, nullptr,
     ": byte 149: control 'MAIN_OK': 'aVariable' is not a function"},
    {"DuplicateId", [](auto &p) { Button(p, [](auto &c) { c.id = 3; }); }, nullptr, nullptr,
     ": byte 131: panel 'MAIN': duplicate control id 3"},
    {"DuplicateConstant", [](auto &p) { Button(p, [](auto &c) { c.constant = "MAIN_FIELD"; }); },
     nullptr, nullptr, ": byte 122: panel 'MAIN': duplicate constant 'MAIN_FIELD'"},
    {"Overlap", [](auto &p) { Button(p, [](auto &c) { c.top = 40; }); }, nullptr, nullptr,
     ": byte 122: panel 'MAIN': control 9 overlaps control 3"},
    {"OutsidePanel", [](auto &p) { Button(p, [](auto &c) { c.width = 400; }); }, nullptr, nullptr,
     ": byte 122: panel 'MAIN': control 9 lies outside the panel"},
    {"FocusOnLabel", [](auto &p) { p[0].focus = 2; }, nullptr, nullptr,
     ": byte 46: panel 'MAIN': 'focus' names no string control or button of the panel"},
    {"DuplicatePanelId", [](auto &p) { p.push_back(p[0]); }, nullptr, nullptr,
     ": byte 161: duplicate panel id 7"},
};

class BadCompiledResources : public CompiledResources,
                             public ::testing::WithParamInterface<BadCase> {};

// The order of the steps decides which check is reached. Changes to panels or body come before
// sealing, so length and checksum fit them and the fault is found in the fields. Changes to the
// file come after it, so a damaged header or checksum stays damaged.
TEST_P(BadCompiledResources, LoadNothingAndSayWhichByteAndWhat) {
    const BadCase &c = GetParam();
    std::vector<compiled::Panel> panels = {compiled::GoodPanel()};
    if (c.panels)
        c.panels(panels);
    std::string body = compiled::Body(panels);
    if (c.body)
        c.body(body);
    std::string file = compiled::Sealed(body);
    if (c.file)
        c.file(file);
    Write(file);
    // Panel 7 is asked for even where the case changes that id, as PanelIdPastInt does: the bad
    // file must be reported, not a missing panel.
    EXPECT_EQ(LoadRefused(7, UIE_BAD_RESOURCE), path_.string() + c.error);
}

// Names each instance after its case, so a failure shows as, for example, MagicDamaged and not as
// an index.
INSTANTIATE_TEST_SUITE_P(Kinds, BadCompiledResources, ::testing::ValuesIn(kBadCases),
                         [](const auto &param) { return std::string(param.param.name); });

}  // namespace
