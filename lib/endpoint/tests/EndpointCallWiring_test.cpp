// The endpoint call with its companions, on the simulated clock against the
// fake SIP core: statistics reaching the call's record and its handlers,
// the media keep-alive following the call's states, the peer's kind from
// the answer it sent, and the call's SDP translator.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CallFixture.h"
#include "EndpointCallTestCalls.h"
#include "SipFramingHelpers.h"
#include "endpoint/EndpointCallStatHelper.h"
#include "endpoint/RemotePeerIdentification.h"
#include "endpoint/RtpRtcpKeepaliveManager.h"
#include "endpoint/SessionTranslator.h"
#include "support/TestEndpoint.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/Payload.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/medialib/ChannelStat.h"
#include "zor/medialib/CombinedStatistics.h"
#include "zor/medialib/StreamSupportPolicy.h"
#include "zor/sip/SipValues.h"

namespace endpoint::test {
namespace {

using zor::medialib::MEDIA_STREAM_AUDIO;
using zor::medialib::MediaStreamType;
using zor::sip::test::MakeAddress;
using zor::sip::test::MakeContact;
using zor::sip::test::PcmuSdp;

// Smallest concrete payload the stream below can hold: it fills in the overrides Payload asks for
// without a real codec behind them. The tests here check none of its values.
class AnyPayload : public Payload {
public:
    AnyPayload() : Payload(0, PRIORITY_ORDER_DEFAULT) {}
    MediaConstants::PayloadMediaType GetMediaType() const override { return MediaConstants::AUDIO; }
    zor::medialib::PayloadClass GetPayloadClass() const override {
        return zor::medialib::PayloadClass{};
    }
    unsigned int GetClockRate() const override { return 8000; }
    unsigned int GetChannels() const override { return 1; }
};

// Audio stream at index 0 with one sendable and one receivable payload and no transport channels.
// The statistics test adds it to a Session so that UpdateStreamRecords() finds a stream to make
// the record (audio, 0) for.
class AudioStream : public Stream {
public:
    AudioStream()
        : Stream(MEDIA_STREAM_AUDIO, 0, NULL_CODEC_SETTINGS, StreamTransportChannels::nothing(),
                 KDMM_SENDRECV, "RTP/AVP") {
        // The payload lists are filled by hand because make_payload_list() below does nothing.
        GetSendablePayloads().push_back(std::make_shared<AnyPayload>());
        GetReceivablePayloads().push_back(std::make_shared<AnyPayload>());
        SetChannelNumber(0);
        ResetActualMediaMode(false);
    }
    int GetMediaType() const override { return 0; }
    // Stays empty, so a call of it leaves the payloads from the constructor in place.
    void make_payload_list() override {}
};

// Notes every information update with the record it carried.
class InfoRecorder : public EndpointCallEventHandlerDefaultImpl {
public:
    void OnUpdatedInfo(const std::shared_ptr<EndpointCall>& call,
                       const std::shared_ptr<EndpointObject::CallInfo>& info) override {
        EXPECT_NE(call, nullptr);
        // Keeps the pointer itself and not a clone, so a test can tell whether the handlers were
        // given the call's own record.
        records.push_back(info);
    }
    std::vector<std::shared_ptr<EndpointObject::CallInfo>> records;
};

// Writes down the name asked for with each translator, then lets CallEndpoint make it, so the
// calls still work with a real one.
class TranslatorEndpoint : public CallEndpoint {
public:
    using CallEndpoint::CallEndpoint;
    std::unique_ptr<SessionTranslator> CreateSessionTranslator(const std::string& name) override {
        names.push_back(name);
        return CallEndpoint::CreateSessionTranslator(name);
    }
    std::vector<std::string> names;
};

// Fixture with one endpoint, "desk". Calls are read and changed inside OnLoop(), while the helpers
// that deliver messages or finish transactions are called outside it; new tests should keep to
// that split.
class EndpointCallWiringTest : public zor::sip::test::CallFixture {
protected:
    void SetUp() override {
        CallFixture::SetUp();
        OnLoop([&] {
            ep = std::make_unique<TranslatorEndpoint>(
                "desk", zor::base::SettingsIO::CreateDummySettingsIO("desk"), parts);
            ep->Create();
            // Has to be set before a test creates a call, because the call's translator is asked
            // for with this user name at creation.
            parts->networking->contactUser = "alice.desk";
        });
    }
    void TearDown() override {
        // The endpoint goes before the parts it was built from, and both go on the loop.
        OnLoop([&] {
            ep.reset();
            parts.reset();
        });
        // Comes last because the clean-up above still needs the base fixture for OnLoop().
        CallFixture::TearDown();
    }

    // Makes a call in the endpoint's list without sending anything. The static cast is unchecked,
    // so it relies on the endpoint's CreateCall() producing SdpCall objects.
    std::shared_ptr<SdpCall> Outgoing(const std::string& id) {
        return OnLoop([&] {
            auto call =
                std::static_pointer_cast<SdpCall>(ep->CreateCall(id, zor::sip::SIP_STANDARD));
            call->setLocalAddress(MakeAddress("sip:alice@192.0.2.1"));
            call->localContact = MakeContact("sip:alice@192.0.2.1:5070");
            call->setRemoteAddress("sip:bob@192.0.2.2", "");
            call->AddHandler(&info);
            return call;
        });
    }
    // Placed and answered by bob with `contact` and, unless empty, the
    // User-Agent `agent`.
    std::shared_ptr<SdpCall> Established(const std::string& id,
                                         const std::string& contact = "<sip:bob@192.0.2.2>",
                                         const std::string& agent = "") {
        std::shared_ptr<SdpCall> call = Outgoing(id);
        OnLoop([&] { EXPECT_TRUE(call->Invite()); });
        // The answer is printed to text, edited and parsed again, so the call meets the changed
        // headers the way it would meet them from the network.
        std::string text =
            Reply(LastSent("INVITE"), 200, "b1", PcmuSdp("sendrecv", "192.0.2.2"))->ToString();
        // The fake core's own User-Agent goes; bob's takes its place.
        const std::size_t own = text.find("User-Agent:");
        if (own != std::string::npos) {
            // Removes the whole header line with its line end. With the header at 100 and its
            // "\r\n" at 113, the length is 113 + 2 - 100 = 15 characters.
            text.erase(own, text.find("\r\n", own) + 2 - own);
        }
        // Must match the printed Contact line exactly. If Reply() wrote it differently, find()
        // would return npos and replace() would throw std::out_of_range.
        const std::string plain = "Contact: <sip:bob@192.0.2.2>\r\n";
        // The User-Agent line goes in right behind the Contact, with its own line end so that the
        // following header stays intact. An empty agent adds no line at all, which is how a peer
        // without the header is played.
        text.replace(text.find(plain), plain.size(),
                     "Contact: " + contact + "\r\n" +
                         (agent.empty() ? "" : "User-Agent: " + agent + "\r\n"));
        EXPECT_TRUE(DeliverResponse(zor::sip::test::FromWire<SipResponse>(text)));
        OnLoop([&] { EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED); });
        return call;
    }
    // Ends the call and answers its BYE with the tag "b1" that Established() used, so the reply
    // belongs to the same dialog. Without a BYE that step is skipped.
    void HangUp(const std::shared_ptr<SdpCall>& call) {
        OnLoop([&] { call->Hangup(); });
        if (auto bye = LastSent("BYE")) {
            DeliverResponse(Reply(bye, 200, "b1"));
        }
        FinishTransactions();
    }

    // The calls are handed the address of this member. It is declared before the endpoint, and
    // TearDown() resets the endpoint first, so the recorder outlives it.
    InfoRecorder info;
    std::shared_ptr<TestEndpointParts> parts = std::make_shared<TestEndpointParts>();
    std::unique_ptr<TranslatorEndpoint> ep;
};

// Counters for one direction over one second: Block(true, 50) is incoming with 50 packets and 5000
// octets. The ull factor makes the product 64 bits wide, so a large packet count does not wrap.
zor::medialib::Stat Block(bool incoming, std::uint32_t packets) {
    zor::medialib::Stat block(incoming);
    block.packets = packets;
    block.network_octets = packets * 100ull;
    block.duration.SetTimeSeconds(1);
    return block;
}

// The session update makes the stream's record; each collection fills it,
// copies the media information into the record's own when it brings one and
// tells the handlers
// with the call's record; the whole-call totals are a copy.
TEST_F(EndpointCallWiringTest, StatisticsReachTheRecordAndTheHandlers) {
    std::shared_ptr<SdpCall> call = Established("stats");
    OnLoop([&] {
        Session session;
        session.AddStream(std::make_shared<AudioStream>());
        call->UpdateStreamRecords(session);
        auto& table = *call->GetCallInfo().rtpInfo;
        // Guards the unchecked dereferences of the same lookup below. A fatal failure leaves just
        // this lambda, so the HangUp() at the end still runs.
        ASSERT_NE(table.find(MEDIA_STREAM_AUDIO, 0), nullptr);

        zor::medialib::StreamSupportPolicy none;
        zor::medialib::CombinedStatistics stats(none);
        auto entry =
            std::make_shared<zor::medialib::BidirectionalChannelStat>(MEDIA_STREAM_AUDIO, 0);
        entry->receive.codec_display_name = entry->send.codec_display_name = "PCMU";
        entry->receive.total = Block(true, 50);
        entry->send.total = Block(false, 40);
        stats.set(MEDIA_STREAM_AUDIO, 0, entry);
        // A second audio stream the session has no record for is skipped.
        stats.set(MEDIA_STREAM_AUDIO, 1,
                  std::make_shared<zor::medialib::BidirectionalChannelStat>(MEDIA_STREAM_AUDIO, 1));

        // Taken before the update to show that the record keeps its media object and has the new
        // content copied into it; handlers or code holding the pointer then see the change.
        const auto own = call->GetCallInfo().mediaInfo;
        auto media = std::make_shared<EndpointObject::MediaInfo>();
        media->audioCaptureDevice = "mic";
        call->OnUpdatedStatistics(stats, media);
        EXPECT_EQ(call->GetCallInfo().mediaInfo, own);
        EXPECT_EQ(own->audioCaptureDevice, "mic");
        EXPECT_EQ(table.find(MEDIA_STREAM_AUDIO, 0)->totalReceiving->packets, 50u);
        EXPECT_EQ(table.find(MEDIA_STREAM_AUDIO, 0)->totalSending->codec, "PCMU");

        // The statistics share this entry, so changing it here is enough for the next collection
        // to report 70 packets; no second set() is needed.
        entry->receive.total = Block(true, 70);
        // Without a media argument the media information is left alone, so "mic" from the first
        // collection survives.
        call->OnUpdatedStatistics(stats);
        EXPECT_EQ(call->GetCallInfo().mediaInfo, own);
        EXPECT_EQ(own->audioCaptureDevice, "mic");
        // Two collections give two notices, both with the call's own record. The skipped second
        // audio stream adds none.
        EXPECT_EQ(info.records, (std::vector<std::shared_ptr<EndpointObject::CallInfo>>{
                                    call->GetCallInfoPtr(), call->GetCallInfoPtr()}));

        const auto totals = call->GetChannelTotalInfo(MEDIA_STREAM_AUDIO);
        // Compares addresses: the totals are a separate object, yet hold the 70 packets of the
        // latest collection.
        EXPECT_NE(totals, table.find(MEDIA_STREAM_AUDIO, 0));
        EXPECT_EQ(totals->totalReceiving->packets, 70u);
    });
    HangUp(call);
}

// A call established without ICE gets a media keep-alive manager, active
// with the call's session; finishing deactivates it and the active state's
// clean-up drops it.
TEST_F(EndpointCallWiringTest, KeepaliveFollowsTheCallStates) {
    std::shared_ptr<SdpCall> call = Outgoing("keepalive");
    OnLoop([&] {
        call->SetMediaSession(std::make_shared<Session>());
        EXPECT_TRUE(call->Invite());
        // Placing the call is not enough: the manager appears once the answer has established it.
        EXPECT_EQ(call->GetKeepaliveManager(), nullptr);
    });
    EXPECT_TRUE(
        DeliverResponse(Reply(LastSent("INVITE"), 200, "b1", PcmuSdp("sendrecv", "192.0.2.2"))));
    // Held by the test as well, so the same manager can be recognised and inspected after the call
    // has ended.
    std::shared_ptr<RtpRtcpKeepaliveManager> manager;
    OnLoop([&] {
        manager = call->GetKeepaliveManager();
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->GetMode(), KEEPALIVE_MEDIA);
        EXPECT_TRUE(manager->IsActive());
    });
    // One full keep-alive period, turned from nanoseconds into whole seconds. The manager must
    // still be active after it.
    Advance(std::chrono::seconds(RtpRtcpKeepaliveManager::PERIOD_NS / 1'000'000'000LL));
    OnLoop([&] { EXPECT_TRUE(manager->IsActive()); });
    HangUp(call);
    OnLoop([&] {
        EXPECT_EQ(call->GetState(), zor::sip::FINISHED);
        // Ending the call switches the manager off but does not drop it; that takes
        // releaseKeepalive(), which the test calls by hand.
        EXPECT_EQ(call->GetKeepaliveManager(), manager);
        EXPECT_FALSE(manager->IsActive());
        call->releaseKeepalive();
        EXPECT_EQ(call->GetKeepaliveManager(), nullptr);
        manager.reset();
    });
}

// The kind of peer comes from the User-Agent and Contact of its answer.
TEST_F(EndpointCallWiringTest, PeerKindComesFromItsAnswer) {
    // One answer and what it should reveal. An empty agent means no User-Agent header, and
    // firstProduct is the name before the slash of the first product, so "Other/1.0" gives
    // "Other".
    struct Case {
        std::string contact;
        std::string agent;
        RemotePeerType type;
        bool focus;
        std::string firstProduct;
    };
    // The second row has the conference parameter without the confapi feature and is no focus.
    // Rows three and four differ just in that parameter's value, room or lobby, which separates
    // Room from ConferenceServer. The last row has a plain contact, so there the agent alone
    // decides.
    const Case cases[] = {
        {"<sip:bob@192.0.2.2>", "", RemotePeerType::Unknown, false, ""},
        {"<sip:bob@192.0.2.2>;com.zelvane.conference=\"room\"", "Brenlo-X7-ME/9.1",
         RemotePeerType::ThisEngine, false, "Brenlo-X7-ME"},
        {"<sip:bob@192.0.2.2>;+com.zelvane.confapi.v1;com.zelvane.conference=\"room\"", "Other/1.0",
         RemotePeerType::Room, true, "Other"},
        {"<sip:bob@192.0.2.2>;+com.zelvane.confapi.v1;com.zelvane.conference=\"lobby\"",
         "Other/1.0", RemotePeerType::ConferenceServer, true, "Other"},
        {"<sip:bob@192.0.2.2>", "Brenlo-X7-Conference/2.0", RemotePeerType::ConferenceServer, true,
         "Brenlo-X7-Conference"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contact + " " + c.agent);
        std::shared_ptr<SdpCall> call =
            Established("peer-" + std::to_string(n++), c.contact, c.agent);
        OnLoop([&] {
            EXPECT_EQ(call->GetRemotePeerType(), c.type);
            EXPECT_EQ(call->remote_peer_is_focus(), c.focus);
            // The media session control asks through the call's interface.
            const endpoint::IEndpointCall& asked = *call;
            EXPECT_EQ(asked.remote_peer_is_focus(), c.focus);
            std::vector<std::shared_ptr<SipProduct>> products;
            call->GetUserAgent(products);
            // The empty check comes first because front() on an empty vector is undefined; the
            // first row takes that path.
            EXPECT_EQ(products.empty() ? std::string() : products.front()->m_sProduct,
                      c.firstProduct);
            // Known big-endian peers and peers without a User-Agent.
            EXPECT_TRUE(call->DoesPeerUseBigEndianG7221());
        });
        HangUp(call);
    }
    // Without a dialog nothing is known.
    std::shared_ptr<SdpCall> call = Outgoing("no-dialog");
    OnLoop([&] {
        EXPECT_EQ(call->GetRemotePeerType(), RemotePeerType::Unknown);
        std::vector<std::shared_ptr<SipProduct>> products;
        call->GetUserAgent(products);
        EXPECT_TRUE(products.empty());
        EXPECT_TRUE(call->DoesPeerUseBigEndianG7221());
    });
}

// The far end's text author: its display name, else its URL.
TEST_F(EndpointCallWiringTest, RemoteTextAuthorIsTheDisplayNameElseTheUrl) {
    std::shared_ptr<SdpCall> call = Outgoing("text-author");
    OnLoop([&] {
        const endpoint::IEndpointCall& asked = *call;
        // The record is written directly, with no SIP exchange, and the result is read through the
        // interface.
        auto& info = call->GetCallInfo();
        info.remoteUrl = "sip:bob@192.0.2.2";
        info.remoteDisplayName = "";
        EXPECT_EQ(asked.GetRemoteTextAuthor(), "sip:bob@192.0.2.2");
        info.remoteDisplayName = "Bob Far";
        EXPECT_EQ(asked.GetRemoteTextAuthor(), "Bob Far");
        EXPECT_EQ(asked.GetTextManager(), nullptr);
    });
}

// Every call has its own translator, made by the endpoint for the contact
// user.
TEST_F(EndpointCallWiringTest, EachCallHasATranslatorForTheContactUser) {
    std::shared_ptr<SdpCall> first = Outgoing("translator-1");
    std::shared_ptr<SdpCall> second = Outgoing("translator-2");
    OnLoop([&] {
        // One entry per call, even for the same user name, so the endpoint is asked anew each time
        // and no translator is shared.
        EXPECT_EQ(ep->names, (std::vector<std::string>{"alice.desk", "alice.desk"}));
        EXPECT_EQ(first->GetSessionTranslator().GetUserName(), "alice.desk");
        EXPECT_NE(&first->GetSessionTranslator(), &second->GetSessionTranslator());
    });
}

}  // namespace
}  // namespace endpoint::test
