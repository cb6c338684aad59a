// Fuzz target: the compiled panel resource. The first byte says what the rest is: with
// its lowest bit clear, the whole file; with it set, the panels' bytes, which the target
// puts behind a header of the right length and checksum, so that mutations reach the
// panels past the checksum. A resource that loads is the one form of what it describes:
// compiled again, it gives back its own bytes. One that is refused builds nothing, the
// compiler refuses it with the same line, and the line names the file and the byte.
//
// The seeds are the compiled shipped panel (build/bin/Sentry.uir), whole and as panels'
// bytes (its first 20 bytes, the header, taken off), each behind its first byte.
#include <cstdint>
#include <string>

#include "compiled_resource.h"
#include "resource_form.h"
#include "resource_target.h"

namespace {

constexpr const char kWho[] = "compiled resource";

std::string FileOf(const uint8_t *data, size_t size) {
    const std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    return (data[0] & 1) == 0 ? rest : compiled::Sealed(rest);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    resource_target::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using resource_target::Broken;
    if (size == 0)
        return 0;
    const std::string file = FileOf(data, size);
    resource_target::Hold(file);
    const int panel = LoadPanel(0, resource_target::path.c_str(), 1);
    const std::string error = GetResourceErrorText();
    std::string compiled, compileError;
    const int compiledResult =
        uirt::core::resource::CompileResourceFile(resource_target::path, &compiled, &compileError);
    if (panel > 0 || panel == UIE_PANEL_NOT_IN_RESOURCE) {
        if (panel > 0 && DiscardPanel(panel) != 0)
            Broken(kWho, "a loaded panel cannot be discarded", error);
        if (compiledResult != 0)
            Broken(kWho, "a resource that loads is refused by the compiler", compileError);
        if (uirt::core::resource::IsCompiledResource(file) && compiled != file)
            Broken(kWho, "a compiled resource that loads is not what compiling it gives", error);
        return 0;
    }
    if (panel != UIE_BAD_RESOURCE)
        Broken(kWho, "LoadPanel returned " + std::to_string(panel), error);
    if (compiledResult != panel || compileError != error)
        Broken(kWho, "the compiler refuses it otherwise: " + compileError, error);
    resource_target::CheckLine(kWho, error);
    resource_target::CheckPlace(kWho, error, file);
    return 0;
}
