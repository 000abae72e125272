// Every class bound to the SIP core's dispatcher aborts a call made from
// another thread, naming the class and method. Each row makes its object on
// the dispatcher, with a live core, and then calls it from the test thread.

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "FakeEndpointInfo.h"
#include "TestPointCall.h"
#include "zor/sip/Locator.h"
#include "zor/sip/SipClientTransactions.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipServerTransactions.h"
#include "zor/sip/SipTCPChannel.h"
#include "zor/sip/SipTLSChannel.h"
#include "zor/sip/SipUDPChannel.h"

namespace zor::sip::test {
namespace {

using boost::asio::ip::tcp;
using boost::asio::ip::udp;
using zor::net::inet_address;
using zor::net::IOChannelDispatcher;

// What a row made; released on the dispatcher before the core goes.
using Kept = std::vector<std::shared_ptr<void>>;

// Overrides the locator's callbacks with empty bodies, so a row can create one and call stop() on
// it without reacting to hops, connections or DNS results.
class SilentLocator : public Locator {
public:
    // The base is constructed before the endpoint member, so only the endpoint's address may be
    // used at this point, not its contents.
    SilentLocator() : Locator(&endpoint, nullptr) {}
    void onMoreHops() override {}
    void onLocatorFinished() override {}
    void onDNSFailure(zor::net::dns::LookupError) override {}
    bool doesBestEffortTLSUseDefaultTCPPort() const override { return false; }
    void onConnected(const Hop&) override {}
    void onConnectFailed(const Hop&) override {}
    void onDisconnected(const Hop&) override {}
    FakeEndpointInfo endpoint;
};

// Stores the object as shared_ptr<void>, which still remembers how to destroy the real type. The
// raw pointer returned stays valid until TearDown pops the entry, so the rows' lambdas can capture
// it without owning anything.
template <class T>
T* Keep(Kept& kept, std::shared_ptr<T> object) {
    kept.push_back(object);
    return object.get();
}

// An outgoing connection channel to a loopback listener that never answers.
template <class Channel, class... Args>
Channel* Outgoing(IOChannelDispatcher& dispatcher, Kept& kept, SipTransportType::Type transport,
                  Args&&... args) {
    // Port 0 makes the system pick a free port, so runs side by side do not collide. The acceptor
    // is already bound and listening once constructed, so local_endpoint() below gives the real
    // port.
    auto* listener =
        Keep(kept, std::make_shared<tcp::acceptor>(
                       dispatcher, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)));
    const Hop hop(
        transport,
        inet_address::from_string("127.0.0.1:" + std::to_string(listener->local_endpoint().port())),
        inet_address::from_string("127.0.0.1:0"));
    // Kept after its listener, and therefore released before it.
    return Keep(kept, std::make_shared<Channel>(hop, std::forward<Args>(args)...));
}

// Binds a loopback socket to a free port and uses that one address for both ends of the hop, so no
// second socket is needed.
SipUDPChannel* Udp(IOChannelDispatcher& dispatcher, Kept& kept) {
    auto socket = std::make_shared<udp::socket>(
        dispatcher, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    const auto local =
        inet_address::from_string("127.0.0.1:" + std::to_string(socket->local_endpoint().port()));
    return Keep(kept, std::make_shared<SipUDPChannel>(
                          socket, Hop(SipTransportType::UDP, local, local), false));
}

// Null arguments and an empty hop are enough here, because the rows expect the abort before the
// transaction does any work with them.
SipClientGenericTransaction* ClientTransaction(Kept& kept) {
    return Keep(kept,
                std::make_shared<SipClientGenericTransaction>(nullptr, Hop(), nullptr, nullptr));
}

// One row, split in two stages: prepare runs on the dispatcher, and the function it returns is the
// call that must die on the test thread.
struct WrongThreadCase {
    // Becomes the last part of the test's name, so it must be unique among the rows and hold only
    // letters, digits or underscores.
    const char* name;
    // On the dispatcher: makes the object; returns the call the test thread
    // makes.
    std::function<std::function<void()>(IOChannelDispatcher&, Kept&)> prepare;
    // EXPECT_DEATH takes this as a regular expression and searches for it in the dying process's
    // stderr, so special characters such as parentheses would need escaping.
    const char* message;
    // GoogleTest finds this by argument-dependent lookup; without it a row would be printed as raw
    // bytes.
    friend void PrintTo(const WrongThreadCase& c, std::ostream* out) { *out << c.name; }
};

class WrongThreadCallTest : public zor::net::test::DispatcherFixture,
                            public ::testing::WithParamInterface<WrongThreadCase> {
protected:
    void SetUp() override {
        m_dispatcher->SyncCall(
            [&] { SipCore::Init(m_dispatcher.get(), "Velmora", "test", nullptr, nullptr); });
    }
    void TearDown() override {
        m_dispatcher->SyncCall([&] {
            // Popping from the back fixes the order, which clear() would not promise. For a TCP
            // row holding listener then channel, the channel goes first.
            while (!m_kept.empty()) {
                m_kept.pop_back();  // the later rely on the earlier
            }
            delete SipCore::g_pCore;
            // Cleared so that the next row does not start with a pointer to the deleted core.
            SipCore::g_pCore = nullptr;
        });
    }

    // Filled by prepare and emptied by TearDown, both on the dispatcher; it stays empty when the
    // test is skipped.
    Kept m_kept;
};

TEST_P(WrongThreadCallTest, AbortsNamingTheClassAndMethod) {
#ifdef NDEBUG
    // Returns from the test body only; TearDown still runs and deletes the core.
    GTEST_SKIP() << "sequence checks are compiled out in NDEBUG builds";
#endif
    // The dispatcher has its own thread, which a plain fork would not carry over. This style
    // starts the program afresh for the child, so SetUp and prepare run there again before the
    // fatal call.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::function<void()> call =
        m_dispatcher->SyncCall([&] { return GetParam().prepare(*m_dispatcher, m_kept); });
    // Only the child process makes the call, so the parent's objects are intact for TearDown.
    EXPECT_DEATH(call(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, WrongThreadCallTest,
    ::testing::Values(
        WrongThreadCase{"CoreTransmit",
                        [](IOChannelDispatcher&, Kept&) {
                            // Reads g_pCore when called, by which time SetUp has created the core.
                            return [] { SipCore::g_pCore->Transmit(Hop(), nullptr, true); };
                        },
                        "SipCore::Transmit called off its dispatcher"},
        WrongThreadCase{"CoreRegistry",
                        [](IOChannelDispatcher&, Kept&) {
                            return [] { SipCore::g_pCore->AddServer(nullptr); };
                        },
                        "SipCore::AddServer called off its dispatcher"},
        WrongThreadCase{"UdpChannelTransmit",
                        [](IOChannelDispatcher& d, Kept& kept) {
                            SipUDPChannel* channel = Udp(d, kept);
                            return [channel] {
                                SipRequest request(SipMethod(SipMethod::OPTIONS), nullptr);
                                // GetHop() also runs on the test thread, before Transmit, so the
                                // expected text holds only while GetHop() does not abort itself.
                                channel->Transmit(channel->GetHop(), request, true);
                            };
                        },
                        "SipUDPChannel::Transmit called off its dispatcher"},
        WrongThreadCase{"TcpChannelTransmit",
                        [](IOChannelDispatcher& d, Kept& kept) {
                            auto* channel = Outgoing<SipTCPChannel>(d, kept, SipTransportType::TCP);
                            return [channel] { channel->Transmit(zor::net::ZBuffer()); };
                        },
                        "SipTCPChannel::Transmit called off its dispatcher"},
        WrongThreadCase{"ChannelKeepAlive",
                        [](IOChannelDispatcher& d, Kept& kept) {
                            auto* channel = Outgoing<SipTCPChannel>(d, kept, SipTransportType::TCP);
                            // The expected text names SipChannel, although the object is a
                            // SipTCPChannel.
                            return [channel] { channel->EnableKeepAlive(true, 0); };
                        },
                        "SipChannel::EnableKeepAlive called off its dispatcher"},
        WrongThreadCase{"TlsChannelTransmit",
                        [](IOChannelDispatcher& d, Kept& kept) {
                            // The arguments after the transport are forwarded to the channel's
                            // constructor, behind the hop.
                            auto* channel = Outgoing<SipTLSChannel>(
                                d, kept, SipTransportType::TLS, nullptr,
                                SipTLSChannel::ProtocolForMode(2), "127.0.0.1");
                            return [channel] { channel->Transmit(zor::net::ZBuffer()); };
                        },
                        "SipTLSChannel::Transmit called off its dispatcher"},
        WrongThreadCase{"ClientTransactionStart",
                        [](IOChannelDispatcher&, Kept& kept) {
                            auto* transaction = ClientTransaction(kept);
                            return [transaction] { transaction->Start(); };
                        },
                        "SipClientGenericTransaction::Start called off its dispatcher"},
        WrongThreadCase{"TransactionTimer",
                        [](IOChannelDispatcher&, Kept& kept) {
                            auto* transaction = ClientTransaction(kept);
                            return [transaction] { transaction->StartTimeout(100); };
                        },
                        "SipTransaction::StartTimeout called off its dispatcher"},
        WrongThreadCase{"ServerTransactionResponse",
                        [](IOChannelDispatcher&, Kept& kept) {
                            auto* transaction =
                                Keep(kept, std::make_shared<SipServerGenericTransaction>(
                                               nullptr, Hop(), "to-tag", nullptr, nullptr));
                            return [transaction] { transaction->TransmitResponse(); };
                        },
                        "SipServerTransaction::TransmitResponse called off its dispatcher"},
        WrongThreadCase{"Locator",
                        [](IOChannelDispatcher&, Kept& kept) {
                            auto* locator = Keep(kept, std::make_shared<SilentLocator>());
                            // Without this call, stop() would be the first use and bind the
                            // locator to the test thread, and nothing would abort.
                            locator->nextHop();  // the first use binds it here
                            return [locator] { locator->stop(); };
                        },
                        "Locator::stop called off its dispatcher"},
        WrongThreadCase{"PointCall",
                        [](IOChannelDispatcher&, Kept& kept) {
                            // Kept before the call that points to it, so it outlives that call in
                            // TearDown.
                            auto* endpoint = Keep(kept, std::make_shared<FakeEndpointInfo>());
                            auto* call = Keep(kept, std::make_shared<TestPointCall>(
                                                        "wrong-thread", endpoint, SIP_STANDARD));
                            call->wait();  // the first use binds it here
                            return [call] { call->Answer(); };
                        },
                        "PointCall::Answer called off its dispatcher"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor::sip::test
