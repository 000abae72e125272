#include "zor/medialib/pin_overrider.h"

namespace zor::medialib {

namespace {

// F's pin for `name` registered as `as`: a standard name only when F has
// it, any other name required (get_pin throws when F lacks it).
void Expose(Filter& self, Filter& f, const std::string& name, const std::string& standard,
            const std::string& as) {
    IPin* pin = name == standard ? f.find_pin(name) : f.get_pin(name);
    if (pin != nullptr) {
        self.AddPin(as, pin);
    }
}

}  // namespace

pin_overrider::pin_overrider(Filter* f, const std::string& inName, const std::string& outName) {
    Expose(*this, *f, inName, IN_PIN_NAME, IN_PIN_NAME);
    Expose(*this, *f, outName, OUT_PIN_NAME, OUT_PIN_NAME);
}

pin_overrider::pin_overrider(pin_overrider&& other) : Filter() {
    if (IPin* in = other.find_pin(IN_PIN_NAME)) {
        AddPin(IN_PIN_NAME, in);
    }
    if (IPin* out = other.find_pin(OUT_PIN_NAME)) {
        AddPin(OUT_PIN_NAME, out);
    }
}

}  // namespace zor::medialib
