#include "zor/sip/SipURLParser.h"

#include <memory>

#include "zor/sip/InputScanner.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SipParsingException.h"

namespace zor::sip {

namespace {

// Feeds the whole text as one line (white space folded) to the callback and
// closes the input.
void ScanWholeText(const std::string& text, InputScanner& input) {
    input.m_nMode = InputScanner::SINGLE;
    input.onInput(text.data(), text.size());
    input.onEndOfInput();
}

}  // namespace

// ---------------------------------------------------------------- SipURLParser

class SipURLParser::ParserImpl : public ScannerCallback {
public:
    void onNewLine(LineScanner& line) override {
        m_pURL.reset(SipURL::Match(line, true));
        if (!m_pURL || !line.AtEnd()) {
            m_pURL.reset();
            throw SipParsingException(SipParsingException::URIExpected, line);
        }
    }
    void onException(const SipParsingException& e) override { e.Throw(); }
    void onMoreData() override {}

    std::unique_ptr<SipURL> m_pURL;
};

SipURLParser::SipURLParser(const std::string& text) : m_pImpl(std::make_unique<ParserImpl>()) {
    InputScanner input(m_pImpl.get());
    ScanWholeText(text, input);
    if (!m_pImpl->m_pURL) {
        throw SipParsingException(SipParsingException::URIExpected, input);
    }
}

SipURLParser::~SipURLParser() = default;

const SipURL& SipURLParser::GetURL() const {
    return *m_pImpl->m_pURL;
}

SipURL& SipURLParser::GetURL() {
    return *m_pImpl->m_pURL;
}

// ---------------------------------------------------------------- GeneralURLParser

class GeneralURLParser::ParserImpl : public ScannerCallback {
public:
    void onNewLine(LineScanner& line) override {
        if (!line.m_bAutoSkipLWS) {
            line.skipLWS();
        }
        line.m_bAutoSkipLWS = true;
        m_pURL.reset(SipURLBase::Match(line, true));
        if (!m_pURL) {
            throw SipParsingException(SipParsingException::URIExpected, line);
        }
    }
    void onException(const SipParsingException& e) override { e.Throw(); }
    void onMoreData() override {}

    std::unique_ptr<SipURLBase> m_pURL;
};

GeneralURLParser::GeneralURLParser(const std::string& text)
    : m_pImpl(std::make_unique<ParserImpl>()) {
    InputScanner input(m_pImpl.get());
    ScanWholeText(text, input);
    if (!m_pImpl->m_pURL) {
        throw SipParsingException(SipParsingException::URIExpected, input);
    }
}

GeneralURLParser::~GeneralURLParser() = default;

SipURLBase* GeneralURLParser::GetURL() const {
    return m_pImpl->m_pURL.get();
}

}  // namespace zor::sip
