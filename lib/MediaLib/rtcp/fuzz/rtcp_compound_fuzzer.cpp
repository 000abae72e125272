// RTCP compound parsing of datagrams from a peer. The first input byte
// chooses whether the Microsoft profile-extension parser is installed; the
// rest is the datagram. Every kept packet is asked its length and filled;
// a compound of kinds that are sent is filled, parsed again and filled
// again, and the two outputs must match.
#include "zor/medialib/CompoundPacket.h"
#include "zor/medialib/LyncRtcpExtension.h"
#include "zor/medialib/RtcpPacket.h"
#include "zor/medialib/RtcpParser.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace zor::medialib;

namespace {

constexpr std::size_t kMaxInput = 65536 + 1;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::vector<std::uint8_t> Serialise(const RtcpPacket& p) {
    std::vector<std::uint8_t> out(p.Length());
    const std::uint32_t written = p.Fill(out.data());
    Check(written <= out.size());
    out.resize(written);
    return out;
}

// Whether filling the packet gives octets that parse to it again.
bool Resendable(const ControlPacket& p) {
    if (dynamic_cast<const REMBPacket*>(&p) != nullptr ||
        dynamic_cast<const AfbPacket*>(&p) != nullptr) {
        return false;  // received only
    }
    if (const auto* xpli = dynamic_cast<const MSPLIPacket*>(&p)) {
        return !xpli->extra_fci_data;  // always written in the short form
    }
    if (const auto* app = dynamic_cast<const ApplicationDefinedPacket*>(&p)) {
        return app->data.size() % 4 == 0;  // written without padding
    }
    return true;
}

void CheckPacket(const ControlPacket& p) {
    Check(p.TypeStr() != nullptr);
    const auto bytes = Serialise(p);
    if (const auto* report = dynamic_cast<const ReceiversPacket*>(&p)) {
        Check(report->report_count <= ReceiversPacket::kMaxReportBlocks);
        unsigned blocks = 0;
        for (const ReceiverInfo* r = report->Receivers(); r != nullptr; r = r->next) {
            ++blocks;
        }
        Check(blocks == report->report_count);
    }
    if (const auto* sdes = dynamic_cast<const SDESPacket*>(&p)) {
        Check(sdes->chunks.size() <= 31);
    }
    if (const auto* vsr = dynamic_cast<const MSVSRPacket*>(&p)) {
        Check(vsr->entries.size() <= MSVSRPacket::kMaxEntries);
    }
    if (const auto* remb = dynamic_cast<const REMBPacket*>(&p)) {
        Check(remb->GetSSRCFeedBack().size() <= 255);
    }
    (void)bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxInput) {
        return 0;
    }
    RtcpParser parser;
    if (data[0] & 1) {
        parser.SetProfileExtensionParser(&LyncRtcpExtensionParser::GetInstance());
    }
    // A copy of exactly the datagram, so reads past it are caught.
    const std::vector<std::uint8_t> datagram(data + 1, data + size);
    const auto compound = parser.Parse(datagram.data(), static_cast<unsigned>(datagram.size()));
    if (!compound) {
        return 0;
    }
    Check(compound->DatagramLength() == datagram.size());
    unsigned count = 0;
    bool resendable = true;
    bool extended = false;
    for (const ControlPacket& p : *compound) {
        ++count;
        Check(p.arrival_time == compound->CreationTime());
        CheckPacket(p);
        resendable = resendable && Resendable(p);
        if (const auto* report = dynamic_cast<const ReceiversPacket*>(&p)) {
            extended = extended || report->extension != nullptr;
        }
    }
    Check(count == compound->PacketCount() && count > 0);
    if (!resendable) {
        return 0;
    }
    const auto wire = Serialise(*compound);
    Check(wire.size() == compound->Length());
    const auto again = parser.Parse(wire.data(), static_cast<unsigned>(wire.size()));
    Check(again != nullptr);
    Check(again->PacketCount() == compound->PacketCount());
    const auto wireAgain = Serialise(*again);
    if (!extended) {
        Check(wireAgain == wire);
        return 0;
    }
    // A received extension list may hold what is never sent (a padding
    // extension without words is read but not accepted back), so the
    // octets settle after one more turn.
    const auto third = parser.Parse(wireAgain.data(), static_cast<unsigned>(wireAgain.size()));
    Check(third != nullptr);
    Check(Serialise(*third) == wireAgain);
    return 0;
}
