// The switch: geometry and colours per state, the overshooting knob on the
// animation driver, the mouse, keys and accessible toggle as user changes
// (one action each), code changes without an action, the "checked" binding
// and its messages.

#include <gtest/gtest.h>

#include <functional>

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <PixelRules.h>
#include "ZVControls/ZVColorUtilities.h"
#include "ZVControls/ZVSwitchMacOS.h"

namespace {

using zvcontrols::ZVSwitchMacOS;
using namespace zvcontrols::test;

// Receives the switch's action. The method is called by the name given to setAction(), so it must
// be invokable through the meta-object.
class Target : public QObject {
    Q_OBJECT

public:
    // One entry for each action, so the size is the number of actions sent.
    QList<QObject*> senders;
    Q_INVOKABLE void switched(QObject* sender) { senders.append(sender); }
};

class Model : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant enabled MEMBER enabled)

public:
    // A variant can be invalid, which tells "nothing was written" apart from a written false.
    QVariant enabled;
    int writes = 0;
};

// A switch of 40 x 20 with its action connected. The driver is declared first, so it is there
// before the switch is built and is destroyed after it.
struct Fixture {
    ManualAnimationDriver driver;
    ZVSwitchMacOS control;
    Target target;
    Fixture() {
        control.resize(40, 20);
        control.setTarget(&target);
        control.setAction("switched");
    }
    // Moves the animation time on by 500 ms in five steps, enough for the knob to come to rest.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            driver.advanceBy(100);
        }
    }
};

TEST(ZVSwitchMacOS, GeometryAndColoursPerState) {
    struct Row {
        bool on;
        QRectF knob;
        QColor border, fill;
    };
    // The knob is 18 wide, the height of 20 less 1 above and below. Off it starts at 0, on at 40 -
    // 18 = 22.
    const Row rows[] = {
        {false, QRectF(0, 1, 18, 18), zvcontrols::switchDefaultDisabledBorderColor(),
         zvcontrols::systemLightGrayColor()},
        {true, QRectF(22, 1, 18, 18), QColor::fromRgbF(0.27f, 0.86f, 0.36f),
         QColor::fromRgbF(0.27f, 0.86f, 0.36f)},
    };
    for (const Row& row : rows) {
        Fixture f;
        f.control.setState(row.on);
        f.settle();
        // The first is the place the state asks for, the second the place being drawn. They agree
        // once the animation is over.
        EXPECT_EQ(f.control.rectForKnob(), row.knob);
        EXPECT_EQ(f.control.shownKnobRect(), row.knob);
        // The track is half as high as the control and centred: 10 high from y = 5. Each corner
        // radius is half the height of its shape, 5 for the track and 9 for the knob.
        EXPECT_EQ(f.control.trackRect(), QRectF(0, 5, 40, 10));
        EXPECT_EQ(f.control.trackCornerRadius(), 5);
        EXPECT_EQ(f.control.knobCornerRadius(), 9);
        EXPECT_EQ(f.control.trackBorderColor(), row.border);
        EXPECT_EQ(f.control.trackFillColor(), row.fill);
        // The track beside the knob, and the knob's white face.
        const QRectF beside = row.on ? QRectF(0, 5, 20, 10) : QRectF(20, 5, 20, 10);
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage image = renderAt(f.control, dpr);
            EXPECT_TRUE(regionIs(image, beside, over(row.fill, Qt::white))) << row.on;
            // The inset of 3 keeps the knob's outline and its smoothed edge out of the comparison.
            EXPECT_TRUE(regionIs(image, row.knob.adjusted(3, 3, -3, -3), Qt::white)) << row.on;
        }
    }
}

TEST(ZVSwitchMacOS, KnobOvershootsAndSettlesUnlessDragged) {
    Fixture f;
    f.control.setState(true);
    ASSERT_TRUE(f.control.isAnimating());
    double furthest = 0;
    // Samples the knob every 20 ms and keeps the furthest place, since the overshoot is over by
    // the time it rests.
    for (int ms = 0; ms < 400; ms += 20) {
        f.driver.advanceBy(20);
        furthest = qMax(furthest, f.control.shownKnobRect().x());
    }
    // The resting place is 22, so half a pixel more is a real overshoot and no rounding.
    EXPECT_GT(furthest, 22.5);
    f.settle();
    EXPECT_FALSE(f.control.isAnimating());
    EXPECT_EQ(f.control.shownKnobRect().x(), 22);

    // Dragging: the default curve, which never passes its end.
    QTest::mousePress(&f.control, Qt::LeftButton, {}, QPoint(30, 10));
    // From 30 to 5 crosses the middle at 20, which sends the knob to the left end.
    moveTo(f.control, QPoint(5, 10));
    furthest = 22;
    for (int ms = 0; ms < 400; ms += 20) {
        f.driver.advanceBy(20);
        furthest = qMin(furthest, f.control.shownKnobRect().x());
    }
    // Exactly 0 proves two things: the knob got to the end, and it did not pass it, which would
    // have given a negative number.
    EXPECT_EQ(furthest, 0);
}

TEST(ZVSwitchMacOS, MouseChangesSendTheActionOnce) {
    struct Row {
        const char* name;
        bool startOn;
        // Empty means a plain click, with no move between press and release.
        QList<int> dragXs;  // the pointer's moves while pressed
        bool endsOn;
    };
    const Row rows[] = {
        {"click off", false, {}, true},
        {"click on", true, {}, false},
        {"drag into the right half", false, {30}, true},
        {"right, then back left", false, {30, 5}, false},
        {"drag on to the left half", true, {5}, false},
        {"drag on, staying right", true, {35}, true},
    };
    for (const Row& row : rows) {
        Fixture f;
        // Set by code, so it sends no action, and the count below belongs to the mouse alone.
        f.control.setState(row.startOn);
        QTest::mousePress(&f.control, Qt::LeftButton, {}, QPoint(20, 10));
        EXPECT_TRUE(f.control.isActive()) << row.name;
        for (const int x : row.dragXs) {
            moveTo(f.control, QPoint(x, 10));
            EXPECT_TRUE(f.control.hasDragged());
            // The switch is drawn by the half the pointer is in, and x = 20 already counts as the
            // right one, while the button is still down.
            EXPECT_EQ(f.control.isDrawnOn(), x >= 20) << row.name;
        }
        // The release comes where the pointer last was, so it adds no further move to the drag.
        const QPoint at = row.dragXs.isEmpty() ? QPoint(20, 10) : QPoint(row.dragXs.last(), 10);
        QTest::mouseRelease(&f.control, Qt::LeftButton, {}, at);
        EXPECT_EQ(f.control.state(), row.endsOn) << row.name;
        // The action depends on where the gesture ends compared with its start. "right, then back
        // left" is drawn on for a while but ends off, so nothing is sent.
        EXPECT_EQ(f.target.senders.size(), row.startOn != row.endsOn ? 1 : 0) << row.name;
        // Press and drag flags must be cleared by the release, or the next click would start as a
        // drag.
        EXPECT_FALSE(f.control.isActive() || f.control.hasDragged() ||
                     f.control.isDraggingTowardsOn());
    }
}

TEST(ZVSwitchMacOS, DisabledIgnoresTheMouseAndIsDrawnFaded) {
    Fixture f;
    // The row just below the knob, which covers y = 1 to 19, at its middle. It is read while the
    // switch is enabled, for the comparison with the disabled one.
    const QColor shadowed = renderAt(f.control, 1).pixelColor(9, 19);
    f.control.setEnabled(false);
    QTest::mouseClick(&f.control, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_FALSE(f.control.state());
    EXPECT_TRUE(f.target.senders.isEmpty());
    EXPECT_EQ(f.control.opacity(), 0.5);
    EXPECT_FALSE(f.control.hasKnobShadow());
    for (const qreal dpr : {1.0, 2.0}) {
        const QImage image = renderAt(f.control, dpr);
        // Half opacity gives the track an alpha of 128; over white the grey AA becomes about D4.
        EXPECT_TRUE(
            regionIs(image, QRectF(20, 5, 20, 10), over(QColor(0xAA, 0xAA, 0xAA, 128), Qt::white)));
        // No shadow under the knob: only its face's faint outline below it.
        EXPECT_GE(image.pixelColor(QPoint(9 * dpr, 20 * dpr - 1)).red(), 0xE0);
        // The enabled switch must be clearly darker at this spot, which shows that the check above
        // looks where a shadow would fall.
        EXPECT_LT(shadowed.red(), 0xC0);
    }
}

// A switch painted before a change paints after it as one never painted
// with the new state, at either scale.
TEST(ZVSwitchMacOS, RepaintAfterEachChangeIsAFreshPaint) {
    struct Row {
        const char* name;
        std::function<void(ZVSwitchMacOS&)> change;
    };
    // Each change alters the look by another way: state, colour with state, enabling and size. An
    // image kept from before it would show in the comparison below.
    const Row rows[] = {
        {"on", [](ZVSwitchMacOS& s) { s.setState(true); }},
        {"on in a tint",
         [](ZVSwitchMacOS& s) {
             s.setTintOnColor(Qt::red);
             s.setState(true);
         }},
        {"disabled", [](ZVSwitchMacOS& s) { s.setEnabled(false); }},
        {"size", [](ZVSwitchMacOS& s) { s.resize(60, 30); }},
    };
    for (const Row& row : rows) {
        for (const qreal dpr : {1.0, 2.0}) {
            QImage expected;
            {
                // The inner block ends this fixture, and its driver with it, before the second one
                // is made.
                Fixture fresh;
                row.change(fresh.control);
                fresh.settle();
                expected = renderAt(fresh.control, dpr);
            }
            Fixture painted;
            // Paints at the other scale first (3 - 1 = 2, 3 - 2 = 1), so the switch has been drawn
            // at both scales before it changes.
            renderAt(painted.control, 3 - dpr);
            const QImage before = renderAt(painted.control, dpr);
            row.change(painted.control);
            painted.settle();
            const QImage after = renderAt(painted.control, dpr);
            // If the change left the picture alone, the equality below would hold without any
            // repaint being tested.
            EXPECT_NE(after, before) << row.name << dpr;
            EXPECT_EQ(after, expected) << row.name << dpr;
        }
    }
}

TEST(ZVSwitchMacOS, CodeChangesSendNoActionButReachTheBinding) {
    Fixture f;
    Model model;
    zvcontrols::ZVBindingInfo info;
    info.observedObject = &model;
    info.observedKeyPath = QByteArray("enabled");
    f.control.bindings().bind("checked", info);
    QSignalSpy changes(&f.control, &ZVSwitchMacOS::stateChanged);
    f.control.setState(true);
    EXPECT_EQ(model.enabled, QVariant(true));
    EXPECT_TRUE(f.target.senders.isEmpty());
    // Wipes the value written, so that a second write would show.
    model.enabled = QVariant();
    // The same value: the binding stays untouched, the look is reloaded.
    f.control.setDragged(true);
    f.control.setDraggingTowardsOn(false);
    f.control.setState(true);
    EXPECT_FALSE(model.enabled.isValid());
    // The knob has either left 22 already or is on its way; both show that the look was reloaded.
    EXPECT_EQ(f.control.shownKnobRect().x() < 22 || f.control.isAnimating(), true);
    // The first call alone counts as a change of state.
    EXPECT_EQ(changes.count(), 1);
}

// Turns true into false on the way to the model, so the value written tells whether the
// transformer was used.
class ReverseNot : public zvcontrols::ZVValueTransformer {
public:
    explicit ReverseNot(bool allows) : allows_(allows) {}
    bool allowsReverseTransformation() const override { return allows_; }
    QVariant reverseTransformedValue(const QVariant& v) const override {
        return QVariant(!v.toBool());
    }

private:
    bool allows_;
};

// The message handler is a plain function without a context of its own, so the lines are collected
// in a static list.
QStringList& logged() {
    static QStringList lines;
    return lines;
}
void capture(QtMsgType type, const QMessageLogContext&, const QString& line) {
    // Messages of other kinds are dropped, so they cannot disturb the comparison.
    if (type == QtWarningMsg) {
        logged().append(line);
    }
}

TEST(ZVSwitchMacOS, BindingTransformersAndMessages) {
    // Registered by name for the rows that have no transformer object but a name.
    zvcontrols::ZVValueTransformer::setValueTransformer("NotTransformer",
                                                        std::make_shared<ReverseNot>(true));
    const QString method = "-[ZVSwitchMacOS propagateValue:forBinding:]";
    struct Row {
        const char* name;
        bool object, keyPath;
        std::shared_ptr<zvcontrols::ZVValueTransformer> transformer;
        std::optional<QString> transformerName;
        // Invalid where nothing may be written.
        QVariant written;
        QString message;
    };
    // The switch goes on in each row. A reversing transformer, given directly or by name, writes
    // false. An unknown name or one that does not reverse lets the plain true through, the latter
    // with a warning. Without an object or a key path nothing is written and an error is logged.
    const Row rows[] = {
        {"plain", true, true, nullptr, std::nullopt, QVariant(true), {}},
        {"reversing",
         true,
         true,
         std::make_shared<ReverseNot>(true),
         std::nullopt,
         QVariant(false),
         {}},
        {"by name", true, true, nullptr, QString("NotTransformer"), QVariant(false), {}},
        {"unknown name", true, true, nullptr, QString("Missing"), QVariant(true), {}},
        {"not reversible", true, true, std::make_shared<ReverseNot>(false), std::nullopt,
         QVariant(true),
         "WARNING: binding \"checked\" has value transformer, but it doesn't allow reverse "
         "transformations in " +
             method},
        {"no object", false, true, nullptr, std::nullopt, QVariant(),
         "ERROR: NSObservedObjectKey was nil for binding \"checked\" in " + method},
        {"no key path", true, false, nullptr, std::nullopt, QVariant(),
         "ERROR: NSObservedKeyPathKey was nil for binding \"checked\" in " + method},
    };
    for (const Row& row : rows) {
        Fixture f;
        Model model;
        zvcontrols::ZVBindingInfo info;
        if (row.object) {
            info.observedObject = &model;
        }
        if (row.keyPath) {
            info.observedKeyPath = QByteArray("enabled");
        }
        info.valueTransformer = row.transformer;
        info.valueTransformerName = row.transformerName;
        f.control.bindings().bind("checked", info);
        // Emptied after binding, and the handler is in place for the state change only, so just
        // the messages of that call are compared.
        logged().clear();
        const QtMessageHandler previous = qInstallMessageHandler(capture);
        f.control.setState(true);
        qInstallMessageHandler(previous);
        EXPECT_EQ(model.enabled, row.written) << row.name;
        EXPECT_EQ(logged(), row.message.isEmpty() ? QStringList() : QStringList{row.message})
            << row.name;
    }
    // The registry is shared by the whole process, so the name is reset for the tests that follow.
    zvcontrols::ZVValueTransformer::setValueTransformer("NotTransformer", nullptr);
}

TEST(ZVSwitchMacOS, KeysOnly) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QWidget;
    // A plain widget takes no focus by default, and the test needs one to start from.
    before->setFocusPolicy(Qt::StrongFocus);
    ManualAnimationDriver driver;
    auto* control = new ZVSwitchMacOS;
    control->setFixedSize(40, 20);
    control->setAccessibleName("Camera");
    Target target;
    control->setTarget(&target);
    control->setAction("switched");
    layout->addWidget(before);
    layout->addWidget(control);
    ASSERT_TRUE(focus(*before));
    // Space does nothing while another control has the focus.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, {}, " ");
    // The same event is sent again below with the focus on the switch, where it must be taken.
    EXPECT_FALSE(control->performKeyEquivalent(space));
    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(control->hasFocus());
    struct Step {
        Qt::Key key;
        bool on;
        int actions;
    };
    // The action counts add up over the steps. Left and Right set a side, so a second Right sends
    // nothing, while Space toggles every time. Return and A change nothing.
    const Step steps[] = {{Qt::Key_Left, false, 0},   {Qt::Key_Right, true, 1},
                          {Qt::Key_Right, true, 1},   {Qt::Key_Space, false, 2},
                          {Qt::Key_Space, true, 3},   {Qt::Key_Left, false, 4},
                          {Qt::Key_Return, false, 4}, {Qt::Key_A, false, 4}};
    for (const Step& step : steps) {
        QTest::keyClick(control, step.key);
        EXPECT_EQ(control->state(), step.on) << step.key;
        EXPECT_EQ(target.senders.size(), step.actions) << step.key;
    }
    // The steps ended with off and 4 actions, so this Space turns the switch on and makes it 5.
    EXPECT_TRUE(control->performKeyEquivalent(space));
    EXPECT_TRUE(control->state());
    EXPECT_EQ(target.senders.size(), 5);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, {}, "a");
    EXPECT_FALSE(control->performKeyEquivalent(other));
    // Lets the knob come to rest before the focus ring is looked for in the picture.
    driver.advanceBy(500);
    for (const qreal dpr : {1.0, 2.0}) {
        EXPECT_TRUE(focusRingTopAt(renderAt(*control, dpr), 20, Qt::white));
    }

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Camera"));
    EXPECT_TRUE(iface->state().checkable);
    EXPECT_TRUE(iface->state().checked);
    EXPECT_TRUE(iface->state().focused);
    ASSERT_NE(iface->actionInterface(), nullptr);
    EXPECT_TRUE(iface->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::toggleAction()));
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // The action may come after doAction() has returned, so the test waits for the sixth one
    // before it reads the state.
    EXPECT_TRUE(QTest::qWaitFor([&] { return target.senders.size() == 6; }));
    EXPECT_FALSE(control->state());
    EXPECT_FALSE(iface->state().checked);
    control->setEnabled(false);
    EXPECT_TRUE(iface->state().disabled);
}

TEST(ZVSwitchMacOS, StoredOnlyColoursChangeNothingOnScreen) {
    Fixture f;
    // Ends any running animation, so that a difference between the two pictures could only come
    // from the setters.
    f.settle();
    const QImage before = renderAt(f.control, 1);
    f.control.setKnobBackOnColor(Qt::red);
    f.control.setDisabledBackgroundColor(Qt::red);
    f.control.setKnobBackgroundColor(Qt::red);
    EXPECT_EQ(f.control.knobBackOnColor(), QColor(Qt::red));
    // Compares the whole picture, while the check above shows that the colour was stored.
    EXPECT_EQ(renderAt(f.control, 1), before);
}

}  // namespace

#include "ZVSwitchMacOS_test.moc"
