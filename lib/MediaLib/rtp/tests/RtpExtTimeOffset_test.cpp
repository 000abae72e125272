/*
 * Checks how RtpExtTimeOffset stamps an RTP packet with its delay, counted in RTP clock ticks.
 * on_sync_data ties a timestamp to a clock time, enable sets the element identifier to look for,
 * and a datagram then goes in through the data pin and comes out at a DataSink, which keeps a
 * copy. The delay is the present time minus the time the packet's timestamp stands for. Without a
 * reference, a fitting element or a timestamp that lies between the reference and now, the bytes
 * must come out unchanged.
 */
#include "zor/medialib/RtpOutput.h"

#include "zor/base/Clock.h"
#include "zor/medialib/ByteOrder.h"

#include "LogCapture.h"
#include "SimulatedClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

class DataSink : public Filter, public IDataPinOwner {
public:
    DataSink() : in(this) {}
    const char* GetFilterName() const override { return "DataSink"; }
    Error OnData(IDataPin*, void* data, std::size_t length,
                 const zor::net::ConnectionDesc&) override {
        const auto* b = static_cast<const std::uint8_t*>(data);
        got.emplace_back(b, b + length);
        return Error::Success;
    }
    DataPin in;
    std::vector<Bytes> got;
};

constexpr std::uint32_t kReference = 90000;

// An RTP header with the extension bit, `csrcs` CSRCs and timestamp `ts`,
// then the extension block as given (profile and length included).
Bytes Packet(std::uint32_t ts, const Bytes& extension, unsigned csrcs = 0, bool x = true) {
    Bytes p(12 + 4 * csrcs, 0);
    // Version 2 sits in the top two bits, the extension bit is 0x10 and the low four bits hold the
    // CSRC count, so csrcs must stay below 16. Two CSRCs with an extension give 0x92.
    p[0] = static_cast<std::uint8_t>(0x80 | (x ? 0x10 : 0) | csrcs);
    p[1] = 96;
    write16(p.data() + 2, 0x0102);
    write32(p.data() + 4, ts);
    write32(p.data() + 8, 0x11223344);
    // A filter that looked for the extension at offset 12 without counting the CSRCs would take
    // these words for it.
    for (unsigned i = 0; i < csrcs; ++i) {
        write32(p.data() + 12 + 4 * i, 0xBEDE0000u + i);  // a CSRC that looks like a profile
    }
    p.insert(p.end(), extension.begin(), extension.end());
    p.push_back(0xAB);  // payload
    return p;
}

TEST(RtpExtTimeOffset, WritesTheDelayIntoTheNegotiatedElement) {
    zor::base::test::SimulatedClock clock;
    RtpExtTimeOffset filter("video");
    EXPECT_STREQ(filter.GetFilterName(), "RtpExtTimeOffset");
    EXPECT_EQ(filter.name, "video RTP-EXT-TOFFSET");
    DataSink sink;
    ASSERT_EQ(filter.get_pin(OUT_PIN_NAME)->connect(&sink.in), Error::Success);
    auto* in = static_cast<IDataPin*>(filter.get_pin(IN_PIN_NAME));

    zor::base::NtpTime now;
    now.set_time(zor::base::MonotonicNow());
    // Pairs timestamp 90000 with the present time on a 90 kHz clock; this must come before the
    // advance, or no delay would build up.
    filter.on_sync_data(kReference, now, 90000);
    clock.Advance(150ms);
    const std::uint32_t due = kReference + 9000;  // due 100 ms after the reference: 50 ms late

    struct Case {
        const char* what;
        Bytes packet;
        std::uint8_t id;
        int stampAt;  // offset of the three bytes written; -1: unchanged
    };
    // An element byte holds the identifier in its high half and the length minus one in its low
    // half: 0x52 is identifier 5 with three bytes, 0x51 has two and 0x32 is identifier 3. The
    // first offset is 12 bytes of header, 4 of extension header and 1 element byte, 17; one
    // padding byte and a two-byte element move it to 20, two CSRCs to 25.
    const Case cases[] = {
        {"one element", Packet(due, {0xBE, 0xDE, 0, 1, 0x52, 0, 0, 0}), 5, 17},
        {"after padding and another element",
         Packet(due, {0xBE, 0xDE, 0, 2, 0x00, 0x10, 0xAA, 0x52, 0, 0, 0, 0}), 5, 20},
        {"after CSRCs", Packet(due, {0xBE, 0xDE, 0, 1, 0x52, 0, 0, 0}, 2), 5, 25},
        {"other length", Packet(due, {0xBE, 0xDE, 0, 1, 0x51, 0, 0, 0}), 5, -1},
        {"other identifier", Packet(due, {0xBE, 0xDE, 0, 1, 0x32, 0, 0, 0}), 5, -1},
        {"disabled", Packet(due, {0xBE, 0xDE, 0, 1, 0x52, 0, 0, 0}), 0, -1},
        {"no extension bit", Packet(due, {0xBE, 0xDE, 0, 1, 0x52, 0, 0, 0}, 0, false), 5, -1},
        {"two-byte profile", Packet(due, {0x10, 0x00, 0, 1, 0x05, 3, 0, 0, 0}), 5, -1},
        {"before the reference", Packet(kReference - 1, {0xBE, 0xDE, 0, 1, 0x52, 0, 0, 0}), 5, -1},
        {"due in the future", Packet(kReference + 18000, {0xBE, 0xDE, 0, 1, 0x52, 0, 0, 0}), 5, -1},
        {"after the reserved identifier 15",
         Packet(due, {0xBE, 0xDE, 0, 2, 0xF0, 0x00, 0x00, 0x00, 0x52, 0, 0, 0}), 5, -1},
        {"block longer than the data", Packet(due, {0xBE, 0xDE, 0, 9, 0x10, 0xAA}), 5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        filter.enable(c.id);
        // The pin takes a writable buffer, so a copy goes in and c.packet stays as the basis for
        // the expected bytes.
        Bytes data = c.packet;
        const std::size_t before = sink.got.size();
        EXPECT_EQ(in->OnData(data.data(), data.size(), {}), Error::Success);
        ASSERT_EQ(sink.got.size(), before + 1);
        const Bytes& out = sink.got.back();
        ASSERT_EQ(out.size(), c.packet.size());
        Bytes expected = c.packet;
        if (c.stampAt >= 0) {
            write24(expected.data() + c.stampAt, 4500);  // 50 ms at 90 kHz
        }
        EXPECT_EQ(out, expected);
    }

    // Without a reference nothing is written.
    RtpExtTimeOffset fresh("audio");
    fresh.enable(5);
    DataSink other;
    ASSERT_EQ(fresh.get_pin(OUT_PIN_NAME)->connect(&other.in), Error::Success);
    Bytes data = Packet(due, {0xBE, 0xDE, 0, 1, 0x52, 0, 0, 0});
    const Bytes copy = data;
    static_cast<IDataPin*>(fresh.get_pin(IN_PIN_NAME))->OnData(data.data(), data.size(), {});
    EXPECT_EQ(other.got.at(0), copy);
}

TEST(RtpExtTimeOffset, LogsEnableAndDisable) {
    RtpExtTimeOffset filter("cam");
    zor::net::test::LogCapture log("medialib.rtpext.toffset.cam", zor::log::Priority::Debug);
    filter.enable(3);
    // Identifier 0 means off, which is also what the "disabled" case above relies on.
    filter.enable(0);
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{"enable: id = 3", "disable: id = 0"}));
}

}  // namespace
}  // namespace zor::medialib
