#include "zor/sip/SipAddressParser.h"

#include "zor/sip/InputScanner.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SipParsingException.h"

namespace zor::sip {

class SipAddressParser::ParserImpl : public ScannerCallback {
public:
    void onNewLine(LineScanner& line) override {
        m_Address.Scan(line);
        if (m_Address.GetURL() == nullptr || !line.AtEnd()) {
            m_bDone = false;
            throw SipParsingException(SipParsingException::URIExpected, line);
        }
        m_bDone = true;
    }
    void onException(const SipParsingException& e) override { e.Throw(); }
    void onMoreData() override {}

    SipAddress m_Address;
    bool m_bDone = false;
};

SipAddressParser::SipAddressParser(const std::string& text)
    : m_pImpl(std::make_unique<ParserImpl>()) {
    InputScanner input(m_pImpl.get());
    input.m_nMode = InputScanner::SINGLE;
    input.onInput(text.data(), text.size());
    input.onEndOfInput();
    if (!m_pImpl->m_bDone) {
        throw SipParsingException(SipParsingException::URIExpected, input);
    }
}

SipAddressParser::~SipAddressParser() = default;

const SipAddress& SipAddressParser::GetAddress() const {
    return m_pImpl->m_Address;
}

}  // namespace zor::sip
