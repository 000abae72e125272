/*
 * Answers SIP authentication challenges with Digest, NTLM or TLS-DSK and keeps the resulting
 * security associations in m_Associations. Callers store identities and certificates first;
 * OnAuthFailedResponse then reads the challenges of a failed response, adds, advances or drops
 * associations and reports whether a retry makes sense. Outgoing messages pass through the
 * associations to gain credentials, incoming ones to be verified. m_nSchemeState carries the
 * scheme preference from one response to the next: 0 Digest, 1 NTLM, 2 TLS-DSK, 3 NTLM first after
 * TLS-DSK was given up. Token service URIs found in TLS-DSK challenges are kept per address for
 * callers to fetch.
 */
#include "zor/sip/SipAuthentication.h"

#include <deque>
#include <utility>

#include "zor/base/SecureWipe.h"
#include "zor/log/Category.h"
#include "zor/net/Certificate.h"
#include "zor/sip/SipAuthHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipUtils.h"
#include "zor/sip/SipValues.h"

namespace {

zor::log::Category& AuthLog() {
    return zor::log::Category::GetInstance("sip.auth");
}

// Normalizes an address so that "sip:user" and "user" reach the same map key. The comparison is
// case-sensitive, so "SIP:user" stays as it is. Text shorter than four characters is returned
// unchanged, because compare clamps the length.
std::string StripSip(const std::string& aor) {
    if (aor.compare(0, 4, "sip:") == 0) {
        return aor.substr(4);
    }
    return aor;
}

// Maps the numbers returned by GetScheme to the scheme names used in challenges; the pruning step
// compares against these. Any number other than 0 or 1 reads as TLS-DSK, so a new scheme needs its
// own case here.
const char* SchemeName(int scheme) {
    switch (scheme) {
        case 0:
            return "Digest";
        case 1:
            return "NTLM";
        default:
            return "TLS-DSK";
    }
}

// Yields an empty string when the parameter is absent. The TLS-DSK branch tests for that before it
// overwrites a stored URI.
std::string StsUriOf(const SipHdrAuthenticate& challenge) {
    const SipGenericParam* p = SipGenericParam::FindByName(challenge.m_OtherParams, "sts-uri");
    return p != nullptr ? p->GetValue() : std::string();
}

}  // namespace

SipAuthentication::SecurityAssociation::~SecurityAssociation() = default;

// Each Identity holds its own copy of the password, so each copy wipes it on destruction,
// including the temporaries made while the list is filled.
SipAuthentication::Identity::~Identity() {
    zor::base::SecureWipe(m_sPassword);
}

SipAuthentication::CertInfo::~CertInfo() {
    zor::base::SecureWipe(m_sPrivateKey);
}

// Default for schemes that leave nothing behind in the owner. TLS-DSK overrides it to clear the
// stored token service URIs.
void SipAuthentication::SecurityAssociation::OnSchemeWithdrawn(SipAuthentication&) {}

SipAuthentication::SipAuthentication() = default;
SipAuthentication::~SipAuthentication() = default;

// ANY_SERVER makes the identity a fallback for both server and proxy challenges. Entries are
// appended without a duplicate check, and since FindIdentity returns the first match, a later
// entry of the same kind does not replace an earlier one.
void SipAuthentication::AddUserIdentity(const std::string& aor, const std::string& user,
                                        const std::string& password) {
    m_Identities.push_back({StripSip(aor), user, password, ANY_SERVER});
}

void SipAuthentication::AddProxyUserIdentity(const std::string& aor, const std::string& user,
                                             const std::string& password) {
    m_Identities.push_back({StripSip(aor), user, password, PROXY_SERVER});
}

// Stores a certificate only if its subject names the same user as the address. The text after the
// first '=' is compared: the subject "CN=user" fits "sip:user", while a subject without '=' is
// compared whole. On a mismatch nothing is stored and only the log tells, as there is no return
// value.
void SipAuthentication::AddClientCertificateAndPKey(const std::string& aor,
                                                    const std::string& certificate,
                                                    const std::string& privateKey) {
    const std::string key = StripSip(aor);
    zor::net::Certificate cert(certificate, privateKey);
    std::string subject = cert.GetSubject();
    std::string::size_type eq = subject.find('=');
    std::string value = eq == std::string::npos ? subject : subject.substr(eq + 1);
    if (value == key) {
        // The whole entry is replaced, not just its certificate and key.
        m_Certificates[key] = CertInfo{"", certificate, privateKey};
        return;
    }
    AuthLog().Debug("%s: error, certificate from another user. Renew certificate",
                    "AddClientCertificateAndPKey");
}

// Prefers an identity entered for exactly this kind of server and falls back to ANY_SERVER. With
// the list {ANY a, PROXY b}, a proxy challenge gets b and a server challenge gets a. The pointer
// refers into m_Identities, so it must not be kept across a call that adds an identity.
const SipAuthentication::Identity* SipAuthentication::FindIdentity(ServerType type,
                                                                   const std::string&) const {
    for (const Identity& identity : m_Identities) {
        if (identity.m_ServerType == type) {
            return &identity;
        }
    }
    if (type != ANY_SERVER) {
        for (const Identity& identity : m_Identities) {
            if (identity.m_ServerType == ANY_SERVER) {
                return &identity;
            }
        }
    }
    return nullptr;
}

void SipAuthentication::AddRequestAuthentication(std::shared_ptr<SipRequest>& request) const {
    // Credentials from an earlier attempt go first; otherwise a resent request would carry both
    // the old and the new ones.
    request->RemoveAllHeaders(SipHeader::HDR_AUTHORIZATION);
    request->RemoveAllHeaders(SipHeader::HDR_PROXY_AUTHORIZATION);
    // Copied: an association may not change the list, but keep the walk safe.
    auto associations = m_Associations;
    for (const auto& sa : associations) {
        sa->AddRequestAuthentication(request);
    }
}

void SipAuthentication::AddResponseAuthentication(std::shared_ptr<SipResponse>& response) const {
    auto associations = m_Associations;
    for (const auto& sa : associations) {
        sa->AddResponseAuthentication(response);
    }
}

// Every association must accept the message, and the first refusal ends the walk. With no
// associations the result is true. This is more than a pure check: a TLS-DSK association may feed
// handshake data to its engine here, so calling it twice for one message is not neutral.
bool SipAuthentication::VerifyRequestAuthentication(
    const std::shared_ptr<SipRequest>& request) const {
    auto associations = m_Associations;
    for (const auto& sa : associations) {
        if (!sa->VerifyRequestAuthentication(request)) {
            return false;
        }
    }
    return true;
}

bool SipAuthentication::VerifyResponseAuthentication(
    const std::shared_ptr<SipResponse>& response) const {
    auto associations = m_Associations;
    for (const auto& sa : associations) {
        if (!sa->VerifyResponseAuthentication(response)) {
            return false;
        }
    }
    return true;
}

// Returns true when the request should be sent again with the associations now in place. It works
// in three steps: order the challenges, walk them until a scheme settles the matter, then drop
// associations whose scheme is no longer offered. A response without challenges therefore removes
// all associations and returns false.
bool SipAuthentication::OnAuthFailedResponse(const std::shared_ptr<SipResponse>& response) {
    static const char* const op = "OnAuthFailedResponse";
    auto& log = AuthLog();

    struct Challenge {
        // Points into the response's header list, which the caller's shared_ptr keeps alive for
        // the whole call.
        const SipHdrAuthenticate* header;
        ServerType type;
    };
    // 1. Collect; the scheme tried last goes first.
    std::deque<Challenge> challenges;
    for (const auto& header : response->m_Headers) {
        const SipHeader::Type kind = header->GetType();
        if (kind != SipHeader::HDR_WWW_AUTHENTICATE && kind != SipHeader::HDR_PROXY_AUTHENTICATE) {
            continue;
        }
        const auto* challenge = static_cast<const SipHdrAuthenticate*>(header.get());
        Challenge entry{challenge,
                        kind == SipHeader::HDR_WWW_AUTHENTICATE ? WWW_SERVER : PROXY_SERVER};
        // States 1 and 3 prefer NTLM, state 2 prefers TLS-DSK. In state 1 the offers Digest, NTLM
        // are walked as NTLM, Digest. In state 0 the order of the response is kept.
        const bool front =
            ((m_nSchemeState == 1 || m_nSchemeState == 3) &&
             SipUtils::EqualIgnoreCase(challenge->m_sScheme, "NTLM")) ||
            (m_nSchemeState == 2 && SipUtils::EqualIgnoreCase(challenge->m_sScheme, "TLS-DSK"));
        if (front) {
            challenges.push_front(entry);
        } else {
            challenges.push_back(entry);
        }
    }

    // The argument is a reference, so callers pass a shared_ptr of their own, not an element of
    // m_Associations that the erase would destroy while it is still in use.
    auto drop = [this](const std::shared_ptr<SecurityAssociation>& sa) {
        for (auto it = m_Associations.begin(); it != m_Associations.end(); ++it) {
            if (*it == sa) {
                m_Associations.erase(it);
                return;
            }
        }
    };
    // A running handshake belongs to one server, so scheme, server type, realm and target name
    // must all agree before a challenge is taken as its continuation.
    auto findSession = [this](int scheme, ServerType type, const SipHdrAuthenticate& challenge) {
        for (const auto& sa : m_Associations) {
            if (sa->GetScheme() == scheme && sa->GetServerType() == type &&
                sa->GetRealm() == challenge.m_sRealm &&
                sa->GetTargetname() == challenge.m_sTargetname) {
                return sa;
            }
        }
        return std::shared_ptr<SecurityAssociation>();
    };

    // 2. Walk.
    bool digestAdded = false;
    bool result = false;
    // Tells a deliberate exit, which has already set the result, from a walk that ran out of
    // challenges and falls back to digestAdded.
    bool stopped = false;
    for (const Challenge& entry : challenges) {
        const SipHdrAuthenticate& challenge = *entry.header;
        const ServerType t = entry.type;
        if (SipUtils::EqualIgnoreCase(challenge.m_sScheme, "Digest")) {
            // An absent algorithm counts as MD5. Any other algorithm skips the challenge and
            // leaves existing associations alone.
            if (!challenge.m_sAlgorithm.empty() &&
                !SipUtils::EqualIgnoreCase(challenge.m_sAlgorithm, "MD5") &&
                !SipUtils::EqualIgnoreCase(challenge.m_sAlgorithm, "MD5-sess")) {
                continue;
            }
            bool retry = true;
            // The loop walks a copy because drop erases from m_Associations, which would
            // invalidate the iteration.
            auto associations = m_Associations;
            for (const auto& sa : associations) {
                if (sa->GetScheme() != 0 || sa->GetRealm() != challenge.m_sRealm) {
                    continue;
                }
                auto* digest = static_cast<DigestSecurityAssociation*>(sa.get());
                // Stale means the nonce has expired, not that the password was refused, so the
                // association is replaced and the retry stands.
                if (challenge.m_bStale) {
                    drop(sa);
                } else if (digest->IsSameChallenge(challenge) || digest->GetUseCount() <= 1) {
                    retry = false;
                    log.Debug("%s: Digest authentication failed; will not retry", op);
                    drop(sa);
                } else {
                    drop(sa);
                }
            }
            if (retry) {
                m_nSchemeState = 0;
                if (const Identity* identity = FindIdentity(t, {})) {
                    log.Debug("%s: will try to authenticate using Digest, username=%s", op,
                              identity->m_sUser.c_str());
                    m_Associations.push_back(
                        std::make_shared<DigestSecurityAssociation>(t, *identity, challenge));
                    // Digest does not end the walk: a later NTLM or TLS-DSK offer may still add
                    // its own association, and this flag makes the retry worthwhile if none does.
                    digestAdded = true;
                }
            }
        } else if (SipUtils::EqualIgnoreCase(challenge.m_sScheme, "NTLM")) {
            auto sa = findSession(1, t, challenge);
            if (sa) {
                auto* ntlm = static_cast<NTLMSecurityAssociation*>(sa.get());
                // An unfinished handshake takes the challenge as its next step. If that fails, a
                // Digest association added earlier in the walk is enough to retry; otherwise the
                // next challenge gets its turn.
                if (!ntlm->IsEstablished()) {
                    if (ntlm->OnChallenge(challenge)) {
                        log.Debug("%s: continue NTLM authentication", op);
                        result = true;
                        stopped = true;
                        break;
                    }
                    log.Debug("%s: NTLM authentication failed; try next authentication if possible",
                              op);
                    drop(sa);
                    if (digestAdded) {
                        result = true;
                        stopped = true;
                        break;
                    }
                    continue;
                }
                log.Debug("%s: an existing established NTLM SA is challenged; remove and retry",
                          op);
                // After the drop, control falls through to start a new handshake as if no
                // association had existed.
                drop(sa);
            }
            m_nSchemeState = 1;
            if (const Identity* identity = FindIdentity(t, {})) {
                log.Debug("%s: will try to authenticate using NTLM, username=%s", op,
                          identity->m_sUser.c_str());
                m_Associations.push_back(
                    std::make_shared<NTLMSecurityAssociation>(t, *identity, challenge));
                result = true;
                stopped = true;
                break;
            }
            if (digestAdded) {
                result = true;
                stopped = true;
                break;
            }
        } else if (SipUtils::EqualIgnoreCase(challenge.m_sScheme, "TLS-DSK")) {
            auto sa = findSession(2, t, challenge);
            if (sa) {
                auto* dsk = static_cast<TLSDSKSecurityAssociation*>(sa.get());
                if (dsk->OnChallenge(challenge)) {
                    result = true;
                } else {
                    log.Debug("%s: TLS-DSK authentication failed; will not retry", op);
                    drop(sa);
                    // State 3 puts NTLM at the front when the next response is handled.
                    m_nSchemeState = 3;
                    result = digestAdded;
                }
                stopped = true;
                break;
            }
            m_nSchemeState = 2;
            const std::string stsUri = StsUriOf(challenge);
            if (!stsUri.empty()) {
                // Overwritten only by a URI that is really there, so the last known one survives a
                // challenge without it.
                m_sLastSTSURI = stsUri;
            }
            const Identity* identity = FindIdentity(t, {});
            if (identity == nullptr) {
                if (!stsUri.empty()) {
                    m_AnonymousCertInfo = CertInfo{stsUri, "", ""};
                }
                result = digestAdded;
                stopped = true;
                break;
            }
            // Certificates are keyed by the address without "sip:", the same form in which
            // identities store it.
            auto it = m_Certificates.find(identity->m_sAOR);
            if (it == m_Certificates.end()) {
                if (!stsUri.empty()) {
                    // Without a certificate no association can be built yet. The URI is stored
                    // under the user's address, where GetMSSecurityTokenServiceURI finds it.
                    m_Certificates[identity->m_sAOR] = CertInfo{stsUri, "", ""};
                }
                result = digestAdded;
                stopped = true;
                break;
            }
            // The entry exists but lacks its certificate or key, so the walk goes on to the next
            // offer.
            if (it->second.m_sCertificate.empty() || it->second.m_sPrivateKey.empty()) {
                continue;
            }
            log.Debug("%s: will try to authenticate using TLS_DSK, username=%s", op,
                      identity->m_sUser.c_str());
            m_Associations.push_back(
                std::make_shared<TLSDSKSecurityAssociation>(t, *identity, it->second, challenge));
            result = true;
            if (m_bCertificateRejected) {
                m_bCertificateRejected = false;
                if (!stsUri.empty()) {
                    it->second = CertInfo{stsUri, "", ""};
                }
            }
            stopped = true;
            break;
        }
    }
    if (!stopped) {
        result = digestAdded;
    }

    // 3. Prune the associations whose scheme this response no longer offers.
    for (std::size_t i = 0; i < m_Associations.size();) {
        // Only the scheme name counts here, so a Digest offer with an algorithm that was skipped
        // above still keeps Digest associations.
        const char* scheme = SchemeName(m_Associations[i]->GetScheme());
        bool offered = false;
        for (const Challenge& entry : challenges) {
            if (SipUtils::EqualIgnoreCase(entry.header->m_sScheme, scheme)) {
                offered = true;
                break;
            }
        }
        if (offered) {
            ++i;
            continue;
        }
        log.Debug("%s: Remove SA if its scheme is not proposed", op);
        // The local copy keeps the association alive through the callback, and the erase comes
        // first so that the owner's list no longer holds it when the callback runs. The index
        // stays put, since the next element has moved into this slot.
        std::shared_ptr<SecurityAssociation> sa = m_Associations[i];
        m_Associations.erase(m_Associations.begin() + static_cast<std::ptrdiff_t>(i));
        sa->OnSchemeWithdrawn(*this);
    }
    return result;
}

// Drops all associations and swaps the preference between NTLM and TLS-DSK: 1 becomes 2, 2 becomes
// 1, while 0 and 3 stay. The new state is returned.
int SipAuthentication::OnAuthForbiddenResponse() {
    m_Associations.clear();
    if (m_nSchemeState == 1) {
        m_nSchemeState = 2;
    } else if (m_nSchemeState == 2) {
        m_nSchemeState = 1;
        m_bCertificateRejected = true;
    }
    return m_nSchemeState;
}

// Forgets the associations but keeps identities and certificates. State 2 becomes 3, so NTLM
// rather than TLS-DSK leads at the next challenge.
void SipAuthentication::Reset() {
    AuthLog().Debug("Authentication reset");
    m_Associations.clear();
    if (m_nSchemeState == 2) {
        m_nSchemeState = 3;
    }
}

// An empty address selects the anonymous entry. An unknown address gives an empty string, the same
// answer as an entry whose URI is empty; only the log tells them apart.
std::string SipAuthentication::GetMSSecurityTokenServiceURI(const std::string& aor) const {
    static const char* const op = "GetMSSecurityTokenServiceURI";
    auto& log = AuthLog();
    if (aor.empty()) {
        log.Debug("%s: stsURI requested for anonymous user. stsURI='%s'", op,
                  m_AnonymousCertInfo.m_sSTSURI.c_str());
        return m_AnonymousCertInfo.m_sSTSURI;
    }
    const std::string key = StripSip(aor);
    auto it = m_Certificates.find(key);
    if (it == m_Certificates.end()) {
        log.Debug("%s: stsURI not found for AOR '%s'", op, key.c_str());
        return {};
    }
    log.Debug("%s: Requested stsURI for AOR '%s'. stsURI='%s' | certificate: %s | privateKey: %s",
              op, key.c_str(), it->second.m_sSTSURI.c_str(),
              it->second.m_sCertificate.empty() ? "empty" : "not empty",
              it->second.m_sPrivateKey.empty() ? "empty" : "not empty");
    return it->second.m_sSTSURI;
}

// For a named user the whole entry is replaced, so a certificate and key held there are lost. For
// the anonymous user only the URI changes.
void SipAuthentication::SetMSSecurityTokenServiceURI(const std::string& aor,
                                                     const std::string& uri) {
    if (aor.empty()) {
        m_AnonymousCertInfo.m_sSTSURI = uri;
        return;
    }
    m_Certificates[StripSip(aor)] = CertInfo{uri, "", ""};
}

// Clears the URIs but keeps the map entries, so certificates and keys remain usable.
void SipAuthentication::ClearMSSecurityTokenServiceURI() {
    m_AnonymousCertInfo.m_sSTSURI.clear();
    for (auto& entry : m_Certificates) {
        entry.second.m_sSTSURI.clear();
    }
}
