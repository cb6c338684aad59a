// Panel resources: a good file builds the panel; every kind of bad file loads nothing
// and names file, line, column and problem.
#include <string>

#include "fixture.h"
#include "panel_resource.h"

using namespace uirt::test;

namespace {

// Loads panel resources from files written by the test and checks either the panel that comes out
// or the refusal and its error text. All tests start from kGoodPanel: the bad cases each replace
// one piece of it, so the reported problem comes from that replacement alone. Callback names in a
// resource are looked up in kSymbols, which the fixture receives at construction. A successful
// LoadPanel gives a positive handle, a failed one a UIE_ code with the details in
// GetResourceErrorText.
int OnButton(int, int, int, void *, intptr_t, intptr_t) { return 0; }
int AlsoAFunction(int, int, int, void *, intptr_t, intptr_t) { return 0; }
// Listed as a variable in kSymbols, so a resource that names it as a callback is refused as "not a
// function" rather than as unknown.
int aVariable = 0;

// The names must stay in ascending order, capital 'A' before small 'a', because
// SetProgramSymbolTable refuses an unsorted table. A new entry has to go in at its sorted place.
const UirtSymbolEntry kSymbols[] = {
    {"AlsoAFunction", reinterpret_cast<void *>(&AlsoAFunction), UIRT_SYMBOL_FUNCTION},
    {"aVariable", &aVariable, UIRT_SYMBOL_VARIABLE},
    {"cmd_Button", reinterpret_cast<void *>(&OnButton), UIRT_SYMBOL_FUNCTION},
};

using test_support::kGoodPanel;

class Resources : public test_support::ResourceTest {
  protected:
    Resources() : ResourceTest("uirt-resource", kSymbols) {}
};

TEST_F(Resources, GoodFileBuildsThePanelWithItsIdsTextsAndCallbacks) {
    const int panel = LoadPanel(0, Write(kGoodPanel).c_str(), 7);
    ASSERT_GT(panel, 0) << GetResourceErrorText();
    char title[256] = {};
    ASSERT_EQ(GetPanelAttribute(panel, ATTR_TITLE, title), 0);
    EXPECT_STREQ(title, "\xC1\xA6\xB8\xF1") << "titles are kept in code page 949";
    EXPECT_EQ(Text(panel, 3), "abc");
    // The file holds Hangul as UTF-8, three bytes a syllable; the control gives it back in code
    // page 949, two bytes a syllable.
    EXPECT_EQ(Text(panel, 2), "\xBE\xCF\xC8\xA3");
    CtrlCallbackPtr callback = nullptr;
    ASSERT_EQ(GetCtrlAttribute(panel, 9, ATTR_CALLBACK_FUNCTION_POINTER, &callback), 0);
    // The file only holds the name "cmd_Button"; this pointer shows that the name was resolved
    // through kSymbols.
    EXPECT_EQ(callback, &OnButton);
    int style = 0, width = 0;
    ASSERT_EQ(GetCtrlAttribute(panel, 9, ATTR_CTRL_STYLE, &style), 0);
    ASSERT_EQ(GetCtrlAttribute(panel, 3, ATTR_WIDTH, &width), 0);
    EXPECT_EQ(style, CTRL_COMMAND_BUTTON);
    EXPECT_EQ(width, 150);
    // Starting at -1 makes sure that the 0 expected below was written by the call.
    int bold = -1;
    ASSERT_EQ(GetCtrlAttribute(panel, 2, ATTR_TEXT_BOLD, &bold), 0);
    EXPECT_EQ(bold, 0) << "controls are plain unless the file says bold";
    EXPECT_EQ(GetActiveCtrl(panel), 3);
    ASSERT_EQ(DisplayPanel(panel), 0);
    // The key is queued before the loop starts, and nothing here quits the loop: the test relies
    // on RunUserInterface returning once the queued input is used up.
    QueueKey(VAL_TAB_VKEY);
    RunUserInterface();
    EXPECT_EQ(GetActiveCtrl(panel), 9) << "Tab follows the file's order and skips labels";
    EXPECT_EQ(DiscardPanel(panel), 0);
}

TEST_F(Resources, BoldMarksAHeading) {
    std::string content = kGoodPanel;
    // Inserting just before this label puts the new key into the table of control 2, whose label
    // it is. Were the label gone from kGoodPanel, find would give npos and insert would throw.
    content.insert(content.find("label = \"암호\""), "bold = true\n");
    const int panel = LoadPanel(0, Write(content).c_str(), 7);
    ASSERT_GT(panel, 0) << GetResourceErrorText();
    int bold = 0;
    ASSERT_EQ(GetCtrlAttribute(panel, 2, ATTR_TEXT_BOLD, &bold), 0);
    EXPECT_EQ(bold, 1);
    EXPECT_EQ(DiscardPanel(panel), 0);
}

TEST_F(Resources, MissingFileAndMissingPanel) {
    EXPECT_EQ(LoadPanel(0, (dir_ / "absent.uir").c_str(), 7), UIE_FILE_NOT_FOUND);
    EXPECT_EQ(LoadPanel(0, "no-such-resource.uir", 7), UIE_FILE_NOT_FOUND);
    EXPECT_NE(std::string(GetResourceErrorText()).find("no-such-resource.uir"), std::string::npos);
    EXPECT_EQ(LoadPanel(0, Write(kGoodPanel).c_str(), 8), UIE_PANEL_NOT_IN_RESOURCE);
    EXPECT_EQ(GetResourceErrorText(), path_.string() + ": has no panel with id 8");
    EXPECT_EQ(LoadPanel(0, nullptr, 7), UIE_NULL_POINTER);
}

struct BadCase {
    const char *name;
    const char *from;  // text of the good file to replace
    const char *to;
    // Compared as a prefix after the path: ":27:7" fixes line and column, ":7:" only the line, and
    // ":" leaves the place open.
    const char *position;  // ":line:column" expected in the error
    // An empty string is found in every message, so such a case checks only the code and the
    // position.
    const char *problem;   // part of the expected problem text
};

class BadResources : public Resources, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadResources, LoadNothingAndSayWhereAndWhat) {
    const BadCase &c = GetParam();
    std::string content = kGoodPanel;
    const size_t at = content.find(c.from);
    // Without this check, a change to kGoodPanel could leave a case with nothing to replace.
    ASSERT_NE(at, std::string::npos) << c.from;
    content.replace(at, std::string(c.from).size(), c.to);
    Write(content);
    const std::string error = LoadRefused(7, UIE_BAD_RESOURCE);
    // rfind with position 0 tries only the start of the string, so it gives 0 when the error
    // begins with path and position, and npos otherwise.
    EXPECT_EQ(error.rfind(path_.string() + c.position, 0), 0u) << error;
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
}

// Columns count from 1 and point at the value or the key at fault: in `top = "30"` the value
// starts after six characters, hence 27:7, while the misspelt key `lable` is reported at column 1.
// DuplicatePanelId puts a complete 1 by 1 panel in front, so that no missing key is reported
// before the repeated id.
const BadCase kBadCases[] = {
    {"Syntax", "width = 300", "width = = 300", ":7:", ""},
    {"WrongType", "top = 30", "top = \"30\"", ":27:7", "'top' must be an integer"},
    {"MissingKey", "left = 20\n", "", ":1:1", "missing key 'left'"},
    {"DuplicateId", "id = 9", "id = 3", ":", "duplicate control id 3"},
    {"DuplicateConstant", "\"MAIN_OK\"", "\"MAIN_FIELD\"", ":", "duplicate constant 'MAIN_FIELD'"},
    {"UnknownCallback", "\"cmd_Button\"", "\"cmd_Nothing\"", ":41:12",
     "unknown callback 'cmd_Nothing'"},
    {"CallbackNamesAVariable", "\"cmd_Button\"", "\"aVariable\"",
     ":41:", "'aVariable' is not a function"},
    {"BoldNotABoolean", "kind = \"text\"", "kind = \"text\"\nbold = 1",
     ":15:", "'bold' must be true or false"},
    {"UnknownKind", "kind = \"command\"", "kind = \"slider\"", ":35:", "unknown kind 'slider'"},
    {"UnknownKey", "label = \"OK\"", "lable = \"OK\"", ":36:1", "unknown key 'lable'"},
    {"Overlap", "top = 60", "top = 40", ":", "overlaps control 3"},
    {"OutsidePanel", "width = 80", "width = 400", ":", "lies outside the panel"},
    {"NegativePosition", "top = 60", "top = -5", ":", "outside 0 to 10000"},
    {"NulInText", "label = \"OK\"", "label = \"O\\u0000K\"", ":", "NUL"},
    {"NotCodePage949", "label = \"OK\"", "label = \"😀\"", ":", "code page 949"},
    {"NotUtf8", "label = \"OK\"", "label = \"\xFF\xFE\"", ":36:", ""},
    {"FocusOnLabel", "focus = 3", "focus = 2", ":9:", "'focus' names no string control"},
    {"ControlsNotATableArray", "[[panel.control]]\nid = 2", "control = 5\n[[panel.x]]\nid = 2", ":",
     ""},
    {"DuplicatePanelId", "[[panel]]\nid = 7",
     "[[panel]]\nid = 7\nconstant = \"P\"\ntop = 0\nleft = 0\nwidth = 1\nheight = 1\n[[panel]]\nid "
     "= 7",
     ":", "duplicate panel id 7"},
};

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, BadResources, ::testing::ValuesIn(kBadCases),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(Resources, OversizedFileIsRefusedBeforeItIsRead) {
    std::string content(2 * 1024 * 1024, '#');
    EXPECT_EQ(LoadPanel(0, Write(content).c_str(), 7), UIE_BAD_RESOURCE);
    // Many faults share UIE_BAD_RESOURCE; only the text shows that the size was the reason.
    EXPECT_NE(std::string(GetResourceErrorText()).find("more than the limit"), std::string::npos);
}

TEST_F(Resources, SymbolTableMustBeSorted) {
    const UirtSymbolEntry unsorted[] = {
        {"b", nullptr, UIRT_SYMBOL_FUNCTION},
        {"a", nullptr, UIRT_SYMBOL_FUNCTION},
    };
    // "b" before "a" breaks the order. The fixture's own table is then accepted, so a refusal does
    // not block a later valid call.
    EXPECT_EQ(SetProgramSymbolTable(unsorted, 2), UIE_INVALID_VALUE);
    EXPECT_EQ(SetProgramSymbolTable(kSymbols, 3), 0);
}

}  // namespace
