/*
 * Carries a client through an NTLM handshake over SIP and then signs outgoing and checks incoming
 * messages. State 0 sends the opening header, OnChallenge computes the answer and moves to state
 * 1, and the first message whose server signature verifies moves to state 2. NtlmAuth holds the
 * keys, which exist only after OnChallenge has passed it the server's challenge. Signing and
 * checking share MessageSummary, so both directions cover the same fields in the same order.
 * Counters and state change inside const methods.
 */
#include "auth/MessageSummary.h"
#include "zor/base/Random.h"
#include "zor/base/StringUtils.h"
#include "zor/log/Category.h"
#include "zor/sip/NtlmAuth.h"
#include "zor/sip/SipAuthHeaders.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

namespace {

zor::log::Category& AuthLog() {
    return zor::log::Category::GetInstance("sip.auth");
}

// The signature is made with this sequence number whatever cnum/snum say.
constexpr std::uint32_t kSignatureSeqNum = 100;

}  // namespace

// Splits the identity's name into domain and user. A backslash takes precedence over an at sign:
// CORP\anna@lab gives domain CORP and user anna@lab, while anna@lab gives user anna and domain
// lab. The random value is drawn once and goes into the signed messages along with their running
// number.
SipAuthentication::NTLMSecurityAssociation::NTLMSecurityAssociation(
    ServerType serverType, const Identity& identity, const SipHdrAuthenticate& challenge)
    : SecurityAssociation(serverType, challenge.m_sRealm),
      m_sOpaque(challenge.m_sOpaque),
      m_sCrand(zor::base::stringprintf("%08X", zor::base::Random::strong_32())) {
    m_sTargetname = challenge.m_sTargetname;
    const std::string& name = identity.m_sUser;
    const auto backslash = name.find('\\');
    const auto at = name.find('@');
    if (backslash != std::string::npos) {
        m_sDomain = name.substr(0, backslash);
        m_sUser = name.substr(backslash + 1);
    } else if (at != std::string::npos) {
        m_sUser = name.substr(0, at);
        m_sDomain = name.substr(at + 1);
    } else {
        m_sUser = name;
    }
    // Has to follow the split, because NtlmAuth derives its hashes from the domain and user at
    // construction.
    m_pNtlm = std::make_unique<NtlmAuth>(m_sDomain, m_sUser, identity.m_sPassword);
    AuthLog().Debug("%s: sending an NTLM negotiation request (empty)", "NTLMSecurityAssociation");
}

SipAuthentication::NTLMSecurityAssociation::~NTLMSecurityAssociation() = default;

bool SipAuthentication::NTLMSecurityAssociation::OnChallenge(const SipHdrAuthenticate& challenge) {
    static const char* const op = "OnChallenge";
    // Once an answer has been sent, a further challenge means it was refused. Returning false here
    // keeps the same credentials from being tried in a loop.
    if (m_nState == 1 || m_nState == 2) {
        AuthLog().Debug("%s: the server sent a new challenge; authentication failed", op);
        return false;
    }
    // The latest opaque value replaces the one from the constructor, as later headers send it
    // back.
    m_sOpaque = challenge.m_sOpaque;
    if (challenge.m_sGssapiData.empty()) {
        AuthLog().Debug("%s: missing gssapi-data parameter, don't know how to proceed", op);
        return false;
    }
    // This call also derives the signing keys, so it has to come before state 1, in which messages
    // start to be signed.
    m_sGssapiData = m_pNtlm->getResponse(challenge.m_sGssapiData);
    m_nState = 1;
    AuthLog().Debug("%s: sending an NTLM response", op);
    return true;
}

void SipAuthentication::NTLMSecurityAssociation::AddRequestAuthentication(
    std::shared_ptr<SipRequest>& request) const {
    AddMessageAuthentication(*request);
}

void SipAuthentication::NTLMSecurityAssociation::AddResponseAuthentication(
    std::shared_ptr<SipResponse>& response) const {
    // Unlike a request, a response is not used to carry the handshake: before state 2 it goes out
    // without any header from here.
    if (m_nState == 2) {
        AddMessageAuthentication(*response);
        return;
    }
    AuthLog().Debug("%s: sending a response before negotiation is finished; no signature",
                    "AddResponseAuthentication");
}

// The header's content follows the state: 0 carries gssapi-data and no signature, 1 carries the
// handshake answer and a signature, 2 carries the signature alone. The fields that MessageSummary
// reads must already be in the message, since changing one of them afterwards makes the signature
// wrong.
void SipAuthentication::NTLMSecurityAssociation::AddMessageAuthentication(
    SipMessage& message) const {
    std::shared_ptr<SipHdrAuthorization> header =
        m_ServerType == WWW_SERVER ? std::make_shared<SipHdrAuthorization>()
                                   : std::make_shared<SipHdrProxyAuthorization>();
    header->m_sScheme = "NTLM";
    header->m_sOpaque = m_sOpaque;
    header->m_sQop = "auth";
    header->m_sRealm = m_sRealm;
    header->m_sTargetname = m_sTargetname;
    header->m_nVersion = m_nVersion;
    if (m_nState == 0) {
        header->m_sGssapiData = m_sGssapiData;
    } else {
        if (m_nState == 1) {
            header->m_sGssapiData = m_sGssapiData;
        }
        // Raised first so that header and signed text hold the same number; if they differed, the
        // server's own summary would not match.
        ++m_nCnum;
        header->m_nCnum = m_nCnum;
        header->m_sCrand = m_sCrand;
        header->m_sResponse =
            m_pNtlm->makeSignature(MessageSummary(message, m_sCrand, m_nCnum), kSignatureSeqNum);
    }
    message.m_Headers.push_back(header);
}

// Builds the text to be signed, one bracket pair per field in a fixed order. Absent values keep
// their empty brackets, so the position of the others does not shift: no Expires gives <>,
// "Expires: 0" gives <0>. Numbers are passed separately from the message because signing uses our
// crand and cnum, checking the server's srand and snum.
std::string SipAuthentication::NTLMSecurityAssociation::MessageSummary(const SipMessage& message,
                                                                       const std::string& rand,
                                                                       std::uint32_t num) const {
    const zor::sip::auth::SummaryFields f = zor::sip::auth::ReadSummaryFields(message);
    std::string expires = f.hasExpires ? std::to_string(f.expires) : std::string();
    // Brings its own brackets because the format ends in a bare %s: a 200 response adds <200>, a
    // request adds nothing at all.
    std::string status = f.isResponse ? "<" + std::to_string(f.statusCode) + ">" : std::string();
    return zor::base::stringprintf("<%s><%s><%u><%s><%s><%s><%u><%s><%s><%s><%s><%s><%s><%s><%s>%s",
                                   "NTLM", rand.c_str(), num, m_sRealm.c_str(),
                                   m_sTargetname.c_str(), f.callId.c_str(), f.cseqNumber,
                                   f.cseqMethod.c_str(), f.fromUri.c_str(), f.fromTag.c_str(),
                                   f.toUri.c_str(), f.toTag.c_str(), f.sipIdentity.c_str(),
                                   f.telIdentity.c_str(), expires.c_str(), status.c_str());
}

bool SipAuthentication::NTLMSecurityAssociation::VerifyResponseAuthentication(
    const std::shared_ptr<SipResponse>& response) const {
    const int code = static_cast<int>(response->GetStatus().GetCode());
    // A 401 or 407 in state 0 is the challenge itself, sent before there are keys to check a
    // signature with. In later states these codes go through the normal check.
    if (m_nState == 0 && (code == 401 || code == 407)) {
        AuthLog().Debug("%s: authorizing the server challenge in negotiation mode",
                        "VerifyResponseAuthentication");
        return false;
    }
    return VerifyMessageAuthentication(*response);
}

bool SipAuthentication::NTLMSecurityAssociation::VerifyRequestAuthentication(
    const std::shared_ptr<SipRequest>& request) const {
    // Stricter than for responses: in state 1 a response may still complete the handshake by
    // verifying, but a request may not.
    if (m_nState != 2) {
        AuthLog().Notice("%s: incoming request received before NTLM SA established; rejecting",
                         "VerifyRequestAuthentication");
        return false;
    }
    return VerifyMessageAuthentication(*request);
}

// Finds the matching info header, then tests the number's range, its reuse and at last the
// signature. Nothing in the object changes until all of them pass, so a rejected message cannot
// disturb the ones that follow.
bool SipAuthentication::NTLMSecurityAssociation::VerifyMessageAuthentication(
    const SipMessage& message) const {
    static const char* const op = "VerifyMessageAuthentication";
    auto& log = AuthLog();
    log.Notice("serverType: %d", static_cast<int>(m_ServerType));
    const SipHeader::Type type = m_ServerType == WWW_SERVER
                                     ? SipHeader::HDR_AUTHENTICATION_INFO
                                     : SipHeader::HDR_PROXY_AUTHENTICATION_INFO;
    const SipHdrAuthenticationInfo* info = nullptr;
    for (const auto& header : message.m_Headers) {
        if (header->GetType() != type) {
            continue;
        }
        const auto* candidate = static_cast<const SipHdrAuthenticationInfo*>(header.get());
        log.Notice("Found auth header: authSchema: %s, realm: %s, targetName: %s",
                   candidate->m_sScheme.c_str(), candidate->m_sRealm.c_str(),
                   candidate->m_sTargetname.c_str());
        // A message can carry info headers for several servers. The first that agrees on scheme,
        // realm and target is taken, and the comparison is exact, including case.
        if (candidate->m_sScheme == "NTLM" && candidate->m_sRealm == m_sRealm &&
            candidate->m_sTargetname == m_sTargetname) {
            info = candidate;
            break;
        }
    }
    if (info == nullptr) {
        log.Notice("%s: missing authentication info header field; rejecting", op);
        return false;
    }
    const std::uint32_t snum = info->m_nSnum;
    const std::uint32_t max = m_nHighestSnum;
    // Messages may arrive out of order, so numbers on both sides of the highest are allowed. Were
    // kWindow 10 and the highest 50, 40 to 60 would pass and 39 and 61 would not. The lower test
    // adds to snum because max - kWindow would wrap around while max is still small.
    if (snum + kWindow < max || snum > max + kWindow) {
        log.Notice("%s: snum (%u) is outside the window (%u +/- %u); rejecting", op, snum, max,
                   kWindow);
        return false;
    }
    // Catches a repeated message inside the window, which the range test alone would let through.
    if (m_AcceptedSnums.count(snum) != 0) {
        log.Notice("%s: snum (%u) was accepted before; rejecting", op, snum);
        return false;
    }
    if (info->m_sRspauth.empty()) {
        log.Notice("%s: missing authentication info header field; rejecting", op);
        return false;
    }
    // The header's own srand and snum go into the summary, so altering either one breaks the
    // signature.
    if (!m_pNtlm->verifySignature(info->m_sRspauth, MessageSummary(message, info->m_sSrand, snum),
                                  kSignatureSeqNum)) {
        log.Notice("%s: invalid NTLM signature; rejecting", op);
        return false;
    }
    // Only a verified number moves the window or is remembered.
    if (snum > m_nHighestSnum) {
        m_nHighestSnum = snum;
    }
    m_AcceptedSnums.insert(snum);
    // Forgets numbers that the window test now rejects by itself, which keeps the set bounded.
    // With the window of 10 from above and a highest of 60, entries below 50 go.
    while (!m_AcceptedSnums.empty() && *m_AcceptedSnums.begin() + kWindow < m_nHighestSnum) {
        m_AcceptedSnums.erase(m_AcceptedSnums.begin());
    }
    log.Debug("%s: message signature verified", op);
    // The first verified message completes the handshake: from here responses are signed, incoming
    // requests are checked, and gssapi-data is no longer sent.
    if (m_nState != 2) {
        log.Debug("%s: NTLM security association established.", op);
        m_nState = 2;
    }
    return true;
}
