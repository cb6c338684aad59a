#include "frontend.h"

namespace uirt {

FrontEnd *CreateDesktopFrontEnd(std::string *error) {
    *error = "the desktop front end is not part of this build";
    return nullptr;
}

}  // namespace uirt
