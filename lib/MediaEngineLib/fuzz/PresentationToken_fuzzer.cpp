// Received presentation token bodies: any text reads as one message or none,
// never crashes, and every body we send reads back as its own message.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "presentation/SipDualTokenMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using presentation::TokenMessage;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const TokenMessage message = presentation::read_token_body(body);
    if (static_cast<std::uint32_t>(message) > static_cast<std::uint32_t>(TokenMessage::Owner)) {
        std::abort();
    }
    // Our own bodies are fixed: the reader must agree with the writer.
    for (std::uint32_t m = 1; m <= static_cast<std::uint32_t>(TokenMessage::Owner); ++m) {
        const auto own = static_cast<TokenMessage>(m);
        if (body == presentation::token_body(own) && message != own) {
            std::abort();
        }
    }
    return 0;
}
