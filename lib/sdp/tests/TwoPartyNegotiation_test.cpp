// Two parties negotiate their whole sessions with each other through SDP
// text: audio, main video, presentation and text on real loopback UDP
// channels, then hold, resume and the removal of a stream.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "TwoPartyTranslator.h"
#include "UdpPeer.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/DisabledStream.h"
#include "zor/endpoint/PerformanceInfo.h"
#include "zor/endpoint/PresentationVideoStream.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/endpoint/TextStream.h"
#include "zor/endpoint/VideoStream.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/UdpIOChannel.h"
#include "zor/net/UdpPacketIO.h"
#include "zor/sip/SdpMediaChannel.h"

namespace endpoint {
namespace {

using test::TwoPartyTranslator;
using zor::net::inet_address;
using zor::net::IOChannelDispatcher;
using zor::net::RTPacketIO;
using zor::sip::SdpMediaChannel;
using zor::sip::SdpSession;

// Port 0 lets bind pick a free port, so the many sockets of a test do not compete for a fixed one.
const inet_address kLoopback = inet_address::from_string("127.0.0.1:0");

// Collects the datagrams a party's sockets receive.
class Receiver : public zor::net::InListener {
public:
    // Copies the bytes into a string, so nothing kept here refers to the buffer after the call
    // returns. The lock is needed because the test thread searches the same list in WaitFor.
    void OnReceived(const RTPacketIO*, const boost::asio::mutable_buffer& data,
                    const zor::net::ConnectionDesc&) override {
        std::lock_guard lock(m_mutex);
        m_texts.emplace_back(static_cast<const char*>(data.data()), data.size());
        m_changed.notify_all();
    }
    // Searches everything received so far, so a datagram that arrived before the call counts as
    // well. Returns false after five seconds without a match. Texts are not removed when found, so
    // a repeated text would match its earlier arrival.
    bool WaitFor(const std::string& text) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] {
            return std::find(m_texts.begin(), m_texts.end(), text) != m_texts.end();
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_texts;
};

// One side of the call. The streams are held here as well as in the session, so a test can still
// inspect a stream after the session has dropped it, as the text removal test does.
struct Party {
    explicit Party(const std::string& name) : translator(name, kLoopback) {}

    // First, so that it outlives the sockets that report to it.
    Receiver receiver;
    std::shared_ptr<Session> session = std::make_shared<Session>();
    std::shared_ptr<AudioStream> audio;
    std::shared_ptr<VideoStream> video;
    std::shared_ptr<PresentationVideoStream> presentation;
    std::shared_ptr<TextStream> text;
    TwoPartyTranslator translator;
};

// What one offer and its answer did, with the texts as sent.
struct Exchange {
    std::string offer;
    std::string answer;
    // -1 marks a step that was not reached. It differs from the 0 of success, so a check for 0
    // also catches a negotiation that stopped early.
    int answererCode = -1;
    int offererCode = -1;
};

// Gives each test two parties whose four streams already have bound sockets and channel records.
// No negotiation has happened yet; a test begins it with Start, or builds its own parties.
class TwoPartyNegotiation : public zor::net::test::DispatcherFixture {
protected:
    void SetUp() override {
        // The states are mirrored: Alice presents and does not receive, Bob receives and does not
        // present, so the presentation can flow in one direction only.
        Build(m_alice, KDPS_INACTIVE, KDPS_ACTIVE);
        Build(m_bob, KDPS_ACTIVE, KDPS_INACTIVE);
    }

    // A real UDP packet socket on 127.0.0.1 with a free port.
    std::shared_ptr<RTPacketIO> Socket(const std::string& name, Receiver& receiver) {
        // The call hands back the lambda's result, so the lambda has finished by then and may
        // capture the arguments by reference.
        return m_dispatcher->SyncCall([&]() -> std::shared_ptr<RTPacketIO> {
            auto socket = std::make_shared<boost::asio::ip::udp::socket>(*m_dispatcher);
            // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this
            // lambda has to return one.
            EXPECT_TRUE(zor::net::configure_socket(*socket, AF_INET));
            EXPECT_TRUE(zor::net::bind(*socket, kLoopback, false));
            auto channel = std::make_unique<zor::net::UdpIOChannel>(name, socket, AF_INET, 2048);
            auto io = std::make_shared<zor::net::UdpPacketIO>(std::move(channel), nullptr,
                                                              m_dispatcher.get());
            io->Attach(static_cast<zor::net::InListener*>(&receiver));
            return io;
        });
    }

    std::shared_ptr<StreamTransportChannels> Channels(Receiver& receiver) {
        // The records share the fixture's dispatcher without owning it.
        std::shared_ptr<IOChannelDispatcher> dispatcher(m_dispatcher.get(),
                                                        [](IOChannelDispatcher*) {});
        // RTP and RTCP get a socket each, and both report to the same receiver. Build calls this
        // four times, so a party opens eight sockets. The records must not use the dispatcher
        // after the fixture has destroyed it, as their pointer does not keep it alive.
        return std::make_shared<StreamTransportChannels>(
            zor::net::ITT_UDP, dispatcher, Socket("rtp", receiver), Socket("rtcp", receiver));
    }

    // `video` gives the main video's coding limits (the largest by default)
    // and `videoCodecs` the identifiers it offers (all when empty).
    void Build(Party& party, KDPresentationState incoming, KDPresentationState outgoing,
               std::shared_ptr<PerformanceInfo> video = nullptr,
               const std::vector<std::int32_t>& videoCodecs = {}) {
        // One settings object is shared by the four streams of a party, while each stream gets its
        // own transport channels.
        auto codecs = std::make_shared<CodecSettings>(
            zor::base::SettingsIO::CreateDummySettingsIO(CodecSettings::SETTINGS_KEY));
        auto performance = std::make_shared<MaxPerformanceInfo>();
        party.audio = std::make_shared<AudioStream>(codecs, Channels(party.receiver), KDMM_ALL);
        // The caller's limits apply to the main video alone. The presentation below takes the
        // maximum in every case, so a test can restrict one without the other.
        party.video = std::make_shared<VideoStream>(
            zor::medialib::MEDIA_STREAM_VIDEO, 0, codecs, Channels(party.receiver), KDMM_ALL,
            video != nullptr ? video : performance);
        party.presentation = std::make_shared<PresentationVideoStream>(
            codecs, Channels(party.receiver), performance);
        party.presentation->on_presentation_states(incoming, outgoing);
        party.text = std::make_shared<TextStream>(codecs, Channels(party.receiver), KDMM_ALL);
        // The identifiers are added before make_payload_list runs in the next loop, and in the
        // caller's order. An empty list adds nothing.
        for (std::int32_t identifier : videoCodecs) {
            party.video->GetOfferedCodecs().push_back(Codec{"", identifier, true});
        }
        for (const std::shared_ptr<Stream>& stream : Streams(party)) {
            stream->make_payload_list();
            party.session->AddStream(stream);
        }
    }

    // The order here is the order in which streams join the session and so of their channel
    // numbers: audio 0, video 1, presentation 2, text 3. Tests rely on it when they index the
    // expected table or look up channel 3.
    static std::vector<std::shared_ptr<Stream>> Streams(const Party& party) {
        return {party.audio, party.video, party.presentation, party.text};
    }

    // The offerer's session as SDP text to the answerer and the answer back.
    Exchange Negotiate(Party& offerer, Party& answerer) {
        // Both descriptions travel as text, so what the other side processes is what survived
        // writing and parsing, not the sender's objects. The texts are kept for the tests to
        // search.
        Exchange exchange;
        auto offer = TwoPartyTranslator::ThroughText(
            *offerer.translator.CreateOffer(*offerer.session), &exchange.offer);
        EXPECT_TRUE(offer) << exchange.offer;
        // Without a parsed offer there is nothing to process, so both codes stay at -1 and the
        // caller's check on them fails too.
        if (!offer) {
            return exchange;
        }
        // The last argument is true for an offer and false for an answer. A nonzero code does not
        // stop the exchange: the answer is still created, which the text removal test needs, since
        // there the answerer reports a removed channel and answers all the same.
        exchange.answererCode = answerer.translator.ProcessRemote(*offer, *answerer.session, true);
        auto answer = TwoPartyTranslator::ThroughText(
            *answerer.translator.CreateAnswer(*answerer.session), &exchange.answer);
        EXPECT_TRUE(answer) << exchange.answer;
        if (!answer) {
            return exchange;
        }
        exchange.offererCode = offerer.translator.ProcessRemote(*answer, *offerer.session, false);
        return exchange;
    }

    // Only the first offer is preceded by on_create_offer. The later offers for hold, resume and
    // removal call Negotiate directly on the sessions set up here.
    Exchange Start() {
        m_alice.session->on_create_offer();
        return Negotiate(m_alice, m_bob);
    }

    Party m_alice{"alice"};
    Party m_bob{"bob"};
};

// Gives one line per failure, such as "channel 3: Channel removed", and an empty string when there
// are none. Meant for assertion messages.
std::string Describe(const TwoPartyTranslator& translator) {
    std::string text;
    for (const auto& failure : translator.Failures()) {
        text += "channel " + std::to_string(failure.channel) + ": " + failure.text + "\n";
    }
    return text;
}

// The m= line of a description in a body and its lines up to the next one.
std::string Section(const std::string& body, const std::string& mLineStart) {
    // Finds the first match, so for "m=video " it returns the earliest video description in the
    // body. A medium that does not occur gives an empty string, in which a search for an unwanted
    // line finds nothing either; callers making such a check must rule out the empty case first.
    const auto begin = body.find(mLineStart);
    if (begin == std::string::npos) {
        return {};
    }
    const auto end = body.find("\r\nm=", begin);
    // Adding 2 keeps the CRLF that ends the section. With "m=text 0 RTP/AVP 0" at the start of a
    // body, the CRLF before the next m= is at 18 and the length becomes 20. The last section runs
    // to the end of the body.
    return body.substr(begin, end == std::string::npos ? std::string::npos : end + 2 - begin);
}

TEST_F(TwoPartyNegotiation, OfferAndAnswerNegotiateEveryStream) {
    const Exchange exchange = Start();
    // Both codes must be 0 before any stream is looked at, since the addresses, modes and payloads
    // below are results of a completed exchange.
    ASSERT_EQ(exchange.answererCode, 0) << Describe(m_bob.translator);
    ASSERT_EQ(exchange.offererCode, 0) << Describe(m_alice.translator) << exchange.answer;
    // What each side sends with: the first format of the peer's list, on
    // the peer's number; the presentation goes from Alice to Bob only.
    struct Expected {
        const char* encoding;
        unsigned int payloadType;
        KDMediaMode alice;
        KDMediaMode bob;
    };
    // Rows follow the order of Streams, so row i describes alice[i] and bob[i]. The third row, the
    // presentation, is the one with different modes on the two sides.
    const Expected expected[] = {
        {"opus", 120, KDMM_SENDRECV, KDMM_SENDRECV},
        {"H264", 101, KDMM_SENDRECV, KDMM_SENDRECV},
        {"H264", 101, KDMM_SENDONLY, KDMM_RECVONLY},
        {"t140", 98, KDMM_SENDRECV, KDMM_SENDRECV},
    };
    const auto alice = Streams(m_alice);
    const auto bob = Streams(m_bob);
    // A third socket sends the probes, so they show that a negotiated address leads to a bound
    // socket without involving the streams' own sending.
    zor::net::test::UdpPeer peer(kLoopback);
    for (std::size_t i = 0; i < alice.size(); ++i) {
        SCOPED_TRACE(Stream::KindText(alice[i]->GetKind()));
        EXPECT_EQ(alice[i]->GetChannelNumber(), static_cast<int>(i));
        EXPECT_EQ(bob[i]->GetChannelNumber(), static_cast<int>(i));
        // Each side sends to the other side's real loopback ports.
        EXPECT_NE(alice[i]->localRTPv4Port(), 0);
        EXPECT_EQ(
            alice[i]->GetRemoteRtpAddress(),
            inet_address::from_string("127.0.0.1:" + std::to_string(bob[i]->localRTPv4Port())));
        EXPECT_EQ(
            bob[i]->GetRemoteRtpAddress(),
            inet_address::from_string("127.0.0.1:" + std::to_string(alice[i]->localRTPv4Port())));
        auto aliceSends = alice[i]->GetHighestPrioritySendableCodecPayload();
        auto bobSends = bob[i]->GetHighestPrioritySendableCodecPayload();
        // Checked before the pointers are used below. Bob's presentation has a sendable payload
        // too, although his mode is receive-only: the direction does not empty the list.
        ASSERT_TRUE(aliceSends);
        ASSERT_TRUE(bobSends);
        EXPECT_EQ(aliceSends->get_encoding_name(), expected[i].encoding);
        EXPECT_EQ(bobSends->get_encoding_name(), expected[i].encoding);
        EXPECT_EQ(aliceSends->GetPayloadType(), expected[i].payloadType);
        EXPECT_EQ(bobSends->GetPayloadType(), expected[i].payloadType);
        EXPECT_EQ(alice[i]->GetActualMode(), expected[i].alice);
        EXPECT_EQ(bob[i]->GetActualMode(), expected[i].bob);
        // The negotiated addresses reach the other side's real sockets.
        const std::string packet = std::string("to bob ") + Stream::KindText(alice[i]->GetKind());
        // Alice's remote address is where Bob listens, so this probe must turn up at Bob's
        // receiver, and the one for Bob's remote address at Alice's.
        peer.SendTo(alice[i]->GetRemoteRtpAddress(), packet);
        EXPECT_TRUE(m_bob.receiver.WaitFor(packet));
        const std::string back = std::string("to alice ") + Stream::KindText(bob[i]->GetKind());
        peer.SendTo(bob[i]->GetRemoteRtpAddress(), back);
        EXPECT_TRUE(m_alice.receiver.WaitFor(back));
    }
}

// A decoder and no encoder: video can be received, not sent.
class DecoderOnly : public PerformanceInfo {
public:
    // Empty limits stand for no encoding at all. The argument is ignored, so the answer is the
    // same for main video and presentation.
    PerformanceLimits GetEncoderLimits(bool /*presentation*/) const override { return {}; }
    PerformanceLimits GetDecoderLimits() const override {
        return MaxPerformanceInfo().GetDecoderLimits();
    }
};

// A party that cannot send video, as offerer or answerer, offers and answers
// its video receive-only; the peer only sends it, and repair data is not
// sent without a codec it protects.
TEST_F(TwoPartyNegotiation, VideoWithoutAnEncoderIsOnlyReceived) {
    // Both roles are tried, because the offerer states its direction before it knows the peer,
    // while the answerer fits its direction to the offer.
    for (const bool carolOffers : {false, true}) {
        SCOPED_TRACE(carolOffers ? "carol offers" : "carol answers");
        // New parties in each round, so nothing negotiated in the first carries over into the
        // second.
        Party alice("alice");
        Party carol("carol");
        Build(alice, KDPS_INACTIVE, KDPS_INACTIVE);
        // Carol lists two H264 variants and the repair format, so the test can tell an ordinary
        // codec from one that only protects another. Alice gets no list and keeps the defaults.
        Build(carol, KDPS_INACTIVE, KDPS_INACTIVE, std::make_shared<DecoderOnly>(),
              {CodecSettings::VIDEO_H264, CodecSettings::VIDEO_H264_AVC_PM1,
               CodecSettings::VIDEO_XULPFEC});
        Party& offerer = carolOffers ? carol : alice;
        Party& answerer = carolOffers ? alice : carol;
        offerer.session->on_create_offer();
        const Exchange exchange = Negotiate(offerer, answerer);
        ASSERT_EQ(exchange.answererCode, 0) << Describe(answerer.translator);
        ASSERT_EQ(exchange.offererCode, 0) << Describe(offerer.translator);
        const std::string carolSent = carolOffers ? exchange.offer : exchange.answer;
        const std::string aliceSent = carolOffers ? exchange.answer : exchange.offer;
        EXPECT_NE(Section(carolSent, "m=video ").find("a=recvonly\r\n"), std::string::npos)
            << carolSent;
        // Only an answer can be expected to say sendonly here. When Alice offers, she has not yet
        // heard that Carol sends no video, so her text proves nothing about it; her actual mode is
        // checked below in both rounds.
        if (carolOffers) {
            EXPECT_NE(Section(aliceSent, "m=video ").find("a=sendonly\r\n"), std::string::npos)
                << aliceSent;
        }
        EXPECT_EQ(carol.video->GetActualMode(), KDMM_RECVONLY);
        EXPECT_FALSE(carol.video->IsActuallySending());
        EXPECT_TRUE(carol.video->IsActuallyReceiving());
        EXPECT_EQ(carol.video->GetHighestPrioritySendableCodecPayload(), nullptr);
        // Entries may remain in the sendable list, so each one's active flag is checked. This
        // covers the repair format, which a check of the highest priority codec alone could miss.
        for (const auto& payload : carol.video->GetSendablePayloads()) {
            EXPECT_FALSE(payload->IsActive()) << payload->get_encoding_name();
        }
        EXPECT_EQ(alice.video->GetActualMode(), KDMM_SENDONLY);
        EXPECT_TRUE(alice.video->IsActuallySending());
        EXPECT_FALSE(alice.video->IsActuallyReceiving());
        // Carol still receives the repair data that protects what she receives.
        EXPECT_NE(Section(carolSent, "m=video ").find("x-ulpfecuc/90000"), std::string::npos)
            << carolSent;
        // The other media are untouched.
        for (const Party* party : {&alice, &carol}) {
            EXPECT_EQ(party->audio->GetActualMode(), KDMM_SENDRECV);
            EXPECT_EQ(party->text->GetActualMode(), KDMM_SENDRECV);
        }
    }
}

TEST_F(TwoPartyNegotiation, HoldAndResume) {
    ASSERT_EQ(Start().offererCode, 0);

    // Changes Alice's session alone. Bob learns of the hold from the direction lines of the next
    // offer.
    m_alice.session->ApplyLocalHold(false);
    const Exchange hold = Negotiate(m_alice, m_bob);
    ASSERT_EQ(hold.answererCode, 0) << hold.offer;
    ASSERT_EQ(hold.offererCode, 0) << hold.answer;
    // Audio, video and text: Alice only sends, Bob only receives.
    for (const char* media : {"m=audio ", "m=video ", "m=text "}) {
        SCOPED_TRACE(media);
        EXPECT_NE(Section(hold.offer, media).find("a=sendonly\r\n"), std::string::npos)
            << hold.offer;
        EXPECT_NE(Section(hold.answer, media).find("a=recvonly\r\n"), std::string::npos)
            << hold.answer;
    }
    EXPECT_EQ(m_alice.audio->GetActualMode(), KDMM_SENDONLY);
    EXPECT_EQ(m_alice.video->GetActualMode(), KDMM_SENDONLY);
    EXPECT_EQ(m_alice.text->GetActualMode(), KDMM_SENDONLY);
    EXPECT_EQ(m_bob.audio->GetActualMode(), KDMM_RECVONLY);
    EXPECT_EQ(m_bob.video->GetActualMode(), KDMM_RECVONLY);
    EXPECT_EQ(m_bob.text->GetActualMode(), KDMM_RECVONLY);
    // The same hold seen from both ends: local for Alice, who applied it, and remote for Bob, who
    // was told of it by the offer.
    EXPECT_TRUE(m_alice.session->IsInLocalHold());
    EXPECT_TRUE(m_bob.session->IsInRemoteHold());
    // Alice still sends to Bob's ports.
    EXPECT_EQ(m_alice.audio->GetRemoteRtpAddress().port(), m_bob.audio->localRTPv4Port());

    m_alice.session->ApplyLocalResume();
    const Exchange resume = Negotiate(m_alice, m_bob);
    ASSERT_EQ(resume.answererCode, 0) << resume.offer;
    ASSERT_EQ(resume.offererCode, 0) << resume.answer;
    for (const char* media : {"m=audio ", "m=video ", "m=text "}) {
        SCOPED_TRACE(media);
        for (const std::string& body : {resume.offer, resume.answer}) {
            const std::string section = Section(body, media);
            // An empty section would pass both searches below without proving anything.
            ASSERT_FALSE(section.empty()) << body;
            // "only\r\n" is the common end of sendonly and recvonly, so one search rules out both.
            // The test does not demand a=sendrecv, as SDP takes that direction when none is given.
            EXPECT_EQ(section.find("only\r\n"), std::string::npos) << body;
            EXPECT_EQ(section.find("a=inactive"), std::string::npos) << body;
        }
    }
    for (const Party* party : {&m_alice, &m_bob}) {
        EXPECT_EQ(party->audio->GetActualMode(), KDMM_SENDRECV);
        EXPECT_EQ(party->video->GetActualMode(), KDMM_SENDRECV);
        EXPECT_EQ(party->text->GetActualMode(), KDMM_SENDRECV);
        EXPECT_TRUE(party->audio->IsActuallySending());
    }
    EXPECT_FALSE(m_alice.session->IsInLocalHold());
    EXPECT_FALSE(m_bob.session->IsInRemoteHold());
    // The presentation keeps its one direction throughout.
    EXPECT_EQ(m_alice.presentation->GetActualMode(), KDMM_SENDONLY);
    // Resume must not widen a stream that was one-way before the hold: Bob still only receives
    // here.
    EXPECT_EQ(m_bob.presentation->GetActualMode(), KDMM_RECVONLY);
}

TEST_F(TwoPartyNegotiation, ReofferWithoutTextIsAnsweredWithADisabledText) {
    ASSERT_EQ(Start().offererCode, 0);

    // Alice drops the text stream; its description stays in place with port 0.
    auto removed = std::make_shared<DisabledStream>(m_alice.text.get());
    // The placeholder takes over the media name, transport and channel number while the text
    // stream still has them. Removal can clear the number, as the check for CHANNEL_NONE on Bob's
    // stream shows.
    removed->SetMediaName(m_alice.text->GetMediaName());
    removed->SetTransport(m_alice.text->GetTransport());
    removed->SetChannelNumber(m_alice.text->GetChannelNumber());
    // The text stream leaves before the placeholder joins, so channel 3 is not claimed by two
    // streams at once.
    m_alice.session->DeleteStream(m_alice.text);
    m_alice.session->AddStream(removed);

    const Exchange exchange = Negotiate(m_alice, m_bob);
    // Offer/answer rules forbid dropping an m= line in a later offer, because descriptions are
    // matched by position. Port 0 marks the medium as gone and keeps its place.
    EXPECT_NE(exchange.offer.find("m=text 0 RTP/AVP 0\r\n"), std::string::npos) << exchange.offer;

    // Bob: "Channel removed" for the text description, the others stay.
    EXPECT_EQ(exchange.answererCode, Stream::RESULT_CHANNEL_REMOVED);
    ASSERT_EQ(m_bob.translator.Failures().size(), 1u);
    EXPECT_EQ(m_bob.translator.Failures()[0].channel, 3u);
    EXPECT_EQ(m_bob.translator.Failures()[0].text, "Channel removed");
    // Bob's original text stream is reached through the party. The session now has a disabled
    // stream on channel 3 instead, checked next.
    EXPECT_EQ(m_bob.text->GetChannelNumber(), Stream::CHANNEL_NONE);
    EXPECT_EQ(m_bob.text->GetActualMode(), KDMM_INACTIVE);
    auto placeholder = m_bob.session->GetStreamByChannelNumber(3);
    ASSERT_TRUE(placeholder);
    EXPECT_TRUE(placeholder->IsDisabled());

    // Its answer: port 0 with the original media type, nothing else.
    const std::string text = Section(exchange.answer, "m=text ");
    // The text description is the last one, so the section runs to the end of the body. Equality
    // therefore shows both that it has no attribute lines and that nothing follows it.
    EXPECT_EQ(text, "m=text 0 RTP/AVP 0\r\n") << exchange.answer;
    auto answer = SdpSession::Scan(exchange.answer);
    ASSERT_TRUE(answer);
    // Scan returns a plain pointer; the unique_ptr takes it over right after the null check, so a
    // later failing ASSERT still releases it.
    std::unique_ptr<SdpSession> parsed(answer);
    // Four descriptions must remain, or index 3 below would be out of range.
    ASSERT_EQ(parsed->m_MediaChannels.size(), 4u);
    EXPECT_EQ(parsed->m_MediaChannels[3]->m_nMediaType, SdpMediaChannel::MEDIA_TEXT);
    EXPECT_EQ(parsed->m_MediaChannels[3]->m_nPort, 0u);

    // Audio, video and presentation carry on on both sides.
    EXPECT_EQ(m_bob.audio->GetActualMode(), KDMM_SENDRECV);
    EXPECT_EQ(m_alice.audio->GetActualMode(), KDMM_SENDRECV);
    EXPECT_EQ(m_alice.video->GetActualMode(), KDMM_SENDRECV);
    EXPECT_EQ(m_bob.presentation->GetActualMode(), KDMM_RECVONLY);

    // Alice's own placeholder takes the answered m=text back.
    EXPECT_EQ(exchange.offererCode, 0);
    EXPECT_TRUE(m_alice.translator.Failures().empty()) << Describe(m_alice.translator);
    // Compares pointers: the very placeholder added above must still hold channel 3, not a new one
    // created while the answer was processed.
    EXPECT_EQ(m_alice.session->GetStreamByChannelNumber(3), removed);
    EXPECT_EQ(m_alice.session->GetStreams().size(), 4u);
}

}  // namespace
}  // namespace endpoint
