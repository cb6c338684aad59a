// The texts the run time adds itself (its key line, hints, notices and error texts), in
// the user's language: the run time's own text domain. See texts.h.
#pragma once

#include "texts.h"

namespace uirt {

// The run time's text domain: <language>/LC_MESSAGES/sentry-uirt.mo.
inline constexpr char kRuntimeTextDomain[] = "sentry-uirt";

// The run time's text in the user's language, in UTF-8.
inline const char *RuntimeText(const char *text) {
    return TranslatedText(kRuntimeTextDomain, text);
}

}  // namespace uirt
