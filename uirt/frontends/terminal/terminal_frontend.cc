#include "frontend.h"

namespace uirt {

FrontEnd *CreateTerminalFrontEnd(std::string *error) {
    *error = "the terminal front end is not part of this build";
    return nullptr;
}

}  // namespace uirt
