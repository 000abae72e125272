#include "TransactionFixture.h"

#include "SipFramingHelpers.h"
#include "zor/base/Clock.h"
#include "zor/sip/SipCoreHandler.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipValueHeaders.h"

namespace zor::sip::test {

namespace {

// Longer than any timer of the SIP layer (registrations refresh within the
// hour).
constexpr std::chrono::hours kHorizon{24};
constexpr std::size_t kTurnLimit = 10000;

std::string Describe(const char* kind, const SipRequest* request) {
    std::string text = kind;
    if (request == nullptr) {
        return text;
    }
    text += " " + request->GetMethod().GetToken();
    if (const auto* cseq = CSeqOf(request->m_Headers)) {
        text += ", CSeq " + std::to_string(cseq->m_CSeq.m_nNumber);
    }
    return text;
}

}  // namespace

FakeEnvironment::FakeEnvironment(boost::asio::io_context& loop)
    : start(zor::base::MonotonicNow()), m_loop(loop) {}

bool FakeEnvironment::Transmit(const Hop& hop, const std::shared_ptr<SipMessage>& message,
                               bool isRequest) {
    sent.push_back({NowMs(), hop, message, isRequest, message->ToString()});
    return transmitResult;
}

long long FakeEnvironment::NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(zor::base::MonotonicNow() - start)
        .count();
}

void TransactionFixture::SetUp() {
    m_idleTurn = TurnAfter(std::chrono::nanoseconds(1));
    env = std::make_unique<FakeEnvironment>(*m_dispatcher);
    transaction::SetEnvironmentForTest(env.get());
}

std::size_t TransactionFixture::TurnAfter(std::chrono::nanoseconds by) {
    return OnLoop([&] {
        if (by.count() > 0) {
            m_clock.Advance(by);
        }
        // Bounded: a handler that posts itself again would never let a poll
        // return.
        std::size_t ran = 0;
        while (ran < kTurnLimit && m_dispatcher->poll_one() != 0) {
            ++ran;
        }
        return ran;
    });
}

void TransactionFixture::TearDown() {
    ExpectNothingLeft();
    transaction::SetEnvironmentForTest(nullptr);
}

void TransactionFixture::ExpectNothingLeft() {
    Settle();
    OnLoop([&] {
        for (SipResponseHandler* client : env->clients) {
            ADD_FAILURE() << Describe("client transaction", client->GetHandledRequest())
                          << " still runs at the end of the test";
        }
        for (SipRequestHandler* server : env->servers) {
            ADD_FAILURE() << Describe("server transaction", server->GetHandledRequest())
                          << " still runs at the end of the test";
        }
        while (!env->servers.empty()) {
            delete *env->servers.begin();
        }
        while (!env->clients.empty()) {
            delete *env->clients.begin();
        }
    });
    // Deleted transactions leave the cancellations of their timers queued.
    Settle();
    const std::size_t queued = TurnAfter(std::chrono::nanoseconds(0));
    EXPECT_EQ(queued, 0u) << "handlers still queued at the end of the test";
    if (queued == 0) {
        const std::size_t fired = TurnAfter(kHorizon);
        EXPECT_EQ(fired, m_idleTurn) << "timers still armed at the end of the test";
    }
}

void TransactionFixture::RunForMs(long long ms, long long step) {
    for (long long t = 0; t < ms; t += step) {
        AdvanceMs(std::min(step, ms - t));
    }
}

void TransactionFixture::FinishTransactions(long long limitMs) {
    const auto running = [&] {
        return OnLoop([&] { return !env->clients.empty() || !env->servers.empty(); });
    };
    for (long long t = 0; t < limitMs && running(); t += 100) {
        AdvanceMs(100);
    }
}

std::vector<long long> TransactionFixture::SendTimes(const std::string& startLine) const {
    // The sent list grows on the loop's thread.
    return m_dispatcher->SyncCall([&] {
        std::vector<long long> out;
        for (const auto& s : env->sent) {
            if (s.text.rfind(startLine, 0) == 0) {
                out.push_back(s.atMs);
            }
        }
        return out;
    });
}

std::shared_ptr<SipMessage> TransactionFixture::Parse(const std::string& text) {
    return FirstMessage(text);
}

std::string RequestText(const std::string& method, const std::string& branch,
                        const std::string& cseqMethod) {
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

std::string ResponseText(int code, const std::string& method, const std::string& branch,
                         const std::string& toTag) {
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

Hop MakeHop(SipTransportType::Type transport, const std::string& remote, const std::string& local) {
    return Hop(transport, zor::net::inet_address::from_string(remote),
               zor::net::inet_address::from_string(local));
}

std::shared_ptr<SipAuthentication> SomeAuthentication() {
    static char object;
    return std::shared_ptr<SipAuthentication>(std::shared_ptr<void>(),
                                              reinterpret_cast<SipAuthentication*>(&object));
}

}  // namespace zor::sip::test
