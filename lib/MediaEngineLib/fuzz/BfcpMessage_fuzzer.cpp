// Received BFCP datagrams: parsing either fails with a BfcpException or
// gives a message whose composition parses again to the same encoding.
#include <cstdint>
#include <cstring>

#include "bfcp/BfcpMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (auto numbering : {bfcp::BfcpNumbering::Default, bfcp::BfcpNumbering::Rfc8855}) {
        bfcp::BfcpMessage message;
        try {
            message.Parse(bfcp::NetMessage(data, size), numbering);
        } catch (const bfcp::BfcpException&) {
            continue;
        }
        auto composed = message.Compose(bfcp::BfcpNumbering::Default);
        if (!composed) {
            continue;
        }
        bfcp::BfcpMessage again;
        try {
            again.Parse(*composed);
        } catch (const bfcp::BfcpException&) {
            __builtin_trap();
        }
        auto recomposed = again.Compose(bfcp::BfcpNumbering::Default);
        if (!recomposed || recomposed->size() != composed->size() ||
            std::memcmp(recomposed->data(), composed->data(), composed->size()) != 0)
            __builtin_trap();
    }
    return 0;
}
