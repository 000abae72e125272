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
#include <benchmark/benchmark.h>

#include <QGuiApplication>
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
#include "Annotation/HVNAnnotationTransaction.h"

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

BENCHMARK(BM_ChangeAfter1000Strokes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangeAfter1000Strokes_QUndoStack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangeAfter10000Steps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MouseMoveOver200Annotations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MouseMoveOver200Annotations_QPainterPathStroker)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeIn2000CharacterBox)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeIn2000CharacterBox_QTextDocument)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The text layout needs a GUI application; no window is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
