#pragma once

#include "zor/base/NtpTime.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/medialib/Packet.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/TransmissionStats.h"
#include "zor/medialib/bitrate_measurer.h"
#include "zor/net/ConnectionDesc.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace zor::base {
class SequenceLock;
}  // namespace zor::base

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// When the RTP output chooses its SSRC: SSRC_KEEP keeps the one chosen at
// the first start across stops and starts; any other value (the settings
// allow 0 to 2) chooses anew at every start.
using SSRCChangingPolicy = std::uint32_t;
inline constexpr SSRCChangingPolicy SSRC_KEEP = 2;

// Reference of the transmission time offset (RFC 5450): the RTP timestamp
// and the time of one frame at its clock rate. Unset while the reference
// time is zero.
class rtp_ext_time_offset_stamp {
public:
    void reset();
    void initialize(std::uint32_t stamp, zor::base::NtpTime time, std::uint32_t clockRate);
    bool is_set() const { return !(m_time == zor::base::NtpTime::ZERO_TIME); }

    // When a frame of `stamp` should have been sent.
    zor::base::NtpTime get_nominal_time(std::uint32_t stamp) const;
    // Ticks between the nominal time of `stamp` and now; 0 for a stamp
    // before the reference or a nominal time still ahead.
    std::uint32_t get_offset(std::uint32_t stamp) const;

    std::uint32_t reference_stamp() const { return m_stamp; }
    std::uint32_t clock_rate() const { return m_clockRate; }
    zor::base::NtpTime reference_time() const { return m_time; }

private:
    std::uint32_t m_stamp = 0;
    std::uint32_t m_clockRate = 0;
    zor::base::NtpTime m_time;
};

// The sending end of an RTP graph: gives each encoded block its SSRC,
// sequence number, RTP timestamp, marker, payload type and header
// extensions, pushes the packets towards the transport and keeps the
// per-SSRC send statistics of RTCP sender reports.
//
// Threads: frames arrive on the encoder's thread, ready packets on the
// broadcast input from any one thread, queries from the RTCP controller,
// configuration from the graph. One mutex guards the media, the stream
// state and the statistics; no pin is called while it is held. With a
// transmit lock (set_transmit_lock) each frame's packets are numbered and
// pushed with that lock held.
//
// A push the output pin answers with NotConnected (no peer, or a transmit
// chain closed while its channels change) left nothing on the wire: the
// packet is not counted, and a packet this output numbered gives its number
// to the next one, so the stream has no gap.
class RtpOutput : public Filter, public IPutBufferPinOwner, public packet_pin_owner {
public:
    static constexpr std::uint32_t kAnySsrcFirst = 1;
    static constexpr std::uint32_t kAnySsrcLast = 0xFFFFFFFFu;
    static const std::string DTMF_IN_PIN_NAME;  // "dtmfin"

    RtpOutput(MediaStreamType type, const std::string& name);
    ~RtpOutput() override;

    const char* GetFilterName() const override { return "RtpOutput"; }

    // Draws new sequence numbers, resets the offset reference, forgets the
    // statistics.
    void Reset();

    void enable();
    void disable();
    bool is_enabled() const { return m_enabled.load(); }
    bool is_started() const { return m_started.load(); }

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;
    // A ready packet, sent unchanged with the output's destination.
    Error on_packet(packet_pin* pin, const std::shared_ptr<Packet>& packet,
                    const zor::net::ConnectionDesc& connection,
                    const std::shared_ptr<const CompressedMedia>& media) override;

    // Numbering and the push of each numbered packet run with `lock` held,
    // so that no other packet is numbered before a refused one gives its
    // number back; set before frames flow, null for none.
    void set_transmit_lock(zor::base::SequenceLock* lock) { m_transmitLock = lock; }

    // Pushes one packet and accounts for it; the output pin's result.
    Error send_packet(const std::shared_ptr<Packet>& packet,
                      const zor::net::ConnectionDesc& connection,
                      const std::shared_ptr<const CompressedMedia>& media);

    // Where packets go; the description's `unthrottled` is the output's
    // priority flag.
    void set_destination(const zor::net::ConnectionDesc& destination);
    zor::net::ConnectionDesc get_destination() const;

    // A changed range makes the next start choose again when stopped.
    void ssrc_range(std::pair<std::uint32_t, std::uint32_t> range);
    std::pair<std::uint32_t, std::uint32_t> get_ssrc_range() const;
    void set_ssrc_changing_policy(SSRCChangingPolicy policy);
    // The own SSRC; 0 while none is chosen.
    std::uint32_t get_ssrc() const;

    // The negotiated kind -> identifier map, taken over by the sending
    // thread before its next packet.
    void set_header_extensions(const rtp_extension_mapping& mapping);

    // The first SSRC (ascending) with a new frame sent within 500 ms, else
    // the own SSRC.
    std::uint32_t get_active_ssrc() const;
    bool is_active_ssrc(std::uint32_t ssrc) const;
    // While started: the record with the latest frame (empty flag set
    // when nothing was sent).
    void QueryTransmissionStatistics(TransmissionStats* stats) const;
    // While started: payload type in the low byte, payload class in the
    // high byte; 255 and class 0 otherwise.
    std::uint16_t get_current_codec() const;
    std::uint32_t GetMediaClockRate() const;
    std::uint8_t GetPType() const;
    std::uint32_t get_immediate_bitrate() const { return m_bitrate.value(); }
    MediaStreamType media_stream_type() const { return m_streamType; }

    // The RTP timestamp of a capture instant (ns of the process clock) at
    // `clockRate`: its 90 kHz tick count plus the process's timestamp base,
    // re-expressed at the rate.
    static std::uint32_t RtpTimestampOf(std::int64_t captureTime, std::uint32_t clockRate);
    // The per-process timestamp base (random, from the strong source).
    static std::uint32_t TimestampBase();

private:
    struct own_stream_state {
        std::uint32_t ssrc = 0;
        std::pair<std::uint32_t, std::uint32_t> range{kAnySsrcFirst, kAnySsrcLast};
        SSRCChangingPolicy policy = SSRC_KEEP;
        std::uint16_t sequence = 0;
        std::uint16_t secondary_sequence = 0;
        rtp_ext_time_offset_stamp offset_stamp;
    };

    void LogTimestamp(std::int64_t captureTime, std::uint32_t stamp, std::uint32_t clockRate);
    Error push(const std::shared_ptr<Packet>& packet, const zor::net::ConnectionDesc& connection,
               const std::shared_ptr<const CompressedMedia>& media);
    void account(const Packet& packet);
    // The number of a packet drawn last goes back to its stream.
    void give_back(std::uint32_t ssrc, std::uint16_t sequence);

    PutBufferPin m_in;
    PutBufferPin m_dtmfIn;
    PutBufferPin m_negoIn;
    packet_filter_pin m_broadcastIn;
    packet_output_pin m_out;
    StatisticsOutputPin m_stat;

    std::atomic<bool> m_enabled{false};
    zor::net::ConnectionDesc m_destination;
    bool m_priority = false;
    std::atomic<bool> m_started{false};
    std::shared_ptr<const CompressedMedia> m_media;
    own_stream_state m_state;
    std::map<std::uint32_t, TransmissionStats> m_stats;
    bitrate_measurer m_bitrate;
    MediaStreamType m_streamType;
    // Used by the sending thread only; replaced from m_pendingExtensions.
    std::unique_ptr<rtp_extension_mapping> m_extensions;
    std::atomic<rtp_extension_mapping*> m_pendingExtensions{nullptr};
    // The sent packets and their payload copies; taken by the sending thread.
    packet_object_pool m_packetPool;
    zor::base::SequenceLock* m_transmitLock = nullptr;
    mutable std::mutex m_mutex;
    std::chrono::nanoseconds m_lastLog{0};
    zor::log::Category& m_category;
};

// Writes the transmission time offset into serialised RTP packets whose
// one-byte header extension carries the negotiated element.
class RtpExtTimeOffset : public Filter, public IDataPinOwner {
public:
    explicit RtpExtTimeOffset(const std::string& name);
    ~RtpExtTimeOffset() override;

    const char* GetFilterName() const override { return "RtpExtTimeOffset"; }

    // The element's identifier; 0 disables.
    void enable(std::uint8_t id);
    // The reference: this RTP timestamp was due at `time`.
    void on_sync_data(std::uint32_t stamp, zor::base::NtpTime time, std::uint32_t clockRate);

    // Stamps the offset when it can, and always forwards the data.
    Error OnData(IDataPin* pin, void* data, std::size_t length,
                 const zor::net::ConnectionDesc& connection) override;

private:
    void Stamp(std::uint8_t* data, std::size_t length);

    DataPin m_in;
    DataOutputPin m_out;
    std::atomic<std::uint8_t> m_id{0};
    std::mutex m_mutex;  // the reference
    rtp_ext_time_offset_stamp m_reference;
    zor::log::Category& m_category;
};

}  // namespace zor::medialib
