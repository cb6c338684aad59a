// Text the tests' panel resources share: the command button they end with.
#pragma once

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

}  // namespace test_support
