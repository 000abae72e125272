// A stream's ICE state: the credentials and candidates it writes into its
// media description, the peer's it reads back, and the host candidates it
// reports for gathering.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "StreamTestSupport.h"
#include "TestFiles.h"
#include "zor/endpoint/IAllowedHostAddresses.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/fwt/IceCandidateQueryHandler.h"
#include "zor/net/RTPacketIO.h"
#include "zor/sip/SdpIceCandidate.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SdpValues.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipValues.h"

using endpoint::IceStream;
using endpoint::Session;
using endpoint::Stream;
using endpoint::test::TestStream;
using zor::fwt::IceCandidate;
using zor::net::inet_address;
using zor::sip::SdpMediaChannel;
using zor::sip::SdpSession;

namespace {

constexpr auto kInfo = zor::log::Priority::Info;
constexpr auto kNotice = zor::log::Priority::Notice;
constexpr auto kWarn = zor::log::Priority::Warn;

// Has a default constructor so that a test can declare a stream in one line and the case tables
// can take it by reference in their prepare functions.
class AudioStream : public TestStream {
public:
    AudioStream() : TestStream(zor::medialib::MEDIA_STREAM_AUDIO, 1) {}
};

// Builds a candidate from plain values. Component and type are integers cast to their enums; the
// printed lines show type 1 as host and 2 as srflx. The base address is set to the candidate's own
// address even for a reflexive one, and the address flag stays false, also for active TCP.
std::shared_ptr<IceCandidate> Candidate(std::int32_t component,
                                        zor::net::InetTransportType transport, const char* address,
                                        std::int32_t type, const char* foundation,
                                        std::uint32_t priority, const char* related = nullptr) {
    auto c = std::make_shared<IceCandidate>();
    c->component = static_cast<zor::fwt::IceComponentType>(component);
    c->transportType = transport;
    c->address = zor::fwt::IceInetAddress(inet_address::from_string(address), false);
    c->type = static_cast<zor::fwt::IceCandidateType>(type);
    c->baseAddress = c->address;
    c->foundation = foundation;
    c->priority = priority;
    if (related != nullptr) {
        c->relatedAddress = inet_address::from_string(related);
    }
    c->carrierTransport = transport;
    return c;
}

// Our gathered state: host and server-reflexive UDP, an active TCP and an
// IPv6 host candidate, defaults on the first two.
void FillLocal(IceStream& ice) {
    // Leaves the state field alone, so filling a stream that was switched off does not switch it
    // on again; one of the reading tests relies on that.
    ice.localUserFragment = "8hhY";
    ice.localPassword = "asd88fgpdd777uzjYhagZg";
    // Tests pick entries by position: 0 and 1 are the RTP and RTCP host candidates, 2 the
    // reflexive, 3 the TCP and 4 the IPv6 one. The UDP priorities follow the ICE formula: a host
    // with type preference 126, local preference 65535 and component 1 gives 126 * 2^24 + 65535 *
    // 2^8 + 255 = 2130706431, and component 2 gives one less.
    ice.localCandidates = {
        Candidate(1, zor::net::ITT_UDP, "192.0.2.1:5000", 1, "1", 2130706431),
        Candidate(2, zor::net::ITT_UDP, "192.0.2.1:5001", 1, "1", 2130706430),
        Candidate(1, zor::net::ITT_UDP, "198.51.100.7:61000", 2, "2", 1694498815, "192.0.2.1:5000"),
        Candidate(1, zor::net::ITT_TCP_ACTIVE, "192.0.2.1:9", 1, "3", 1518280447),
        Candidate(1, zor::net::ITT_UDP, "[2001:db8::5]:5000", 1, "4", 2130706175),
    };
    // The defaults share their objects with the candidate list, one for each component.
    ice.defaultCandidates = {ice.localCandidates[0], ice.localCandidates[1]};
}

// The stream's whole media description in a session printed as text.
std::string WriteBody(Stream& stream, Session& session, bool isOffer) {
    // The session-level address and port 5000 are placeholders that the stream may override: a
    // default candidate for component 1 moves the port on the m= line and adds a c= line to the
    // media description.
    SdpSession body(1, 1, "-", SipHost(inet_address::from_string("192.0.2.1")));
    body.m_pConnection =
        std::make_unique<zor::sip::SdpConnectionInfo>(inet_address::from_string("192.0.2.1"));
    auto description = std::make_shared<SdpMediaChannel>(SdpMediaChannel::MEDIA_AUDIO, 5000);
    description->SetTransport(stream.GetTransport());
    description->m_Formats = {0};
    // The stream has to fill the description before the body is printed, since the text is taken
    // from the finished object.
    stream.on_create_channel(description.get(), session, isOffer);
    body.m_MediaChannels.push_back(description);
    SipStringPrinter printer;
    body.Print(printer);
    return printer.TakeText();
}

// Takes ownership of the scanned session. A body without media is recorded as a non-fatal failure
// and returned as null, because fatal googletest assertions need a function returning void;
// callers therefore assert on the result before they use it.
std::unique_ptr<SdpSession> Parse(const std::string& text) {
    std::unique_ptr<SdpSession> session(SdpSession::Scan(text));
    if (!session || session->m_MediaChannels.empty()) {
        ADD_FAILURE() << "no media description in:\n" << text;
        return nullptr;
    }
    return session;
}

// A remote audio body with these session-level and media-level lines.
std::unique_ptr<SdpSession> Remote(const std::vector<std::string>& sessionLines,
                                   const std::vector<std::string>& mediaLines) {
    // Position decides the level of a line: sessionLines go before the m= line and hold for the
    // whole body, mediaLines go after it and belong to the audio description alone.
    std::string text =
        "v=0\r\no=- 1 1 IN IP4 192.0.2.10\r\ns=-\r\nc=IN IP4 192.0.2.10\r\nt=0 0\r\n";
    for (const std::string& line : sessionLines) {
        text += line + "\r\n";
    }
    text += "m=audio 5000 RTP/AVP 0\r\n";
    for (const std::string& line : mediaLines) {
        text += line + "\r\n";
    }
    return Parse(text);
}

// Element 0 is the user fragment and element 1 the password; some cases send just one of them. The
// default arguments of Stored repeat these values and have to change with them.
const std::vector<std::string> kCredentials = {"a=ice-ufrag:F7gI",
                                               "a=ice-pwd:x9cml/YzichV2+XlhiMu8g"};

std::vector<std::string> WithCredentials(std::vector<std::string> lines) {
    lines.insert(lines.begin(), kCredentials.begin(), kCredentials.end());
    return lines;
}

// Reads the first media description only and returns the stream's result code: 0 when the
// attributes were handled, also if ICE ends up unused, and 1 for a bad remote-candidates line.
int ReadIce(Stream& stream, const SdpSession& remote, Session& session, bool remoteIsOffer) {
    return stream.on_process_ice_candidates_attr(remote, *remote.m_MediaChannels.front(), session,
                                                 remoteIsOffer);
}

// The remote candidates stored under the test credentials.
const IceStream::CandidateList* Stored(const IceStream& ice, const std::string& ufrag = "F7gI",
                                       const std::string& pwd = "x9cml/YzichV2+XlhiMu8g") {
    // Null means that no set is stored under this pair, which differs from a set with an empty
    // list. The pointer leads into the stream's own map, so it must not be used after another read
    // that may drop the entry.
    const auto it = ice.remoteCredentials.find({ufrag, pwd});
    return it == ice.remoteCredentials.end() ? nullptr : &it->second.candidates;
}

std::string Describe(const IceCandidate& c) {
    return c.foundation + " " + std::to_string(c.component) + " " +
           zor::net::ToString(c.transportType) + " " + std::to_string(c.priority) + " " +
           c.address.to_string() + " " + std::to_string(c.type) +
           (c.address.GetFlag() ? " act" : "");
}

std::vector<std::string> Describe(const IceStream::CandidateList& list) {
    std::vector<std::string> out;
    for (const auto& c : list) {
        out.push_back(Describe(*c));
    }
    return out;
}

// --- Writing ---

TEST(StreamIceWriting, NoIceLinesUntilTheLocalStateIsFilled) {
    // Each case breaks one condition for ICE and leaves the others intact, so a check that goes
    // missing in the writer shows up under its own name. The prepare functions capture nothing,
    // which lets them convert to plain function pointers.
    struct Case {
        const char* name;
        void (*prepare)(AudioStream&);
    };
    const Case cases[] = {
        {"no state", [](AudioStream& s) { s.SetIceStream(nullptr); }},
        {"fresh state", [](AudioStream&) {}},
        {"no user fragment",
         [](AudioStream& s) {
             FillLocal(*s.GetIceStream());
             s.GetIceStream()->localUserFragment.clear();
         }},
        {"no password",
         [](AudioStream& s) {
             FillLocal(*s.GetIceStream());
             s.GetIceStream()->localPassword.clear();
         }},
        {"no candidates",
         [](AudioStream& s) {
             FillLocal(*s.GetIceStream());
             s.GetIceStream()->localCandidates.clear();
         }},
        {"switched off",
         [](AudioStream& s) {
             // Credentials and candidates are complete here; the state alone keeps the ICE lines
             // out.
             FillLocal(*s.GetIceStream());
             s.GetIceStream()->state = IceStream::NOT_USED;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioStream stream;
        // Asking for multiplexing gives the a=rtcp-mux line but does not remove a=rtcp; that takes
        // multiplexing in use, which another test covers.
        stream.SetRtcpMuxWanted(true);
        c.prepare(stream);
        EXPECT_FALSE(stream.IsIceInUse());
        Session session;
        SdpMediaChannel description(SdpMediaChannel::MEDIA_AUDIO, 5000);
        stream.on_create_channel(&description, session, true);
        // Without ICE the offer's RTCP port is the next one.
        EXPECT_EQ((std::vector<std::string>{"a=rtcp-mux", "a=rtcp:5001"}),
                  endpoint::test::AttributeLines(description));
        // The caller's port and the missing media-level address must stay untouched when ICE
        // writes nothing.
        EXPECT_FALSE(description.m_pConnection);
        EXPECT_EQ(5000u, description.m_nPort);
    }
}

TEST(StreamIceWriting, CredentialsCandidatesAndDefaultAddresses) {
    AudioStream stream;
    FillLocal(*stream.GetIceStream());
    // A later default of a component wins: the reflexive address goes into c= and m=.
    stream.GetIceStream()->defaultCandidates.push_back(stream.GetIceStream()->localCandidates[2]);
    Session session;
    const std::string text = WriteBody(stream, session, true);
    // Searches for one unbroken block, so the order of the lines is checked along with their
    // content. IPv6 addresses are written without brackets, and only the reflexive candidate has
    // raddr and rport.
    EXPECT_NE(std::string::npos,
              text.find("m=audio 61000 RTP/AVP 0\r\n"
                        "c=IN IP4 198.51.100.7\r\n"
                        "a=ice-ufrag:8hhY\r\n"
                        "a=ice-pwd:asd88fgpdd777uzjYhagZg\r\n"
                        "a=candidate:1 1 UDP 2130706431 192.0.2.1 5000 typ host\r\n"
                        "a=candidate:1 2 UDP 2130706430 192.0.2.1 5001 typ host\r\n"
                        "a=candidate:2 1 UDP 1694498815 198.51.100.7 61000 typ srflx raddr "
                        "192.0.2.1 rport 5000\r\n"
                        "a=candidate:3 1 TCP-ACT 1518280447 192.0.2.1 9 typ host\r\n"
                        "a=candidate:4 1 UDP 2130706175 2001:db8::5 5000 typ host\r\n"
                        "a=rtcp:5001 IN IP4 192.0.2.1\r\n"))
        << text;
    // The attribute needs selected pairs, and none are set here.
    EXPECT_EQ(std::string::npos, text.find("remote-candidates")) << text;

    // Our own lines read back as the same candidates.
    const auto parsed = Parse(text);
    ASSERT_TRUE(parsed);
    // These are the candidates of the SDP layer, with transport and address still as text, not the
    // zor::fwt ones that the stream stores.
    std::vector<std::shared_ptr<const zor::sip::IceCandidate>> lines;
    parsed->m_MediaChannels.front()->GetIceCandidates(lines);
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ("TCP-ACT", lines[3]->transport);
    EXPECT_EQ(inet_address::from_string("192.0.2.1:5000"), lines[2]->relatedAddress);
    EXPECT_EQ("2001:db8::5", lines[4]->address);
}

TEST(StreamIceWriting, Ipv6CandidatesOnTheirOwnLinesWhenAsked) {
    AudioStream stream;
    FillLocal(*stream.GetIceStream());
    stream.SetIpv6CandidatesAsLegacy(true);
    Session session;
    SdpMediaChannel description(SdpMediaChannel::MEDIA_AUDIO, 5000);
    // Calls the ICE hook alone, so the description holds nothing but its lines: two credentials,
    // five candidates and a=rtcp make eight.
    stream.on_create_ice_candidates_attr(&description, session, true);
    const auto lines = endpoint::test::AttributeLines(description);
    ASSERT_EQ(8u, lines.size());
    EXPECT_EQ("a=candidate:1 1 UDP 2130706431 192.0.2.1 5000 typ host", lines[2]);
    // The IPv6 candidate keeps its place as the fifth one; only the attribute name changes.
    EXPECT_EQ("a=x-candidate-ipv6:4 1 UDP 2130706175 2001:db8::5 5000 typ host", lines[6]);
}

// The default RTCP candidate is the same in each case, host port 5001. The mode decides whether
// its address follows the port, and multiplexing in use drops the line, since RTCP then has no
// port of its own.
TEST(StreamIceWriting, RtcpDefaultByCompatibilityModeAndMux) {
    struct Case {
        const char* name;
        KDSIPCompatibilityMode mode;
        bool muxInUse;
        const char* rtcp;  // "" for no a=rtcp line
    };
    const Case cases[] = {
        {"standard", KDCM_Standard, false, "a=rtcp:5001 IN IP4 192.0.2.1"},
        {"Lync takes the port alone", KDCM_LyncServer, false, "a=rtcp:5001"},
        {"rtcp-mux in use", KDCM_Standard, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioStream stream;
        stream.sip_compatibility_mode(c.mode);
        stream.SetRtcpMuxWanted(c.muxInUse);
        stream.SetRtcpMuxInUse(c.muxInUse);
        FillLocal(*stream.GetIceStream());
        Session session;
        SdpMediaChannel description(SdpMediaChannel::MEDIA_AUDIO, 5000);
        stream.on_create_channel(&description, session, true);
        std::vector<std::string> rtcp;
        for (const std::string& line : endpoint::test::AttributeLines(description)) {
            // A prefix test: rfind starting at position 0 can match only at the beginning. The
            // colon keeps a=rtcp-mux out.
            if (line.rfind("a=rtcp:", 0) == 0) {
                rtcp.push_back(line);
            }
        }
        EXPECT_EQ(*c.rtcp ? std::vector<std::string>{c.rtcp} : std::vector<std::string>{}, rtcp);
    }
}

TEST(StreamIceWriting, SelectedPairsGiveTheDefaultsAndRemoteCandidates) {
    AudioStream stream;
    IceStream& ice = *stream.GetIceStream();
    FillLocal(ice);
    // Each pair names a component, our local candidate and the peer's address. The pair for
    // component 1 uses the reflexive candidate while the default list still names the host one,
    // which shows that a selected pair goes before the defaults.
    ice.selectedPairs = {
        {1, ice.localCandidates[2], inet_address::from_string("203.0.113.4:7000")},
        {2, ice.localCandidates[1], inet_address::from_string("203.0.113.4:7001")},
    };
    Session session;
    SdpMediaChannel description(SdpMediaChannel::MEDIA_AUDIO, 5000);
    stream.on_create_ice_candidates_attr(&description, session, true);
    const auto lines = endpoint::test::AttributeLines(description);
    // Two credentials, five candidates, then a=remote-candidates and a=rtcp make nine.
    ASSERT_EQ(9u, lines.size());
    EXPECT_EQ("a=remote-candidates:1 203.0.113.4 7000 2 203.0.113.4 7001", lines[7]);
    EXPECT_EQ("a=rtcp:5001 IN IP4 192.0.2.1", lines[8]);
    ASSERT_TRUE(description.m_pConnection);
    EXPECT_EQ("198.51.100.7", description.m_pConnection->GetAddress().to_address_string());
    EXPECT_EQ(61000u, description.m_nPort);
}

// --- Reading ---

TEST(StreamIceReading, AcceptsUdpAndTcpCandidatesSortedByPriority) {
    zor::net::test::LogCapture log("audio.stream");
    const auto remote = Remote(
        {}, WithCredentials({
                "a=candidate:1 1 UDP 2130706431 192.0.2.10 5000 typ host",
                "a=candidate:2 1 UDP 1694498815 198.51.100.3 61000 typ srflx raddr 192.0.2.10 "
                "rport 5000",
                "a=candidate:3 2 UDP 2130706430 192.0.2.10 5001 typ host",
                "a=candidate:4 1 TCP 1518280447 192.0.2.10 9 typ host tcptype active",
                "a=candidate:5 1 TCP 1518214911 192.0.2.10 0 typ host tcptype active",
                "a=candidate:6 1 TCP 1518214911 192.0.2.10 0 typ host tcptype passive",
                "a=candidate:7 1 TCP 1518149375 192.0.2.10 5002 typ host tcptype so",
                "a=candidate:8 3 UDP 100 192.0.2.10 5004 typ host",
                "a=candidate:9 1 UDP 100 abc.local 5004 typ host",
                "a=candidate:10 1 UDP 100 0.0.0.0 5004 typ host",
                "a=candidate:11 1 UDP 100 192.0.2.10 70000 typ host",
                "a=candidate:12 1 TCP-ACT 7 192.0.2.99 9 typ relay raddr 192.0.2.10 rport 5000",
                "a=candidate:13 1 udp 2130706431 192.0.2.11 5006 typ host",
                "a=candidate:14 1 tcp-pass 6 192.0.2.10 5008 typ host",
            }));
    ASSERT_TRUE(remote);
    AudioStream stream;
    Session session;
    ASSERT_EQ(0, ReadIce(stream, *remote, session, true));

    const IceStream& ice = *stream.GetIceStream();
    // All lines share one pair of credentials, so they end up in a single entry.
    ASSERT_EQ(1u, ice.remoteCredentials.size());
    const auto* stored = Stored(ice);
    ASSERT_NE(nullptr, stored);
    // Equal priorities: the later line goes first. Active TCP host
    // addresses carry the flag, the relayed one does not.
    EXPECT_EQ((std::vector<std::string>{
                  "13 1 UDP 2130706431 192.0.2.11:5006 1",
                  "1 1 UDP 2130706431 192.0.2.10:5000 1",
                  "3 2 UDP 2130706430 192.0.2.10:5001 1",
                  "2 1 UDP 1694498815 198.51.100.3:61000 2",
                  "4 1 TCP-ACT 1518280447 192.0.2.10:9 1 act",
                  "5 1 TCP-ACT 1518214911 192.0.2.10:0 1 act",
                  "12 1 TCP-ACT 7 192.0.2.99:9 8",
                  "14 1 TCP-PASS 6 192.0.2.10:5008 1",
              }),
              Describe(*stored));
    // The entry repeats the credentials that also form its key, and the two must agree.
    const auto& entry = ice.remoteCredentials.begin()->second;
    EXPECT_EQ("F7gI", entry.userFragment);
    EXPECT_EQ("x9cml/YzichV2+XlhiMu8g", entry.password);

    // Whole lists are compared for each priority, so an additional notice would fail the test as
    // surely as a missing one.
    EXPECT_EQ((std::vector<std::string>{
                  "Rejecting ICE candidate {candidate:7 1 TCP 1518149375 192.0.2.10 5002 typ "
                  "host} that is using transport type TCP",
                  "Rejecting an ice candidate as it specifies an unknown component-id of 3",
                  "Could not parse the address abc.local used in an ice-candidate",
              }),
              log.Messages(kNotice));
    // The port of 70000 makes its line malformed: the reader drops it.
    EXPECT_EQ(std::vector<std::string>(
                  2, "Skipping an Ice candidate since it does not point to a valid address"),
              log.Messages(kInfo));
    EXPECT_TRUE(log.Messages(kWarn).empty());
}

// Runs recorded bodies through the reader. The expected lists are sorted by priority, which puts
// the IPv6 candidates of the second file first: 2130706431 is above 2130706303.
TEST(StreamIceReading, RealPeerOffers) {
    struct Peer {
        const char* file;
        const char* ufrag;
        const char* pwd;
        std::vector<std::vector<std::string>> candidates;  // per media description
    };
    const Peer peers[] = {
        {"baresip-av-ice-mux.sdp",
         "pfVMFN5",
         "HxkRPLIzu2FxKCgmeU0lO4KgsrMZhf1",
         {{"c0000202 1 UDP 2113929471 192.0.2.2:27110 1"},
          {"c0000202 1 UDP 2113929471 192.0.2.2:27146 1"}}},
        {"linphone-av-ice.sdp",
         "94999c3c",
         "3457763b5bc4c3e4106ff060",
         {{"2 1 UDP 2130706431 [fd00::2]:27320 1", "2 2 UDP 2130706430 [fd00::2]:27321 1",
           "1 1 UDP 2130706303 192.0.2.2:27320 1", "1 2 UDP 2130706302 192.0.2.2:27321 1"},
          {"2 1 UDP 2130706431 [fd00::2]:27348 1", "2 2 UDP 2130706430 [fd00::2]:27349 1",
           "1 1 UDP 2130706303 192.0.2.2:27348 1", "1 2 UDP 2130706302 192.0.2.2:27349 1"}}},
    };
    for (const Peer& p : peers) {
        SCOPED_TRACE(p.file);
        // The path is built from the source directory macro, so the data is read from the source
        // tree while the test runs.
        const auto remote = Parse(zor::test::ReadWholeFile(std::string(VELMORA_SOURCE_DIR) +
                                                           "/lib/sdp/tests/data/peers/" + p.file));
        ASSERT_TRUE(remote);
        ASSERT_EQ(p.candidates.size(), remote->m_MediaChannels.size());
        for (std::size_t i = 0; i < p.candidates.size(); ++i) {
            // Every media description gets a stream and a session of its own, so candidates of the
            // first description cannot appear in the results of the second.
            AudioStream stream;
            stream.SetChannelNumber(static_cast<int>(i));
            Session session;
            ASSERT_EQ(0, stream.on_process_ice_candidates_attr(*remote, *remote->m_MediaChannels[i],
                                                               session, true));
            const auto* stored = Stored(*stream.GetIceStream(), p.ufrag, p.pwd);
            ASSERT_NE(nullptr, stored);
            EXPECT_EQ(p.candidates[i], Describe(*stored));
        }
    }
}

// Credentials and at least one candidate line are needed together. If any is missing, the peer
// counts as having no ICE: the read still returns 0, but the state becomes NOT_USED and both
// halves are emptied. A remote-candidates line does not stand in for a candidate.
TEST(StreamIceReading, PeerWithoutIceSwitchesItOff) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
    };
    const std::string line = "a=candidate:1 1 UDP 2130706431 192.0.2.10 5000 typ host";
    const Case cases[] = {
        {"nothing", {}},
        {"no user fragment", {kCredentials[1], line}},
        {"no password", {kCredentials[0], line}},
        {"no candidate lines", {kCredentials[0], kCredentials[1]}},
        {"remote-candidates alone",
         {kCredentials[0], kCredentials[1], "a=remote-candidates:1 192.0.2.10 5000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioStream stream;
        stream.SetRtcpMuxWanted(true);
        IceStream& ice = *stream.GetIceStream();
        FillLocal(ice);
        // Plants an older credential set, so that the emptiness check below proves that it was
        // removed and not merely that nothing was added.
        ice.remoteCredentials[{"old", "old"}] = IceStream::RemoteCredentials{"old", "old", {}};
        const auto remote = Remote({}, c.lines);
        ASSERT_TRUE(remote);
        Session session;
        EXPECT_EQ(0, ReadIce(stream, *remote, session, false));
        EXPECT_EQ(IceStream::NOT_USED, ice.state);
        EXPECT_TRUE(ice.localUserFragment.empty());
        EXPECT_TRUE(ice.localPassword.empty());
        EXPECT_TRUE(ice.localCandidates.empty());
        EXPECT_TRUE(ice.remoteCredentials.empty());

        // Even credentials gathered again later stay off the wire.
        FillLocal(ice);
        SdpMediaChannel description(SdpMediaChannel::MEDIA_AUDIO, 5000);
        stream.on_create_channel(&description, session, true);
        EXPECT_EQ((std::vector<std::string>{"a=rtcp-mux", "a=rtcp:5001"}),
                  endpoint::test::AttributeLines(description));
    }
}

TEST(StreamIceReading, SessionLevelCredentialsServeTheDescription) {
    // The user fragment and password stand above the m= line and only the candidate is inside the
    // description, so the reader has to fall back to the session level.
    const auto remote = Remote(kCredentials, {"a=candidate:1 1 UDP 9 192.0.2.10 5000 typ host"});
    ASSERT_TRUE(remote);
    AudioStream stream;
    Session session;
    ASSERT_EQ(0, ReadIce(stream, *remote, session, true));
    ASSERT_NE(nullptr, Stored(*stream.GetIceStream()));
    EXPECT_EQ(1u, Stored(*stream.GetIceStream())->size());
}

// An ice-lite peer is treated as one without ICE, but nothing is cleared, unlike a peer that sends
// no ICE lines. The planted state, local half and old remote set must all survive, and the new
// credentials must not be stored.
TEST(StreamIceReading, IceLitePeerLeavesTheStateAsItWas) {
    zor::net::test::LogCapture log("audio.stream");
    const auto remote =
        Remote({"a=ice-lite"}, WithCredentials({"a=candidate:1 1 UDP 9 192.0.2.10 5000 typ host"}));
    ASSERT_TRUE(remote);
    AudioStream stream;
    IceStream& ice = *stream.GetIceStream();
    FillLocal(ice);
    ice.state = 3;
    ice.remoteCredentials[{"old", "pw"}] = IceStream::RemoteCredentials{"old", "pw", {}};
    Session session;
    EXPECT_EQ(0, ReadIce(stream, *remote, session, true));
    EXPECT_EQ(3, ice.state);
    EXPECT_EQ("8hhY", ice.localUserFragment);
    EXPECT_EQ(5u, ice.localCandidates.size());
    ASSERT_EQ(1u, ice.remoteCredentials.size());
    EXPECT_EQ(1u, ice.remoteCredentials.count({"old", "pw"}));
    EXPECT_EQ((std::vector<std::string>{"The peer indicates it supports for 'ice-lite'.  We're "
                                        "going to act as if this peer does not support ICE"}),
              log.Messages(kNotice));
}

// One line has the unspecified address and the other is TCP without a tcptype, so no candidate is
// left. The old remote credentials go, while the local half and the remote-candidates list stay.
TEST(StreamIceReading, AllCandidatesRefusedLeavesIceWithoutRemoteHalf) {
    zor::net::test::LogCapture log("audio.stream");
    const auto remote =
        Remote({}, WithCredentials({"a=candidate:1 1 UDP 9 0.0.0.0 5000 typ host",
                                    "a=candidate:2 1 TCP 9 192.0.2.10 5000 typ host"}));
    ASSERT_TRUE(remote);
    AudioStream stream;
    IceStream& ice = *stream.GetIceStream();
    FillLocal(ice);
    ice.remoteCredentials[{"old", "pw"}] = IceStream::RemoteCredentials{"old", "pw", {}};
    ice.remoteCandidates = {{inet_address::from_string("192.0.2.10:5000"), 1}};
    Session session;
    EXPECT_EQ(0, ReadIce(stream, *remote, session, true));
    EXPECT_TRUE(ice.remoteCredentials.empty());
    // FRESH and not NOT_USED: the peer did offer ICE, so it is not switched off for this stream.
    EXPECT_EQ(IceStream::FRESH, ice.state);
    EXPECT_EQ("8hhY", ice.localUserFragment);
    EXPECT_EQ(1u, ice.remoteCandidates.size());
    EXPECT_EQ((std::vector<std::string>{"The remote side indicated support for ICE, but we "
                                        "rejected all of the peer's candidates."}),
              log.Messages(kWarn));
}

TEST(StreamIceReading, ProvisionalAnswersKeepEachCredentialSet) {
    // Makes bodies that differ in user fragment and address but share the password, so it is the
    // fragment that tells the credential sets apart.
    auto body = [](const char* ufrag, const char* address) {
        return Remote({}, {std::string("a=ice-ufrag:") + ufrag, "a=ice-pwd:0123456789abcdefghijkl",
                           std::string("a=candidate:1 1 UDP 9 ") + address + " 5000 typ host"});
    };
    AudioStream stream;
    stream.SetChannelNumber(0);
    const IceStream& ice = *stream.GetIceStream();
    Session session;
    // While this flag is set on the session, a read adds its set beside those already stored; once
    // it is cleared, a read replaces them.
    session.SetProvisionalIce(true);
    // The parsed body is a temporary that is gone after this statement, so whatever the stream
    // keeps must not depend on it.
    ASSERT_EQ(0, ReadIce(stream, *body("forkA", "192.0.2.10"), session, false));
    ASSERT_EQ(0, ReadIce(stream, *body("forkB", "192.0.2.11"), session, false));
    // A set already held stays as it was.
    ASSERT_EQ(0, ReadIce(stream, *body("forkA", "192.0.2.12"), session, false));
    ASSERT_EQ(2u, ice.remoteCredentials.size());
    const auto* a = Stored(ice, "forkA", "0123456789abcdefghijkl");
    ASSERT_NE(nullptr, a);
    // Still the address ending in 10, from the first answer; the later one ending in 12 was
    // ignored.
    EXPECT_EQ((std::vector<std::string>{"1 1 UDP 9 192.0.2.10:5000 1"}), Describe(*a));

    // The final answer keeps its own set only.
    session.SetProvisionalIce(false);
    // The forkB set was already held with the address ending in 11. The final answer drops forkA
    // and also renews forkB, so the address ending in 13 is expected.
    ASSERT_EQ(0, ReadIce(stream, *body("forkB", "192.0.2.13"), session, false));
    ASSERT_EQ(1u, ice.remoteCredentials.size());
    const auto* b = Stored(ice, "forkB", "0123456789abcdefghijkl");
    ASSERT_NE(nullptr, b);
    EXPECT_EQ((std::vector<std::string>{"1 1 UDP 9 192.0.2.13:5000 1"}), Describe(*b));
}

// The attribute replaces the stored list as a whole or not at all. An absent line empties the
// list, and a bad entry returns 1 and keeps the old list, even when the entry before it was good,
// as with component 3 after a valid component 1.
TEST(StreamIceReading, RemoteCandidatesAttribute) {
    struct Case {
        const char* name;
        const char* line;  // "" for none
        int result;
        std::vector<std::string> listed;  // address and component
        // The level at which the message is looked for; with an empty message, that level must
        // have no lines at all.
        zor::log::Priority priority;
        const char* message;  // "" for none
    };
    const Case cases[] = {
        {"two components",
         "a=remote-candidates:1 192.0.2.1 5000 2 2001:db8::5 5001",
         0,
         {"192.0.2.1:5000/1", "[2001:db8::5]:5001/2"},
         kNotice,
         ""},
        {"absent", "", 0, {}, kNotice, ""},
        {"unknown component",
         "a=remote-candidates:1 192.0.2.1 5000 3 192.0.2.1 5001",
         1,
         {"192.0.2.99:1/1"},
         kWarn,
         "The remote side placed an unknown component-id in the remote-candidates attribute"},
        {"unparsable address",
         "a=remote-candidates:1 host 5000",
         1,
         {"192.0.2.99:1/1"},
         kNotice,
         "Could not parse the remote-candidates connection-address field."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zor::net::test::LogCapture log("audio.stream");
        std::vector<std::string> lines =
            WithCredentials({"a=candidate:1 1 UDP 9 192.0.2.10 5000 typ host"});
        if (*c.line) {
            lines.push_back(c.line);
        }
        const auto remote = Remote({}, lines);
        ASSERT_TRUE(remote);
        AudioStream stream;
        IceStream& ice = *stream.GetIceStream();
        // A recognisable earlier entry: it tells a list that was kept from one that was emptied or
        // rewritten.
        ice.remoteCandidates = {{inet_address::from_string("192.0.2.99:1"), 1}};
        Session session;
        EXPECT_EQ(c.result, ReadIce(stream, *remote, session, true));
        std::vector<std::string> listed;
        for (const auto& entry : ice.remoteCandidates) {
            listed.push_back(entry.address.to_string() + "/" + std::to_string(entry.component));
        }
        EXPECT_EQ(c.listed, listed);
        EXPECT_EQ(*c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{},
                  log.Messages(c.priority));
    }
}

// Local credentials are dropped only if the stream has no place in the call yet and the remote
// body is an offer. In the other three combinations the local half is kept, since changing it
// would break what the peer was already told. The remote set is stored in all four.
TEST(StreamIceReading, NewStreamAnsweringAnOfferGathersAfresh) {
    struct Case {
        const char* name;
        int channel;
        bool remoteIsOffer;
        bool localKept;
        // The setting outlives an offer, but an answer without the separate IPv6 lines, like the
        // one used here, turns it off, whether the stream is placed or not.
        bool ipv6Legacy;  // afterwards, having been set
    };
    const Case cases[] = {
        {"new stream, offer", Stream::CHANNEL_NOT_PLACED, true, false, true},
        {"placed stream, offer", 0, true, true, true},
        {"new stream, answer", Stream::CHANNEL_NOT_PLACED, false, true, false},
        {"placed stream, answer", 1, false, true, false},
    };
    const auto remote =
        Remote({}, WithCredentials({"a=candidate:1 1 UDP 9 192.0.2.10 5000 typ host"}));
    ASSERT_TRUE(remote);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioStream stream;
        stream.SetChannelNumber(c.channel);
        stream.SetIpv6CandidatesAsLegacy(true);
        IceStream& ice = *stream.GetIceStream();
        FillLocal(ice);
        // A value other than FRESH, so that a reset of the state can be seen.
        ice.state = 2;
        Session session;
        ASSERT_EQ(0, ReadIce(stream, *remote, session, c.remoteIsOffer));
        EXPECT_EQ(c.localKept, !ice.localUserFragment.empty());
        EXPECT_EQ(c.localKept, !ice.localPassword.empty());
        EXPECT_EQ(c.localKept, !ice.localCandidates.empty());
        EXPECT_EQ(c.localKept ? 2 : IceStream::FRESH, ice.state);
        EXPECT_EQ(c.ipv6Legacy, stream.GetIpv6CandidatesAsLegacy());
        EXPECT_NE(nullptr, Stored(ice));
    }
}

// Our written offer, read by a peer stream through all of its hooks.
TEST(StreamIceTwoParty, PeerReadsOurCandidatesAndDefaultAddresses) {
    // Each side has its own stream and session, and the printed text is all that passes between
    // them, so writer and reader are checked against each other.
    AudioStream alice;
    FillLocal(*alice.GetIceStream());
    Session aliceSession;
    const auto offer = Parse(WriteBody(alice, aliceSession, true));
    ASSERT_TRUE(offer);

    AudioStream bob;
    Session bobSession;
    // Uses the hook for the whole channel and not just the ICE one, because the remote RTP and
    // RTCP addresses are read here as well: the first matches the c= and m= lines, the second the
    // a=rtcp line.
    ASSERT_EQ(0, bob.on_process_channel(*offer, *offer->m_MediaChannels.front(), bobSession, true));
    EXPECT_EQ(inet_address::from_string("192.0.2.1:5000"), bob.GetRemoteRtpAddress());
    EXPECT_EQ(inet_address::from_string("192.0.2.1:5001"), bob.GetRemoteRtcpAddress());
    const auto* stored = Stored(*bob.GetIceStream(), "8hhY", "asd88fgpdd777uzjYhagZg");
    ASSERT_NE(nullptr, stored);
    // Sorted by priority, which moves the IPv6 candidate from last to third place. The TCP
    // candidate gains the flag on reading, although it was false on the writing side.
    EXPECT_EQ((std::vector<std::string>{
                  "1 1 UDP 2130706431 192.0.2.1:5000 1",
                  "1 2 UDP 2130706430 192.0.2.1:5001 1",
                  "4 1 UDP 2130706175 [2001:db8::5]:5000 1",
                  "2 1 UDP 1694498815 198.51.100.7:61000 2",
                  "3 1 TCP-ACT 1518280447 192.0.2.1:9 1 act",
              }),
              Describe(*stored));
    // Bob is new to the call: he gathers his own for the answer.
    EXPECT_EQ(IceStream::FRESH, bob.GetIceStream()->state);
    EXPECT_TRUE(bob.GetIceStream()->localUserFragment.empty());
}

// --- Host candidates ---

class FakeHostAddresses : public endpoint::IAllowedHostAddresses {
public:
    explicit FakeHostAddresses(std::vector<inet_address> hosts) : m_hosts(std::move(hosts)) {}
    // Appends to the caller's vector and leaves what is already there; the order of the hosts is
    // the order the tests later expect.
    void query_allowed_host_addresses(std::vector<inet_address>& addresses) override {
        addresses.insert(addresses.end(), m_hosts.begin(), m_hosts.end());
    }

private:
    std::vector<inet_address> m_hosts;
};

// Keeps a copy of each reported candidate, so that the results can be examined after the query has
// returned.
class RecordingHandler : public zor::fwt::IceCandidateQueryHandler {
public:
    void AddCandidate(const IceCandidate& candidate) override { added.push_back(candidate); }
    std::vector<IceCandidate> added;
};

// Stands in for a socket pair of which only the local ports matter. Its addresses are unspecified,
// so a candidate with a real address must have taken it from the allowed host list and just the
// port from here.
class PortOnlyPacketIO : public zor::net::RTPacketIO {
public:
    PortOnlyPacketIO(std::uint16_t v4Port, std::uint16_t v6Port)
        : RTPacketIO("rtp", nullptr), m_v4Port(v4Port), m_v6Port(v6Port) {}
    zor::net::RTTransportType GetTransportType() const override { return zor::net::RTT_UDP; }
    inet_address getLocalIPv4Address() const override { return inet_address::v4_any(m_v4Port); }
    inet_address getRemoteIPv4Address() const override { return inet_address::v4_any(0); }
    inet_address getLocalIPv6Address() const override { return inet_address::v6_any(m_v6Port); }
    inet_address getRemoteIPv6Address() const override { return inet_address::v6_any(0); }

private:
    std::uint16_t m_v4Port;
    std::uint16_t m_v6Port;
};

// Installs a process-wide list of two IPv4 hosts with an IPv6 one between them. TearDown must
// remove it again, or tests that run later in the same process would see these addresses.
class StreamIceHostCandidates : public ::testing::Test {
protected:
    void SetUp() override {
        endpoint::IAllowedHostAddresses::SetInstance(
            std::make_shared<FakeHostAddresses>(std::vector<inet_address>{
                inet_address::from_string("192.0.2.1"), inet_address::from_string("2001:db8::1"),
                inet_address::from_string("198.51.100.2")}));
    }
    void TearDown() override { endpoint::IAllowedHostAddresses::SetInstance(nullptr); }

    // The ports go in pairs by protocol, IPv4 before IPv6: 5000, 5002, 5001, 5003 means RTP on
    // 5000 and 5002, RTCP on 5001 and 5003. A port of 0 stands for a missing socket.
    static std::shared_ptr<endpoint::StreamTransportChannels> Channels(std::uint16_t rtpV4,
                                                                       std::uint16_t rtpV6,
                                                                       std::uint16_t rtcpV4,
                                                                       std::uint16_t rtcpV6) {
        return std::make_shared<endpoint::StreamTransportChannels>(
            zor::net::ITT_UDP, nullptr, std::make_shared<PortOnlyPacketIO>(rtpV4, rtpV6),
            std::make_shared<PortOnlyPacketIO>(rtcpV4, rtcpV6));
    }

    // Reduces each candidate to component and address; the other fields are checked once, in the
    // first test of this fixture.
    static std::vector<std::string> Query(Stream& stream) {
        RecordingHandler handler;
        stream.QueryIceHostCandidates(handler);
        std::vector<std::string> out;
        for (const IceCandidate& c : handler.added) {
            out.push_back(std::to_string(c.component) + " " + c.address.to_string());
        }
        return out;
    }
};

TEST_F(StreamIceHostCandidates, OnePerAddressAndComponentOnTheLocalPorts) {
    AudioStream stream;
    stream.SetTransportChannels(Channels(5000, 5002, 5001, 5003));
    RecordingHandler handler;
    stream.QueryIceHostCandidates(handler);
    // Three hosts times two components. All RTP candidates come first, and within a component the
    // hosts keep their order.
    ASSERT_EQ(6u, handler.added.size());
    std::vector<std::string> got;
    for (const IceCandidate& c : handler.added) {
        got.push_back(std::to_string(c.component) + " " + c.address.to_string());
        EXPECT_EQ(zor::fwt::ICE_HOST_CANDIDATE, c.type);
        EXPECT_EQ(zor::net::ITT_UDP, c.transportType);
        EXPECT_EQ(zor::net::ITT_UDP, c.carrierTransport);
        EXPECT_FALSE(c.address.GetFlag());
        EXPECT_EQ(c.address, c.baseAddress);
        // A host candidate has no related address, which is shown as the unspecified address of
        // the same family with port 0.
        EXPECT_EQ(c.address.is_v6() ? inet_address::v6_any(0) : inet_address::v4_any(0),
                  c.relatedAddress);
        // The query leaves foundation and priority unset, so a handler must not expect usable
        // values in them.
        EXPECT_TRUE(c.foundation.empty());
        EXPECT_EQ(0u, c.priority);
        EXPECT_FALSE(c.bandwidthPolicy);
    }
    EXPECT_EQ((std::vector<std::string>{"1 192.0.2.1:5000", "1 [2001:db8::1]:5002",
                                        "1 198.51.100.2:5000", "2 192.0.2.1:5001",
                                        "2 [2001:db8::1]:5003", "2 198.51.100.2:5001"}),
              got);
}

// Multiplexing leaves component 1 alone, as RTCP then shares the RTP port. An IPv6 port of 0 drops
// the IPv6 host for both components and leaves the IPv4 ones, and without channels there is
// nothing to report.
TEST_F(StreamIceHostCandidates, PortsAndMuxDecide) {
    struct Case {
        const char* name;
        std::shared_ptr<endpoint::StreamTransportChannels> channels;
        bool mux;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"rtcp-mux in use: RTP only",
         Channels(5000, 5002, 5001, 5003),
         true,
         {"1 192.0.2.1:5000", "1 [2001:db8::1]:5002", "1 198.51.100.2:5000"}},
        {"no IPv6 socket",
         Channels(5000, 0, 5001, 0),
         false,
         {"1 192.0.2.1:5000", "1 198.51.100.2:5000", "2 192.0.2.1:5001", "2 198.51.100.2:5001"}},
        {"no channels", endpoint::StreamTransportChannels::nothing(), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioStream stream;
        stream.SetTransportChannels(c.channels);
        stream.SetRtcpMuxInUse(c.mux);
        EXPECT_EQ(c.expected, Query(stream));
    }
}

TEST_F(StreamIceHostCandidates, NothingWithoutNetworking) {
    // Removes the list that SetUp installed. The channels still have valid ports, so the empty
    // result comes from the missing host addresses alone.
    endpoint::IAllowedHostAddresses::SetInstance(nullptr);
    AudioStream stream;
    stream.SetTransportChannels(Channels(5000, 5002, 5001, 5003));
    EXPECT_TRUE(Query(stream).empty());
}

}  // namespace
