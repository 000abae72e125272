#pragma once

#include "zor/medialib/Filter.h"

#include <string>

namespace zor::medialib {

// Exposes another filter's pins under the standard names "in" and "out",
// so that a graph can connect a filter whose working pins have other names
// (for example "in_encoded"/"out_encoded"). Connecting the overrider's pins
// connects the wrapped filter's pins themselves; no data passes through it.
class pin_overrider : public Filter {
public:
    // Registers F's `inName` pin as "in" and F's `outName` pin as "out". A
    // standard name missing on F is skipped; another missing name throws
    // Error::NoSuchPin.
    pin_overrider(Filter* f, const std::string& inName, const std::string& outName);
    // Registers what the other overrider exposes; the other keeps its pins.
    pin_overrider(pin_overrider&& other);

    const char* GetFilterName() const override { return "pin_overrider"; }
};

}  // namespace zor::medialib
