#pragma once

#include "zor/medialib/RtcpPacket.h"
#include "zor/medialib/RtcpParser.h"

#include <array>
#include <cstdint>
#include <list>
#include <memory>

namespace zor::log {
class Category;
}  // namespace zor::log

// The MS-RTP profile-specific extensions that follow the report blocks of
// an SR or RR: type-length-value items, back to back.
//   0 type (16) | 2 length (16, header included) | 4 body
namespace zor::medialib {

class LyncRtcpExtensionBase : public RtcpProfileSpecificExtension {
public:
    // Octets of the whole extension, header included.
    std::uint32_t Length() const override = 0;
    // Reads one extension of this kind; the octets used, 0 on failure.
    std::uint32_t Parse(const std::uint8_t* data, unsigned octets) override;
    // Type, length and body; returns 4 + body octets.
    std::uint32_t Fill(std::uint8_t* out) const override;
    // A new instance of the same kind with default values.
    virtual std::shared_ptr<LyncRtcpExtensionBase> Create() const = 0;
    virtual std::uint32_t Type() const = 0;
    virtual std::uint32_t FillBody(std::uint8_t* out) const = 0;
    // Reads a body of `octets`; the octets it accounts for, 0 when too short.
    virtual std::uint32_t ParseBody(const std::uint8_t* data, unsigned octets) = 0;
};

template <class Kind>
class LyncRtcpExtension : public LyncRtcpExtensionBase {
public:
    std::shared_ptr<LyncRtcpExtensionBase> Create() const override {
        return std::make_shared<Kind>();
    }
};

class LyncRtcpExtensionEstimatedBandwidth
    : public LyncRtcpExtension<LyncRtcpExtensionEstimatedBandwidth> {
public:
    static constexpr std::uint32_t kType = 1;
    std::uint32_t Length() const override { return 16; }
    std::uint32_t Type() const override { return kType; }
    std::uint32_t FillBody(std::uint8_t* out) const override;
    std::uint32_t ParseBody(const std::uint8_t* data, unsigned octets) override;

    std::uint32_t ssrc = 0;
    std::int32_t bandwidth = 0;         // bit/s, or the packet-train signals -5 and -6
    std::uint8_t confidence_level = 0;  // 0 to 15
};

class LyncRtcpExtensionPacketLossNotification
    : public LyncRtcpExtension<LyncRtcpExtensionPacketLossNotification> {
public:
    static constexpr std::uint32_t kType = 4;
    std::uint32_t Length() const override { return 8; }
    std::uint32_t Type() const override { return kType; }
    std::uint32_t FillBody(std::uint8_t* out) const override;
    std::uint32_t ParseBody(const std::uint8_t* data, unsigned octets) override;

    std::uint16_t sequence_number = 0;
};

class LyncRtcpExtensionVideoPreference
    : public LyncRtcpExtension<LyncRtcpExtensionVideoPreference> {
public:
    static constexpr std::uint32_t kType = 5;
    std::uint32_t Length() const override { return 20; }
    std::uint32_t Type() const override { return kType; }
    std::uint32_t FillBody(std::uint8_t* out) const override;
    std::uint32_t ParseBody(const std::uint8_t* data, unsigned octets) override;

    std::uint16_t frame_width = 0;
    std::uint16_t frame_height = 0;
    std::uint32_t bitrate = 0;
    std::uint16_t frame_rate = 0;
};

class LyncRtcpExtensionPadding : public LyncRtcpExtension<LyncRtcpExtensionPadding> {
public:
    static constexpr std::uint32_t kType = 6;
    std::uint32_t Length() const override { return 4 + 4 * std::uint32_t{word_count}; }
    std::uint32_t Type() const override { return kType; }
    std::uint32_t FillBody(std::uint8_t* out) const override;
    std::uint32_t ParseBody(const std::uint8_t* data, unsigned octets) override;

    std::uint16_t word_count = 0;
};

// The bandwidth-limit kinds: a reserved word, then the bandwidth. Type 0,
// never registered itself.
class LyncRtcpExtensionBandwidth : public LyncRtcpExtensionBase {
public:
    std::uint32_t Length() const override { return 12; }
    std::shared_ptr<LyncRtcpExtensionBase> Create() const override {
        return std::make_shared<LyncRtcpExtensionBandwidth>();
    }
    std::uint32_t Type() const override { return 0; }
    std::uint32_t FillBody(std::uint8_t* out) const override;
    std::uint32_t ParseBody(const std::uint8_t* data, unsigned octets) override;

    std::uint32_t bandwidth = 0;  // bit/s
};

class LyncRtcpExtensionPolicyServerBandwidth : public LyncRtcpExtensionBandwidth {
public:
    static constexpr std::uint32_t kType = 7;
    std::shared_ptr<LyncRtcpExtensionBase> Create() const override {
        return std::make_shared<LyncRtcpExtensionPolicyServerBandwidth>();
    }
    std::uint32_t Type() const override { return kType; }
};

class LyncRtcpExtensionTURNServerBandwidth : public LyncRtcpExtensionBandwidth {
public:
    static constexpr std::uint32_t kType = 8;
    std::shared_ptr<LyncRtcpExtensionBase> Create() const override {
        return std::make_shared<LyncRtcpExtensionTURNServerBandwidth>();
    }
    std::uint32_t Type() const override { return kType; }
};

class LyncRtcpExtensionReceiverSideBandwidthLimit : public LyncRtcpExtensionBandwidth {
public:
    static constexpr std::uint32_t kType = 10;
    std::shared_ptr<LyncRtcpExtensionBase> Create() const override {
        return std::make_shared<LyncRtcpExtensionReceiverSideBandwidthLimit>();
    }
    std::uint32_t Type() const override { return kType; }
};

class LyncRtcpExtensionAudioHealerMetrics
    : public LyncRtcpExtension<LyncRtcpExtensionAudioHealerMetrics> {
public:
    static constexpr std::uint32_t kType = 9;
    enum QualityState : std::uint8_t { Unknown = 0, Good = 1, Poor = 2, Bad = 3 };

    std::uint32_t Length() const override { return 28; }
    std::uint32_t Type() const override { return kType; }
    std::uint32_t FillBody(std::uint8_t* out) const override;
    std::uint32_t ParseBody(const std::uint8_t* data, unsigned octets) override;

    // The quality-state octet when it names a state, else Unknown.
    QualityState QState() const {
        return quality_state < 4 ? static_cast<QualityState>(quality_state) : Unknown;
    }
    static const char* toString(QualityState state);

    std::array<std::uint32_t, 5> metrics{};
    std::uint8_t quality_state = 0;
    std::uint8_t fec_distance_request = 0;
};

class LyncRtcpExtensionPacketTrainPacket
    : public LyncRtcpExtension<LyncRtcpExtensionPacketTrainPacket> {
public:
    static constexpr std::uint32_t kType = 11;
    std::uint32_t Length() const override { return 12; }
    std::uint32_t Type() const override { return kType; }
    std::uint32_t FillBody(std::uint8_t* out) const override;
    std::uint32_t ParseBody(const std::uint8_t* data, unsigned octets) override;

    std::uint32_t ssrc = 0;
    bool last_packet = false;
    std::uint8_t packet_index = 0;  // 7 bits
    std::uint8_t train_length = 0;  // 7 bits on receipt
    std::uint16_t cumulative_octets = 0;
};

class LyncRtcpExtensionPeerInfoExchange
    : public LyncRtcpExtension<LyncRtcpExtensionPeerInfoExchange> {
public:
    static constexpr std::uint32_t kType = 12;
    std::uint32_t Length() const override { return 20; }
    std::uint32_t Type() const override { return kType; }
    std::uint32_t FillBody(std::uint8_t* out) const override;
    std::uint32_t ParseBody(const std::uint8_t* data, unsigned octets) override;

    std::uint32_t first_word = 0;
    std::uint32_t inbound_bandwidth = 0x7FFFFFFF;
    std::uint32_t outbound_bandwidth = 0x7FFFFFFF;
    std::uint32_t fourth_word = 0;
};

// Received only. The 8-bit value is the first octet of the third word, and
// is written there too.
class LyncRtcpNetworkCongestionNotification
    : public LyncRtcpExtension<LyncRtcpNetworkCongestionNotification> {
public:
    static constexpr std::uint32_t kType = 13;
    std::uint32_t Length() const override { return 16; }
    std::uint32_t Type() const override { return kType; }
    std::uint32_t FillBody(std::uint8_t* out) const override;
    std::uint32_t ParseBody(const std::uint8_t* data, unsigned octets) override;

    std::uint32_t first_word = 0;
    std::uint32_t second_word = 0;
    std::uint8_t value = 0;
};

// The extensions of one report, in wire order.
class LyncRtcpExtensionList : public RtcpProfileSpecificExtension {
public:
    // Category "medialib.lync-rtcp".
    LyncRtcpExtensionList();
    explicit LyncRtcpExtensionList(zor::log::Category& category) : m_category(category) {}

    std::uint32_t Length() const override;
    // Reads extensions until fewer than 5 octets are left or a length is
    // bad; returns the octets passed over.
    std::uint32_t Parse(const std::uint8_t* data, unsigned octets) override;
    std::uint32_t Fill(std::uint8_t* out) const override;

    std::list<std::shared_ptr<LyncRtcpExtensionBase>> extensions;

private:
    zor::log::Category& m_category;
};

// The process-wide parser the RTCP parser calls while the Microsoft
// bandwidth management is active.
class LyncRtcpExtensionParser : public RtcpProfileSpecificExtensionParser {
public:
    static const LyncRtcpExtensionParser& GetInstance();

    // A new list when at least one octet could be used; empty otherwise.
    std::shared_ptr<RtcpProfileSpecificExtension> Parse(const std::uint8_t* data,
                                                        unsigned octets) const override;

private:
    LyncRtcpExtensionParser();
    zor::log::Category& m_category;
};

}  // namespace zor::medialib
