/*
 * Answers authentication challenges on behalf of one user and signs or checks the messages that
 * follow. Identities and certificates are put in first; a 401 or 407 given to OnAuthFailedResponse
 * supplies the challenge from which an association of the matching scheme is built, and its result
 * tells the caller whether to send the request again. The Add and Verify methods of the outer
 * class mirror the virtual ones of SecurityAssociation, whose three subclasses do the work of each
 * scheme. Signing is const throughout, yet it moves counters and states on, which is why those
 * fields are mutable.
 */
#pragma once

// Credentials of one SIP user and the security associations in force with the
// servers that challenged that user: Digest (RFC 2617), NTLM and TLS-DSK
// (MS-SIPAE). Runs on the engine thread only; no locks.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class SipHdrAuthenticate;
class SipMessage;
class SipRequest;
class SipResponse;
class NtlmAuth;

namespace zor::net {
class PseudoTLSChannel;
}

class SipAuthentication {
public:
    // The kind of server an identity or an association serves.
    enum ServerType : int {
        ANY_SERVER = 0,    // identities added by AddUserIdentity
        WWW_SERVER = 1,    // challenged with WWW-Authenticate (401)
        PROXY_SERVER = 2,  // challenged with Proxy-Authenticate (407)
    };

    // Each copy wipes its secret when it dies (copies, not moves, carry it).
    struct Identity {
        std::string m_sAOR;  // without a leading "sip:"
        std::string m_sUser;
        std::string m_sPassword;
        ServerType m_ServerType = ANY_SERVER;
        // Declaring the destructor suppresses the implicit move operations, so std::move on an
        // Identity makes a copy. When a vector of them grows, each element is copied and the
        // source then destroyed.
        ~Identity();
    };

    struct CertInfo {
        std::string m_sSTSURI;
        std::string m_sCertificate;  // PEM
        std::string m_sPrivateKey;   // PEM
        // The destructor has the same effect on moves as the one of Identity, here for the private
        // key.
        ~CertInfo();
    };

    // One agreement with one server, told apart by server type and realm. The concrete classes are
    // constructed from a challenge header; the rest of the program can treat them alike through
    // this interface.
    class SecurityAssociation {
    public:
        // Leaves m_sTargetname empty; a subclass whose scheme needs it has to fill it from the
        // challenge.
        SecurityAssociation(ServerType serverType, std::string realm)
            : m_ServerType(serverType), m_sRealm(std::move(realm)) {}
        virtual ~SecurityAssociation();

        // 0 Digest, 1 NTLM, 2 TLS-DSK.
        virtual int GetScheme() const = 0;
        // The pointer comes by non-const reference, so an override can put another message in its
        // place. Callers go on with the pointer they passed, not with a copy taken before the
        // call.
        virtual void AddRequestAuthentication(std::shared_ptr<SipRequest>& request) const = 0;
        virtual void AddResponseAuthentication(std::shared_ptr<SipResponse>& response) const = 0;
        virtual bool VerifyRequestAuthentication(
            const std::shared_ptr<SipRequest>& request) const = 0;
        virtual bool VerifyResponseAuthentication(
            const std::shared_ptr<SipResponse>& response) const = 0;
        // Just before the association is dropped because its scheme is no
        // longer offered.
        virtual void OnSchemeWithdrawn(SipAuthentication& owner);

        ServerType GetServerType() const { return m_ServerType; }
        const std::string& GetRealm() const { return m_sRealm; }
        const std::string& GetTargetname() const { return m_sTargetname; }

    protected:
        ServerType m_ServerType;
        std::string m_sRealm;
        std::string m_sTargetname;  // NTLM and TLS-DSK
    };

    // Digest proves knowledge of the password on requests only, so three of the four message
    // methods are trivial here.
    class DigestSecurityAssociation : public SecurityAssociation {
    public:
        DigestSecurityAssociation(ServerType serverType, const Identity& identity,
                                  const SipHdrAuthenticate& challenge);
        ~DigestSecurityAssociation() override;

        int GetScheme() const override { return 0; }
        void AddRequestAuthentication(std::shared_ptr<SipRequest>& request) const override;
        void AddResponseAuthentication(std::shared_ptr<SipResponse>&) const override {}
        // True means that Digest has no objection, not that a signature was checked.
        bool VerifyRequestAuthentication(const std::shared_ptr<SipRequest>&) const override {
            return true;
        }
        bool VerifyResponseAuthentication(const std::shared_ptr<SipResponse>&) const override {
            return true;
        }
        // The response value, 32 lower-case hex digits, with the association's
        // current nonce count and cnonce.
        std::string GenerateDigestResponse(const std::string& method, const std::string& uri,
                                           const std::string& entityHash) const;

        // Whether the challenge is the one this association was made from.
        bool IsSameChallenge(const SipHdrAuthenticate& challenge) const;
        int GetUseCount() const { return m_nUseCount; }
        const std::string& GetQop() const { return m_sQop; }
        const std::string& GetCnonce() const { return m_sCnonce; }
        // Test injection point: a fixed cnonce and nonce count.
        void SetCnonceForTest(const std::string& cnonce, std::uint32_t nonceCount);

    private:
        std::string m_sOpaque;
        std::string m_sUser;
        // An own copy, so the association does not depend on the Identity staying in the list.
        std::string m_sPassword;
        std::string m_sNonce;
        std::string m_sAlgorithm;
        std::string m_sQop;           // the one option chosen
        // Kept beside m_sQop because the chosen option no longer tells what was offered:
        // challenges with "auth" and with "auth,auth-int" can both lead to "auth".
        std::string m_sChallengeQop;  // the challenge's qop parameter as sent
        // RFC 2617 has the count rise with each request under the same nonce and writes it as
        // eight hex digits, the first being 00000001. The field starts at 0, before any use.
        mutable std::uint32_t m_nNonceCount = 0;
        mutable std::string m_sCnonce;
        mutable int m_nUseCount = 0;
    };

    class NTLMSecurityAssociation : public SecurityAssociation {
    public:
        // How far a server number may lag behind the highest one seen. With 1000 as the highest,
        // 900 lies within the window and 700 does not.
        static constexpr std::uint32_t kWindow = 256;

        NTLMSecurityAssociation(ServerType serverType, const Identity& identity,
                                const SipHdrAuthenticate& challenge);
        ~NTLMSecurityAssociation() override;

        int GetScheme() const override { return 1; }
        // The NTLM handshake needs more than one round, so a later challenge is fed to the
        // existing association. A new object would start with a new NtlmAuth and lose the
        // handshake so far.
        bool OnChallenge(const SipHdrAuthenticate& challenge);
        void AddRequestAuthentication(std::shared_ptr<SipRequest>& request) const override;
        void AddResponseAuthentication(std::shared_ptr<SipResponse>& response) const override;
        bool VerifyRequestAuthentication(const std::shared_ptr<SipRequest>& request) const override;
        bool VerifyResponseAuthentication(
            const std::shared_ptr<SipResponse>& response) const override;
        void AddMessageAuthentication(SipMessage& message) const;
        bool VerifyMessageAuthentication(const SipMessage& message) const;
        // The random value and number are parameters, not read from the fields, so the same text
        // can be built for a message of either side.
        std::string MessageSummary(const SipMessage& message, const std::string& rand,
                                   std::uint32_t num) const;

        int GetState() const { return m_nState; }
        bool IsEstablished() const { return m_nState == 2; }
        const std::string& GetCrand() const { return m_sCrand; }
        const std::string& GetUser() const { return m_sUser; }
        const std::string& GetDomain() const { return m_sDomain; }
        // Dereferences without a check: m_pNtlm must be set. The reference is good only as long as
        // the association lives.
        NtlmAuth& GetNtlmAuth() { return *m_pNtlm; }

    private:
        std::string m_sOpaque;
        mutable int m_nState = 0;
        int m_nVersion = 3;
        std::string m_sGssapiData;
        std::unique_ptr<NtlmAuth> m_pNtlm;
        mutable std::uint32_t m_nCnum = 0;
        // Not mutable, so the const signing methods cannot change it; the running number is what
        // tells one signed message from the next.
        std::string m_sCrand;
        // This value alone cannot tell a late message from a repeated one, hence the set below.
        // After 5 and 7, a first 6 is late but new; a second 6 is already in the set and is
        // refused.
        mutable std::uint32_t m_nHighestSnum = 0;
        // Server sequence numbers accepted within the window: a replay is refused.
        mutable std::set<std::uint32_t> m_AcceptedSnums;
        std::string m_sUser;
        std::string m_sDomain;
    };

    // Runs a TLS handshake inside SIP headers, over as many challenges as it takes, and signs with
    // keys exported from the resulting channel instead of sending the messages through it.
    class TLSDSKSecurityAssociation : public SecurityAssociation {
    public:
        TLSDSKSecurityAssociation(ServerType serverType, const Identity& identity,
                                  const CertInfo& certificate, const SipHdrAuthenticate& challenge);
        ~TLSDSKSecurityAssociation() override;

        int GetScheme() const override { return 2; }
        bool OnChallenge(const SipHdrAuthenticate& challenge);
        void AddRequestAuthentication(std::shared_ptr<SipRequest>& request) const override;
        void AddResponseAuthentication(std::shared_ptr<SipResponse>& response) const override;
        bool VerifyRequestAuthentication(const std::shared_ptr<SipRequest>& request) const override;
        bool VerifyResponseAuthentication(
            const std::shared_ptr<SipResponse>& response) const override;
        // The only override of this hook. Associations store no pointer to their owner, so it is
        // passed in; being a nested class, this one may reach the owner's private members.
        void OnSchemeWithdrawn(SipAuthentication& owner) override;
        void AddMessageAuthentication(SipMessage& message) const;
        bool VerifyMessageAuthentication(const SipMessage& message) const;
        // The signature buffer of a message with the given rand and num.
        std::string Summary(const SipMessage& message, const std::string& rand,
                            std::int32_t num) const;

        int GetState() const { return m_nState; }
        bool HasChannel() const { return m_pChannel != nullptr; }

        // Test injection: keys used instead of the channel's exported ones.
        void SetKeysForTest(const std::string& clientKey, const std::string& serverKey);

    private:
        // Client and server have separate keys, so signing and verifying must each pick the one
        // for the message's direction.
        std::string ClientKey() const;
        std::string ServerKey() const;

        std::string m_sOpaque;
        mutable int m_nState = 0;
        int m_nVersion = 4;
        mutable std::uint32_t m_nCnum = 0;
        std::unique_ptr<zor::net::PseudoTLSChannel> m_pChannel;
        bool m_bTestKeys = false;
        std::string m_sTestClientKey;
        std::string m_sTestServerKey;
    };

    SipAuthentication();
    ~SipAuthentication();
    // A copy would hold the same associations through the shared pointers, and both owners would
    // draw numbers from the same counters. Share the whole object instead, as SipCallContext does.
    SipAuthentication(const SipAuthentication&) = delete;
    SipAuthentication& operator=(const SipAuthentication&) = delete;

    void AddUserIdentity(const std::string& aor, const std::string& user,
                         const std::string& password);
    void AddProxyUserIdentity(const std::string& aor, const std::string& user,
                              const std::string& password);
    void AddClientCertificateAndPKey(const std::string& aor, const std::string& certificate,
                                     const std::string& privateKey);
    // Use the result at once and check it for null. Identities live in a vector, so adding another
    // can reallocate it and leave an earlier pointer into it dangling.
    const Identity* FindIdentity(ServerType type, const std::string& aor) const;

    // Const covers the list, not the associations behind its pointers: their counters move, so
    // signing the same request twice does not give the same result.
    void AddRequestAuthentication(std::shared_ptr<SipRequest>& request) const;
    void AddResponseAuthentication(std::shared_ptr<SipResponse>& response) const;
    bool VerifyRequestAuthentication(const std::shared_ptr<SipRequest>& request) const;
    bool VerifyResponseAuthentication(const std::shared_ptr<SipResponse>& response) const;

    // A 401 or 407: true when the request is worth sending again.
    bool OnAuthFailedResponse(const std::shared_ptr<SipResponse>& response);
    // A 403: the new scheme state.
    int OnAuthForbiddenResponse();
    void Reset();

    std::string GetMSSecurityTokenServiceURI(const std::string& aor) const;
    void SetMSSecurityTokenServiceURI(const std::string& aor, const std::string& uri);
    void ClearMSSecurityTokenServiceURI();

    const std::string& GetLastSTSURI() const { return m_sLastSTSURI; }
    int GetSchemeState() const { return m_nSchemeState; }
    bool IsCertificateRejected() const { return m_bCertificateRejected; }
    // A reference to the live list. Copy it before doing anything that may add or drop
    // associations during a loop.
    const std::vector<std::shared_ptr<SecurityAssociation>>& GetAssociations() const {
        return m_Associations;
    }
    const std::map<std::string, CertInfo>& GetCertificates() const { return m_Certificates; }

private:
    std::vector<Identity> m_Identities;
    std::map<std::string, CertInfo> m_Certificates;
    // Held outside m_Certificates, so GetCertificates does not show it.
    CertInfo m_AnonymousCertInfo;
    std::vector<std::shared_ptr<SecurityAssociation>> m_Associations;
    // OnAuthForbiddenResponse returns the new value of this state.
    int m_nSchemeState = 3;
    std::string m_sLastSTSURI;
    bool m_bCertificateRejected = false;
};
