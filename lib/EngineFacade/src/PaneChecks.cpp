#include "EngineFacade/PaneChecks.h"

#include <limits>

#include "zor/base/Exception.h"

namespace facade {

namespace {

using zor::base::InvalidIntegerParameterException;
using zor::base::InvalidParameterException;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// `far` is at least `near` + 2; both are not negative.
void CheckInside(ValidationErrorsBase& errors, unsigned index, const char* name,
                 std::int64_t near, std::int64_t far) {
    if (far > near && far - near >= 2) {
        return;
    }
    const std::int64_t least = near > kMax - 2 ? kMax : near + 2;
    const InvalidIntegerParameterException entry(
        InvalidParameterException::IntegerOutOfRange, index, name, static_cast<std::uint64_t>(far),
        static_cast<std::uint64_t>(least), static_cast<std::uint64_t>(kMax));
    errors.AddInvalidArg(&entry);
}

}  // namespace

bool CheckNotNegative(ValidationErrorsBase& errors, unsigned index, const char* name,
                      std::int64_t value) {
    if (value >= 0) {
        return true;
    }
    const InvalidIntegerParameterException entry(InvalidParameterException::IntegerNegative, index,
                                                 name, static_cast<std::uint64_t>(value), 0,
                                                 static_cast<std::uint64_t>(kMax));
    errors.AddInvalidArg(&entry);
    return false;
}

void CheckPane(ValidationErrorsBase& errors, unsigned firstIndex, std::int64_t left,
               std::int64_t top, std::int64_t right, std::int64_t bottom) {
    const bool l = CheckNotNegative(errors, firstIndex, "left", left);
    const bool t = CheckNotNegative(errors, firstIndex + 1, "top", top);
    const bool r = CheckNotNegative(errors, firstIndex + 2, "right", right);
    const bool b = CheckNotNegative(errors, firstIndex + 3, "bottom", bottom);
    if (l && r) {
        CheckInside(errors, firstIndex + 2, "right", left, right);
    }
    if (t && b) {
        CheckInside(errors, firstIndex + 3, "bottom", top, bottom);
    }
}

}  // namespace facade
