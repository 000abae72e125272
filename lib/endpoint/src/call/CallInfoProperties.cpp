/*
 * Fills the call information structures from a JSON object. The work runs top down: the call's own
 * fields first, then the nested signaling, media and RTP objects, each handled by its own
 * function. Nearly everything passes through small typed readers that leave the target alone when
 * the key is missing or holds another type, so a partial object updates just the fields it
 * carries. The RTP stream table is the exception: it is reset before it is filled.
 */
#include "endpoint/CallInfoProperties.h"

#include <cstdint>
#include <string>

namespace EndpointObject {

namespace {

using zor::base::json::Object;
using zor::base::json::Value;

// The typed reads: each writes its target only when the key holds its type.

bool ReadString(const Object& object, const char* key, std::string& target) {
    // The type test comes before the conversion, here and in the readers below, so a key with an
    // unexpected type counts as absent rather than as an error. The result tells the caller
    // whether the target was written.
    const Value value = object.get(key);
    if (!value.isString()) {
        return false;
    }
    target = value.asString().get();
    return true;
}

// Accepts both integer kinds the JSON library tells apart, so a caller needn't know how the number
// was parsed. An unsigned value above the signed 64-bit maximum keeps its bits and turns negative:
// 18446744073709551615 becomes -1.
bool ReadInteger(const Object& object, const char* key, std::int64_t& target) {
    const Value value = object.get(key);
    if (!value.isInteger() && !value.isUnsigned()) {
        return false;
    }
    target = value.isInteger() ? value.asInteger().get()
                               : static_cast<std::int64_t>(value.asUnsigned().get());
    return true;
}

bool ReadUnsigned(const Object& object, const char* key, std::uint64_t& target) {
    const Value value = object.get(key);
    if (value.isUnsigned()) {
        target = value.asUnsigned().get();
        return true;
    }
    // A number held as signed is accepted when it isn't negative: 5 is read as 5, while -1 is
    // refused and the target keeps its old value instead of becoming a huge count.
    if (value.isInteger() && value.asInteger().get() >= 0) {
        target = static_cast<std::uint64_t>(value.asInteger().get());
        return true;
    }
    return false;
}

bool ReadDouble(const Object& object, const char* key, double& target) {
    const Value value = object.get(key);
    // Tests for any numeric value, not just a floating one, so a rate written as 30 is read like
    // 30.0.
    if (!value.isNumeric()) {
        return false;
    }
    target = value.asDouble().get();
    return true;
}

bool ReadBoolean(const Object& object, const char* key, bool& target) {
    const Value value = object.get(key);
    if (!value.isBoolean()) {
        return false;
    }
    target = value.asBoolean().get();
    return true;
}

// An integer into a member of its own width (the low bits).
template <class T>
void ReadInto(const Object& object, const char* key, T& target) {
    // Reading through a 64-bit local lets one reader serve members of every width, and keeps the
    // member untouched when the read fails. With a 16-bit T, 70596 would be stored as 5060, since
    // 70596 - 65536 = 5060.
    std::int64_t value = 0;
    if (ReadInteger(object, key, value)) {
        target = static_cast<T>(value);
    }
}

// The counterpart for counters: the full unsigned 64-bit range gets through, and negative numbers
// are ignored instead of wrapping.
template <class T>
void ReadUnsignedInto(const Object& object, const char* key, T& target) {
    std::uint64_t value = 0;
    if (ReadUnsigned(object, key, value)) {
        target = static_cast<T>(value);
    }
}

// Seconds since 1970; with `zeroIsUnset` a 0 gives the zero time.
void ReadTime(const Object& object, const char* key, bool zeroIsUnset, zor::base::NtpTime& target) {
    std::int64_t seconds = 0;
    if (!ReadInteger(object, key, seconds)) {
        return;
    }
    // The time keeps 32 bits of seconds: taking them first gives the same
    // time and keeps any value in range.
    const auto low = static_cast<std::int64_t>(static_cast<std::uint32_t>(seconds));
    // The unset test looks at the whole 64-bit number, not at `low`. So 4294967306 gives the same
    // time as 10, and 4294967296 gives the time for second 0, not the zero time, even with
    // `zeroIsUnset`.
    target =
        zeroIsUnset && seconds == 0 ? zor::base::NtpTime() : zor::base::NtpTime::FromTimeT(low);
}

// A missing key or a value that isn't an object gives an Object without an implementation behind
// it. Callers must test isDefined() before reading from the result.
Object ObjectAt(const Object& object, const char* key) {
    const Value value = object.get(key);
    return value.isObject() ? value.asObject()
                            : Object(std::shared_ptr<zor::base::json::ValueImpl>());
}

// Runs when the call object carries a signaling object; fields whose keys are absent keep the
// values from an earlier fill.
void SetSignalingInfoPropertyValues(SignalingInfo& info, const Object& o) {
    ReadString(o, "CALL_SIGNALING_INFO_SIP_ROUTE", info.sipRoute);
    ReadString(o, "CALL_SIGNALING_INFO_SIP_VIAS", info.sipVias);
    ReadString(o, "CALL_SIGNALING_INFO_REMOTE_SIP_SERVER", info.remoteSipServer);
    ReadString(o, "CALL_SIGNALING_INFO_REMOTE_SIP_USER_AGENT", info.remoteSipUserAgent);
    ReadInto(o, "CALL_SIGNALING_INFO_SIP_INVITE_RESPONSE_CODE", info.inviteResponseCode);
    ReadInto(o, "CALL_SIGNALING_INFO_SIP_INVITE_WARNING_CODE", info.warningCode);
    ReadString(o, "CALL_SIGNALING_INFO_SIP_INVITE_WARNING_HOST", info.warningHost);
    ReadString(o, "CALL_SIGNALING_INFO_SIP_INVITE_WARNING_MESSAGE", info.warningMessage);
    ReadString(o, "CALL_SIGNALING_INFO_SIP_INVITE_RESPONSE_MESSAGE", info.inviteResponseMessage);
}

// The number passes through 32 bits and is then cast as it is. It isn't compared with the
// enumerators, so a switch over such a member should have a branch for other values.
template <class Enum>
void ReadEnum(const Object& object, const char* key, Enum& target) {
    std::int64_t value = 0;
    if (ReadInteger(object, key, value)) {
        target = static_cast<Enum>(static_cast<std::int32_t>(value));
    }
}

// A flat mapping from key to member. The reader chosen on each line sets what is accepted:
// ReadInto takes integers, ReadDouble any number, ReadString text alone. A width sent as the
// string "640" is therefore ignored.
void SetMediaInfoPropertyValues(MediaInfo& m, const Object& o) {
    ReadString(o, "CALL_MEDIA_INFO_AUDIO_CAPTURE_DEVICE", m.audioCaptureDevice);
    ReadInto(o, "CALL_MEDIA_INFO_AUDIO_TRANSMIT_SAMPLING_RATE", m.audioTransmitSamplingRate);
    ReadString(o, "CALL_MEDIA_INFO_AUDIO_PLAYBACK_DEVICE", m.audioPlaybackDevice);
    ReadInto(o, "CALL_MEDIA_INFO_AUDIO_RECEIVE_SAMPLING_RATE", m.audioReceiveSamplingRate);
    ReadEnum(o, "CALL_MEDIA_INFO_AUDIO_RECEPTION_STATUS", m.audioReceptionStatus);
    ReadString(o, "CALL_MEDIA_INFO_VIDEO_CAPTURE_DEVICE", m.videoCaptureDevice);
    ReadInto(o, "CALL_MEDIA_INFO_VIDEO_CAPTURE_WIDTH", m.videoCaptureWidth);
    ReadInto(o, "CALL_MEDIA_INFO_VIDEO_CAPTURE_HEIGHT", m.videoCaptureHeight);
    ReadInto(o, "CALL_MEDIA_INFO_VIDEO_CAPTURE_PICTURE_ASPECT_RATIO_NUM",
             m.videoCapturePictureAspectRatioNum);
    ReadInto(o, "CALL_MEDIA_INFO_VIDEO_CAPTURE_PICTURE_ASPECT_RATIO_DENOM",
             m.videoCapturePictureAspectRatioDenom);
    ReadDouble(o, "CALL_MEDIA_INFO_VIDEO_CAPTURE_NOMINAL_RATE", m.videoCaptureNominalRate);
    ReadDouble(o, "CALL_MEDIA_INFO_VIDEO_CAPTURE_CURRENT_RATE", m.videoCaptureCurrentRate);
    ReadDouble(o, "CALL_MEDIA_INFO_VIDEO_CAPTURE_AVERAGE_RATE", m.videoCaptureAverageRate);
    // This key is spelled differently from its neighbours. Keys are looked up by their exact text,
    // so changing it here alone would leave the member unread.
    ReadString(o, "VideoCaptureFormat", m.videoCaptureFormat);
    ReadString(o, "CALL_MEDIA_INFO_VIDEO_PLAYBACK_METHOD", m.videoPlaybackMethod);
    ReadInto(o, "CALL_MEDIA_INFO_VIDEO_PLAYBACK_WIDTH", m.videoPlaybackWidth);
    ReadInto(o, "CALL_MEDIA_INFO_VIDEO_PLAYBACK_HEIGHT", m.videoPlaybackHeight);
    ReadInto(o, "CALL_MEDIA_INFO_VIDEO_PLAYBACK_PICTURE_ASPECT_RATIO_NUM",
             m.videoPlaybackPictureAspectRatioNum);
    ReadInto(o, "CALL_MEDIA_INFO_VIDEO_PLAYBACK_PICTURE_ASPECT_RATIO_DENOM",
             m.videoPlaybackPictureAspectRatioDenom);
    ReadDouble(o, "CALL_MEDIA_INFO_VIDEO_PLAYBACK_CURRENT_RATE", m.videoPlaybackCurrentRate);
    ReadDouble(o, "CALL_MEDIA_INFO_VIDEO_PLAYBACK_AVERAGE_RATE", m.videoPlaybackAverageRate);
    ReadInto(o, "CALL_MEDIA_INFO_RECEIVE_RESOLUTION_CONSTRAINT", m.receiveResolutionConstraint);
    ReadInto(o, "CALL_MEDIA_INFO_TRANSMIT_RESOLUTION_CONSTRAINT", m.transmitResolutionConstraint);
    ReadInto(o, "CALL_MEDIA_INFO_VIDEO_TRANSMIT_WIDTH", m.videoTransmitWidth);
    ReadInto(o, "CALL_MEDIA_INFO_VIDEO_TRANSMIT_HEIGHT", m.videoTransmitHeight);
    ReadString(o, "CALL_MEDIA_INFO_PRESENTATION_VIDEO_CAPTURE_DEVICE",
               m.presentationVideoCaptureDevice);
    ReadInto(o, "CALL_MEDIA_INFO_PRESENTATION_VIDEO_CAPTURE_WIDTH",
             m.presentationVideoCaptureWidth);
    ReadInto(o, "CALL_MEDIA_INFO_PRESENTATION_VIDEO_CAPTURE_HEIGHT",
             m.presentationVideoCaptureHeight);
    ReadInto(o, "CALL_MEDIA_INFO_PRESENTATION_VIDEO_CAPTURE_PICTURE_ASPECT_RATIO_NUM",
             m.presentationVideoCapturePictureAspectRatioNum);
    ReadInto(o, "CALL_MEDIA_INFO_PRESENTATION_VIDEO_CAPTURE_PICTURE_ASPECT_RATIO_DENOM",
             m.presentationVideoCapturePictureAspectRatioDenom);
    ReadDouble(o, "CALL_MEDIA_INFO_PRESENTATION_VIDEO_CAPTURE_NOMINAL_RATE",
               m.presentationVideoCaptureNominalRate);
    ReadDouble(o, "CALL_MEDIA_INFO_PRESENTATION_VIDEO_CAPTURE_CURRENT_RATE",
               m.presentationVideoCaptureCurrentRate);
    ReadDouble(o, "CALL_MEDIA_INFO_PRESENTATION_VIDEO_CAPTURE_AVERAGE_RATE",
               m.presentationVideoCaptureAverageRate);
    ReadString(o, "CALL_MEDIA_INFO_PRESENTATION_VIDEO_PLAYBACK_METHOD",
               m.presentationVideoPlaybackMethod);
    ReadInto(o, "CALL_MEDIA_INFO_PRESENTATION_VIDEO_PLAYBACK_WIDTH",
             m.presentationVideoPlaybackWidth);
    ReadInto(o, "CALL_MEDIA_INFO_PRESENTATION_VIDEO_PLAYBACK_HEIGHT",
             m.presentationVideoPlaybackHeight);
    ReadInto(o, "CALL_MEDIA_INFO_PRESENTATION_VIDEO_PLAYBACK_PICTURE_ASPECT_RATIO_NUM",
             m.presentationVideoPlaybackPictureAspectRatioNum);
    ReadInto(o, "CALL_MEDIA_INFO_PRESENTATION_VIDEO_PLAYBACK_PICTURE_ASPECT_RATIO_DENOM",
             m.presentationVideoPlaybackPictureAspectRatioDenom);
    ReadDouble(o, "CALL_MEDIA_INFO_PRESENTATION_VIDEO_PLAYBACK_CURRENT_RATE",
               m.presentationVideoPlaybackCurrentRate);
    ReadDouble(o, "CALL_MEDIA_INFO_PRESENTATION_VIDEO_PLAYBACK_AVERAGE_RATE",
               m.presentationVideoPlaybackAverageRate);
    ReadInto(o, "CALL_MEDIA_INFO_PRESENTATION_TRANSMIT_RESOLUTION_CONSTRAINT",
             m.transmitResolutionConstraint);
    ReadInto(o, "CALL_MEDIA_INFO_PRESENTATION_RECEIVE_RESOLUTION_CONSTRAINT",
             m.receiveResolutionConstraint);
    ReadInto(o, "CALL_MEDIA_INFO_PRESENTATION_VIDEO_TRANSMIT_WIDTH",
             m.presentationVideoTransmitWidth);
    ReadInto(o, "CALL_MEDIA_INFO_PRESENTATION_VIDEO_TRANSMIT_HEIGHT",
             m.presentationVideoTransmitHeight);
    ReadEnum(o, "CALL_MEDIA_INFO_VIDEO_RECEPTION_STATUS", m.videoReceptionStatus);
    ReadInto(o, "CALL_MEDIA_INFO_AEC_RESETS", m.AECResets);
    ReadDouble(o, "CALL_MEDIA_INFO_ECHO_ATTENUATION", m.echoAttenuation);
    ReadDouble(o, "CALL_MEDIA_INFO_RESIDUAL_ECHO", m.residualEcho);
    ReadDouble(o, "CALL_MEDIA_INFO_ECHO_COUPLING", m.echoCoupling);
}

void SetStreamPropertyValues(RTPStreamInfo& stream, const Object& o) {
    // Marks the stream as reported. It is set before any key is read, so even an element holding
    // nothing but its media type leaves an initialized stream, while streams not mentioned in the
    // array don't get the mark from here.
    stream.initialized = true;
    ReadInto(o, "CALL_RTP_STREAM_INFO_LOCAL_RTP_PORT", stream.localRTPPort);
    ReadInto(o, "CALL_RTP_STREAM_INFO_LOCAL_RTCP_PORT", stream.localRTCPPort);
    ReadString(o, "CALL_RTP_STREAM_INFO_REMOTE_IP", stream.remoteIP);
    ReadInto(o, "CALL_RTP_STREAM_INFO_REMOTE_RTP_PORT", stream.remoteRTPPort);
    ReadInto(o, "CALL_RTP_STREAM_INFO_REMOTE_RTCP_PORT", stream.remoteRTCPPort);
    // Pairs each nested key with the record it fills. In every row exactly one of the two pointers
    // is set, which tells the loop whether the record is a current or a total one. The pointers
    // refer to members of `stream`, so no shared_ptr is copied.
    const struct {
        const char* key;
        const std::shared_ptr<RTPStatisticsInfo>* current;
        const std::shared_ptr<RTPTotalInfo>* total;
    } records[] = {
        {"CALL_RTP_STREAM_INFO_CURRENT_SENDING", &stream.currentSending, nullptr},
        {"CALL_RTP_STREAM_INFO_TOTAL_SENDING", nullptr, &stream.totalSending},
        {"CALL_RTP_STREAM_INFO_CURRENT_RECEIVING", &stream.currentReceiving, nullptr},
        {"CALL_RTP_STREAM_INFO_TOTAL_RECEIVING", nullptr, &stream.totalReceiving},
    };
    for (const auto& r : records) {
        const Object properties = ObjectAt(o, r.key);
        if (!properties.isDefined()) {
            continue;
        }
        // Two things are tested: that the row is of this kind, and that the stream actually owns a
        // record. Where the stream has none, the data is dropped; no record is created here.
        if (r.current != nullptr && *r.current) {
            SetRTPStatisticsInfoPropertyValues(**r.current, properties);
        } else if (r.total != nullptr && *r.total) {
            SetRTPTotalInfoPropertyValues(**r.total, properties);
        }
    }
}

void SetRTPInfoPropertyValues(RTPInfo& table, const Object& o) {
    using zor::medialib::MediaStreamType;
    // Fresh records for the three types replace whatever was at index 0 before, and this happens
    // before the array is looked at. An RTP object without a usable array thus still clears old
    // data for these streams. It also makes sure that the at() below finds a record for each of
    // the three.
    for (const MediaStreamType type :
         {zor::medialib::MEDIA_STREAM_AUDIO, zor::medialib::MEDIA_STREAM_VIDEO,
          zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO}) {
        table.SetItem(type, 0, std::make_shared<RTPStreamInfo>(type, 0));
    }
    const Value streams = o.get("CallRTPStreamInfo");
    if (!streams.isArray()) {
        return;
    }
    const zor::base::json::Array array = streams.asArray();
    for (std::size_t i = 0; i < array.getSize(); ++i) {
        const Value element = array.getAt(i);
        if (!element.isObject()) {
            // A bad element is skipped and the loop goes on, so one malformed entry doesn't cost
            // the others.
            continue;
        }
        const Object stream = element.asObject();
        std::string name;
        if (!ReadString(stream, "CALL_RTP_STREAM_INFO_MEDIA_TYPE", name)) {
            continue;
        }
        const MediaStreamType type = StreamTypeFromName(name);
        // Relies on the numeric order of the enum: a type outside the span from audio to secondary
        // video has no record prepared above.
        if (type < zor::medialib::MEDIA_STREAM_AUDIO ||
            type > zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO) {
            continue;
        }
        // Every element goes to index 0 of its type. If the array names the same type twice, both
        // are written to one record, and the later element wins for the keys it carries.
        SetStreamPropertyValues(table.at(type, 0), stream);
    }
}

}  // namespace

// Used above for the sending and receiving records alike; both have the same keys and differ only
// in the nested object they come from.
void SetRTPStatisticsInfoPropertyValues(RTPStatisticsInfo& r, const Object& o) {
    ReadString(o, "CALL_RTP_CURRENT_INFO_CODEC", r.codec);
    ReadDouble(o, "CALL_RTP_CURRENT_INFO_WIRE_DATA_RATE", r.wireDataRate);
    ReadDouble(o, "CALL_RTP_CURRENT_INFO_PAYLOAD_DATA_RATE", r.payloadDataRate);
    ReadDouble(o, "CALL_RTP_CURRENT_INFO_PACKET_RATE", r.packetRate);
    ReadDouble(o, "CALL_RTP_CURRENT_INFO_PACKET_LOSS_FRACTION", r.packetLossFraction);
    ReadDouble(o, "CALL_RTP_CURRENT_INFO_RESTORED_PACKETS_FRACTION", r.restoredPacketsFraction);
    ReadDouble(o, "CALL_RTP_CURRENT_INFO_FRAME_RATE", r.frameRate);
    ReadDouble(o, "CALL_RTP_CURRENT_INFO_JITTER", r.jitter);
    ReadDouble(o, "CALL_RTP_CURRENT_INFO_PROTECTED_PAYLOAD_DATA_RATE", r.protectedPayloadDataRate);
}

void SetRTPTotalInfoPropertyValues(RTPTotalInfo& r, const Object& o) {
    double seconds = 0;
    if (ReadDouble(o, "CALL_RTP_TOTAL_INFO_DURATION", seconds)) {
        // The duration arrives as a number of seconds, with a fraction allowed, and is converted
        // by the duration type itself; without the key the old duration stays.
        r.duration.SetTimeSeconds(seconds);
    }
    // One local serves both byte counts. That works because each setter runs only when its own
    // read succeeded, so the wire count can't slip into the payload total.
    std::uint64_t bytes = 0;
    if (ReadUnsigned(o, "CALL_RTP_TOTAL_INFO_WIRE_BYTES", bytes)) {
        r.SetWireByteTotal(bytes);
    }
    if (ReadUnsigned(o, "CALL_RTP_TOTAL_INFO_PAYLOAD_BYTES", bytes)) {
        r.SetPayloadByteTotal(bytes);
    }
    ReadUnsignedInto(o, "CALL_RTP_TOTAL_INFO_PACKETS", r.packets);
    ReadUnsignedInto(o, "CALL_RTP_TOTAL_INFO_FRAMES", r.frames);
    ReadUnsignedInto(o, "CALL_RTP_TOTAL_INFO_LOST_PACKETS", r.lostPackets);
    ReadUnsignedInto(o, "CALL_RTP_TOTAL_INFO_LATE_PACKETS", r.latePackets);
    ReadUnsignedInto(o, "CALL_RTP_TOTAL_INFO_RESTORED_PACKETS", r.restoredPackets);
    ReadUnsignedInto(o, "CALL_RTP_TOTAL_INFO_DROPPED_PACKETS", r.droppedPackets);
    ReadUnsignedInto(o, "CALL_RTP_TOTAL_INFO_DROPPED_FRAMES", r.droppedFrames);
    ReadUnsignedInto(o, "CALL_RTP_TOTAL_INFO_SKIPPED_FRAMES", r.skippedFrames);
    ReadDouble(o, "CALL_RTP_TOTAL_INFO_AVERAGE_JITTER", r.averageJitter);
}

// Entry point for a whole call. It merges into `c` rather than starting from a blank one, so a
// caller who wants no leftovers must pass a fresh object.
void SetCallInfoPropertyValues(CallInfo& c, const Object& o) {
    ReadString(o, "CALL_INFO_CALL_ID", c.callId);
    std::int64_t type = 0;
    if (ReadInteger(o, "CALL_INFO_TYPE", type)) {
        // Any integer other than the outbound value makes the call inbound; without the key the
        // direction stays as it was.
        c.outbound = type == KDCT_Outbound;
    }
    ReadString(o, "CALL_INFO_REMOTE_URL", c.remoteUrl);
    ReadString(o, "CALL_INFO_REMOTE_CONTACT", c.remoteContact);
    ReadString(o, "CALL_INFO_REMOTE_DISPLAY_NAME", c.remoteDisplayName);
    ReadString(o, "CALL_INFO_LOCAL_DISPLAY_NAME", c.localDisplayName);
    ReadString(o, "CALL_INFO_LOCAL_URL", c.localUrl);
    // For the start time a 0 is taken literally, as the first second of 1970. For the accept and
    // end times below, 0 means that the event hasn't happened and gives the zero time.
    ReadTime(o, "CALL_INFO_START_TIME", false, c.startTime);
    ReadTime(o, "CALL_INFO_ACCEPT_TIME", true, c.acceptTime);
    ReadTime(o, "CALL_INFO_END_TIME", true, c.endTime);
    ReadInto(o, "CALL_INFO_END_REASON_CODE", c.reasonCode);
    ReadBoolean(o, "CALL_INFO_SECURED", c.secured);
    ReadString(o, "CALL_INFO_PREVIOUS_CALL_ID", c.previousCallId);
    ReadBoolean(o, "CALL_INFO_REMOTE_SUPPORTS_TRANSFER", c.remoteSupportsTransfer);
    // The nested structures are dereferenced as soon as their key holds an object, so `c` must
    // already own its signaling, media and RTP parts. Without the key the part isn't touched; for
    // RTP that also means the stream table isn't reset.
    if (const Object signaling = ObjectAt(o, "CALL_INFO_SIGNALING_INFO"); signaling.isDefined()) {
        SetSignalingInfoPropertyValues(*c.signalingInfo, signaling);
    }
    if (const Object media = ObjectAt(o, "CALL_INFO_MEDIA_INFO"); media.isDefined()) {
        SetMediaInfoPropertyValues(*c.mediaInfo, media);
    }
    if (const Object rtp = ObjectAt(o, "CALL_INFO_RTP_INFO"); rtp.isDefined()) {
        SetRTPInfoPropertyValues(*c.rtpInfo, rtp);
    }
}

}  // namespace EndpointObject
