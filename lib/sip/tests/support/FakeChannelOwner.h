/*
 * Lets tests drive SIP channels without a core: callbacks append to public vectors or raise
 * counters, and public flags supply the answers channels get about transport security. Channels
 * passed to the add methods are owned through shared pointers until a remove or recreate call, or
 * the destructor, takes them out. The dispatcher is held by reference and the destructor still
 * uses it, so it must outlive the owner.
 */
#pragma once
// A stand-in for the SIP core as the channels see it: records every call, owns
// the connection channels the way the core does, and runs on one dispatcher.
// Everything is touched on the dispatcher thread; tests read through Sync().
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zor/net/Certificate.h"
#include "zor/net/CertificateAcceptor.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/Hop.h"
#include "zor/sip/SipChannelOwner.h"
#include "zor/sip/SipTCPChannel.h"
#include "zor/sip/SipTLSChannel.h"

namespace zor::sip::test {

class FakeChannelOwner : public SipChannelOwner {
public:
    // Requests and responses share one list, which keeps their arrival order; `isRequest` tells
    // them apart. The text is printed on arrival, so later changes to the message don't show in
    // it.
    struct Received {
        Hop hop;
        std::string text;  // the message printed
        bool isRequest;
    };

    explicit FakeChannelOwner(zor::net::IOChannelDispatcher& dispatcher)
        : m_dispatcher(dispatcher) {}
    ~FakeChannelOwner() override;

    // The plain `auto` return type yields a value, so a callable that returns a reference has its
    // result copied before the caller uses it.
    template <class F>
    auto Sync(F&& f) {
        return m_dispatcher.SyncCall(std::forward<F>(f));
    }

    // Polls (real time) until `done` holds on the dispatcher thread.
    bool WaitFor(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Channels get the dispatcher itself as their io_context, so work they post there runs on the
    // same loop that Sync() goes through.
    boost::asio::io_context& GetChannelLoop() override { return m_dispatcher; }

    void onRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) override;
    void onResponse(const Hop& hop, const std::shared_ptr<SipResponse>& response) override;
    // Counts parsing errors, not calls: a report listing three errors adds 3, and an empty list
    // adds nothing.
    void onExceptions(SipChannel*, const std::vector<SipParsingException>& list) override {
        exceptions += list.size();
    }
    void onConnected(const Hop& hop) override { connected.push_back(hop); }
    void onConnectFailed(const Hop& hop) override { connectFailed.push_back(hop); }
    // Recorded, then a failed connection as the core's default has it.
    void onSecureConnectRefused(const Hop& hop) override {
        secureRefused.push_back(hop);
        SipChannelOwner::onSecureConnectRefused(hop);
    }
    void onDisconnected(const Hop& hop) override { disconnected.push_back(hop); }
    void onConnectionEnded(const Hop& hop) override { ended.push_back(hop); }
    void onFatalNetworkError() override { ++fatalErrors; }

    // Takes ownership of the raw pointer by starting a new shared count. Adding the same channel
    // twice would create two separate counts and delete it twice.
    void addTCPChannel(SipTCPChannel* channel) override { m_tcp.emplace_back(channel); }
    void addTLSChannel(SipTLSChannel* channel) override { m_tls.emplace_back(channel); }
    void removeTCPChannel(SipTCPChannel* channel) override;
    void removeTLSChannel(SipTLSChannel* channel) override;
    bool recreate_sip_tcp_channel(SipTCPChannel* channel) override;
    bool recreate_sip_tls_channel(SipTLSChannel* channel) override;
    // Kept as (old, new): a move from 5060 to 5070 is stored as {5060, 5070}.
    void update_transactions_local_port(unsigned oldPort, unsigned newPort) override {
        portMoves.emplace_back(oldPort, newPort);
    }
    // Neither acted on nor recorded; both hops are ignored.
    void UpdateMatchingLocators(const Hop&, const Hop&) override {}
    // Only the number of calls is kept, so two cleanups of one hop and one cleanup of each of two
    // hops both give 2.
    void DispatchCleanupChannelCommand(const Hop&) override { ++cleanups; }
    // One answer for every hop; the flag can't mark a single channel as busy.
    bool IsUsingChannel(const Hop&) override { return inUse; }
    std::shared_ptr<zor::net::CertificateAcceptor> GetCertificateAcceptor() override {
        return m_acceptor;
    }
    // Null until the test assigns `certificate`.
    std::shared_ptr<zor::net::Certificate> GetLocalCertificate() override { return certificate; }
    int GetSecureTransportMode() const override { return secureTransport; }
    bool IsBestEffortIncomingTLS() const override { return bestEffortIncomingTls; }
    bool IsBestEffortOutgoingTLS() const override { return bestEffortOutgoingTls; }
    int GetLyncServerMode() const override { return lyncServerMode; }

    // This is the live list, not a copy. Adding or removing a channel can invalidate references
    // and iterators into it, so use it inside Sync() and copy the shared pointer to keep a channel
    // longer.
    std::vector<std::shared_ptr<SipTCPChannel>>& tcp() { return m_tcp; }
    std::vector<std::shared_ptr<SipTLSChannel>>& tls() { return m_tls; }

    std::vector<Received> received;
    std::vector<Hop> connected;
    std::vector<Hop> connectFailed;
    std::vector<Hop> secureRefused;
    std::vector<Hop> disconnected;
    std::vector<Hop> ended;
    std::vector<std::pair<unsigned, unsigned>> portMoves;
    std::size_t exceptions = 0;
    int fatalErrors = 0;
    // Shared by TCP and TLS: one recreate request of each kind gives 2.
    int recreated = 0;
    int cleanups = 0;
    bool inUse = false;
    int secureTransport = 0;
    bool bestEffortIncomingTls = false;
    bool bestEffortOutgoingTls = false;
    int lyncServerMode = 0;
    std::shared_ptr<zor::net::Certificate> certificate;

private:
    zor::net::IOChannelDispatcher& m_dispatcher;
    // Made once per owner and not replaceable from outside, so repeated calls to
    // GetCertificateAcceptor() return the same object.
    std::shared_ptr<zor::net::CertificateAcceptor> m_acceptor =
        std::make_shared<zor::net::CertificateAcceptorDefault>();
    std::vector<std::shared_ptr<SipTCPChannel>> m_tcp;
    std::vector<std::shared_ptr<SipTLSChannel>> m_tls;
};

}  // namespace zor::sip::test
