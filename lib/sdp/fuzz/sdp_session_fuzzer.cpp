// Reads any text as a whole SDP body. Nothing may crash or leak; a body that
// reads prints to text that reads again and prints the same (print, parse,
// print is stable), and every look-up of the session and its media
// descriptions answers.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "zor/sip/SdpIceCandidate.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPrinter.h"

using namespace zor::sip;

namespace {

// Bounds the work of one run: Visit makes its look-ups for every format of every media
// description, so the cost grows with the body. 16 * 1024 is 16384 bytes; a body of exactly that
// size is still read.
constexpr std::size_t kMaxInput = 16 * 1024;

// Aborts instead of using assert, so the conditions still hold in a build with NDEBUG and a
// failure ends the process, which the fuzzer records as a crash.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::string Printed(const SdpSession& session) {
    SipStringPrinter printer;
    session.Print(printer);
    return printer.GetText();
}

void Visit(const SdpMediaChannel& channel) {
    // Results cast to void may be empty or null; only the call itself is exercised. The checked
    // ones state a rule: a listed format is always found, and its priority never exceeds the
    // list's size, so with 3 formats 0 to 3 pass.
    for (unsigned int format : channel.m_Formats) {
        check(channel.LookupFormat(format));
        check(channel.GetFormatPriority(format) <= channel.m_Formats.size());
        (void)channel.FindMapEntry(format);
        (void)channel.FindFormatParameters(format);
        (void)channel.FindLyncVideoCapability(format);
        // The inner cast keeps the low eight bits of the format, so 300 is looked up as 44.
        for (int value = 0; value <= 9; ++value) {
            (void)channel.FindRtcpFeedbackCapability(
                static_cast<std::uint8_t>(format),
                static_cast<SdpRtcpFeedbackCapability::FBValueType>(value));
        }
    }
    for (int subType = 1; subType <= 3; ++subType) {
        (void)channel.FindIntValue(static_cast<SdpIntValue::SubType>(subType));
    }
    for (int type = 1; type <= 4; ++type) {
        (void)channel.FindRtpHeaderExtMap(
            static_cast<SdpRtpHeaderExtMap::RtpHeaderExtensionType>(type));
    }
    (void)channel.FindDirection();
    (void)channel.FindContentAttribute();
    (void)channel.FindRemoteIceCandidates();
    (void)channel.FindIceUserFragment();
    (void)channel.FindIcePassword();
    (void)channel.FindSsrcRangeAttribute();
    (void)channel.FindCapabilitySupported();
    (void)channel.FindActualConfiguration();
    (void)channel.FindAttributeCapability(0);
    (void)channel.FindPotentialConfiguration(0);
    // The count and the index must agree: with 2 attributes, 0 and 1 give a pointer and 2 gives
    // null. With none the loop is skipped and index 0 must give null.
    const unsigned int cryptos = channel.GetNumCryptoAttributes();
    for (unsigned int i = 0; i < cryptos; ++i) {
        check(channel.FindCryptoAttribute(i) != nullptr);
    }
    check(channel.FindCryptoAttribute(cryptos) == nullptr);
    (void)channel.GetNumCryptoFingerprints();
    std::vector<std::shared_ptr<const IceCandidate>> candidates;
    channel.GetIceCandidates(candidates);
    (void)channel.HasProperty("rtcp-mux");
    (void)ToString(static_cast<SdpMediaChannel::SdpFeedbackType>(channel.m_nFeedbackTypes));
    (void)SdpMediaChannel::is_dba_enabled(channel.m_nFeedbackTypes);
    (void)SdpMediaChannel::is_remb_enabled(channel.m_nFeedbackTypes);
}

void Visit(const SdpSession& session) {
    (void)session.FindCapabilitySupported();
    (void)session.FindCapabilityRequired();
    (void)session.FindTransportCapability();
    (void)session.FindAttributeCapability(0);
    (void)session.FindRtpHeaderExtMap(SdpRtpHeaderExtMap::AUDIO_LEVEL);
    (void)session.FindIceUserFragment();
    (void)session.FindIcePassword();
    (void)session.HasProperty(ICE_LITE_PROPERTY);
    for (int type = 0; type <= 6; ++type) {
        (void)session.FindTransportType(static_cast<SdpMediaChannel::MediaType>(type));
    }
    (void)session.hasIceRemoteCandidate();
    (void)IsGoodHeldSDP(session, false);
    (void)IsGoodHeldSDP(session, true);
    (void)IsGoodEmptySDP(session);
    (void)IsGoodMediaSDP(session);
    (void)GetSessionBandwidth(session);
    // Entries are dereferenced unchecked, so a session that was read must hold no null media
    // description.
    for (const auto& channel : session.m_MediaChannels) {
        Visit(*channel);
    }
}

}  // namespace

// libFuzzer calls this many times in one process, so the session and its copies are locals that
// are freed on return.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    std::unique_ptr<SdpSession> session;
    try {
        // The explicit length keeps zero bytes inside the input and needs no terminator. The
        // unique_ptr takes ownership of the raw pointer that Scan returns.
        session.reset(SdpSession::Scan(std::string(reinterpret_cast<const char*>(data), size)));
    } catch (const SipParsingException& e) {
        // Only these two refusals are accepted. Another type aborts, and an exception of another
        // class leaves the function uncaught.
        check(e.GetType() == SipParsingException::SdpEndOfMessage ||
              e.GetType() == SipParsingException::SdpUnexpectedLine);
        return 0;
    }
    check(session != nullptr);
    Visit(*session);

    // The reference is the first printed text, not the input, because printing may normalise what
    // was read. GetData and the clone must both give exactly this text.
    const std::string first = Printed(*session);
    check(session->GetData() == first);
    std::unique_ptr<SipPayload> clone(session->Clone());
    check(clone->GetData() == first);

    // What we print reads back: its v= and o= lines are always well formed.
    std::unique_ptr<SdpSession> again(SdpSession::Scan(first));
    // The second Scan runs outside the try block, so a refusal of our own output ends the run as a
    // failure.
    const std::string second = Printed(*again);
    check(second == first);
    // Descriptions may be lost between the two readings but not gained: 3 then 2 passes, 2 then 3
    // aborts.
    check(again->m_MediaChannels.size() <= session->m_MediaChannels.size());
    return 0;
}
