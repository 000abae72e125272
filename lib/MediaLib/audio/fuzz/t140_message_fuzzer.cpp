// The real-time text message reader on arbitrary text, and the writer over
// what it reads: whatever parses must be written and read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zor/medialib/T140Deserializator.h"
#include "zor/medialib/T140Serializer.h"
#include "zor/t140/message.h"

using namespace zor::medialib;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2 * T140Deserializator::kMaxMessageBytes) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    t140::message message;
    const T140Deserializator::ParseResult result = T140Deserializator::Parse(text, message);
    if (!result.ok) {
        if (result.malformed.empty() && !result.eof && !result.fail && !result.bad) {
            std::abort();  // a refusal always says why
        }
        return 0;
    }
    if (size > T140Deserializator::kMaxMessageBytes ||
        message.targets().size() > T140Deserializator::kMaxTargets) {
        std::abort();
    }
    const std::string written = T140Serializer::Serialize(message);
    t140::message again;
    if (written.size() <= T140Deserializator::kMaxMessageBytes) {
        if (!T140Deserializator::Parse(written, again).ok || again.id() != message.id() ||
            again.type() != message.type() || again.source() != message.source() ||
            !(again.targets() == message.targets()) || again.flags() != message.flags() ||
            again.payload() != message.payload()) {
            std::abort();
        }
    }
    return 0;
}
