/*
 * Builds one complete call with fixed figures, so every user gets the same input. MakeSampleCall()
 * fills the call with its signaling and media parts, then adds nine streams made by MakeStream(),
 * which runs FillDirection() once for each direction. A scale factor per stream multiplies rates
 * and totals. Each call returns newly made objects, which the caller may change freely.
 */
#pragma once

// A call as the statistics document sees it in the middle of a video
// meeting: audio, main video and presentation video with figures in both
// directions, plus the streams the document leaves out (a second main video,
// far-end camera control, multistream, BFCP, text). Header only, so that the
// release-built bench can use it too.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "endpoint/EndpointObject.h"
#include "endpoint/KDCallReasonCode.h"
#include "zor/base/NtpTime.h"
#include "zor/medialib/MediaStreamType.h"

namespace stats::test {

// Fills the current and the total figures of one direction. All four parts must already exist in
// the stream, as they are dereferenced without a check.
inline void FillDirection(EndpointObject::RTPStreamInfo& stream, bool sending, double scale) {
    // A reference, not a copy, so the assignments below land in the stream. This needs the sending
    // and receiving parts to be of the same type.
    auto& current = sending ? *stream.currentSending : *stream.currentReceiving;
    auto& total = sending ? *stream.totalSending : *stream.totalReceiving;
    const std::string codec =
        stream.mediaType == zor::medialib::MEDIA_STREAM_AUDIO ? "opus" : "H264";
    current.codec = codec;
    // Data and packet rates grow with the scale: 20 gives 1280, 960 and 1005. Frame rate, jitter
    // and loss do not.
    current.wireDataRate = 64 * scale;
    current.payloadDataRate = 48 * scale;
    current.packetRate = 50.25 * scale;
    current.frameRate = stream.mediaType == zor::medialib::MEDIA_STREAM_AUDIO ? 50 : 29.97;
    current.jitter = 3.125;
    // Losses are given to the receiving direction only, so swapped directions show up in the loss
    // figures.
    current.packetLossFraction = sending ? 0 : 0.0125;
    current.protectedPayloadDataRate = 12 * scale;
    total.codec = codec;
    // The second argument counts units of 2^-32 s, so 0x80000000 is half a second.
    total.duration = zor::base::NtpTime(754, 0x80000000u);  // 754.5 s
    // The totals fit the rates above read as kilobits per second: 64 * 1000 / 8 * 754.5 s =
    // 6036000 bytes, and 48 in the same way gives 4527000. Change rate, duration and totals
    // together.
    total.SetWireByteTotal(static_cast<std::uint64_t>(6036000 * scale));
    total.SetPayloadByteTotal(static_cast<std::uint64_t>(4527000 * scale));
    total.packets = static_cast<std::uint32_t>(37725 * scale);
    // The cast cuts off the fraction: at scale 1, 18862.5 becomes 18862.
    total.frames = static_cast<std::uint32_t>(37725 * scale / 2);
    // At scale 1, 471 of 37725 packets is close to the fraction 0.0125 above. The count is not
    // scaled, so the two part at other scales.
    total.lostPackets = sending ? 0 : 471;
    total.latePackets = sending ? 0 : 12;
    total.droppedPackets = sending ? 0 : 3;
    total.droppedFrames = sending ? 0 : 2;
    total.skippedFrames = sending ? 0 : 1;
    total.averageJitter = 2.75;
}

// One port gives all four: 20000 leads to local 20000 and 20001 and remote 30000 and 30001. Ports
// above 55534 would wrap round in the 16-bit casts.
inline std::shared_ptr<EndpointObject::RTPStreamInfo> MakeStream(
    zor::medialib::MediaStreamType type, int index, std::uint16_t port, double scale) {
    auto stream = std::make_shared<EndpointObject::RTPStreamInfo>(type, index);
    stream->initialized = true;
    stream->localRTPPort = port;
    stream->localRTCPPort = static_cast<std::uint16_t>(port + 1);
    stream->remoteIP = "192.0.2.17";
    stream->remoteRTPPort = static_cast<std::uint16_t>(port + 10000);
    stream->remoteRTCPPort = static_cast<std::uint16_t>(port + 10001);
    FillDirection(*stream, true, scale);
    FillDirection(*stream, false, scale);
    return stream;
}

inline std::shared_ptr<EndpointObject::CallInfo> MakeSampleCall() {
    namespace ms = zor::medialib;
    auto call = std::make_shared<EndpointObject::CallInfo>();
    call->outbound = true;
    call->callId = "a84b4c76e66710@pc33.example.org";
    call->remoteDisplayName = "Meeting Room 4";
    call->remoteUrl = "sip:room4@conference.example.org";
    call->remoteContact = "<sip:room4@192.0.2.17:5060;transport=tcp>";
    call->localDisplayName = "Alice";
    call->localUrl = "sip:alice@example.org";
    // A fixed time rather than the clock, so that the output is the same on every run.
    call->startTime = zor::base::NtpTime::FromTimeT(1800000000);
    // 0x40000000 is a quarter of 2^32, which puts the fraction at 0.25 s, three whole seconds
    // after the start.
    call->acceptTime = zor::base::NtpTime(call->startTime.seconds + 3, 0x40000000u);
    call->reasonCode = KDCRC_StillActive;
    call->previousCallId = "";
    call->remoteSupportsTransfer = true;
    call->secured = true;

    // Nothing here allocates the signaling, media and RTP parts, so CallInfo has to create them
    // itself.
    auto& signaling = *call->signalingInfo;
    signaling.iceIsControlling = true;
    signaling.iceIsActive = true;
    signaling.sipRoute = "<sip:proxy.example.org;lr>";
    signaling.sipVias = "SIP/2.0/TLS 198.51.100.4:5061;branch=z9hG4bK776asdhds";
    signaling.remoteSipServer = "proxy.example.org";
    signaling.remoteSipUserAgent = "baresip v3.0.0 (x86_64/linux)";
    signaling.inviteResponseCode = 200;
    signaling.inviteResponseMessage = "OK";

    auto& media = *call->mediaInfo;
    media.audioCaptureDevice = "Built-in Microphone";
    media.audioTransmitSamplingRate = 48000;
    media.audioPlaybackDevice = "Built-in Output";
    media.audioReceiveSamplingRate = 48000;
    media.videoCaptureDevice = "HD Pro Webcam C920";
    media.videoCaptureDeviceStatus = 3;
    media.videoCaptureWidth = 1280;
    media.videoCaptureHeight = 720;
    media.videoCapturePictureAspectRatioNum = 16;
    media.videoCapturePictureAspectRatioDenom = 9;
    // Nominal, current and average rate all differ, so a mix-up among the three is visible in the
    // output.
    media.videoCaptureNominalRate = 30;
    media.videoCaptureCurrentRate = 29.97;
    media.videoCaptureAverageRate = 29.5;
    media.videoCaptureFormat = "NV12";
    media.videoPlaybackMethod = "OpenGL";
    media.videoPlaybackWidth = 1920;
    media.videoPlaybackHeight = 1080;
    media.videoPlaybackPictureAspectRatioNum = 16;
    media.videoPlaybackPictureAspectRatioDenom = 9;
    media.videoPlaybackCurrentRate = 30;
    media.videoPlaybackAverageRate = 29.9;
    media.videoTransmitWidth = 1280;
    media.videoTransmitHeight = 720;
    media.presentationVideoCaptureDevice = "Display 1";
    media.presentationVideoCaptureDeviceStatus = 2;
    media.presentationVideoCaptureWidth = 1920;
    media.presentationVideoCaptureHeight = 1080;
    media.presentationVideoCapturePictureAspectRatioNum = 16;
    media.presentationVideoCapturePictureAspectRatioDenom = 9;
    media.presentationVideoCaptureNominalRate = 5;
    media.presentationVideoCaptureCurrentRate = 5;
    media.presentationVideoCaptureAverageRate = 4.75;
    media.presentationVideoPlaybackMethod = "OpenGL";
    media.presentationVideoPlaybackWidth = 1920;
    media.presentationVideoPlaybackHeight = 1080;
    media.presentationVideoPlaybackPictureAspectRatioNum = 16;
    media.presentationVideoPlaybackPictureAspectRatioDenom = 9;
    media.presentationVideoPlaybackCurrentRate = 5;
    media.presentationVideoPlaybackAverageRate = 5;
    media.presentationVideoTransmitWidth = 1920;
    media.presentationVideoTransmitHeight = 1080;
    media.transmitResolutionConstraint = 2;
    media.receiveResolutionConstraint = 1;
    // Video and audio get different statuses, so reading one for the other cannot go unnoticed.
    media.videoReceptionStatus = MEVRS_HighPacketLoss;
    media.audioReceptionStatus = MEARS_GoodReception;
    media.AECResets = 1;
    media.echoAttenuation = 42.5;
    media.residualEcho = -61.25;
    media.echoCoupling = 0.125;
    // 0.3 has no exact binary form, unlike 42.5, -61.25 and 0.125 above, so its text depends on
    // how the writer rounds.
    media.micAudioLevel = 0.3;

    auto& rtp = *call->rtpInfo;
    // Type and index are given twice, as the key and inside the stream, and must agree. Ports step
    // by two because each stream takes an RTP and an RTCP port.
    rtp.SetItem(ms::MEDIA_STREAM_AUDIO, 0, MakeStream(ms::MEDIA_STREAM_AUDIO, 0, 20000, 1));
    rtp.SetItem(ms::MEDIA_STREAM_VIDEO, 0, MakeStream(ms::MEDIA_STREAM_VIDEO, 0, 20002, 20));
    // The second main video has a scale of its own, giving a wire rate of 128 against 1280 for the
    // first, so it is recognisable if it turns up in the output.
    rtp.SetItem(ms::MEDIA_STREAM_VIDEO, 1, MakeStream(ms::MEDIA_STREAM_VIDEO, 1, 20004, 2));
    rtp.SetItem(ms::MEDIA_STREAM_SECONDARY_VIDEO, 0,
                MakeStream(ms::MEDIA_STREAM_SECONDARY_VIDEO, 0, 20006, 8));
    for (const auto type : {ms::MEDIA_STREAM_FECC, ms::MEDIA_STREAM_MULTISTREAM_VIDEO,
                            ms::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO, ms::MEDIA_STREAM_BFCP,
                            ms::MEDIA_STREAM_TEXT}) {
        // The port follows from the type's number, two ports per type: a type numbered 4 would get
        // 21008 and 21009.
        rtp.SetItem(type, 0, MakeStream(type, 0, static_cast<std::uint16_t>(21000 + 2 * type), 1));
    }
    return call;
}

}  // namespace stats::test
