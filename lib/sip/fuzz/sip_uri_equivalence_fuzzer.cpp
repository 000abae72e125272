// Compares two URI texts by RFC 3261 19.1.4: the input up to its first NUL
// byte and the rest. Nothing may escape; the comparison is symmetric, a
// comparable text is equivalent to itself and reads as a SIP URI of the
// stack, and only comparable texts are equivalent.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zor/sip/SipURL.h"
#include "zor/sip/SipUriEquivalence.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

void CheckAlone(std::string_view text) {
    if (zor::sip::IsComparableSipUri(text)) {
        Check(zor::sip::IsSipUriEquivalent(text, text));
        SipURL url;
        Check(url.FromString(std::string(text)));
    } else {
        Check(!zor::sip::IsSipUriEquivalent(text, text));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2 * zor::sip::kMaxComparedUriLength + 64) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view a = input.substr(0, split);
    const std::string_view b =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    CheckAlone(a);
    CheckAlone(b);
    const bool equivalent = zor::sip::IsSipUriEquivalent(a, b);
    Check(equivalent == zor::sip::IsSipUriEquivalent(b, a));
    if (equivalent) {
        Check(zor::sip::IsComparableSipUri(a) && zor::sip::IsComparableSipUri(b));
    }
    return 0;
}
