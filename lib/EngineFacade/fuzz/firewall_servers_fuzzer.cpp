// The firewall traversal facade's server check on arbitrary texts: it
// passes exactly the empty text and the texts the engine takes; a refusal
// names a piece that stands at its offset in the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "EngineFacade/ZVMEIceFirewallTraversalImpl.h"
#include "zor/fwt/IceFirewallTraversal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto fault = ZVMEIceFirewallTraversalImpl::CheckServer(text);
    const bool taken = text.empty() || zor::fwt::IceFirewallTraversal::IsValidServer(text);
    if (fault.has_value() == taken) {
        std::abort();
    }
    if (!fault) {
        return 0;
    }
    if (fault->piece.empty() || fault->offset > text.size() ||
        text.substr(fault->offset, fault->piece.size()) != fault->piece) {
        std::abort();
    }
    // Only a whole text, or a piece between commas, is named.
    const bool whole = fault->offset == 0 && fault->piece.size() == text.size();
    if (!whole && fault->piece.find(',') != std::string::npos) {
        std::abort();
    }
    return 0;
}
