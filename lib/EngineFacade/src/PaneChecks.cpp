#include "EngineFacade/PaneChecks.h"

#include <limits>

#include "zor/base/Exception.h"

namespace facade {

namespace {

using zor::base::InvalidIntegerParameterException;
using zor::base::InvalidParameterException;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// `far` is at least `near` + 2; both are not negative. The entry names the
// far side with the least value that passes, or, when none does, the near
// side with the greatest; when neither exists, the far side with a range
// beyond it.
void CheckInside(ValidationErrorsBase& errors, unsigned index, const char* names[2],
                 std::int64_t near, std::int64_t far) {
    if (far > near && far - near >= 2) {
        return;
    }
    std::int64_t value = far;
    std::int64_t least = kMax;
    std::int64_t most = kMax;
    unsigned at = index + 2;
    const char* name = names[1];
    if (near <= kMax - 2) {
        least = near + 2;
    } else if (far >= 2) {
        value = near;
        least = 0;
        most = far - 2;
        at = index;
        name = names[0];
    }
    const InvalidIntegerParameterException entry(
        InvalidParameterException::IntegerOutOfRange, at, name, static_cast<std::uint64_t>(value),
        static_cast<std::uint64_t>(least), static_cast<std::uint64_t>(most));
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
    const char* horizontal[2] = {"left", "right"};
    const char* vertical[2] = {"top", "bottom"};
    if (l && r) {
        CheckInside(errors, firstIndex, horizontal, left, right);
    }
    if (t && b) {
        CheckInside(errors, firstIndex + 1, vertical, top, bottom);
    }
}

}  // namespace facade
