/*
 * Scans the kernel's smaps listing line by line, remembering whether the latest range line covered
 * the address, and returns the words of the first VmFlags line met while it did.
 */
#include "memory_map.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace test_support {

std::set<std::string> MappingFlags(const void *address) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        uintptr_t start = 0, end = 0;
        // A mapping's first line: its range, then (after a space) a device "major:minor".
        if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2 &&
            line.find(':') > line.find(' ')) {
            // The end is exclusive: in a range 1000-2000, address 0x1fff is inside and 0x2000 is
            // not.
            inside = at >= start && at < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0) {
            std::istringstream words(line.substr(8));
            std::set<std::string> flags;
            for (std::string flag; words >> flag;)
                flags.insert(flag);
            return flags;
        }
    }
    return {};
}

}  // namespace test_support
