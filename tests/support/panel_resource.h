// Text the tests' panel resources share: the command button they end with, and a whole
// panel that loads.
#pragma once

#include <string>

namespace test_support {

// Control 9, "MAIN_OK", a command button below the field that calls cmd_Button; a
// resource that ends with it needs cmd_Button in its symbol table.
inline constexpr char kOkButtonResource[] = R"(
[[panel.control]]
id = 9
constant = "MAIN_OK"
kind = "command"
label = "OK"
top = 60
left = 0
width = 80
height = 28
callback = "cmd_Button"
)";

// Panel 7, "MAIN": a text message (control 2), a string field holding "abc" that has the
// focus first (control 3), and the OK button; it needs cmd_Button in its symbol table.
inline const std::string kGoodPanel = std::string(R"([[panel]]
id = 7
constant = "MAIN"
title = "제목"
top = 10
left = 20
width = 300
height = 200
focus = 3

[[panel.control]]
id = 2
constant = "MAIN_LABEL"
kind = "text"
label = "암호"
top = 0
left = 0
width = 100
height = 20

[[panel.control]]
id = 3
constant = "MAIN_FIELD"
kind = "string"
label = "Field"
value = "abc"
top = 30
left = 0
width = 150
height = 24
)") + kOkButtonResource;

}  // namespace test_support
