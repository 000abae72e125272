/*
 * Carries out the TLS-DSK scheme for one server: a TLS handshake tunnelled through SIP headers,
 * followed by signed messages. AddMessageAuthentication sends handshake bytes or a signature
 * depending on m_nState, and OnChallenge moves that state forward. VerifyMessageAuthentication
 * passes the server's handshake bytes to the engine in m_pChannel or checks the server's
 * signature. Both directions sign the same text, built by Summary, with HMAC-SHA1 under keys
 * derived from the finished handshake. For a challenge, the bytes have to reach the engine before
 * the next message is built, or there is no new output to send.
 */
#include <openssl/ssl.h>

#include <cstring>

#include "auth/AuthCrypto.h"
#include "auth/MessageSummary.h"
#include "zor/base/Ascii.h"
#include "zor/base/Base64.h"
#include "zor/base/Exception.h"
#include "zor/base/Random.h"
#include "zor/base/SecureWipe.h"
#include "zor/base/StringUtils.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/PseudoTLSChannel.h"
#include "zor/sip/SipAuthHeaders.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

namespace {

zor::log::Category& AuthLog() {
    return zor::log::Category::GetInstance("sip.auth");
}

// The pseudo-TLS engine with the server's half of the TLS-DSK keys: the same
// 128-byte "client EAP encryption" export as the client key (bytes 64 to 95),
// of which the server signs with bytes 96 to 127.
class DskChannel : public zor::net::PseudoTLSChannel {
public:
    using PseudoTLSChannel::PseudoTLSChannel;
    // The base destructor is virtual, so deleting the channel through a base pointer still reaches
    // this wipe.
    ~DskChannel() override { zor::base::SecureWipe(m_serverKey); }

    // Derives the key on first use and caches it. Until the handshake has finished the result is
    // empty, and a later call tries again; callers must treat empty as "no key yet".
    const std::string& GetServerKey() {
        if (m_serverKey.empty() && GetSsl() != nullptr && SSL_is_init_finished(GetSsl()) == 1) {
            static const char label[] = "client EAP encryption";
            unsigned char material[128];
            // The label length leaves out the terminating zero, which would otherwise enter the
            // derivation and give different keys.
            if (SSL_export_keying_material(GetSsl(), material, sizeof material, label,
                                           sizeof label - 1, nullptr, 0, 0) == 1) {
                // Offset 96 plus 32 bytes ends exactly at the 128-byte buffer.
                m_serverKey.assign(reinterpret_cast<const char*>(material) + 96, 32);
            }
            // The buffer also holds the other exported keys, so it is wiped whether or not the
            // export succeeded.
            zor::base::SecureWipe(material);
        }
        return m_serverKey;
    }

private:
    std::string m_serverKey;
};

}  // namespace

// Starts the engine but cannot report failure to the caller: without a dispatcher, or when the
// engine throws, the object exists with a null m_pChannel. The other methods test for that and
// then produce no handshake data and no keys.
SipAuthentication::TLSDSKSecurityAssociation::TLSDSKSecurityAssociation(
    ServerType serverType, const Identity&, const CertInfo& certificate,
    const SipHdrAuthenticate& challenge)
    : SecurityAssociation(serverType, challenge.m_sRealm), m_sOpaque(challenge.m_sOpaque) {
    m_sTargetname = challenge.m_sTargetname;
    zor::net::IOChannelDispatcher* dispatcher =
        zor::net::IOChannelDispatcher::GetCurrentDispatcher();
    if (dispatcher == nullptr) {
        AuthLog().Notice("%s: no dispatcher on this thread", "TLSDSKSecurityAssociation");
        return;
    }
    try {
        // The server's certificate must stand for the host it challenged as.
        m_pChannel =
            std::make_unique<DskChannel>(dispatcher, certificate.m_sCertificate,
                                         certificate.m_sPrivateKey, challenge.m_sTargetname);
    } catch (const zor::base::Exception& e) {
        AuthLog().Notice("%s: cannot start the TLS engine: %s", "TLSDSKSecurityAssociation",
                         e.GetDescription());
        m_pChannel.reset();
    }
}

SipAuthentication::TLSDSKSecurityAssociation::~TLSDSKSecurityAssociation() = default;

// Replaces both derived keys and lets messages be signed without a channel. m_nState is left
// alone, so signing still needs state 2 or 3.
void SipAuthentication::TLSDSKSecurityAssociation::SetKeysForTest(const std::string& clientKey,
                                                                  const std::string& serverKey) {
    m_bTestKeys = true;
    m_sTestClientKey = clientKey;
    m_sTestServerKey = serverKey;
}

std::string SipAuthentication::TLSDSKSecurityAssociation::ClientKey() const {
    if (m_bTestKeys) {
        return m_sTestClientKey;
    }
    return m_pChannel ? m_pChannel->GetClientKeyFromPRF() : std::string();
}

std::string SipAuthentication::TLSDSKSecurityAssociation::ServerKey() const {
    if (m_bTestKeys) {
        return m_sTestServerKey;
    }
    // The cast holds because the constructor fills m_pChannel with a DskChannel. Storing another
    // channel type there would break it.
    return m_pChannel ? static_cast<DskChannel*>(m_pChannel.get())->GetServerKey() : std::string();
}

// Counts the handshake forward, with 3 as the ceiling: a challenge in state 1 leads to 2, and from
// then on messages are signed. A failed association in state 4 stays there. The data is only
// tested for presence; decoding it is the work of VerifyMessageAuthentication.
bool SipAuthentication::TLSDSKSecurityAssociation::OnChallenge(
    const SipHdrAuthenticate& challenge) {
    if (challenge.m_sGssapiData.empty()) {
        AuthLog().Debug("%s: missing gssapi-data parameter, don't know how to proceed",
                        "OnChallenge");
        return false;
    }
    // The newest opaque value is kept because the next outgoing header has to return it.
    m_sOpaque = challenge.m_sOpaque;
    if (m_nState < 3) {
        ++m_nState;
    }
    return true;
}

// The stored URIs serve to obtain TLS-DSK certificates, so they go when the server stops offering
// the scheme. This clears them for all addresses, not just for this association's user.
void SipAuthentication::TLSDSKSecurityAssociation::OnSchemeWithdrawn(SipAuthentication& owner) {
    owner.ClearMSSecurityTokenServiceURI();
}

void SipAuthentication::TLSDSKSecurityAssociation::AddRequestAuthentication(
    std::shared_ptr<SipRequest>& request) const {
    AddMessageAuthentication(*request);
}

void SipAuthentication::TLSDSKSecurityAssociation::AddResponseAuthentication(
    std::shared_ptr<SipResponse>& response) const {
    AddMessageAuthentication(*response);
}

bool SipAuthentication::TLSDSKSecurityAssociation::VerifyRequestAuthentication(
    const std::shared_ptr<SipRequest>& request) const {
    return VerifyMessageAuthentication(*request);
}

bool SipAuthentication::TLSDSKSecurityAssociation::VerifyResponseAuthentication(
    const std::shared_ptr<SipResponse>& response) const {
    return VerifyMessageAuthentication(*response);
}

// Builds the text that both sides sign, so field order, brackets and empty fields must match the
// peer's exactly; one changed character makes the signatures differ. Used with the client's random
// value and counter when sending and with the server's when verifying.
std::string SipAuthentication::TLSDSKSecurityAssociation::Summary(const SipMessage& message,
                                                                  const std::string& rand,
                                                                  std::int32_t num) const {
    const zor::sip::auth::SummaryFields f = zor::sip::auth::ReadSummaryFields(message);
    // -1 marks a missing Expires value, which is written as "<>", while 3600 becomes "<3600>".
    // Zero is a real value and appears as "<0>".
    const long long expires = f.hasExpires ? static_cast<long long>(f.expires) : -1;
    std::string expiresText = expires == -1 ? std::string() : std::to_string(expires);
    // Requests have no status field at all, not even empty brackets; a 200 response ends in
    // "<200>".
    std::string status = f.isResponse ? "<" + std::to_string(f.statusCode) + ">" : std::string();
    return zor::base::stringprintf(
        "<TLS-DSK><%s><%d><%s><%s><%s><%d><%s><%s><%s><%s><%s><%s><%s><%s>%s", rand.c_str(), num,
        m_sRealm.c_str(), m_sTargetname.c_str(), f.callId.c_str(), static_cast<int>(f.cseqNumber),
        f.cseqMethod.c_str(), f.fromUri.c_str(), f.fromTag.c_str(), f.toUri.c_str(),
        f.toTag.c_str(), f.sipIdentity.c_str(), f.telIdentity.c_str(), expiresText.c_str(),
        status.c_str());
}

// Adds one authorization header in every case, even when the engine is missing or has no output;
// it then carries neither handshake data nor a signature. The method is const, yet it changes
// m_nState and m_nCnum, so each call counts as a message sent.
void SipAuthentication::TLSDSKSecurityAssociation::AddMessageAuthentication(
    SipMessage& message) const {
    static const char* const op = "AddMessageAuthentication";
    auto& log = AuthLog();
    // The header type follows the kind of server that sent the challenge: Authorization for a
    // server, Proxy-Authorization otherwise.
    std::shared_ptr<SipHdrAuthorization> header =
        m_ServerType == WWW_SERVER ? std::make_shared<SipHdrAuthorization>()
                                   : std::make_shared<SipHdrProxyAuthorization>();
    header->m_sScheme = "TLS-DSK";
    header->m_sOpaque = m_sOpaque;
    header->m_sQop = "auth";
    header->m_sRealm = m_sRealm;
    header->m_sTargetname = m_sTargetname;
    header->m_nVersion = m_nVersion;

    if (!m_pChannel && !m_bTestKeys) {
        log.Notice("%s: tls auth not initialized", op);
    } else if (m_nState != 2 && m_nState != 3) {
        std::size_t length = 0;
        const char* data = m_pChannel ? m_pChannel->GetRequest(length) : nullptr;
        if (data != nullptr && length != 0) {
            header->m_sGssapiData = zor::base::b64_encode(data, length);
        } else {
            log.Notice("%s: TLS handshake request was not constructed", op);
            // State 4 cannot be left through OnChallenge, which advances states below 3, so this
            // association does not get to signing any more.
            m_nState = 4;
        }
    } else {
        // Padded to eight hex digits, so 255 becomes "000000FF".
        const std::string crand = zor::base::stringprintf("%08X", zor::base::Random::strong_32());
        // Raised before use so that each signed message has a new number. Header and summary must
        // carry the same number and random value, or the server computes a different signature.
        ++m_nCnum;
        header->m_sCrand = crand;
        header->m_nCnum = m_nCnum;
        const std::string summary = Summary(message, crand, static_cast<std::int32_t>(m_nCnum));
        log.Notice("message: %s", summary.c_str());
        const std::string key = ClientKey();
        unsigned char mac[20];
        zor::sip::auth::HmacSha1(key.data(), key.size(), summary.data(), summary.size(), mac);
        // The 20 bytes of the MAC become 40 hex digits.
        header->m_sResponse = zor::sip::auth::LowerHex(mac, sizeof mac);
    }
    message.m_Headers.push_back(header);
}

// The first header that matches scheme, realm and target name decides, and others are passed over.
// Authentication-Info leads to a signature check; for a WWW-Authenticate challenge, true means
// that its bytes were handed to the engine. A message with no matching header is rejected.
bool SipAuthentication::TLSDSKSecurityAssociation::VerifyMessageAuthentication(
    const SipMessage& message) const {
    static const char* const op = "VerifyMessageAuthentication";
    auto& log = AuthLog();
    log.Notice("serverType: %d", static_cast<int>(m_ServerType));
    for (const auto& header : message.m_Headers) {
        if (header->GetType() == SipHeader::HDR_AUTHENTICATION_INFO) {
            const auto* info = static_cast<const SipHdrAuthenticationInfo*>(header.get());
            log.Notice("Found final auth header: authSchema: %s, realm: %s, targetName: %s",
                       info->m_sScheme.c_str(), info->m_sRealm.c_str(),
                       info->m_sTargetname.c_str());
            if (info->m_sScheme != "TLS-DSK" || info->m_sRealm != m_sRealm ||
                info->m_sTargetname != m_sTargetname) {
                continue;
            }
            // Checked under the server's key, never taken on trust.
            const std::string key = ServerKey();
            // ServerKey is empty until the handshake has finished, so a signature that arrives too
            // early is rejected here rather than checked under an empty key.
            if (key.empty() || info->m_sRspauth.empty()) {
                log.Notice("%s: the server signature cannot be verified; rejecting", op);
                return false;
            }
            // The server's own random value and counter take the places that the client's hold
            // when sending.
            const std::string summary =
                Summary(message, info->m_sSrand, static_cast<std::int32_t>(info->m_nSnum));
            unsigned char mac[20];
            zor::sip::auth::HmacSha1(key.data(), key.size(), summary.data(), summary.size(), mac);
            const std::string expected = zor::sip::auth::LowerHex(mac, sizeof mac);
            // Hex digits in either case; the expected text is lower-case hex.
            if (zor::base::ascii::EqualsIgnoreCase(info->m_sRspauth, expected)) {
                return true;
            }
            log.Notice("%s: invalid TLS-DSK signature; rejecting", op);
            return false;
        }
        if (header->GetType() == SipHeader::HDR_WWW_AUTHENTICATE) {
            const auto* challenge = static_cast<const SipHdrAuthenticate*>(header.get());
            log.Notice("Found auth header: authSchema: %s, realm: %s, targetName: %s",
                       challenge->m_sScheme.c_str(), challenge->m_sRealm.c_str(),
                       challenge->m_sTargetname.c_str());
            if (challenge->m_sScheme != "TLS-DSK" || challenge->m_sRealm != m_sRealm ||
                challenge->m_sTargetname != m_sTargetname) {
                continue;
            }
            if (!m_pChannel) {
                log.Notice("%s: tls auth not initialized", op);
                return false;
            }
            std::size_t length = 0;
            std::unique_ptr<unsigned char[]> bytes(
                zor::base::b64_decode(challenge->m_sGssapiData, &length));
            if (!bytes || length == 0) {
                log.Notice("%s: error seems that gssapid-data was missed", op);
                return false;
            }
            // The bytes must be stored before the engine takes its step. Whatever it produces is
            // collected by GetRequest when the next message is built.
            m_pChannel->SetResponse(reinterpret_cast<const char*>(bytes.get()), length);
            m_pChannel->UpdateNextState();
            return true;
        }
    }
    log.Notice("%s: missing authentication info header field; rejecting", op);
    return false;
}
