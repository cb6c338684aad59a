// The texts the program adds (help, error lines, notices, prompts), in the user's
// language: the program's own text domain. See texts.h.
#pragma once

#include <initializer_list>

#include "texts.h"

// The program's text domain: <language>/LC_MESSAGES/sentry.mo.
inline constexpr char kSentryTextDomain[] = "sentry";

// The program's text in the user's language, in UTF-8.
inline const char *SentryText(const char *text) {
    return uirt::TranslatedText(kSentryTextDomain, text);
}

// Writes text, a SentryText with its placeholders filled from values, as PrintErrorLine
// does (sentry.h).
void PrintErrorLine(const char *text, std::initializer_list<uirt::TextValue> values);
