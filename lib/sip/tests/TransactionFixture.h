/*
 * Lets a test run client and server transactions without a network or a real core. SetUp installs
 * a FakeEnvironment as the transactions' environment, so what they send, register or ask to have
 * verified lands in its public fields, where the test sets results beforehand and reads records
 * afterwards. Work on transactions goes through OnLoop, and time moves through AdvanceMs or
 * RunForMs. The text builders at the end produce requests and responses that agree on branch,
 * Call-ID and CSeq number, so a default response answers a default request.
 */
#pragma once

// Drives the transactions on a simulated clock through a stand-in for the
// core and the user's authentication: every send is recorded with its time,
// the registries are plain sets, and the verdicts are the test's.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../src/transaction/TransactionEnvironment.h"
#include "DispatcherFixture.h"
#include "SipFramingHelpers.h"
#include "zor/base/Clock.h"
#include "zor/sip/SipClientTransactions.h"
#include "zor/sip/SipServerTransactions.h"

namespace zor::sip::test {

// The message is shared with the sender and may change after the send, so checks on what went out
// should use the text.
struct Sent {
    long long atMs;
    Hop hop;
    std::shared_ptr<SipMessage> message;
    bool isRequest;
    std::string text;  // printed at the time of sending
};

class FakeEnvironment : public transaction::Environment {
public:
    explicit FakeEnvironment(boost::asio::io_context& loop) : m_loop(loop) {}

    const SipTimeout& DefaultTimeout() override { return timeout; }
    boost::asio::io_context& Loop() override { return m_loop; }
    bool Transmit(const Hop& hop, const std::shared_ptr<SipMessage>& message,
                  bool isRequest) override {
        // The send is recorded even when transmitResult is false, so a failed attempt also counts
        // in sent and SendTimes.
        sent.push_back({NowMs(), hop, message, isRequest, message->ToString()});
        return transmitResult;
    }
    // The sets hold plain pointers and own nothing. Adding a handler twice keeps one entry, and
    // removing an unknown one does nothing.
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
    // Only counts the call; the request stays as it was, without credentials.
    void AddRequestAuthentication(const SipAuthentication&, std::shared_ptr<SipRequest>&) override {
        ++authenticatedRequests;
    }
    bool IsEstablished(const SipAuthentication&) override { return established; }

    // Milliseconds since start, rounded down: a send 1.9 ms after SetUp is stamped 1.
    long long NowMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(zor::base::MonotonicNow() -
                                                                     start)
            .count();
    }

    SipTimeout timeout;
    bool transmitResult = true;
    bool responseVerdict = true;
    bool requestVerdict = true;
    bool established = true;
    int authenticatedRequests = 0;
    std::vector<Sent> sent;
    std::set<SipResponseHandler*> clients;
    std::set<SipRequestHandler*> servers;
    std::chrono::nanoseconds start{};

private:
    boost::asio::io_context& m_loop;
};

class TransactionFixture : public zor::net::test::DispatcherFixture {
protected:
    void SetUp() override {
        env = std::make_unique<FakeEnvironment>(*m_dispatcher);
        env->start = zor::base::MonotonicNow();
        transaction::SetEnvironmentForTest(env.get());
    }
    void TearDown() override {
        // Whatever is left ends as the core's shut-down would end it.
        m_dispatcher->SyncCall([&] {
            // Each round takes begin() afresh because a deletion changes the set. The loop relies
            // on a deleted handler leaving the set through RemoveServerTransaction; one that
            // stayed would be deleted twice.
            while (!env->servers.empty()) {
                delete *env->servers.begin();
            }
            while (!env->clients.empty()) {
                delete *env->clients.begin();
            }
        });
        // Comes after the deletions, since handlers being destroyed still need the environment to
        // deregister.
        transaction::SetEnvironmentForTest(nullptr);
    }

    // Transactions live on the dispatcher's thread.
    template <class F>
    auto OnLoop(F&& f) {
        return m_dispatcher->SyncCall(std::forward<F>(f));
    }
    void AdvanceMs(long long ms) { Advance(std::chrono::milliseconds(ms)); }
    // Moves in steps so every timer due on the way fires at its own time.
    void RunForMs(long long ms, long long step = 100) {
        // The last step is cut to fit: 250 ms with step 100 advances 100, 100 and 50. The step
        // must be positive, or the loop would not end.
        for (long long t = 0; t < ms; t += step) {
            AdvanceMs(std::min(step, ms - t));
        }
    }

    std::vector<long long> SendTimes(const std::string& startLine) const {
        std::vector<long long> out;
        for (const auto& s : env->sent) {
            // Matches only at the start of the text, so "INVITE" finds INVITE requests but not
            // responses whose CSeq names INVITE.
            if (s.text.rfind(startLine, 0) == 0) {
                out.push_back(s.atMs);
            }
        }
        return out;
    }

    // Gives the first message framed from the text, or null when there is none.
    static std::shared_ptr<SipMessage> Parse(const std::string& text) {
        Framer f(true);
        f.Feed(text);
        auto messages = f.listener.Messages();
        return messages.empty() ? nullptr : messages[0];
    }

    std::unique_ptr<FakeEnvironment> env;
};

// An INVITE or other request with a Via of its own.
inline std::string RequestText(const std::string& method, const std::string& branch = "z9hG4bKa1",
                               const std::string& cseqMethod = "") {
    // An empty cseqMethod repeats the method; passing "INVITE" with method "ACK" gives an ACK
    // whose CSeq reads "7 INVITE".
    return method +
           " sip:bob@192.0.2.2 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 192.0.2.1:5070;branch=" +
           branch +
           "\r\n"
           "To: <sip:bob@192.0.2.2>\r\n"
           "From: <sip:alice@192.0.2.1>;tag=f1\r\n"
           "Call-ID: c1@192.0.2.1\r\n"
           "CSeq: 7 " +
           (cseqMethod.empty() ? method : cseqMethod) +
           "\r\n"
           "Max-Forwards: 70\r\n"
           "Content-Length: 0\r\n\r\n";
}

// An empty toTag leaves the tag parameter out altogether.
inline std::string ResponseText(int code, const std::string& method,
                                const std::string& branch = "z9hG4bKa1",
                                const std::string& toTag = "t9") {
    return "SIP/2.0 " + std::to_string(code) +
           " Whatever\r\n"
           "Via: SIP/2.0/UDP 192.0.2.1:5070;branch=" +
           branch +
           "\r\n"
           "To: <sip:bob@192.0.2.2>" +
           (toTag.empty() ? "" : ";tag=" + toTag) +
           "\r\n"
           "From: <sip:alice@192.0.2.1>;tag=f1\r\n"
           "Call-ID: c1@192.0.2.1\r\n"
           "CSeq: 7 " +
           method +
           "\r\n"
           "Content-Length: 0\r\n\r\n";
}

inline Hop MakeHop(SipTransportType::Type transport, const std::string& remote = "192.0.2.2:5060",
                   const std::string& local = "192.0.2.1:5070") {
    return Hop(transport, zor::net::inet_address::from_string(remote),
               zor::net::inet_address::from_string(local));
}

// A stand-in authentication object: the fake environment never looks
// inside, it only needs a non-empty pointer.
inline std::shared_ptr<SipAuthentication> SomeAuthentication() {
    static char object;
    // Sharing ownership with an empty pointer gives a non-null pointer that owns nothing, so no
    // deleter ever runs on the static char.
    return std::shared_ptr<SipAuthentication>(std::shared_ptr<void>(),
                                              reinterpret_cast<SipAuthentication*>(&object));
}

}  // namespace zor::sip::test
