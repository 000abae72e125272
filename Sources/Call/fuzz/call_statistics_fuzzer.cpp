// Fuzzes the call statistics over random stream records and local URLs.
// Every record gives two sections of ten and thirteen rows; counts are the
// saturated sums of the last stream of each shown medium; loss totals of
// fractions within 0 to 1 stay within 0 to 100 %; the local address is the
// same in both address rows, "n/a" or a host that holds no port, parameter
// or password.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "Call/HVNCallStatisticInfo.h"
#include "Call/tests/support/CallStatisticsFakes.h"
#include "FuzzCheck.h"

namespace {

using fuzz::check;

// Only "audio", "video" and "secondary video" count towards the expected totals. The match is
// case-sensitive, so "Audio" is one of the types that must be left out.
const char* const kTypes[] = {
    "audio", "video", "secondary video", "FECC", "multistream video", "multistream outgoing video",
    "BFCP",  "text",  "Audio",           ""};

// Gives either a value from 0 to 1 or any finite double. inRange only ever goes from true to
// false: a 1.5 clears it for the whole record, and a later 0.3 does not set it again.
double fraction(FuzzedDataProvider& in, bool& inRange) {
    if (in.ConsumeBool()) {
        return in.ConsumeProbability<double>();
    }
    const double v = in.ConsumeFloatingPoint<double>();
    inRange = inRange && v >= 0 && v <= 1;
    return v;
}

orvo::test::FakeDirection direction(FuzzedDataProvider& in, bool& inRange) {
    orvo::test::FakeDirection d;
    d.codec = in.ConsumeRandomLengthString(16);
    d.frameRate = in.ConsumeFloatingPoint<double>();
    d.payloadDataRate = in.ConsumeFloatingPoint<double>();
    d.packetLossFraction = fraction(in, inRange);
    d.restoredPacketsFraction = fraction(in, inRange);
    d.jitter = in.ConsumeFloatingPoint<double>();
    return d;
}

// Braces evaluate their elements left to right, so the same input always fills the same fields.
// Full-range values let the sums overflow.
orvo::test::FakeTotals totals(FuzzedDataProvider& in) {
    return {in.ConsumeIntegral<std::uint64_t>(), in.ConsumeIntegral<std::uint64_t>(),
            in.ConsumeIntegral<std::uint64_t>(), in.ConsumeIntegral<std::uint64_t>(),
            in.ConsumeIntegral<std::uint64_t>()};
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    // Compares before adding, since a + b could wrap. With M the largest value, M-1 and 2 give M
    // because M-1 is above M-2.
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

}  // namespace

// When the input runs out the provider returns the low end of each range, so even empty input
// gives a record, one with no streams.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    orvo::test::FakeCallRecord r;
    r.localURL = in.ConsumeRandomLengthString(96);
    r.receiveResolutionConstraint = in.ConsumeIntegral<std::int32_t>();
    r.transmitResolutionConstraint = in.ConsumeIntegral<std::int32_t>();
    r.videoPlaybackWidth = in.ConsumeIntegral<std::int64_t>();
    r.videoTransmitHeight = in.ConsumeIntegral<std::int64_t>();
    r.presentationVideoPlaybackWidth = in.ConsumeIntegral<std::int64_t>();
    bool inRange = true;
    // Up to ten streams over ten types lets a medium occur more than once.
    const int streams = in.ConsumeIntegralInRange(0, 10);
    for (int i = 0; i < streams; ++i) {
        orvo::test::FakeStream s;
        s.mediaType = kTypes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTypes) - 1)];
        s.remoteIP = in.ConsumeRandomLengthString(40);
        s.remoteRTCPPort = in.ConsumeIntegral<std::int64_t>();
        s.localRTCPPort = in.ConsumeIntegral<std::int64_t>();
        s.receiving = direction(in, inRange);
        s.sending = direction(in, inRange);
        s.totalReceiving = totals(in);
        s.totalSending = totals(in);
        r.streams.push_back(std::move(s));
    }

    const auto info = std::make_shared<orvo::test::FakeCallInfo>(r);
    const auto sections = orvo::HVNCallStatisticInfo::callStatisticForCallInfo(info);
    // Checked first because the row lookups below rely on these sizes; they hold for a record
    // without streams as well.
    check(sections.size() == 2 && sections[0].items.size() == 10 && sections[1].items.size() == 13);
    const auto stat = [&](std::size_t row) {
        // A cast to a reference throws on a row of another kind, so the row's type is tested too.
        return dynamic_cast<const orvo::HVNCallStatisticStatItem&>(*sections[0].items.at(row));
    };
    const auto row = [&](std::size_t index) {
        return dynamic_cast<const orvo::HVNCallStatisticInfoItem&>(*sections[1].items.at(index));
    };

    // The last stream of each shown medium.
    const orvo::test::FakeStream* shown[3] = {};
    for (const auto& s : r.streams) {
        const int kind = s.mediaType == "audio"             ? 0
                         : s.mediaType == "video"           ? 1
                         : s.mediaType == "secondary video" ? 2
                                                            : -1;
        if (kind >= 0) {
            // A later stream replaces an earlier one: audio streams with 5 and then 7 lost packets
            // count as 7, not 12.
            shown[kind] = &s;
        }
    }
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
    for (const auto* s : shown) {
        if (s) {
            received = saturatingAdd(received, s->totalReceiving.lostPackets);
            sent = saturatingAdd(sent, s->totalSending.lostPackets);
        }
    }
    // std::get throws if the total holds another type, so this also tests that lost packets are a
    // count.
    check(std::get<std::uint64_t>(stat(4).totalValue()) == received);
    check(std::get<std::uint64_t>(stat(6).totalValue()) == sent);
    // One fraction outside 0 to 1 lifts the bound for the whole record, even when its stream is of
    // a medium that is not shown.
    if (inRange) {
        for (const std::size_t index : {2u, 3u, 5u}) {
            const double total = std::get<double>(stat(index).totalValue());
            check(total >= 0 && total <= 100);
        }
    }

    // The expected text comes from the same helper the rows are compared with, so the next check
    // shows only that they agree; the ones after it test the text itself.
    const QString local =
        orvo::HVNCallStatisticInfo::localAddress(QString::fromStdString(r.localURL));
    check(row(3).txValue() == local && row(6).txValue() == local);
    if (local != orvo::HVNCallStatisticInfo::notAvailableText()) {
        // Split at the last "@": "alice@host" gives user "alice" and host "host". Without one, at
        // is -1 and mid(0) takes the whole text as host.
        const qsizetype at = local.lastIndexOf(u'@');
        const QString host = local.mid(at + 1);
        const QString user = at < 0 ? QString() : local.left(at);
        check(!host.isEmpty() && !host.contains(u';') && !host.contains(u'?'));
        check(!user.contains(u':'));
        // Colons are allowed only inside a bracketed IPv6 host: "[::1]" passes, while "[::1]:5060"
        // fails for not ending in "]" and "host:5060" for its colon.
        check(host.startsWith(u'[') ? host.endsWith(u']') && host.count(u'[') == 1
                                    : !host.contains(u':'));
    }

    const auto fractions = orvo::HVNCallStatisticInfo::getPacketLostFractionDataForCallInfo(info);
    // Only the presence of a result is required for a non-null record; its values are not
    // examined.
    check(fractions.has_value());
    return 0;
}
