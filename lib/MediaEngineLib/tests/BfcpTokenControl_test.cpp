/*
 * Drives a BfcpTokenControl through both of its outer edges: octets go in through OnReceived, and
 * what it sends is caught by a fake transport and parsed into short text lines. A recording
 * listener collects the events it reports, and the fixture's dispatcher supplies the loop and the
 * clock. A typical test builds the control, starts it, confirms the connection with a HELLO-ACK,
 * and discards the output so far before it acts. Reading sent messages or events also clears them,
 * so each check covers what happened since the last one. Transaction IDs run on through a test, so
 * an added or removed message shifts the numbers expected after it.
 */
#include "bfcp/BfcpTokenControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "LogCapture.h"
#include "PresentationRecorders.h"
#include "TcpPeer.h"
#include "bfcp/BfcpMessage.h"

namespace presentation {
namespace {

using namespace std::chrono_literals;
using zor::net::test::LogCapture;

// The smallest packet socket: no dispatcher, so attaching runs inline.
class BareIO : public zor::net::RTPacketIO {
public:
    BareIO() : RTPacketIO("bare", nullptr) {}
    // The type stays UDP in the TCP tests as well; what the tests vary is
    // FakeTransport::IsDatagram.
    zor::net::RTTransportType GetTransportType() const override { return zor::net::RTT_UDP; }
    zor::net::inet_address getLocalIPv4Address() const override {
        return zor::net::inet_address::v4_none;
    }
    zor::net::inet_address getRemoteIPv4Address() const override {
        return zor::net::inet_address::v4_none;
    }
    zor::net::inet_address getLocalIPv6Address() const override {
        return zor::net::inet_address::v6_none;
    }
    zor::net::inet_address getRemoteIPv6Address() const override {
        return zor::net::inet_address::v6_none;
    }
};

// Keeps what the control sends, as raw octets.
class FakeTransport : public BfcpTransport {
public:
    // The base gets a bare socket and two distinct loopback addresses, so the tests open no
    // connection of their own. The flag is only handed back by IsDatagram, which is how a test
    // picks TCP or UDP behaviour.
    explicit FakeTransport(bool datagram)
        : BfcpTransport(std::make_shared<BareIO>(), zor::net::test::Loopback(1),
                        zor::net::test::Loopback(2)),
          m_datagram(datagram) {}
    // Disconnects here rather than leaving it to the base destructor: by then m_sent is gone and
    // virtual calls no longer reach these overrides.
    ~FakeTransport() override { Disconnect(); }
    bool IsDatagram() const override { return m_datagram; }
    std::vector<std::string> Take() {
        std::lock_guard lock(m_mutex);
        // Leaves an empty list behind, so the next call returns only later messages.
        return std::exchange(m_sent, {});
    }

protected:
    // Copies the octets, because the buffer belongs to this call, and takes the same lock as Take,
    // which the test body calls from outside the loop.
    void OnSend(zor::net::ZBuffer&& buffer) override {
        std::lock_guard lock(m_mutex);
        m_sent.emplace_back(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    }
    // Accepts any sender, so source addresses play no part in these tests.
    bool IsFromRemote(const zor::net::ConnectionDesc&) const override { return true; }

private:
    bool m_datagram;
    std::mutex m_mutex;
    std::vector<std::string> m_sent;
};

using Events = zor::mediaengine::test::RecordingTokenListener;

// "PRIMITIVE tid" with the floor, request ID and status where present.
std::string Summary(const std::string& bytes,
                    bfcp::BfcpNumbering numbering = bfcp::BfcpNumbering::Default) {
    bfcp::BfcpMessage m;
    // The numbering must be the one the sender composed with, since the same octet can name
    // different primitives: 15 and 16 differ between the two schemes.
    m.Parse(bfcp::NetMessage(bytes.data(), bytes.size()), numbering);
    std::string text = std::string(bfcp::PrimitiveName(m.GetPrimitive())) + " " +
                       std::to_string(m.GetTransactionId());
    // Parts are added in a fixed order, whatever their order in the message. A FLOOR-STATUS has
    // both a floor and an information group and gives, for instance, "FLOOR-STATUS 2 floor=1 frq=0
    // REVOKED".
    if (auto floor = m.Get<bfcp::FloorIdAttribute>(bfcp::BFCP_FLOOR_ID)) {
        text += " floor=" + std::to_string(floor->GetFloorId());
    }
    if (auto id = m.Get<bfcp::FloorRequestIdAttribute>(bfcp::BFCP_FLOOR_REQUEST_ID)) {
        text += " frq=" + std::to_string(id->GetFloorRequestId());
    }
    if (auto info =
            m.Get<bfcp::FloorRequestInformationAttribute>(bfcp::BFCP_FLOOR_REQUEST_INFORMATION)) {
        text += " frq=" + std::to_string(info->GetFloorRequestId());
        // Expects an information group to hold an OVERALL-REQUEST-STATUS with a REQUEST-STATUS
        // inside; both are used without a check for null.
        auto overall =
            info->Get<bfcp::OverallRequestStatusAttribute>(bfcp::BFCP_OVERALL_REQUEST_STATUS);
        auto status = overall->Get<bfcp::RequestStatusAttribute>(bfcp::BFCP_REQUEST_STATUS);
        text += std::string(" ") + bfcp::RequestStatusName(status->GetRequestStatus());
    }
    return text;
}

// A message from the far end (conference 1, user 2).
std::shared_ptr<bfcp::BfcpMessage> Peer(int primitive, int transactionId) {
    // The conference and user IDs equal those Make gives the control. To answer one of the
    // control's requests, pass the transaction ID of that request; for a message the far end
    // starts, any number not used before will do.
    auto m = std::make_shared<bfcp::BfcpMessage>();
    m->SetPrimitive(primitive);
    m->SetConferenceId(1);
    m->SetUserId(2);
    m->SetTransactionId(transactionId);
    return m;
}
void AddFloor(bfcp::AttributeContainer& c, int floorId) {
    auto floor = std::make_shared<bfcp::FloorIdAttribute>();
    floor->SetFloorId(static_cast<std::uint16_t>(floorId));
    c.AddAttribute(floor);
}
// FLOOR-REQUEST-INFORMATION > OVERALL-REQUEST-STATUS > REQUEST-STATUS,
// FLOOR-REQUEST-STATUS; `flat` puts FLOOR-REQUEST-STATUS directly in the
// outer group instead.
void AddStatus(bfcp::AttributeContainer& c, int requestId, int floorId, int status,
               bool flat = false) {
    auto info = std::make_shared<bfcp::FloorRequestInformationAttribute>();
    info->SetFloorRequestId(static_cast<std::uint16_t>(requestId));
    auto overall = std::make_shared<bfcp::OverallRequestStatusAttribute>();
    // The request ID is written at both levels, in the outer group and in the overall status.
    overall->SetFloorRequestId(static_cast<std::uint16_t>(requestId));
    auto rs = std::make_shared<bfcp::RequestStatusAttribute>();
    rs->SetRequestStatus(status);
    overall->AddAttribute(rs);
    auto frs = std::make_shared<bfcp::FloorRequestStatusAttribute>();
    frs->SetFloorId(static_cast<std::uint16_t>(floorId));
    // Both shapes hold the same values and differ only in nesting, so a test with `flat` checks
    // that the control looks for the floor status inside the overall status.
    if (flat) {
        info->AddAttribute(frs);
    } else {
        overall->AddAttribute(frs);
    }
    info->AddAttribute(overall);
    c.AddAttribute(info);
}

// Owns the control under test and keeps every direct use of it on the loop, except for OnReceived
// with raw octets, which is called from the test's thread.
class BfcpTokenControlTest : public zor::net::test::DispatcherFixture {
protected:
    // Waits until the loop has run f and passes its result back, so lambdas may capture locals by
    // reference and values can be read out for a check.
    template <class F>
    auto OnLoop(F f) {
        return m_dispatcher->SyncCall(std::move(f));
    }
    // May be called again within one test: the assignment to m_control destroys the previous
    // control on the loop, and the new one counts transaction IDs from 1 again. m_events is shared
    // by both, so events left over from the earlier control must be taken first.
    void Make(bool server, bool datagram = false,
              bfcp::BfcpNumbering numbering = bfcp::BfcpNumbering::Default) {
        m_transport = std::make_shared<FakeTransport>(datagram);
        OnLoop([&] {
            m_control = std::make_unique<BfcpTokenControl>(server, m_transport, numbering);
            m_control->SetFloorId(1);
            m_control->SetConferenceId(1);
            m_control->SetUserId(2);
            m_control->SetTokenControlListener(&m_events);
        });
        // Kept so that Receive encodes and Sent decodes with the numbering the control was built
        // with.
        m_numbering = numbering;
    }
    // Destroys the control on the loop, where it was used. It also has to go before its listener:
    // m_events is declared after m_control and would otherwise be destroyed first.
    void TearDown() override {
        OnLoop([&] { m_control.reset(); });
    }
    void Start() {
        OnLoop([&] { m_control->Start(); });
    }
    // From the transport's thread, then the control's queue.
    void Receive(const std::shared_ptr<bfcp::BfcpMessage>& m) {
        // Goes through real encoding, so parsing is tested along with handling. Settle then lets
        // the queued work finish, and a test can check the outcome as soon as this returns.
        auto bytes = m->Compose(m_numbering);
        m_control->OnReceived(*bytes);
        Settle();
    }
    // The ID is 1 because the HELLO sent by Start is the first message the control builds. Call it
    // after Start; requests made before it are held in a queue.
    void Confirm() { Receive(Peer(bfcp::BFCP_HELLO_ACK, 1)); }
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        for (const auto& bytes : m_transport->Take()) {
            out.push_back(Summary(bytes, m_numbering));
        }
        return out;
    }

    // For tests whose waits run past the 30 s HELLO period. The space in the prefix matters:
    // "HELLO 2 floor=1" is dropped while "HELLO-ACK 8" would be kept.
    std::vector<std::string> SentWithoutHello() {
        std::vector<std::string> out;
        for (auto& text : Sent()) {
            if (text.rfind("HELLO ", 0) != 0) {
                out.push_back(text);
            }
        }
        return out;
    }

    std::shared_ptr<FakeTransport> m_transport;
    std::unique_ptr<BfcpTokenControl> m_control;
    Events m_events;
    bfcp::BfcpNumbering m_numbering = bfcp::BfcpNumbering::Default;
};

TEST_F(BfcpTokenControlTest, HelloAtStartAndEveryThirtySeconds) {
    Make(false);
    Start();
    EXPECT_EQ(Sent(), std::vector<std::string>{"HELLO 1 floor=1"});
    // Stopping at 29 s and then adding 1 s pins the period to 30 s from both sides. Each HELLO
    // takes a new transaction ID.
    Advance(29s);
    EXPECT_TRUE(Sent().empty());
    Advance(1s);
    EXPECT_EQ(Sent(), std::vector<std::string>{"HELLO 2 floor=1"});
    Advance(30s);
    EXPECT_EQ(Sent(), std::vector<std::string>{"HELLO 3 floor=1"});
    OnLoop([&] { m_control->Stop(); });
    // Two whole periods without a HELLO show that Stop ended the timer.
    Advance(60s);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(BfcpTokenControlTest, RequestsWaitForTheFirstHelloAck) {
    LogCapture log("presentation.BFCPTokenControl", zor::log::Priority::Debug);
    Make(false);
    Start();
    // Built at once as transaction 2 and then held back, which is why the HELLO at 30 s is number
    // 3.
    OnLoop([&] { m_control->SendRequestTokenControl(); });
    Advance(30s);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"HELLO 1 floor=1", "HELLO 3 floor=1"}));
    EXPECT_EQ(log.Count("Send: Connection is not confirmed. Put message FLOOR-REQUEST to queue."),
              1u);
    Confirm();
    // The queued request keeps the transaction ID it was built with.
    EXPECT_EQ(Sent(), std::vector<std::string>{"FLOOR-REQUEST 2 floor=1"});
    EXPECT_EQ(log.Count("OnReceivedHelloAck: Connection is confirmed. There are messages in "
                        "queue: 1."),
              1u);
    // A second acknowledgement finds the queue empty and must not send the request again.
    Confirm();
    EXPECT_TRUE(Sent().empty());
    OnLoop([&] { EXPECT_TRUE(m_control->IsConnectionConfirmed()); });
}

TEST_F(BfcpTokenControlTest, PendingQueueKeepsTheNewest32) {
    LogCapture log("presentation.BFCPTokenControl", zor::log::Priority::Warn);
    Make(false);
    Start();
    // Discards HELLO 1, so that only requests are counted below.
    Sent();
    OnLoop([&] {
        // The 33 requests take IDs 2 to 34. The queue holds 32, so the last one pushes out the
        // oldest, ID 2, and 3 to 34 remain in order.
        for (int i = 0; i < 33; ++i) {
            m_control->SendRequestTokenControl();
        }
        EXPECT_EQ(m_control->GetPendingCount(), 32u);
    });
    EXPECT_EQ(log.Count("Send: Queue is full. Dropped message FLOOR-REQUEST, TransactionId = 2."),
              1u);
    Confirm();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 32u);
    EXPECT_EQ(sent.front(), "FLOOR-REQUEST 3 floor=1");
    EXPECT_EQ(sent.back(), "FLOOR-REQUEST 34 floor=1");
}

TEST_F(BfcpTokenControlTest, HelloIsAnsweredForOurFloorOnly) {
    LogCapture log("presentation.BFCPTokenControl", zor::log::Priority::Debug);
    Make(true);
    Start();
    Sent();
    // Floor 5 is not the control's floor 1, so this HELLO gets no answer, only a log line.
    auto wrong = Peer(bfcp::BFCP_HELLO, 7);
    AddFloor(*wrong, 5);
    Receive(wrong);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(log.Count("OnReceivedHello: wrong value of client FloorId. Skipped!"), 1u);
    // A HELLO without any FLOOR-ID is not a mismatch: it is answered, and the HELLO-ACK repeats
    // its transaction ID 8.
    Receive(Peer(bfcp::BFCP_HELLO, 8));
    EXPECT_EQ(log.Count("OnReceivedHello: client FloorId = <null>, server FloorId = 1"), 1u);
    // Takes the raw octets instead of calling Sent, because Summary leaves out the lists of
    // supported primitives and attributes checked next.
    const auto raw = m_transport->Take();
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(Summary(raw[0]), "HELLO-ACK 8");
    bfcp::BfcpMessage ack;
    ack.Parse(bfcp::NetMessage(raw[0].data(), raw[0].size()));
    EXPECT_EQ(ack.Get<bfcp::SupportedPrimitivesAttribute>(bfcp::BFCP_SUPPORTED_PRIMITIVES)
                  ->GetPrimitives(),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18}));
    EXPECT_EQ(ack.Get<bfcp::SupportedAttributesAttribute>(bfcp::BFCP_SUPPORTED_ATTRIBUTES)
                  ->GetAttributeTypes()
                  .size(),
              18u);
}

// One row of a scenario. Exactly one of `local` and `received` is set: a call made on the control,
// or a factory for a message from the far end. `sent` and `events` list what this step alone must
// produce, and empty lists demand silence.
struct Step {
    const char* name;
    std::function<void(BfcpTokenControl&)> local;  // or
    std::function<std::shared_ptr<bfcp::BfcpMessage>()> received;
    std::vector<std::string> sent;
    std::vector<std::string> events;
    // State after the step. In both tables it starts at 0, turns 1 when we are granted the floor
    // and 2 when we grant it to the far end. A release or a denial mostly leaves it as it was; the
    // server's own release brings it back to 0.
    int floorState;
};

// Returns a factory, so the message is built when its step runs. A FLOOR-STATUS also gets a
// FLOOR-ID of its own; a FLOOR-REQUEST-STATUS names the floor only inside the information group.
std::function<std::shared_ptr<bfcp::BfcpMessage>()> Status(int primitive, int tid, int requestId,
                                                           int floorId, int status,
                                                           bool flat = false) {
    // Captures by value, since the arguments are gone by the time the step calls this.
    return [=] {
        auto m = Peer(primitive, tid);
        if (primitive == bfcp::BFCP_FLOOR_STATUS) {
            AddFloor(*m, floorId);
        }
        AddStatus(*m, requestId, floorId, status, flat);
        return m;
    };
}

class BfcpFloorTransitions : public BfcpTokenControlTest {
protected:
    // Steps share one control, so each starts from the state the one before left behind;
    // reordering rows changes the expected IDs and states. A failure carries the step's name
    // through the trace.
    void Run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            if (step.local) {
                OnLoop([&] { step.local(*m_control); });
                // Receive settles by itself; a local call needs it here, before the checks.
                Settle();
            } else {
                Receive(step.received());
            }
            EXPECT_EQ(Sent(), step.sent);
            EXPECT_EQ(m_events.Take(), step.events);
            EXPECT_EQ(OnLoop([&] { return m_control->GetFloorState(); }), step.floorState);
        }
    }
};

// The client's IDs follow from HELLO 1: request 2, release 3, request 4. Answers must reuse them,
// while the request ID, 9 here, is chosen by the far end and comes back in the release as frq=9.
TEST_F(BfcpFloorTransitions, ClientOverTcp) {
    Make(false);
    Start();
    Confirm();
    Sent();
    using C = BfcpTokenControl;
    const auto request = [](C& c) { c.SendRequestTokenControl(); };
    const auto release = [](C& c) { c.SendReleaseTokenControl(); };
    const auto frs = bfcp::BFCP_FLOOR_REQUEST_STATUS;
    // The last row's lambda uses this without capturing it, which the language allows only while
    // it is a const initialised with a constant.
    const auto fs = bfcp::BFCP_FLOOR_STATUS;
    // A repeated status is not reported twice, but a repeated FLOOR-STATUS is still acknowledged,
    // since the far end may have missed the first answer. A status for floor 4 gets neither an
    // acknowledgement nor an event. PENDING is acknowledged without an event. The wrongly nested
    // GRANTED causes nothing at all, even though its transaction ID is new.
    Run({
        {"request", request, {}, {"FLOOR-REQUEST 2 floor=1"}, {}, 0},
        {"granted", {}, Status(frs, 2, 9, 1, bfcp::BFCP_STATUS_GRANTED), {}, {"granted"}, 1},
        {"granted again", {}, Status(frs, 2, 9, 1, bfcp::BFCP_STATUS_GRANTED), {}, {}, 1},
        {"release sends the received ID", release, {}, {"FLOOR-RELEASE 3 frq=9"}, {}, 1},
        {"released", {}, Status(frs, 3, 9, 1, bfcp::BFCP_STATUS_RELEASED), {}, {"released"}, 1},
        {"request again", request, {}, {"FLOOR-REQUEST 4 floor=1"}, {}, 1},
        {"denied", {}, Status(frs, 4, 10, 1, bfcp::BFCP_STATUS_DENIED), {}, {"rejected"}, 1},
        {"status nested wrongly",
         {},
         Status(frs, 50, 10, 1, bfcp::BFCP_STATUS_GRANTED, true),
         {},
         {},
         1},
        {"far end presents",
         {},
         Status(fs, 60, 0, 1, bfcp::BFCP_STATUS_GRANTED),
         {"FLOOR-STATUS-ACK 60 floor=1"},
         {"request"},
         1},
        {"repeated floor status",
         {},
         Status(fs, 60, 0, 1, bfcp::BFCP_STATUS_GRANTED),
         {"FLOOR-STATUS-ACK 60 floor=1"},
         {},
         1},
        {"grant", [](C& c) { c.SendGrantTokenControl(); }, {}, {}, {}, 2},
        {"other floor", {}, Status(fs, 61, 0, 4, bfcp::BFCP_STATUS_RELEASED), {}, {}, 2},
        {"pending",
         {},
         Status(fs, 62, 0, 1, bfcp::BFCP_STATUS_PENDING),
         {"FLOOR-STATUS-ACK 62 floor=1"},
         {},
         2},
        {"far end stops",
         {},
         Status(fs, 63, 0, 1, bfcp::BFCP_STATUS_RELEASED),
         {"FLOOR-STATUS-ACK 63 floor=1"},
         {"release"},
         2},
        {"revoked",
         {},
         Status(fs, 64, 0, 1, bfcp::BFCP_STATUS_REVOKED),
         {"FLOOR-STATUS-ACK 64 floor=1"},
         {"released"},
         2},
        {"unsolicited status over TCP is not acknowledged",
         {},
         Status(frs, 70, 9, 1, bfcp::BFCP_STATUS_GRANTED),
         {},
         {"granted"},
         1},
        {"floor status with another floor's request first",
         {},
         [] {
             // Two groups in one message: floor 4 granted, then our floor 1 released. Expecting
             // "release" proves that the group is picked by floor and not by position; taking the
             // first would report the wrong status or none.
             auto m = Peer(fs, 71);
             AddFloor(*m, 1);
             AddStatus(*m, 5, 4, bfcp::BFCP_STATUS_GRANTED);
             AddStatus(*m, 6, 1, bfcp::BFCP_STATUS_RELEASED);
             return m;
         },
         {"FLOOR-STATUS-ACK 71 floor=1"},
         {"release"},
         1},
    });
}

// Here the server hands out the request IDs, 1 and then 2, and its answers carry the transaction
// ID of the far end's message. What it sends unasked uses its own counter, which goes on from
// HELLO 1 to 2, 3 and 4.
TEST_F(BfcpFloorTransitions, ServerOverTcp) {
    Make(true);
    Start();
    Confirm();
    Sent();
    using C = BfcpTokenControl;
    // The inner lambda copies tid, because it runs after this call has returned.
    const auto floorRequest = [](int tid) {
        return [tid] {
            auto m = Peer(bfcp::BFCP_FLOOR_REQUEST, tid);
            AddFloor(*m, 1);
            return m;
        };
    };
    // requestId has to be the one the server assigned in its answer, so the release at ID 41 names
    // request 1, which was granted to transaction 40.
    const auto floorRelease = [](int tid, int requestId) {
        return [tid, requestId] {
            auto m = Peer(bfcp::BFCP_FLOOR_RELEASE, tid);
            auto id = std::make_shared<bfcp::FloorRequestIdAttribute>();
            id->SetFloorRequestId(static_cast<std::uint16_t>(requestId));
            m->AddAttribute(id);
            return m;
        };
    };
    const auto wrongFloor = [] {
        auto m = Peer(bfcp::BFCP_FLOOR_REQUEST, 45);
        AddFloor(*m, 3);
        return m;
    };
    // A repeat of request 40 is ignored while undecided and gets the stored answer once granted,
    // never a second "request" event. Presenting while the far end holds the floor takes two
    // messages in this order: REVOKED for the far end, then GRANTED for us. Stopping sends
    // RELEASED.
    Run({
        {"far end asks", {}, floorRequest(40), {}, {"request"}, 0},
        {"asks again (repeat)", {}, floorRequest(40), {}, {}, 0},
        {"grant echoes its transaction",
         [](C& c) { c.SendGrantTokenControl(); },
         {},
         {"FLOOR-REQUEST-STATUS 40 frq=1 GRANTED"},
         {},
         2},
        {"repeat gets the same answer",
         {},
         floorRequest(40),
         {"FLOOR-REQUEST-STATUS 40 frq=1 GRANTED"},
         {},
         2},
        {"far end releases",
         {},
         floorRelease(41, 1),
         {"FLOOR-REQUEST-STATUS 41 frq=1 RELEASED"},
         {"release"},
         2},
        {"next request has its own ID", {}, floorRequest(42), {}, {"request"}, 2},
        {"reject",
         [](C& c) { c.SendRejectTokenControl(); },
         {},
         {"FLOOR-REQUEST-STATUS 42 frq=2 DENIED"},
         {},
         2},
        {"another floor", {}, wrongFloor, {}, {}, 2},
        {"a request naming two floors, ours second",
         {},
         [] {
             // Our floor comes second, after floor 3. The expected "request" shows that all the
             // named floors are searched, not just the first.
             auto m = Peer(bfcp::BFCP_FLOOR_REQUEST, 46);
             AddFloor(*m, 3);
             AddFloor(*m, 1);
             return m;
         },
         {},
         {"request"},
         2},
        {"we present over the far end",
         [](C& c) { c.SendRequestTokenControl(); },
         {},
         {"FLOOR-STATUS 2 floor=1 frq=0 REVOKED", "FLOOR-STATUS 3 floor=1 frq=0 GRANTED"},
         {"granted"},
         1},
        {"we stop",
         [](C& c) { c.SendReleaseTokenControl(); },
         {},
         {"FLOOR-STATUS 4 floor=1 frq=0 RELEASED"},
         {"released"},
         0},
    });
}

// A message lacking an attribute its handler needs is skipped with a
// warning naming it; nothing is sent or reported.
TEST_F(BfcpTokenControlTest, MissingAttributesAreNamed) {
    // What a case leaves out. Information, Overall and RequestStatus each cut the nesting one
    // level deeper. For the release, FloorId stands for its missing FLOOR-REQUEST-ID, as that
    // message is sent with no attributes.
    enum Lacks { FloorId, Information, Overall, RequestStatus, FloorRequestStatus };
    struct Case {
        int primitive;
        Lacks lacks;
        // Only the ending for the two status primitives, which share a prefix below; the full text
        // for the others.
        const char* warning;
    };
    const auto frs = bfcp::BFCP_FLOOR_REQUEST_STATUS;
    const auto fs = bfcp::BFCP_FLOOR_STATUS;
    // The warnings are compared whole, so these texts can change only together with those the
    // control logs.
    const std::string frsText =
        "OnReceivedFloorRequestStatus: BFCP message FLOOR-REQUEST-STATUS "
        "does not contain attribute ";
    const std::string fsText =
        "OnReceivedFoorStatus: BFCP message FLOOR-STATUS does not contain attribute ";
    const Case cases[] = {
        {frs, Information, "FLOOR-REQUEST-INFORMATION. Skipped!"},
        {frs, Overall, "OVERALL-REQUEST-STATUS. Skipped!"},
        {frs, RequestStatus, "REQUEST-STATUS. Skipped!"},
        {frs, FloorRequestStatus, "FLOOR-REQUEST-STATUS. Skipped!"},
        {fs, FloorId, "FLOOR-ID. Skipped!"},
        {fs, Information, "FLOOR-REQUEST-INFORMATION. Skipped!"},
        {fs, Overall, "OVERALL-REQUEST-STATUS. Skipped!"},
        {fs, RequestStatus, "REQUEST_STATUS. Skipped!"},
        {fs, FloorRequestStatus, "FLOOR-REQUEST-STATUS. Skipped!"},
        {bfcp::BFCP_FLOOR_REQUEST, FloorId,
         "OnReceivedFloorRequest: BFCP message FLOOR-REQUEST does not contain attribute FLOOR-ID. "
         "Skipped!"},
        {bfcp::BFCP_FLOOR_RELEASE, FloorId,
         "OnReceivedFloorRelease: BFCP message FLOOR-RELEASE does not contain attribute "
         "FLOOR-REQUEST-ID. Skipped!"},
    };
    Make(false);
    Start();
    Confirm();
    Sent();
    // Each case gets an ID of its own, from 101 on, so that none is taken for a repeat of the one
    // before and skipped without a warning.
    int tid = 100;
    for (const Case& c : cases) {
        const std::string warning = c.primitive == frs  ? frsText + c.warning
                                    : c.primitive == fs ? fsText + c.warning
                                                        : std::string(c.warning);
        SCOPED_TRACE(warning);
        // A new capture for each case, so the check below sees this case's warning alone.
        LogCapture log("presentation.BFCPTokenControl", zor::log::Priority::Warn);
        auto m = Peer(c.primitive, ++tid);
        // Without our FLOOR-ID a FLOOR-STATUS would stop at that check and never reach the
        // attribute the case is about.
        if (c.primitive == fs && c.lacks != FloorId) {
            AddFloor(*m, 1);
        }
        // Builds the groups from the outside in and stops at the one that is missing, so
        // everything checked before it is present.
        if (c.lacks != Information && c.lacks != FloorId) {
            auto info = std::make_shared<bfcp::FloorRequestInformationAttribute>();
            m->AddAttribute(info);
            if (c.lacks != Overall) {
                auto overall = std::make_shared<bfcp::OverallRequestStatusAttribute>();
                info->AddAttribute(overall);
                if (c.lacks != RequestStatus) {
                    auto status = std::make_shared<bfcp::RequestStatusAttribute>();
                    status->SetRequestStatus(bfcp::BFCP_STATUS_GRANTED);
                    overall->AddAttribute(status);
                }
                // Added even when the REQUEST-STATUS is missing, so that just one attribute is at
                // fault. In the FloorRequestStatus case it goes into the outer group, where it
                // does not count. The cast gives both branches of the conditional one common base
                // type.
                auto floor = std::make_shared<bfcp::FloorRequestStatusAttribute>();
                floor->SetFloorId(1);
                (c.lacks == FloorRequestStatus ? static_cast<bfcp::AttributeContainer&>(*info)
                                               : *overall)
                    .AddAttribute(floor);
            }
        }
        Receive(m);
        // Demands exactly one warning: a handler that carried on after the first missing attribute
        // would log another.
        EXPECT_EQ(log.Messages(), std::vector<std::string>{warning});
        EXPECT_TRUE(Sent().empty());
        EXPECT_TRUE(m_events.Take().empty());
    }
}

TEST_F(BfcpTokenControlTest, UdpRequestsAreRetransmittedUntilAnswered) {
    LogCapture log("presentation.BFCPTokenControl", zor::log::Priority::Warn);
    // The second flag makes the transport a datagram one, which is what brings in retransmission.
    Make(false, true);
    Start();
    Confirm();
    SentWithoutHello();
    OnLoop([&] { m_control->SendRequestTokenControl(); });
    EXPECT_EQ(SentWithoutHello(), std::vector<std::string>{"FLOOR-REQUEST 2 floor=1"});
    // 500 ms, then doubled: 1, 2, 4 s; given up 8 s after the fourth.
    for (auto wait : {500ms, 1000ms, 2000ms, 4000ms}) {
        // Silence up to the last millisecond and a message at the next one pin each delay exactly.
        // The copies keep transaction ID 2, so the far end can recognise them as repeats.
        Advance(wait - 1ms);
        EXPECT_TRUE(SentWithoutHello().empty());
        Advance(1ms);
        EXPECT_EQ(SentWithoutHello(), std::vector<std::string>{"FLOOR-REQUEST 2 floor=1"});
    }
    Advance(8000ms);
    EXPECT_TRUE(SentWithoutHello().empty());
    // Giving up comes 0.5 + 1 + 2 + 4 + 8 = 15.5 s after the request, and the listener hears of it
    // as a rejection.
    EXPECT_EQ(m_events.Take(), std::vector<std::string>{"rejected"});
    EXPECT_EQ(log.Count("OnRetransmit: no answer to FLOOR-REQUEST, TransactionId = 2. Given up!"),
              1u);

    // An answer stops the timer; a release that runs out reports Released.
    OnLoop([&] { m_control->SendRequestTokenControl(); });
    Advance(500ms);
    // The request and its first retransmission.
    EXPECT_EQ(SentWithoutHello().size(), 2u);
    // The answer names transaction 3, the second request; no HELLO has come in between, as only
    // 15.5 s had passed when it was made.
    Receive(Status(bfcp::BFCP_FLOOR_REQUEST_STATUS, 3, 5, 1, bfcp::BFCP_STATUS_GRANTED)());
    EXPECT_EQ(m_events.Take(), std::vector<std::string>{"granted"});
    EXPECT_EQ(OnLoop([&] { return m_control->GetOutstandingCount(); }), 0u);
    // Longer than the whole 15.5 s schedule, so a timer still running would show up. A HELLO falls
    // into this time and is filtered out.
    Advance(20s);
    EXPECT_TRUE(SentWithoutHello().empty());
    OnLoop([&] { m_control->SendReleaseTokenControl(); });
    std::size_t sent = 0;
    // 32 steps of 500 ms make 16 s, just past the 15.5 s at which the release is given up.
    for (int i = 0; i < 32; ++i) {
        Advance(500ms);
        sent += SentWithoutHello().size();
    }
    // Five in all: the release itself, picked up in the first round, and four retransmissions.
    EXPECT_EQ(sent + SentWithoutHello().size(), 5u);
    EXPECT_EQ(m_events.Take(), std::vector<std::string>{"released"});

    // A status we did not ask for is acknowledged, and reported once.
    for (int i = 0; i < 2; ++i) {
        // The same transaction twice: the repeat must be acknowledged too, or a far end that lost
        // the first acknowledgement would go on sending.
        Receive(Status(bfcp::BFCP_FLOOR_REQUEST_STATUS, 90, 5, 1, bfcp::BFCP_STATUS_REVOKED)());
        EXPECT_EQ(SentWithoutHello(), std::vector<std::string>{"FLOOR-REQUEST-STATUS-ACK 90"});
    }
}

// Our FLOOR-STATUS over UDP is retransmitted until acknowledged. An
// acknowledgement with its transaction, conference and user IDs completes it
// whatever the number of its primitive (15 is RFC 8855's FloorStatusAck and
// the older numbering's ERROR-ACK); anything else leaves it running.
TEST_F(BfcpTokenControlTest, UdpFloorStatusWaitsForItsAck) {
    struct Case {
        const char* name;
        bfcp::BfcpNumbering numbering;
        int wire;  // primitive octet of the answer
        int tid;
        std::uint32_t conference;
        int user;
        bool completes;
    };
    const auto old = bfcp::BfcpNumbering::Default;
    const auto rfc = bfcp::BfcpNumbering::Rfc8855;
    // The first three cases complete the transaction. The next three each alter one of the
    // transaction, conference and user IDs, and the last two use a primitive that is no
    // acknowledgement in the numbering in force.
    for (const Case& c : {
             Case{"16, older FLOOR-STATUS-ACK", old, 16, 2, 1, 2, true},
             Case{"15 with the older numbering", old, 15, 2, 1, 2, true},
             Case{"15, RFC 8855 FLOOR-STATUS-ACK", rfc, 15, 2, 1, 2, true},
             Case{"15 for another transaction", old, 15, 9, 1, 2, false},
             Case{"15 from another conference", old, 15, 2, 5, 2, false},
             Case{"15 for another user", old, 15, 2, 1, 3, false},
             Case{"16 with RFC 8855 numbering is GOODBYE", rfc, 16, 2, 1, 2, false},
             Case{"FLOOR-QUERY is no acknowledgement", old, 7, 2, 1, 2, false},
         }) {
        SCOPED_TRACE(c.name);
        // A fresh control for each case, so the FLOOR-STATUS is always transaction 2, after HELLO
        // 1.
        Make(true, true, c.numbering);
        Start();
        Confirm();
        Sent();
        OnLoop([&] { m_control->SendRequestTokenControl(); });
        Settle();
        // Drops the event from our own request, so the check at the end sees only what the answer
        // caused.
        m_events.Take();
        EXPECT_EQ(Sent(), std::vector<std::string>{"FLOOR-STATUS 2 floor=1 frq=0 GRANTED"});
        Advance(500ms);
        EXPECT_EQ(Sent(), std::vector<std::string>{"FLOOR-STATUS 2 floor=1 frq=0 GRANTED"});

        // The primitive is a placeholder, overwritten below. Setting the octet by hand lets a case
        // send a number that Compose might translate under the chosen numbering.
        auto ack = Peer(bfcp::BFCP_PRIMITIVE_UNKNOWN, c.tid);
        ack->SetConferenceId(c.conference);
        ack->SetUserId(c.user);
        AddFloor(*ack, 1);
        auto composed = ack->Compose();
        std::vector<std::uint8_t> bytes(composed->data(), composed->data() + composed->size());
        // Octet 1 of the BFCP header is the primitive.
        bytes[1] = static_cast<std::uint8_t>(c.wire);
        m_control->OnReceived(bfcp::NetMessage(bytes.data(), bytes.size()));
        Settle();
        // Zero means the acknowledgement was matched; one means the FLOOR-STATUS is still waiting.
        EXPECT_EQ(OnLoop([&] { return m_control->GetOutstandingCount(); }), c.completes ? 0u : 1u);
        // The next retransmission was due 1 s after the first.
        Advance(1s);
        EXPECT_EQ(Sent(), c.completes
                              ? std::vector<std::string>{}
                              : std::vector<std::string>{"FLOOR-STATUS 2 floor=1 frq=0 GRANTED"});
        if (c.completes) {
            // 1.5 s have passed since Start, so this reaches 30 s exactly. Finding HELLO 3 alone
            // shows that none of the later retransmissions came.
            Advance(30s - 1500ms);
            EXPECT_EQ(Sent(), std::vector<std::string>{"HELLO 3 floor=1"});
        }
        EXPECT_TRUE(m_events.Take().empty());
    }
}

TEST_F(BfcpTokenControlTest, Rfc8855NumberingOnTheWire) {
    Make(false, false, bfcp::BfcpNumbering::Rfc8855);
    Start();
    Confirm();
    m_transport->Take();
    Receive(Status(bfcp::BFCP_FLOOR_STATUS, 5, 0, 1, bfcp::BFCP_STATUS_GRANTED)());
    const auto raw = m_transport->Take();
    ASSERT_EQ(raw.size(), 1u);
    // Looks at the octet itself, because Summary would turn the number back into a name. With the
    // older numbering this acknowledgement is 16.
    EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(raw[0][1])), 15);
    Receive(Peer(bfcp::BFCP_HELLO, 6));
    const auto hello = m_transport->Take();
    ASSERT_EQ(hello.size(), 1u);
    bfcp::BfcpMessage ack;
    ack.Parse(bfcp::NetMessage(hello[0].data(), hello[0].size()));
    // The list ends at 17 here, while the older numbering also has 18.
    EXPECT_EQ(ack.Get<bfcp::SupportedPrimitivesAttribute>(bfcp::BFCP_SUPPORTED_PRIMITIVES)
                  ->GetPrimitives(),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17}));
}

// Start is not called, so no HELLO takes an ID and the loop's 65535 messages get 1 to 65535. The
// next one wraps to 1, passing over 0.
TEST_F(BfcpTokenControlTest, TransactionIdsSkipZero) {
    Make(false);
    OnLoop([&] {
        int last = 0;
        for (int i = 0; i < 65535; ++i) {
            last = m_control->CreateBfcpMessage(bfcp::BFCP_HELLO)->GetTransactionId();
        }
        EXPECT_EQ(last, 65535);
        EXPECT_EQ(m_control->CreateBfcpMessage(bfcp::BFCP_HELLO)->GetTransactionId(), 1);
    });
}

TEST_F(BfcpTokenControlTest, UndecodableAndLateMessages) {
    LogCapture log("presentation.BFCPTokenControl", zor::log::Priority::Warn);
    Make(false);
    Start();
    // Two octets cannot hold the 12-octet BFCP header, so parsing fails before any attribute is
    // read. The failure is logged and the control stays usable.
    m_control->OnReceived(bfcp::NetMessage("\x20\x0B", 2));
    Settle();
    EXPECT_EQ(log.Count("Failed to parse BFCP message with error 0 (End of message while parsing "
                        "headers)"),
              1u);
    OnLoop([&] { m_control->Stop(); });
    // One late message comes as octets from outside the loop, the next already parsed and on the
    // loop. Together they log the warning once.
    m_control->OnReceived(*Peer(bfcp::BFCP_HELLO, 3)->Compose());
    Settle();
    OnLoop([&] { m_control->OnReceived(*Peer(bfcp::BFCP_HELLO, 4)); });
    EXPECT_EQ(log.Count("OnReceived: Token control is not started!"), 1u);
    m_transport->Take();
    EXPECT_TRUE(Sent().empty());
}

TEST_F(BfcpTokenControlTest, StartWithoutTransportSendsNothing) {
    LogCapture log("presentation.BFCPTokenControl", zor::log::Priority::Warn);
    OnLoop([&] {
        // A local control, built, used and destroyed within one call on the loop. Start with a
        // null transport must only warn, and Stop must still work after it.
        BfcpTokenControl control(false, nullptr);
        control.Start();
        control.Stop();
    });
    EXPECT_EQ(log.Count("OnStart: Transport is not defined!"), 1u);
}

}  // namespace
}  // namespace presentation
