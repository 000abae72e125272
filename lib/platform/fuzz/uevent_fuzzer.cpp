// uevent reader: parse a datagram, read every field, write it back and parse
// it again to the same event.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "zor/platform/Uevent.h"

namespace zp = zor::platform;

// Tries ParseUevent on arbitrary datagrams. A refusal must come with an error that has a text; an
// accepted event must respect the limits, find each property by its key, and encode to bytes that
// parse to the same event.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2 * zp::MAX_UEVENT_SIZE) {
        return 0;
    }
    zp::Uevent event;
    zp::UeventError error = zp::UeventError::None;
    if (!zp::ParseUevent(std::span(data, size), event, &error)) {
        if (error == zp::UeventError::None || zp::to_string(error) == nullptr) {
            std::abort();
        }
        return 0;
    }
    // The first check lets through inputs of up to twice MAX_UEVENT_SIZE, so an oversized one that
    // reaches this point was wrongly accepted by the parser.
    if (size > zp::MAX_UEVENT_SIZE || event.action.empty() || event.devpath.empty() ||
        event.devpath[0] != '/' || event.properties.size() > zp::MAX_UEVENT_KEYS) {
        std::abort();
    }
    (void)event.Subsystem();
    (void)event.DeviceNode();
    for (const auto& [key, value] : event.properties) {
        // Properties travel as key=value, so a key holding '=' would be cut at the wrong place
        // when read back.
        if (key.empty() || key.find('=') != std::string::npos || event.Get(key) == nullptr) {
            std::abort();
        }
    }
    const auto bytes = zp::EncodeUevent(event);
    zp::Uevent again;
    if (bytes.size() > zp::MAX_UEVENT_SIZE || !zp::ParseUevent(bytes, again) ||
        again.action != event.action || again.devpath != event.devpath ||
        again.properties != event.properties) {
        std::abort();
    }
    return 0;
}
