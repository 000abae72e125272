/*
 * Fills call records by hand, has them turned into statistics tables and compares the cells with
 * expected figures and texts. A record becomes two sections, numeric rows first and then rows that
 * pair a receive text with a transmit text. Cells are reached by section and row number, so the
 * order of the rows is part of what the tests hold fixed. The constraint texts, number format,
 * local address and loss fractions are also checked through their own static functions. Titles and
 * texts are compared in English, so the fixture holds the English catalog for the length of each
 * test.
 */
#include "Call/HVNCallStatisticInfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "Call/tests/support/CallStatisticsFakes.h"
#include "EnglishCatalog.h"

namespace orvo {
namespace {

using test::FakeCallInfo;
using test::FakeCallRecord;
using test::FakeStream;

// Shared helpers that build the sections from a record and pick out one typed cell.
class Statistics : public ::testing::Test {
protected:
    static std::vector<HVNCallStatisticSection> sections(const FakeCallRecord& record) {
        // The call info is created just for this call and the test keeps no reference to it, so
        // the returned sections have to stand on their own.
        return HVNCallStatisticInfo::callStatisticForCallInfo(
            std::make_shared<FakeCallInfo>(record));
    }
    static const HVNCallStatisticStatItem& stat(const std::vector<HVNCallStatisticSection>& s,
                                                std::size_t row) {
        // Both at() and the cast to a reference throw on a missing row or a wrong item type. The
        // test then fails with an exception instead of reading a bad cell.
        return dynamic_cast<const HVNCallStatisticStatItem&>(*s.at(0).items.at(row));
    }
    static const HVNCallStatisticInfoItem& info(const std::vector<HVNCallStatisticSection>& s,
                                                std::size_t row) {
        return dynamic_cast<const HVNCallStatisticInfoItem&>(*s.at(1).items.at(row));
    }
    // Rates are held as double and packet counts as 64-bit integers. std::get throws if a cell
    // holds the other kind, so choosing number() or count() also checks the cell's type.
    static double number(const HVNCallStatisticValue& v) { return std::get<double>(v); }
    static std::uint64_t count(const HVNCallStatisticValue& v) {
        return std::get<std::uint64_t>(v);
    }

    // Sets only the type and the receive loss; everything else keeps the fake's defaults. The loss
    // is a fraction, so 0.1 appears in the table as 10 percent.
    static FakeStream stream(const std::string& type, double rxLoss = 0) {
        FakeStream s;
        s.mediaType = type;
        s.receiving.packetLossFraction = rxLoss;
        return s;
    }

    const test::EnglishCatalog english_;
};

TEST_F(Statistics, AudioOnlyCallShowsNotAvailableForVideoAndData) {
    ASSERT_TRUE(english_.installed());
    FakeCallRecord r;
    r.localURL = "sip:alice@192.0.2.1:5060";
    r.receiveResolutionConstraint = 2;
    r.transmitResolutionConstraint = 16;
    FakeStream audio = stream("audio");
    audio.remoteIP = "192.0.2.7";
    audio.remoteRTCPPort = 6001;
    audio.localRTCPPort = 5001;
    audio.receiving.codec = "G.722";
    audio.sending.codec = "opus";
    audio.receiving.payloadDataRate = 64;
    audio.sending.payloadDataRate = 48;
    r.streams = {audio};
    const auto s = sections(r);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].title, "Statistic");
    EXPECT_EQ(s[0].cellClass, "HVNCallStatisticDataTableViewCell");
    EXPECT_EQ(s[1].title, "Items");
    EXPECT_EQ(s[1].cellClass, "HVNCallStatisticTableViewCell");

    struct Row {
        const char* title;
        const char* rx;
        const char* tx;
    };
    // Without a video stream the address, port and codec cells read "n/a", yet the frame rate
    // reads "0.0". The transmit side of the video address is still filled in, because it comes
    // from the call's local URL and not from a stream. Ports show the remote one under receive and
    // the local one under transmit.
    const Row rows[] = {
        {"Video Frame Rate", "0.0", "0.0"},
        {"Video Resolution", "n/a", "n/a"},
        {"Limited By", "Codec", "Remote Capability"},
        {"Video address", "n/a", "alice@192.0.2.1"},
        {"Video on Port", "n/a", "n/a"},
        {"Video Codec", "n/a", "n/a"},
        {"Audio address", "192.0.2.7", "alice@192.0.2.1"},
        {"Audio on Port", "6001", "5001"},
        {"Audio Codec", "G.722", "opus"},
        {"Data Resolution", "n/a", "n/a"},
        {"Data Frame Rate", "n/a", "n/a"},
        {"Data Codec", "n/a", "n/a"},
        {"Data on Port", "n/a", "n/a"},
    };
    // Stops the test on a wrong row count, since the loop below pairs rows with expectations by
    // index.
    ASSERT_EQ(s[1].items.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].title);
        EXPECT_EQ(info(s, i).title(), rows[i].title);
        EXPECT_EQ(info(s, i).rxValue(), rows[i].rx);
        EXPECT_EQ(info(s, i).txValue(), rows[i].tx);
    }

    const char* const titles[] = {"Average Data Received (kb/s)",
                                  "Average Data Sent (kb/s)",
                                  "Receive Loss Rate (%)",
                                  "Receive Restore Rate (%)",
                                  "Receive Packets Lost",
                                  "Sent Loss Rate (%)",
                                  "Sent packets Lost",
                                  "Dropped Packets Rate (%)",
                                  "Skipped Frame Rate (%)",
                                  "Jitter Buffer Size (ms)"};
    ASSERT_EQ(s[0].items.size(), std::size(titles));
    for (std::size_t i = 0; i < std::size(titles); ++i) {
        SCOPED_TRACE(titles[i]);
        EXPECT_EQ(stat(s, i).title(), titles[i]);
        // The call has no presentation stream, so its column is zero throughout. Rows 4 and 6 are
        // packet counts and print as "0"; the others are doubles and print with two decimals.
        EXPECT_EQ(HVNCallStatisticInfo::formatValue(stat(s, i).dataValue()),
                  i == 4 || i == 6 ? "0" : "0.00");
    }
    EXPECT_EQ(number(stat(s, 0).audioValue()), 64);
    // Data rates are summed over the media, so with audio alone the total equals the audio figure.
    EXPECT_EQ(number(stat(s, 0).totalValue()), 64);
    EXPECT_EQ(number(stat(s, 1).totalValue()), 48);
}

TEST_F(Statistics, ConstraintTexts) {
    struct Case {
        std::int32_t value;
        const char* rx;
        const char* tx;
    };
    // The same number means different things in each direction: 2 is "Codec" for receive but
    // "Bandwidth" for transmit. "Mask" appears only for the sum of a direction's single values,
    // 1+2+4 = 7 for receive and 1+2+4+8+16 = 31 for transmit. A partial sum such as 3, a negative
    // number or one beyond the range gives "n/a".
    const Case cases[] = {
        {0, "None", "None"},       {1, "Bandwidth", "Camera"},
        {2, "Codec", "Bandwidth"}, {3, "n/a", "n/a"},
        {4, "CPU Speed", "Codec"}, {7, "Mask", "n/a"},
        {8, "n/a", "CPU Speed"},   {16, "n/a", "Remote Capability"},
        {31, "n/a", "Mask"},       {32, "n/a", "n/a"},
        {-1, "n/a", "n/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(HVNCallStatisticInfo::RxResolutionConstraintToString(c.value), c.rx);
        EXPECT_EQ(HVNCallStatisticInfo::TxResolutionConstraintToString(c.value), c.tx);
        // The same value goes through a whole record as well, to check that each direction's field
        // reaches its own side of the "Limited By" row.
        FakeCallRecord r;
        r.receiveResolutionConstraint = c.value;
        r.transmitResolutionConstraint = c.value;
        const auto s = sections(r);
        EXPECT_EQ(info(s, 2).rxValue(), c.rx);
        EXPECT_EQ(info(s, 2).txValue(), c.tx);
    }
}

TEST_F(Statistics, AveragedTotalsCountOnlyTheMediaTheCallCarries) {
    struct Case {
        const char* name;
        std::vector<FakeStream> streams;
        double rxLoss;
    };
    // The total is the mean over audio, video and secondary video streams that are present. In the
    // first case that is (0.1 + 0.2 + 0) / 3, or 10 percent; counting BFCP as a fourth would give
    // 7.5. With FECC left out the third case stays at 30 instead of 60. Of two audio streams only
    // the later counts, giving 10 and not a mean of 20. With nothing to count the total is 0.
    const Case cases[] = {
        {"three media",
         {stream("audio", 0.1), stream("video", 0.2), stream("secondary video")},
         10},
        {"beside BFCP",
         {stream("audio", 0.1), stream("video", 0.2), stream("secondary video"), stream("BFCP")},
         10},
        {"audio and FECC", {stream("audio", 0.3), stream("FECC", 0.9)}, 30},
        {"two audio streams, the later kept", {stream("audio", 0.3), stream("audio", 0.1)}, 10},
        {"no stream", {}, 0},
        {"only text", {stream("text", 0.5)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCallRecord r;
        r.streams = c.streams;
        // Works on the record's own copy of the streams. The other averaged figures are derived
        // from the receive loss, so one expected number per case serves all four rows.
        for (FakeStream& s : r.streams) {
            s.sending.packetLossFraction = s.receiving.packetLossFraction / 2;
            s.receiving.restoredPacketsFraction = s.receiving.packetLossFraction;
            s.receiving.jitter = s.receiving.packetLossFraction * 100;
            s.sending.jitter = s.receiving.packetLossFraction * 100;
        }
        const auto s = sections(r);
        // These are computed means of fractions that binary cannot hold exactly, so the comparison
        // allows a few units of rounding.
        EXPECT_DOUBLE_EQ(number(stat(s, 2).totalValue()), c.rxLoss);
        EXPECT_DOUBLE_EQ(number(stat(s, 3).totalValue()), c.rxLoss);
        EXPECT_DOUBLE_EQ(number(stat(s, 5).totalValue()), c.rxLoss / 2);
        // A stream's jitter is its two directions'; the total their mean.
        EXPECT_DOUBLE_EQ(number(stat(s, 9).totalValue()), c.rxLoss * 2);
    }
}

TEST_F(Statistics, VideoAndPresentationFigures) {
    FakeCallRecord r;
    r.localURL = "sip:alice@[2001:db8::1]:5060";
    r.videoPlaybackWidth = 1280;
    r.videoPlaybackHeight = 720;
    r.videoTransmitWidth = 640;
    r.videoTransmitHeight = 360;
    r.presentationVideoPlaybackWidth = 1920;
    r.presentationVideoPlaybackHeight = 1080;
    FakeStream audio = stream("audio");
    audio.receiving.payloadDataRate = 64;
    // Fields not named in these initializers keep their defaults, so the video's lost packets stay
    // at zero.
    audio.totalReceiving = {.packets = 100, .droppedPackets = 1, .lostPackets = 3};
    audio.totalSending = {.packets = 100, .droppedPackets = 1, .lostPackets = 4};
    FakeStream video = stream("video");
    video.remoteIP = "2001:db8::2";
    video.remoteRTCPPort = 7003;
    video.localRTCPPort = 7001;
    video.receiving = {.codec = "H.264", .frameRate = 29.97, .payloadDataRate = 1000};
    video.sending = {.codec = "VP8", .frameRate = 15, .payloadDataRate = 500};
    video.totalReceiving = {.packets = 300, .droppedPackets = 6, .frames = 90, .skippedFrames = 9};
    video.totalSending = {.packets = 100, .droppedPackets = 2, .frames = 10, .skippedFrames = 1};
    FakeStream data = stream("secondary video");
    data.remoteIP = "198.51.100.9";
    data.receiving = {.codec = "H.264", .frameRate = 5, .payloadDataRate = 200};
    data.remoteRTCPPort = 7005;
    data.localRTCPPort = 7006;
    r.streams = {audio, video, data};
    const auto s = sections(r);

    EXPECT_EQ(number(stat(s, 0).videoValue()), 1000);
    EXPECT_EQ(number(stat(s, 0).dataValue()), 200);
    // 64 for audio, 1000 for video and 200 for the presentation. The sent total below is the
    // video's 500 alone, as the other two set no sending rate.
    EXPECT_EQ(number(stat(s, 0).totalValue()), 1264);
    EXPECT_EQ(number(stat(s, 1).totalValue()), 500);
    EXPECT_EQ(count(stat(s, 4).audioValue()), 3u);
    // Lost packets are added up, not averaged; only the audio stream has any here.
    EXPECT_EQ(count(stat(s, 6).totalValue()), 4u);
    // 8 of 400 video packets, 2 of 200 audio ones: 10 of 600 in all.
    EXPECT_DOUBLE_EQ(number(stat(s, 7).videoValue()), 2);
    EXPECT_DOUBLE_EQ(number(stat(s, 7).audioValue()), 1);
    EXPECT_DOUBLE_EQ(number(stat(s, 7).totalValue()), 10.0 / 600 * 100);
    // Both directions are pooled before dividing: 9 + 1 skipped of 90 + 10 frames is 10 percent.
    // No other stream has frames, so the total is the same.
    EXPECT_DOUBLE_EQ(number(stat(s, 8).videoValue()), 10);
    EXPECT_DOUBLE_EQ(number(stat(s, 8).totalValue()), 10);

    struct Row {
        std::size_t index;
        const char* rx;
        const char* tx;
    };
    // Rows are named by index because only some are listed. A stream that is present but lacks a
    // value shows what it has, an empty address or codec, "0 x 0" or "0.00". "n/a" is kept for
    // media the call does not carry, as the audio-only test shows.
    const Row rows[] = {
        {0, "29.97", "15.00"},
        {1, "1280 x 720", "640 x 360"},
        {3, "2001:db8::2", "alice@[2001:db8::1]"},
        {4, "7003", "7001"},
        {5, "H.264", "VP8"},
        {6, "", "alice@[2001:db8::1]"},
        {9, "1920 x 1080", "0 x 0"},
        {10, "5.00", "0.00"},
        {11, "H.264", ""},
        {12, "7005", "7006"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(info(s, row.index).rxValue(), row.rx);
        EXPECT_EQ(info(s, row.index).txValue(), row.tx);
    }
}

TEST_F(Statistics, ZeroPacketsAndFramesGiveZeroRates) {
    FakeCallRecord r;
    r.streams = {stream("audio"), stream("video")};
    const auto s = sections(r);
    // Rows 7 and 8 divide by packet and frame totals, which are zero here. An unguarded 0 / 0
    // would give NaN, which compares unequal to 0 and would fail the check.
    for (std::size_t row : {7u, 8u}) {
        for (const auto& v :
             {stat(s, row).audioValue(), stat(s, row).videoValue(), stat(s, row).totalValue()}) {
            EXPECT_EQ(number(v), 0);
        }
    }
}

TEST_F(Statistics, CountsStayExact) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // 2^53 + 1 is the first whole number a double cannot hold. Were the count ever passed through
    // a double, the text would end in 992 instead of 993.
    constexpr std::uint64_t kOdd = (std::uint64_t{1} << 53) + 1;
    FakeCallRecord r;
    FakeStream audio = stream("audio");
    audio.totalReceiving.lostPackets = kOdd;
    audio.totalSending.lostPackets = kMax;
    FakeStream video = stream("video");
    video.totalReceiving.lostPackets = 2;
    video.totalSending.lostPackets = 2;
    r.streams = {audio, video};
    const auto s = sections(r);
    EXPECT_EQ(HVNCallStatisticInfo::formatValue(stat(s, 4).audioValue()), "9007199254740993");
    EXPECT_EQ(HVNCallStatisticInfo::formatValue(stat(s, 4).totalValue()), "9007199254740995");
    // A sum past the counter's range stays at its largest value.
    EXPECT_EQ(HVNCallStatisticInfo::formatValue(stat(s, 6).totalValue()), "18446744073709551615");
    // The nearest double to 2.675 lies slightly below it, so two decimals give 2.67 and not 2.68.
    EXPECT_EQ(HVNCallStatisticInfo::formatValue(2.675), "2.67");
    EXPECT_EQ(HVNCallStatisticInfo::formatValue(10.0 / 3), "3.33");
}

TEST_F(Statistics, LocalAddress) {
    struct Case {
        const char* url;
        const char* address;
    };
    // The scheme, password and port are dropped, and so is whatever follows ; or ? after the host.
    // A semicolon before the @ belongs to the user part and stays. An IPv6 host keeps its
    // brackets, and its port is the one after the closing bracket, not a group inside. A missing
    // or empty scheme, an empty host, and brackets that are unclosed, empty, nested or followed by
    // stray text all give "n/a".
    const Case cases[] = {
        {"sip:alice@192.0.2.1:5060", "alice@192.0.2.1"},
        {"sip:alice@192.0.2.1", "alice@192.0.2.1"},
        {"sips:alice@[2001:db8::1]:5061", "alice@[2001:db8::1]"},
        {"sip:[::1]", "[::1]"},
        {"sip:example.com:5060", "example.com"},
        {"sip:bob:secret@example.com;transport=tcp", "bob@example.com"},
        {"sip:bob@example.com?subject=x", "bob@example.com"},
        {"sip:a;b=c@example.com", "a;b=c@example.com"},
        {"", "n/a"},
        {"alice", "n/a"},
        {":alice@example.com", "n/a"},
        {"sip:", "n/a"},
        {"sip:alice@", "n/a"},
        {"sip:alice@[2001:db8::1", "n/a"},
        {"sip:alice@[2001:db8::1]x", "n/a"},
        {"sip:alice@[]", "n/a"},
        {"sip:alice@[[::1]", "n/a"},
        {"sip:alice@[::ffff:192.0.2.1]", "alice@[::ffff:192.0.2.1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(HVNCallStatisticInfo::localAddress(QString::fromUtf8(c.url)), c.address);
    }
}

TEST_F(Statistics, PacketLossFractions) {
    FakeCallRecord r;
    FakeStream audio = stream("audio", 0.02);
    audio.sending.packetLossFraction = 0.01;
    FakeStream video = stream("video", 0.3);
    video.sending.packetLossFraction = 0.4;
    // A second video stream replaces the first, so 0.5 and 0.6 are expected, not 0.3 and 0.4 or a
    // mean.
    FakeStream lateVideo = stream("video", 0.5);
    lateVideo.sending.packetLossFraction = 0.6;
    // The secondary video's 0.9 must not turn up in any of the four fields.
    r.streams = {audio, video, lateVideo, stream("secondary video", 0.9)};
    const auto fractions = HVNCallStatisticInfo::getPacketLostFractionDataForCallInfo(
        std::make_shared<FakeCallInfo>(r));
    // The result is dereferenced next, so an empty one has to end the test here.
    ASSERT_TRUE(fractions);
    // Fractions are handed on unscaled, 0.6 and not 60. They are copied, not computed, so exact
    // comparison holds.
    EXPECT_EQ(fractions->txVideoValue, 0.6);
    EXPECT_EQ(fractions->rxVideoValue, 0.5);
    EXPECT_EQ(fractions->txAudioValue, 0.01);
    EXPECT_EQ(fractions->rxAudioValue, 0.02);

    r.streams = {stream("secondary video", 0.9)};
    const auto none = HVNCallStatisticInfo::getPacketLostFractionDataForCallInfo(
        std::make_shared<FakeCallInfo>(r));
    // A call without audio or video still gives a result, with zeros in it. Only a missing call
    // gives none, as the next test checks.
    ASSERT_TRUE(none);
    EXPECT_EQ(none->txVideoValue + none->rxVideoValue + none->txAudioValue + none->rxAudioValue, 0);
}

TEST_F(Statistics, NoCallGivesNothing) {
    EXPECT_TRUE(HVNCallStatisticInfo::callStatisticForCall(nullptr).empty());
    EXPECT_TRUE(HVNCallStatisticInfo::callStatisticForCallInfo(nullptr).empty());
    EXPECT_FALSE(HVNCallStatisticInfo::getPacketLostFractionData(nullptr));
    EXPECT_FALSE(HVNCallStatisticInfo::getPacketLostFractionDataForCallInfo(nullptr));
    StreamStatistics record;
    // A value other than the default shows that a null source leaves the record as it was instead
    // of resetting it.
    record.jitter = 5;
    HVNCallStatisticInfo::feelStatistic(record, nullptr);
    EXPECT_EQ(record.jitter, 5);
}

}  // namespace
}  // namespace orvo
