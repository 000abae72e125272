// Window frames in the settings, the window level, average colours against
// ffmpeg, path rescaling, GMT shifts against zdump's transitions, the value
// an animation carries, archivable properties and shape-clipped images.

#include <PixelRules.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <mutex>
#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "UIControls/ClipToShapeImageCell.h"
#include "UIControls/PlatformHelpers.h"
#include "UIControls/Utilities.h"

namespace {

using namespace orvo;

// An ini file in a temporary folder of its own. The folder is declared first because the settings
// take their path from it; it is also destroyed last, so the settings can write out their values
// while the folder still exists.
struct Settings {
    QTemporaryDir dir;
    QSettings settings{dir.filePath("defaults.ini"), QSettings::IniFormat};
};

// A frame goes into the settings as nested text, origin then size, and comes back as a QRect. Text
// that doesn't parse and a missing key both give the null QRect, so a caller has one case to
// check.
TEST(PlatformHelpers, WindowFramesAsTextAndRestoredOnlyWhenOnAScreen) {
    Settings s;
    saveWindowFrame(s.settings, QRect(10, 20, 300, 200), "frame");
    EXPECT_EQ(s.settings.value("frame").toString(), "{{10, 20}, {300, 200}}");
    QSettings reread(s.dir.filePath("defaults.ini"), QSettings::IniFormat);
    EXPECT_EQ(loadWindowFrame(reread, "frame"), QRect(10, 20, 300, 200));
    s.settings.setValue("number", 5);
    EXPECT_EQ(loadWindowFrame(s.settings, "number"), QRect());
    EXPECT_EQ(loadWindowFrame(s.settings, "absent"), QRect());
    // Fractions are rounded, not cut off: 1.6 becomes 2. The nested braces are required, as the
    // flat list of four numbers below shows.
    EXPECT_EQ(rectFromString("{{1.6, -2}, {3, 4}}"), QRect(2, -2, 3, 4));
    EXPECT_EQ(rectFromString("{1, 2, 3, 4}"), QRect());

    // The rectangles are laid out from the primary screen's available area, so the test holds
    // whatever the screen's size or position.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.setGeometry(area.x() + 5, area.y() + 5, 50, 40);
    const QRect kept = window.geometry();
    const QRect inside(area.x() + 10, area.y() + 10, 100, 80);
    // QRect::right() is the last column inside, so this rectangle ends at area.right() + 49 and
    // has 49 columns off the screen.
    const QRect partlyOff(area.right() - 50, area.y() + 10, 100, 80);
    QScreen* found = nullptr;
    EXPECT_TRUE(screenForRect(&found, inside));
    EXPECT_EQ(found, QGuiApplication::primaryScreen());
    // Being partly on a screen is not enough, and the out pointer may be null when the caller
    // doesn't need the screen.
    EXPECT_FALSE(screenForRect(nullptr, partlyOff));

    // A stored frame that fails the screen test leaves the window where it was; one that passes
    // replaces its geometry.
    saveWindowFrame(s.settings, partlyOff, "off");
    setWindowFrameFromDefaults(s.settings, &window, "off");
    EXPECT_EQ(window.geometry(), kept);
    saveWindowFrame(s.settings, inside, "in");
    setWindowFrameFromDefaults(s.settings, &window, "in");
    EXPECT_EQ(window.geometry(), inside);
    saveWindowFrame(s.settings, &window, "saved");
    EXPECT_EQ(loadWindowFrame(s.settings, "saved"), inside);
}

TEST(PlatformHelpers, AFailedSaveIsLogged) {
    QTemporaryDir dir;
    // The settings file is a folder: writing it fails.
    QSettings settings(dir.path(), QSettings::IniFormat);
    std::mutex mutex;
    std::vector<std::string> lines;
    // The sink writes to locals by reference, so it has to be reset before they go out of scope.
    // Keeping just the Info lines also pins the level at which the failure is logged.
    setLogSink([&](LogLevel level, std::string_view line) {
        std::lock_guard lock(mutex);
        if (level == LogLevel::Info) {
            lines.emplace_back(line);
        }
    });
    saveWindowFrame(settings, QRect(1, 2, 3, 4), "frame");
    resetLogSink();
    EXPECT_EQ(lines, std::vector<std::string>{"Could not save UI defaults"});
    EXPECT_EQ(loadWindowFrame(settings, "frame"), QRect(1, 2, 3, 4));  // still held
}

// The flag is changed on a window that isn't shown. A missing default counts as false and clears a
// flag already set; it doesn't leave the window as it was.
TEST(PlatformHelpers, WindowOnTop) {
    Settings s;
    QWidget window;
    EXPECT_FALSE(isWindowOnTop(&window));
    setWindowOnTop(&window, true);
    EXPECT_TRUE(isWindowOnTop(&window));
    setWindowOnTopFromDefault(s.settings, &window, "absent");
    EXPECT_FALSE(isWindowOnTop(&window));
    s.settings.setValue("top", true);
    setWindowOnTopFromDefault(s.settings, &window, "top");
    EXPECT_TRUE(isWindowOnTop(&window));
}

// ffmpeg's area scale weighs the edges of a noisy image unevenly, so the
// pictures here are smooth, as artwork is.
TEST(PlatformHelpers, AverageColourWithinTwoOfFfmpegsAreaScale) {
    QTemporaryDir dir;
    // The fixed seed gives the same pictures on each run, so a colour that is off by more than two
    // can be reproduced.
    QRandomGenerator random(99);
    for (const QSize size : {QSize(37, 23), QSize(64, 64), QSize(16, 9), QSize(200, 120)}) {
        QImage image(size, QImage::Format_RGB32);
        // Bases below 128 keep the gradients in a byte: red and green reach at most 127 + 126 =
        // 253, blue at most 127 + 59 + 7 = 193. A sum above 255 would wrap in qRgb and break the
        // smoothness the comparison needs.
        const int r0 = random.bounded(128), g0 = random.bounded(128), b0 = random.bounded(128);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                image.setPixel(
                    x, y,
                    qRgb(r0 + 127 * x / size.width(), g0 + 127 * y / size.height(),
                         b0 + 60 * (x + y) / (size.width() + size.height()) + random.bounded(8)));
            }
        }
        const QString file = dir.filePath("in.png");
        ASSERT_TRUE(image.save(file));
        QProcess ffmpeg;
        // Scaled to a single pixel and written raw as rgb24, the whole output is three bytes: red,
        // green and blue.
        ffmpeg.start("ffmpeg", {"-v", "error", "-i", file, "-vf", "scale=1:1:flags=area", "-f",
                                "rawvideo", "-pix_fmt", "rgb24", "-"});
        ASSERT_TRUE(ffmpeg.waitForFinished(30000));
        const QByteArray rgb = ffmpeg.readAllStandardOutput();
        ASSERT_EQ(rgb.size(), 3) << ffmpeg.readAllStandardError().toStdString();
        const QColor mean = avgColor(image);
        const QString at = QString("%1x%2").arg(size.width()).arg(size.height());
        // QByteArray holds plain char, which may be signed; without the cast a byte of 200 would
        // compare as -56.
        EXPECT_NEAR(mean.red(), static_cast<uchar>(rgb[0]), 2) << at.toStdString();
        EXPECT_NEAR(mean.green(), static_cast<uchar>(rgb[1]), 2) << at.toStdString();
        EXPECT_NEAR(mean.blue(), static_cast<uchar>(rgb[2]), 2) << at.toStdString();
        EXPECT_EQ(mean.alpha(), 255);
    }
    // Worked values: halves round up; a transparent pixel counts as black.
    QImage pair(2, 1, QImage::Format_ARGB32);
    // The hidden red has to drop out: each channel is (0 + 255) / 2 = 127.5, rounded to 128.
    // Counting the stored red would give 255 in that channel. The mean is opaque although one
    // pixel is not.
    pair.setPixel(0, 0, qRgba(255, 0, 0, 0));
    pair.setPixel(1, 0, qRgba(255, 255, 255, 255));
    EXPECT_EQ(avgColor(pair), QColor(128, 128, 128));
    EXPECT_TRUE(hvnImageNamed("no such image").isNull());
}

// Windows made again and again draw their artwork once: the pixmap cache
// keeps drawings per icon.
TEST(PlatformHelpers, AnImageNamedAgainIsTheSameIcon) {
    const QIcon first = hvnImageNamed(QStringLiteral("switch_on_icon"));
    ASSERT_FALSE(first.isNull());
    // Copies of one QIcon share a cache key, while an icon built anew gets a key of its own even
    // from the same artwork. Equal keys therefore show that the icon itself was kept.
    EXPECT_EQ(hvnImageNamed(QStringLiteral("switch_on_icon")).cacheKey(), first.cacheKey());
    EXPECT_NE(hvnImageNamed(QStringLiteral("switch_off_icon")).cacheKey(), first.cacheKey());
}

// Flattens a path for indexing. A cubic curve takes three elements, the first a CurveToElement and
// the other two its data points.
std::vector<QPainterPath::Element> elements(const QPainterPath& path) {
    std::vector<QPainterPath::Element> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        out.push_back(path.elementAt(i));
    }
    return out;
}

TEST(PlatformHelpers, CroppedAndScaledPaths) {
    QPainterPath path;
    path.moveTo(10, 20);
    path.lineTo(30, 20);
    path.lineTo(30, 60);
    // Cropping moves the bounds' top-left, here (10, 20), to the origin, so the last point (30,
    // 60) becomes (20, 40).
    const auto cropped = elements(cropedPath(path));
    ASSERT_EQ(cropped.size(), 3u);
    EXPECT_EQ(QPointF(cropped[0]), QPointF(0, 0));
    EXPECT_EQ(QPointF(cropped[2]), QPointF(20, 40));
    EXPECT_TRUE(cropedPath(QPainterPath()).isEmpty());

    // Bounds 20 x 40 into 40 x 20: x doubles, y halves, then the inset.
    const auto scaled = elements(scalePath(path, QRectF(100, 100, 40, 20), 3));
    // Points are multiplied as they stand: neither the bounds' origin nor the frame's origin (100,
    // 100) enters. The first point lands at (23, 13), the last at (63, 33).
    EXPECT_EQ(QPointF(scaled[0]), QPointF(10 * 2 + 3, 20 * 0.5 + 3));
    EXPECT_EQ(QPointF(scaled[2]), QPointF(30 * 2 + 3, 60 * 0.5 + 3));

    // A horizontal line: every point on the frame's vertical middle, plus the inset.
    QPainterPath line;
    line.moveTo(0, 7);
    line.lineTo(50, 7);
    // The bounds have no height, so there is no vertical factor to divide out. Half the frame's
    // height, 15, takes its place.
    for (const auto& e : elements(scalePath(line, QRectF(0, 0, 100, 30), 2))) {
        EXPECT_EQ(e.y, 15 + 2);
    }
    // Curve points keep their roles and get no inset.
    QPainterPath curve;
    curve.moveTo(0, 0);
    curve.cubicTo(0, 10, 10, 10, 10, 0);
    // The factor comes from the drawn curve's bounds, which are 7.5 high, and not from the control
    // points, which reach 10. The first control point thus lands at y = 10 * 20 / 7.5, about 26.7,
    // beyond the 20-high frame. The starting move does get the inset.
    const auto c = elements(scalePath(curve, QRectF(0, 0, 20, 20), 5));
    const QRectF b = curve.boundingRect();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[1].type, QPainterPath::CurveToElement);
    EXPECT_EQ(QPointF(c[1]), QPointF(0, 10 * 20 / b.height()));
    EXPECT_EQ(QPointF(c[3]), QPointF(20, 0));
    EXPECT_EQ(QPointF(c[0]), QPointF(5, 5));
}

// One instant and the offset from UTC, in seconds, that holds at it.
struct Transition {
    qint64 utcSeconds;
    int offset;
};

// The instants either side of each offset change, as zdump lists them.
std::vector<Transition> zdumpTransitions(const char* zone, int from, int to) {
    QProcess zdump;
    zdump.start("zdump", {"-v", "-c", QString("%1,%2").arg(from).arg(to), zone});
    // An EXPECT, because gtest's ASSERT macros return without a value and don't compile in a
    // function that returns one.
    EXPECT_TRUE(zdump.waitForFinished(30000));
    std::vector<Transition> out;
    for (const QByteArray& line : zdump.readAllStandardOutput().split('\n')) {
        // zdump pads one-digit days with a second space; simplified() folds it, so the field
        // numbers below hold for each day of the month.
        const QList<QByteArray> f = line.simplified().split(' ');
        // zone Day Mon dd hh:mm:ss yyyy UT = ... gmtoff=N
        if (f.size() < 8 || f[6] != "UT" || !f.last().startsWith("gmtoff=")) {
            continue;
        }
        QDateTime utc =
            QDateTime::fromString(QString::fromLatin1(f[2] + ' ' + f[3] + ' ' + f[4] + ' ' + f[5]),
                                  "MMM d HH:mm:ss yyyy");
        // The parsed time has the right digits but the local zone. setTimeZone keeps the digits
        // and relabels them, where toUTC would shift them.
        utc.setTimeZone(QTimeZone::utc());
        out.push_back({utc.toSecsSinceEpoch(), f.last().mid(7).toInt()});
    }
    return out;
}

// Global time is the UTC time minus the zone's offset, so it behaves the other way round from a
// wall clock: a change to a larger offset repeats an hour and a change to a smaller one skips an
// hour. The list holds pairs: even entries are the last second before a change, odd ones the first
// second after it.
TEST(PlatformHelpers, GlobalTimeRoundTripsAtZdumpsTransitions) {
    const QTimeZone berlin("Europe/Berlin");
    const auto transitions = zdumpTransitions("Europe/Berlin", 1990, 2038);
    // Two changes a year with two lines each, for at least 40 years. This guards against a loop
    // that passes because zdump gave little or nothing.
    ASSERT_GE(transitions.size(), 4 * 40u);
    for (size_t i = 0; i < transitions.size(); ++i) {
        const Transition& t = transitions[i];
        const QDateTime date = QDateTime::fromSecsSinceEpoch(t.utcSeconds, berlin);
        // Qt's zone data must agree with zdump's first, or the checks below would compare two
        // different zones.
        ASSERT_EQ(date.offsetFromUtc(), t.offset) << t.utcSeconds;
        const double global = globalTimeInterval(date);
        const QDateTime back = dateWithGlobalTimeInterval(global, berlin);
        // The global side always inverts exactly.
        EXPECT_EQ(globalTimeInterval(back), global) << t.utcSeconds;
        // The first instant after a change to a larger offset shares its global
        // time with the instant one change-width earlier, which is answered.
        const bool sharesItsGlobalTime = i % 2 == 1 && t.offset > transitions[i - 1].offset;
        // For a change at T from 3600 to 7200, T has the global time T - 7200, and so has T - 3600
        // under the old offset. The earlier instant is the answer.
        const qint64 expected = sharesItsGlobalTime
                                    ? t.utcSeconds - (t.offset - transitions[i - 1].offset)
                                    : t.utcSeconds;
        EXPECT_EQ(back.toSecsSinceEpoch(), expected) << t.utcSeconds;
        EXPECT_EQ(back.timeZone(), berlin);
        // Past a change to a smaller offset some global times belong to no
        // instant: the offset before the change places them.
        if (i % 2 == 1 && t.offset < transitions[i - 1].offset) {
            constexpr qint64 kReference = 978'307'200;
            // For a change at T from 7200 to 3600, the global times from T - 7200 up to T - 3600
            // are skipped. This picks the middle, T - 5400, and the old offset places it at T +
            // 1800.
            const qint64 gap = t.utcSeconds - t.offset - 1800;
            EXPECT_EQ(dateWithGlobalTimeInterval(static_cast<double>(gap - kReference), berlin)
                          .toSecsSinceEpoch(),
                      gap + transitions[i - 1].offset);
        }
    }
    // Within one period both ways are exact, fractions included.
    const QDateTime summer = QDateTime::fromMSecsSinceEpoch(1'720'000'000'250, berlin);
    EXPECT_EQ(dateWithGlobalTimeInterval(globalTimeInterval(summer), berlin), summer);
    EXPECT_EQ(localTime(globalTime(summer)), summer);
    EXPECT_EQ(globalTime(summer).toMSecsSinceEpoch(), summer.toMSecsSinceEpoch() - 7'200'000);
}

// The value lives in one byte array, so the bool and integer accessors read the same data and the
// last setter wins. An empty array reads as false and 0.
TEST(PlatformHelpers, AnimationData) {
    ViewAnimationWithData animation;
    EXPECT_TRUE(animation.data().isEmpty());
    EXPECT_FALSE(animation.boolData());
    EXPECT_EQ(animation.integerData(), 0);
    animation.setBoolData(true);
    EXPECT_EQ(animation.data().size(), 1);
    EXPECT_TRUE(animation.boolData());
    EXPECT_EQ(animation.integerData(), 1);
    animation.setIntegerData(-1234567890123);
    EXPECT_EQ(animation.data().size(), 8);
    EXPECT_EQ(animation.integerData(), -1234567890123);
    // Data shorter than eight bytes is read lowest byte first, with the missing high bytes as
    // zero: 0x02 + 0x01 * 256 = 0x0102.
    animation.setData(QByteArray("\x02\x01", 2));
    EXPECT_EQ(animation.integerData(), 0x0102);
}

// Supplies a property that the derived type inherits, to show that a protocol's inherited
// properties are not collected.
struct InheritedDetails {
    Q_GADGET
    Q_PROPERTY(QString inherited READ inherited)
public:
    QString inherited() const { return {}; }
};

// Stands in for a protocol: just its meta-object is used, as the list of names to ask for. The
// values come from the object being archived, so what these getters return doesn't matter.
struct ReportDetails : InheritedDetails {
    Q_GADGET
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(int count READ count)
    Q_PROPERTY(QString absent READ absent)
    Q_PROPERTY(QString empty READ empty)
    Q_PROPERTY(QObject* owner READ owner)
public:
    QString name() const { return {}; }
    int count() const { return 0; }
    QString absent() const { return {}; }
    QString empty() const { return {}; }
    QObject* owner() const { return nullptr; }
};

struct NoProperties {
    Q_GADGET
};

TEST(PlatformHelpers, CodablePropertiesOfAProtocol) {
    // A plain QObject declares none of these names, so each setProperty call makes a dynamic
    // property, found by name.
    QObject report;
    report.setProperty("inherited", "not asked");
    report.setProperty("name", "crash");
    report.setProperty("count", 3);
    report.setProperty("empty", QVariant::fromValue(nullptr));  // nil
    report.setProperty("owner", QVariant::fromValue<QObject*>(&report));
    const auto details =
        dictionaryWithCodablePropertiesForProtocol(report, &ReportDetails::staticMetaObject);
    ASSERT_TRUE(details);
    // Two of the five own names survive: "absent" was not set, "empty" is null and "owner" is an
    // object pointer, which can't be archived.
    EXPECT_EQ(*details, (QVariantMap{{"name", "crash"}, {"count", 3}}));
    // No protocol, or one without properties, gives no dictionary at all, which a caller can tell
    // from an empty one.
    EXPECT_FALSE(dictionaryWithCodablePropertiesForProtocol(report, nullptr));
    EXPECT_FALSE(
        dictionaryWithCodablePropertiesForProtocol(report, &NoProperties::staticMetaObject));
}

TEST(PlatformHelpers, ImageViewsClipToTheirCellsShape) {
    QImage red(100, 60, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    auto cell = std::make_unique<ClipToShapeImageCell>();
    // The radius is set before the cell moves into the view, since the local pointer is null
    // afterwards.
    cell->setCornersRadius(20);
    ImageView view(std::move(cell));
    view.resize(100, 60);
    view.setImage(red);
    struct Row {
        quint64 shape;
        QPoint point;
        bool drawn;
    };
    // In the 100 x 60 view, shape 1 rounds the corners by 20: (3, 3) is about 24 from the corner's
    // centre (20, 20), so it is cut. Shape 2 is a centred circle as wide as the short side, x from
    // 20 to 80. Shape 3 is the ellipse filling the bounds. Shapes 0 and 7 don't clip.
    const Row rows[] = {
        {0, {1, 1}, true},    {0, {98, 58}, true},  {1, {3, 3}, false},  {1, {50, 30}, true},
        {1, {50, 2}, true},   {2, {15, 30}, false}, {2, {21, 30}, true}, {2, {78, 30}, true},
        {2, {85, 30}, false}, {3, {2, 2}, false},   {3, {50, 1}, true},  {3, {1, 30}, true},
        {7, {1, 1}, true},
    };
    for (const Row& row : rows) {
        setClipShape(view, row.shape);
        EXPECT_EQ(clipShape(view), row.shape);
        const QImage image = zvcontrols::test::renderAt(view, 1, Qt::transparent);
        // A partly covered edge pixel has an alpha below 255 and would count as not drawn, so the
        // points keep clear of the shapes' edges.
        EXPECT_EQ(qAlpha(image.pixel(row.point)) == 255, row.drawn)
            << row.shape << " at " << row.point.x() << "," << row.point.y();
        if (row.drawn) {
            EXPECT_EQ(image.pixelColor(row.point), QColor(Qt::red));
        }
    }
    ImageView plain;
    // A view with its ordinary cell ignores the shape and keeps reporting 0.
    setClipShape(plain, 1);
    EXPECT_EQ(clipShape(plain), 0u);
}

// The chooser is modal: each case answers it from the event loop it runs.
TEST(PlatformHelpers, ChoosingAFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("recordings"));
    for (const bool accept : {true, false}) {
        QString startedIn;
        // Queued before the call, because chooseDirectoryFrom blocks in its own event loop, where
        // this timer fires. The captured locals are still alive then.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                ADD_FAILURE() << "no modal folder chooser";
                // Closes whatever dialog did open, so that the blocked call returns and the test
                // fails instead of hanging.
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (auto* d = qobject_cast<QDialog*>(w)) {
                        d->reject();
                    }
                }
                return;
            }
            EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
            EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
            startedIn = dialog->directory().absolutePath();
            if (accept) {
                dialog->selectFile(dir.filePath("recordings"));
                // QFileDialog makes accept() protected, so it is invoked by name as a slot.
                QMetaObject::invokeMethod(dialog, "accept");
            } else {
                dialog->reject();
            }
        });
        const std::optional<QUrl> chosen = chooseDirectoryFrom(dir.path());
        EXPECT_EQ(startedIn, QDir(dir.path()).absolutePath());
        if (accept) {
            ASSERT_TRUE(chosen);
            EXPECT_EQ(chosen->toLocalFile(), QDir(dir.filePath("recordings")).absolutePath());
        } else {
            // Cancelling gives no value, not an empty URL.
            EXPECT_FALSE(chosen);
        }
    }
}

}  // namespace

#include "PlatformHelpers_test.moc"
