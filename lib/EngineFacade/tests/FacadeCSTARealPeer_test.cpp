// CSTA sessions through the facade alone against SIPp, the engine root on a
// profile inside the test's network namespace: our CSTA-only INVITE carries
// our request and its 200 OK the peer's response; the peer's INFO requests
// reach the handler, one answered 200 with our body, one rejected 486; the
// peer's BYE ends the session, which removeTerminatedCSTASessions takes out.
// No log line holds a body.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "EngineFacade/ValidationErrorsBase.h"
#include "FacadeTestEngine.h"
#include "IsolatedNetwork.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "RootCapture.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"
#include "endpoint/NetworkingImpl.h"
#include "zor/log/Event.h"

namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

constexpr const char* kRequest = "<MakeCall><callingDevice>alice</callingDevice></MakeCall>";
constexpr const char* kResponse = "<MakeCallResponse><callID>7</callID></MakeCallResponse>";
constexpr const char* kAnswer = "<EventAck><n>1</n></EventAck>";

bool WaitOnDefDisp(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!MediaEngine::DefaultDispatcher::Get()->SyncCall(done)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A request of the peer (the called side) in the dialog.
std::string PeerRequest(const std::string& method, int cseq, const std::string& body) {
    return "  <send><![CDATA[\n" + method +
           " [next_url] SIP/2.0\n"
           "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
           "From: <sip:bob@[local_ip]:[local_port]>;tag=[pid]sipp[call_number]\n"
           "To: [$from]\nCall-ID: [call_id]\nCSeq: " +
           std::to_string(cseq) + " " + method +
           "\nContact: <sip:bob@[local_ip]:[local_port]>\nMax-Forwards: 70\n" +
           (body.empty() ? "Content-Length: 0\n\n"
                         : "Content-Type: application/csta+xml\nContent-Length: [len]\n\n" + body) +
           "]]></send>\n";
}

std::string Scenario() {
    return std::string(
               "  <recv request=\"INVITE\" rrs=\"true\">\n"
               "    <action><ereg regexp=\"MakeCall&gt;&lt;callingDevice\" search_in=\"body\" "
               "check_it=\"true\" assign_to=\"ours\"/>\n"
               "      <ereg regexp=\".*\" search_in=\"hdr\" header=\"From:\" check_it=\"true\" "
               "assign_to=\"from\"/></action>\n  </recv>\n"
               "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n"
               "[last_To:];tag=[pid]sipp[call_number]\n[last_Call-ID:]\n[last_CSeq:]\n"
               "Contact: <sip:bob@[local_ip]:[local_port]>\n"
               "Content-Type: application/csta+xml\nContent-Length: [len]\n\n") +
           kResponse +
           "]]></send>\n"
           "  <recv request=\"ACK\"/>\n"
           "  <pause milliseconds=\"300\"/>\n" +
           PeerRequest("INFO", 1, "<Event><n>1</n></Event>") +
           "  <recv response=\"100\" optional=\"true\"/>\n  <recv response=\"200\"/>\n" +
           PeerRequest("INFO", 2, "<Event><n>2</n></Event>") +
           "  <recv response=\"100\" optional=\"true\"/>\n  <recv response=\"486\" "
           "timeout=\"10000\"/>\n" +
           PeerRequest("BYE", 3, "") +
           "  <recv response=\"200\"/>\n"
           "  <Reference variables=\"ours,from\"/>\n";
}

struct Events : ZVMECSTASessionEvents, ZVMECSTASessionsEvents {
    void OnIncomingRequest(const std::shared_ptr<ZVMECSTASession>& session, std::int64_t id,
                           const std::string& request) override {
        lines.push_back("request " + std::to_string(id) + " " + request);
        requests.push_back({session, id});
    }
    void OnIncomingResponse(const std::shared_ptr<ZVMECSTASession>&, std::int64_t id,
                            const std::string& request, const std::string& response) override {
        lines.push_back("response " + std::to_string(id) + " " + request + " | " + response);
    }
    void OnIncomingResponseFailure(const std::shared_ptr<ZVMECSTASession>&, std::int64_t id,
                                   const std::string&, std::int64_t code) override {
        lines.push_back("failure " + std::to_string(id) + " " + std::to_string(code));
    }
    void OnCSTASessionCreated(const std::shared_ptr<ZVMECSTASession>& session) override {
        lines.push_back("created " + std::to_string(session != nullptr));
    }
    void OnCSTASessionRemoved(const std::shared_ptr<ZVMECSTASession>& session) override {
        lines.push_back("removed " + std::to_string(session != nullptr));
    }
    bool Has(const std::string& prefix) const {
        for (const auto& line : lines) {
            if (line.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }
    Strings lines;
    std::vector<std::pair<std::shared_ptr<ZVMECSTASession>, std::int64_t>> requests;
};

// The body of the trace's first message `received` (or sent) whose start
// line and CSeq line begin as given.
std::string BodyOf(const std::vector<zor::sip::test::SippTraceEntry>& trace, bool received,
                   const std::string& start, const std::string& cseq) {
    for (const auto& entry : trace) {
        if (entry.received == received && entry.startLine.rfind(start, 0) == 0 &&
            entry.text.find("\nCSeq: " + cseq) != std::string::npos) {
            const std::size_t at = entry.text.find("\n\n");
            const std::size_t length = entry.text.find("\nContent-Length:");
            if (at == std::string::npos || length == std::string::npos) {
                return "(none)";
            }
            // The body's bytes as its Content-Length counts them.
            return entry.text.substr(at + 2, std::stoul(entry.text.substr(length + 16)));
        }
    }
    return "(missing)";
}

TEST(FacadeCSTARealPeer, ACstaOnlySessionExchangesRequestsAndResponses) {
    if (!zor::sip::test::HaveSipp()) {
        GTEST_SKIP() << zor::sip::test::kSippMissing;
    }
    VELMORA_NET_ISOLATED(.veth = true);
    zor::test::TempDir dir;
    auto queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(queue);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->initialize("CSTARealPeer"), nullptr);
    std::shared_ptr<ZVMEEndpoint> endpoint = root->endpoint();
    ASSERT_NE(endpoint, nullptr);
    ASSERT_TRUE(WaitOnDefDisp(
        [] {
            const auto networking = endpoint::NetworkingImpl::getInstancePtr();
            return networking != nullptr && networking->GetState() == KDNS_Up;
        },
        30s))
        << "the endpoint's SIP did not come up";
    std::shared_ptr<ZVMECSTASessions> sessions = endpoint->CSTASessions();
    ASSERT_NE(sessions, nullptr);
    ASSERT_EQ(sessions->setCSTASettings(true), nullptr);
    EXPECT_TRUE(sessions->CSTAEnabled());
    auto events = std::make_shared<Events>();
    sessions->addEventHandler(events);

    const std::uint16_t port = zor::sip::test::FreeSipPort();
    zor::test::WriteWholeFile(dir.Path("peer.xml"), zor::sip::test::SippScenario(Scenario()));
    auto peer = zor::sip::test::StartSippFile(dir.Path("peer.xml"), port, dir.Path("peer.log"), 40);
    ASSERT_TRUE(peer->Started()) << peer->Failure();

    // Every log line of the exchange, at every priority.
    auto capture = std::make_unique<zor::log::test::RootCapture>("csta-facade-peer");
    ZVMEErrorPtr error = facade::MakeFailure();
    std::shared_ptr<ZVMECSTASession> session =
        sessions->createNewCSTASession("sip:bob@127.0.0.1:" + std::to_string(port), &error);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(error, nullptr);
    session->addEventHandler(events);
    EXPECT_EQ(sessions->count(), 1u);
    ASSERT_EQ(session->sendRequest(std::string(kRequest)), nullptr);

    ASSERT_TRUE(queue->RunUntil([&] { return events->Has("response "); }, 20s)) << peer->Failure();
    ASSERT_TRUE(queue->RunUntil([&] { return events->requests.size() == 1; }, 20s))
        << peer->Failure();
    std::shared_ptr<ZVMECSTASession> first = events->requests[0].first;
    const std::int64_t firstID = events->requests[0].second;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->callID(), session->callID());
    EXPECT_EQ(session->nextIncomingRequestID(), firstID);
    EXPECT_EQ(session->call(), nullptr);  // a session of its own
    // The engine took the response off the queue itself.
    EXPECT_EQ(session->nextIncomingResponseID(), 0);
    EXPECT_NE(session->consumeResponse(1), nullptr);
    // An unknown identifier leaves the queue as it was.
    EXPECT_NE(session->sendResponse(firstID + 100, kAnswer), nullptr);
    EXPECT_EQ(session->nextIncomingRequestID(), firstID);
    {
        ZVMEErrorPtr lookup = facade::MakeFailure();
        auto found = sessions->objectForKey(session->callID(), &lookup);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(lookup, nullptr);
        EXPECT_EQ(found->callID(), session->callID());
    }
    EXPECT_EQ(session->sendResponse(firstID, kAnswer), nullptr);
    ASSERT_TRUE(queue->RunUntil([&] { return events->requests.size() == 2; }, 20s))
        << peer->Failure();
    const std::int64_t secondID = events->requests[1].second;
    EXPECT_NE(session->rejectRequest(secondID, 700), nullptr);
    EXPECT_EQ(session->nextIncomingRequestID(), secondID);  // still queued
    EXPECT_EQ(session->rejectRequest(secondID, 486), nullptr);
    EXPECT_EQ(session->nextIncomingRequestID(), 0);
    EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();

    EXPECT_TRUE(queue->RunUntil([&] { return session->state() == 5; }, 10s));
    EXPECT_EQ(sessions->removeTerminatedCSTASessions(), nullptr);
    EXPECT_EQ(sessions->count(), 0u);
    EXPECT_NE(session->remove(), nullptr);  // no longer in the collection
    EXPECT_TRUE(queue->RunUntil([&] { return events->Has("removed "); }, 10s));
    queue->RunPending();
    // The response event carries the request third and the response fourth.
    ASSERT_GE(events->lines.size(), 4u);
    EXPECT_EQ(events->lines[0], "created 1");
    EXPECT_EQ(events->lines[1].rfind("response 1 " + std::string(kRequest) + " | " + kResponse, 0),
              0u)
        << events->lines[1];
    EXPECT_EQ(events->lines[2].rfind("request " + std::to_string(firstID) + " <Event><n>1</n>", 0),
              0u)
        << events->lines[2];
    EXPECT_EQ(events->lines[3].rfind("request " + std::to_string(secondID) + " <Event><n>2</n>", 0),
              0u)
        << events->lines[3];
    EXPECT_EQ(events->lines.back(), "removed 1");

    // Bodies are logged by their length alone.
    for (const auto& event : capture->Events()) {
        const std::string message(event->data(), event->size());
        for (const char* body : {kRequest, kResponse, kAnswer, "<Event><n>"}) {
            EXPECT_EQ(message.find(body), std::string::npos)
                << event->GetCategoryName() << " " << static_cast<int>(event->GetPriority()) << ": "
                << message.substr(0, 40);
        }
    }
    capture.reset();

    // What SIPp saw: our INVITE's body, and our answer byte for byte.
    const auto trace = zor::sip::test::ReadSippTrace(peer->TracePath());
    EXPECT_EQ(BodyOf(trace, true, "INVITE", "1 INVITE"), kRequest);
    EXPECT_EQ(BodyOf(trace, true, "SIP/2.0 200", "1 INFO"), kAnswer);
    EXPECT_NE(BodyOf(trace, true, "SIP/2.0 486", "2 INFO"), "(missing)");

    sessions->removeEventHandler(events);
    session->removeEventHandler(events);
    first.reset();
    events->requests.clear();
    session.reset();
    sessions.reset();
    endpoint.reset();
    root.reset();
    queue->RunPending();
    EXPECT_TRUE(facade::test::WaitForNoEngineThread(20s));
}

}  // namespace
