#include "stats/CallStatsSerializer.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "endpoint/KDCallReasonCode.h"
#include "stats/CallStatsEnums.h"
#include "zor/base/NtpTime.h"
#include "zor/base/json/ValueImpl.h"
#include "zor/medialib/MediaStreamType.h"

namespace stats {

namespace json = zor::base::json;
using namespace EndpointObject;

namespace {

// ---- building ----

void PutString(json::Object& out, std::string_view name, std::string value) {
    out.put(name, json::String(std::move(value)));
}
void PutUnsigned(json::Object& out, std::string_view name, std::uint64_t value) {
    out.put(name, json::Unsigned(value));
}
// Fields the document types as unsigned 32-bit whatever their record type.
void PutU32(json::Object& out, std::string_view name, std::int64_t value) {
    PutUnsigned(out, name, static_cast<std::uint32_t>(value));
}
void PutInteger(json::Object& out, std::string_view name, std::int64_t value) {
    out.put(name, json::Integer(value));
}
void PutDouble(json::Object& out, std::string_view name, double value) {
    out.put(name, json::Double(value));
}
void PutBoolean(json::Object& out, std::string_view name, bool value) {
    out.put(name, json::Boolean(value));
}

template <typename Record>
void PutChild(json::Object& out, std::string_view name, const std::shared_ptr<Record>& record) {
    json::Object child;
    CallStatsSerializer::serialize(record, child);
    out.put(name, child);
}

template <typename Record>
const Record& OrDefault(const std::shared_ptr<Record>& record) {
    if (record) {
        return *record;
    }
    static const Record none;
    return none;
}

const RTPStreamInfo& OrDefault(const std::shared_ptr<RTPStreamInfo>& record) {
    if (record) {
        return *record;
    }
    static const RTPStreamInfo none(zor::medialib::MEDIA_STREAM_UNKNOWN, 0);
    return none;
}

double Seconds(const zor::base::NtpTime& time) {
    return static_cast<double>(time.seconds) + static_cast<double>(time.fraction) / 4294967296.0;
}

// ---- text ----

class TextWriter {
public:
    explicit TextWriter(std::string& text) : m_text(text) {}

    void Document(const json::ValueImpl* root);

private:
    using Type = json::ValueImpl::Type;

    struct Frame {
        const json::ValueImpl* node;
        std::size_t next;
        bool isObject;
        bool longForm;  // arrays: one element per line
        std::size_t Count() const {
            return isObject ? node->getNumProperties() : node->getArraySize();
        }
    };

    void Open(const json::ValueImpl& node);
    void Close(const Frame& frame);
    void Separate(const Frame& frame);
    void Scalar(const json::ValueImpl& node);
    void Number(const json::ValueImpl& node);
    void Quoted(std::string_view text);
    void Indent();

    std::string& m_text;
    std::vector<Frame> m_stack;
    std::size_t m_level = 0;
};

bool IsContainer(const json::ValueImpl& node) {
    return node.getType() == json::ValueImpl::Type::Array ||
           node.getType() == json::ValueImpl::Type::Object;
}

// Arrays estimated this wide or wider print one element per line.
constexpr std::size_t kShortArrayWidth = 40;

std::size_t EstimateWidth(const json::ValueImpl& array) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < array.getArraySize(); ++i) {
        const json::ValueImpl& element = *array.getArrayElementAt(i);
        if (IsContainer(element)) {
            return 1000;
        }
        width += element.getType() == json::ValueImpl::Type::String ? element.getString().size()
                                                                    : 5;
    }
    return width;
}

void TextWriter::Document(const json::ValueImpl* root) {
    if (root == nullptr || root->getType() != Type::Object) {
        m_text += "{\n}\n";
        return;
    }
    Open(*root);
    while (!m_stack.empty()) {
        Frame& frame = m_stack.back();
        if (frame.next == frame.Count()) {
            const Frame done = frame;
            m_stack.pop_back();
            Close(done);
            if (!m_stack.empty()) {
                Separate(m_stack.back());
            }
            continue;
        }
        const std::size_t index = frame.next++;
        const json::ValueImpl* value;
        if (frame.isObject) {
            Indent();
            Quoted(frame.node->getPropertyName(index));
            m_text += ": ";
            value = frame.node->getPropertyValue(index).get();
        } else {
            if (frame.longForm) {
                Indent();
            }
            value = frame.node->getArrayElementAt(index).get();
        }
        if (IsContainer(*value)) {
            Open(*value);  // `frame` is not used after this
            continue;
        }
        Scalar(*value);
        Separate(frame);
    }
    m_text += '\n';
}

void TextWriter::Open(const json::ValueImpl& node) {
    Frame frame{&node, 0, node.getType() == Type::Object, false};
    if (frame.isObject) {
        m_text += "{\n";
        ++m_level;
    } else {
        frame.longForm = EstimateWidth(node) >= kShortArrayWidth;
        m_text += '[';
        if (frame.longForm) {
            m_text += '\n';
            ++m_level;
        }
    }
    m_stack.push_back(frame);
}

void TextWriter::Close(const Frame& frame) {
    if (frame.isObject || frame.longForm) {
        if (!frame.isObject) {
            m_text += '\n';
        }
        --m_level;
        Indent();
    }
    m_text += frame.isObject ? '}' : ']';
}

// After the element frame.next - 1 of frame.
void TextWriter::Separate(const Frame& frame) {
    const bool last = frame.next == frame.Count();
    if (frame.isObject) {
        m_text += last ? "\n" : ",\n";
    } else if (!last) {
        m_text += frame.longForm ? ",\n" : ", ";
    }
}

void TextWriter::Indent() {
    m_text.append(4 * m_level, ' ');
}

void TextWriter::Scalar(const json::ValueImpl& node) {
    switch (node.getType()) {
        case Type::String:
            Quoted(node.getString());
            break;
        case Type::Number:
            Number(node);
            break;
        case Type::Boolean:
            m_text += node.getBoolean() ? "true" : "false";
            break;
        default:
            m_text += "null";
            break;
    }
}

void TextWriter::Number(const json::ValueImpl& node) {
    char buffer[32];
    std::to_chars_result result{buffer, {}};
    switch (node.getNumberKind()) {
        case json::ValueImpl::NumberKind::Integer:
            result = std::to_chars(buffer, buffer + sizeof buffer, node.getInteger());
            break;
        case json::ValueImpl::NumberKind::Unsigned:
            // Decimal even when marked hexadecimal: JSON has no other form.
            result = std::to_chars(buffer, buffer + sizeof buffer, node.getUnsigned());
            break;
        case json::ValueImpl::NumberKind::Double: {
            const double value = node.getDouble();
            if (!std::isfinite(value)) {
                m_text += "null";
                return;
            }
            // Shortest text that reads back as the same double; no locale.
            result = std::to_chars(buffer, buffer + sizeof buffer, value);
            break;
        }
    }
    m_text.append(buffer, result.ptr);
}

// Length of the well-formed UTF-8 sequence at the start of `bytes` (RFC 3629:
// no overlong forms, no surrogates, nothing above U+10FFFF), or 0 with
// `skip` set to the length of its longest valid prefix (at least 1).
std::size_t Utf8Sequence(std::string_view bytes, std::size_t& skip) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        skip = 1;
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const bool ok = i < bytes.size() && byte(i) >= (i == 1 ? low : 0x80) &&
                        byte(i) <= (i == 1 ? high : 0xBF);
        if (!ok) {
            skip = i;
            return 0;
        }
    }
    return length;
}

void TextWriter::Quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    m_text += '"';
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            std::size_t skip = 0;
            if (const std::size_t length = Utf8Sequence(text.substr(i), skip)) {
                i += length;
                continue;
            }
            m_text.append(text, start, i - start);
            m_text += "\xEF\xBF\xBD";  // U+FFFD
            i += skip;
            start = i;
            continue;
        }
        m_text.append(text, start, i - start);
        switch (c) {
            case '\b':
                m_text += "\\b";
                break;
            case '\t':
                m_text += "\\t";
                break;
            case '\n':
                m_text += "\\n";
                break;
            case '\f':
                m_text += "\\f";
                break;
            case '\r':
                m_text += "\\r";
                break;
            case '"':
                m_text += "\\\"";
                break;
            case '\\':
                m_text += "\\\\";
                break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                m_text.append(escape, sizeof escape);
                break;
            }
        }
        start = ++i;
    }
    m_text.append(text, start, text.size() - start);
    m_text += '"';
}

}  // namespace

void CallStatsSerializer::serialize(const std::shared_ptr<CallInfo>& info, json::Object& out) {
    const CallInfo& call = OrDefault(info);
    PutString(out, "CallID", call.callId);
    PutString(out, "Type", enums::to_string(call.GetType()));
    PutString(out, "RemoteDisplayName", call.remoteDisplayName);
    PutString(out, "RemoteURL", call.remoteUrl);
    PutString(out, "RemoteContact", call.remoteContact);
    PutString(out, "LocalDisplayName", call.localDisplayName);
    PutString(out, "LocalURL", call.localUrl);
    PutString(out, "StartTime", call.startTime.string());
    PutString(out, "AcceptTime", call.acceptTime.string());
    PutString(out, "EndTime", call.endTime.string());
    PutString(out, "EndReasonCode",
              enums::to_string(static_cast<KDCallReasonCode>(call.reasonCode)));
    PutString(out, "PreviousCallID", call.previousCallId);
    PutBoolean(out, "RemoteSupportsTransfer", call.remoteSupportsTransfer);
    PutBoolean(out, "Secured", call.secured);
    PutChild(out, "SignalingInfo", call.signalingInfo);
    PutChild(out, "RTPInfo", call.rtpInfo);
    PutChild(out, "MediaInfo", call.mediaInfo);
}

void CallStatsSerializer::serialize(const std::shared_ptr<SignalingInfo>& info,
                                    json::Object& out) {
    const SignalingInfo& s = OrDefault(info);
    PutBoolean(out, "IceIsControlling", s.iceIsControlling);
    PutBoolean(out, "IceIsActive", s.iceIsActive);
    PutString(out, "SIPRoute", s.sipRoute);
    PutString(out, "SIPVias", s.sipVias);
    PutString(out, "RemoteSIPServer", s.remoteSipServer);
    PutString(out, "RemoteSIPUserAgent", s.remoteSipUserAgent);
    PutU32(out, "SIPInviteResponseCode", s.inviteResponseCode);
    PutString(out, "SIPInviteResponseMessage", s.inviteResponseMessage);
    PutU32(out, "SIPInviteWarningCode", s.warningCode);
    PutString(out, "SIPInviteWarningHost", s.warningHost);
    PutString(out, "SIPInviteWarningMessage", s.warningMessage);
}

void CallStatsSerializer::serialize(const std::shared_ptr<RTPInfo>& info, json::Object& out) {
    if (!info) {
        return;
    }
    for (const auto type : {zor::medialib::MEDIA_STREAM_AUDIO, zor::medialib::MEDIA_STREAM_VIDEO,
                            zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO}) {
        const auto& row = info->row(type);
        if (!row.empty() && row.front()) {
            PutChild(out, enums::to_string(type), row.front());
        }
    }
}

void CallStatsSerializer::serialize(const std::shared_ptr<MediaInfo>& info, json::Object& out) {
    const MediaInfo& m = OrDefault(info);
    PutString(out, "AudioCaptureDevice", m.audioCaptureDevice);
    PutInteger(out, "AudioTransmitSamplingRate", m.audioTransmitSamplingRate);
    PutString(out, "AudioPlaybackDevice", m.audioPlaybackDevice);
    PutInteger(out, "AudioReceiveSamplingRate", m.audioReceiveSamplingRate);
    PutString(out, "VideoCaptureDevice", m.videoCaptureDevice);
    PutString(out, "VideoCaptureDeviceStatus", enums::to_string(m.videoCaptureDeviceStatus));
    PutU32(out, "VideoCaptureWidth", m.videoCaptureWidth);
    PutU32(out, "VideoCaptureHeight", m.videoCaptureHeight);
    PutInteger(out, "VideoCapturePictureAspectRatioNum", m.videoCapturePictureAspectRatioNum);
    PutInteger(out, "VideoCapturePictureAspectRatioDenom", m.videoCapturePictureAspectRatioDenom);
    PutDouble(out, "VideoCaptureNominalRate", m.videoCaptureNominalRate);
    PutDouble(out, "VideoCaptureCurrentRate", m.videoCaptureCurrentRate);
    PutDouble(out, "VideoCaptureAverageRate", m.videoCaptureAverageRate);
    PutString(out, "VideoPlaybackMethod", m.videoPlaybackMethod);
    PutU32(out, "VideoPlaybackWidth", m.videoPlaybackWidth);
    PutU32(out, "VideoPlaybackHeight", m.videoPlaybackHeight);
    PutInteger(out, "VideoPlaybackPictureAspectRatioNum", m.videoPlaybackPictureAspectRatioNum);
    PutInteger(out, "VideoPlaybackPictureAspectRatioDenom",
               m.videoPlaybackPictureAspectRatioDenom);
    PutDouble(out, "VideoPlaybackCurrentRate", m.videoPlaybackCurrentRate);
    PutDouble(out, "VideoPlaybackAverageRate", m.videoPlaybackAverageRate);
    PutU32(out, "TransmitResolutionConstraint", m.transmitResolutionConstraint);
    PutU32(out, "ReceiveResolutionConstraint", m.receiveResolutionConstraint);
    PutU32(out, "VideoTransmitWidth", m.videoTransmitWidth);
    PutU32(out, "VideoTransmitHeight", m.videoTransmitHeight);
    PutString(out, "PresentationVideoCaptureDevice", m.presentationVideoCaptureDevice);
    PutString(out, "PresentationVideoCaptureDeviceStatus",
              enums::to_string(m.presentationVideoCaptureDeviceStatus));
    PutU32(out, "PresentationVideoCaptureWidth", m.presentationVideoCaptureWidth);
    PutU32(out, "PresentationVideoCaptureHeight", m.presentationVideoCaptureHeight);
    PutInteger(out, "PresentationVideoCapturePictureAspectRatioNum",
               m.presentationVideoCapturePictureAspectRatioNum);
    PutInteger(out, "PresentationVideoCapturePictureAspectRatioDenom",
               m.presentationVideoCapturePictureAspectRatioDenom);
    PutDouble(out, "PresentationVideoCaptureNominalRate", m.presentationVideoCaptureNominalRate);
    PutDouble(out, "PresentationVideoCaptureCurrentRate", m.presentationVideoCaptureCurrentRate);
    PutDouble(out, "PresentationVideoCaptureAverageRate", m.presentationVideoCaptureAverageRate);
    PutString(out, "PresentationVideoPlaybackMethod", m.presentationVideoPlaybackMethod);
    PutU32(out, "PresentationVideoPlaybackWidth", m.presentationVideoPlaybackWidth);
    PutU32(out, "PresentationVideoPlaybackHeight", m.presentationVideoPlaybackHeight);
    PutInteger(out, "PresentationVideoPlaybackPictureAspectRatioNum",
               m.presentationVideoPlaybackPictureAspectRatioNum);
    PutInteger(out, "PresentationVideoPlaybackPictureAspectRatioDenom",
               m.presentationVideoPlaybackPictureAspectRatioDenom);
    PutDouble(out, "PresentationVideoPlaybackCurrentRate", m.presentationVideoPlaybackCurrentRate);
    PutDouble(out, "PresentationVideoPlaybackAverageRate", m.presentationVideoPlaybackAverageRate);
    // The record holds one pair of constraints for both kinds of video.
    PutU32(out, "PresentationTransmitResolutionConstraint", m.transmitResolutionConstraint);
    PutU32(out, "PresentationReceiveResolutionConstraint", m.receiveResolutionConstraint);
    PutU32(out, "PresentationVideoTransmitWidth", m.presentationVideoTransmitWidth);
    PutU32(out, "PresentationVideoTransmitHeight", m.presentationVideoTransmitHeight);
    PutString(out, "VideoReceptionStatus", enums::to_string(m.videoReceptionStatus));
    PutString(out, "AudioReceptionStatus", enums::to_string(m.audioReceptionStatus));
    PutString(out, "VideoCaptureFormat", m.videoCaptureFormat);
    PutInteger(out, "AECResets", m.AECResets);
    PutDouble(out, "EchoAttenuation", m.echoAttenuation);
    PutDouble(out, "ResidualEcho", m.residualEcho);
    PutDouble(out, "EchoCoupling", m.echoCoupling);
    PutDouble(out, "MicAudioLevel", m.micAudioLevel);
}

void CallStatsSerializer::serialize(const std::shared_ptr<RTPStreamInfo>& info,
                                    json::Object& out) {
    const RTPStreamInfo& s = OrDefault(info);
    PutString(out, "MediaType", s.name);
    PutU32(out, "LocalRTPPort", s.localRTPPort);
    PutU32(out, "LocalRTCPPort", s.localRTCPPort);
    PutString(out, "RemoteIP", s.remoteIP);
    PutU32(out, "RemoteRTPPort", s.remoteRTPPort);
    PutU32(out, "RemoteRTCPPort", s.remoteRTCPPort);
    // Asked now, so they follow the current networking settings.
    PutUnsigned(out, "SendingMediaTOS", s.GetSendingMediaTOS());
    PutUnsigned(out, "SendingControlTOS", s.GetSendingControlTOS());
    PutChild(out, "CurrentSending", s.currentSending);
    PutChild(out, "CurrentReceiving", s.currentReceiving);
    PutChild(out, "TotalSending", s.totalSending);
    PutChild(out, "TotalReceiving", s.totalReceiving);
}

void CallStatsSerializer::serialize(const std::shared_ptr<RTPStatisticsInfo>& info,
                                    json::Object& out) {
    const RTPStatisticsInfo& s = OrDefault(info);
    PutString(out, "Codec", s.codec);
    PutDouble(out, "WireDataRate", s.wireDataRate);
    PutDouble(out, "PayloadDataRate", s.payloadDataRate);
    PutDouble(out, "PacketRate", s.packetRate);
    PutDouble(out, "FrameRate", s.frameRate);
    PutDouble(out, "Jitter", s.jitter);
    PutDouble(out, "PacketLossFraction", s.packetLossFraction);
    PutDouble(out, "ProtectedPayloadDataRate", s.protectedPayloadDataRate);
}

void CallStatsSerializer::serialize(const std::shared_ptr<RTPTotalInfo>& info,
                                    json::Object& out) {
    const RTPTotalInfo& t = OrDefault(info);
    PutString(out, "Codec", t.codec);
    PutDouble(out, "Duration", Seconds(t.duration));
    // KiB from all 64 bits: no wrap after 4 GiB.
    PutUnsigned(out, "WireBytes", t.wireByteTotal >> 10);
    PutUnsigned(out, "PayloadBytes", t.payloadByteTotal >> 10);
    PutU32(out, "Packets", t.packets);
    PutU32(out, "Frames", t.frames);
    PutU32(out, "LostPackets", t.lostPackets);
    PutU32(out, "LatePackets", t.latePackets);
    PutU32(out, "DroppedPackets", t.droppedPackets);
    PutU32(out, "DroppedFrames", t.droppedFrames);
    PutU32(out, "SkippedFrames", t.skippedFrames);
    PutDouble(out, "AverageJitter", t.averageJitter);
}

std::string CallStatsSerializer::to_string(json::Object& object) {
    std::string text;
    text.reserve(8192);
    TextWriter(text).Document(object.getImpl().get());
    return text;
}

}  // namespace stats
