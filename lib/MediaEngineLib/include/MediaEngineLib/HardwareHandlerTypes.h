#pragma once

// The media controller's flattened copy of a negotiated session and the small
// types the controller's parts share.
//
// These are nested in HardwareHandlerTypes so that the controller class takes
// them as its own names by deriving from it:
//
//     class HardwareHandler : public virtual IHardwareHandler, public HardwareHandlerTypes
//
// after which HardwareHandler::MediaSession, HardwareHandler::DualVideoMode,
// HardwareHandler::MediaSessionState and HardwareHandler::MediaCleanupOptions
// name the types below. Code that does not need the controller includes only
// this header and writes HardwareHandlerTypes::MediaSession.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "zor/fwt/IceCandidatePair.h"
#include "zor/medialib/G7221Endian.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/medialib/StreamSupportPolicy.h"
#include "zor/medialib/media_stream_item_container.h"
#include "zor/medialib/rtp_ext_type.h"
#include "zor/net/inet_address.h"

namespace endpoint {
class Session;
class Stream;
class AudioStream;
class VideoStream;
class ApplicationStream;
class TextStream;
class Payload;
class StreamTransportChannels;
}  // namespace endpoint
namespace zor::sip {
struct SRTPProfile;
}
namespace zor::medialib {
class CodecOption;
}
namespace zor::net {
class IOChannelDispatcher;
}

struct HardwareHandlerTypes {
    // How the call's two video sources leave this side.
    enum DualVideoMode : std::uint32_t {
        DualVideo = 0,              // main video and presentation, each on its own stream
        MainVideoOnly = 1,          // a new controller starts here
        PresentationOverVideo = 2,  // the presentation inside the main video stream
        PresentationOnly = 3,
    };

    // Bit set handed to media cleanup.
    enum MediaCleanupOptions : std::uint32_t {
        PlainCleanup = 0,
        // The cleanup follows a failure; the cleanup hook gets it as its bool.
        FailureCleanup = 1,
        // Channels keep their RTP sockets (the leaving call was held locally).
        KeepTransport = 2,
    };

    class MediaSession;

    // The two sessions compared while one is applied; neither is owned.
    struct MediaSessionState {
        const MediaSession* previous = nullptr;
        const MediaSession* current = nullptr;
    };

    // Built whole by one constructor, read-only afterwards, shared by
    // std::shared_ptr. Every per-stream record sits behind a shared pointer.
    class MediaSession {
    public:
        using Codec = zor::medialib::Codec;
        using HeaderExtensions = std::map<zor::medialib::rtp_ext_type, std::uint8_t>;
        using SsrcRange = std::pair<std::uint32_t, std::uint32_t>;
        using SrtpProfilePtr = std::shared_ptr<const zor::sip::SRTPProfile>;

        struct TransportData {
            TransportData();

            // Fills the record from one stream (reset first).
            void set(const endpoint::Stream& stream);
            // Back to empty values; the ICE pairs and SSRC ranges are kept.
            void reset();

            bool is_set = false;
            bool receive_rtp = false;
            bool transmit_rtp = false;
            bool rtcp = false;
            // A zor::medialib::SSRCChangingPolicy; 2 keeps the SSRC.
            std::uint32_t ssrc_changing_policy = 2;
            std::shared_ptr<endpoint::StreamTransportChannels> transport_channels;
            zor::net::inet_address remote_rtp_address = zor::net::inet_address::default_any();
            zor::net::inet_address remote_rtcp_address = zor::net::inet_address::default_any();
            bool ice = false;
            zor::fwt::IceCandidatePair ice_rtp_pair;
            zor::fwt::IceCandidatePair ice_rtcp_pair;
            // ICE not terminated: the channel keeps its transport applied.
            bool ice_active = false;
            bool media_path_confirmed = false;
            bool ice_legacy_mode = false;
            // Empty key: keys come from a DTLS handshake. A null RTCP
            // profile means the RTP profile serves RTCP too.
            SrtpProfilePtr transmit_srtp;
            SrtpProfilePtr receive_srtp;
            SrtpProfilePtr transmit_srtcp;
            SrtpProfilePtr receive_srtcp;
            SsrcRange local_ssrc_range{0, 0};
            SsrcRange remote_ssrc_range{0, 0};
        };

        struct AudioData {
            AudioData() { reset(); }
            void set(const endpoint::AudioStream& stream);
            void reset();

            Codec transmit_codec;
            Codec cn_codec;  // payload type 0xFF when none
            std::vector<Codec> receive_codecs;
            std::vector<Codec> transmit_codecs;
            std::uint32_t rtcp_feedback = 0;
            std::uint32_t packet_time = 0;  // ms; 0 when unknown
            zor::medialib::G7221Endian g7221_endian = zor::medialib::G7221_ENDIAN_UNKNOWN;
            HeaderExtensions rtp_header_extensions;
        };

        struct TelephoneEventData {
            TelephoneEventData() { reset(); }
            void set(const endpoint::AudioStream& stream);
            // The receive list is kept.
            void reset();

            std::vector<Codec> receive_codecs;
            std::uint8_t transmit_payload_type = 0xFF;
            std::uint32_t transmit_clock_rate = 0;
        };

        struct VideoData {
            VideoData() { reset(); }
            void set(const endpoint::VideoStream& stream);
            void reset();

            // The option a video payload carries, by its class; null for
            // classes without one.
            static std::shared_ptr<zor::medialib::CodecOption> GetCodecOption(
                const endpoint::Payload* payload);

            Codec transmit_codec;
            std::vector<Codec> receive_codecs;
            std::vector<Codec> transmit_codecs;
            std::uint32_t rtcp_feedback = 0;
            std::uint32_t fec_type = 0;  // 0 none, 1 ULP FEC
            std::uint8_t fec_payload_type = 0xFF;
            HeaderExtensions rtp_header_extensions;
        };

        struct ApplicationData {
            ApplicationData() { reset(); }
            // Appends; the record is filled once per session.
            void set(const endpoint::ApplicationStream& stream);
            // The receive list is kept.
            void reset();

            std::uint8_t h224_payload_type = 0;
            std::vector<Codec> receive_codecs;
        };

        struct TextData {
            TextData() { reset(); }
            void set(const endpoint::TextStream& stream);
            void reset();

            Codec transmit_codec;
            std::vector<Codec> receive_codecs;
        };

        using TransportContainer = zor::medialib::media_stream_item_container<
            zor::medialib::media_stream_by_value<TransportData>>;
        using VideoContainer = zor::medialib::media_stream_item_container<
            zor::medialib::media_stream_by_value<VideoData>>;

        // Nothing negotiated yet: empty records for what the policy enables.
        explicit MediaSession(const zor::medialib::StreamSupportPolicy& policy);
        // The record of a negotiated session.
        MediaSession(const zor::medialib::StreamSupportPolicy& policy,
                     std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher,
                     const endpoint::Session& session);

        MediaSession(const MediaSession&) = delete;
        MediaSession& operator=(const MediaSession&) = delete;
        ~MediaSession();

        // Empty records at index 0 of each enabled single-stream kind, then
        // indices 0..count-1 of kinds 5 and 6; an existing record is replaced.
        void createTransportData();
        void createVideoData();

        void process_rtp_header_extensions(const endpoint::Session& session);
        // 0 when none. Throws std::out_of_range "stream item not found" for a
        // video kind the policy does not enable.
        std::uint8_t get_rtp_header_extension(zor::medialib::rtp_ext_type type,
                                              zor::medialib::MediaStreamType kind) const;

        static bool HasReceiveEncryptionChanged(const TransportData& a, const TransportData& b);
        static bool HasTransmitEncryptionChanged(const TransportData& a, const TransportData& b);
        // Payload class and type, clock rate and the option's content for the
        // options the encoders act on (H.264 profile-level-id, packetization
        // mode, max-fs and max-mbps; Opus bitrate and in-band FEC).
        static bool HasTransmitCodecChanged(const Codec& a, const Codec& b);

        zor::medialib::StreamSupportPolicy policy;
        std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher;
        TransportContainer transport;
        AudioData audio;
        VideoContainer video;
        TelephoneEventData telephone_event;
        ApplicationData application;
        TextData text;
        bool local_hold = false;
        bool presentation_over_video = false;
        std::uint32_t receive_bitrate_kbps = 0;
        std::uint32_t transmit_bitrate_kbps = 0;
        HeaderExtensions rtp_header_extensions;
    };
};
