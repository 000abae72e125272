#pragma once

// The base of the clients that start a request from scratch (INVITE,
// REGISTER, the standalone clients): it finds the first hop through a
// locator, waits for the channel, lets the derived class send
// (onFirstHopAvailable), follows redirects, answers challenges and moves to
// the next hop when one fails. When no hop can be used the owner hears one
// ConnectionError; a failure response it cannot handle goes to
// OnGenericFailure.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zor/base/Timer.h"
#include "zor/net/dns/IAsyncDNSLookup.h"
#include "zor/sip/Hop.h"
#include "zor/sip/Locator.h"
#include "zor/sip/SipClient.h"
#include "zor/sip/SipCoreHandler.h"
#include "zor/sip/SipURL.h"

class SipAddress;
class SipResponse;
class SipTransaction;

namespace zor::log {
class Category;
}

namespace zor::sip {

class SipFullClient : public SipClient, public SipConnectionCallback {
public:
    enum ClientState : std::int32_t {
        IDLE = 0,
        OBTAINING_FIRST_HOP = 1,
        REQUEST_SENT = 2,
        CANCEL_PENDING = 3,
        PROCEEDING = 4,
        CANCELLING = 5,
        ACCEPTED = 6,
        POSITIVE_FINISHED = 7,
        NEGATIVE_FINISHED = 8,
    };

    enum ConnectionError : std::int32_t {
        ERR_NO_CONNECTION = 0,
        ERR_DNS_LOOKUP_FAILED = 1,
        ERR_DNS_UNREACHABLE = 2,
        ERR_CANCELLED = 3,
        ERR_NO_SECURE_CONNECTION = 4,
        ERR_PROXY_NOT_SECURE = 5,
        ERR_NO_SIPS_SCHEME = 6,
    };

    // The redirects one request follows at most.
    static constexpr unsigned MAX_REDIRECTS = 5;

    // The first-hop search of one request; reaches its client through a weak
    // reference, so a notification after the client is gone does nothing.
    class ClientLocator : public Locator {
    public:
        ClientLocator(const IEndpointInfo* endpointInfo, SipFullClient* client,
                      std::weak_ptr<SipClient> weakClient);
        ~ClientLocator() override;

        // Copies the URI (the locator keeps pointers to its destinations).
        void AddDestinationCopy(const SipURLBase& url);

        void onMoreHops() override;
        void onLocatorFinished() override;
        void onDNSFailure(zor::net::dns::LookupError error) override;
        bool doesBestEffortTLSUseDefaultTCPPort() const override;
        void onConnected(const Hop& hop) override;
        void onConnectFailed(const Hop& hop) override;
        void onSecureConnectRefused(const Hop& hop) override;
        void onDisconnected(const Hop& hop) override;

    private:
        // The client while it lives; null once it is gone.
        std::shared_ptr<SipClient> Lock() const { return m_weakClient.lock(); }

        SipFullClient* m_pClient;
        std::weak_ptr<SipClient> m_weakClient;
        std::vector<std::unique_ptr<SipURLBase>> m_destinations;
    };

    // Fires on the next turn of the current dispatcher's loop and runs Retry.
    class AsyncRetryTimer : public zor::base::Timer {
    public:
        AsyncRetryTimer(boost::asio::io_context& loop, SipFullClient* client);
        ~AsyncRetryTimer() override;

    protected:
        void OnExpired() override;

    private:
        SipFullClient* m_pClient;
    };

    explicit SipFullClient(std::shared_ptr<SipCallContext> context);
    ~SipFullClient() override;

    // ---- transactions working for the client (for disconnect notices)
    void AddTransaction(SipTransaction* transaction) override;
    void RemoveTransaction(SipTransaction* transaction) override;

    // Starts or continues the first-hop search; `hop` is null from scratch,
    // else the hop that has just failed.
    virtual void ObtainFirstHop(const Hop* hop = nullptr);
    // Build and send the request on the hop now in the context.
    virtual void onFirstHopAvailable() = 0;
    virtual void onConnectionError(ConnectionError error) = 0;
    virtual void OnSipTransportSelected(const Hop& hop,
                                        const std::shared_ptr<SipRequest>& request) = 0;
    virtual void OnSipLocalAddressSelected(const Hop& hop) = 0;
    // Forwards to OnGenericFailure.
    virtual void OnUnhandledRedirect(const std::shared_ptr<SipResponse>& response);
    // Answers the challenge through the context's authentication, else
    // OnGenericFailure.
    virtual void OnUnauthorized(const std::shared_ptr<SipResponse>& response);
    // Forwards to OnGenericFailure.
    virtual void OnRequestFailure(const std::shared_ptr<SipResponse>& response);
    virtual void OnGenericFailure(const std::shared_ptr<SipResponse>& response) = 0;
    virtual bool doesBestEffortTLSUseDefaultTCPPort() const;
    virtual bool RetryOnIncompatibleTransportProtocol() const;
    // Whether the core still has a channel to the context's hop; resets the
    // hop when not.
    virtual bool isFirstHopValid();

    void onConnected(const Hop& hop) override;
    void onConnectFailed(const Hop& hop) override;
    // A TLS peer that spoke TLS was refused: from now on only TLS hops are
    // tried, and a search that runs out of them ends in
    // ERR_NO_SECURE_CONNECTION.
    void onSecureConnectRefused(const Hop& hop);
    void onDisconnected(const Hop& hop) override;

    // Gives up the current hop and continues with the next one.
    void ObtainAnotherFirstHop();
    // Restarts the search when IDLE.
    void Retry();
    void Cancel();

    void SwitchToClientState(ClientState next);
    bool IsStateSwitchAllowed(ClientState next) const;
    bool isActive() const;
    ClientState GetClientState() const { return m_nState; }

    // The local identities become exactly this address.
    void UpdateLocalAddress(const SipAddress& address);
    void SetByPassProxy(bool flag) { m_bBypassProxy = flag; }

    // A final failure response the derived client does not handle itself:
    // challenges, redirects, the 488 retry, else the owner's hooks.
    void OnNegative(const std::shared_ptr<SipResponse>& response);

    void onMoreHops();
    void onLocatorFinished();
    void onDNSFailure(zor::net::dns::LookupError error);
    void notifyTransactionOnDisconnected(const Hop& hop);
    // Unregisters the locator from the core (when there is one) and destroys it.
    void CleanUpLocator();

    static ConnectionError dns_lookup_err_to_connection_error(zor::net::dns::LookupError error);
    static const char* GetConnectionErrorName(ConnectionError error);
    static const char* GetClientStateName(ClientState state);

    // Redirects followed so far by this request; a new request starts at 0.
    void ResetRedirects();
    unsigned GetRedirectCount() const { return m_nRedirects; }
    bool HasLocator() const { return m_pLocator != nullptr; }
    const std::shared_ptr<SipRequest>& GetHeldCancel() const { return m_pCancelRequest; }
    const std::vector<SipTransaction*>& GetTransactions() const { return m_Transactions; }

    ClientState m_nState = IDLE;
    bool m_bAutodiscoverProxy = false;
    bool m_bBypassProxy = false;

protected:
    // Hosts whose 300/302 redirects keep the authentication's challenges and
    // to which a 305 may lead: the outbound proxies and the current outbound
    // proxy. The REGISTER client adds its registrar.
    virtual std::vector<std::string> GetConfiguredServerHosts() const;

    std::unique_ptr<ClientLocator> m_pLocator;
    std::shared_ptr<SipRequest> m_pCancelRequest;
    zor::log::Category& m_log;  // "sip.fullClient"
    std::vector<SipTransaction*> m_Transactions;

private:
    friend class AsyncRetryTimer;

    // The unreached TLS hop that the plain hop `plain` stands in for; needs
    // one.
    const Hop& UnreachedTlsHopBefore(const Hop& plain) const;

    // Whether the 3xx may be followed (limit, loops, scheme, 305 target).
    bool AcceptRedirect(int code, const SipAddress& target);
    void ScheduleRetry();
    void OnRetryTimer();

    // The connection error for a search that ended without a usable hop.
    ConnectionError ExhaustedSearchError(const Hop& lastHop) const;

    std::unique_ptr<AsyncRetryTimer> m_pRetryTimer;
    // The hop taken last from the locator (the context's hop is reset when
    // it fails, but its transport still decides the error).
    Hop m_lastHop;
    // The TLS hops of this request that failed to connect, oldest first: a
    // plain hop after one of them is a fallback.
    std::vector<Hop> m_unreachedTlsHops;
    // A TLS peer was refused: no plain hop is tried any more.
    bool m_bSecureOnly = false;
    unsigned m_nRedirects = 0;
    std::vector<std::string> m_triedTargets;
};

}  // namespace zor::sip
