// A message-summary NOTIFY from a real peer reaches the application through
// the facade: SIPp on 127.0.0.1 is the registrar of the engine's endpoint
// (in an isolated network, where port 5060 is its own), answers its
// REGISTER and then sends RFC 3842's example summary to the contact; the
// application's handler hears OnMailboxUpdate on the main queue with the
// four counts, and the mailbox facade reads them too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EngineFacade/ZVMEEndpointImpl.h"
#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "IsolatedNetwork.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "MediaEngine/Endpoint.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"
#include "zor/sip/SIPRegistration.h"

namespace {

using namespace std::chrono_literals;

// The registrar's answers and the NOTIFY, in the REGISTER's Call-ID so that
// SIPp keeps them in one call, to the registered contact; it stays for the
// un-REGISTER.
constexpr const char* kRegistrar = R"(
  <recv request="REGISTER">
    <action>
      <ereg regexp="sip:[^>;]+" search_in="hdr" header="Contact:" check_it="true"
            assign_to="contact"/>
    </action>
  </recv>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=[pid]reg[call_number]
[last_Call-ID:]
[last_CSeq:]
[last_Contact:];expires=3600
Expires: 3600
Content-Length: 0

]]></send>
  <pause milliseconds="500"/>
  <send retrans="500"><![CDATA[
NOTIFY [$contact] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:vmail@[local_ip]:[local_port]>;tag=[pid]mwi[call_number]
To: <sip:alice@[local_ip]>
Call-ID: [call_id]
CSeq: 1 NOTIFY
Contact: <sip:vmail@[local_ip]:[local_port]>
Max-Forwards: 70
Event: message-summary
Subscription-State: active
Content-Type: application/simple-message-summary
Content-Length: [len]

Messages-Waiting: yes
Message-Account: sip:alice@vmail.example.com
Voice-Message: 2/8 (0/2)
]]></send>
  <recv response="200"/>
  <recv request="REGISTER" timeout="60000"/>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=[pid]reg[call_number]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
)";

// What the application hears, on the thread it hears it.
class MailboxEvents : public ZVMEEndpointEvents {
public:
    void OnMailboxUpdate(std::int32_t messageType, bool waiting,
                         const std::shared_ptr<ZVMEMessagesSummary>& summary) override {
        std::string text = std::to_string(messageType) + (waiting ? " waiting " : " none ");
        // The counts are read back through the summary facade.
        text += summary ? std::to_string(summary->newRegular()) + "/" +
                              std::to_string(summary->newUrgent()) + "/" +
                              std::to_string(summary->oldRegular()) + "/" +
                              std::to_string(summary->oldUrgent())
                        : "null";
        std::lock_guard lock(m_mutex);
        updates.push_back(text);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::string> Updates() const {
        std::lock_guard lock(m_mutex);
        return updates;
    }

    std::vector<std::string> updates;
    std::vector<std::thread::id> threads;

private:
    mutable std::mutex m_mutex;
};

class FacadeMailboxRealPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
    }
    void TearDown() override {
        mailbox.reset();
        endpoint.reset();
        root.reset();
        queue->RunPending();
        EXPECT_TRUE(facade::test::WaitForNoEngineThread(20s));
    }

    zor::test::TempDir dir;
    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root;
    std::shared_ptr<ZVMEEndpoint> endpoint;
    std::shared_ptr<ZVMEMWIMailbox> mailbox;
};

TEST_F(FacadeMailboxRealPeer, ANotifyFromTheRegistrarReachesTheApplicationWithTheFourCounts) {
    VELMORA_NET_ISOLATED(.veth = true);
    zor::sip::test::SippOptions options;
    options.directory = dir.Path();
    options.name = "registrar";
    options.scenario = zor::sip::test::SippScenario(kRegistrar, "mwi-registrar");
    options.seconds = 90;
    zor::sip::test::SippPeer sipp(std::move(options));
    ASSERT_TRUE(sipp.Started()) << sipp.Failure();

    root = newZVMEMediaEngine(queue);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->initialize("FacadeMailboxPeer"), nullptr);
    endpoint = root->endpoint();
    ASSERT_NE(endpoint, nullptr);
    mailbox = endpoint->MWIMailbox();
    ASSERT_NE(mailbox, nullptr);
    auto events = std::make_shared<MailboxEvents>();
    endpoint->addEventHandler(events);

    // The registration is the registration facade's; here the engine's own.
    Endpoint& engine = *std::dynamic_pointer_cast<ZVMEEndpointImpl>(endpoint)->Impl();
    const std::string registrar = "sip:127.0.0.1:" + std::to_string(sipp.Port());
    bool configured = false;
    MediaEngine::DefaultDispatcher::Get()->SyncCall([&] {
        zor::sip::SIPRegistration& registration = *engine.GetRegistration();
        configured =
            registration.SetSIPRegistration("sip:alice@127.0.0.1", registrar, std::string("alice"),
                                            std::string("secret"), 3600L, 30L, 60L, false, true,
                                            std::nullopt, std::nullopt) &&
            registration.Enable();
    });
    ASSERT_TRUE(configured);

    const bool heard = queue->RunUntil([&] { return !events->Updates().empty(); }, 40s);
    ASSERT_TRUE(heard) << sipp.Failure();
    EXPECT_EQ(events->Updates(), std::vector<std::string>{"0 waiting 2/0/8/2"});
    EXPECT_EQ(events->threads, std::vector<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(mailbox->state(), 0);  // active
    EXPECT_EQ(mailbox->mailboxURI(), "sip:alice@vmail.example.com");
    ZVMEErrorPtr error;
    EXPECT_TRUE(mailbox->isMessageWaiting(0, &error));
    EXPECT_EQ(error, nullptr);
    const auto summary = mailbox->getMessagesSummary(0, &error);
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->newRegular(), 2);
    EXPECT_EQ(summary->newUrgent(), 0);
    EXPECT_EQ(summary->oldRegular(), 8);
    EXPECT_EQ(summary->oldUrgent(), 2);

    // The un-REGISTER ends SIPp's call.
    MediaEngine::DefaultDispatcher::Get()->SyncCall([&] { engine.GetRegistration()->Disable(); });
    EXPECT_EQ(sipp.Wait(40s), 0) << sipp.Failure();
    endpoint->removeEventHandler(events);
    queue->RunPending();
}

}  // namespace
