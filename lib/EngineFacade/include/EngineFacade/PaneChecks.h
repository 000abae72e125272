#pragma once

#include <cstdint>

#include "EngineFacade/ValidationErrorsBase.h"

namespace facade {

// A coordinate or size at position `index` of a facade call: an integer
// entry (code 4, range 0 to INT64_MAX) when negative; false then.
bool CheckNotNegative(ValidationErrorsBase& errors, unsigned index, const char* name,
                      std::int64_t value);

// A pane rectangle whose left is at position `firstIndex`: each value not
// negative, and at least one unit inside on each axis (left + 1 < right,
// top + 1 < bottom; else code 6 on right or bottom, its minimum the least
// value that passes, or on left or top, its maximum the greatest, when no
// right or bottom would), so that its inset by one unit never wraps.
void CheckPane(ValidationErrorsBase& errors, unsigned firstIndex, std::int64_t left,
               std::int64_t top, std::int64_t right, std::int64_t bottom);

}  // namespace facade
