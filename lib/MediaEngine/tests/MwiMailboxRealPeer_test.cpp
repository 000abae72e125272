// The mailbox on an endpoint registered with kamailio (registrar and proxy:
// usrloc in memory, lookup and t_relay); SIPp sends message-summary NOTIFYs
// through kamailio, or straight to the endpoint from another loopback
// address. Everything runs inside an isolated network with a veth pair: the
// endpoint listens on the veth address, kamailio on 127.0.0.1, the direct
// sender uses 127.0.0.3.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "EndpointTestSupport.h"
#include "IsolatedNetwork.h"
#include "KamailioEndpoint.h"
#include "KamailioPeer.h"
#include "MWI/Mailbox.h"
#include "MwiTestSupport.h"
#include "SippPeer.h"
#include "SippRequestScenario.h"
#include "TestEndpoint.h"
#include "TestFiles.h"
#include "endpoint/NetworkingImpl.h"
#include "endpoint/NetworkingSettings.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SIPRegistration.h"

namespace {

using namespace std::chrono_literals;
using endpoint::test::TestEndpoint;
using mediaengine::test::kRegistrarAddress;
using mediaengine::test::RegisterAlice;
using mediaengine::test::StartRegistrar;
using mediaengine::test::StoreProxyRouting;
using zor::net::test::IsolatedVeth;

constexpr const char* kSenderAddress = "127.0.0.3";
// RFC 3842's example body.
constexpr const char* kSummary =
    "Messages-Waiting: yes\nMessage-Account: sip:alice@vmail.example.com\n"
    "Voice-Message: 2/8 (0/2)\n";

// Endpoint, view and mailbox are created, read and destroyed on m_dispatcher, while the test
// thread drives SIPp and waits. A test calls StartKamailio before StartEndpoint, because the
// registration needs m_port.
class MwiMailboxRealPeer : public ::testing::Test {
protected:
    // A missing tool skips the test instead of failing it. TearDown still runs after a skip, so it
    // has to cope with members that were never set.
    void SetUp() override {
        if (!zor::sip::test::HaveKamailio()) {
            GTEST_SKIP() << "kamailio is not installed";
        }
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
    }
    void TearDown() override {
        // The second condition covers a start that stopped halfway, when networking exists but
        // m_endpoint is still null. After a skip neither exists and the dispatcher is not used.
        if (m_endpoint != nullptr || endpoint::NetworkingImpl::getInstancePtr() != nullptr) {
            OnDispatcher([this] {
                if (m_mailbox != nullptr) {
                    // The mailbox goes first: it listens on the endpoint's event source and holds
                    // a raw pointer to m_view, so both must still exist here.
                    m_mailbox->Terminate();
                    m_mailbox.reset();
                }
                if (m_endpoint != nullptr) {
                    // The recorder leaves before Destroy, so events raised by the shutdown do not
                    // reach it.
                    m_endpoint->GetEventsSource().RemoveHandler(&m_handler);
                    m_endpoint->Destroy();
                }
                // The view was built on a reference to the endpoint and is released before it.
                m_view.reset();
                m_endpoint.reset();
                endpoint::test::ReleaseEndpointNetworking();
            });
        }
        // Kamailio stays up until the endpoint is gone, so the endpoint never shuts down against a
        // vanished proxy.
        m_kamailio.reset();
    }

    // A fatal failure returns only from the function it occurs in, so the tests wrap this call in
    // ASSERT_NO_FATAL_FAILURE once more.
    void StartKamailio() { ASSERT_NO_FATAL_FAILURE(StartRegistrar(m_kamailio, m_dir, m_port)); }

    // The endpoint with kamailio as registrar and proxy, a mailbox and a
    // recorder on its events, registering alice.
    void StartEndpoint() {
        // The routing has to be in the store before the endpoint is built on it.
        ASSERT_NO_FATAL_FAILURE(StoreProxyRouting(m_store));
        OnDispatcher([&] {
            m_endpoint = std::make_unique<TestEndpoint>(
                "ep", m_store, std::make_shared<endpoint::test::KamailioParts>());
            // Replaces the draw with a constant 0, the same in each run. The instance is used
            // unchecked, so this has to follow the construction of TestEndpoint.
            endpoint::NetworkingImpl::getInstancePtr()->SetResetDraw([] { return 0u; });
            m_endpoint->Create();
            // Added before the mailbox exists and before registration starts, so the recorder sees
            // the mailbox events from the first one.
            m_endpoint->GetEventsSource().AddHandler(&m_handler);
            m_view = std::make_unique<MWI::EndpointBaseMailboxEndpoint>(*m_endpoint);
            m_mailbox = std::make_unique<MWI::Mailbox>(
                m_store.CreateSubkeySettingsIO(MWI::Mailbox::SETTINGS_KEY), m_view.get());
            // Registration comes last: the mailbox takes its state from registration events and
            // must already be listening.
            RegisterAlice(*m_endpoint->GetRegistration(), m_port);
        });
    }

    // SIPp sends a message-summary NOTIFY through kamailio or straight to
    // the endpoint; 0 when the answer was `code`.
    int Send(bool viaProxy, int code) {
        endpoint::test::SippRequest request;
        request.name = "notify";
        request.method = "NOTIFY";
        request.user = "alice";
        request.extra = "Event: message-summary\r\nSubscription-State: active\r\n";
        request.contentType = "application/simple-message-summary";
        request.body = kSummary;
        request.code = code;
        zor::sip::test::SippOptions options;
        options.directory = m_dir.Path();
        // The counter gives each run its own name, notify1, notify2 and so on, within the shared
        // directory.
        options.name = "notify" + std::to_string(++m_runs);
        options.scenario = endpoint::test::SippRequestScenario(request);
        options.target = viaProxy ? std::string(kRegistrarAddress) + ":" + std::to_string(m_port)
                                  : std::string(IsolatedVeth::kAddress) + ":5060";
        options.seconds = 60;
        // With -nr SIPp does not retransmit, so one call sends one NOTIFY and the tests can count
        // updates exactly.
        options.extra = {"-nr", "-i", kSenderAddress};
        options.waitListening = false;
        zor::sip::test::SippPeer peer(std::move(options));
        const int status = peer.Wait(60s);
        if (status != 0) {
            ADD_FAILURE() << (viaProxy ? "via kamailio" : "direct") << ": " << peer.Failure()
                          << "\n"
                          << m_kamailio->Log();
        }
        return status;
    }

    // The predicate runs on the dispatcher, so it may read the mailbox without a lock.
    template <class F>
    bool WaitFor(F&& done, std::chrono::milliseconds limit = 30s) {
        return endpoint::test::WaitOnDispatcher(*m_dispatcher, std::forward<F>(done), limit);
    }
    // Returns once the work is done, which lets callers capture locals by reference.
    void OnDispatcher(const std::function<void()>& work) { m_dispatcher->SyncCall(work); }

    // Declaration order matters: the settings file lives in this directory, and members are
    // destroyed in reverse, so the directory outlasts the store.
    zor::test::TempDir m_dir;
    zor::base::SettingsIO m_store =
        zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path("settings.json"));
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("DefDisp", zor::base::Thread::Normal);
    std::optional<zor::sip::test::KamailioProcess> m_kamailio;
    std::uint16_t m_port = 0;
    int m_runs = 0;
    MWI::test::RecordingHandler m_handler;
    std::unique_ptr<TestEndpoint> m_endpoint;
    std::unique_ptr<MWI::EndpointBaseMailboxEndpoint> m_view;
    std::unique_ptr<MWI::Mailbox> m_mailbox;
};

TEST_F(MwiMailboxRealPeer, SummaryThroughTheProxyOnlyReachesTheMailbox) {
    // Has to come before kamailio and the endpoint start, so that their sockets open inside the
    // isolated network.
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(StartKamailio());
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    // The mailbox drops a NOTIFY until it is Active, so sending earlier would lose the update.
    ASSERT_TRUE(WaitFor([this] { return m_mailbox->GetState() == KDMBS_Active; }))
        << m_kamailio->Log();

    ASSERT_EQ(Send(true, 200), 0);
    OnDispatcher([&] {
        // ASSERT leaves only this lambda, not the test; here it guards the access to updates[0].
        ASSERT_EQ(m_handler.updates.size(), 1u);
        const auto& update = m_handler.updates[0];
        EXPECT_EQ(update.type, KDMBT_Audio);
        EXPECT_TRUE(update.waiting);
        // The body's 2/8 (0/2) reads as new/old (new urgent/old urgent), giving 2, 8, 0 and 2.
        EXPECT_EQ(update.counts.newMessages, 2);
        EXPECT_EQ(update.counts.oldMessages, 8);
        EXPECT_EQ(update.counts.newUrgentMessages, 0);
        EXPECT_EQ(update.counts.oldUrgentMessages, 2);
        EXPECT_EQ(m_handler.servers, std::vector<std::string>{"sip:alice@vmail.example.com"});
        EXPECT_EQ(m_mailbox->GetMailboxURI(), "sip:alice@vmail.example.com");
    });

    // The same account again: an update, no new server.
    ASSERT_EQ(Send(true, 200), 0);
    OnDispatcher([&] {
        EXPECT_EQ(m_handler.updates.size(), 2u);
        EXPECT_EQ(m_handler.servers.size(), 1u);
    });

    // Straight from another address: refused, nothing changes.
    ASSERT_EQ(Send(false, 403), 0);
    OnDispatcher([&] {
        EXPECT_EQ(m_handler.updates.size(), 2u);
        EXPECT_EQ(m_handler.servers.size(), 1u);
        EXPECT_EQ(m_mailbox->GetMessagesSummary(KDMBT_Audio)->newMessages, 2);
    });
}

}  // namespace
