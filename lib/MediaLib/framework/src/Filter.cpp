/*
 * Keeps the named pins of a filter and its profiler. The pins "in" and "out" have fields of their
 * own, and other names go into a vector that is created on first use. Lookup and removal search
 * that vector from the back, so the newest entry hides older ones of the same name, and removing
 * it brings the previous one back. Pins are held as plain pointers and are not deleted here.
 */
#include "zor/medialib/Filter.h"

#include "zor/medialib/Pins.h"
#include "zor/medialib/Profiler.h"

#include <algorithm>

const std::string IN_PIN_NAME = "in";
const std::string OUT_PIN_NAME = "out";
const std::string PUT_OUT_PIN_NAME = "putout";
const std::string NEGO_IN_PIN_NAME = "nego_in";
const std::string NEGO_OUT_PIN_NAME = "nego_out";
const std::string BROADCAST_IN_PIN_NAME = "broadcast_in";
const std::string BROADCAST_OUT_PIN_NAME = "broadcast_in";
const std::string IN_ENCODED_PIN_NAME = "in_encoded";
const std::string OUT_ENCODED_PIN_NAME = "out_encoded";
const std::string IN_DECODED_PIN_NAME = "in_decoded";
const std::string OUT_DECODED_PIN_NAME = "out_decoded";
const std::string STAT_PIN_NAME = "stat";

namespace zor::medialib {

Filter::Filter() = default;
Filter::~Filter() = default;

// Without replace, "in" and "out" are overwritten all the same, while another name gains a second
// entry. With replace, just the newest entry of that name is dropped first.
IPin* Filter::AddPin(const std::string& pinName, IPin* pin, bool replace) {
    if (replace) {
        RemovePin(pinName);
    }
    if (pinName == IN_PIN_NAME) {
        in_pin = pin;
    } else if (pinName == OUT_PIN_NAME) {
        out_pin = pin;
    } else {
        if (!pins) {
            pins = std::make_unique<std::vector<std::pair<std::string, IPin*>>>();
        }
        pins->emplace_back(pinName, pin);
    }
    return pin;
}

IPin* Filter::RemovePin(const std::string& pinName) {
    if (pinName == IN_PIN_NAME) {
        return std::exchange(in_pin, nullptr);
    }
    if (pinName == OUT_PIN_NAME) {
        return std::exchange(out_pin, nullptr);
    }
    if (!pins) {
        return nullptr;
    }
    auto it = std::find_if(pins->rbegin(), pins->rend(),
                           [&](const auto& entry) { return entry.first == pinName; });
    if (it == pins->rend()) {
        return nullptr;
    }
    IPin* pin = it->second;
    // A reverse iterator's base() is one element further on, so it is advanced first to erase the
    // entry that was found.
    pins->erase(std::next(it).base());
    return pin;
}

// Drops one registration per call: a pin registered as both "in" and "out" stays as "out" after
// the first.
bool Filter::RemovePin(IPin* pin) {
    if (pin == nullptr) {
        return false;
    }
    if (in_pin == pin) {
        in_pin = nullptr;
        return true;
    }
    if (out_pin == pin) {
        out_pin = nullptr;
        return true;
    }
    if (!pins) {
        return false;
    }
    auto it = std::find_if(pins->rbegin(), pins->rend(),
                           [&](const auto& entry) { return entry.second == pin; });
    if (it == pins->rend()) {
        return false;
    }
    pins->erase(std::next(it).base());
    return true;
}

IPin* Filter::find_pin(const std::string& pinName) {
    if (pinName == IN_PIN_NAME) {
        return in_pin;
    }
    if (pinName == OUT_PIN_NAME) {
        return out_pin;
    }
    if (pins) {
        for (auto it = pins->rbegin(); it != pins->rend(); ++it) {
            if (it->first == pinName) {
                return it->second;
            }
        }
    }
    return nullptr;
}

// The throwing form of find_pin, for callers that cannot go on without the pin.
IPin* Filter::get_pin(const std::string& pinName) {
    IPin* pin = find_pin(pinName);
    if (pin == nullptr) {
        throw Error::NoSuchPin;
    }
    return pin;
}

std::string Filter::get_pin_name(const IPin* pin) const {
    // The null test keeps a null argument from matching an unset "in" pin.
    if (pin != nullptr && pin == in_pin) {
        return IN_PIN_NAME;
    }
    if (pin != nullptr && pin == out_pin) {
        return OUT_PIN_NAME;
    }
    if (pins) {
        for (const auto& entry : *pins) {
            if (entry.second == pin) {
                return entry.first;
            }
        }
    }
    return "???";
}

std::shared_ptr<Profiler>& Filter::GetProfiler() {
    // Fetched on first use and then kept; after SetProfiler with null, the next call fetches the
    // global one again.
    if (!profiler) {
        profiler = GetGlobalProfiler();
    }
    return profiler;
}

void Filter::SetProfiler(std::shared_ptr<Profiler> p) {
    profiler = std::move(p);
}

}  // namespace zor::medialib
