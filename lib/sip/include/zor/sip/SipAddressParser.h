#pragma once

#include <memory>
#include <string>

#include "zor/sip/SipAddress.h"

namespace zor::sip {

// Reads one address from a whole text, its white space runs folded to single
// spaces; throws SipParsingException (kind 31 when there is no URI or text is
// left over).
class SipAddressParser {
public:
    explicit SipAddressParser(const std::string& text);
    ~SipAddressParser();
    SipAddressParser(const SipAddressParser&) = delete;
    SipAddressParser& operator=(const SipAddressParser&) = delete;

    const SipAddress& GetAddress() const;

private:
    class ParserImpl;
    std::unique_ptr<ParserImpl> m_pImpl;
};

}  // namespace zor::sip
