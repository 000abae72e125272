#pragma once

// The process-wide SIP core: listening and connection channels, the registries
// of transactions and servers, routing of received messages, sending, and the
// identifiers of the stack. Runs on one event loop (the dispatcher given to
// Init); nothing here is locked, and the entries check the thread in debug
// builds.

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "zor/base/SequenceGuard.h"
#include "zor/net/dns/IDNSLookupService.h"
#include "zor/net/inet_address.h"
#include "zor/sip/Hop.h"
#include "zor/sip/SipChannelOwner.h"
#include "zor/sip/SipCoreEventHandler.h"
#include "zor/sip/SipCoreHandler.h"
#include "zor/sip/SipTimeout.h"
#include "zor/sip/SipValues.h"

class SipMessage;
class SipRequest;
class SipResponse;
class SipParsingException;
class SipChannel;
class SipUDPChannel;
class SipTCPServer;
class SipTCPChannel;
class SipTLSChannel;

namespace zor::log {
class Category;
}
namespace zor::net {
class IOChannelDispatcher;
class Certificate;
class CertificateAcceptor;
class CertificateProvider;
namespace dns {
class IAsyncDNSLookup;
}
}  // namespace zor::net
namespace zor::sip {
class Locator;
}

class SipCore : public SipChannelOwner {
public:
    class FatalNetworkErrorTimer;
    class CleanupTcpChannelTimer;
    class CleanupTlsChannelTimer;

    // The core of this process; null before Init and after the owner deleted it.
    static SipCore* g_pCore;

    // Builds the core unless one exists (then the arguments are dropped).
    static void Init(zor::net::IOChannelDispatcher* dispatcher, const std::string& productName,
                     const std::string& productVersion,
                     std::shared_ptr<zor::net::CertificateAcceptor> certificateAcceptor,
                     std::shared_ptr<zor::net::CertificateProvider> certificateProvider);

    // Shuts every registered handler down (server transactions first), stops
    // the locators and releases the channels. g_pCore stays set meanwhile.
    ~SipCore() override;
    SipCore(const SipCore&) = delete;
    SipCore& operator=(const SipCore&) = delete;

    // ---- listening channels
    bool addChannels(const SipHost& host, SipPort port, SipPort securePort,
                     const zor::net::inet_address& address,
                     const zor::net::inet_address& secureAddress, bool listener);
    void getSipPort(const SipTransportType& transport, SipPort& port) const;
    void removeAllChannels();

    // ---- registries
    void AddServerTransaction(SipRequestHandler* handler);
    void AddDialogServer(SipRequestHandler* handler);
    void AddDialogSetupServer(SipRequestHandler* handler);
    void AddServer(SipRequestHandler* handler);
    void AddClientTransaction(SipResponseHandler* handler);
    void RemoveServerTransaction(SipRequestHandler* handler);
    // From the dialog, dialog setup and standalone registries.
    void RemoveServer(SipRequestHandler* handler);
    void RemoveClientTransaction(SipResponseHandler* handler);
    void RemoveClientTransactions(const zor::sip::Hop& hop);
    bool IsUsingChannel(const zor::sip::Hop& hop) override;
    void update_transactions_local_port(unsigned oldPort, unsigned newPort) override;

    std::size_t GetServerTransactionCount() const { return m_serverTransactions.size(); }
    std::size_t GetClientTransactionCount() const { return m_clientTransactions.size(); }

    // ---- security and name resolution
    std::shared_ptr<zor::net::CertificateAcceptor> GetCertificateAcceptor() override;
    std::shared_ptr<zor::net::CertificateProvider> GetCertificateProvider() const;
    std::shared_ptr<zor::net::Certificate> GetLocalCertificate() override;

    // ---- what the channels read
    boost::asio::io_context& GetChannelLoop() override;
    int GetSecureTransportMode() const override { return m_nSecureTransport; }
    bool IsBestEffortIncomingTLS() const override { return m_bBestEffortIncomingTLS; }
    bool IsBestEffortOutgoingTLS() const override { return m_bBestEffortOutgoingTLS; }
    int GetLyncServerMode() const override { return m_nLyncServerMode; }
    void SetDnsLookupService(std::shared_ptr<zor::net::dns::IDNSLookupService> service);
    std::shared_ptr<zor::net::dns::IDNSLookupService> GetDnsLookupService() const;
    static std::shared_ptr<zor::net::dns::IAsyncDNSLookup> query_dns_lookup(bool fromStart);
    static void set_preferred_dns_server_group(
        zor::net::dns::IDNSLookupService::ServerGroupKeys group);
    bool GetRemoteCertificateForSecuredChannel(const zor::sip::Hop& hop,
                                               std::shared_ptr<zor::net::Certificate>& certificate);

    // ---- sending and receiving
    // True when a channel took the message; false when none exists for the
    // hop, when the channel is still connecting, or when it dropped it.
    bool Transmit(const zor::sip::Hop& hop, const std::shared_ptr<SipMessage>& message,
                  bool isRequest);
    void onRequest(const zor::sip::Hop& hop, const std::shared_ptr<SipRequest>& request) override;
    void onResponse(const zor::sip::Hop& hop,
                    const std::shared_ptr<SipResponse>& response) override;
    void onExceptions(SipChannel* channel,
                      const std::vector<SipParsingException>& exceptions) override;
    void OnInvalidRequest(const zor::sip::Hop& hop, const std::shared_ptr<SipRequest>& request);
    void OnUnhandledRequest(const zor::sip::Hop& hop, const std::shared_ptr<SipRequest>& request);
    void ValidateClientTransactions();

    // ---- identifiers and products
    static std::string GenerateRandom();
    // "%08x%08x" of two drawn values, the first first.
    static std::string FormatRandom(std::uint32_t first, std::uint32_t second);
    std::string GenerateTag();
    std::string GenerateCallID();
    std::uint32_t GenerateCSeq();
    std::uint32_t GenerateSDPSessionID();
    void AddSipProduct(SipProduct* product);
    std::string GetSipProductString() const;
    const std::string& GetInstanceId() const { return m_sInstanceId; }
    // Spaces become "-"; control characters and separators go.
    static std::string SanitizeProductVersion(const std::string& version);

    // ---- connection channels and locators
    bool GetChannel(zor::sip::Locator* locator, zor::sip::Hop& hop, bool& created,
                    bool allowCreate);
    bool create_sip_tcp_channel(const zor::sip::Hop& hop, zor::sip::Locator* locator);
    bool create_sip_tls_channel(const zor::sip::Hop& hop, zor::sip::Locator* locator);
    bool recreate_sip_tcp_channel(SipTCPChannel* channel) override;
    bool recreate_sip_tls_channel(SipTLSChannel* channel) override;
    void addTCPChannel(SipTCPChannel* channel) override;
    void addTLSChannel(SipTLSChannel* channel) override;
    void removeTCPChannel(SipTCPChannel* channel) override;
    void removeTLSChannel(SipTLSChannel* channel) override;
    void removeTCPChannel(const zor::sip::Hop& hop);
    void removeTLSChannel(const zor::sip::Hop& hop);

    void onConnected(const zor::sip::Hop& hop) override;
    void onConnectFailed(const zor::sip::Hop& hop) override;
    void onSecureConnectRefused(const zor::sip::Hop& hop) override;
    // Tells the locators on the hop, then the client transactions on it.
    void onDisconnected(const zor::sip::Hop& hop) override;
    // Tells the client transactions on the hop (RFC 3261 17.1.4).
    void onConnectionEnded(const zor::sip::Hop& hop) override;
    void onFatalNetworkError() override;

    void AddClientLocator(zor::sip::Locator* locator);
    void RemoveClientLocator(zor::sip::Locator* locator);
    void UpdateClientLocator(const zor::sip::Hop& hop);
    void UpdateMatchingLocators(const zor::sip::Hop& hop, const zor::sip::Hop& newHop) override;
    void GetMatchingLocators(const zor::sip::Hop& hop, std::set<zor::sip::Locator*>& locators);
    void CleanupLocators();

    void DispatchCleanupChannelCommand(const zor::sip::Hop& hop) override;
    void DispatchCleanupTcpChannelCommand(const zor::sip::Hop& hop);
    void DispatchCleanupTlsChannelCommand(const zor::sip::Hop& hop);
    void CleanupTcpChannel(const zor::sip::Hop& hop);
    void CleanupTlsChannel(const zor::sip::Hop& hop);
    void enableKeepAlive(const std::shared_ptr<SipResponse>& response, bool enable);
    void enableKeepAlive(const zor::sip::Hop& hop, bool enable, unsigned intervalMs);
    bool IsEnabledKeepAlive(const zor::sip::Hop& hop) const;

    // ---- members (the owner writes the settings directly)
    zor::log::Category* m_pLog;
    zor::net::IOChannelDispatcher* m_pDispatcher;
    std::string m_sInstanceId;
    SipTimeout m_defaultTimeout;
    std::int32_t m_nTransports = 2;
    std::int32_t m_nSecureTransport = 0;
    bool m_bBestEffortIncomingTLS = false;
    bool m_bBestEffortOutgoingTLS = false;
    std::int32_t m_nLyncServerMode = 0;
    std::int32_t m_nMaxUDPRequestSize = 1300;
    std::set<SipRequestHandler*> m_serverTransactions;
    std::set<SipRequestHandler*> m_dialogServers;
    std::set<SipRequestHandler*> m_dialogSetupServers;
    std::set<SipRequestHandler*> m_servers;
    std::set<SipResponseHandler*> m_clientTransactions;
    std::set<zor::sip::Locator*> m_clientLocators;
    std::list<std::shared_ptr<SipUDPChannel>> m_udpChannels;
    std::list<std::shared_ptr<SipTCPServer>> m_tcpServers;
    std::list<std::shared_ptr<SipTCPChannel>> m_tcpChannels;
    std::list<std::shared_ptr<SipTLSChannel>> m_tlsChannels;
    std::string m_sProductName;
    std::string m_sProductVersion;
    std::list<std::shared_ptr<SipProduct>> m_products;
    std::unique_ptr<CleanupTcpChannelTimer> m_pCleanupTcpChannelTimer;
    std::unique_ptr<CleanupTlsChannelTimer> m_pCleanupTlsChannelTimer;
    std::unique_ptr<FatalNetworkErrorTimer> m_pFatalNetworkErrorTimer;
    SipCoreEventHandler* m_pEventHandler = nullptr;
    std::shared_ptr<zor::net::CertificateAcceptor> m_certificateAcceptor;
    std::shared_ptr<zor::net::CertificateProvider> m_certificateProvider;
    std::shared_ptr<zor::net::dns::IDNSLookupService> m_dnsLookupService;
    bool m_bLooseDialogMatching = false;

private:
    // `event` on every matching locator still registered when its turn comes.
    void TellMatchingLocators(const zor::sip::Hop& hop,
                              void (zor::sip::Locator::*event)(const zor::sip::Hop&));

    SipCore(zor::net::IOChannelDispatcher* dispatcher, const std::string& productName,
            const std::string& productVersion,
            std::shared_ptr<zor::net::CertificateAcceptor> certificateAcceptor,
            std::shared_ptr<zor::net::CertificateProvider> certificateProvider);

    void LogRegistry(const char* what, const char* action, const void* object);
    void TraceSent(const zor::sip::Hop& hop, SipMessage& message);
    void TraceReceived(const zor::sip::Hop& hop, SipMessage& message);
    void ArmFatalNetworkError();
    static std::shared_ptr<SipResponse> BuildAnswer(const std::shared_ptr<SipRequest>& request,
                                                    int status, const std::string& tag);
    bool TransmitTcp(const zor::sip::Hop& hop, const std::shared_ptr<SipMessage>& message,
                     bool isRequest, bool& connecting);
    bool TransmitTls(const zor::sip::Hop& hop, const std::shared_ptr<SipMessage>& message,
                     bool isRequest, bool& connecting);
    // The server transaction a request belongs to: those of its Call-ID and
    // those without a handled request are asked, in registry order.
    SipRequestHandler* FindServerTransaction(const std::shared_ptr<SipRequest>& request);

    // m_serverTransactions by the Call-ID of each one's handled request
    // (over UDP they linger 32 s, so a busy core holds tens of thousands and
    // a walk over all of them per request does not keep up); the key each
    // was filed under; and those filed under none.
    std::unordered_map<std::string, std::set<SipRequestHandler*>> m_serverTransactionsByCallId;
    std::unordered_map<SipRequestHandler*, std::string> m_serverTransactionCallIds;
    std::set<SipRequestHandler*> m_unfiledServerTransactions;
    zor::base::SequenceGuard m_sequence;
};
