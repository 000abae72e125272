// The settings' name check on arbitrary texts: an empty name is refused with
// code 0, a name holding a "\" with code 3 at the offset of its first "\",
// and every other name passes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "EngineFacade/ValidationErrorsBase.h"
#include "EngineFacade/ZVMESettingsImpl.h"
#include "ZVME/ZVMEError.h"

namespace {

// Aborting makes the fuzzer report the input as a crash; unlike assert, the test stays in builds
// that define NDEBUG.
void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built with the explicit size, so a zero byte does not end the name and a "\" after it still
    // counts.
    const std::string name(reinterpret_cast<const char*>(data), size);

    facade::ValidationErrorsBase errors(ZVMESettingsImpl::kIdentity.interfaceID,
                                        ZVMESettingsImpl::kIdentity.interfaceName);
    ZVMESettingsImpl::CheckName(errors, name);

    const std::size_t slash = name.find('\\');
    // The empty name needs its own test, since find gives npos for it as for a passing name.
    const bool refused = name.empty() || slash != std::string::npos;
    if (errors.ErrorCount() == 0) {
        Check(!refused);
        return 0;
    }
    Check(refused);
    const ZVMEErrorPtr error = errors.InvalidArgs("objectForKey:error:");
    Check(error && error->code() == -1 && error->validationErrors());
    const auto entries = error->validationErrors()->allObjects();
    // One entry even for a name with several "\"; front() below relies on it.
    Check(entries.size() == 1 && error->validationErrors()->count() == 1);
    const auto& entry = entries.front();
    Check(entry != nullptr && entry->parameterIndex() == 1 && entry->parameterName() == "name");
    if (name.empty()) {
        Check(entry->errorCode() == 0);
        return 0;
    }
    Check(entry->errorCode() == 3);
    auto string = std::dynamic_pointer_cast<ZVMEStringValidationError>(entry);
    Check(string != nullptr && string->value() == name);
    // The sign is tested before the cast, which would wrap a negative offset, and the bound is
    // strict because the offset then indexes the name.
    Check(string->offset() >= 0 && static_cast<std::size_t>(string->offset()) < name.size());
    Check(name[static_cast<std::size_t>(string->offset())] == '\\');
    // In a\b\c the "\" stand at 1 and 3: the check above would take either, this one only 1.
    Check(static_cast<std::size_t>(string->offset()) == slash);
    return 0;
}
