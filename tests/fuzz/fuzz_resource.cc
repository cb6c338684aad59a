// Fuzz target: the panel resource loader. The bytes are the resource file. A good
// resource builds a panel, which is discarded; a bad one builds nothing and leaves one
// line that names the file, and for a malformed file the line and column (the byte, for
// one in the compiled form, which fuzz_compiled_resource goes further into).
#include <cstdint>
#include <string>
#include <string_view>

#include "resource_target.h"

namespace {

constexpr const char kWho[] = "resource loader";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    resource_target::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view file(reinterpret_cast<const char *>(data), size);
    resource_target::Hold(file);
    const int panel = LoadPanel(0, resource_target::path.c_str(), 1);
    const std::string error = GetResourceErrorText();
    if (panel > 0) {
        if (DiscardPanel(panel) != 0)
            resource_target::Broken(kWho, "a loaded panel cannot be discarded", error);
        return 0;
    }
    if (panel == 0)
        resource_target::Broken(kWho, "LoadPanel returned 0", error);
    resource_target::CheckLine(kWho, error);
    if (panel == UIE_BAD_RESOURCE)
        resource_target::CheckPlace(kWho, error, file);
    return 0;
}
