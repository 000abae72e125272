// The annotation model's share of the canvas's timings, each beside what a
// Qt implementation would do in its place, in the same run:
// - a change after 1,000 strokes (target <= 16 ms): the move of one stroke
//   recorded as a snapshot, which replays the whole history; beside a
//   QUndoStack push of a move command over as many strokes; and the same
//   change after a history of 10,000 steps;
// - a mouse move over 200 annotations (target <= 4 ms): the cursor choice,
//   which asks every annotation under the pointer from the top; beside
//   QPainterPathStroker outlines tested with QPainterPath::contains;
// - a keystroke in a 2,000-character text box (target <= 4 ms): the edit
//   and the box's new size measured with Qt's text layout; beside a
//   QTextDocument laid out after the same edit.
// The widgets' share of the same three, through the canvas and its
// controller as the pointer and the keys reach them:
// - the change: a stroke among 1,000 dragged by a point, its release
//   recorded, the history replayed and the canvas's views rebuilt;
// - the mouse move: a hover over 200 drawn strokes, the canvas asking its
//   controller for the cursor;
// - the keystroke: a key typed into the editor of a 2,000-character box,
//   the box resized and its editor placed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTextCursor>
#include <QTextDocument>
#include <QUndoStack>

#include <memory>
#include <random>
#include <vector>

#include "Annotation/AnnotationTextMeasurerQt.h"
#include "Annotation/AnnotationTextModel.h"
#include "Annotation/AnnotationViewModel.h"
#include "Annotation/HVNAnnotationCanvas.h"
#include "Annotation/HVNAnnotationCanvasViewController.h"
#include "Annotation/HVNAnnotationTextView.h"
#include "Annotation/HVNAnnotationTransaction.h"
#include "Annotation/HVNAnnotationView.h"

namespace {

using namespace orvo;

class Shown : public HVNAnnotationTransactionManagerDelegate {
public:
    void didUpdateAnnotationTransactionsStack(const std::vector<AnnotationObject>& s) override {
        count = s.size();
    }
    std::size_t count = 0;
};

// A random walk of `points` points from a random start in 1920 x 1080.
AnnotationPath randomStroke(std::mt19937& random, int points, double width) {
    std::uniform_real_distribution<double> start(100, 1800);
    std::uniform_real_distribution<double> step(-6, 6);
    AnnotationPath path(width);
    AnnotationPoint p{start(random), start(random) * 0.55};
    path.moveTo(p);
    for (int i = 1; i < points; ++i) {
        p = {p.x + step(random), p.y + step(random)};
        path.lineTo(p);
    }
    return path;
}

QPainterPath toQt(const AnnotationPath& path) {
    QPainterPath q;
    for (const auto& item : path.items()) {
        if (item.element == AnnotationPath::Element::Move)
            q.moveTo(item.point.x, item.point.y);
        else if (item.element == AnnotationPath::Element::Line)
            q.lineTo(item.point.x, item.point.y);
        else
            q.closeSubpath();
    }
    return q;
}

std::vector<std::shared_ptr<AnnotationItem>> strokes(int count, int points) {
    std::mt19937 random(7);
    std::vector<std::shared_ptr<AnnotationItem>> items;
    for (int i = 0; i < count; ++i) {
        items.push_back(AnnotationItem::makeStroke(randomStroke(random, points, i % 2 ? 16 : 2),
            i % 2 ? 16 : 2, {1, 0.235, 0.043, 1}));
    }
    return items;
}

void BM_ChangeAfter1000Strokes(benchmark::State& state) {
    auto items = strokes(1000, 60);
    HVNAnnotationTransactionManager manager;
    Shown shown;
    manager.setDelegate(&shown);
    for (const auto& item : items)
        manager.addTransaction(HVNAnnotationTransaction::transactionWithObjects({item}));
    auto& moved = items[500];
    AnnotationRect home = moved->frame();
    double dx = 1;
    for (auto _ : state) {
        moved->setFrame({home.x + dx, home.y, home.width, home.height});
        manager.addTransaction(HVNAnnotationTransaction::transactionWithObjects({moved}));
        state.PauseTiming();
        // Undone, so the next change drops it and the history stays at 1,000.
        manager.undo();
        dx = -dx;
        state.ResumeTiming();
    }
    state.counters["shown"] = static_cast<double>(shown.count);
}

// The history is unlimited: 1,000 strokes each moved nine times, 10,000 steps.
void BM_ChangeAfter10000Steps(benchmark::State& state) {
    auto items = strokes(1000, 60);
    HVNAnnotationTransactionManager manager;
    Shown shown;
    manager.setDelegate(&shown);
    for (int round = 0; round < 10; ++round) {
        for (const auto& item : items) {
            AnnotationRect f = item->frame();
            item->setFrame({f.x + (round ? 3 : 0), f.y, f.width, f.height});
            manager.addTransaction(HVNAnnotationTransaction::transactionWithObjects({item}));
        }
    }
    auto& moved = items[500];
    AnnotationRect home = moved->frame();
    double dx = 1;
    for (auto _ : state) {
        moved->setFrame({home.x + dx, home.y, home.width, home.height});
        manager.addTransaction(HVNAnnotationTransaction::transactionWithObjects({moved}));
        state.PauseTiming();
        manager.undo();
        dx = -dx;
        state.ResumeTiming();
    }
    state.counters["steps"] = static_cast<double>(manager.transactions().size());
}

class MoveCommand : public QUndoCommand {
public:
    MoveCommand(std::vector<QRectF>& frames, int index, QRectF to)
        : frames_(frames), index_(index), from_(frames[index]), to_(to) {}
    void redo() override { frames_[index_] = to_; }
    void undo() override { frames_[index_] = from_; }

private:
    std::vector<QRectF>& frames_;
    int index_;
    QRectF from_, to_;
};

void BM_ChangeAfter1000Strokes_QUndoStack(benchmark::State& state) {
    std::vector<QRectF> frames(1000, QRectF(0, 0, 50, 50));
    QUndoStack stack;
    for (int i = 0; i < 1000; ++i)
        stack.push(new MoveCommand(frames, i, QRectF(i, i, 50, 50)));
    double dx = 1;
    for (auto _ : state) {
        stack.push(new MoveCommand(frames, 500, QRectF(500 + dx, 500, 50, 50)));
        state.PauseTiming();
        stack.undo();
        dx = -dx;
        state.ResumeTiming();
    }
}

// Pointer positions over the strokes' area: most lie in some frames.
std::vector<AnnotationPoint> pointerPath(int count) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> x(100, 1800);
    std::uniform_real_distribution<double> y(55, 990);
    std::vector<AnnotationPoint> points;
    for (int i = 0; i < count; ++i)
        points.push_back({x(random), y(random)});
    return points;
}

void BM_MouseMoveOver200Annotations(benchmark::State& state) {
    auto items = strokes(200, 150);
    for (auto& item : items)
        item->draw();
    items.back()->setSelection(true);
    auto pointer = pointerPath(1024);
    std::size_t at = 0;
    std::int64_t answered = 0;
    for (auto _ : state) {
        AnnotationPoint p = pointer[at++ % pointer.size()];
        AnnotationCursor cursor = AnnotationCursor::None;
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            if (!(*it)->frame().hasArea())
                continue;
            cursor = (*it)->correctCursorForPoint(p);
            if (cursor != AnnotationCursor::None)
                break;
        }
        answered += cursor != AnnotationCursor::None;
        benchmark::DoNotOptimize(cursor);
    }
    state.counters["answered"] = benchmark::Counter(static_cast<double>(answered),
        benchmark::Counter::kAvgIterations);
}

void BM_MouseMoveOver200Annotations_QPainterPathStroker(benchmark::State& state) {
    auto items = strokes(200, 150);
    std::vector<QPainterPath> outlines;
    std::vector<QRectF> frames;
    for (auto& item : items) {
        const AnnotationPath* shown = item->draw();
        QPainterPathStroker stroker;
        stroker.setWidth(2 * shown->lineWidth());
        stroker.setCapStyle(Qt::FlatCap);
        stroker.setJoinStyle(Qt::BevelJoin);
        outlines.push_back(stroker.createStroke(toQt(*shown)));
        AnnotationRect f = item->frame();
        frames.emplace_back(f.x, f.y, f.width, f.height);
    }
    auto pointer = pointerPath(1024);
    std::size_t at = 0;
    for (auto _ : state) {
        AnnotationPoint p = pointer[at++ % pointer.size()];
        bool hit = false;
        for (std::size_t i = outlines.size(); i-- > 0 && !hit;) {
            if (!frames[i].contains(p.x, p.y))
                continue;
            hit = outlines[i].contains(QPointF(p.x - frames[i].x(), p.y - frames[i].y()));
        }
        benchmark::DoNotOptimize(hit);
    }
}

std::u16string longText(std::size_t length) {
    static const std::u16string words = u"annotate the shared screen with words of many sizes ";
    std::u16string text;
    while (text.size() < length)
        text += words;
    text.resize(length);
    return text;
}

void BM_KeystrokeIn2000CharacterBox(benchmark::State& state) {
    AnnotationTextMeasurerQt measurer;
    auto box = AnnotationTextItem::makeAtPoint({200, 800}, {"Sans", 18}, {0, 0, 0, 1}, 0, measurer);
    box->setSelection(true);
    box->setEditing(true);
    // As wide as 32 characters typed on one line made it, then multi-line:
    // the text wraps at 224, as the document beside it does.
    AnnotationRect f = box->frame();
    box->setFrame({f.x, f.y, 248, f.height});
    box->setMultiline(true);
    box->setEditorText(longText(2000), 1000);
    bool insert = true;
    for (auto _ : state) {
        if (insert)
            box->insertText(u"x");
        else
            box->deleteBackward();
        insert = !insert;
    }
    state.counters["height"] = box->frame().height;
}

void BM_KeystrokeIn2000CharacterBox_QTextDocument(benchmark::State& state) {
    QTextDocument document;
    document.setDefaultFont(toQFont({"Sans", 18}));
    const std::u16string text = longText(2000);
    document.setPlainText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    document.setTextWidth(248 - 24);
    QTextCursor cursor(&document);
    cursor.setPosition(1000);
    bool insert = true;
    for (auto _ : state) {
        if (insert)
            cursor.insertText(QStringLiteral("x"));
        else
            cursor.deletePreviousChar();
        insert = !insert;
        benchmark::DoNotOptimize(document.size());
    }
}

// A shown 1920 x 1080 drawing area holding `count` strokes drawn through
// the canvas.
struct DrawnCanvas {
    explicit DrawnCanvas(int count, int points) {
        controller.resize(1920, 1080);
        controller.show();
        std::mt19937 random(7);
        HVNAnnotationCanvas& canvas = *controller.canvas();
        canvas.setAnnotationTool(HVNAnnotationToolType::Pencil);
        for (int i = 0; i < count; ++i) {
            canvas.setBrushThickness(i % 2 ? 16 : 2);
            canvas.createCanvasViewWithPath(randomStroke(random, points, i % 2 ? 16 : 2));
        }
        canvas.resetSelectedAnnotation();
        controller.grab();  // each stroke drawn once
    }
    HVNAnnotationCanvasViewController controller;
};

void sendMouse(QWidget* to, QEvent::Type type, QPointF local, Qt::MouseButtons buttons) {
    QMouseEvent e(type, local, to->mapToGlobal(local),
        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(to, &e);
}

void BM_CanvasChangeAfter1000Strokes(benchmark::State& state) {
    DrawnCanvas drawn(1000, 60);
    auto& manager = drawn.controller.transactionManager();
    HVNAnnotationView* moved = drawn.controller.displayedAnnotations()[500];
    // A point on its drawn line.
    const auto& line = *moved->item().displayedPath();
    const AnnotationPoint p = line.items()[line.items().size() / 2].point;
    const QPointF on(p.x, moved->height() - p.y);
    double dx = 1;
    for (auto _ : state) {
        sendMouse(moved, QEvent::MouseButtonPress, on, Qt::LeftButton);
        sendMouse(moved, QEvent::MouseMove, on + QPointF(dx, 0), Qt::LeftButton);
        sendMouse(moved, QEvent::MouseButtonRelease, on + QPointF(dx, 0), Qt::NoButton);
        // The repaint the change asks for.
        QCoreApplication::processEvents();
        state.PauseTiming();
        // Undone, so the next change drops it and the history stays at 1,000.
        drawn.controller.undo();
        dx = -dx;
        state.ResumeTiming();
    }
    state.counters["steps"] = static_cast<double>(manager.transactions().size());
    state.counters["shown"] = static_cast<double>(drawn.controller.displayedAnnotations().size());
}

void BM_CanvasMouseMoveOver200Annotations(benchmark::State& state) {
    DrawnCanvas drawn(200, 150);
    HVNAnnotationCanvas* canvas = drawn.controller.canvas();
    auto pointer = pointerPath(1024);
    std::size_t at = 0;
    for (auto _ : state) {
        AnnotationPoint p = pointer[at++ % pointer.size()];
        const QPoint q(static_cast<int>(p.x), canvas->height() - static_cast<int>(p.y));
        // Where Qt delivers it: the view under the pointer, which leaves it
        // to the canvas.
        QWidget* under = canvas->childAt(q);
        QWidget* to = under ? under : canvas;
        sendMouse(to, QEvent::MouseMove, to->mapFrom(canvas, QPointF(q)), Qt::NoButton);
        QCoreApplication::processEvents();
    }
    state.counters["shape"] = static_cast<double>(canvas->cursor().shape());
}

void BM_CanvasKeystrokeIn2000CharacterBox(benchmark::State& state) {
    HVNAnnotationCanvasViewController controller;
    controller.resize(1920, 1080);
    controller.show();
    HVNAnnotationCanvas& canvas = *controller.canvas();
    canvas.setFont(toQFont({"Sans", 18}));
    canvas.setAnnotationTool(HVNAnnotationToolType::Text);
    auto* box = static_cast<HVNAnnotationTextView*>(canvas.createTextViewAtPoint({200, 800}));
    AnnotationTextItem& model = box->textItem();
    AnnotationRect f = model.frame();
    model.setFrame({f.x, f.y, 248, f.height});
    model.setMultiline(true);
    model.setEditorText(longText(2000), 1000);
    box->syncFromModel();
    bool insert = true;
    for (auto _ : state) {
        QKeyEvent key(QEvent::KeyPress, insert ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier,
            insert ? QStringLiteral("x") : QString());
        QApplication::sendEvent(box->textField(), &key);
        QCoreApplication::processEvents();
        insert = !insert;
    }
    state.counters["height"] = model.frame().height;
    state.counters["length"] = static_cast<double>(model.editorText().size());
}

BENCHMARK(BM_ChangeAfter1000Strokes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangeAfter1000Strokes_QUndoStack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangeAfter10000Steps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MouseMoveOver200Annotations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MouseMoveOver200Annotations_QPainterPathStroker)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeIn2000CharacterBox)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeIn2000CharacterBox_QTextDocument)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasChangeAfter1000Strokes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasMouseMoveOver200Annotations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasKeystrokeIn2000CharacterBox)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The text layout and the widgets need an application; its windows go
    // to the offscreen platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
