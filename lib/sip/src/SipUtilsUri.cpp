// The SipUtils functions that read their text with the URI parsers.

#include <memory>

#include "zor/sip/SipURL.h"
#include "zor/sip/SipURLParser.h"
#include "zor/sip/SipUtils.h"

namespace {

std::string SchemeOf(const std::string& text) {
    zor::sip::GeneralURLParser parser(text);
    return parser.GetURL()->GetScheme();
}

}  // namespace

std::string SipUtils::ConvertToSipUriIfTelUri(const std::string& text) {
    zor::sip::GeneralURLParser parser(text);
    const SipURLBase* url = parser.GetURL();
    if (!EqualIgnoreCase(url->GetScheme(), "tel")) {
        return text;
    }
    std::string result = url->ToString();
    result.replace(0, 3, "sip");
    result += ";user=phone";
    return result;
}

bool SipUtils::IsPrivateUri(const std::string& text) {
    SipURL url;
    return url.FromString(text) && !url.m_sPassword.empty();
}

std::string SipUtils::ExtractPublicUri(const std::string& text) {
    SipURL url;
    if (!url.FromString(text)) {
        return text;
    }
    url.Normalize(SipURL::CONTEXT_FROM);
    return url.ToString();
}

std::string SipUtils::extract_password(const std::string& text) {
    SipURL url;
    if (!url.FromString(text)) {
        return std::string();
    }
    return url.m_sPassword;
}

bool SipUtils::IsWebRtcScheme(const std::string& text) {
    return EqualIgnoreCase(SchemeOf(text), "webrtc");
}

std::string SipUtils::ConvertWebRtc2SIPScheme(const std::string& text) {
    std::string result = text;
    result.replace(0, 6, "sip");
    return result;
}

bool SipUtils::IsRDPScheme(const std::string& text) {
    return EqualIgnoreCase(SchemeOf(text), "rdp");
}

std::string SipUtils::ConvertRDP2SIPScheme(const std::string& text) {
    std::string result = text;
    result.replace(0, 3, "sip");
    return result;
}
