// OrvoTestGallery on a private desktop: each control of its two windows, in
// each state it has, as the X screen shows it, at scale 1 and 2; and the
// keys that work it; the dialogs window's survey and dialogs on the screen,
// by keys and through the accessibility bus.
#include <gtest/gtest.h>

#include <functional>

#include <QDeadlineTimer>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>

#include <PixelRules.h>
#include "DesktopSession.h"
#include "GalleryReader.h"

namespace {

using orvo::test::DesktopSession;
using orvo::test::readerSpecs;
using orvo::test::readGallery;
using zvcontrols::test::bandIs;
using zvcontrols::test::borderMidpointsAre;
using zvcontrols::test::changedShare;
using zvcontrols::test::focusRingAt;
using zvcontrols::test::over;
using zvcontrols::test::regionIs;

// Expected colours are opaque, since they are compared with pixels of a screen capture. A
// translucent colour has to go through over() with its background first, as kDimBlue does.
const QColor kWaterBlue(0x0D, 0x80, 0xBF);
const QColor kCobalt(0x1C, 0x61, 0x92);
const QColor kBlue(0x15, 0x90, 0xD4);
const QColor kPaleGrey(0xE4, 0xE6, 0xEA);
const QColor kRing(0x15, 0x90, 0xD4);
const QColor kBlueGrey(0xA7, 0xB0, 0xC0);

// The gallery's window `title` on a session, its controls' places read off
// its log.
class Gallery {
public:
    // Starts the gallery and blocks until its window exists, its "shown" line is logged and its
    // content has arrived; only then are the places read. Failures are gathered in ok_ and not
    // thrown, so a test checks ok() before it uses anything else.
    Gallery(DesktopSession& session, int scale, const QString& title)
        : session_(session), scale_(scale) {
        // Taken before the program starts, so that lines an earlier gallery of the same session
        // logged are never read as this one's.
        from_ = session.log(ORVO_TEST_GALLERY).size();
        program_ = session.start(ORVO_TEST_GALLERY,
                                 {"--scale", QString::number(scale), "--window", title});
        {
            windows_[title] = session.waitForWindow(title);
            // The && chain stops at the first failure: with no window (0) neither the log nor the
            // content is waited for, and ok_ stays false.
            ok_ = ok_ && windows_[title] != 0 &&
                  session.waitForLog(ORVO_TEST_GALLERY, QStringLiteral("shown ") + title,
                                     DesktopSession::kPatienceMs, from_);
            ok_ = ok_ && session.waitForContent(windows_[title]);
            session.keepCapture(windows_[title], QStringLiteral("%1-%2").arg(title).arg(scale));
        }
        readPlaces();
    }
    // The places logged so far (a later line of a name replaces an earlier).
    void readPlaces() {
        // MultilineOption lets ^ and $ match at each line of the log. Spaces in a name are logged
        // as underscores: "entry Blue_flat_button 20 30 150 32" becomes the key "Blue flat button"
        // with QRect(20, 30, 150, 32). Only unsigned digits match, so a line with a negative
        // number is passed over.
        static const QRegularExpression entry(
            QStringLiteral("^entry (\\S+) (\\d+) (\\d+) (\\d+) (\\d+)$"),
            QRegularExpression::MultilineOption);
        auto it = entry.globalMatch(log().mid(from_));
        while (it.hasNext()) {
            const auto m = it.next();
            places_[m.captured(1).replace('_', ' ')] =
                QRect(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(),
                      m.captured(5).toInt());
        }
    }
    // Ends the program and waits for its exit, so a test can start the next gallery with the same
    // window title without finding the old window. The tests rely on this by making each Gallery
    // local to a loop's body.
    ~Gallery() {
        program_->kill();
        program_->waitForFinished(DesktopSession::kPatienceMs);
    }
    bool ok() const { return ok_; }
    QString log() const { return session_.log(ORVO_TEST_GALLERY); }

    // The control's area on the screen now, `margin` (logical) around it
    // too, as an image at the scale.
    QImage shot(const QString& window, const QString& control, int margin = 0) const {
        // An unknown name gives a null rectangle, for which QImage::copy returns the whole window,
        // so check has() first. A margin may reach past the window's edge; QImage::copy fills that
        // part with zero pixels.
        const QRect r = places_.value(control).adjusted(-margin, -margin, margin, margin);
        const QImage whole = session_.capture(windows_.value(window));
        // The capture is in device pixels and the places are logical: a 150 x 32 control at scale
        // 2 is cut out as 300 x 64 pixels.
        QImage part =
            whole.copy(r.x() * scale_, r.y() * scale_, r.width() * scale_, r.height() * scale_);
        // Changes no pixel; it records how many device pixels make one logical unit. size() still
        // counts device pixels, so callers divide it by the scale themselves.
        part.setDevicePixelRatio(scale_);
        return part;
    }
    // xdotool with the pointer at (x, y) of the control (logical).
    bool pointer(const QString& window, const QString& control, QPointF at,
                 const QStringList& then = {}) const {
        const QRect r = places_.value(control);
        // With --window the coordinates count from the window's corner, in device pixels. Point
        // (75, 16) of a control at (20, 40) at scale 2 gives (190, 112). Points outside the
        // control are allowed; the tests use (-200, -200) to move off it.
        QStringList args{"mousemove", "--window", QString::number(windows_.value(window)),
                         QString::number(qRound((r.x() + at.x()) * scale_)),
                         QString::number(qRound((r.y() + at.y()) * scale_))};
        // xdotool runs chained commands in one process. The pause lets the window take in the
        // pointer's move before a button goes down.
        if (!then.isEmpty()) {
            args << "sleep"
                 << "0.2" << then;
        }
        return xdotool(args);
    }
    // Blocks until the tool ends. False covers a tool that did not start, crashed, returned a
    // non-zero code or ran out of time; in the last case QProcess kills it as it goes out of
    // scope.
    bool xdotool(const QStringList& args) const {
        QProcess tool;
        // Without the session's environment xdotool would act on the display the test itself was
        // started from, not on the private desktop.
        tool.setProcessEnvironment(session_.environment());
        tool.start(QStringLiteral("xdotool"), args);
        return tool.waitForFinished(DesktopSession::kPatienceMs) &&
               tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }
    bool activate(const QString& window) const { return session_.activate(windows_.value(window)); }
    // Clicks the middle of the control.
    bool click(const QString& window, const QString& control) const {
        // The centre is relative to the control, as pointer() expects: (75, 16) for a size of 150
        // x 32. An unknown control has size 0 and place (0, 0), so the click would land on the
        // window's corner.
        return pointer(window, control,
                       QRectF(QPointF(0, 0), places_.value(control).size()).center(),
                       {"click", "1"});
    }
    // 0 for a title this gallery was not started with, the same value the constructor takes as "no
    // window".
    unsigned long window(const QString& title) const { return windows_.value(title); }
    bool has(const QString& control) const { return places_.contains(control); }
    // Each control's place in its window (logical), by the log.
    const QMap<QString, QRect>& places() const { return places_; }
    // The control that took the focus last, by the log.
    QString focused() const {
        // Only lines of this run count, so a focus logged by an earlier gallery is not taken for
        // the current one.
        const QString since = log().mid(from_);
        // The newline in the pattern ties it to the start of a line, so "focus " inside another
        // line's text does not match.
        const qsizetype at = since.lastIndexOf(QStringLiteral("\nfocus "));
        // The 7 skips the newline, "focus" and the space; the rest up to the next newline is the
        // name, as in "Popup OK". Empty when nothing has taken the focus yet.
        return at < 0 ? QString() : since.mid(at + 7).section('\n', 0, 0);
    }

private:
    // Held by reference and used until the destructor ends, so the session must outlive the
    // gallery. The tests declare it first.
    DesktopSession& session_;
    int scale_;
    std::unique_ptr<QProcess> program_;
    QMap<QString, unsigned long> windows_;
    // Logical coordinates in the window, as logged. They are as old as the last readPlaces(), so a
    // view that appears later needs another call.
    QMap<QString, QRect> places_;
    // True before the constructor's body runs, as its checks are joined to it with &&.
    bool ok_ = true;
    // Offset in the session's log where this run's lines begin; readPlaces() and focused() look
    // only from there on.
    qsizetype from_ = 0;
};

// Checked: clicked once (from off) near its left end, on a radio's image,
// before the pointer moves away.
enum class State { Normal, Hover, Pressed, Disabled, On, Focus, Checked };
// Chooses the check in the screen test. With a null region, Region and Border take the whole
// control, and Line takes the lowest line over the first 60 units. Ring uses only the region's y.
enum class Rule { Region, Border, Line, Ring };

// One expected look of one control. `control` is the name in the gallery's log, with spaces in
// place of underscores. The region is in logical units, so one row serves both scales.
struct Row {
    const char* window;
    const char* control;
    // Says what the test does to the control first: Normal, Disabled and On only move the pointer
    // away, so the control must already be in that state when the window opens.
    State state;
    Rule rule;
    // Logical, in the control; for Ring its y is the row; for Line a
    // negative y counts from the bottom.
    QRectF region;
    QColor colour;  // for Ring: the colour inside the ring
};

// The titles serve three ends: the --window argument, the title waited for on the desktop, and the
// key that picks a table's rows.
const char* const kControls = "Controls";
const char* const kCustom = "Custom controls";
// The toggle's 36 x 20 artwork at (50, 3) before its title: the track
// beside the knob; the radio's dot in its 16-point image at the left.
const QRectF kToggleOffTrack(72, 6, 10, 14);
// The track runs from x 50 to 86. Off, the knob is at the left, so 72 to 82 shows bare track; on,
// it is at the right and 52 to 62 does. Sampling the other side would hit the knob.
const QRectF kToggleOnTrack(52, 6, 10, 14);
// The 6 x 6 square is centred on (8, 8), the middle of the 16-point image.
const QRectF kRadioDot(5, 5, 6, 6);
// The flat buttons' faces: the square ones' middle, the round ones' band.
const QRectF kFace(4, 4, 24, 24);
// For a 48 x 48 round button. The band's farthest corner, (14, 6), lies about 20.6 from the centre
// (24, 24), inside the radius of 24, so no pixel of the window behind is sampled.
const QRectF kBand(14, 6, 20, 6);
// The water blue at half alpha over white: a disabled button's face.
const QColor kDimBlue = over(QColor(0x0D, 0x80, 0xBF, 128), Qt::white);
// Close, minimise and zoom.
const QColor kCloseRed(0xFF, 0x5F, 0x57);
const QColor kMinimiseAmber(0xFE, 0xBC, 0x2E);
const QColor kZoomGreen(0x28, 0xC8, 0x40);

// The order is part of the test: a window's rows run from top to bottom on one running gallery,
// and a click's effect stays. So the Name field is checked plain before it takes the focus, the
// Toggle off before it is clicked on, and the Blue flat button's ring comes last. A new row that
// clicks belongs after the rows that need the control untouched.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {kControls, "Blue flat button", State::Normal, Rule::Region, kFace, kWaterBlue},
        {kControls, "Blue flat button", State::Hover, Rule::Region, kFace, kWaterBlue},
        {kControls, "Blue flat button", State::Pressed, Rule::Region, kFace, kCobalt},
        {kControls, "Disabled blue flat button", State::Disabled, Rule::Region, kFace, kWaterBlue},
        {kControls, "White flat button", State::Normal, Rule::Region, {8, 8, 20, 16}, Qt::white},
        {kControls, "White flat button", State::Normal, Rule::Border, {0, 0, 150, 32}, kPaleGrey},
        {kControls, "Round flat button", State::Normal, Rule::Region, kBand, Qt::white},
        // Before the press, which gives it the focus (its ring lies on the border).
        {kControls, "Round flat button", State::Normal, Rule::Border, {0, 0, 48, 48}, kBlueGrey},
        {kControls, "Round flat button", State::Hover, Rule::Border, {0, 0, 48, 48}, kWaterBlue},
        {kControls, "Round flat button", State::Pressed, Rule::Region, kBand, kWaterBlue},
        {kControls, "Disabled round flat button", State::Disabled, Rule::Region, kBand, kDimBlue},
        {kControls, "Coloured button", State::Normal, Rule::Region, kFace, Qt::green},
        {kControls, "Coloured button", State::Hover, Rule::Region, kFace, Qt::yellow},
        {kControls, "Bordered view", State::Normal, Rule::Border, {0, 0, 150, 32}, Qt::red},
        // The window's first field has the focus when it opens.
        {kCustom, "Name field", State::Normal, Rule::Border, {}, kPaleGrey},
        {kCustom, "Password field", State::Normal, Rule::Border, {}, QColor(0xF9, 0x3B, 0x3D)},
        {kCustom, "Name field", State::Focus, Rule::Border, {}, kBlue},
        {kCustom, "Segmented control", State::Normal, Rule::Region, {6, 6, 14, 16}, kBlue},
        {kCustom, "Segmented control", State::Normal, Rule::Region, {96, 6, 14, 16}, Qt::white},
        {kCustom, "Tab strip", State::Normal, Rule::Line, {}, kWaterBlue},
        // The grey rule under the tabs not selected, 4 in from the end.
        {kCustom, "Tab strip", State::Normal, Rule::Line, {180, -1, 56, 1}, kPaleGrey},
        // Value 5 of 0 to 10 on 150: the bar before the knob (at 75) blue,
        // after it grey, the knob's face white.
        {kCustom, "Slider", State::Normal, Rule::Region, {6, 7, 56, 6}, kBlue},
        {kCustom, "Slider", State::Normal, Rule::Region, {88, 7, 56, 6}, kPaleGrey},
        {kCustom, "Slider", State::Normal, Rule::Region, {71, 6, 8, 8}, Qt::white},
        {kCustom, "Toggle", State::Normal, Rule::Region, kToggleOffTrack, kPaleGrey},
        {kCustom, "Toggle", State::Checked, Rule::Region, kToggleOnTrack, kBlue},
        {kCustom, "Radio button", State::Checked, Rule::Region, kRadioDot, kBlue},
        {kControls, "Level indicator", State::Normal, Rule::Region, {1, 1, 7, 7}, kWaterBlue},
        {kControls, "Level indicator", State::Normal, Rule::Region, {101, 1, 7, 7}, kPaleGrey},
        {kControls, "Switch", State::On, Rule::Region, {3, 5, 14, 10}, kWaterBlue},
        // The round knob, (22, 2, 16, 16), 1 in: its square's corners lie outside it.
        {kControls, "Switch", State::On, Rule::Region, {23, 3, 14, 14}, Qt::white},
        {kControls, "Separator", State::Normal, Rule::Line, {0, 1, 150, 1}, Qt::black},
        // Close, minimise and zoom: 12-point discs in 14-point buttons, 8 apart.
        {kControls, "Window buttons", State::Normal, Rule::Region, {3, 3, 8, 8}, kCloseRed},
        {kControls, "Window buttons", State::Normal, Rule::Region, {25, 3, 8, 8}, kMinimiseAmber},
        {kControls, "Window buttons", State::Normal, Rule::Region, {47, 3, 8, 8}, kZoomGreen},
        {kControls, "Blue flat button", State::Focus, Rule::Ring, {0, 16, 0, 0}, kWaterBlue},
    };
    return table;
}

// In the order of State.
const char* name(State s) {
    // Indexed by the enumerator's value: Checked is 6 and gives "checked". A new State needs its
    // name here at the same position, or the index runs past the end or names the wrong state.
    static const char* const names[] = {"normal", "hover", "pressed", "disabled",
                                        "on",     "focus", "checked"};
    return names[static_cast<int>(s)];
}

// The parameter is the scale passed to the gallery.
class OrvoTestGalleryScreen : public ::testing::TestWithParam<int> {};

// Each row goes through the same steps: bring the control into its state, wait for the repaint,
// capture it, apply the rule. The input steps use ASSERT, since later rows mean nothing after a
// failed one; the colour checks use EXPECT, so one wrong colour does not hide the others.
TEST_P(OrvoTestGalleryScreen, EachControlInEachStateShowsItsColours) {
    const int scale = GetParam();
    DesktopSession session;
    if (!session.ok()) {
        // A machine that cannot give a private desktop reports the test as skipped, with the
        // reason, and not as failed.
        GTEST_SKIP() << session.why().toStdString();
    }
    for (const char* window : {kControls, kCustom}) {
        // One gallery per window, killed at the end of the loop's body before the next one starts.
        Gallery gallery(session, scale, window);
        ASSERT_TRUE(gallery.ok()) << gallery.log().toStdString()
                                  << session.describeWindows().toStdString();
        for (const Row& row : rows()) {
            // Compares the text. Comparing the pointers would depend on both coming from the same
            // constant.
            if (QLatin1String(row.window) != QLatin1String(window)) {
                continue;
            }
            SCOPED_TRACE(std::string(row.control) + " " + name(row.state) + " at scale " +
                         std::to_string(scale));
            ASSERT_TRUE(gallery.has(row.control)) << gallery.log().toStdString();
            // Used only for the control's size, before any input is sent.
            const QImage before = gallery.shot(row.window, row.control);
            const QRectF whole(QPointF(0, 0), QSizeF(before.size()) / scale);
            // QRectF::isNull() looks at width and height alone, so the ring row's {0, 16, 0, 0}
            // counts as null. Without the exception for Ring its y of 16 would be replaced by 0.
            QRectF region = row.region.isNull() && row.rule != Rule::Ring ? whole : row.region;
            switch (row.state) {
                case State::Hover:
                    ASSERT_TRUE(gallery.pointer(row.window, row.control, whole.center()));
                    break;
                case State::Pressed:
                    // The button stays down while the picture is taken; it is released after the
                    // check, below.
                    ASSERT_TRUE(gallery.pointer(row.window, row.control, whole.center(),
                                                {"mousedown", "1"}));
                    break;
                case State::Checked:
                    // 8 from the left is the middle of the radio's 16-point image.
                    ASSERT_TRUE(gallery.pointer(row.window, row.control, {8, whole.center().y()},
                                                {"click", "1"}));
                    // Takes the pointer off the control, so the checked colours are not those of
                    // hovering. If the relative move fails, the second one goes to a fixed point
                    // of the screen, as it names no window.
                    ASSERT_TRUE(gallery.pointer(row.window, row.control, {-200, -200}) ||
                                gallery.xdotool({"mousemove", "1279", "1023"}));
                    break;
                case State::Focus:
                    // The window has to be active before the click, as the focus look depends on
                    // the window having the keyboard. The pointer stays on the control afterwards;
                    // for the Blue flat button that does no harm, since its face is the same water
                    // blue when hovered.
                    ASSERT_TRUE(gallery.activate(row.window));
                    ASSERT_TRUE(
                        gallery.pointer(row.window, row.control, whole.center(), {"click", "1"}));
                    break;
                // Normal, Disabled and On. Moving the pointer away also clears the hover left by
                // the row before.
                default:
                    ASSERT_TRUE(gallery.pointer(row.window, row.control, {-200, -200}) ||
                                gallery.xdotool({"mousemove", "1279", "1023"}));
                    break;
            }
            // The gallery repaints in its own process and logs nothing when done, so a fixed pause
            // stands between the input and the capture.
            QTest::qWait(400);
            const QImage image = gallery.shot(row.window, row.control);
            // Saved before the checks, so a failing row leaves its picture too, as in
            // "Toggle-checked-2.png".
            if (qEnvironmentVariableIsSet("ORVO_DESKTOP_SHOTS")) {
                image.save(qEnvironmentVariable("ORVO_DESKTOP_SHOTS") + "/" + row.control + "-" +
                           name(row.state) + "-" + QString::number(scale) + ".png");
            }
            switch (row.rule) {
                case Rule::Region:
                    EXPECT_TRUE(regionIs(image, region, row.colour));
                    break;
                case Rule::Border:
                    EXPECT_TRUE(borderMidpointsAre(image, region, 1, row.colour));
                    break;
                case Rule::Line:
                    // Three cases. A null region is the lowest line, 60 wide from the left. A
                    // negative y counts from the bottom: with a height of 32, y -1 becomes 31. Any
                    // other region is used as it stands, as for the Separator.
                    EXPECT_TRUE(bandIs(image,
                                       row.region.isNull() ? QRectF(0, whole.height() - 1, 60, 1)
                                       : row.region.y() < 0
                                           ? row.region.translated(0, whole.height())
                                           : row.region,
                                       row.colour));
                    break;
                case Rule::Ring:
                    EXPECT_TRUE(focusRingAt(image, region.y(), row.colour));
                    break;
            }
            if (row.state == State::Pressed) {
                // Ends the press, or the following rows would run with the button held and their
                // moves would be drags. The pointer is still over the control, so this completes a
                // click.
                ASSERT_TRUE(gallery.xdotool({"mouseup", "1"}));
            }
        }
    }
}

// Makes two runs of the test, with the suffixes /0 for scale 1 and /1 for scale 2.
INSTANTIATE_TEST_SUITE_P(Scales, OrvoTestGalleryScreen, ::testing::Values(1, 2));

// At scale 2 each control keeps the place and size it has at scale 1, so
// none is squeezed below its own size.
TEST(OrvoTestGalleryLayout, EachControlKeepsItsPlaceAtScale2) {
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    for (const char* window : {kControls, kCustom}) {
        // Index 0 holds the places at scale 1, index 1 those at scale 2. They are kept as values
        // because each gallery is gone before the comparison.
        QMap<QString, QRect> places[2];
        for (const int scale : {1, 2}) {
            Gallery gallery(session, scale, window);
            ASSERT_TRUE(gallery.ok()) << gallery.log().toStdString();
            places[scale - 1] = gallery.places();
        }
        // An empty map would make the loop below pass without comparing anything.
        ASSERT_FALSE(places[0].isEmpty()) << window;
        for (auto it = places[0].cbegin(); it != places[0].cend(); ++it) {
            // A control that was not logged at scale 2 gives a null rectangle and so fails the
            // comparison. The logged places are logical, so they are compared without scaling.
            const QRect& r = places[1].value(it.key());
            EXPECT_EQ(r, it.value()) << it.key().toStdString() << " at scale 2: " << r.x() << " "
                                     << r.y() << " " << r.width() << " " << r.height();
        }
    }
}

}  // namespace

namespace {

// Tab from the window's start until `control` has the focus (its "focus"
// line), then `keys`: the action a click gives, with its detail.
struct KeyRow {
    // `control` is compared with the name in the "focus" line, so it has to be spelled as the
    // gallery logs it. `action` is the end of the expected log line up to its newline, detail
    // included.
    const char* window;
    const char* control;
    const char* keys;  // xdotool key names, space separated
    const char* action;
};

// Each row starts from a new gallery, so the details count from the opening values: the slider
// goes from 5 to 6 on Right, the tab strip from 0 to 1, and the switch from on to off.
const KeyRow kKeyRows[] = {
    {kControls, "Blue flat button", "space", "action Blue flat button"},
    {kControls, "Blue flat button", "Return", "action Blue flat button"},
    {kControls, "White flat button", "space", "action White flat button"},
    {kControls, "Round flat button", "Return", "action Round flat button"},
    {kControls, "Coloured button", "space", "action Coloured button"},
    {kCustom, "Radio button", "space", "action Radio button"},
    {kCustom, "Toggle", "space", "action Toggle on"},
    {kCustom, "Slider", "Right", "action Slider 6"},
    {kCustom, "Tab strip", "Right", "action Tab strip 1"},
    {kCustom, "Plain pop-up", "Down", "action Plain pop-up 2"},
    {kCustom, "Word field", "Return", "action Word field"},
    {kControls, "Bevel button", "space", "action Bevel button"},
    // The switch starts on.
    {kControls, "Switch", "space", "action Switch off"},
    {kControls, "Switch", "Left", "action Switch off"},
    {kControls, "E-mail field", "Return", "action E-mail field"},
    {kControls, "Link", "Return", "action Link https://example.com"},
    // Its first button, Close, takes the focus.
    {kControls, "Window buttons", "Return", "action Window buttons close"},
    {kCustom, "Name field", "Return", "action Name field"},
    {kCustom, "Password field", "Return", "action Password field"},
    {kCustom, "Combo box", "Down", "action Combo box Item 2"},
    {kCustom, "Pop-up", "Down", "action Pop-up 2"},
    {kCustom, "Segmented look", "space", "action Segmented look Left"},
    {kCustom, "Segmented control", "Right", "action Segmented control 1"},
    {kCustom, "Plain text field", "Return", "action Plain text field"},
};

// Walks by Tab alone, with no click, so a control that has dropped out of the Tab order fails here
// even if it works with the mouse.
TEST(OrvoTestGalleryKeys, TabReachesEachControlAndItsKeysGiveItsAction) {
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    for (const char* window : {kControls, kCustom}) {
        for (const KeyRow& row : kKeyRows) {
            if (QLatin1String(row.window) != QLatin1String(window)) {
                continue;
            }
            SCOPED_TRACE(std::string(row.control) + " " + row.keys);
            // A new program for each row: keys sent for one row change values and move the focus,
            // which would alter what the next row expects.
            Gallery gallery(session, 1, window);
            ASSERT_TRUE(gallery.ok()) << gallery.log().toStdString();
            // xdotool sends keys to whichever window has the focus, so the gallery must have it
            // first.
            ASSERT_TRUE(gallery.activate(window));
            // The control may have the focus from the start, as the first field of the custom
            // controls' window does; then no Tab is sent.
            bool reached = gallery.focused() == QLatin1String(row.control);
            // The bound of 40 ends the walk when the Tab order never gets to the control. A Tab
            // that moves no focus costs one second's wait, whose result is ignored, and the loop
            // goes on.
            for (int tab = 0; tab < 40 && !reached; ++tab) {
                // Measured before the key, so that the wait accepts only a focus line this Tab
                // caused.
                const qsizetype from = gallery.log().size();
                ASSERT_TRUE(gallery.xdotool({"key", "Tab"}));
                // The next focus line, whichever control it names.
                session.waitForLog(ORVO_TEST_GALLERY, QStringLiteral("focus "), 1000, from);
                reached = gallery.focused() == QLatin1String(row.control);
            }
            ASSERT_TRUE(reached) << gallery.log().toStdString();
            // Measured after the walk, so that nothing logged on the way can pass for the action.
            const qsizetype before = gallery.log().size();
            ASSERT_TRUE(gallery.xdotool(QStringList{"key"} + QString(row.keys).split(' ')));
            // The newline makes the whole rest of the line count: "action Tab strip 1" alone would
            // also be found in "action Tab strip 10".
            EXPECT_TRUE(session.waitForLog(ORVO_TEST_GALLERY, QString(row.action) + "\n",
                                           DesktopSession::kPatienceMs, before))
                << gallery.log().mid(before).toStdString();
        }
    }
}

// Through the accessibility bus: each control found by name and role, its
// states, and Press or Toggle firing its action.
struct ReaderRow {
    // `control` here is the accessible name, not the log's name. The two differ for fields named
    // by their placeholder and for parts of a control, such as "Close", whose action is logged
    // under "Window buttons".
    const char* window;
    const char* control;
    const char* role;
    const char* action;  // empty: none invoked
    // One entry that must be among the states reported; others may be there too.
    const char* state;   // a state the control shows
    const char* logged;  // the gallery's line after the action
};

// A window's rows go to the reader in this order on one gallery, and the actions change what later
// rows would show. So "First" and "Calls" are read as checked ahead of the rows that press
// "Second" and "Chats".
const ReaderRow kReaderRows[] = {
    {kControls, "Blue flat button", "push button", "Press", "enabled", "action Blue flat button"},
    {kControls, "Disabled blue flat button", "push button", "", "focusable", ""},
    {kControls, "White flat button", "push button", "Press", "enabled", "action White flat button"},
    {kControls, "Round flat button", "push button", "Press", "enabled", "action Round flat button"},
    {kControls, "Coloured button", "push button", "Press", "enabled", "action Coloured button"},
    {kCustom, "Radio button", "radio button", "Toggle", "focusable", "action Radio button"},
    {kCustom, "Toggle", "push button", "Toggle", "focusable", "action Toggle on"},
    {kCustom, "Slider", "slider", "", "focusable", ""},
    // A labelled field's own field carries its placeholder as its name.
    {kCustom, "Type a word", "text", "", "editable", ""},
    {kControls, "Bevel button", "push button", "Press", "enabled", "action Bevel button"},
    {kControls, "Disabled round flat button", "push button", "", "focusable", ""},
    {kControls, "Level indicator", "progress bar", "", "enabled", ""},
    {kControls, "Switch", "check box", "Toggle", "checked", "action Switch off"},
    {kControls, "E-mail field", "text", "", "editable", ""},
    {kControls, "Underlined field", "text", "", "editable", ""},
    {kControls, "Link", "link", "Press", "focusable", "action Link https://example.com"},
    {kControls, "Close", "push button", "Press", "enabled", "action Window buttons close"},
    {kCustom, "Enter your name", "text", "", "editable", ""},
    {kCustom, "Enter your password", "password text", "", "editable", ""},
    {kCustom, "Combo box", "combo box", "", "focusable", ""},
    {kCustom, "Enter something in the combobox", "combo box", "", "focusable", ""},
    {kCustom, "Pop-up", "combo box", "", "focusable", ""},
    {kCustom, "Left", "push button", "Press", "enabled", "action Segmented look Left"},
    {kCustom, "First", "push button", "", "checked", ""},
    {kCustom, "Second", "push button", "Press", "enabled", "action Segmented control 1"},
    {kCustom, "Plain text field", "text", "", "editable", ""},
    {kCustom, "Calls", "page tab", "", "checked", ""},
    {kCustom, "Chats", "page tab", "Press", "enabled", "action Tab strip 1"},
    {kCustom, "Write a note", "text", "", "editable", ""},
};

// Reads each window in one pass that both lists the controls and fires their actions; the loop
// then only checks the collected text and the gallery's log.
TEST(OrvoTestGalleryReader, ScreenReadersFindEachControlAndItsActionFires) {
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    // Started before the gallery, so that the bus is there when the program comes up. The text
    // returned is empty on success and otherwise tells why it failed.
    const QString accessibility = session.startAccessibility();
    ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
    for (const char* window : {kControls, kCustom}) {
        Gallery gallery(session, 1, window);
        ASSERT_TRUE(gallery.ok()) << gallery.log().toStdString();
        const auto reading = readGallery(session, readerSpecs(kReaderRows, window));
        const QString& out = reading.text;
        ASSERT_TRUE(reading.ok) << out.toStdString();
        for (const ReaderRow& row : kReaderRows) {
            if (QLatin1String(row.window) != QLatin1String(window)) {
                continue;
            }
            SCOPED_TRACE(row.control);
            // The reader writes lines like "found Switch|check box|..." with the states after the
            // last bar. The name is escaped since it is free text; the bars are escaped because a
            // bare one would mean "or" in the pattern.
            const QRegularExpression found(
                QStringLiteral("^found %1\\|%2\\|(.*)$")
                    .arg(QRegularExpression::escape(row.control), row.role),
                QRegularExpression::MultilineOption);
            const auto m = found.match(out);
            ASSERT_TRUE(m.hasMatch()) << out.toStdString();
            // Splits at the commas and compares whole entries, so a state is not matched by a
            // longer word that contains it.
            EXPECT_TRUE(m.captured(1).split(',').contains(row.state))
                << m.captured(1).toStdString();
            // An empty string means no action was asked for, so there is nothing to look for.
            if (*row.action != 0) {
                EXPECT_TRUE(
                    out.contains(QStringLiteral("invoked %1 %2").arg(row.control, row.action)))
                    << out.toStdString();
                // The action was fired during readGallery(), so its line may be in the log
                // already. That is why no starting offset is given here.
                EXPECT_TRUE(session.waitForLog(ORVO_TEST_GALLERY, QString(row.logged) + "\n"))
                    << gallery.log().toStdString();
            }
        }
    }
}

}  // namespace

namespace {

// The call-quality survey in the dialogs window, a feedback address stored.
const char* const kDialogs = "Dialogs";
// The colours of a lit and an unlit star.
const QColor kStarOn(0xFF, 0xB4, 0x00);
const QColor kStarOff(0xDD, 0xE1, 0xE8);

// Star `i`'s middle (from 0) in the stars' place.
QRectF starMiddle(int i) {
    // The stars follow each other every 36 units. Star 0 is sampled from x 10 to 18 and star 4
    // from 154 to 162, both from y 13 to 21.
    return {i * 36.0 + 10, 13, 8, 8};
}

// The parameter is the scale. The unparameterised dialog tests have suite names of their own, as
// GoogleTest does not let TEST and TEST_P share one suite.
class OrvoTestGalleryDialogs : public ::testing::TestWithParam<int> {};

// Needs no input and no retries: the constructor has already waited for the window's content, and
// the survey is open from the start with no star set.
TEST_P(OrvoTestGalleryDialogs, TheSurveyShowsItsColours) {
    const int scale = GetParam();
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    Gallery gallery(session, scale, kDialogs);
    ASSERT_TRUE(gallery.ok()) << gallery.log().toStdString();
    const struct {
        const char* part;
        QRectF region;
        QColor colour;
    } rows[] = {
        // Black at 0.8 around the page, the page white, Send ready and water blue.
        {"Call quality survey", {0, 0, 30, 30}, over(QColor(0, 0, 0, 204), Qt::white)},
        {"Survey page", {10, 60, 40, 30}, Qt::white},
        {"Survey Send", {2, 5, 12, 10}, kWaterBlue},
        {"Survey stars", starMiddle(0), kStarOff},
        {"Survey stars", starMiddle(4), kStarOff},
    };
    // The first part is the survey as a whole. Its top left corner lies outside the page, so it
    // shows the backdrop: black at 204 of 255 over white leaves a grey of 51.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.part) + " at scale " + std::to_string(scale));
        ASSERT_TRUE(gallery.has(row.part)) << gallery.log().toStdString();
        EXPECT_TRUE(regionIs(gallery.shot(kDialogs, row.part), row.region, row.colour));
    }
}

// Whether `rule` holds on the screen within a bound: the program paints a
// change in its own time.
::testing::AssertionResult shownWithin(const std::function<::testing::AssertionResult()>& rule) {
    ::testing::AssertionResult result = rule();
    // The rule has been tried once before the clock starts, so a change that is already on the
    // screen costs no wait. After that it is tried about every 200 ms for 10 seconds. The last
    // result is returned, so a failure's message tells of the last look at the screen.
    QDeadlineTimer deadline(10000);
    while (!result && !deadline.hasExpired()) {
        QTest::qWait(200);
        result = rule();
    }
    return result;
}

// Opens the dialog of `button` by a click: whether it showed.
bool openDialog(DesktopSession& session, Gallery& gallery, const char* button) {
    // Measured before the click, so a "shown" line from an earlier opening does not count. The
    // steps are joined with &&: the click is made only in an active window, and the wait only
    // after a click that was sent.
    const qsizetype from = gallery.log().size();
    return gallery.activate(kDialogs) && gallery.click(kDialogs, button) &&
           session.waitForLog(ORVO_TEST_GALLERY, QStringLiteral("action %1 shown\n").arg(button),
                              DesktopSession::kPatienceMs, from);
}

// The error popup over the survey: white within its frame, the survey's
// backdrop just outside, OK in water blue with the focus ring; Return ends
// it and the survey shows again where it was.
TEST_P(OrvoTestGalleryDialogs, TheErrorPopupShowsOverTheSurvey) {
    const int scale = GetParam();
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    Gallery gallery(session, scale, kDialogs);
    ASSERT_TRUE(gallery.ok()) << gallery.log().toStdString();
    // The picture to compare with once the popup is gone; it has to be taken before the popup
    // opens.
    const QImage under = gallery.shot(kDialogs, QStringLiteral("Call quality survey"));
    // Measured before the dialog opens: the popup's focus line may be logged before its "shown"
    // line, and an offset taken later could miss it.
    const qsizetype from = gallery.log().size();
    ASSERT_TRUE(openDialog(session, gallery, "Error popup")) << gallery.log().toStdString();
    ASSERT_TRUE(session.waitForLog(ORVO_TEST_GALLERY, QStringLiteral("focus Popup OK\n"),
                                   DesktopSession::kPatienceMs, from));
    // The popup's parts are logged when it appears, so the places read by the constructor do not
    // have them.
    gallery.readPlaces();
    session.keepCapture(gallery.window(kDialogs), QStringLiteral("Dialogs-popup-%1").arg(scale));
    const QRect popup = gallery.places().value(QStringLiteral("Popup view"));
    // The regions below rest on this size: 296 to 316 lies inside the right edge at 320, 322
    // starts 2 beyond it, and 306 starts 2 below the bottom at 304.
    ASSERT_EQ(popup.size(), QSize(320, 304)) << gallery.log().toStdString();
    // Regions in the popup's place, 12 around it in the shot.
    constexpr int kAround = 12;
    // Black at 204 of 255 over white: the 51 parts of white left give a grey of 51 in each
    // channel.
    const QColor backdrop = over(QColor(0, 0, 0, 204), Qt::white);
    const struct {
        const char* part;
        QRectF region;
        QColor colour;
    } rows[] = {
        // Its right part lies over the survey's backdrop, which shows
        // beside and below it.
        {"Popup view", {296, 40, 20, 60}, Qt::white},
        {"Popup view", {322, 40, 8, 200}, backdrop},
        {"Popup view", {296, 306, 20, 8}, backdrop},
        {"Popup OK", {4, 4, 10, 12}, kWaterBlue},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.part) + " at scale " + std::to_string(scale));
        ASSERT_TRUE(gallery.has(row.part)) << gallery.log().toStdString();
        // The shot begins 12 units outside the part, so each region moves by as much: (296, 40) in
        // the popup is (308, 52) in the picture. Without this margin the regions beyond the
        // popup's edge would not be in the shot.
        EXPECT_TRUE(shownWithin([&] {
            return regionIs(gallery.shot(kDialogs, row.part, kAround),
                            row.region.translated(kAround, kAround), row.colour);
        }));
    }
    // OK has the focus: its ring.
    EXPECT_TRUE(focusRingAt(gallery.shot(kDialogs, QStringLiteral("Popup OK")), 11, kWaterBlue));
    // OK holds the focus, so Return presses it and closes the popup.
    ASSERT_TRUE(gallery.xdotool({"key", "Return"}));
    ASSERT_TRUE(session.waitForLog(ORVO_TEST_GALLERY, QStringLiteral("action Error popup ok\n"),
                                   DesktopSession::kPatienceMs, from));
    // Turned from the window's coordinates into the survey's, since both pictures compared below
    // begin at the survey's corner.
    const QRect place = popup.translated(-gallery.places().value("Call quality survey").topLeft());
    // The comparison works on the pictures' own pixels: at scale 2 the 320 x 304 popup covers 640
    // x 608 of them.
    const QRect device(place.topLeft() * scale, place.size() * scale);
    EXPECT_TRUE(shownWithin([&]() -> ::testing::AssertionResult {
        const double changed = changedShare(
            under, gallery.shot(kDialogs, QStringLiteral("Call quality survey")), device);
        // Up to a tenth of the popup's area may differ from before. A popup still on the screen
        // would change far more of it, as its white covers the backdrop.
        if (changed <= 0.1) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << changed * 100 << " % differs from before";
    })) << gallery.log().mid(from).toStdString();
}

// Serves both tests of the suite, each at scale 1 and 2: four runs.
INSTANTIATE_TEST_SUITE_P(Scales, OrvoTestGalleryDialogs, ::testing::Values(1, 2));

// Tab reaches the stars, arrows set them (the screen shows as many lit),
// Tab reaches Send and Space posts the report with those stars; Escape
// ends the survey and its view goes.
TEST(OrvoTestGalleryDialogKeys, ArrowsSetTheStarsAndSpaceSends) {
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    Gallery gallery(session, 1, kDialogs);
    ASSERT_TRUE(gallery.ok()) << gallery.log().toStdString();
    ASSERT_TRUE(gallery.activate(kDialogs));
    // Tabs on from wherever the focus is now, so the second call goes from the stars to Send. It
    // uses EXPECT because an ASSERT returns without a value, which a lambda returning bool cannot
    // do. After 20 tries it gives up and returns false.
    const auto reach = [&](const QString& part) {
        for (int tab = 0; tab < 20 && gallery.focused() != part; ++tab) {
            const qsizetype from = gallery.log().size();
            EXPECT_TRUE(gallery.xdotool({"key", "Tab"}));
            session.waitForLog(ORVO_TEST_GALLERY, QStringLiteral("focus "), 1000, from);
        }
        return gallery.focused() == part;
    };
    ASSERT_TRUE(reach(QStringLiteral("Survey stars"))) << gallery.log().toStdString();
    // The steps build on each other in one survey: End gives 5, two Lefts take it to 3, and Right
    // brings it to 4. The report sent at the end must carry that last value, so a changed step
    // changes the expected line too.
    const struct {
        const char* keys;
        int stars;
    } steps[] = {{"End", 5}, {"Left Left", 3}, {"Right", 4}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.keys);
        // A new offset for each step, so the line of an earlier step cannot satisfy this one.
        const qsizetype before = gallery.log().size();
        ASSERT_TRUE(gallery.xdotool(QStringList{"key"} + QString(step.keys).split(' ')));
        EXPECT_TRUE(session.waitForLog(
            ORVO_TEST_GALLERY,
            QStringLiteral("action Call quality survey stars %1\n").arg(step.stars),
            DesktopSession::kPatienceMs, before))
            << gallery.log().mid(before).toStdString();
        // The stars repaint in their own time after the logged change.
        EXPECT_TRUE(shownWithin([&]() -> ::testing::AssertionResult {
            // One shot serves all five stars, so they are judged at the same moment. With 3 stars
            // set, 0 to 2 must be lit and 3 and 4 unlit.
            const QImage stars = gallery.shot(kDialogs, QStringLiteral("Survey stars"));
            for (int i = 0; i < 5; ++i) {
                ::testing::AssertionResult lit =
                    regionIs(stars, starMiddle(i), i < step.stars ? kStarOn : kStarOff);
                if (!lit) {
                    // Ends at the first wrong star and adds its index, counted from 0, to the
                    // message.
                    return lit << " star " << i;
                }
            }
            return ::testing::AssertionSuccess();
        }));
    }
    ASSERT_TRUE(reach(QStringLiteral("Survey Send"))) << gallery.log().toStdString();
    const qsizetype before = gallery.log().size();
    // Space presses Send, which has the focus after reach().
    ASSERT_TRUE(gallery.xdotool({"key", "space"}));
    EXPECT_TRUE(session.waitForLog(ORVO_TEST_GALLERY,
                                   QStringLiteral("action Call quality survey sent 4 stars\n"),
                                   DesktopSession::kPatienceMs, before))
        << gallery.log().mid(before).toStdString();
    // Escape ends the survey: its view leaves the window's white behind.
    const qsizetype sent = gallery.log().size();
    // Sent after the report has been logged, so the "closed" line is expected from this key and is
    // looked for only past the offset taken just before.
    ASSERT_TRUE(gallery.xdotool({"key", "Escape"}));
    EXPECT_TRUE(session.waitForLog(ORVO_TEST_GALLERY,
                                   QStringLiteral("action Call quality survey closed\n"),
                                   DesktopSession::kPatienceMs, sent))
        << gallery.log().mid(sent).toStdString();
    // The place remembered from the log still says where the survey was, though its view is gone,
    // so the shot now shows the window beneath it.
    EXPECT_TRUE(shownWithin([&]() -> ::testing::AssertionResult {
        return regionIs(gallery.shot(kDialogs, QStringLiteral("Call quality survey")),
                        QRectF(0, 0, 480, 470), Qt::white);
    })) << gallery.log().mid(sent).toStdString();
}

// Through the accessibility bus: the survey's parts by name and role, and
// Press on Send posting the report.
TEST(OrvoTestGalleryDialogReader, ScreenReadersFindTheSurveyAndItsSendPosts) {
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    const QString accessibility = session.startAccessibility();
    ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
    Gallery gallery(session, 1, kDialogs);
    ASSERT_TRUE(gallery.ok()) << gallery.log().toStdString();
    // The fields are named as in ReaderRow because readerSpecs() takes this table too. No state
    // and no log line are listed, as only Send is pressed.
    const struct {
        const char* control;
        const char* role;
        const char* action;
    } rows[] = {
        {"Rating", "slider", ""},
        {"Comment", "text", ""},
        {"Attach the application's log files", "check box", ""},
        {"Skip", "push button", ""},
        {"Close", "push button", ""},
        {"Send", "push button", "Press"},
    };
    const auto reading = readGallery(session, readerSpecs(rows));
    const QString& out = reading.text;
    ASSERT_TRUE(reading.ok) << out.toStdString();
    for (const auto& row : rows) {
        // The bar after the role closes it, so "text" cannot be matched by a longer role that
        // begins with it.
        EXPECT_TRUE(out.contains(QStringLiteral("found %1|%2|").arg(row.control, row.role)))
            << row.control << "\n"
            << out.toStdString();
    }
    EXPECT_TRUE(out.contains(QStringLiteral("invoked Send Press"))) << out.toStdString();
    // No star has been set in this run, so the report must say 0.
    EXPECT_TRUE(session.waitForLog(ORVO_TEST_GALLERY,
                                   QStringLiteral("action Call quality survey sent 0 stars\n")))
        << gallery.log().toStdString();
}

// The dialogs beside the survey: each opened by a click on its button, ended
// by keys, its answer logged; the popup in the window, the rest in windows
// of their own (the modal dialog centred on the gallery's).
struct DialogKeyRow {
    // `button` is both the control clicked in the gallery and the first part of the logged lines:
    // "action Alert shown" on opening, "action Alert" and the answer at the end.
    const char* button;
    const char* window;  // the title of the dialog's window; empty: in the window
    const char* keys;
    const char* answer;
    // Whether the dialog's middle must lie on the gallery window's middle; false means the place
    // is not checked.
    bool centred;
};

// The answers are compared as logged text. For the alert Return and Escape give different ones;
// for the modal dialog both keys give the same, so its two rows prove that either key ends it, not
// which button was taken.
const DialogKeyRow kDialogKeyRows[] = {
    // The popup's OK takes the focus; Feedback is next.
    {"Error popup", "", "Return", "ok", false},
    {"Error popup", "", "Tab Return", "feedback", false},
    {"Alert", "Orvo", "Return", "1000, suppress 0", false},
    {"Alert", "Orvo", "Escape", "1001, suppress 0", false},
    {"Modal session", "Modal dialog", "Return", "-1000", true},
    {"Modal session", "Modal dialog", "Escape", "-1000", true},
    {"Network down", "Orvo", "Return", "1000", false},
};

TEST(OrvoTestGalleryDialogKeys, EachDialogOpensFromItsButtonAndItsKeysEndIt) {
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    for (const DialogKeyRow& row : kDialogKeyRows) {
        SCOPED_TRACE(std::string(row.button) + " " + row.keys);
        // Each row gets a new gallery, so no dialog, focus or stored answer is left over from the
        // row before.
        Gallery gallery(session, 1, kDialogs);
        ASSERT_TRUE(gallery.ok()) << gallery.log().toStdString();
        const qsizetype from = gallery.log().size();
        ASSERT_TRUE(openDialog(session, gallery, row.button)) << gallery.log().toStdString();
        const QString title = QString::fromLatin1(row.window);
        // An empty title means the popup lives in the gallery's own window, so there is no second
        // window to wait for. Its focus line tells when keys will reach it; sent earlier they
        // would go to the control behind.
        if (title.isEmpty()) {
            ASSERT_TRUE(session.waitForLog(ORVO_TEST_GALLERY, QStringLiteral("focus Popup OK\n"),
                                           DesktopSession::kPatienceMs, from))
                << gallery.log().mid(from).toStdString();
        } else {
            const unsigned long dialog = session.waitForWindow(title);
            ASSERT_NE(dialog, 0U) << session.describeWindows().toStdString();
            // The keys below go to the active window, so the dialog must have the keyboard before
            // they are sent.
            ASSERT_TRUE(session.activate(dialog));
            if (row.centred) {
                const auto outer = session.geometry(gallery.window(kDialogs));
                const auto inner = session.geometry(dialog);
                // Either geometry may be missing, and both are dereferenced next.
                ASSERT_TRUE(outer && inner);
                const QPoint apart =
                    QRect(outer->x, outer->y, outer->width, outer->height).center() -
                    QRect(inner->x, inner->y, inner->width, inner->height).center();
                // The distance is the sum of both axes, so 1 across and 1 down still passes. The
                // slack is needed because QRect::center() rounds to whole pixels.
                EXPECT_LE(apart.manhattanLength(), 2) << apart.x() << " " << apart.y();
            }
        }
        ASSERT_TRUE(gallery.xdotool(QStringList{"key"} + QString(row.keys).split(' ')));
        EXPECT_TRUE(session.waitForLog(ORVO_TEST_GALLERY,
                                       QStringLiteral("action %1 %2\n").arg(row.button, row.answer),
                                       DesktopSession::kPatienceMs, from))
            << gallery.log().mid(from).toStdString();
        // The logged answer alone does not show that the window went away. A popup has no window
        // of its own, so it is left out.
        if (!title.isEmpty()) {
            EXPECT_TRUE(session.waitForNoWindow(title)) << session.describeWindows().toStdString();
        }
    }
}

// Through the accessibility bus: each dialog's texts and buttons by name and
// role, and the answer a Press (after a Toggle) gives.
struct DialogReaderRow {
    // One dialog and all that a reader does in it. `unchecked` is null where the dialog has no box
    // to check, and `answer` is the text that ends the "action" line.
    const char* button;
    QStringList specs;      // NAME:ROLE:ACTION, in order
    const char* unchecked;  // a box shown unchecked before its Toggle
    const char* answer;
};

// In each list the Press that ends the dialog comes last, since the other entries can be found
// only while it is open. In the alert the Toggle comes before it, which is why the answer ends in
// "suppress 1" and not 0.
const std::vector<DialogReaderRow>& dialogReaderRows() {
    static const std::vector<DialogReaderRow> rows = {
        {"Error popup",
         {"Hello Error!!!:label:", "Warning:label:", "OK:push button:",
          "Send Feedback:push button:Press"},
         nullptr,
         "feedback"},
        {"Alert",
         {"Orvo:label:",
          "People will be able to see all the open windows of the program you chose. Also, "
          "windows overlapping an app you're presenting might appear as black rectangles.:label:",
          "OK:push button:", "Do not show this message again:check box:Toggle",
          "Cancel:push button:Press"},
         "Do not show this message again",
         "1001, suppress 1"},
        {"Modal session", {"OK:push button:", "Cancel:push button:Press"}, nullptr, "-1000"},
        {"Network down",
         {"Warning:label:", "Network is down:label:", "OK:push button:Press"},
         nullptr,
         "1000"},
    };
    return rows;
}

// Opens each dialog with the mouse but works it only through the bus, so a button that is drawn
// well but exposes no action fails here.
TEST(OrvoTestGalleryDialogReader, ScreenReadersFindEachDialogAndItsAnswerEndsIt) {
    DesktopSession session;
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    const QString accessibility = session.startAccessibility();
    ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
    for (const DialogReaderRow& row : dialogReaderRows()) {
        SCOPED_TRACE(row.button);
        Gallery gallery(session, 1, kDialogs);
        ASSERT_TRUE(gallery.ok()) << gallery.log().toStdString();
        // Measured before the dialog opens: the reader's Press ends the dialog during
        // readGallery(), so the answer is already on its way when the checks begin.
        const qsizetype from = gallery.log().size();
        ASSERT_TRUE(openDialog(session, gallery, row.button)) << gallery.log().toStdString();
        const auto reading = readGallery(session, row.specs);
        const QString& out = reading.text;
        ASSERT_TRUE(reading.ok) << out.toStdString();
        for (const QString& spec : row.specs) {
            // The colon separates the fields, so a name must not hold one. "Orvo:label:" gives the
            // name "Orvo", the role "label" and an empty action.
            const QString name = spec.section(':', 0, 0);
            const QString role = spec.section(':', 1, 1);
            const QString action = spec.section(':', 2, 2);
            // The names are whole sentences with dots and exclamation marks, so without the escape
            // a dot would match any character.
            const QRegularExpression found(
                QStringLiteral("^found %1\\|%2\\|(.*)$")
                    .arg(QRegularExpression::escape(name), QRegularExpression::escape(role)),
                QRegularExpression::MultilineOption);
            const auto m = found.match(out);
            ASSERT_TRUE(m.hasMatch()) << name.toStdString() << "\n" << out.toStdString();
            // The captured states are those from before the Toggle, so the box must not be listed
            // as checked even though it is ticked by now.
            if (row.unchecked != nullptr && name == QLatin1String(row.unchecked)) {
                EXPECT_FALSE(m.captured(1).split(',').contains(QStringLiteral("checked")))
                    << m.captured(1).toStdString();
            }
            if (!action.isEmpty()) {
                EXPECT_TRUE(out.contains(QStringLiteral("invoked %1 %2").arg(name, action)))
                    << out.toStdString();
            }
        }
        // Checked after the listed parts, so that a missing label or button is reported first and
        // by its name.
        EXPECT_TRUE(session.waitForLog(ORVO_TEST_GALLERY,
                                       QStringLiteral("action %1 %2\n").arg(row.button, row.answer),
                                       DesktopSession::kPatienceMs, from))
            << gallery.log().mid(from).toStdString();
    }
}

}  // namespace
