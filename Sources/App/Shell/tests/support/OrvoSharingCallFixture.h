// The slides call of OrvoSlidesCallFixture set for sharing: optionally
// xcompmgr, the test window of four colour quadrants beside the program,
// and ffmpeg receiving the slides the program sends, at the offer's slides
// port on the far address, as PNG frames. Header only, as its base.
#pragma once

#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

#include "Compositor.h"
#include "FrameCheck.h"
#include "IsolatedNetwork.h"
#include "OrvoSlidesCallFixture.h"
#include "QuadrantWindow.h"
#include "SlidesReceiver.h"

namespace orvo::test {

// How OrvoSharingCallFixture::prepareSharing sets the desktop.
struct SharingSetup {
    bool compositor = true;   // xcompmgr on the desktop
    QSize window{640, 480};   // the quadrant window's client area
    int framesPerSecond = 4;  // of the receiver's PNG frames
    // Runs on the desktop before the program starts; what it returns joins
    // the program's environment.
    std::function<QProcessEnvironment()> beforeStart;
};

class OrvoSharingCallFixture : public OrvoSlidesCallFixture {
protected:
    // The colours a shared picture must not hold: the share outline and the
    // annotation tool panel's.
    static constexpr QRgb kOutlineColour = 0xff00a07a;
    static constexpr QRgb kPanelColour = 0xff313c4e;
    static constexpr QRgb kStrokeColour = 0xffff3c0b;
    // The payload type of the offer's slides line, which the program sends.
    static constexpr int kSlidesType = 96;

    // Inside the namespace: SIPp's slides call answered (answerSlidesCall),
    // then xcompmgr when asked, the quadrant window titled kQuadrantsTitle
    // and the receiver (receiver_) listening at the far slides port.
    void prepareSharing(const SharingSetup& options = {}) {
        ASSERT_NO_FATAL_FAILURE(answerSlidesCall(options.beforeStart));
        if (IsSkipped()) {
            return;
        }
        prepareSharingDesktop(options);
    }

    // The same once the call is up, however it was made: xcompmgr when
    // asked, the quadrant window and the receiver.
    void prepareSharingDesktop(const SharingSetup& options = {}) {
        if (options.compositor) {
            compositor_.emplace(*session_);
            ASSERT_TRUE(compositor_->ok()) << compositor_->why().toStdString();
        }
        quadrants_.emplace(*session_, QLatin1String(kQuadrantsTitle), options.window);
        ASSERT_TRUE(quadrants_->ok()) << quadrants_->why().toStdString() << logs();
        SlidesReceiver::Options receiving;
        receiving.address = QLatin1String(zor::net::test::IsolatedVeth::kPeerAddress);
        receiving.port = kFarSlides;
        receiving.payloadType = kSlidesType;
        receiving.seconds = kPeerSeconds;
        receiving.framesPerSecond = options.framesPerSecond;
        receiver_.emplace(QString::fromStdString(files_.MakeDirectory("slides")), receiving);
        ASSERT_TRUE(receiver_->running()) << receiver_->log().toStdString();
    }

    // The frame index of the first frame at or after `from` in which the
    // quadrant window shows (its four colours, wherever the picture puts
    // them), within `ms`; the area it takes there in `area`.
    std::optional<int> waitForSharedWindow(int ms, int from = 0, QRect* area = nullptr) const {
        return receiver_->waitForFrame(
            [&](const QImage& frame) {
                const QRect bounds = boundsOf(frame, kQuadrantColours);
                if (bounds.width() < 16 || bounds.height() < 16 ||
                    !showsQuadrants(frame, bounds, kQuadrantColours)) {
                    return false;
                }
                if (area) {
                    *area = bounds;
                }
                return true;
            },
            ms, from);
    }

    // Opens the picker on `tab` and shares `item` with its `button`,
    // the warning answered.
    void shareFromThePicker(const QString& tab, const QString& item, const QString& button) {
        ASSERT_TRUE(appears(QStringLiteral("Share Screen"))) << sharingLogs();
        ASSERT_TRUE(press(QStringLiteral("Share Screen"))) << sharingLogs();
        ASSERT_TRUE(appears(tab)) << sharingLogs();
        ASSERT_TRUE(click(tab)) << sharingLogs();
        ASSERT_TRUE(appears(item)) << sharingLogs();
        ASSERT_TRUE(click(item)) << sharingLogs();
        ASSERT_TRUE(waitFor([&] { return enabled(button); })) << sharingLogs();
        ASSERT_TRUE(press(button)) << sharingLogs();
        ASSERT_TRUE(appears(QStringLiteral("OK"))) << sharingLogs();
        ASSERT_TRUE(press(QStringLiteral("OK"))) << sharingLogs();
    }
    // The quadrant window shared from the picker's applications.
    void shareTheQuadrantWindow() {
        shareFromThePicker(
            QStringLiteral("Applications"),
            QStringLiteral("orvo_quadrant_window - ") + QLatin1String(kQuadrantsTitle),
            QStringLiteral("Share application"));
    }

    // The logs of the call's peers with the receiver's.
    std::string sharingLogs() {
        return logs() + (receiver_ ? receiver_->log().toStdString() : std::string());
    }

    static constexpr const char* kQuadrantsTitle = "Quadrants";

    std::optional<Compositor> compositor_;
    std::optional<QuadrantWindow> quadrants_;
    std::optional<SlidesReceiver> receiver_;
};

}  // namespace orvo::test
