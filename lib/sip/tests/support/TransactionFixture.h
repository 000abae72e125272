#pragma once

// Drives the transactions on a simulated clock through a stand-in for the
// core and the user's authentication: every send is recorded with its time,
// the registries are plain sets, and the verdicts are the test's. A test
// that ends with a transaction still registered, a handler still queued or
// a timer still armed fails.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../src/transaction/TransactionEnvironment.h"
#include "DispatcherFixture.h"
#include "SipFramingHelpers.h"
#include "zor/base/Clock.h"
#include "zor/sip/Hop.h"
#include "zor/sip/SipClientTransactions.h"
#include "zor/sip/SipServerTransactions.h"
#include "zor/sip/SipTimeout.h"

class SipAuthentication;
class SipMessage;
class SipRequest;
class SipResponse;
class SipRequestHandler;
class SipResponseHandler;

namespace zor::sip::test {

struct Sent {
    long long atMs;
    Hop hop;
    std::shared_ptr<SipMessage> message;
    bool isRequest;
    std::string text;  // printed at the time of sending
    // Process-wide order of sending, across the fakes that record messages.
    std::uint64_t order = NextSentOrder();

    static std::uint64_t NextSentOrder() {
        static std::atomic<std::uint64_t> next{0};
        return next++;
    }
};

class FakeEnvironment : public transaction::Environment {
public:
    explicit FakeEnvironment(boost::asio::io_context& loop);

    const SipTimeout& DefaultTimeout() override { return timeout; }
    boost::asio::io_context& Loop() override { return m_loop; }
    bool Transmit(const Hop& hop, const std::shared_ptr<SipMessage>& message,
                  bool isRequest) override;
    void AddClientTransaction(SipResponseHandler* h) override { clients.insert(h); }
    void RemoveClientTransaction(SipResponseHandler* h) override { clients.erase(h); }
    void AddServerTransaction(SipRequestHandler* h) override { servers.insert(h); }
    void RemoveServerTransaction(SipRequestHandler* h) override { servers.erase(h); }

    bool VerifyResponse(const SipAuthentication&, const std::shared_ptr<SipResponse>&) override {
        return responseVerdict;
    }
    bool VerifyRequest(const SipAuthentication&, const std::shared_ptr<SipRequest>&) override {
        return requestVerdict;
    }
    void AddRequestAuthentication(const SipAuthentication&, std::shared_ptr<SipRequest>&) override {
        ++authenticatedRequests;
    }
    bool IsEstablished(const SipAuthentication&) override { return established; }

    // Simulated time since `start`.
    long long NowMs() const;

    SipTimeout timeout;
    bool transmitResult = true;
    bool responseVerdict = true;
    bool requestVerdict = true;
    bool established = true;
    int authenticatedRequests = 0;
    std::vector<Sent> sent;
    std::set<SipResponseHandler*> clients;
    std::set<SipRequestHandler*> servers;
    // Where NowMs counts from: the environment's making.
    std::chrono::nanoseconds start;

private:
    boost::asio::io_context& m_loop;
};

class TransactionFixture : public zor::net::test::DispatcherFixture {
protected:
    void SetUp() override;
    // ExpectNothingLeft. A derived fixture lets go of its own objects first.
    void TearDown() override;

    // Transactions live on the dispatcher's thread.
    template <class F>
    auto OnLoop(F&& f) {
        return m_dispatcher->SyncCall(std::forward<F>(f));
    }
    void AdvanceMs(long long ms) { Advance(std::chrono::milliseconds(ms)); }
    // Moves in steps so every timer due on the way fires at its own time.
    void RunForMs(long long ms, long long step = 100);

    // Runs the clock until the transactions a test leaves running (answers
    // waiting out their resends, INVITEs absorbing retransmissions) have
    // ended by their own timers, for at most `limitMs`; the teardown reports
    // any that still run.
    void FinishTransactions(long long limitMs = 120000);

    // When the requests or responses whose start line begins so were sent.
    std::vector<long long> SendTimes(const std::string& startLine) const;

    static std::shared_ptr<SipMessage> Parse(const std::string& text);

    // A failure for every transaction still registered (then ended as the
    // core's shut-down would end it), for handlers still queued once the
    // loop drained, and for timers still armed: those that fire when the
    // clock moves past every timer of the SIP layer.
    void ExpectNothingLeft();

    std::unique_ptr<FakeEnvironment> env;

private:
    // The handlers the loop runs in one nested turn right after the clock
    // moved by `by`.
    std::size_t TurnAfter(std::chrono::nanoseconds by);
    // What a turn runs on an idle loop: the kick of the clock's move.
    std::size_t m_idleTurn = 0;
};

// An INVITE or other request with a Via of its own.
std::string RequestText(const std::string& method, const std::string& branch = "z9hG4bKa1",
                        const std::string& cseqMethod = "");
std::string ResponseText(int code, const std::string& method,
                         const std::string& branch = "z9hG4bKa1", const std::string& toTag = "t9");
Hop MakeHop(SipTransportType::Type transport, const std::string& remote = "192.0.2.2:5060",
            const std::string& local = "192.0.2.1:5070");

// A stand-in authentication object: the fake environment never looks
// inside, it only needs a non-empty pointer.
std::shared_ptr<SipAuthentication> SomeAuthentication();

}  // namespace zor::sip::test
