// Receive loss as the program reports it: SIPp calls the program offering
// audio, video and slides with BFCP; ffmpeg's camera stream reaches our
// video port through a relay that drops every 20th RTP packet. The
// statistics window's receive loss for video and tshark's count of the
// same stream agree on 5 %, and the network icon turns Bad.
#include <PixelRules.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "IsolatedNetwork.h"
#include "LossyRelay.h"
#include "OrvoSlidesCallFixture.h"
#include "WireCapture.h"

namespace {

using FilterGraphs::test::LossyRelay;
using orvo::test::cellsAfter;
using orvo::test::OrvoSlidesCallFixture;

// ffmpeg's camera stream leaves from this port to the relay.
constexpr std::uint16_t kSenderPort = 6102;

zor::net::inet_address addressOf(const char* host, std::uint16_t port) {
    in_addr address{};
    ::inet_pton(AF_INET, host, &address);
    return zor::net::inet_address(address, port);
}

// The lost share (%) tshark's "-z rtp,streams" gives the stream to `port`;
// none when it lists none.
std::optional<double> lostShareTo(const std::string& report, std::uint16_t port) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> columns;
        for (std::string word; words >> word;) {
            columns.push_back(word);
        }
        // start, end, source, its port, destination, its port, SSRC, ...
        if (columns.size() < 10 || columns[5] != std::to_string(port)) {
            continue;
        }
        for (const std::string& column : columns) {
            if (column.size() > 3 && column.front() == '(' && column.back() == ')' &&
                column[column.size() - 2] == '%') {
                return std::stod(column.substr(1, column.size() - 3));
            }
        }
    }
    return std::nullopt;
}

class OrvoReceiveLossRealPeer : public OrvoSlidesCallFixture {};

TEST_F(OrvoReceiveLossRealPeer, EveryTwentiethVideoPacketLostReadsFivePercentAndTheNetworkBad) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!endpoint::test::WireCapture::Available()) {
        GTEST_SKIP() << "tshark missing";
    }
    ASSERT_NO_FATAL_FAILURE(answerSlidesCall());
    if (IsSkipped()) {
        return;
    }
    endpoint::test::WireCapture wire(files_, "udp dst port " + std::to_string(answer_.video));
    ASSERT_TRUE(wire.Seen(1));

    // The relay faces us from the offer's video address, so the camera
    // stream comes from where the offer says.
    LossyRelay::Settings lossy;
    lossy.dropEvery = 20;
    lossy.address = zor::net::test::IsolatedVeth::kPeerAddress;
    LossyRelay relay(lossy);
    const auto ends = relay.AddComponent(
        addressOf(zor::net::test::IsolatedVeth::kPeerAddress, kSenderPort),
        addressOf(zor::net::test::IsolatedVeth::kAddress, answer_.video), false, 0, kFarVideo);
    ASSERT_NO_FATAL_FAILURE(
        send({audio(),
              {solid("red"), true, answer_.videoType, kSenderPort,
               QStringLiteral("%1:%2")
                   .arg(QLatin1String(zor::net::test::IsolatedVeth::kPeerAddress))
                   .arg(ends.toward[0].port())},
              {solid("blue"), true, answer_.slidesType, kFarSlides, ours(answer_.slides)}}));

    // The icon in the top bar, read every 10 s: one red bar once the loss
    // is seen.
    const QString icon = QStringLiteral("Network quality");
    const QColor bad("#E53935");
    std::string iconWas;
    EXPECT_TRUE(waitFor(
        [&] {
            wakeBars();
            const QRect place = shownAt(icon);
            if (place.isEmpty()) {
                iconWas = "not shown";
                return false;
            }
            const auto is = zvcontrols::test::meanColourIs(
                session_->captureScreen(), QRect(place.x() + 4, place.y() + 16, 2, 4), bad, 25);
            iconWas = is.message();
            return static_cast<bool>(is);
        },
        3 * kStepMs))
        << iconWas << logs();
    session_->keepCapture(window_, "orvo-network-bad");

    ASSERT_TRUE(session_->activate(window_) &&
                xdotool(*session_, {"key", "--clearmodifiers", "ctrl+shift+n"}))
        << logs();
    const unsigned long statistics = session_->waitForWindow(QStringLiteral("Statistics"));
    ASSERT_NE(statistics, 0u) << logs();
    // Audio, video, data, total.
    const QString lossRow = QStringLiteral("Receive Loss Rate (%)");
    const auto videoLoss = [&] {
        const QStringList cells =
            cellsAfter(read({QStringLiteral("Statistic:table:texts")}).lines, lossRow, 4);
        return cells.size() == 4 ? cells[1] : QString();
    };
    QString shown;
    ASSERT_TRUE(waitFor([&] {
        shown = videoLoss();
        return shown.toDouble() > 0;
    })) << shown.toStdString()
        << logs();
    session_->keepCapture(statistics, "orvo-statistics-loss");
    // A few ticks of the window: each reads the loss of its time.
    for (int tick = 0; tick < 5; ++tick) {
        shown = videoLoss();
        EXPECT_GE(shown.toDouble(), 4.0) << shown.toStdString();
        EXPECT_LE(shown.toDouble(), 6.0) << shown.toStdString();
        QThread::msleep(300);
    }

    ASSERT_TRUE(wire.Seen(2));
    wire.Stop();
    const LossyRelay::Counts relayed = relay.Direction(0);
    EXPECT_GT(relayed.received, 200u);
    EXPECT_EQ(relayed.dropped, relayed.received / 20);
    const std::string report =
        wire.Report("-z rtp,streams -d udp.port==" + std::to_string(answer_.video) + ",rtp");
    const std::optional<double> lost = lostShareTo(report, answer_.video);
    ASSERT_TRUE(lost.has_value()) << report;
    EXPECT_GE(*lost, 4.0) << report;
    EXPECT_LE(*lost, 6.0) << report;
    std::printf("receive loss: the statistics window %s %%, tshark %.1f %%\n",
                shown.toStdString().c_str(), *lost);
    ASSERT_NO_FATAL_FAILURE(leave());
}

}  // namespace
