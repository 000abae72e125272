/*
 * Runs three packet droppers, for incoming RTP, outgoing RTP and RTCP, and incoming STUN, against
 * sinks that count what gets through. The tests connect a dropper's output pin to a sink, hand
 * datagrams straight to OnData() and judge by the sink's count, the returned error and the log
 * lines. Random draws can be scripted through a callback, and time is moved with a simulated
 * clock. Loss rates and address lists arrive through setters or through a settings file read by
 * load_knowledge(). The last test checks when a dropper lets data bypass it altogether.
 */
#include "zor/medialib/data_packet_dropper.h"
#include "zor/medialib/rtp_packet_dropper.h"
#include "zor/medialib/stun_packet_dropper.h"

#include "RecordingAppender.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/fwt/stun/STUN_Message.h"
#include "zor/fwt/stun/STUN_MessageInspector.h"
#include "zor/log/Category.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/net/ConnectionDesc.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using zor::log::Priority;
using zor::log::test::RecordingAppender;

// Records the log lines of one category for a test.
class LogLines {
public:
    explicit LogLines(const char* category)
        : m_category(zor::log::Category::GetInstance(category)) {
        // The category takes ownership of the appender, so a raw pointer is kept for reading. It
        // stays usable until the destructor removes the appenders.
        auto appender = std::make_unique<RecordingAppender>();
        m_appender = appender.get();
        m_category.SetPriority(Priority::Debug);
        m_category.AddAppender(std::move(appender));
    }
    ~LogLines() {
        // The category is found by name and outlives this object. Without this cleanup a later
        // test of the same category would still log into this appender and at Debug level.
        m_category.remove_all_appenders();
        m_category.SetPriority(Priority::NotSet);
    }
    // Returns the lines logged since the previous call by cutting the first m_taken off the whole
    // list. With 2 lines taken and 5 recorded it returns 3, and m_taken becomes 5.
    std::vector<std::string> Take() {
        std::vector<std::string> lines = m_appender->Messages();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(m_taken));
        m_taken += lines.size();
        return lines;
    }

private:
    zor::log::Category& m_category;
    RecordingAppender* m_appender;
    std::size_t m_taken = 0;
};

// Counts packets and answers NotPassedOn. A dropper returns Success for a packet it drops, so the
// error that comes back tells the two outcomes apart as well as the count does.
class ReceivedSink : public filter_with_in_pin<ReceivedDataPin, IReceivedDataPinOwner> {
public:
    const char* GetFilterName() const override { return "ReceivedSink"; }
    Error OnData(IReceivedDataPin*, void*, std::size_t, const packet_ext_info&,
                 const zor::net::ConnectionDesc&) override {
        ++received;
        return Error::NotPassedOn;
    }
    int received = 0;
};

// The same counter for the outgoing side, whose OnData() has no packet_ext_info.
class DataSink : public filter_with_in_pin<DataPin, IDataPinOwner> {
public:
    const char* GetFilterName() const override { return "DataSink"; }
    Error OnData(IDataPin*, void*, std::size_t, const zor::net::ConnectionDesc&) override {
        ++received;
        return Error::NotPassedOn;
    }
    int received = 0;
};

// Builds a 12-byte RTP header in network byte order plus one payload byte. 0x80 is version 2, and
// 0x60 is payload type 96 with the marker bit clear. Sequence 513 becomes the bytes 0x02 0x01.
std::vector<std::uint8_t> Rtp(std::uint16_t sequence, std::uint32_t ssrc = 0x01020304,
                              std::uint32_t stamp = 1000) {
    return {0x80,
            0x60,
            static_cast<std::uint8_t>(sequence >> 8),
            static_cast<std::uint8_t>(sequence),
            static_cast<std::uint8_t>(stamp >> 24),
            static_cast<std::uint8_t>(stamp >> 16),
            static_cast<std::uint8_t>(stamp >> 8),
            static_cast<std::uint8_t>(stamp),
            static_cast<std::uint8_t>(ssrc >> 24),
            static_cast<std::uint8_t>(ssrc >> 16),
            static_cast<std::uint8_t>(ssrc >> 8),
            static_cast<std::uint8_t>(ssrc),
            0xAA};
}

// A settings store kept in a file of a temporary directory, to be filled by a test and then read
// by load_knowledge().
class Settings {
public:
    zor::base::SettingsIO& io() { return m_io; }
    void Write(const std::string& key, const std::string& value) {
        long error = 0;
        // ASSERT_TRUE leaves this function only. A failed write marks the test as failed, but the
        // caller carries on.
        ASSERT_TRUE(m_io.WriteString(key, value, error));
    }
    void Write(const std::string& key, long value) {
        long error = 0;
        ASSERT_TRUE(m_io.WriteLong(key, value, error));
    }

private:
    // Must stay above m_io, whose initializer asks it for the file path. This order also keeps the
    // directory until m_io is destroyed.
    zor::test::TempDir m_dir;
    zor::base::SettingsIO m_io = zor::base::SettingsIO::CreateFileSettingsIO(m_dir.Path("s.conf"));
};

// Joins an incoming dropper to a counting sink and replaces its random source. Loss rates count in
// hundredths of a percent: 500 is 5% and 10000 is 100%.
class RtpDropperTest : public ::testing::Test {
protected:
    RtpDropperTest() {
        EXPECT_EQ(m_dropper.find_pin(OUT_PIN_NAME)->connect(m_sink.find_pin(IN_PIN_NAME)),
                  Error::Success);
        // Scripted draws: true drops.
        m_dropper.SetRandomForTest([this] {
            // An empty queue counts as a draw that does not drop.
            const bool drop = !m_draws.empty() && m_draws.front();
            if (!m_draws.empty()) {
                m_draws.pop_front();
            }
            // A draw is reduced modulo 10000 and drops when the rest is below the rate. At a rate
            // of 500, 10499 gives 499 and drops, while 10500 gives 500 and passes. The tests that
            // script draws through Send() with losses on therefore use a rate of 500.
            return drop ? 10000u + 499u : 10000u + 500u;
        });
    }
    // True when the packet went on.
    bool Send(std::uint16_t sequence, bool drawDrops, std::uint32_t ssrc = 7) {
        m_draws.push_back(drawDrops);
        std::vector<std::uint8_t> packet = Rtp(sequence, ssrc);
        const int before = m_sink.received;
        const Error result = m_dropper.OnData(nullptr, packet.data(), packet.size(), {}, {});
        // The sink's NotPassedOn comes back through the dropper unchanged; a drop reports Success.
        EXPECT_EQ(result, m_sink.received > before ? Error::NotPassedOn : Error::Success);
        // The dropper need not use the draw, for example when the sequence number is already
        // forced. A leftover would decide the next packet instead.
        m_draws.clear();
        return m_sink.received > before;
    }

    // Declared before the dropper so that simulated time is in place for the dropper's whole life.
    zor::base::test::SimulatedClock m_clock;
    LogLines m_lines{"medialib.rtp.packet.dropper.incoming"};
    rtp_packet_dropper m_dropper{MEDIA_STREAM_VIDEO};
    ReceivedSink m_sink;
    std::deque<bool> m_draws;
};

TEST_F(RtpDropperTest, RateZeroForwardsEverything) {
    // The draw gives 499, which is not below a rate of 0.
    EXPECT_TRUE(Send(1, true));
    EXPECT_TRUE(m_lines.Take().empty());
    EXPECT_STREQ(m_dropper.GetFilterName(), "medialib.rtp.packet.dropper.incoming");
}

TEST_F(RtpDropperTest, FullRateDropsEveryPacketButShortDatagrams) {
    m_dropper.set_loss_rate(10000);
    // The highest value a draw can have after the modulo, so a rate of 10000 must drop for every
    // draw.
    m_dropper.SetRandomForTest([] { return 9999u; });
    std::vector<std::uint8_t> packet = Rtp(513, 0xDEADBEEF, 90000);
    EXPECT_EQ(m_dropper.OnData(nullptr, packet.data(), packet.size(), {}, {}), Error::Success);
    EXPECT_EQ(m_sink.received, 0);
    EXPECT_EQ(m_lines.Take(),
              (std::vector<std::string>{"Simulating packet loss rate of 100%",
                                        "packet dropped: ssrc:3735928559, stamp:90000, seq: 513, "
                                        "ptype: 96"}));
    EXPECT_EQ(m_dropper.OnData(nullptr, packet.data(), 11, {}, {}), Error::NotPassedOn)
        << "shorter than an RTP header";
}

TEST_F(RtpDropperTest, HardLossForcesOneSequenceNumberAPeriodAfterTheFirstDrop) {
    // Timeline in seconds: the first drop at 0 puts the hard-loss time at 60. A drop forces its
    // sequence number only when it comes more than one period, 60 s, after that time, so 100 is
    // too early and 121 is late enough.
    m_dropper.set_loss_rate(500);
    m_dropper.set_hard_loss_period(60s);
    EXPECT_FALSE(Send(1, true));  // the first drop: hard-loss time 60 s ahead
    m_clock.Advance(100s);
    EXPECT_FALSE(Send(2, true));  // 40 s past the hard-loss time: not yet
    EXPECT_TRUE(Send(2, false));
    m_clock.Advance(21s);
    EXPECT_FALSE(Send(3, true));  // 61 s past it: 3 becomes unrecoverable
    // Clears the earlier lines, so that the count below covers just the two forced drops of number
    // 3.
    m_lines.Take();
    EXPECT_FALSE(Send(3, false)) << "its retransmission";
    EXPECT_FALSE(Send(3, false, 99)) << "any SSRC";
    EXPECT_EQ(m_lines.Take().size(), 2u);
    EXPECT_TRUE(Send(4, false));
    // The next forced number comes from a drop more than a period later.
    m_clock.Advance(60s);
    // Forcing 3 at 121 s restarted the measurement from that moment. Now it is 181 s, a gap of 60
    // s, which is not more than the period.
    EXPECT_FALSE(Send(5, true));
    EXPECT_TRUE(Send(5, false)) << "exactly a period later: not forced";
    EXPECT_FALSE(Send(3, false));
    m_clock.Advance(1s);
    // At 182 s the gap is 61 s, so 6 becomes the forced number. Only one number is held at a time,
    // which is why 3 gets through again.
    EXPECT_FALSE(Send(6, true));
    EXPECT_TRUE(Send(3, false));
    EXPECT_FALSE(Send(6, false));
}

TEST_F(RtpDropperTest, PeriodZeroOrSequenceZeroNeverForce) {
    m_dropper.set_loss_rate(500);
    m_dropper.set_hard_loss_period(0s);
    // Five drops 1000 s apart would be enough to force a number under a nonzero period. Sequence
    // number 10 must still pass when its draw allows it.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(Send(10, true));
        m_clock.Advance(1000s);
    }
    EXPECT_TRUE(Send(10, false));

    m_dropper.set_hard_loss_period(1s);
    EXPECT_FALSE(Send(0, true));  // hard-loss time set
    // With a period of 1 s the hard-loss time lies 1 s after the drop, so 3 s later it is 2 s
    // past, more than the period. A number is forced, but 0 also stands for no forced number and
    // has no effect.
    m_clock.Advance(3s);
    EXPECT_FALSE(Send(0, true));  // forced number 0: means none
    EXPECT_TRUE(Send(0, false));
}

// Ties a stream type to the settings keys of its incoming and outgoing rates. A null key means
// that the type has no such setting and its rate stays 0.
struct RateKeyCase {
    MediaStreamType type;
    const std::string* inKey;
    const std::string* outKey;
};

class DropperSettings : public ::testing::TestWithParam<RateKeyCase> {};

// Gives each key a different rate, 100 to 107, so that reading a wrong key shows up as a wrong
// number. The outgoing secondary video rate, at index 6, is 106.
TEST_P(DropperSettings, EachStreamTypeReadsItsOwnRates) {
    Settings settings;
    const std::vector<const std::string*> keys = {&settingkeys::SIMULATED_AUDIO_LOSS_RATE,
                                                  &settingkeys::SIMULATED_VIDEO_LOSS_RATE,
                                                  &settingkeys::SIMULATED_DUAL_VIDEO_LOSS_RATE,
                                                  &settingkeys::SIMULATED_TEXT_LOSS_RATE,
                                                  &settingkeys::SIMULATED_AUDIO_OUT_LOSS_RATE,
                                                  &settingkeys::SIMULATED_VIDEO_OUT_LOSS_RATE,
                                                  &settingkeys::SIMULATED_DUAL_VIDEO_OUT_LOSS_RATE,
                                                  &settingkeys::SIMULATED_TEXT_OUT_LOSS_RATE};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        settings.Write(*keys[i], static_cast<long>(100 + i));
    }
    rtp_packet_dropper in(GetParam().type);
    data_packet_dropper out(GetParam().type);
    in.load_knowledge(settings.io());
    out.load_knowledge(settings.io());
    const auto expected = [&](const std::string* key) -> unsigned {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // Compares addresses, not texts: the cases point at the same key objects as the list.
            if (keys[i] == key) {
                return static_cast<unsigned>(100 + i);
            }
        }
        // Reached for the null keys of FECC and BFCP.
        return 0;
    };
    EXPECT_EQ(in.get_loss_rate(), expected(GetParam().inKey));
    EXPECT_EQ(out.get_loss_rate(), expected(GetParam().outKey));

    settings.Write(*keys[0], 10001);  // out of range: the default
    settings.Write(*keys[4], 10001);
    // The droppers already hold rates from the first load, so this also shows that an out-of-range
    // value replaces the old rate instead of leaving it.
    in.load_knowledge(settings.io());
    out.load_knowledge(settings.io());
    // Only the two audio keys were overwritten, so the other types have nothing new to show.
    if (GetParam().type == MEDIA_STREAM_AUDIO) {
        EXPECT_EQ(in.get_loss_rate(), 0u);
        EXPECT_EQ(out.get_loss_rate(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Types, DropperSettings,
    ::testing::Values(RateKeyCase{MEDIA_STREAM_AUDIO, &settingkeys::SIMULATED_AUDIO_LOSS_RATE,
                                  &settingkeys::SIMULATED_AUDIO_OUT_LOSS_RATE},
                      RateKeyCase{MEDIA_STREAM_VIDEO, &settingkeys::SIMULATED_VIDEO_LOSS_RATE,
                                  &settingkeys::SIMULATED_VIDEO_OUT_LOSS_RATE},
                      RateKeyCase{MEDIA_STREAM_SECONDARY_VIDEO,
                                  &settingkeys::SIMULATED_DUAL_VIDEO_LOSS_RATE,
                                  &settingkeys::SIMULATED_DUAL_VIDEO_OUT_LOSS_RATE},
                      RateKeyCase{MEDIA_STREAM_TEXT, &settingkeys::SIMULATED_TEXT_LOSS_RATE,
                                  &settingkeys::SIMULATED_TEXT_OUT_LOSS_RATE},
                      RateKeyCase{MEDIA_STREAM_FECC, nullptr, nullptr},
                      RateKeyCase{MEDIA_STREAM_BFCP, nullptr, nullptr}));

TEST(RtpDropperSettings, HardLossPeriodIsReadInSeconds) {
    zor::base::test::SimulatedClock clock;
    Settings settings;
    settings.Write(settingkeys::SIMULATED_AUDIO_LOSS_RATE, 500);
    settings.Write(settingkeys::SIMULATED_HARD_LOSS_PERIOD, 2);
    rtp_packet_dropper dropper(MEDIA_STREAM_AUDIO);
    dropper.load_knowledge(settings.io());
    ReceivedSink sink;
    ASSERT_EQ(dropper.find_pin(OUT_PIN_NAME)->connect(sink.find_pin(IN_PIN_NAME)), Error::Success);
    bool drop = true;
    // At a rate of 500, a draw of 0 drops and 9999 does not.
    dropper.SetRandomForTest([&drop] { return drop ? 0u : 9999u; });
    const auto send = [&](std::uint16_t seq) {
        auto p = Rtp(seq);
        dropper.OnData(nullptr, p.data(), p.size(), {}, {});
    };
    send(8);            // hard-loss time 2 s ahead
    clock.Advance(5s);  // 3 s past it
    send(9);            // forced
    drop = false;
    // No draw drops any more. 9 is stopped because it is forced, and 10 is the one packet that
    // reaches the sink.
    send(9);
    send(10);
    EXPECT_EQ(sink.received, 1);
}

TEST(DataDropper, DropsOutgoingRtpAndRtcpAlike) {
    LogLines lines("medialib.rtp.packet.dropper.outgoing");
    data_packet_dropper dropper(MEDIA_STREAM_AUDIO);
    DataSink sink;
    ASSERT_EQ(dropper.find_pin(OUT_PIN_NAME)->connect(sink.find_pin(IN_PIN_NAME)), Error::Success);
    EXPECT_STREQ(dropper.GetFilterName(), "medialib.rtp.packet.dropper.outgoing");
    std::vector<std::uint8_t> rtp = Rtp(77, 5, 6);
    // The second byte, 201, is an RTCP receiver report, which makes the dropper log this datagram
    // as RTCP without RTP fields.
    std::vector<std::uint8_t> rtcp = {0x81, 201, 0x00, 0x07, 1, 2, 3, 4};
    EXPECT_EQ(dropper.OnData(nullptr, rtp.data(), rtp.size(), {}), Error::NotPassedOn);
    // No random source is set yet. At 10000 the result does not depend on the draw, since a value
    // modulo 10000 is below the rate in any case.
    dropper.set_loss_rate(10000);
    EXPECT_EQ(dropper.OnData(nullptr, rtp.data(), rtp.size(), {}), Error::Success);
    EXPECT_EQ(dropper.OnData(nullptr, rtcp.data(), rtcp.size(), {}), Error::Success);
    // Unlike the incoming dropper, this one also drops datagrams shorter than an RTP header.
    // Missing bytes are logged as zero: the sequence number has only its high byte 0x01, which
    // gives 256.
    std::uint8_t tiny[3] = {0x80, 0x60, 0x01};
    EXPECT_EQ(dropper.OnData(nullptr, tiny, sizeof(tiny), {}), Error::Success);
    // Just the packet sent before the rate was raised.
    EXPECT_EQ(sink.received, 1);
    EXPECT_EQ(lines.Take(), (std::vector<std::string>{
                                "Simulating packet loss rate of 100%",
                                "outgoing packet dropped: ssrc:5, stamp:6, seq: 77, ptype: 96",
                                "outgoing rtcp packet dropped",
                                "outgoing packet dropped: ssrc:0, stamp:0, seq: 256, ptype: 96"}));
    dropper.set_loss_rate(1);
    dropper.SetRandomForTest([] { return 10001u; });  // 1 mod 10000: not below 1
    EXPECT_EQ(dropper.OnData(nullptr, rtp.data(), rtp.size(), {}), Error::NotPassedOn);
    // 20000 modulo 10000 is 0, which is below a rate of 1.
    dropper.SetRandomForTest([] { return 20000u; });
    EXPECT_EQ(dropper.OnData(nullptr, rtp.data(), rtp.size(), {}), Error::Success);
}

// Takes datagrams whose first byte is 0 as STUN messages: a Binding request
// with USE-CANDIDATE when the second byte is 1.
class FakeStun : public stun_message_inspector {
public:
    std::optional<message> inspect(const void* data, std::size_t length) const override {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        if (length < 2 || bytes[0] != 0) {
            return std::nullopt;
        }
        message m;
        m.method = 1;
        m.message_class = bytes[1] == 1 ? 0 : 1;
        // The dropper shows this flag as a plus sign after the type name in its log line.
        m.has_use_candidate = bytes[1] == 1;
        m.type_name = bytes[1] == 1 ? "Binding Request" : "Binding Indication";
        m.transaction_id = "00112233445566778899aabb";
        return m;
    }
};

class StunDropperTest : public ::testing::Test {
protected:
    StunDropperTest() {
        EXPECT_EQ(m_dropper.find_pin(OUT_PIN_NAME)->connect(m_sink.find_pin(IN_PIN_NAME)),
                  Error::Success);
    }
    void Configure(const std::string& text) {
        // The list is stored per stream type, so the key ends in the name that also appears in
        // brackets in the log lines.
        m_settings.Write(settingkeys::STUN_DROP_LIST_PREFIX + "audio", text);
        m_dropper.load_knowledge(m_settings.io());
    }
    // True when the datagram went on.
    bool From(const char* address, zor::net::InetTransportType transport = zor::net::ITT_UDP,
              std::uint8_t kind = 1, std::uint8_t first = 0) {
        // With the defaults this is a Binding request to FakeStun. A nonzero first byte makes it
        // something other than STUN, and another kind makes it an indication.
        std::uint8_t datagram[4] = {first, kind, 0, 0};
        const auto connection = zor::net::make_connection_desc(
            transport, zor::net::inet_address::from_string("10.0.0.1:4000"),
            zor::net::inet_address::from_string(address));
        const int before = m_sink.received;
        m_dropper.OnData(nullptr, datagram, sizeof(datagram), {}, connection);
        return m_sink.received > before;
    }

    zor::base::test::SimulatedClock m_clock;
    // This dropper logs under a category that differs from its filter name, so GetFilterName()
    // could not be used here.
    LogLines m_lines{"medialib.stun.packet.dropper.incoming"};
    Settings m_settings;
    stun_packet_dropper m_dropper{MEDIA_STREAM_AUDIO, std::make_shared<FakeStun>()};
    ReceivedSink m_sink;
};

TEST_F(StunDropperTest, OffWithoutLists) {
    m_dropper.load_knowledge(m_settings.io());
    EXPECT_FALSE(m_dropper.is_active());
    EXPECT_TRUE(From("192.0.2.7:5000"));
    EXPECT_STREQ(m_dropper.GetFilterName(), "medialib.packet.dropper.stun");
}

TEST_F(StunDropperTest, AWhiteListLetsOnlyItsAddressPassForAYear) {
    // The exclamation mark makes a white-list entry. Without a transport it stands for both UDP
    // and TCP, and without a time it logs as unlimited but ends after 365 days.
    Configure("!192.0.2.5");
    EXPECT_EQ(m_lines.Take(),
              (std::vector<std::string>{"[audio] white listed: 192.0.2.5/udp unlimited ms",
                                        "[audio] white listed: 192.0.2.5/tcp unlimited ms"}));
    EXPECT_TRUE(m_dropper.is_active());
    EXPECT_TRUE(From("192.0.2.5:5000"));
    // Neither the port nor the direction in which TCP was opened matters for the match.
    EXPECT_TRUE(From("192.0.2.5:6000", zor::net::ITT_TCP_ACTIVE));
    EXPECT_FALSE(From("192.0.2.6:5000"));
    EXPECT_TRUE(From("192.0.2.6:5000", zor::net::ITT_UDP, 1, 0x80)) << "not STUN";
    m_clock.Advance(std::chrono::hours(24 * 364));
    EXPECT_FALSE(From("192.0.2.6:5000"));
    // The 364 days above plus this one reach the limit. With its last list gone, the dropper
    // switches itself off.
    m_clock.Advance(std::chrono::hours(24));
    EXPECT_TRUE(From("192.0.2.6:5000")) << "the year is over";
    EXPECT_FALSE(m_dropper.is_active());
}

TEST_F(StunDropperTest, ABlackListEntryTimesOutAfterTheFirstCheckAndDisablesTheDropper) {
    // The number after the tilde is the lifetime in milliseconds.
    Configure("192.0.2.7/udp~30000");
    m_lines.Take();
    m_clock.Advance(100s);  // the clock starts with the first check, not now
    EXPECT_FALSE(From("192.0.2.7:5000"));
    EXPECT_EQ(m_lines.Take(),
              (std::vector<std::string>{
                  "[audio] start blocking by black ip 192.0.2.7/udp",
                  "[audio] drop black listed STUN Binding Request+ from 192.0.2.7:5000 on "
                  "10.0.0.1:4000 UDP, tid=00112233445566778899aabb"}));
    // The entry names UDP, so TCP from the same address passes.
    EXPECT_TRUE(From("192.0.2.7:5000", zor::net::ITT_TCP_PASSIVE));
    EXPECT_TRUE(From("192.0.2.8:5000"));
    m_clock.Advance(29999ms);
    // One millisecond before the end the entry still holds, and it covers an indication as well as
    // a request.
    EXPECT_FALSE(From("192.0.2.7:5000", zor::net::ITT_UDP, 2));
    m_lines.Take();
    m_clock.Advance(1ms);
    EXPECT_TRUE(From("192.0.2.7:5000"));
    EXPECT_EQ(m_lines.Take(), (std::vector<std::string>{"[audio] black ip 192.0.2.7/udp timed out",
                                                        "[audio] no active lists, auto disable"}));
    EXPECT_FALSE(m_dropper.is_active());
}

TEST_F(StunDropperTest, TheFirstEntryOfAKeyWins) {
    // The first entry covers both UDP and TCP for 1 s. The second names TCP again and is ignored;
    // had its 60 s counted, the datagram after 2 s would be dropped.
    Configure("192.0.2.7~1000,192.0.2.7/tcp~60000");
    EXPECT_FALSE(From("192.0.2.7:1", zor::net::ITT_TCP_ACTIVE));
    m_clock.Advance(2s);
    EXPECT_TRUE(From("192.0.2.7:1", zor::net::ITT_TCP_ACTIVE)) << "timed out after 1 s";
    // The UDP entry has ended as well, although no UDP datagram was sent.
    EXPECT_FALSE(m_dropper.is_active());
}

TEST_F(StunDropperTest, WithAWhiteListOtherTransportsAndAddressesAreDropped) {
    // Transport names are accepted in either case. A white list blocks STUN from any address and
    // transport it does not name, so black and white entries can work side by side.
    Configure("!192.0.2.9/UDP,192.0.2.9/tcp");
    EXPECT_TRUE(From("192.0.2.9:1"));
    EXPECT_FALSE(From("192.0.2.9:1", zor::net::ITT_TCP_ACTIVE)) << "black listed";
    EXPECT_FALSE(From("192.0.2.10:1")) << "not white listed";
    EXPECT_TRUE(From("192.0.2.10:1", zor::net::ITT_UDP, 1, 0x02)) << "not STUN";
}

// With the codec as inspector: a real connectivity check from a black-listed
// source is dropped, media and damaged STUN from it pass.
TEST_F(StunDropperTest, TheCodecTellsStunFromMedia) {
    m_dropper.set_inspector(std::make_shared<zor::fwt::STUN_MessageInspector>());
    Configure("192.0.2.7/udp");
    m_lines.Take();
    // The first four bytes are the STUN magic cookie. The log prints all 16 bytes as the
    // transaction id.
    const std::uint8_t tid[16] = {0x21, 0x12, 0xA4, 0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    zor::fwt::STUN_Message check(zor::fwt::STUN_METHOD_BINDING, zor::fwt::STUN_REQUEST,
                                 zor::fwt::STUN_COMPAT_RFC5389, tid);
    check.userName("remote:local");
    check.icePriority(0x6e0001ff);
    check.mark(zor::fwt::STUN_ATTR_USE_CANDIDATE);
    check.messageIntegrity("password");
    // FINGERPRINT comes last because it covers everything before it, including MESSAGE-INTEGRITY.
    check.mark(zor::fwt::STUN_ATTR_FINGERPRINT);
    std::vector<std::uint8_t> wire = check.compose();
    const auto connection = zor::net::make_connection_desc(
        zor::net::ITT_UDP, zor::net::inet_address::from_string("10.0.0.1:4000"),
        zor::net::inet_address::from_string("192.0.2.7:5000"));

    EXPECT_EQ(m_dropper.OnData(nullptr, wire.data(), wire.size(), {}, connection), Error::Success);
    EXPECT_EQ(m_sink.received, 0);
    EXPECT_EQ(m_lines.Take(),
              (std::vector<std::string>{
                  "[audio] start blocking by black ip 192.0.2.7/udp",
                  "[audio] drop black listed STUN BINDGING REQUEST+ from 192.0.2.7:5000 on "
                  "10.0.0.1:4000 UDP, tid=2112A4420102030405060708090A0B0C"}));

    std::vector<std::uint8_t> rtp = Rtp(1);
    // Same source address as the dropped check: the list applies only to what the inspector
    // recognizes as STUN.
    m_dropper.OnData(nullptr, rtp.data(), rtp.size(), {}, connection);
    EXPECT_EQ(m_sink.received, 1) << "media passes";
    // Byte 24 lies behind the 20-byte message header and the 4-byte header of the first attribute.
    // The message keeps its structure and only its checksum is wrong.
    wire[24] ^= 0x01;  // the FINGERPRINT no longer matches: not STUN
    m_dropper.OnData(nullptr, wire.data(), wire.size(), {}, connection);
    EXPECT_EQ(m_sink.received, 2);
}

// Adds the parameter through WithParamInterface because StunDropperTest already derives from Test;
// TestWithParam would bring in a second Test base.
class StunDropperInvalid : public StunDropperTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(StunDropperInvalid, LogsTheWholeTextAndDropsNothing) {
    Configure(GetParam());
    const std::vector<std::string> lines = m_lines.Take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::string("invalid configuration: ") + GetParam());
    EXPECT_FALSE(m_dropper.is_active());
    EXPECT_TRUE(From("192.0.2.7:5000"));
}

INSTANTIATE_TEST_SUITE_P(Texts, StunDropperInvalid,
                         ::testing::Values("192.0.2.7~abc", "192.0.2.7/", "!", "192.0.2.1,!",
                                           "192.0.2.7~", "192.0.2.7~-5"));


// Whether a filter's input lets what arrives go straight on to its output.
bool PassesThrough(Filter& filter) {
    // While a filter has nothing to do, its input pin names the output pin as the place to go on
    // to, and senders can skip the filter.
    const auto* in = static_cast<IInputPin*>(filter.find_pin(IN_PIN_NAME));
    return in->passes_to() == filter.find_pin(OUT_PIN_NAME);
}

TEST(Droppers, LetDatagramsGoPastThemOnlyWhileOff) {
    Settings settings;
    rtp_packet_dropper incoming(MEDIA_STREAM_AUDIO);
    data_packet_dropper outgoing(MEDIA_STREAM_AUDIO);
    stun_packet_dropper stun(MEDIA_STREAM_AUDIO, std::make_shared<FakeStun>());
    stun_packet_dropper uninspected(MEDIA_STREAM_AUDIO);
    for (Filter* f : std::initializer_list<Filter*>{&incoming, &outgoing, &stun, &uninspected}) {
        EXPECT_TRUE(PassesThrough(*f)) << f->GetFilterName();
    }
    incoming.set_loss_rate(10);
    outgoing.set_loss_rate(10);
    EXPECT_FALSE(PassesThrough(incoming));
    EXPECT_FALSE(PassesThrough(outgoing));
    // The shortcut must come back when losses are switched off, not just exist at the start.
    incoming.set_loss_rate(0);
    EXPECT_TRUE(PassesThrough(incoming));

    settings.Write(settingkeys::SIMULATED_AUDIO_LOSS_RATE, 5L);
    // The outgoing dropper still has the rate 10 set above, so loading this 0 has to bring its
    // shortcut back.
    settings.Write(settingkeys::SIMULATED_AUDIO_OUT_LOSS_RATE, 0L);
    settings.Write(settingkeys::STUN_DROP_LIST_PREFIX + "audio", "192.0.2.7");
    incoming.load_knowledge(settings.io());
    outgoing.load_knowledge(settings.io());
    stun.load_knowledge(settings.io());
    uninspected.load_knowledge(settings.io());
    EXPECT_FALSE(PassesThrough(incoming));
    EXPECT_TRUE(PassesThrough(outgoing));
    EXPECT_FALSE(PassesThrough(stun));
    EXPECT_TRUE(PassesThrough(uninspected));  // nothing counts as STUN
    // The list was loaded earlier without effect. Supplying an inspector makes it count at once,
    // without another load_knowledge().
    uninspected.set_inspector(std::make_shared<FakeStun>());
    EXPECT_FALSE(PassesThrough(uninspected));

    settings.Write(settingkeys::STUN_DROP_LIST_PREFIX + "audio", "");
    stun.load_knowledge(settings.io());
    EXPECT_TRUE(PassesThrough(stun));
}

}  // namespace
}  // namespace zor::medialib
