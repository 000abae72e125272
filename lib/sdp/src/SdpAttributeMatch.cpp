#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

#include "SdpAttributeMaking.h"
#include "SdpLineMatchers.h"
#include "zor/sip/SdpAttribute.h"
#include "zor/sip/SdpFloorControlAttributes.h"
#include "zor/sip/SdpIceCandidate.h"
#include "zor/sip/SdpMediaAttributes.h"
#include "zor/sip/SdpScanner.h"
#include "zor/sip/SdpTransportAttributes.h"

namespace zor::sip {

namespace {

using Reader = SdpAttribute* (*)(SdpScanner&);
using SharedReader = std::shared_ptr<SdpAttribute> (*)(SdpScanner&);

struct Readers {
    Reader raw;
    SharedReader shared;
};

template <class T>
SdpAttribute* Read(SdpScanner& scanner) {
    return T::Scan(scanner);
}

template <class T>
constexpr Readers Of() {
    return {&Read<T>, &detail::ScanShared<T>};
}

template <class M>
typename M::template Ptr<SdpAttribute> ReadStringValue(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', detail::kStringValuePattern)) {
        return nullptr;
    }
    return M::template Make<SdpStringValue>(scanner.Capture(0), scanner.Capture(1));
}

template <class M>
typename M::template Ptr<SdpAttribute> ReadProperty(SdpScanner& scanner) {
    if (!scanner.MatchLine('a')) {
        return nullptr;
    }
    return M::template Make<SdpProperty>(scanner.GetValueText());
}

// One kind of the list: the literal texts its pattern can begin with (no
// text: it is tried on every line) and its reader. A value whose first
// bytes fit none of them cannot fit the pattern, so its reader is skipped;
// this only saves pattern matches and changes no result. A reader whose
// prefix shares those bytes with the value but not the rest is still tried:
// its pattern fails on the prefix.
struct Entry {
    std::array<std::string_view, 4> prefixes;
    Readers read;
};

// The kinds in the order they are tried: the first whose pattern fits the
// whole value takes the line. Order matters where patterns overlap (the
// numeric mid before the token one, the specific kinds before the general
// name:value and property kinds).
const Entry kEntries[] = {
    {{"ptime:", "maxptime:", "X-audio-level:"}, Of<SdpIntValue>()},          // 1
    {{"rtpmap:"}, Of<SdpRtpMapEntry>()},                                     // 2
    {{"fmtp:"}, Of<SdpFormatParameters>()},                                  // 3
    {{"inactive", "recvonly", "sendonly", "sendrecv"}, Of<SdpDirection>()},  // 4
    {{"content:"}, Of<SdpContentAttribute>()},                               // 5
    {{"extmap:"}, Of<SdpRtpHeaderExtMap>()},                                 // 6
    {{"x-caps:"}, Of<SdpLyncVideoCapability>()},                             // 7
    {{"setup:"}, Of<SdpSetup>()},                                            // 8
    {{"connection:"}, Of<SdpConnection>()},                                  // 9
    {{"x-applicationsharing-session-id:"}, Of<SdpAppSharingSessionID>()},    // 10
    {{"x-applicationsharing-role:"}, Of<SdpAppSharingRole>()},               // 11
    {{"x-applicationsharing-media-type:"}, Of<SdpAppSharingMediaType>()},    // 12
    {{"mid:"}, Of<SdpMediaIdentifier>()},                          // 13, 14: numeric, then token
    {{"fingerprint:"}, Of<SdpFingerprint>()},                      // 15
    {{"msid-semantic: "}, Of<SdpMsidSemantic>()},                  // 16
    {{"ssrc:"}, Of<SdpSpecificSource>()},                          // 17
    {{"ssrc-group:"}, Of<SdpSpecificSourceGroup>()},               // 18
    {{"rtcp:"}, Of<SdpRtcpPort>()},                                // 19
    {{"rtcp-mux"}, Of<SdpRtcpMultiplexing>()},                     // 20
    {{"rtcp-fb:"}, Of<SdpRtcpFeedbackCapability>()},               // 21
    {{"remote-candidates:"}, Of<SdpRemoteIceCandidates>()},        // 22
    {{"candidate:", "x-candidate-ipv6:"}, Of<SdpIceCandidate>()},  // 23
    {{"ice-pwd:"}, Of<SdpIcePassword>()},                          // 24
    {{"ice-ufrag:"}, Of<SdpIceUserFragment>()},                    // 25
    {{"crypto:"}, Of<SdpCryptoAttribute>()},                       // 26
    {{"x-ssrc-range:"}, Of<SdpSsrcRange>()},                       // 27
    {{"floorctrl:"}, Of<SdpFloorCtrl>()},                          // 28
    {{"confid:"}, Of<SdpConfId>()},                                // 29
    {{"userid:"}, Of<SdpUserId>()},                                // 30
    {{"floorid:"}, Of<SdpFloorId>()},                              // 31
    {{"label:"}, Of<SdpLabel>()},                                  // 32
    {{}, {&ReadStringValue<detail::MakeRaw>, &ReadStringValue<detail::MakeShared>}},  // 33
    {{}, {&ReadProperty<detail::MakeRaw>, &ReadProperty<detail::MakeShared>}},  // 34: every a= line
};

constexpr std::size_t kEntryCount = sizeof(kEntries) / sizeof(kEntries[0]);
static_assert(kEntryCount <= 64);

// For each of the first bytes of a value, the entries (bit i for
// kEntries[i]) that may fit it: those with a prefix that has this byte there
// or ends before it, and those without prefixes. Column 256 stands for a
// value that ends before the position. The entries a value may fit are those
// of every position, which leaves one or two for most lines.
struct PrefixTable {
    static constexpr std::size_t kPositions = 6;
    static constexpr std::size_t kEnd = 256;

    std::array<std::array<std::uint64_t, 257>, kPositions> entries{};

    PrefixTable() {
        for (std::size_t i = 0; i < kEntryCount; ++i) {
            const std::uint64_t bit = std::uint64_t{1} << i;
            if (kEntries[i].prefixes[0].empty()) {
                AddFrom(0, bit);
                continue;
            }
            for (std::string_view prefix : kEntries[i].prefixes) {
                if (prefix.empty()) {
                    continue;
                }
                for (std::size_t position = 0; position < kPositions; ++position) {
                    if (position == prefix.size()) {
                        AddFrom(position, bit);
                        break;
                    }
                    entries[position][static_cast<unsigned char>(prefix[position])] |= bit;
                }
            }
        }
    }

    std::uint64_t For(std::string_view value) const {
        std::uint64_t mask = ~std::uint64_t{0};
        for (std::size_t position = 0; position < kPositions; ++position) {
            mask &= entries[position][position < value.size()
                                          ? static_cast<unsigned char>(value[position])
                                          : kEnd];
        }
        return mask;
    }

private:
    // Any byte, or none, at `first` and after.
    void AddFrom(std::size_t first, std::uint64_t bit) {
        for (std::size_t position = first; position < kPositions; ++position) {
            for (std::uint64_t& mask : entries[position]) {
                mask |= bit;
            }
        }
    }
};

const PrefixTable& Prefixes() {
    static const PrefixTable table;
    return table;
}

// The first kind that takes the line, read by `read` (a Readers member).
template <auto Readers::*read>
auto MatchWith(SdpScanner& scanner) -> decltype((kEntries[0].read.*read)(scanner)) {
    for (;;) {
        if (scanner.IsConsumed()) {
            scanner.FetchLine();
        }
        if (scanner.IsConsumed() || scanner.GetLineType() != 'a') {
            return nullptr;
        }
        const std::string_view value = scanner.GetValue().view();
        bool dropped = false;
        std::uint64_t candidates = Prefixes().For(value);
        while (candidates != 0) {
            const Entry& entry = kEntries[std::countr_zero(candidates)];
            candidates &= candidates - 1;
            if (auto attribute = (entry.read.*read)(scanner)) {
                return attribute;
            }
            if (scanner.IsConsumed()) {
                // Taken by its pattern and then rejected: drop the line and
                // start over with the next one.
                dropped = true;
                break;
            }
        }
        if (!dropped) {
            return nullptr;
        }
    }
}

}  // namespace

SdpAttribute* SdpAttribute::Match(SdpScanner& scanner) {
    return MatchWith<&Readers::raw>(scanner);
}

std::shared_ptr<SdpAttribute> detail::MatchShared(SdpScanner& scanner) {
    return MatchWith<&Readers::shared>(scanner);
}

}  // namespace zor::sip
