// rtnetlink: split a buffer into messages, parse each as every kind it may
// be, write every value back and parse it again to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zor/platform/Rtnetlink.h"

namespace rt = zor::platform::rtnetlink;

namespace {

// Splits the input into netlink messages and offers each to the route, neighbour and link parsers.
// RoundTrip passes over a message its parser refused; an accepted value is encoded, split and
// parsed again, and must come back equal from exactly one message that covers all the encoded
// bytes.
template <class T, class Parse, class Encode>
void RoundTrip(const std::optional<T>& value, Parse parse, Encode encode) {
    if (!value) {
        return;
    }
    // The 7 is the sequence number expected back after the split, so the message header is checked
    // along with the value.
    const std::vector<std::uint8_t> bytes = encode(*value, 0x1, 7);
    std::vector<rt::Message> messages;
    if (!rt::SplitMessages(bytes, messages) || messages.size() != 1 ||
        messages[0].bytes.size() != bytes.size() || messages[0].sequence != 7) {
        std::abort();
    }
    const auto again = parse(messages[0].bytes);
    if (!again || !(*again == *value)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) {
        return 0;
    }
    std::vector<rt::Message> messages;
    // The result is not checked here: whatever messages the split left in the vector are still
    // examined.
    rt::SplitMessages(std::span(data, size), messages);
    for (const rt::Message& m : messages) {
        // 16 bytes is the size of a netlink header. The pointer tests hold because a message is a
        // view into the input, not a copy.
        if (m.bytes.size() < 16 || m.bytes.data() < data ||
            m.bytes.data() + m.bytes.size() > data + size) {
            std::abort();
        }
        RoundTrip(rt::ParseRoute(m.bytes), rt::ParseRoute, rt::EncodeRoute);
        RoundTrip(rt::ParseNeighbour(m.bytes), rt::ParseNeighbour, rt::EncodeNeighbour);
        RoundTrip(rt::ParseLink(m.bytes), rt::ParseLink, rt::EncodeLink);
        const auto change = rt::ClassifyChange(m.bytes);
        if (change && static_cast<unsigned>(*change) == 0) {
            std::abort();
        }
        const auto error = rt::ParseError(m.bytes);
        if (error && *error < 0) {
            std::abort();
        }
    }
    return 0;
}
