// Whether the X display answers, asked with a time limit. XOpenDisplay takes none: a
// display whose socket accepts and never replies (a stale ssh -X forward looks like that)
// would hold the program up for ever, with the terminal echoing what the user types.
#pragma once

#include <chrono>
#include <string>

namespace uirt::desktop {

// How long a display may take to answer.
constexpr std::chrono::milliseconds kDisplayPatience{2000};

// What the user reads of a display that has not answered within kDisplayPatience, and of
// one that refused the connection; in the user's language (UTF-8), as every reason here.
std::string NoAnswerText(const std::string &display);
std::string NotOpenedText(const std::string &display);

// Opens and closes the display named by DISPLAY in a child process and waits about two
// seconds for it. Meanwhile the terminal does not echo, when this process may change its
// modes (it is in the terminal's foreground). False, with one line in *error, when
// DISPLAY is unset or empty, or the display cannot be opened or has not answered in time.
bool DisplayAnswers(std::string *error);

}  // namespace uirt::desktop
