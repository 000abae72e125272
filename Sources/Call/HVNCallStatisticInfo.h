// The live media statistics of one call as the statistics window's two
// tables: ten figures per medium and their totals, and thirteen received and
// sent descriptions. Nothing is kept between requests: each reads the call's
// record afresh. GUI thread only.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class ZVMECall;
class ZVMECallInfo;
class ZVMECallRTPStreamInfo;

namespace orvo {

// A figure: a double, or a packet count.
using HVNCallStatisticValue = std::variant<double, std::uint64_t>;

class HVNCallStatisticItem {
public:
    explicit HVNCallStatisticItem(QString title) : title_(std::move(title)) {}
    virtual ~HVNCallStatisticItem() = default;
    const QString& title() const { return title_; }

private:
    QString title_;
};

class HVNCallStatisticStatItem final : public HVNCallStatisticItem {
public:
    HVNCallStatisticStatItem(QString title, HVNCallStatisticValue audioValue,
                             HVNCallStatisticValue dataValue, HVNCallStatisticValue videoValue,
                             HVNCallStatisticValue totalValue)
        : HVNCallStatisticItem(std::move(title)),
          audioValue_(audioValue),
          dataValue_(dataValue),
          videoValue_(videoValue),
          totalValue_(totalValue) {}
    HVNCallStatisticValue audioValue() const { return audioValue_; }
    HVNCallStatisticValue dataValue() const { return dataValue_; }
    HVNCallStatisticValue videoValue() const { return videoValue_; }
    HVNCallStatisticValue totalValue() const { return totalValue_; }

private:
    HVNCallStatisticValue audioValue_;
    HVNCallStatisticValue dataValue_;
    HVNCallStatisticValue videoValue_;
    HVNCallStatisticValue totalValue_;
};

class HVNCallStatisticInfoItem final : public HVNCallStatisticItem {
public:
    HVNCallStatisticInfoItem(QString title, QString rxValue, QString txValue)
        : HVNCallStatisticItem(std::move(title)),
          rxValue_(std::move(rxValue)),
          txValue_(std::move(txValue)) {}
    const QString& rxValue() const { return rxValue_; }
    const QString& txValue() const { return txValue_; }

private:
    QString rxValue_;
    QString txValue_;
};

struct HVNCallStatisticSection {
    QString title;
    std::vector<std::shared_ptr<const HVNCallStatisticItem>> items;
    // "HVNCallStatisticDataTableViewCell" (figures) or
    // "HVNCallStatisticTableViewCell" (descriptions).
    QString cellClass;
};

// Loss fractions as the engine reports them (0 to 1).
struct PacketLostFractionData {
    PacketLostFractionData(double txVideo, double rxVideo, double txAudio, double rxAudio)
        : txVideoValue(txVideo),
          rxVideoValue(rxVideo),
          txAudioValue(txAudio),
          rxAudioValue(rxAudio) {}
    double txVideoValue;
    double rxVideoValue;
    double txAudioValue;
    double rxAudioValue;
};

// One stream's figures; all zero for a stream the call does not have.
struct StreamStatistics {
    double receivedDataRate = 0;
    double sentDataRate = 0;
    double receivedLossPercentage = 0;
    std::uint64_t receivedLostPackets = 0;
    double sentLossPercentage = 0;
    std::uint64_t sentLostPackets = 0;
    double restoredPercentage = 0;
    double droppedPercentage = 0;
    double skippedFramePercentage = 0;
    double jitter = 0;
};

class HVNCallStatisticInfo {
public:
    HVNCallStatisticInfo() = delete;

    // The figures section, then the descriptions section; none for a null
    // call or a call without a record.
    static std::vector<HVNCallStatisticSection> callStatisticForCall(
        const std::shared_ptr<ZVMECall>& call);
    static std::vector<HVNCallStatisticSection> callStatisticForCallInfo(
        const std::shared_ptr<ZVMECallInfo>& info);

    // The last audio and video streams' loss fractions (0 for a missing
    // stream); nullopt for a null call or record.
    static std::optional<PacketLostFractionData> getPacketLostFractionData(
        const std::shared_ptr<ZVMECall>& call);
    static std::optional<PacketLostFractionData> getPacketLostFractionDataForCallInfo(
        const std::shared_ptr<ZVMECallInfo>& info);

    // Nothing for a null stream; a missing direction counts as zeros.
    static void feelStatistic(StreamStatistics& record,
                              const std::shared_ptr<ZVMECallRTPStreamInfo>& stream);

    // What limits the received or sent picture: one constraint bit, or all
    // bits ("Mask"); anything else the not-available text.
    static QString RxResolutionConstraintToString(std::int32_t constraint);
    static QString TxResolutionConstraintToString(std::int32_t constraint);

    // The user and host of a SIP URI ("alice@[2001:db8::1]" of
    // "sip:alice:secret@[2001:db8::1]:5060;transport=tcp"): scheme, password,
    // port, parameters and headers dropped; the not-available text when it
    // has no host.
    static QString localAddress(const QString& localURL);

    // A double with two decimals, a count exactly.
    static QString formatValue(const HVNCallStatisticValue& value);

    static QString notAvailableText();
    static QString statisticSectionTitle();
    static QString itemsSectionTitle();
};

}  // namespace orvo
