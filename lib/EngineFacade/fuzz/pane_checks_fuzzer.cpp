// The layout and click coordinate checks on arbitrary numbers: a refusal
// exactly for a negative value or a pane less than one unit inside on an
// axis; each entry names its argument, holds its value and a range that
// refuses it; a pane taken is inset by one unit without wrapping.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "EngineFacade/PaneChecks.h"
#include "EngineFacade/ValidationErrorsBase.h"
#include "ZVME/ZVMEError.h"

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool Inside(std::int64_t near, std::int64_t far) {
    return near >= 0 && far >= 0 && far > near && far - near >= 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int64_t v[4] = {};
    std::memcpy(v, data, size < sizeof v ? size : sizeof v);
    const char* names[] = {"left", "top", "right", "bottom"};
    facade::ValidationErrorsBase errors("", "ZVMECustomVideoLayout");
    facade::CheckPane(errors, 3, v[0], v[1], v[2], v[3]);
    const bool taken = Inside(v[0], v[2]) && Inside(v[1], v[3]);
    Require((errors.ErrorCount() == 0) == taken);
    if (taken) {
        // The engine's inset, in its unsigned values.
        const auto l = static_cast<std::uint64_t>(v[0]) + 1,
                   t = static_cast<std::uint64_t>(v[1]) + 1;
        const auto r = static_cast<std::uint64_t>(v[2]) - 1,
                   b = static_cast<std::uint64_t>(v[3]) - 1;
        Require(l <= r && t <= b && r < static_cast<std::uint64_t>(v[2]) &&
                b < static_cast<std::uint64_t>(v[3]));
        return 0;
    }
    const ZVMEErrorPtr error = errors.InvalidArgs("addPane:pParticipant:left:top:right:bottom:");
    Require(error && error->code() == -1 && error->validationErrors());
    const auto entries = error->validationErrors()->allObjects();
    Require(!entries.empty() && entries.size() <= 4);
    for (const auto& entry : entries) {
        const std::int64_t index = entry->parameterIndex();
        Require(index >= 3 && index <= 6);
        const std::int64_t value = v[index - 3];
        Require(entry->parameterName() == names[index - 3]);
        const auto number = std::dynamic_pointer_cast<ZVMEIntegerValidationError>(entry);
        Require(number && number->value() == value);
        Require(number->minValue() <= number->maxValue());
        Require(value < number->minValue() || value > number->maxValue());
        if (entry->errorCode() == KDVE_IntegerNegative) {
            Require(value < 0 && number->minValue() == 0 && number->maxValue() == INT64_MAX);
            continue;
        }
        // A pair not negative and less than one unit inside.
        Require(entry->errorCode() == KDVE_IntegerOutOfRange);
        const bool farSide = index >= 5;
        const std::int64_t near = farSide ? v[index - 5] : value;
        const std::int64_t far = farSide ? value : v[index - 1];
        Require(near >= 0 && far >= 0 && !Inside(near, far));
        if (farSide) {
            // Beyond the near value, or (no pair passes) the largest value.
            Require(number->maxValue() == INT64_MAX &&
                    (number->minValue() > near || number->minValue() == INT64_MAX));
        } else {
            Require(number->minValue() == 0 && number->maxValue() == far - 2);
        }
    }
    // Click's four values alike: one entry per negative value.
    facade::ValidationErrorsBase click("", "ZVMEParticipant");
    std::size_t negative = 0;
    for (unsigned i = 0; i < 4; ++i) {
        negative += v[i] < 0 ? 1 : 0;
        Require(facade::CheckNotNegative(click, i + 1, names[i], v[i]) == (v[i] >= 0));
    }
    Require(click.ErrorCount() == negative);
    return 0;
}
