// Where the program's own files are found: beside the executable (a build tree), then
// in the data directory of the installation the executable belongs to.
#pragma once

#include <string>
#include <string_view>

namespace uirt {

// The path of the running executable ("" when unknown).
std::string ExecutablePath();
// The folder of the running executable, without a trailing slash ("" when unknown).
std::string ExecutableDirectory();
// The installed data directory that belongs to the running executable.
std::string InstalledDataDirectory();
// The installation's configuration folder: <prefix>/etc, and <root>/etc for <root>/usr.
std::string InstalledConfigDirectory();
// The path of a data file: an absolute name as it is; a relative one beside the
// executable, else in the installed data directory; never the current directory.
// "" when a relative name is found in neither place.
std::string FindDataFile(std::string_view name);

}  // namespace uirt
