#pragma once

// Whole-text URI parsers: the text's white space runs are folded to single
// spaces and it is read as one line. Both throw SipParsingException from
// their constructor.

#include <memory>
#include <string>

#include "zor/sip/SipURL.h"

namespace zor::sip {

// Exactly one sip: or sips: URI with its parameters; nothing may follow
// (kind 31).
class SipURLParser {
public:
    explicit SipURLParser(const std::string& text);
    ~SipURLParser();
    SipURLParser(const SipURLParser&) = delete;
    SipURLParser& operator=(const SipURLParser&) = delete;

    // Owned by the parser.
    const SipURL& GetURL() const;
    SipURL& GetURL();

private:
    class ParserImpl;
    std::unique_ptr<ParserImpl> m_pImpl;
};

// A sip:, sips: or other-scheme URI at the start of the text; what follows
// it is ignored.
class GeneralURLParser {
public:
    explicit GeneralURLParser(const std::string& text);
    ~GeneralURLParser();
    GeneralURLParser(const GeneralURLParser&) = delete;
    GeneralURLParser& operator=(const GeneralURLParser&) = delete;

    // Owned by the parser; never null after construction.
    SipURLBase* GetURL() const;

private:
    class ParserImpl;
    std::unique_ptr<ParserImpl> m_pImpl;
};

}  // namespace zor::sip
