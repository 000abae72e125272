#include <iterator>

#include "zor/sip/SdpAttribute.h"
#include "zor/sip/SdpScanner.h"
#include "zor/sip/SdpTransportAttributes.h"

namespace zor::sip {

namespace {

using Reader = SdpAttribute* (*)(SdpScanner&);

template <class T>
SdpAttribute* Read(SdpScanner& scanner) {
    return T::Scan(scanner);
}

SdpAttribute* ReadStringValue(SdpScanner& scanner) {
    if (!scanner.MatchLine('a', "([a-zA-Z\\-]+):(.+)")) {
        return nullptr;
    }
    return new SdpStringValue(scanner.Capture(0), scanner.Capture(1));
}

SdpAttribute* ReadProperty(SdpScanner& scanner) {
    if (!scanner.MatchLine('a')) {
        return nullptr;
    }
    return new SdpProperty(scanner.GetValueText());
}

// The kinds in the order they are tried: the first whose pattern fits the
// whole value takes the line. The RTP and media, floor-control and
// application-sharing and ICE candidate kinds join this list at their places
// in the numbered order as they are added; until then their lines are read
// as name/value pairs or properties.
const Reader kReaders[] = {
    // 1-7: ptime, rtpmap, fmtp, direction, content, extmap, x-caps.
    &Read<SdpSetup>,       // 8
    &Read<SdpConnection>,  // 9
    // 10-14: application sharing, mid.
    &Read<SdpFingerprint>,  // 15
    // 16-18: msid-semantic, ssrc, ssrc-group.
    &Read<SdpRtcpPort>,          // 19
    &Read<SdpRtcpMultiplexing>,  // 20
    // 21-23: rtcp-fb, remote-candidates, candidate.
    &Read<SdpIcePassword>,      // 24
    &Read<SdpIceUserFragment>,  // 25
    &Read<SdpCryptoAttribute>,  // 26
    // 27-32: x-ssrc-range, floorctrl, confid, userid, floorid, label.
    &ReadStringValue,  // 33
    &ReadProperty,     // 34: every a= line
};

}  // namespace

SdpAttribute* SdpAttribute::Match(SdpScanner& scanner) {
    for (;;) {
        bool dropped = false;
        for (Reader read : kReaders) {
            if (SdpAttribute* attribute = read(scanner)) {
                return attribute;
            }
            if (scanner.IsConsumed()) {
                // Taken by its pattern and then rejected: drop the line and
                // start over with the next one.
                dropped = scanner.GetLineType() == 'a';
                break;
            }
            if (scanner.GetLineType() != 'a') {
                return nullptr;
            }
        }
        if (!dropped) {
            return nullptr;
        }
    }
}

}  // namespace zor::sip
