// The call-statistics document of a call with audio, main video and
// presentation video (the tests' sample call): built from the call's records
// and rendered as text, as the statistics service does at every collection
// (target: under 50 us), beside RapidJSON building a DOM of the same members
// from the same records and rendering it with its PrettyWriter. Also the two
// halves of ours alone.

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "CallStatsSampleCall.h"
#include "RatioReporter.h"
#include "stats/CallStatsEnums.h"
#include "stats/CallStatsSerializer.h"
#include "zor/base/json/Value.h"

namespace {

using namespace EndpointObject;
namespace ms = zor::medialib;
namespace json = zor::base::json;

const std::shared_ptr<CallInfo>& Call() {
    static const std::shared_ptr<CallInfo> call = stats::test::MakeSampleCall();
    return call;
}

std::string Ours(const std::shared_ptr<CallInfo>& call) {
    json::Object document;
    stats::CallStatsSerializer::serialize(call, document);
    return stats::CallStatsSerializer::to_string(document);
}

// ---- the same document with RapidJSON

class RapidBuilder {
public:
    using Value = rapidjson::Value;

    explicit RapidBuilder(rapidjson::Document& document) : m_allocator(document.GetAllocator()) {}

    void Call(const CallInfo& c, Value& out) {
        String(out, "CallID", c.callId);
        String(out, "Type", stats::enums::to_string(c.GetType()));
        String(out, "RemoteDisplayName", c.remoteDisplayName);
        String(out, "RemoteURL", c.remoteUrl);
        String(out, "RemoteContact", c.remoteContact);
        String(out, "LocalDisplayName", c.localDisplayName);
        String(out, "LocalURL", c.localUrl);
        String(out, "StartTime", c.startTime.string());
        String(out, "AcceptTime", c.acceptTime.string());
        String(out, "EndTime", c.endTime.string());
        String(out, "EndReasonCode",
               stats::enums::to_string(static_cast<KDCallReasonCode>(c.reasonCode)));
        String(out, "PreviousCallID", c.previousCallId);
        out.AddMember("RemoteSupportsTransfer", c.remoteSupportsTransfer, m_allocator);
        out.AddMember("Secured", c.secured, m_allocator);
        Value signaling(rapidjson::kObjectType);
        Signaling(*c.signalingInfo, signaling);
        out.AddMember("SignalingInfo", signaling, m_allocator);
        Value rtp(rapidjson::kObjectType);
        for (const auto type :
             {ms::MEDIA_STREAM_AUDIO, ms::MEDIA_STREAM_VIDEO, ms::MEDIA_STREAM_SECONDARY_VIDEO}) {
            const auto& row = c.rtpInfo->row(type);
            if (!row.empty() && row.front()) {
                Value stream(rapidjson::kObjectType);
                Stream(*row.front(), stream);
                const std::string name = stats::enums::to_string(type);
                rtp.AddMember(Value(name.c_str(), m_allocator), stream, m_allocator);
            }
        }
        out.AddMember("RTPInfo", rtp, m_allocator);
        Value media(rapidjson::kObjectType);
        Media(*c.mediaInfo, media);
        out.AddMember("MediaInfo", media, m_allocator);
    }

private:
    void String(Value& out, const char* name, const std::string& text) {
        out.AddMember(
            rapidjson::StringRef(name),
            Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), m_allocator),
            m_allocator);
    }
    void Unsigned(Value& out, const char* name, std::uint64_t value) {
        out.AddMember(rapidjson::StringRef(name), Value(static_cast<std::uint64_t>(value)),
                      m_allocator);
    }
    void Integer(Value& out, const char* name, std::int64_t value) {
        out.AddMember(rapidjson::StringRef(name), Value(static_cast<std::int64_t>(value)),
                      m_allocator);
    }
    void Double(Value& out, const char* name, double value) {
        out.AddMember(rapidjson::StringRef(name), Value(value), m_allocator);
    }

    void Signaling(const SignalingInfo& s, Value& out) {
        out.AddMember("IceIsControlling", s.iceIsControlling, m_allocator);
        out.AddMember("IceIsActive", s.iceIsActive, m_allocator);
        String(out, "SIPRoute", s.sipRoute);
        String(out, "SIPVias", s.sipVias);
        String(out, "RemoteSIPServer", s.remoteSipServer);
        String(out, "RemoteSIPUserAgent", s.remoteSipUserAgent);
        Unsigned(out, "SIPInviteResponseCode", static_cast<std::uint32_t>(s.inviteResponseCode));
        String(out, "SIPInviteResponseMessage", s.inviteResponseMessage);
        Unsigned(out, "SIPInviteWarningCode", static_cast<std::uint32_t>(s.warningCode));
        String(out, "SIPInviteWarningHost", s.warningHost);
        String(out, "SIPInviteWarningMessage", s.warningMessage);
    }

    void Stream(const RTPStreamInfo& s, Value& out) {
        String(out, "MediaType", s.name);
        Unsigned(out, "LocalRTPPort", s.localRTPPort);
        Unsigned(out, "LocalRTCPPort", s.localRTCPPort);
        String(out, "RemoteIP", s.remoteIP);
        Unsigned(out, "RemoteRTPPort", s.remoteRTPPort);
        Unsigned(out, "RemoteRTCPPort", s.remoteRTCPPort);
        Unsigned(out, "SendingMediaTOS", s.GetSendingMediaTOS());
        Unsigned(out, "SendingControlTOS", s.GetSendingControlTOS());
        const auto current = [&](const char* name, const RTPStatisticsInfo& r) {
            Value v(rapidjson::kObjectType);
            String(v, "Codec", r.codec);
            Double(v, "WireDataRate", r.wireDataRate);
            Double(v, "PayloadDataRate", r.payloadDataRate);
            Double(v, "PacketRate", r.packetRate);
            Double(v, "FrameRate", r.frameRate);
            Double(v, "Jitter", r.jitter);
            Double(v, "PacketLossFraction", r.packetLossFraction);
            Double(v, "ProtectedPayloadDataRate", r.protectedPayloadDataRate);
            out.AddMember(rapidjson::StringRef(name), v, m_allocator);
        };
        const auto total = [&](const char* name, const RTPTotalInfo& r) {
            Value v(rapidjson::kObjectType);
            String(v, "Codec", r.codec);
            Double(v, "Duration", r.duration.seconds + r.duration.fraction / 4294967296.0);
            Unsigned(v, "WireBytes", r.wireByteTotal >> 10);
            Unsigned(v, "PayloadBytes", r.payloadByteTotal >> 10);
            Unsigned(v, "Packets", r.packets);
            Unsigned(v, "Frames", r.frames);
            Unsigned(v, "LostPackets", r.lostPackets);
            Unsigned(v, "LatePackets", r.latePackets);
            Unsigned(v, "DroppedPackets", r.droppedPackets);
            Unsigned(v, "DroppedFrames", r.droppedFrames);
            Unsigned(v, "SkippedFrames", r.skippedFrames);
            Double(v, "AverageJitter", r.averageJitter);
            out.AddMember(rapidjson::StringRef(name), v, m_allocator);
        };
        current("CurrentSending", *s.currentSending);
        current("CurrentReceiving", *s.currentReceiving);
        total("TotalSending", *s.totalSending);
        total("TotalReceiving", *s.totalReceiving);
    }

    void Media(const MediaInfo& m, Value& out) {
        const auto u32 = [&](const char* name, std::int64_t v) {
            Unsigned(out, name, static_cast<std::uint32_t>(v));
        };
        String(out, "AudioCaptureDevice", m.audioCaptureDevice);
        Integer(out, "AudioTransmitSamplingRate", m.audioTransmitSamplingRate);
        String(out, "AudioPlaybackDevice", m.audioPlaybackDevice);
        Integer(out, "AudioReceiveSamplingRate", m.audioReceiveSamplingRate);
        String(out, "VideoCaptureDevice", m.videoCaptureDevice);
        String(out, "VideoCaptureDeviceStatus",
               stats::enums::to_string(m.videoCaptureDeviceStatus));
        u32("VideoCaptureWidth", m.videoCaptureWidth);
        u32("VideoCaptureHeight", m.videoCaptureHeight);
        Integer(out, "VideoCapturePictureAspectRatioNum", m.videoCapturePictureAspectRatioNum);
        Integer(out, "VideoCapturePictureAspectRatioDenom", m.videoCapturePictureAspectRatioDenom);
        Double(out, "VideoCaptureNominalRate", m.videoCaptureNominalRate);
        Double(out, "VideoCaptureCurrentRate", m.videoCaptureCurrentRate);
        Double(out, "VideoCaptureAverageRate", m.videoCaptureAverageRate);
        String(out, "VideoPlaybackMethod", m.videoPlaybackMethod);
        u32("VideoPlaybackWidth", m.videoPlaybackWidth);
        u32("VideoPlaybackHeight", m.videoPlaybackHeight);
        Integer(out, "VideoPlaybackPictureAspectRatioNum", m.videoPlaybackPictureAspectRatioNum);
        Integer(out, "VideoPlaybackPictureAspectRatioDenom",
                m.videoPlaybackPictureAspectRatioDenom);
        Double(out, "VideoPlaybackCurrentRate", m.videoPlaybackCurrentRate);
        Double(out, "VideoPlaybackAverageRate", m.videoPlaybackAverageRate);
        u32("TransmitResolutionConstraint", m.transmitResolutionConstraint);
        u32("ReceiveResolutionConstraint", m.receiveResolutionConstraint);
        u32("VideoTransmitWidth", m.videoTransmitWidth);
        u32("VideoTransmitHeight", m.videoTransmitHeight);
        String(out, "PresentationVideoCaptureDevice", m.presentationVideoCaptureDevice);
        String(out, "PresentationVideoCaptureDeviceStatus",
               stats::enums::to_string(m.presentationVideoCaptureDeviceStatus));
        u32("PresentationVideoCaptureWidth", m.presentationVideoCaptureWidth);
        u32("PresentationVideoCaptureHeight", m.presentationVideoCaptureHeight);
        Integer(out, "PresentationVideoCapturePictureAspectRatioNum",
                m.presentationVideoCapturePictureAspectRatioNum);
        Integer(out, "PresentationVideoCapturePictureAspectRatioDenom",
                m.presentationVideoCapturePictureAspectRatioDenom);
        Double(out, "PresentationVideoCaptureNominalRate", m.presentationVideoCaptureNominalRate);
        Double(out, "PresentationVideoCaptureCurrentRate", m.presentationVideoCaptureCurrentRate);
        Double(out, "PresentationVideoCaptureAverageRate", m.presentationVideoCaptureAverageRate);
        String(out, "PresentationVideoPlaybackMethod", m.presentationVideoPlaybackMethod);
        u32("PresentationVideoPlaybackWidth", m.presentationVideoPlaybackWidth);
        u32("PresentationVideoPlaybackHeight", m.presentationVideoPlaybackHeight);
        Integer(out, "PresentationVideoPlaybackPictureAspectRatioNum",
                m.presentationVideoPlaybackPictureAspectRatioNum);
        Integer(out, "PresentationVideoPlaybackPictureAspectRatioDenom",
                m.presentationVideoPlaybackPictureAspectRatioDenom);
        Double(out, "PresentationVideoPlaybackCurrentRate", m.presentationVideoPlaybackCurrentRate);
        Double(out, "PresentationVideoPlaybackAverageRate", m.presentationVideoPlaybackAverageRate);
        u32("PresentationTransmitResolutionConstraint", m.transmitResolutionConstraint);
        u32("PresentationReceiveResolutionConstraint", m.receiveResolutionConstraint);
        u32("PresentationVideoTransmitWidth", m.presentationVideoTransmitWidth);
        u32("PresentationVideoTransmitHeight", m.presentationVideoTransmitHeight);
        String(out, "VideoReceptionStatus", stats::enums::to_string(m.videoReceptionStatus));
        String(out, "AudioReceptionStatus", stats::enums::to_string(m.audioReceptionStatus));
        String(out, "VideoCaptureFormat", m.videoCaptureFormat);
        Integer(out, "AECResets", m.AECResets);
        Double(out, "EchoAttenuation", m.echoAttenuation);
        Double(out, "ResidualEcho", m.residualEcho);
        Double(out, "EchoCoupling", m.echoCoupling);
        Double(out, "MicAudioLevel", m.micAudioLevel);
    }

    rapidjson::Document::AllocatorType& m_allocator;
};

std::string Rapid(const std::shared_ptr<CallInfo>& call) {
    rapidjson::Document document(rapidjson::kObjectType);
    RapidBuilder(document).Call(*call, document);
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    std::string text(buffer.GetString(), buffer.GetSize());
    text += '\n';
    return text;
}

void BM_VelmoraDocument(benchmark::State& state) {
    const auto& call = Call();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = Ours(call);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_RapidJsonDocument(benchmark::State& state) {
    const auto& call = Call();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = Rapid(call);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_VelmoraBuild(benchmark::State& state) {
    const auto& call = Call();
    for (auto _ : state) {
        json::Object document;
        stats::CallStatsSerializer::serialize(call, document);
        benchmark::DoNotOptimize(document);
    }
}

void BM_VelmoraRender(benchmark::State& state) {
    json::Object document;
    stats::CallStatsSerializer::serialize(Call(), document);
    for (auto _ : state) {
        std::string text = stats::CallStatsSerializer::to_string(document);
        benchmark::DoNotOptimize(text);
    }
}

BENCHMARK(BM_VelmoraDocument);
BENCHMARK(BM_RapidJsonDocument);
BENCHMARK(BM_VelmoraBuild);
BENCHMARK(BM_VelmoraRender);

}  // namespace

int main(int argc, char** argv) {
    // Both sides write the same members in the same order; RapidJSON's
    // doubles and escapes may differ in form, so only the sizes are shown.
    const std::string ours = Ours(Call());
    const std::string theirs = Rapid(Call());
    zor::bench::RatioReporter reporter("velmora", "RapidJSON");
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    reporter.PrintNote("document: velmora %zu bytes, RapidJSON %zu bytes\n", ours.size(),
                       theirs.size());
    reporter.PrintTarget("call-stats document built and rendered", "BM_VelmoraDocument", 50000);
    reporter.PrintRatio("call-stats document built and rendered", "BM_VelmoraDocument",
                        "BM_RapidJsonDocument", std::nullopt);
    benchmark::Shutdown();
    return 0;
}
