// The call window's arrangements of the far end's camera and slides, read
// by colour from the screen: SIPp calls the program offering audio, video
// and slides with BFCP; the libre peer takes the floor; ffmpeg sends solid
// red as the camera and solid blue as the slides. Each side-by-side and
// switch setting, made with the top bar's buttons, puts each colour in the
// surface it belongs to.
#include <PixelRules.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>

#include <sstream>
#include <string>

#include "IsolatedNetwork.h"
#include "OrvoSlidesCallFixture.h"

namespace {

using orvo::test::OrvoSlidesCallFixture;

class OrvoArrangementsRealPeer : public OrvoSlidesCallFixture {};

// The middle of a surface: away from its edges and any bars the picture's
// shape leaves.
QRect middleOf(const QRect& surface) {
    return QRect(surface.x() + surface.width() / 3, surface.y() + surface.height() * 5 / 12,
                 surface.width() / 3, surface.height() / 6);
}

TEST_F(OrvoArrangementsRealPeer, EachSettingShowsTheCameraAndTheSlidesInTheirSurfaces) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(answerSlidesCall());
    if (IsSkipped()) {
        return;
    }
    ASSERT_NO_FATAL_FAILURE(send({audio(),
                                  {solid("red"), true, answer_.videoType, kFarVideo,
                                   ours(answer_.video)},
                                  {solid("blue"), true, answer_.slidesType, kFarSlides,
                                   ours(answer_.slides)}}));
    ASSERT_NO_FATAL_FAILURE(takeFloor());

    const QString primary = QStringLiteral("Main video");
    const QString secondary = QStringLiteral("Second video");
    const QString pip = QStringLiteral("Picture in picture");
    const QColor camera = Qt::red;
    const QColor slides = Qt::blue;
    const QColor none;  // the surface does not show
    // From the arrangement the slides open with, each button the user
    // presses and what each surface then shows.
    const struct Row {
        const char* setting;
        const char* button;  // none: the slides just came
        QColor primary;
        QColor secondary;
        QColor pip;
    } rows[] = {
        {"single screen", nullptr, slides, none, camera},
        {"single screen, switched", "Switch screens", camera, none, slides},
        {"side by side, switched", "Side by side", slides, camera, none},
        {"side by side", "Switch screens", camera, slides, none},
        {"single screen again", "Single screen", slides, none, camera},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        if (row.button) {
            ASSERT_TRUE(pressOnTheBars(QString::fromLatin1(row.button))) << logs();
        }
        std::ostringstream last;
        const bool shown = waitFor([&] {
            const struct {
                const QString& name;
                QColor colour;
            } surfaces[] = {{primary, row.primary}, {secondary, row.secondary}, {pip, row.pip}};
            QRect places[3];
            for (int i = 0; i < 3; ++i) {
                places[i] = shownAt(surfaces[i].name);
            }
            const QImage screen = session_->captureScreen();
            last.str({});
            bool all = true;
            for (int i = 0; i < 3; ++i) {
                if (!surfaces[i].colour.isValid()) {
                    const bool hidden = places[i].isEmpty();
                    all = all && hidden;
                    if (!hidden) {
                        last << surfaces[i].name.toStdString() << " shows; ";
                    }
                    continue;
                }
                if (places[i].isEmpty()) {
                    all = false;
                    last << surfaces[i].name.toStdString() << " does not show; ";
                    continue;
                }
                const auto is = zvcontrols::test::meanColourIs(screen, middleOf(places[i]),
                                                               surfaces[i].colour, 25);
                all = all && is;
                if (!is) {
                    last << surfaces[i].name.toStdString() << ": " << is.message() << "; ";
                }
            }
            return all;
        });
        session_->keepCapture(window_, QStringLiteral("orvo-arrangement-%1")
                                           .arg(QString::fromLatin1(row.setting).replace(' ', '-')
                                                    .remove(',')));
        // The engine's receive counts show whether the pictures arrived.
        EXPECT_TRUE(shown) << last.str() << logs()
                           << engineLog({QStringLiteral("pre.rtpinput"),
                                         QStringLiteral("Receiving a new source")});
    }
    ASSERT_NO_FATAL_FAILURE(leave());
}

}  // namespace
