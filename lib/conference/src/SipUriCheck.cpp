/*
 * Checks SIP URIs by running them through SipURLParser: ValidateSipURI reports a bad one by
 * throwing, ParseSipURL by returning false.
 */
#include "SipUriCheck.h"

#include "conference/ConferenceError.h"
#include "zor/base/Exception.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipURLParser.h"

namespace conference {

void ValidateSipURI(ConferenceError& error, const std::string& uri) {
    using zor::base::InvalidParameterException;
    if (uri.empty()) {
        // This has to leave the function, or the empty text would go on to the parser.
        ThrowRecorded(error,
                      InvalidParameterException(InvalidParameterException::EmptyString, 1, "URI"));
    }
    try {
        // Constructing the parser does the parsing; the object itself is not needed.
        zor::sip::SipURLParser parser(uri);
    } catch (const SipParsingException& e) {
        ThrowRecorded(error, zor::base::InvalidStringParameterException(
                                 InvalidParameterException::InvalidSyntax, 1, "URI", uri, nullptr,
                                 zor::base::InvalidStringParameterException::NoMaximumLength,
                                 static_cast<std::uint64_t>(e.GetColumn())));
    }
}

bool ParseSipURL(const std::string& text, SipURL& out) {
    if (text.empty()) {
        return false;
    }
    try {
        zor::sip::SipURLParser parser(text);
        // Assigned after the constructor has accepted the text, which keeps a refusal from
        // touching out.
        out = parser.GetURL();
        return true;
    } catch (const SipParsingException&) {
        return false;
    }
}

}  // namespace conference
