/*
 * Reads a call's record and turns its RTP streams either into two table sections of ready texts
 * and figures or into four bare loss fractions. For the tables, callStatisticForCallInfo sorts the
 * streams by media type into three Medium objects, lets take and then feelStatistic fill them, and
 * builds the rows from them. The title tables are indexed by row number, so their order and the
 * order of the rows belong together. A missing record, stream or direction is expected throughout
 * and ends as an empty result, a zero or the not-available text.
 */
#include "Call/HVNCallStatisticInfo.h"

#include <QCoreApplication>

#include <array>
#include <limits>

#include "ZVME/ZVMECall.h"
#include "ZVME/ZVMECallInfo.h"

namespace orvo {

namespace {

// A catalog key and the UTF-8 words shown when the catalog lacks it. Both point to string
// literals, so a Text can be copied freely and stays valid for the whole run.
struct Text {
    const char* key;
    const char* defaultText;
};

// The catalog's text of `text`, its default while the key has none.
QString localized(const Text& text) {
    // qtTrId returns the id itself when no loaded translation has it, so a result equal to the key
    // means untranslated. The lookup is made on each call, not at start-up, so a translator
    // installed later takes effect with the next request.
    const QString translated = qtTrId(text.key);
    return translated == QLatin1String(text.key) ? QString::fromUtf8(text.defaultText) : translated;
}

// QT_TRID_NOOP only marks the key for the translation tools and leaves the translating to
// localized. The words stand twice, in the //% line for the tools and as the default for run time,
// so a change to one needs the same change to the other.
const Text kNotAvailable = {
    //% "n/a"
    QT_TRID_NOOP("stats_item_not_available_abbr"), "n/a"};

// The received and the sent converter share these texts but reach them by different numbers:
// Bandwidth is 1 for received and 2 for sent.
const Text kConstraintNone = {
    //% "None"
    QT_TRID_NOOP("stats_item_limited_by_resolutionConstraint_None"), "None"};
const Text kConstraintBandwidth = {
    //% "Bandwidth"
    QT_TRID_NOOP("stats_item_limited_by_resolutionConstraint_Bandwidth"), "Bandwidth"};
const Text kConstraintCodec = {
    //% "Codec"
    QT_TRID_NOOP("stats_item_limited_by_resolutionConstraint_Codec"), "Codec"};
const Text kConstraintCPUSpeed = {
    //% "CPU Speed"
    QT_TRID_NOOP("stats_item_limited_by_resolutionConstraint_CPUSpeed"), "CPU Speed"};
const Text kConstraintMask = {
    //% "Mask"
    QT_TRID_NOOP("stats_item_limited_by_resolutionConstraint_Mask"), "Mask"};
const Text kConstraintCamera = {
    //% "Camera"
    QT_TRID_NOOP("stats_item_limited_by_resolutionConstraint_Camera"), "Camera"};
const Text kConstraintRemoteCapability = {
    //% "Remote Capability"
    QT_TRID_NOOP("stats_item_limited_by_resolutionConstraint_RemoteCapability"),
    "Remote Capability"};

const Text kStatisticSection = {
    //% "Statistic"
    QT_TRID_NOOP("stats_item_statistic"), "Statistic"};
const Text kItemsSection = {
    //% "Items"
    QT_TRID_NOOP("stats_item_items"), "Items"};

// The position is the row number passed to stat in callStatisticForCallInfo: row 4 takes "Receive
// Packets Lost". Moving an entry here without moving its row puts a title over another figure. Too
// many entries fail to compile, but too few leave null pointers at the end.
const std::array<Text, 10> kStatTitles = {{
    //% "Average Data Received (kb/s)"
    {QT_TRID_NOOP("stats_item_ave_data_recv"), "Average Data Received (kb/s)"},
    //% "Average Data Sent (kb/s)"
    {QT_TRID_NOOP("stats_item_average_data_sent"), "Average Data Sent (kb/s)"},
    //% "Receive Loss Rate (%)"
    {QT_TRID_NOOP("stats_item_recv_loss_rate"), "Receive Loss Rate (%)"},
    //% "Receive Restore Rate (%)"
    {QT_TRID_NOOP("stats_item_restored_pcks_rate"), "Receive Restore Rate (%)"},
    //% "Receive Packets Lost"
    {QT_TRID_NOOP("stats_item_pcs_lost"), "Receive Packets Lost"},
    //% "Sent Loss Rate (%)"
    {QT_TRID_NOOP("stats_item_sent_loss_rate"), "Sent Loss Rate (%)"},
    //% "Sent packets Lost"
    {QT_TRID_NOOP("stats_item_pcks_lost"), "Sent packets Lost"},
    //% "Dropped Packets Rate (%)"
    {QT_TRID_NOOP("stats_item_dropped_pcks_rate"), "Dropped Packets Rate (%)"},
    //% "Skipped Frame Rate (%)"
    {QT_TRID_NOOP("stats_item_skipped_frm_rate"), "Skipped Frame Rate (%)"},
    //% "Jitter Buffer Size (ms)"
    {QT_TRID_NOOP("stats_item_jitter_buf_size"), "Jitter Buffer Size (ms)"},
}};

// Positions are the indexes passed to row in callStatisticForCallInfo, from 0 for the video frame
// rate to 12 for the data port. The same care about order and length applies as for the figures'
// titles.
const std::array<Text, 13> kInfoTitles = {{
    //% "Video Frame Rate"
    {QT_TRID_NOOP("stats_general_vid_frame_rate"), "Video Frame Rate"},
    //% "Video Resolution"
    {QT_TRID_NOOP("stats_general_vid_res"), "Video Resolution"},
    //% "Limited By"
    {QT_TRID_NOOP("stats_general_limited_by"), "Limited By"},
    //% "Video address"
    {QT_TRID_NOOP("stats_general_video_address"), "Video address"},
    //% "Video on Port"
    {QT_TRID_NOOP("stats_general_video_on_port"), "Video on Port"},
    //% "Video Codec"
    {QT_TRID_NOOP("stats_general_video_codec"), "Video Codec"},
    //% "Audio address"
    {QT_TRID_NOOP("stats_general_audio_address"), "Audio address"},
    //% "Audio on Port"
    {QT_TRID_NOOP("stats_general_audio_on_port"), "Audio on Port"},
    //% "Audio Codec"
    {QT_TRID_NOOP("stats_general_audio_codec"), "Audio Codec"},
    //% "Data Resolution"
    {QT_TRID_NOOP("stats_general_data_res"), "Data Resolution"},
    //% "Data Frame Rate"
    {QT_TRID_NOOP("stats_general_data_frame_rate"), "Data Frame Rate"},
    //% "Data Codec"
    {QT_TRID_NOOP("stats_general_data_codec"), "Data Codec"},
    //% "Data on Port"
    {QT_TRID_NOOP("stats_general_data_on_port"), "Data on Port"},
}};

// Handed out as cellClass to tell the two kinds of section apart, so these are identifiers and are
// not translated.
const QString kStatCellClass = QStringLiteral("HVNCallStatisticDataTableViewCell");
const QString kInfoCellClass = QStringLiteral("HVNCallStatisticTableViewCell");

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    // Compares against max - b, which cannot wrap, instead of testing the sum after it has
    // wrapped. With a = max - 1 and b = 2, a is greater than max - 2, so the result is max and not
    // 0.
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

double percentage(double part, double whole) {
    // An empty whole gives 0 instead of a division by zero, so a stream without packets shows 0
    // and not "nan". 5 of 200 gives 2.5.
    return whole == 0 ? 0 : part / whole * 100;
}

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

QString port(std::int64_t value) {
    return QString::number(static_cast<qint64>(value));
}

QString rate(double value) {
    // Always two decimals: 30 becomes "30.00" and 29.966 becomes "29.97".
    return QString::asprintf("%.02f", value);
}

QString resolution(std::int64_t width, std::int64_t height) {
    return QStringLiteral("%1 x %2")
        .arg(static_cast<qint64>(width))
        .arg(static_cast<qint64>(height));
}

// What one medium's texts and figures are.
struct Medium {
    // Set by take and not cleared again; the totals use it to tell a medium the call lacks from
    // one whose figures are all zero.
    bool present = false;
    // Emptied by take and filled by feelStatistic, so the two must run in that order.
    StreamStatistics record;
    // Received and sent together, for the totals' ratios.
    double droppedPackets = 0;
    // The whole for droppedPackets, as frames is for skippedFrames. The raw sums are kept beside
    // the percentages in record because a ratio over several media cannot be worked out from
    // percentages alone.
    double packets = 0;
    double skippedFrames = 0;
    double frames = 0;
    QString remoteAddress;
    QString rxCodec;
    QString txCodec;
    QString remotePort;
    QString localPort;
    QString rxFrameRate;
    QString txFrameRate;
    QString rxResolution;
    QString txResolution;

    // Fills in what the table shows if no stream of this medium turns up. The frame rate has its
    // own placeholder because video starts with a number where the other media start with the
    // not-available text.
    Medium(const QString& notAvailable, const QString& frameRate)
        : remoteAddress(notAvailable),
          rxCodec(notAvailable),
          txCodec(notAvailable),
          remotePort(notAvailable),
          localPort(notAvailable),
          rxFrameRate(frameRate),
          txFrameRate(frameRate),
          rxResolution(notAvailable),
          txResolution(notAvailable) {}

    // The stream's codecs, ports and figures; with frame rates when asked.
    void take(const ZVMECallRTPStreamInfo& stream, bool frameRates) {
        // Several streams may have the same media type; each one taken starts with an empty
        // record, so figures are not added up across them.
        present = true;
        record = {};
        const auto rx = stream.currentReceiving();
        const auto tx = stream.currentSending();
        // A missing direction leaves the codec text as it was, which for the first stream taken is
        // the not-available text.
        if (rx) {
            rxCodec = fromStd(rx->codec());
        }
        if (tx) {
            txCodec = fromStd(tx->codec());
        }
        // The ports shown are the stream's RTCP ports.
        remotePort = port(stream.remoteRTCPPort());
        localPort = port(stream.localRTCPPort());
        if (frameRates) {
            // Once a stream exists, a missing direction shows as "0.00"; the constructor's
            // placeholder remains only where there is no stream or no frame rates were asked for.
            rxFrameRate = rate(rx ? rx->frameRate() : 0);
            txFrameRate = rate(tx ? tx->frameRate() : 0);
        }
        const auto totalRx = stream.totalReceiving();
        const auto totalTx = stream.totalSending();
        // Each count is cast before the adding, so the two directions are summed as doubles and
        // cannot wrap as integers. A missing direction adds 0.
        droppedPackets = (totalRx ? static_cast<double>(totalRx->droppedPackets()) : 0) +
                         (totalTx ? static_cast<double>(totalTx->droppedPackets()) : 0);
        packets = (totalRx ? static_cast<double>(totalRx->packets()) : 0) +
                  (totalTx ? static_cast<double>(totalTx->packets()) : 0);
        skippedFrames = (totalRx ? static_cast<double>(totalRx->skippedFrames()) : 0) +
                        (totalTx ? static_cast<double>(totalTx->skippedFrames()) : 0);
        frames = (totalRx ? static_cast<double>(totalRx->frames()) : 0) +
                 (totalTx ? static_cast<double>(totalTx->frames()) : 0);
    }
};

// Of a bracketed IPv6 host the brackets and the address they hold; of any
// other host what comes before its port. Empty when malformed.
QString hostOf(const QString& hostPort) {
    // Brackets must be handled first, because an IPv6 address is itself full of colons. For
    // "[2001:db8::1]:5060" the closing bracket is at 12, host becomes the first 13 characters and
    // rest is ":5060".
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = hostPort.indexOf(u']');
        if (close < 0) {
            return {};
        }
        const QString host = hostPort.left(close + 1);
        const QString rest = hostPort.mid(close + 1);
        // After the bracket only a port may follow; "[::1]x" is malformed and gives an empty
        // result.
        if (!rest.isEmpty() && !rest.startsWith(u':')) {
            return {};
        }
        for (const QChar c : QStringView(host).mid(1, close - 1)) {
            const bool hex =
                (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
            if (!hex && c != u':' && c != u'.') {
                return {};
            }
        }
        return host;
    }
    // Without a colon indexOf gives -1, and left(-1) returns the whole string, so a host without a
    // port comes through unchanged.
    return hostPort.left(hostPort.indexOf(u':'));
}

}  // namespace

QString HVNCallStatisticInfo::notAvailableText() {
    return localized(kNotAvailable);
}

QString HVNCallStatisticInfo::statisticSectionTitle() {
    return localized(kStatisticSection);
}

QString HVNCallStatisticInfo::itemsSectionTitle() {
    return localized(kItemsSection);
}

QString HVNCallStatisticInfo::localAddress(const QString& localURL) {
    // Covers both a missing colon (-1) and an empty scheme (0).
    const qsizetype schemeEnd = localURL.indexOf(u':');
    if (schemeEnd <= 0) {
        return notAvailableText();
    }
    QString rest = localURL.mid(schemeEnd + 1);
    // The user part may hold ";" and "?", the host part ends at them.
    const qsizetype at = rest.lastIndexOf(u'@');
    // The last "@" divides, so an earlier one stays with the user part. Without any "@" the user
    // is empty and the rest is all host.
    QString user = at < 0 ? QString() : rest.left(at);
    QString hostPort = at < 0 ? rest : rest.mid(at + 1);
    // The order of the two ends does not matter: each cut only shortens the text, so what remains
    // stops at whichever comes first. "host:5060;transport=tcp?x=1" becomes "host:5060".
    for (const QChar end : {u';', u'?'}) {
        const qsizetype i = hostPort.indexOf(end);
        if (i >= 0) {
            hostPort.truncate(i);
        }
    }
    // A password never shows.
    const qsizetype password = user.indexOf(u':');
    // Cuts at the first colon, so a password that itself contains colons is dropped whole:
    // "alice:a:b" becomes "alice".
    if (password >= 0) {
        user.truncate(password);
    }
    const QString host = hostOf(hostPort);
    if (host.isEmpty() || host == QLatin1String("[]")) {
        return notAvailableText();
    }
    // A user part that held only a password is empty by now, and the host then stands alone
    // without an "@".
    return user.isEmpty() ? host : user + u'@' + host;
}

QString HVNCallStatisticInfo::formatValue(const HVNCallStatisticValue& value) {
    // get_if gives null when the value holds the other type. With only two alternatives the
    // std::get below is then sure to find a double. Counts are printed as integers, since large
    // ones would lose digits as doubles.
    if (const auto* count = std::get_if<std::uint64_t>(&value)) {
        return QString::number(static_cast<qulonglong>(*count));
    }
    return QString::asprintf("%.02f", std::get<double>(value));
}

QString HVNCallStatisticInfo::RxResolutionConstraintToString(std::int32_t constraint) {
    // The single values are the bits 1, 2 and 4, and 7 is all of them together. A partial
    // combination such as 3 has no text of its own and falls to the default.
    switch (constraint) {
        case 0:
            return localized(kConstraintNone);
        case 1:
            return localized(kConstraintBandwidth);
        case 2:
            return localized(kConstraintCodec);
        case 4:
            return localized(kConstraintCPUSpeed);
        case 7:
            return localized(kConstraintMask);
        default:
            return notAvailableText();
    }
}

QString HVNCallStatisticInfo::TxResolutionConstraintToString(std::int32_t constraint) {
    // Numbered differently from the received side, so a value must not be passed to the other
    // converter: 1 is Camera here but Bandwidth there. 31 is the sum of 1, 2, 4, 8 and 16.
    switch (constraint) {
        case 0:
            return localized(kConstraintNone);
        case 1:
            return localized(kConstraintCamera);
        case 2:
            return localized(kConstraintBandwidth);
        case 4:
            return localized(kConstraintCodec);
        case 8:
            return localized(kConstraintCPUSpeed);
        case 16:
            return localized(kConstraintRemoteCapability);
        case 31:
            return localized(kConstraintMask);
        default:
            return notAvailableText();
    }
}

void HVNCallStatisticInfo::feelStatistic(StreamStatistics& record,
                                         const std::shared_ptr<ZVMECallRTPStreamInfo>& stream) {
    // Returns with the record untouched; for a stream that is there, every field is overwritten.
    if (!stream) {
        return;
    }
    const auto rx = stream->currentReceiving();
    const auto tx = stream->currentSending();
    const auto totalRx = stream->totalReceiving();
    const auto totalTx = stream->totalSending();
    record.receivedDataRate = rx ? rx->payloadDataRate() : 0;
    record.sentDataRate = tx ? tx->payloadDataRate() : 0;
    // The engine's fractions become percentages here: 0.05 is stored as 5. Rates, loss and jitter
    // come from the current figures, while lost, dropped and skipped counts come from the totals
    // since they need the running sums.
    record.receivedLossPercentage = rx ? rx->packetLossFraction() * 100 : 0;
    record.receivedLostPackets = totalRx ? totalRx->lostPackets() : 0;
    record.sentLossPercentage = tx ? tx->packetLossFraction() * 100 : 0;
    record.sentLostPackets = totalTx ? totalTx->lostPackets() : 0;
    // Applies one getter to both directions' totals and adds the results, a missing direction
    // counting as 0. 3 dropped of 100 received and 1 dropped of 100 sent packets thus give 4 of
    // 200, or 2 percent.
    const auto sum = [&](auto get) {
        return (totalRx ? static_cast<double>(get(*totalRx)) : 0) +
               (totalTx ? static_cast<double>(get(*totalTx)) : 0);
    };
    record.droppedPercentage =
        percentage(sum([](const ZVMECallRTPTotalInfo& t) { return t.droppedPackets(); }),
                   sum([](const ZVMECallRTPTotalInfo& t) { return t.packets(); }));
    record.skippedFramePercentage =
        percentage(sum([](const ZVMECallRTPTotalInfo& t) { return t.skippedFrames(); }),
                   sum([](const ZVMECallRTPTotalInfo& t) { return t.frames(); }));
    // The two directions are added, not averaged: 10 and 15 give 25.
    record.jitter = (tx ? tx->jitter() : 0) + (rx ? rx->jitter() : 0);
    record.restoredPercentage = rx ? rx->restoredPacketsFraction() * 100 : 0;
}

std::vector<HVNCallStatisticSection> HVNCallStatisticInfo::callStatisticForCall(
    const std::shared_ptr<ZVMECall>& call) {
    return call ? callStatisticForCallInfo(call->callInfo())
                : std::vector<HVNCallStatisticSection>();
}

std::vector<HVNCallStatisticSection> HVNCallStatisticInfo::callStatisticForCallInfo(
    const std::shared_ptr<ZVMECallInfo>& info) {
    if (!info) {
        return {};
    }
    const auto media = info->mediaInfo();
    const auto rtp = info->RTPInfo();
    // Without media info the constraint counts as 0, so the row reads "None" and not the
    // not-available text.
    const QString rxConstraint =
        RxResolutionConstraintToString(media ? media->receiveResolutionConstraint() : 0);
    const QString txConstraint =
        TxResolutionConstraintToString(media ? media->transmitResolutionConstraint() : 0);
    const QString notAvailable = notAvailableText();
    const QString local = localAddress(fromStd(info->localURL()));
    const QString noFrameRate = QStringLiteral("0.0");

    Medium audio(notAvailable, notAvailable);
    // Only video starts with a number for its frame rate, so a call without video shows "0.0"
    // there while missing data shows the not-available text.
    Medium video(notAvailable, noFrameRate);
    Medium data(notAvailable, notAvailable);
    // A record without RTP info gives no streams; both sections still come back, with zeros and
    // placeholders.
    const auto streams =
        rtp ? rtp->allObjects() : std::vector<std::shared_ptr<ZVMECallRTPStreamInfo>>();
    for (const auto& stream : streams) {
        if (!stream) {
            continue;
        }
        const std::string type = stream->mediaType();
        if (type == "audio") {
            // take must come before feelStatistic, as it empties the record that feelStatistic
            // fills. It does not set the remote address, so that is done here.
            audio.take(*stream, false);
            audio.remoteAddress = fromStd(stream->remoteIP());
            feelStatistic(audio.record, stream);
        } else if (type == "video") {
            video.take(*stream, true);
            video.remoteAddress = fromStd(stream->remoteIP());
            // The picture sizes come from the call's media info and not from the stream; without
            // it they show as "0 x 0".
            video.rxResolution = resolution(media ? media->videoPlaybackWidth() : 0,
                                            media ? media->videoPlaybackHeight() : 0);
            video.txResolution = resolution(media ? media->videoTransmitWidth() : 0,
                                            media ? media->videoTransmitHeight() : 0);
            feelStatistic(video.record, stream);
        } else if (type == "secondary video") {
            // The shared content stream. Its remote address is not read, because no data row shows
            // one.
            data.take(*stream, true);
            data.rxResolution = resolution(media ? media->presentationVideoPlaybackWidth() : 0,
                                           media ? media->presentationVideoPlaybackHeight() : 0);
            data.txResolution = resolution(media ? media->presentationVideoTransmitWidth() : 0,
                                           media ? media->presentationVideoTransmitHeight() : 0);
            feelStatistic(data.record, stream);
        }
    }

    // Averages over the media the call carries; 0 when it carries none.
    const std::array<const Medium*, 3> all = {&audio, &video, &data};
    // The divisor for mean. Counting only present media keeps a call with audio alone from having
    // its averages divided by three.
    int carried = 0;
    for (const Medium* m : all) {
        carried += m->present ? 1 : 0;
    }
    const auto total = [&](double StreamStatistics::*field) {
        double sum = 0;
        for (const Medium* m : all) {
            sum += m->present ? m->record.*field : 0;
        }
        return sum;
    };
    // Used for percentages and jitter, where a sum would mean nothing: 10 for audio and 30 for
    // video give 20. The check for 0 avoids dividing when no stream was found.
    const auto mean = [&](double StreamStatistics::*field) {
        return carried == 0 ? 0 : total(field) / carried;
    };
    const auto count = [&](std::uint64_t StreamStatistics::*field) {
        std::uint64_t sum = 0;
        for (const Medium* m : all) {
            // Needs no check for present, as an absent medium's record is all zero. The sum stops
            // at the largest count instead of wrapping to a small one.
            sum = saturatingAdd(sum, m->record.*field);
        }
        return sum;
    };
    // Divides the summed parts by the summed wholes, so a busy medium weighs more than a quiet
    // one. Audio with 1 of 100 dropped and video with 30 of 900 give 31 of 1000, or 3.1 percent,
    // where the mean of the two percentages would be about 2.17.
    const auto ratio = [&](double Medium::*part, double Medium::*whole) {
        double parts = 0;
        double wholes = 0;
        for (const Medium* m : all) {
            parts += m->*part;
            wholes += m->*whole;
        }
        return percentage(parts, wholes);
    };

    const auto stat = [&](std::size_t row, auto field, HVNCallStatisticValue totalValue) {
        // The item takes its values in the order audio, data, video, total, which differs from the
        // order in all; swapped arguments would still compile, as they have one type.
        return std::make_shared<const HVNCallStatisticStatItem>(
            localized(kStatTitles[row]), audio.record.*field, data.record.*field,
            video.record.*field, totalValue);
    };
    HVNCallStatisticSection statistic{statisticSectionTitle(), {}, kStatCellClass};
    // Each row picks the total that suits its figure: rates are added, lost packets are added with
    // saturation, loss, restore and jitter are averaged, and dropped and skipped shares are
    // recomputed from the raw sums.
    statistic.items = {
        stat(0, &StreamStatistics::receivedDataRate, total(&StreamStatistics::receivedDataRate)),
        stat(1, &StreamStatistics::sentDataRate, total(&StreamStatistics::sentDataRate)),
        stat(2, &StreamStatistics::receivedLossPercentage,
             mean(&StreamStatistics::receivedLossPercentage)),
        stat(3, &StreamStatistics::restoredPercentage, mean(&StreamStatistics::restoredPercentage)),
        stat(4, &StreamStatistics::receivedLostPackets,
             count(&StreamStatistics::receivedLostPackets)),
        stat(5, &StreamStatistics::sentLossPercentage, mean(&StreamStatistics::sentLossPercentage)),
        stat(6, &StreamStatistics::sentLostPackets, count(&StreamStatistics::sentLostPackets)),
        stat(7, &StreamStatistics::droppedPercentage,
             ratio(&Medium::droppedPackets, &Medium::packets)),
        stat(8, &StreamStatistics::skippedFramePercentage,
             ratio(&Medium::skippedFrames, &Medium::frames)),
        stat(9, &StreamStatistics::jitter, mean(&StreamStatistics::jitter)),
    };

    const auto row = [&](std::size_t index, const QString& rx, const QString& tx) {
        return std::make_shared<const HVNCallStatisticInfoItem>(localized(kInfoTitles[index]), rx,
                                                                tx);
    };
    HVNCallStatisticSection items{itemsSectionTitle(), {}, kInfoCellClass};
    // The first value is the received or remote side and the second the sent or local side, so the
    // address rows pair the stream's remote address with the one local address of the call.
    items.items = {
        row(0, video.rxFrameRate, video.txFrameRate),
        row(1, video.rxResolution, video.txResolution),
        row(2, rxConstraint, txConstraint),
        row(3, video.remoteAddress, local),
        row(4, video.remotePort, video.localPort),
        row(5, video.rxCodec, video.txCodec),
        row(6, audio.remoteAddress, local),
        row(7, audio.remotePort, audio.localPort),
        row(8, audio.rxCodec, audio.txCodec),
        row(9, data.rxResolution, data.txResolution),
        row(10, data.rxFrameRate, data.txFrameRate),
        row(11, data.rxCodec, data.txCodec),
        row(12, data.remotePort, data.localPort),
    };
    return {std::move(statistic), std::move(items)};
}

std::optional<PacketLostFractionData> HVNCallStatisticInfo::getPacketLostFractionData(
    const std::shared_ptr<ZVMECall>& call) {
    return call ? getPacketLostFractionDataForCallInfo(call->callInfo()) : std::nullopt;
}

std::optional<PacketLostFractionData> HVNCallStatisticInfo::getPacketLostFractionDataForCallInfo(
    const std::shared_ptr<ZVMECallInfo>& info) {
    if (!info) {
        return std::nullopt;
    }
    std::shared_ptr<ZVMECallRTPStreamInfo> audio;
    std::shared_ptr<ZVMECallRTPStreamInfo> video;
    // Without RTP info both pointers stay null and the result is four zeros, not nullopt.
    if (const auto rtp = info->RTPInfo()) {
        for (const auto& stream : rtp->allObjects()) {
            if (!stream) {
                continue;
            }
            const std::string type = stream->mediaType();
            // A later stream of the same type replaces the earlier one. "secondary video" matches
            // neither test and is left out.
            if (type == "audio") {
                audio = stream;
            } else if (type == "video") {
                video = stream;
            }
        }
    }
    // Returns the bare fraction, not a percentage. The 0.0 literals make both returns a double,
    // which the deduced return type of the lambda requires.
    const auto loss = [](const std::shared_ptr<ZVMECallRTPStreamInfo>& stream, bool sending) {
        if (!stream) {
            return 0.0;
        }
        const auto current = sending ? stream->currentSending() : stream->currentReceiving();
        return current ? current->packetLossFraction() : 0.0;
    };
    // Video before audio and sent before received; four doubles in a row give no compile error
    // when swapped.
    return PacketLostFractionData(loss(video, true), loss(video, false), loss(audio, true),
                                  loss(audio, false));
}

}  // namespace orvo
