/*
 * Answers a SIP Digest challenge with credentials computed from a stored user name and password.
 * The constructor copies what it needs from the challenge and settles on one qop;
 * AddRequestAuthentication then computes a response for a request and appends it as a header, and
 * can be called again for later requests under the same nonce. The cnonce, the nonce count and the
 * use count change inside that const method, so two calls on one object are not independent.
 * GenerateDigestResponse reads the cnonce and count from the object, so they must be set before it
 * runs.
 */
#include <cstring>

#include "auth/AuthCrypto.h"
#include "zor/base/Ascii.h"
#include "zor/base/MD5.h"
#include "zor/base/Random.h"
#include "zor/base/SecureWipe.h"
#include "zor/base/StringUtils.h"
#include "zor/sip/SipAuthHeaders.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipUtils.h"

namespace {

// Stands in for the body hash when a request has no payload or the caller passes an empty hash.
constexpr const char* kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

// One option of a qop list: "auth" when offered, else "auth-int" when
// offered, else the first option (answered as given).
std::string ChooseQop(const std::string& list) {
    std::vector<std::string> options;
    std::string current;
    // The added comma ends the last option too, so no separate flush is needed after the loop.
    // "auth-int, auth" gives the options "auth-int" and "auth", and the first search below returns
    // "auth".
    for (char c : list + ",") {
        if (c == ',') {
            const std::string_view option = zor::base::ascii::Trim(current);
            // Blank entries, as in "auth,,", are dropped, so the fallback below cannot pick an
            // empty option from a list that holds a real one.
            if (!option.empty()) {
                options.emplace_back(option);
            }
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    for (const auto& o : options) {
        if (SipUtils::EqualIgnoreCase(o, "auth")) {
            return o;
        }
    }
    for (const auto& o : options) {
        if (SipUtils::EqualIgnoreCase(o, "auth-int")) {
            return o;
        }
    }
    // An empty result selects the formula without cnonce and count in GenerateDigestResponse.
    return options.empty() ? std::string() : options.front();
}

// Hashes the concatenation of the pieces streamed into it. There is no reset, so a new object is
// needed for a new digest.
class Md5Hasher {
public:
    Md5Hasher() { MD5::MDInit(&m_ctx); }
    Md5Hasher& operator<<(const std::string& text) {
        MD5::MDUpdate(&m_ctx, text.data(), static_cast<std::uint32_t>(text.size()));
        return *this;
    }
    Md5Hasher& Raw(const unsigned char* data, std::size_t length) {
        MD5::MDUpdate(&m_ctx, data, static_cast<std::uint32_t>(length));
        return *this;
    }
    void Final(unsigned char out[16]) { MD5::MDFinal(out, &m_ctx); }
    // Digest chains hex text, not raw bytes: the final hash takes the two inner digests in this
    // lower-case form.
    std::string Hex() {
        unsigned char digest[16];
        Final(digest);
        return zor::sip::auth::LowerHex(digest, 16);
    }

private:
    MD5::MD_CTX m_ctx;
};

}  // namespace

// Both the chosen qop and the full offered list are kept. The first goes into hash and header, the
// second serves to recognise a repeated challenge.
SipAuthentication::DigestSecurityAssociation::DigestSecurityAssociation(
    ServerType serverType, const Identity& identity, const SipHdrAuthenticate& challenge)
    : SecurityAssociation(serverType, challenge.m_sRealm),
      m_sOpaque(challenge.m_sOpaque),
      m_sUser(identity.m_sUser),
      m_sPassword(identity.m_sPassword),
      m_sNonce(challenge.m_sNonce),
      m_sAlgorithm(challenge.m_sAlgorithm),
      m_sQop(ChooseQop(challenge.m_sQop)),
      m_sChallengeQop(challenge.m_sQop) {}

SipAuthentication::DigestSecurityAssociation::~DigestSecurityAssociation() {
    zor::base::SecureWipe(m_sPassword);
    zor::base::SecureWipe(m_sNonce);
    zor::base::SecureWipe(m_sCnonce);
}

// Compares the qop list as received, not the chosen option: for an offer of "auth,auth-int" m_sQop
// holds "auth" and would never equal the list.
bool SipAuthentication::DigestSecurityAssociation::IsSameChallenge(
    const SipHdrAuthenticate& challenge) const {
    return challenge.m_sNonce == m_sNonce && challenge.m_sOpaque == m_sOpaque &&
           challenge.m_sAlgorithm == m_sAlgorithm && challenge.m_sQop == m_sChallengeQop;
}

// With a qop in use the next request carries nonceCount + 1, because the count is raised before it
// is used; pass 0 to get nc 00000001.
void SipAuthentication::DigestSecurityAssociation::SetCnonceForTest(const std::string& cnonce,
                                                                    std::uint32_t nonceCount) {
    m_sCnonce = cnonce;
    m_nNonceCount = nonceCount;
}

void SipAuthentication::DigestSecurityAssociation::AddRequestAuthentication(
    std::shared_ptr<SipRequest>& request) const {
    if (!m_sQop.empty()) {
        // 64 bits from the strong source, fixed for the association's life.
        if (m_sCnonce.empty()) {
            m_sCnonce = zor::base::stringprintf(
                "%016llx", static_cast<unsigned long long>(zor::base::Random::strong_64()));
        }
        // Must happen before the response is generated, since the same number is hashed and sent
        // as nc. A server may refuse a count it has already seen with this nonce, so ACKs are
        // counted here too.
        ++m_nNonceCount;
    } else {
        m_sCnonce.clear();
        m_nNonceCount = 0;
    }
    const std::string method = request->GetMethod().GetToken();
    const SipURLBase* requestUri = request->GetRequestURI();
    // The same string is hashed and sent as the uri parameter; a server that recomputes the
    // response from the header needs the two to be identical.
    const std::string uri = requestUri != nullptr ? requestUri->ToString() : std::string();
    std::string entityHash = kEmptyMd5;
    if (request->m_pPayload) {
        entityHash = (Md5Hasher() << request->m_pPayload->GetData()).Hex();
    }
    const std::string response = GenerateDigestResponse(method, uri, entityHash);
    // An ACK belongs to the INVITE it acknowledges and is no further use:
    // counted, the ACK of a rejected INVITE would make the association look
    // as if it had once worked, and a server that challenges again with a
    // fresh nonce (kamailio does every second) would get the same wrong
    // credentials again and again.
    if (request->GetMethod().GetMethod() != SipMethod::ACK) {
        ++m_nUseCount;
    }

    // The proxy header is filled through the plain header's type, so the code below serves both
    // kinds of server.
    std::shared_ptr<SipHdrAuthorization> header =
        m_ServerType == WWW_SERVER ? std::make_shared<SipHdrAuthorization>()
                                   : std::make_shared<SipHdrProxyAuthorization>();
    header->m_sScheme = "Digest";
    header->m_sUsername = m_sUser;
    header->m_sRealm = m_sRealm;
    header->m_sNonce = m_sNonce;
    header->m_sUri = uri;
    header->m_sResponse = response;
    // A challenge without an algorithm means MD5, which is also how GenerateDigestResponse treats
    // the empty name.
    header->m_sAlgorithm = m_sAlgorithm.empty() ? "MD5" : m_sAlgorithm;
    header->m_sCnonce = m_sCnonce;
    header->m_sOpaque = m_sOpaque;
    header->m_sQop = m_sQop;
    header->m_nNc = m_nNonceCount;
    request->m_Headers.push_back(header);
}

// Builds the response from two inner digests: one over user, realm and password, one over method
// and URI. Nonce and, with a qop, count, cnonce and qop are hashed between them.
std::string SipAuthentication::DigestSecurityAssociation::GenerateDigestResponse(
    const std::string& method, const std::string& uri, const std::string& entityHash) const {
    const std::string e = entityHash.empty() ? std::string(kEmptyMd5) : entityHash.substr(0, 32);
    // Eight hex digits with leading zeros, as the nc parameter is written: a count of 10 gives
    // 0000000a.
    const std::string nc = zor::base::stringprintf("%0*x", 8, m_nNonceCount);

    unsigned char ha1[16];
    (Md5Hasher() << m_sUser << ":" << m_sRealm << ":" << m_sPassword).Final(ha1);
    if (SipUtils::EqualIgnoreCase(m_sAlgorithm, "md5-sess")) {
        Md5Hasher sess;
        sess.Raw(ha1, 16) << ":" << m_sNonce << ":" << m_sCnonce;
        // The old ha1 has already been fed to sess, so it can be overwritten in place.
        sess.Final(ha1);
    }
    // Not const, so that this copy can be wiped once the response has taken it in. Whoever holds
    // this digest can answer challenges for the realm without the password.
    std::string ha1Hex = zor::sip::auth::LowerHex(ha1, 16);
    zor::base::SecureWipe(ha1);
    Md5Hasher ha2;
    ha2 << method << ":" << uri;
    // With auth-int the body hash becomes part of the digest, so a changed body invalidates the
    // response. Other qop values leave the body out.
    if (SipUtils::EqualIgnoreCase(m_sQop, "auth-int")) {
        ha2 << ":" << e;
    }
    const std::string ha2Hex = ha2.Hex();
    Md5Hasher response;
    if (!m_sQop.empty()) {
        response << ha1Hex << ":" << m_sNonce << ":" << nc << ":" << m_sCnonce << ":" << m_sQop
                 << ":" << ha2Hex;
    } else {
        response << ha1Hex << ":" << m_sNonce << ":" << ha2Hex;
    }
    zor::base::SecureWipe(ha1Hex);
    return response.Hex();
}
