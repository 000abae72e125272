// Feeds a remote SDP through the session translator into a session of every
// stream kind (audio, main video, camera control, BFCP, text; no sockets).
// The first byte chooses offer or answer, whether our offer was built first,
// the encryption policy and the ICE mode; the rest is the SDP text. Nothing
// may crash or leak; the result is a known code, and the SDP built after it
// answers every remote description and reads back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "endpoint/SessionTranslator.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/BfcpApplicationStream.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/FECCApplicationStream.h"
#include "zor/endpoint/PerformanceInfo.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/endpoint/TextStream.h"
#include "zor/endpoint/VideoStream.h"
#include "zor/net/inet_address.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SipParsingException.h"
#include "zor/sip/SipPrinter.h"

namespace {

constexpr std::size_t kMaxInput = 16 * 1024;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::string Printed(const zor::sip::SdpSession& sdp) {
    SipStringPrinter printer;
    sdp.Print(printer);
    return printer.GetText();
}

std::shared_ptr<endpoint::Session> MakeSession(std::uint8_t flags) {
    using namespace endpoint;
    static const auto codecs = std::make_shared<CodecSettings>(
        zor::base::SettingsIO::CreateDummySettingsIO(CodecSettings::SETTINGS_KEY));
    static const std::shared_ptr<PerformanceInfo> performance =
        std::make_shared<MaxPerformanceInfo>();
    const auto none = StreamTransportChannels::nothing();
    auto session = std::make_shared<Session>();
    std::vector<std::shared_ptr<Stream>> streams = {
        std::make_shared<AudioStream>(codecs, none, KDMM_ALL),
        std::make_shared<VideoStream>(zor::medialib::MEDIA_STREAM_VIDEO, 0, codecs, none, KDMM_ALL,
                                      performance),
        std::make_shared<FECCApplicationStream>(codecs, none, KDMM_ALL, "RTP/AVP"),
        std::make_shared<BfcpApplicationStream>(none, "UDP/BFCP"),
        std::make_shared<TextStream>(codecs, none, KDMM_ALL),
    };
    for (const auto& stream : streams) {
        stream->SetEncryptionPolicy((flags >> 2) % 3);
        if ((flags & 0x10) != 0) {
            stream->sip_compatibility_mode(KDCM_LyncServer);
        }
        stream->make_payload_list();
        session->AddStream(stream);
    }
    return session;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxInput) {
        return 0;
    }
    const std::uint8_t flags = data[0];
    const bool remoteIsOffer = (flags & 0x01) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::unique_ptr<zor::sip::SdpSession> remote;
    try {
        remote.reset(zor::sip::SdpSession::Scan(text));
    } catch (const SipParsingException&) {
        return 0;
    }
    if (!remote) {
        return 0;
    }

    const auto local = zor::net::inet_address::from_string("192.0.2.1:0");
    endpoint::SessionTranslator translator("fuzz", 1, [] { return std::string("Fuzz/1.0"); });
    auto session = MakeSession(flags);
    if (!remoteIsOffer || (flags & 0x02) != 0) {
        session->on_create_offer();
        (void)translator.createSDP(*session, true, local);
    }
    const int result = translator.processSDP(*remote, remoteIsOffer, *session);
    check(result >= 0);

    auto answer = translator.createSDP(*session, false, local);
    if (remoteIsOffer) {
        check(answer->m_MediaChannels.size() >= remote->m_MediaChannels.size());
    }
    try {
        std::unique_ptr<zor::sip::SdpSession> again(zor::sip::SdpSession::Scan(Printed(*answer)));
        check(again != nullptr);
    } catch (const SipParsingException&) {
        check(false);
    }
    // A second pass over the same SDP, as a re-offer or a repeated answer.
    (void)translator.processSDP(*remote, remoteIsOffer, *session);
    (void)translator.createSDP(*session, true, local);
    return 0;
}
