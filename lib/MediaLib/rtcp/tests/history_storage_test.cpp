/*
 * Sends packets through a history_storage filter into a recording sink, then asks for sequence
 * numbers again and checks which packets come out a second time. The first send and the re-send
 * leave by the same pin, so Nack clears the sink before it asks. Time stands still unless a test
 * advances the simulated clock, which makes intervals, lifetimes and the byte budget exact to the
 * nanosecond. Settings reach the history through a temporary file and load_knowledge, and the last
 * test checks that its entry points stay on their dispatcher.
 */
#include "zor/medialib/history_storage.h"

#include "zor/base/SettingsIO.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/Packet.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/EngineClock.h"

#include "DispatcherFixture.h"
#include "SimulatedClock.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <numeric>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using Seqs = std::vector<std::uint16_t>;

constexpr std::uint32_t kSsrc = 0x1234;
constexpr std::uint8_t kPt = 96;

// Records what reaches it; answers per sequence number from `results`
// (Success otherwise).
class PacketSink : public Filter, public packet_pin_owner {
public:
    // The pin is registered under the name that connect_out_to_in looks up, so this has to happen
    // before the fixture connects the filters.
    PacketSink() : in(this) { AddPin(IN_PIN_NAME, &in); }
    const char* GetFilterName() const override { return "PacketSink"; }
    Error on_packet(packet_pin*, const std::shared_ptr<Packet>& packet,
                    const zor::net::ConnectionDesc& connection,
                    const std::shared_ptr<const CompressedMedia>& media) override {
        // The packet is recorded before its answer is looked up, so a packet that the sink refuses
        // still shows up in sequences().
        packets.push_back(packet);
        remotePorts.push_back(connection.remote.port());
        // Stays true once any packet has come with media, so one check at the end covers them all.
        hadMedia = hadMedia || media != nullptr;
        auto it = results.find(packet->sequence_number);
        return it == results.end() ? Error::Success : it->second;
    }
    Seqs sequences() const {
        Seqs out;
        for (const auto& p : packets) {
            out.push_back(p->sequence_number);
        }
        return out;
    }
    packet_filter_pin in;
    std::vector<std::shared_ptr<Packet>> packets;
    std::vector<unsigned> remotePorts;
    bool hadMedia = false;
    std::map<std::uint16_t, Error> results;
};

// Only the payload length is set and no payload bytes are filled in; the length is what the
// re-send budget depends on.
std::shared_ptr<Packet> MakePacket(std::uint16_t seq, std::uint32_t ssrc = kSsrc,
                                   std::uint8_t pt = kPt, std::uint32_t payload = 100) {
    auto p = std::make_shared<Packet>(zor::net::SteadyNow());
    p->sequence_number = seq;
    p->ssrc = ssrc;
    p->payload_type = pt;
    p->timestamp = seq * 3000u;
    p->payload_length = payload;
    return p;
}

Seqs Range(std::uint16_t first, std::size_t count) {
    Seqs out(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The cast wraps past 65535: Range(65000, 1000) runs through 536 numbers up to 65535 and
        // goes on with 0 to 463.
        out[i] = static_cast<std::uint16_t>(first + i);
    }
    return out;
}

class HistoryStorageTest : public ::testing::Test {
protected:
    HistoryStorageTest() {
        EXPECT_EQ(connect_out_to_in(&history, OUT_PIN_NAME, IN_PIN_NAME, &sink), Error::Success);
        connection.transport = zor::net::ITT_UDP;
        connection.remote = zor::net::inet_address::host_addr_to_ipv4(0x7F000001, 5004);
    }

    Error Send(const std::shared_ptr<Packet>& p) {
        // Packets enter through the input pin, as they would from a filter connected in front.
        auto* in = static_cast<packet_pin*>(history.find_pin(IN_PIN_NAME));
        return in->on_packet(p, connection, nullptr);
    }
    void SendAll(const Seqs& seqs, std::uint32_t ssrc = kSsrc) {
        // A failed ASSERT leaves this helper only, not the test that called it; the test goes on
        // with fewer packets sent.
        for (std::uint16_t s : seqs) {
            ASSERT_EQ(Send(MakePacket(s, ssrc)), Error::Success);
        }
    }
    // What a NACK makes the history re-send.
    Seqs Nack(const Seqs& seqs, Error expected, std::uint32_t ssrc = kSsrc) {
        sink.packets.clear();
        sink.remotePorts.clear();
        EXPECT_EQ(history.retransmit_packet(ssrc, seqs), expected);
        return sink.sequences();
    }
    // The outer key names the settings subkey and the inner one the value. Nothing takes effect
    // until load_knowledge reads the file, and capacity matters only for storages created later,
    // so tests call this before they send.
    void Load(const std::map<std::string, std::map<std::string, int>>& values) {
        zor::base::SettingsIO io = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
        long error = 0;
        for (const auto& [subkey, keys] : values) {
            zor::base::SettingsIO sub = io.CreateSubkeySettingsIO(subkey);
            for (const auto& [key, value] : keys) {
                ASSERT_TRUE(sub.WriteLong(key, value, error));
            }
        }
        history.load_knowledge(io);
    }

    // Declared first, so that simulated time is in force before the history is built and until
    // after it is gone.
    zor::base::test::SimulatedClock clock;
    zor::test::TempDir dir;
    history_storage history{MEDIA_STREAM_VIDEO, "udp.video"};
    PacketSink sink;
    zor::net::ConnectionDesc connection;
};

TEST_F(HistoryStorageTest, DisabledPassesThroughAndStoresNothing) {
    SendAll({1, 2});
    EXPECT_EQ(sink.sequences(), (Seqs{1, 2}));
    EXPECT_TRUE(Nack({1}, Error::NotPassedOn).empty());
    // Enabling later does not bring back packets that passed while the history was off.
    history.enable({kPt});
    EXPECT_TRUE(Nack({1}, Error::NotPassedOn).empty());  // no storage for the SSRC
}

TEST_F(HistoryStorageTest, ReSendsTheStoredObjectWithTheLastConnection) {
    history.enable({kPt});
    auto first = MakePacket(7);
    ASSERT_EQ(Send(first), Error::Success);
    // Packet 7 went out to port 5004. The storage remembers the connection of the latest packet,
    // 8, so the re-send of 7 goes to port 6000.
    connection.remote.port(6000);
    SendAll({8});
    EXPECT_EQ(Nack({7}, Error::Success), (Seqs{7}));
    EXPECT_EQ(sink.packets[0], first);  // the very object, unchanged
    EXPECT_EQ(sink.remotePorts, (std::vector<unsigned>{6000}));
    EXPECT_FALSE(sink.hadMedia);
}

TEST_F(HistoryStorageTest, DisableDropsEveryStorage) {
    history.enable({kPt});
    SendAll({1});
    history.enable({});
    EXPECT_FALSE(history.is_enabled());
    history.enable({kPt});
    EXPECT_TRUE(Nack({1}, Error::NotPassedOn).empty());
}

TEST_F(HistoryStorageTest, StorageStartsWithAnEnabledPayloadTypeThenTakesEveryType) {
    history.enable({kPt});
    // A packet of another type does not open a storage, so 1 is lost for good. Packet 2 opens it,
    // and from then on 3 is kept although its type is not enabled.
    ASSERT_EQ(Send(MakePacket(1, kSsrc, 0)), Error::Success);
    EXPECT_TRUE(Nack({1}, Error::NotPassedOn).empty());
    ASSERT_EQ(Send(MakePacket(2, kSsrc, kPt)), Error::Success);
    ASSERT_EQ(Send(MakePacket(3, kSsrc, 0)), Error::Success);
    EXPECT_EQ(Nack({1, 2, 3}, Error::NotPassedOn), (Seqs{2, 3}));
}

// Minimum interval between two re-sends of one packet: from the smaller of
// the two round-trip times and the overhead level, within 15..200 ms.
struct IntervalCase {
    std::chrono::nanoseconds rtt;
    std::chrono::nanoseconds average;
    // The interval is 0.9 * min(rtt, average) / (level + 1), then limited to the range. At level 3
    // with 130 ms and 100 ms that is 90 / 4 = 22.5 ms.
    int level;
    std::chrono::nanoseconds interval;
};

class RetransmitIntervalTest : public HistoryStorageTest,
                               public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(RetransmitIntervalTest, RepeatIsRefusedUntilTheIntervalHasPassed) {
    const IntervalCase& c = GetParam();
    Load({{"NACK", {{settingkeys::NACK_OVERHEAD_LEVEL, c.level}}}});
    history.on_roundtrip_time(c.rtt, c.average);
    history.enable({kPt});
    SendAll({1});
    EXPECT_EQ(Nack({1}, Error::Success), (Seqs{1}));
    // One nanosecond short must be refused. The refused request may not restart the interval
    // either, or the request one nanosecond later would fail too.
    clock.Advance(c.interval - 1ns);
    EXPECT_TRUE(Nack({1}, Error::NotPassedOn).empty());
    clock.Advance(1ns);
    EXPECT_EQ(Nack({1}, Error::Success), (Seqs{1}));
}

// The limits show in 400 ms, where 360 is cut to 200, and in 10 ms, where 9 is raised to 15. In
// the last row 99999999.9 ns loses its fraction; rounding up would refuse the request made at the
// expected time.
INSTANTIATE_TEST_SUITE_P(Table, RetransmitIntervalTest,
                         ::testing::Values(IntervalCase{0ns, 0ns, 0, 15ms},         // unknown
                                           IntervalCase{100ms, 120ms, 0, 90ms},     // 0.9 RTT
                                           IntervalCase{130ms, 100ms, 3, 22500us},  // 0.225 RTT
                                           IntervalCase{100ms, 100ms, 1, 45ms},     //
                                           IntervalCase{100ms, 100ms, 2, 30ms},     //
                                           IntervalCase{400ms, 400ms, 0, 200ms},    // capped
                                           IntervalCase{10ms, 12ms, 0, 15ms},       // raised
                                           IntervalCase{111111111ns, 1s, 0,
                                                        99999999ns}));  // truncated

TEST_F(HistoryStorageTest, SecondNackTenMsLaterIsTooSoonWithoutRoundTripTime) {
    history.enable({kPt});
    SendAll({5});
    EXPECT_EQ(Nack({5}, Error::Success), (Seqs{5}));
    clock.Advance(10ms);
    EXPECT_TRUE(Nack({5}, Error::NotPassedOn).empty());
}

TEST_F(HistoryStorageTest, NumberListedTwiceIsSentOnce) {
    history.enable({kPt});
    SendAll({1, 2});
    // No time passes inside the call, so the second 1 falls within the minimum interval. The call
    // reports NotPassedOn for it although both packets went out.
    EXPECT_EQ(Nack({1, 2, 1}, Error::NotPassedOn), (Seqs{1, 2}));
}

TEST_F(HistoryStorageTest, EmptyListReturnsSuccessAndKeepsTheStorageAlive) {
    history.enable({kPt});
    SendAll({1});
    // The empty request at 9 s counts as use, so the clean-up at 12 s sees a storage idle for 3 s.
    // Packet 1 is then older than its 10 s lifetime but still answers, because the store under the
    // other SSRC does not walk this storage's packets.
    clock.Advance(9s);
    EXPECT_TRUE(Nack({}, Error::Success).empty());
    clock.Advance(3s);
    SendAll({1}, 0x99);  // runs the clean-up
    EXPECT_EQ(Nack({1}, Error::Success), (Seqs{1}));
}

TEST_F(HistoryStorageTest, StorageUnusedForTenSecondsGoesAtTheNextStore) {
    history.enable({kPt});
    SendAll({1});
    clock.Advance(10s);
    SendAll({1}, 0x99);
    EXPECT_EQ(Nack({1}, Error::Success), (Seqs{1}));  // 10 s is not more than 10 s
    // Counted from the request just above, which renewed the storage's last use, and not from the
    // first store.
    clock.Advance(10s + 1ns);
    SendAll({1}, 0x99);
    EXPECT_TRUE(Nack({1}, Error::NotPassedOn).empty());
}

// Which numbers are still retrievable after a sequence of stores, with
// 1000 slots and a 10 s lifetime.
struct RingCase {
    const char* name;
    Seqs stored;
    Seqs asked;
    Seqs resent;
    // GoogleTest finds this by argument-dependent lookup and prints the short name where it would
    // otherwise dump the long sequence lists.
    friend void PrintTo(const RingCase& c, std::ostream* out) { *out << c.name; }
};

class RingTest : public HistoryStorageTest, public ::testing::WithParamInterface<RingCase> {};

TEST_P(RingTest, AnswersFromTheRing) {
    history.enable({kPt});
    SendAll(GetParam().stored);
    // Success is returned only if each number asked for was sent; one gap turns the result into
    // NotPassedOn although the others went out.
    const Error expected =
        GetParam().asked == GetParam().resent ? Error::Success : Error::NotPassedOn;
    EXPECT_EQ(Nack(GetParam().asked, expected), GetParam().resent);
}

Seqs Concat(Seqs a, const Seqs& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A packet lives in slot number modulo 1000, and only a newer packet in the same slot pushes it
// out. So 50 can be stored after 101, and the jump to 30000 takes slot 0 and leaves 10 to 14
// alone.
INSTANTIATE_TEST_SUITE_P(
    Table, RingTest,
    ::testing::Values(
        // 65535 uses slot 535, 0 slot 0, which 65000 held before.
        RingCase{"wrap", Range(65000, 1000), {65000, 65535, 0, 463}, {65535, 0, 463}},
        RingCase{"older_than_oldest", {100, 101, 50}, {50, 100, 101}, {50, 100, 101}},
        RingCase{"jump", Concat(Range(10, 5), {30000}), {10, 14, 30000}, {10, 14, 30000}},
        RingCase{"never_stored", {1, 3}, {2, 3}, {3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryStorageTest, PacketsPastTheirLifetimeGoAtTheNextStore) {
    Load({{"Networking", {{settingkeys::SENT_PACKET_STORAGE_LIFETIME, 2000}}}});
    history.enable({kPt});
    SendAll({1, 2});
    clock.Advance(2s);
    EXPECT_EQ(Nack({1}, Error::Success), (Seqs{1}));  // no store has walked yet
    // Packets 1 and 2 are exactly 2 s old here, and that is enough to drop them.
    SendAll({3});
    // Moves past the 15 ms minimum interval, so the refusal of 1 can only mean that it is gone and
    // not that it was re-sent too recently.
    clock.Advance(20ms);
    EXPECT_EQ(Nack({1, 2, 3}, Error::NotPassedOn), (Seqs{3}));
}

TEST_F(HistoryStorageTest, LifetimeZeroKeepsOnlyTheLatest) {
    Load({{"Networking", {{settingkeys::SENT_PACKET_STORAGE_LIFETIME, 0}}}});
    history.enable({kPt});
    // With no lifetime the packets before are expired at each store, even at the same instant,
    // while the one being stored is kept.
    SendAll({1, 2, 3});
    EXPECT_EQ(Nack({1, 2, 3}, Error::NotPassedOn), (Seqs{3}));
}

TEST_F(HistoryStorageTest, CapacityZeroStoresNothing) {
    Load({{"Networking", {{settingkeys::SENT_PACKET_STORAGE_SIZE, 0}}}});
    history.enable({kPt});
    SendAll({1, 2});
    EXPECT_EQ(sink.sequences(), (Seqs{1, 2}));  // still passes
    EXPECT_TRUE(Nack({1, 2}, Error::NotPassedOn).empty());
}

TEST_F(HistoryStorageTest, CapacityAppliesToStoragesCreatedAfterwards) {
    history.enable({kPt});
    SendAll({1});
    // The storage opened above keeps its 1000 slots, where 1 and 11 lie apart. The one opened next
    // has 10 slots, and 1 and 11 share slot 1.
    history.set_size(10);
    SendAll({1, 11}, 0x99);
    SendAll({11});
    EXPECT_EQ(Nack({1, 11}, Error::Success), (Seqs{1, 11}));
    EXPECT_EQ(Nack({1, 11}, Error::NotPassedOn, 0x99), (Seqs{11}));  // 11 took slot 1
}

TEST_F(HistoryStorageTest, OneCallReSendsAtMost272Packets) {
    history.enable({kPt});
    SendAll(Range(0, 300));
    // Half of 100000000 bits is 6250000 bytes, while 300 packets take 46200, so the count per call
    // is the limit that ends the first request.
    history.set_bitrate_source([] { return 100000000u; });  // budget well above
    const Seqs all = Range(0, 300);
    EXPECT_EQ(Nack(all, Error::NotPassedOn), Range(0, 272));
    clock.Advance(15ms);
    EXPECT_EQ(Nack(Range(272, 28), Error::Success), Range(272, 28));
}

// Per SSRC, the bytes re-sent in any second stay below the larger of 64 KiB
// and half the output's bitrate in bytes. A packet of 100 payload bytes is
// 154 bytes on the wire (12 header, 42 network).
struct BudgetCase {
    // In bits per second; the budget in bytes is a sixteenth of it. 1600000 gives 100000 bytes, or
    // 649 packets of 154 bytes, and 1048576 lands exactly on the 65536 bytes that also apply to an
    // unknown rate of 0.
    std::uint32_t bitrate;
    std::size_t resent;
};

class ResendBudgetTest : public HistoryStorageTest,
                         public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(ResendBudgetTest, StaysBelowTheBudgetInAnySecond) {
    const std::uint32_t bitrate = GetParam().bitrate;
    history.set_bitrate_source([bitrate] { return bitrate; });
    // 4000 packets must all stay retrievable, so that a refusal comes from the budget and not from
    // an overwritten slot.
    history.set_size(5000);
    history.enable({kPt});
    SendAll(Range(0, 4000));
    const std::size_t n = GetParam().resent;
    // Asked in bursts of 200 spread over less than a second.
    sink.packets.clear();
    // Ten bursts ask for 2000 packets, more than any row allows, and each burst of 200 stays under
    // the 272 of one call. The bursts start between 0 and 810 ms, so they all share one second.
    for (std::uint16_t first = 0; first < 2000; first += 200) {
        history.retransmit_packet(kSsrc, Range(first, 200));
        clock.Advance(90ms);
    }
    const Seqs sent = sink.sequences();
    EXPECT_EQ(sent.size(), n);
    // The packets sent are the first n without gaps, so nothing slips through once the budget is
    // used up.
    EXPECT_EQ(sent, Range(0, n));
    // One second after the first re-sends the window has room again.
    clock.Advance(100ms);
    EXPECT_FALSE(Nack(Range(2000, 10), Error::Success).empty());
    // Another SSRC has a budget of its own.
    SendAll(Range(0, 10), 0x99);
    EXPECT_EQ(Nack(Range(0, 10), Error::Success, 0x99), Range(0, 10));
}

INSTANTIATE_TEST_SUITE_P(Table, ResendBudgetTest,
                         ::testing::Values(BudgetCase{0, 425},           // 65536 / 154
                                           BudgetCase{1048576, 425},     // = 64 KiB
                                           BudgetCase{1600000, 649},     // 100000 / 154
                                           BudgetCase{3200000, 1298}));  // 200000 / 154

TEST_F(HistoryStorageTest, SocketDropSkipsThePacketAndTheBurstGoesOn) {
    history.enable({kPt});
    SendAll({1, 2, 3});
    sink.results[2] = Error::DatagramDropped;
    // The drop is reported at the end, but 3 is still tried after 2 was refused.
    EXPECT_EQ(Nack({1, 2, 3}, Error::DatagramDropped), (Seqs{1, 2, 3}));
}

TEST_F(HistoryStorageTest, ClosedSocketEndsTheBurst) {
    history.enable({kPt});
    SendAll({1, 2, 3});
    sink.results[2] = Error::NetworkFailure;
    EXPECT_EQ(Nack({1, 2, 3}, Error::NetworkFailure), (Seqs{1, 2}));
    // The sink accepts everything again, so a refusal from here on comes from the history itself.
    // The clock has not moved, which keeps 2 inside its interval.
    sink.results.clear();
    // The failed packet counts as re-sent; the one not reached does not.
    EXPECT_EQ(Nack({2, 3}, Error::NotPassedOn), (Seqs{3}));
}

// Settings by media type: capacity and lifetime from "Networking".
struct SettingsCase {
    MediaStreamType type;
    // Pointers let the table be built during static initialisation without reading the key
    // strings, which are looked at only when the test runs.
    const std::string* sizeKey;
    const std::string* lifetimeKey;
    std::size_t defaultSize;
};

class HistorySettingsTest : public ::testing::TestWithParam<SettingsCase> {
protected:
    zor::test::TempDir dir;
};

TEST_P(HistorySettingsTest, ReadsTheKeysOfItsMediaType) {
    const SettingsCase& c = GetParam();
    zor::base::SettingsIO io = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("s.conf"));
    history_storage history(c.type, "g");
    // The settings file is still empty, so this load gives the defaults of the media type.
    history.load_knowledge(io);
    EXPECT_EQ(history.get_size(), c.defaultSize);
    EXPECT_EQ(history.get_lifetime(), 10s);
    EXPECT_EQ(history.get_overhead_level(), 0);

    long error = 0;
    zor::base::SettingsIO net = io.CreateSubkeySettingsIO("Networking");
    ASSERT_TRUE(net.WriteLong(*c.sizeKey, 77, error));
    ASSERT_TRUE(net.WriteLong(*c.lifetimeKey, 1500, error));
    ASSERT_TRUE(
        io.CreateSubkeySettingsIO("NACK").WriteLong(settingkeys::NACK_OVERHEAD_LEVEL, 2, error));
    history.load_knowledge(io);
    EXPECT_EQ(history.get_size(), 77u);
    EXPECT_EQ(history.get_lifetime(), 1500ms);
    EXPECT_EQ(history.get_overhead_level(), 2);

    // Out of range: the default.
    ASSERT_TRUE(net.WriteLong(*c.sizeKey, 5001, error));
    ASSERT_TRUE(net.WriteLong(*c.lifetimeKey, 30001, error));
    // Values one above the range are rejected as a whole: neither the 77 and 1500 ms loaded before
    // nor the nearest limits are used.
    history.load_knowledge(io);
    EXPECT_EQ(history.get_size(), c.defaultSize);
    EXPECT_EQ(history.get_lifetime(), 10s);
}

// The text row expects the same keys and the same 1000 slots as video; audio and secondary video
// have keys of their own.
INSTANTIATE_TEST_SUITE_P(
    Table, HistorySettingsTest,
    ::testing::Values(SettingsCase{MEDIA_STREAM_AUDIO, &settingkeys::SENT_AUDIO_PACKET_STORAGE_SIZE,
                                   &settingkeys::SENT_AUDIO_PACKET_STORAGE_LIFETIME, 200},
                      SettingsCase{MEDIA_STREAM_SECONDARY_VIDEO,
                                   &settingkeys::SENT_PRESENTATION_PACKET_STORAGE_SIZE,
                                   &settingkeys::SENT_PRESENTATION_PACKET_STORAGE_LIFETIME, 3000},
                      SettingsCase{MEDIA_STREAM_VIDEO, &settingkeys::SENT_PACKET_STORAGE_SIZE,
                                   &settingkeys::SENT_PACKET_STORAGE_LIFETIME, 1000},
                      SettingsCase{MEDIA_STREAM_TEXT, &settingkeys::SENT_PACKET_STORAGE_SIZE,
                                   &settingkeys::SENT_PACKET_STORAGE_LIFETIME, 1000}));

// Sends and retransmissions share the graph's dispatcher; either entry off
// it aborts, so the chain below never sees both at once.
class HistoryThreadTest : public zor::net::test::DispatcherFixture {};

TEST_F(HistoryThreadTest, EntriesOffTheDispatcherAbort) {
#ifdef NDEBUG
    GTEST_SKIP() << "sequence checks are compiled out in NDEBUG builds";
#endif
    // The dispatcher has a thread of its own, so the child process starts the test binary anew
    // instead of going on from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    history_storage history(MEDIA_STREAM_VIDEO, "g");
    // Waits for the dispatcher to finish, so the references the lambda captures stay valid and the
    // history is enabled before the test thread makes the wrong call.
    m_dispatcher->SyncCall([&] { history.enable({kPt}); });
    // The abort happens in a child process. The history in this process is untouched, and the
    // second check starts from the same state.
    EXPECT_DEATH(history.retransmit_packet(kSsrc, {1}),
                 "history_storage::retransmit_packet called off its dispatcher");
    EXPECT_DEATH(history.on_packet(MakePacket(1)),
                 "history_storage::on_packet called off its dispatcher");
    // Turned off on the dispatcher, like the enabling above, before the history is destroyed at
    // the end of the test.
    m_dispatcher->SyncCall([&] { history.enable({}); });
}

}  // namespace
}  // namespace zor::medialib
