#include "Annotation/AnnotationTextModel.h"
#include "Annotation/HVNAnnotationCanvas.h"
#include "Annotation/HVNAnnotationCanvasViewController.h"
#include "Annotation/HVNAnnotationTextView.h"
#include "Annotation/HVNAnnotationView.h"
#include "UIControls/HVNFlatButton.h"
#include "support/AnnotationPrinters.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QWindow>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace orvo {
namespace {

using Tool = HVNAnnotationToolType;

struct Enabled {
    bool undo, redo, clearAll;
    friend bool operator==(const Enabled&, const Enabled&) = default;
};

class Recorder : public HVNAnnotationCanvasViewControllerDelegate {
public:
    void didEnableUndo(bool undo, bool redo, bool clearAll) override {
        reports.push_back({undo, redo, clearAll});
    }
    void didClickFolderButton() override { ++folderClicks; }
    std::vector<Enabled> reports;
    int folderClicks = 0;
};

// The drawing area in a window of its own, 800 x 600; points below are
// Qt's (y down) unless named model points.
class AnnotationCanvasWidget : public testing::Test {
protected:
    static constexpr int kHeight = 600;

    AnnotationCanvasWidget() {
        controller_.setDelegate(&recorder_);
        controller_.resize(800, kHeight);
        controller_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&controller_));
        controller_.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&controller_));
        canvas().setBrushColor(QColor(255, 60, 11));
        canvas().setTextColor(QColor(255, 60, 11));
        canvas().setBrushThickness(2);
    }

    HVNAnnotationCanvas& canvas() { return *controller_.canvas(); }
    QWindow* window() { return controller_.windowHandle(); }
    const auto& transactions() { return controller_.transactionManager().transactions(); }
    const std::vector<HVNAnnotationView*>& shown() { return controller_.displayedAnnotations(); }

    void press(QPoint p) { QTest::mousePress(window(), Qt::LeftButton, {}, p); }
    void move(QPoint p) { QTest::mouseMove(window(), p); }
    void release(QPoint p) { QTest::mouseRelease(window(), Qt::LeftButton, {}, p); }
    void drag(const std::vector<QPoint>& points) {
        press(points.front());
        for (std::size_t i = 1; i < points.size(); ++i)
            move(points[i]);
        release(points.back());
    }
    HVNAnnotationView* stroke(Tool tool, double width, QColor color,
        const std::vector<QPoint>& points) {
        canvas().setAnnotationTool(tool);
        canvas().setBrushThickness(width);
        canvas().setBrushColor(color);
        const std::size_t before = shown().size();
        drag(points);
        controller_.grab();  // drawn once, as on screen
        return shown().size() > before ? shown().back() : nullptr;
    }
    QWidget* focused() { return controller_.focusWidget(); }
    // Typed where the window sends keys: its focus widget.
    void type(const QString& text) {
        ASSERT_NE(focused(), nullptr);
        QTest::keyClicks(focused(), text);
    }
    // Qt's point of a model point.
    static QPoint onScreen(AnnotationPoint p) {
        return QPoint(static_cast<int>(p.x), kHeight - static_cast<int>(p.y));
    }

    Recorder recorder_;
    HVNAnnotationCanvasViewController controller_;
};

// A stroke's frame is its stroked outline grown by 10 - t/2 on every side
// (g = t/2 - 10): 10 points between the line and the frame at any width.
TEST_F(AnnotationCanvasWidget, DraggedStrokesGetTheirFrameColourAndAlpha) {
    struct Case {
        const char* name;
        Tool tool;
        double width;
        QColor color;
        std::vector<QPoint> points;
        std::optional<AnnotationRect> frame;
    };
    const QColor marker = QColor::fromRgbF(1, 60 / 255.f, 11 / 255.f, 0.33f);
    const Case cases[] = {
        {"pencil, horizontal", Tool::Pencil, 2, QColor(255, 60, 11), {{100, 100}, {200, 100}, {300, 100}},
            AnnotationRect{91, 490, 218, 20}},
        {"marker, horizontal", Tool::Marker, 16, marker, {{100, 200}, {300, 200}},
            AnnotationRect{98, 390, 204, 20}},
        {"pencil, vertical", Tool::Pencil, 2, QColor(0, 0, 255), {{400, 100}, {400, 250}},
            AnnotationRect{390, 341, 20, 168}},
        {"marker, vertical", Tool::Marker, 16, marker, {{500, 100}, {500, 250}},
            AnnotationRect{490, 348, 20, 154}},
        {"pencil, a click", Tool::Pencil, 2, QColor(255, 60, 11), {{600, 400}, {600, 400}},
            std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t steps = transactions().size();
        HVNAnnotationView* view = stroke(c.tool, c.width, c.color, c.points);
        if (!c.frame) {
            EXPECT_EQ(view, nullptr);
            EXPECT_EQ(transactions().size(), steps);
            continue;
        }
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->item().frame(), *c.frame);
        EXPECT_EQ(view->geometry(), toWidgetRect(*c.frame, kHeight).toRect());
        EXPECT_EQ(view->item().foregroundColor().alpha, c.color.alphaF());
        EXPECT_EQ(transactions().size(), steps + 1);
        EXPECT_EQ(canvas().selectedAnnotation(), view);
        EXPECT_TRUE(view->item().isSelected());
        // The delete button sits just outside the top-right corner.
        EXPECT_FALSE(canvas().deleteButton()->isHidden());
        EXPECT_EQ(canvas().deleteButton()->geometry().bottomLeft() + QPoint(0, 1),
            onScreen({c.frame->maxX(), c.frame->maxY()}));
        // Drawn where it was drawn, in its colour and alpha, at the brush's
        // width: the annotations' own image as a screenshot takes it, the
        // selection dropped.
        canvas().resetSelectedAnnotation();
        const QImage image = canvas().annotationsImage();
        const QPoint mid = (c.points.front() + c.points.back()) / 2;
        const QColor drawn = image.pixelColor(mid);
        EXPECT_NEAR(drawn.alphaF(), c.color.alphaF(), 0.01);
        EXPECT_NEAR(drawn.redF(), c.color.redF(), 0.02);
        EXPECT_NEAR(drawn.blueF(), c.color.blueF(), 0.02);
        const bool horizontal = c.points.front().y() == c.points.back().y();
        const int w = static_cast<int>(c.width);
        const QPoint across = horizontal ? QPoint(0, 1) : QPoint(1, 0);
        EXPECT_GT(image.pixelColor(mid + across * (w / 2 - 1)).alpha(), 0);
        EXPECT_EQ(image.pixelColor(mid + across * (w / 2 + 1)).alpha(), 0);
        EXPECT_EQ(image.pixelColor(mid - across * (w / 2 + 2)).alpha(), 0);
    }
    EXPECT_EQ(shown().size(), 4u);
}

TEST_F(AnnotationCanvasWidget, TheStackReportsUndoRedoAndClearAll) {
    EXPECT_TRUE(recorder_.reports.empty());
    EXPECT_TRUE(canvas().deleteButton()->isHidden());  // nothing to delete yet
    // The stroke in progress is the canvas's drawing, no annotation yet.
    canvas().setAnnotationTool(Tool::Pencil);
    canvas().setBrushColor(Qt::red);
    press({100, 100});
    move({200, 100});
    EXPECT_EQ(canvas().grab().toImage().pixelColor(150, 100), QColor(Qt::red));
    EXPECT_EQ(canvas().annotationsImage().pixelColor(150, 100).alpha(), 0);
    EXPECT_TRUE(recorder_.reports.empty());
    release({200, 100});
    controller_.undo();
    recorder_.reports.clear();
    stroke(Tool::Pencil, 2, Qt::red, {{100, 100}, {200, 150}});
    EXPECT_EQ(recorder_.reports.back(), (Enabled{true, false, true}));
    controller_.undo();
    EXPECT_EQ(recorder_.reports.back(), (Enabled{false, true, false}));
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(canvas().selectedAnnotation(), nullptr);
    controller_.redo();
    EXPECT_EQ(recorder_.reports.back(), (Enabled{true, false, true}));
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_FALSE(shown()[0]->isHidden());
}

// A move back to an earlier frame is a step of its own: undo returns to
// the frame in between.
TEST_F(AnnotationCanvasWidget, MovingAStrokeThereAndBackUndoesToTheMiddle) {
    HVNAnnotationView* view = stroke(Tool::Pencil, 2, Qt::red, {{100, 400}, {300, 200}});
    ASSERT_NE(view, nullptr);
    const AnnotationRect a = view->item().frame();
    drag({{200, 300}, {240, 260}, {250, 250}});  // on the line, away from the edges: a move
    const AnnotationRect b = view->item().frame();
    EXPECT_EQ(b, (AnnotationRect{a.x + 50, a.y + 50, a.width, a.height}));
    drag({{250, 250}, {200, 300}});
    EXPECT_EQ(view->item().frame(), a);
    EXPECT_EQ(transactions().size(), 3u);
    EXPECT_EQ(shown().size(), 1u);
    canvas().undo();
    EXPECT_EQ(view->item().frame(), b);
    EXPECT_EQ(view->pos(), toWidgetRect(b, kHeight).topLeft().toPoint());
    // Still listed, so still selected; the redraw took the delete button.
    EXPECT_EQ(canvas().selectedAnnotation(), view);
    EXPECT_TRUE(view->item().isSelected());
    EXPECT_TRUE(canvas().deleteButton()->isHidden());
    canvas().undo();
    EXPECT_EQ(view->item().frame(), a);
}

TEST_F(AnnotationCanvasWidget, ClearAllIsOneStepAndDeletedAnnotationsKeepZeroFrames) {
    std::vector<AnnotationRect> frames;
    for (int i = 0; i < 3; ++i) {
        HVNAnnotationView* view =
            stroke(Tool::Pencil, 2, Qt::red, {{100, 100 + 100 * i}, {300, 120 + 100 * i}});
        ASSERT_NE(view, nullptr);
        frames.push_back(view->item().frame());
    }
    // Deleting the selected (last) one, from the keyboard.
    QTest::keyClick(window(), Qt::Key_Delete);
    ASSERT_EQ(shown().size(), 3u);
    EXPECT_FALSE(shown()[2]->item().frame().hasArea());
    EXPECT_EQ(shown()[2]->size(), QSize(0, 0));
    EXPECT_EQ(canvas().selectedAnnotation(), nullptr);
    EXPECT_EQ(recorder_.reports.back(), (Enabled{true, false, true}));
    // Nothing selected: a delete records nothing.
    const std::size_t steps = transactions().size();
    canvas().delete_();
    EXPECT_EQ(transactions().size(), steps);
    controller_.clearCanvas();
    EXPECT_EQ(transactions().size(), steps + 1);
    for (HVNAnnotationView* view : shown())
        EXPECT_FALSE(view->item().frame().hasArea());
    QImage empty(canvas().size(), QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);
    EXPECT_EQ(canvas().annotationsImage(), empty);
    canvas().undo();
    ASSERT_EQ(shown().size(), 3u);
    EXPECT_EQ(shown()[0]->item().frame(), frames[0]);
    EXPECT_EQ(shown()[1]->item().frame(), frames[1]);
    EXPECT_FALSE(shown()[2]->item().frame().hasArea());
    canvas().undo();
    EXPECT_EQ(shown()[2]->item().frame(), frames[2]);
    EXPECT_EQ(shown()[2]->geometry(), toWidgetRect(frames[2], kHeight).toRect());
}

// Pressing an annotation selects it and gives it the keys; a press on an
// empty spot deselects it and draws; a press in the selected one's edge
// band resizes it instead of drawing.
TEST_F(AnnotationCanvasWidget, PressSelectsAndFocusesTheAnnotationUnderIt) {
    HVNAnnotationView* first = stroke(Tool::Pencil, 2, Qt::red, {{100, 300}, {300, 300}});
    // The second's frame covers part of the first's line.
    HVNAnnotationView* second = stroke(Tool::Pencil, 2, Qt::blue, {{250, 280}, {250, 400}});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(focused(), second);
    struct Case {
        const char* name;
        QPoint at;
        HVNAnnotationView* selected;
    };
    const Case cases[] = {
        {"first's line", {150, 300}, first},
        {"first's line under the second's frame", {245, 300}, first},
        {"second's line", {250, 350}, second},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t steps = transactions().size();
        press(c.at);
        release(c.at);
        EXPECT_EQ(canvas().selectedAnnotation(), c.selected);
        EXPECT_TRUE(c.selected->item().isSelected());
        EXPECT_FALSE((c.selected == first ? second : first)->item().isSelected());
        EXPECT_EQ(focused(), c.selected);
        EXPECT_EQ(shown().size(), 2u);
        EXPECT_EQ(transactions().size(), steps);  // nothing moved
    }
    // The bottom band of the selected first stroke: a resize that puts the
    // bottom edge at the pointer, and no new stroke.
    press({150, 300});
    release({150, 300});
    const AnnotationRect f = first->item().frame();
    drag({onScreen({f.x + 100, f.y + 3}), onScreen({f.x + 100, f.y - 37})});
    EXPECT_EQ(first->item().frame(), (AnnotationRect{f.x, f.y - 37, f.width, 60}));
    EXPECT_EQ(shown().size(), 2u);
    // An empty spot: deselected, and a new stroke.
    HVNAnnotationView* third = stroke(Tool::Pencil, 2, Qt::red, {{600, 500}, {700, 500}});
    ASSERT_NE(third, nullptr);
    EXPECT_FALSE(first->item().isSelected());
    EXPECT_EQ(focused(), third);
    // A tool change drops the selection and the delete button; the keys go
    // to the canvas.
    canvas().setAnnotationTool(Tool::Text);
    EXPECT_EQ(canvas().selectedAnnotation(), nullptr);
    EXPECT_FALSE(third->item().isSelected());
    EXPECT_TRUE(canvas().deleteButton()->isHidden());
    EXPECT_EQ(focused(), &canvas());
    // With no tool every press is the canvas's: nothing is selected or made.
    canvas().setAnnotationTool(Tool::None);
    const std::size_t steps = transactions().size();
    drag({{150, 300}, {160, 310}, {170, 300}});
    EXPECT_EQ(canvas().selectedAnnotation(), nullptr);
    EXPECT_EQ(first->item().frame().y, f.y - 37);
    EXPECT_EQ(transactions().size(), steps);
    EXPECT_EQ(shown().size(), 3u);
}

TEST_F(AnnotationCanvasWidget, PaletteChangesApplyToTheSelectedAnnotationTheyFit) {
    HVNAnnotationView* line = stroke(Tool::Pencil, 2, Qt::red, {{100, 300}, {300, 300}});
    ASSERT_NE(line, nullptr);
    std::size_t steps = transactions().size();
    QFont big = canvas().font();
    big.setPointSize(20);
    canvas().setFont(big);
    canvas().setTextAlignment(2);
    EXPECT_EQ(transactions().size(), steps);
    canvas().setBrushColor(Qt::blue);
    EXPECT_EQ(line->item().foregroundColor(), (AnnotationColor{0, 0, 1, 1}));
    EXPECT_EQ(transactions().size(), ++steps);
    canvas().undo();
    EXPECT_EQ(line->item().foregroundColor(), (AnnotationColor{1, 0, 0, 1}));
    canvas().redo();

    canvas().setAnnotationTool(Tool::Text);
    press({400, 100});
    release({400, 100});
    auto* box = qobject_cast<HVNAnnotationTextView*>(canvas().selectedAnnotation());
    ASSERT_NE(box, nullptr);
    QTest::keyClicks(box->textField(), "abc");
    QTest::keyClick(box->textField(), Qt::Key_Return);
    steps = transactions().size();
    // Opened with the alignment chosen while the stroke was selected.
    EXPECT_EQ(box->textItem().textAlignment(), 2);
    EXPECT_EQ(box->textField()->document()->defaultTextOption().alignment(), Qt::AlignHCenter);
    canvas().setTextColor(Qt::green);
    EXPECT_EQ(box->textField()->palette().color(QPalette::Text), QColor(Qt::green));
    canvas().setTextAlignment(1);
    EXPECT_EQ(box->textField()->document()->defaultTextOption().alignment(), Qt::AlignRight);
    QFont bigger = big;
    bigger.setPointSize(24);
    canvas().setFont(bigger);
    EXPECT_EQ(box->textField()->font().pointSize(), 24);
    EXPECT_EQ(transactions().size(), steps + 3);
    EXPECT_EQ(line->item().foregroundColor(), (AnnotationColor{0, 0, 1, 1}));
    canvas().undo();
    canvas().undo();
    EXPECT_EQ(box->textField()->document()->defaultTextOption().alignment(), Qt::AlignHCenter);
    EXPECT_EQ(box->textField()->font().pointSize(), 20);
}

// The text tool opens a 70 x 49 box with its bottom 12 below the click,
// ready for typing; Return commits, and undo brings back the box's text
// from before (empty for a new box).
TEST_F(AnnotationCanvasWidget, TextToolOpensABoxAndReturnCommitsAnUndoableStep) {
    canvas().setAnnotationTool(Tool::Text);
    QTest::mouseDClick(window(), Qt::LeftButton, {}, {200, 300});
    ASSERT_EQ(shown().size(), 1u);  // the second click of a double click opens none
    auto* box = qobject_cast<HVNAnnotationTextView*>(shown()[0]);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->item().frame(), (AnnotationRect{200, 288, 70, 49}));
    EXPECT_EQ(box->geometry(), QRect(200, 600 - 288 - 49, 70, 49));
    EXPECT_TRUE(box->item().editing());
    EXPECT_EQ(focused(), box->textField());
    EXPECT_EQ(transactions().size(), 1u);

    type(QString(32, QLatin1Char('n')));
    EXPECT_FALSE(box->textItem().multiline());
    const double width = box->item().frame().width;
    type(QStringLiteral("o"));  // the 33rd
    EXPECT_TRUE(box->textItem().multiline());
    EXPECT_EQ(box->item().frame().width, width);
    QTest::keyClick(window(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(box->textField()->toPlainText().endsWith(QStringLiteral("o\n\n")));
    type(QStringLiteral("x"));
    EXPECT_EQ(transactions().size(), 1u);  // typing is no step
    QTest::keyClick(window(), Qt::Key_Return);
    const std::u16string typed = QString(32, QLatin1Char('n')).toStdU16String() + u"o\n\nx";
    EXPECT_EQ(box->textItem().text(), typed);
    EXPECT_FALSE(box->item().editing());
    EXPECT_EQ(transactions().size(), 2u);
    EXPECT_EQ(focused(), box);
    canvas().undo();
    EXPECT_EQ(box->textItem().text(), u"");
    EXPECT_EQ(box->textField()->toPlainText(), QString());
    canvas().redo();
    EXPECT_EQ(box->textItem().text(), typed);
    EXPECT_EQ(box->textField()->toPlainText(), QString::fromStdU16String(typed));
}

// Pressing elsewhere ends typing in a box the way Return does.
TEST_F(AnnotationCanvasWidget, LeavingABoxCommitsWhatWasTyped) {
    canvas().setAnnotationTool(Tool::Text);
    press({200, 300});
    release({200, 300});
    auto* box = qobject_cast<HVNAnnotationTextView*>(canvas().selectedAnnotation());
    ASSERT_NE(box, nullptr);
    type(QStringLiteral("left open"));
    stroke(Tool::Pencil, 2, Qt::red, {{400, 400}, {500, 450}});
    EXPECT_EQ(box->textItem().text(), u"left open");
    EXPECT_FALSE(box->item().editing());
    EXPECT_EQ(transactions().size(), 3u);
    canvas().undo();
    EXPECT_EQ(shown().size(), 1u);
    EXPECT_EQ(box->textItem().text(), u"left open");
}

// A colour picked while typing in a box that has earlier steps replays
// them; what is being typed stays.
TEST_F(AnnotationCanvasWidget, APaletteChangeWhileTypingKeepsTheTypedText) {
    canvas().setAnnotationTool(Tool::Text);
    press({200, 300});
    release({200, 300});
    auto* box = qobject_cast<HVNAnnotationTextView*>(canvas().selectedAnnotation());
    ASSERT_NE(box, nullptr);
    type(QStringLiteral("x"));
    QTest::keyClick(focused(), Qt::Key_Return);
    ASSERT_EQ(box->textItem().text(), u"x");
    QTest::keyClick(focused(), Qt::Key_Return);  // the box has the keys: editing again
    ASSERT_EQ(focused(), box->textField());
    QTest::keyClick(focused(), Qt::Key_End);
    type(QStringLiteral("yz"));
    canvas().setTextColor(Qt::blue);
    EXPECT_EQ(box->textField()->toPlainText(), QStringLiteral("xyz"));
    EXPECT_EQ(box->textItem().editorText(), u"xyz");
    EXPECT_EQ(focused(), box->textField());
    QTest::keyClick(focused(), Qt::Key_Return);
    EXPECT_EQ(box->textItem().text(), u"xyz");
    canvas().undo();
    EXPECT_EQ(box->textItem().text(), u"x");
    EXPECT_EQ(box->textField()->toPlainText(), QStringLiteral("x"));
}

TEST_F(AnnotationCanvasWidget, TheCursorComesFromTheAnnotationUnderThePointer) {
    HVNAnnotationView* line = stroke(Tool::Pencil, 2, Qt::red, {{100, 400}, {300, 200}});
    ASSERT_NE(line, nullptr);
    const AnnotationRect f = line->item().frame();
    struct Case {
        QPoint at;
        Qt::CursorShape shape;
    };
    const Case cases[] = {
        {{200, 300}, Qt::OpenHandCursor},
        {onScreen({f.maxX() - 3, f.y + f.height / 2}), Qt::SizeHorCursor},
        {onScreen({f.maxX() - 3, f.maxY() - 3}), Qt::SizeBDiagCursor},
        {{600, 100}, Qt::BitmapCursor},  // the pen
    };
    for (const auto& c : cases) {
        move(c.at);
        EXPECT_EQ(canvas().cursor().shape(), c.shape) << c.at.x() << ", " << c.at.y();
    }
    // While a drag moves it, the closed hand; while one resizes it, the
    // cursor of the band it started in.
    press({200, 300});
    move({205, 305});
    EXPECT_EQ(canvas().cursor().shape(), Qt::ClosedHandCursor);
    release({205, 305});
    const AnnotationRect g = line->item().frame();
    press(onScreen({g.maxX() - 3, g.y + g.height / 2}));
    move(onScreen({g.maxX() + 30, g.y + g.height / 2 + 40}));
    EXPECT_TRUE(line->item().resizing());
    EXPECT_EQ(canvas().cursor().shape(), Qt::SizeHorCursor);
    release(onScreen({g.maxX() + 30, g.y + g.height / 2 + 40}));
    EXPECT_EQ(line->item().frame(), (AnnotationRect{g.x, g.y, g.width + 33, g.height}));
    // While the saved-screenshot banner shows, the arrow everywhere.
    controller_.showWarningView(true);
    EXPECT_TRUE(controller_.isWarningViewShown());
    move({200, 300});
    EXPECT_EQ(canvas().cursor().shape(), Qt::ArrowCursor);
}

// After a save the overlay takes the mouse whatever the tool; touching the
// canvas hides the banner and gives the mouse back by the tool.
TEST_F(AnnotationCanvasWidget, TouchingTheCanvasHidesTheBannerAndRoutesTheMouseByTool) {
    struct Case {
        Tool tool;
        bool ignores;
    };
    const Case cases[] = {{Tool::None, true}, {Tool::Cursor, true}, {Tool::Pencil, false},
        {Tool::Marker, false}, {Tool::Text, false}};
    for (const auto& c : cases) {
        canvas().setAnnotationTool(c.tool);
        window()->setFlag(Qt::WindowTransparentForInput, false);
        controller_.showWarningView(true);
        press({700, 550});
        release({700, 550});
        EXPECT_FALSE(controller_.isWarningViewShown());
        EXPECT_EQ(controller_.ignoresMouseEvents(), c.ignores) << static_cast<int>(c.tool);
    }
    controller_.showWarningView(true);
    QTest::mouseClick(controller_.warningButton(), Qt::LeftButton);
    EXPECT_EQ(recorder_.folderClicks, 1);
    EXPECT_FALSE(controller_.isWarningViewShown());
}

}  // namespace
}  // namespace orvo
