// What the kernel says of this process's memory.
#pragma once

#include <set>
#include <string>

namespace test_support {

// The VmFlags of the mapping that holds address ("lo" locked, "dd" left out of core
// dumps, ...); empty when no mapping holds it.
std::set<std::string> MappingFlags(const void *address);

}  // namespace test_support
