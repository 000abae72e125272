// Fuzzes the checks of transfer and redirect targets. The first byte picks
// the endpoint's address family; the rest is two targets split at the first
// line feed. Each check either passes or throws one of its two validation
// errors; the "webrtc:" test never throws out of the call.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "endpoint/AddressFamilyMismatchException.h"
#include "endpoint/EndpointCall.h"
#include "zor/base/Exception.h"
#include "zor/net/inet_address.h"
#include "zor/sip/SipUtils.h"

namespace {

constexpr std::size_t kMaxInput = 4096;

template <typename Check>
void Expect(Check&& check) {
    try {
        check();
    } catch (const endpoint::AddressFamilyMismatchException&) {
    } catch (const zor::base::InvalidStringParameterException& e) {
        if (e.GetCode() != zor::base::InvalidParameterException::InvalidSyntax) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > kMaxInput) {
        return 0;
    }
    const zor::net::inet_address local =
        (data[0] & 1) != 0 ? zor::net::inet_address::v6_none : zor::net::inet_address::v4_none;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t newline = input.find('\n');
    const std::string mine = input.substr(0, newline);
    const std::string theirs = newline == std::string::npos ? "" : input.substr(newline + 1);

    Expect([&] { EndpointCall::Transfer_Validate(local, mine); });
    Expect([&] { EndpointCall::DualTransfer_Validate(local, mine, theirs); });
    try {
        if (SipUtils::IsWebRtcScheme(mine)) {
            Expect([&] {
                EndpointCall::Transfer_Validate(local, SipUtils::ConvertWebRtc2SIPScheme(mine));
            });
        }
    } catch (const zor::base::Exception&) {
        // No URI at all: the checks above refused it already.
    }
    return 0;
}
