/*
 * Checks the undo history of annotations. A transaction is a snapshot of one or more shared items;
 * the manager keeps a list of them and a current index, which is -1 when everything is undone.
 * Undo and redo move the index, replay the steps up to it onto the same item objects and report
 * the list to show to the delegate. That is why a test can look at an item it still holds after an
 * undo. Replay needs a delegate, so the fixture sets one before anything is recorded.
 */
#include "Annotation/AnnotationTextModel.h"
#include "Annotation/HVNAnnotationTransaction.h"
#include "support/AnnotationPrinters.h"
#include "support/FixedAdvanceMeasurer.h"

#include <gtest/gtest.h>

#include <optional>

namespace orvo {
namespace {

// Keeps the latest reported list and the number of reports; the count shows whether a call
// reported at all, which an unchanged list could not.
class Reports : public HVNAnnotationTransactionManagerDelegate {
public:
    void didUpdateAnnotationTransactionsStack(const std::vector<AnnotationObject>& shown) override {
        last = shown;
        ++count;
    }
    // Unset until the first report, so that no report can be told from a report of an empty list.
    std::optional<std::vector<AnnotationObject>> last;
    int count = 0;
};

class AnnotationUndo : public testing::Test {
protected:
    AnnotationUndo() { manager_.setDelegate(&reports_); }

    // An item with a frame and a colour but no path, which is enough here because a change of path
    // alone is not a step.
    std::shared_ptr<AnnotationItem> stroke(AnnotationRect frame) {
        auto item = std::make_shared<AnnotationItem>(frame);
        item->setForegroundColor(red_);
        return item;
    }
    // The state is captured when this is called, so a test changes the item first and records
    // afterwards.
    void record(std::initializer_list<AnnotationObject> objects) {
        manager_.addTransaction(HVNAnnotationTransaction::transactionWithObjects(objects));
    }

    HVNAnnotationTransactionManager manager_;
    Reports reports_;
    const AnnotationColor red_{1, 0.235, 0.043, 1};
    const AnnotationColor blue_{0, 0, 1, 1};
};

// A -> B -> A is three steps: undo goes back to B, not past it.
TEST_F(AnnotationUndo, ReturningToAnEarlierStateIsAStepOfItsOwn) {
    const AnnotationRect a{10, 10, 50, 50};
    const AnnotationRect b{80, 40, 50, 50};
    auto item = stroke(a);
    record({item});
    item->setFrame(b);
    record({item});
    item->setFrame(a);
    record({item});
    EXPECT_EQ(manager_.transactions().size(), 3u);
    EXPECT_EQ(manager_.currentIndex(), 2);
    // Index 2 becomes 1; replaying steps 0 and 1 leaves the item at b, and the next undo leaves
    // only step 0 with a.
    manager_.undo();
    EXPECT_EQ(item->frame(), b);
    manager_.undo();
    EXPECT_EQ(item->frame(), a);
    manager_.redo();
    manager_.redo();
    EXPECT_EQ(item->frame(), a);
    EXPECT_EQ(manager_.currentIndex(), 2);
}

// Against the current snapshot: what is ignored and what is a step.
TEST_F(AnnotationUndo, OnlyAChangeFromTheCurrentSnapshotIsRecorded) {
    struct Case {
        const char* name;
        void (*change)(AnnotationItem&);
        bool recorded;
    };
    const Case cases[] = {
        {"nothing", [](AnnotationItem&) {}, false},
        {"selection", [](AnnotationItem& i) { i.setSelection(true); }, false},
        {"editing", [](AnnotationItem& i) { i.setEditing(true); }, false},
        {"path", [](AnnotationItem& i) { i.setPath(AnnotationPath(4)); }, false},
        // (10.2, 10.2, 50, 50) and (10.6, 10.3, 50, 50) are both (10, 10, 51, 51).
        {"move within a whole point", [](AnnotationItem& i) { i.setFrame({10.6, 10.3, 50, 50}); }, false},
        {"move across a whole point", [](AnnotationItem& i) { i.setFrame({11.2, 10.2, 50, 50}); }, true},
        {"resize", [](AnnotationItem& i) { i.setFrame({10.2, 10.2, 52, 50}); }, true},
        {"foreground", [](AnnotationItem& i) { i.setForegroundColor({0, 0, 1, 1}); }, true},
        {"background", [](AnnotationItem& i) { i.setBackgroundColor({1, 1, 1, 0.4}); }, true},
        {"deletion", [](AnnotationItem& i) { i.setFrame({}); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The manager and the item are new for this case, so the first snapshot is the one the
        // change is compared with.
        HVNAnnotationTransactionManager manager;
        Reports reports;
        manager.setDelegate(&reports);
        auto item = stroke({10.2, 10.2, 50, 50});
        manager.addTransaction(HVNAnnotationTransaction::transactionWithObjects({item}));
        c.change(*item);
        manager.addTransaction(HVNAnnotationTransaction::transactionWithObjects({item}));
        EXPECT_EQ(manager.transactions().size(), c.recorded ? 2u : 1u);
        EXPECT_EQ(manager.currentIndex(), c.recorded ? 1 : 0);
        // A snapshot that is ignored is not reported either, so the count stays at 1.
        EXPECT_EQ(reports.count, c.recorded ? 2 : 1);
    }
}

TEST_F(AnnotationUndo, TextFontAndAlignmentAreRecorded) {
    test::FixedAdvanceMeasurer measurer;
    struct Case {
        const char* name;
        void (*change)(AnnotationTextItem&);
    };
    const Case cases[] = {
        {"text", [](AnnotationTextItem& t) { t.setText(u"hi"); }},
        {"font", [](AnnotationTextItem& t) { t.setFont({"Sans", 20}); }},
        {"alignment", [](AnnotationTextItem& t) { t.setTextAlignment(2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HVNAnnotationTransactionManager manager;
        Reports reports;
        manager.setDelegate(&reports);
        auto box = AnnotationTextItem::makeAtPoint({0, 40}, {"Sans", 18}, red_, 0, measurer);
        manager.addTransaction(HVNAnnotationTransaction::transactionWithObjects({box}));
        c.change(*box);
        manager.addTransaction(HVNAnnotationTransaction::transactionWithObjects({box}));
        ASSERT_EQ(manager.transactions().size(), 2u);
        // The first snapshot is put back whole, so all three properties are checked whichever one
        // was changed.
        manager.undo();
        EXPECT_EQ(box->text(), std::u16string());
        EXPECT_EQ(box->font(), (AnnotationFont{"Sans", 18}));
        EXPECT_EQ(box->textAlignment(), 0);
    }
}

TEST_F(AnnotationUndo, UndoAndRedoAtTheEnds) {
    struct Step {
        enum { Undo, Redo } op;
        int index;
        int reports;
        std::size_t shown;
    };
    // Two steps recorded (two reports), then:
    const Step steps[] = {
        {Step::Redo, 1, 2, 2},  // at the last one: nothing reported
        {Step::Undo, 0, 3, 1},
        {Step::Undo, -1, 4, 0},
        {Step::Undo, -1, 5, 0},  // again an empty list
        {Step::Redo, 0, 6, 1},
        {Step::Redo, 1, 7, 2},
        {Step::Redo, 1, 7, 2},
    };
    // The test holds no pointer to these strokes. After both are undone the reported list is
    // empty, so the redo from -1 works only because the history keeps the items alive.
    record({stroke({0, 0, 30, 30})});
    record({stroke({50, 0, 30, 30})});
    for (const auto& s : steps) {
        if (s.op == Step::Undo)
            manager_.undo();
        else
            manager_.redo();
        EXPECT_EQ(manager_.currentIndex(), s.index);
        EXPECT_EQ(reports_.count, s.reports);
        ASSERT_TRUE(reports_.last);
        EXPECT_EQ(reports_.last->size(), s.shown);
    }
}

TEST_F(AnnotationUndo, RecordingAfterUndoDropsTheUndoneSteps) {
    struct Case {
        int undos;
        std::size_t left;  // of three, before the new one
    };
    // One undo keeps steps 0 and 1, and the new step gets index 2. A fourth undo stops at -1, so
    // it leaves as little as the third.
    const Case cases[] = {{1, 2}, {2, 1}, {3, 0}, {4, 0}};
    for (const auto& c : cases) {
        HVNAnnotationTransactionManager manager;
        Reports reports;
        manager.setDelegate(&reports);
        std::vector<std::shared_ptr<AnnotationItem>> items;
        for (int i = 0; i < 3; ++i) {
            items.push_back(stroke({i * 40.0, 0, 30, 30}));
            manager.addTransaction(HVNAnnotationTransaction::transactionWithObjects({items.back()}));
        }
        for (int i = 0; i < c.undos; ++i)
            manager.undo();
        // A snapshot equal to an undone one is a new step too.
        manager.addTransaction(HVNAnnotationTransaction::transactionWithObjects({items[2]}));
        EXPECT_EQ(manager.transactions().size(), c.left + 1) << c.undos;
        EXPECT_EQ(manager.currentIndex(), static_cast<int>(c.left)) << c.undos;
        // The new step is the last, so redo changes nothing: the undone steps were removed, not
        // kept behind it.
        manager.redo();
        EXPECT_EQ(manager.currentIndex(), static_cast<int>(c.left)) << c.undos;
    }
}

TEST_F(AnnotationUndo, ClearAllIsUndoneAtOnce) {
    const AnnotationRect frames[] = {{0, 0, 30, 30}, {40, 0, 30, 30}, {80, 0, 30, 30}};
    std::vector<std::shared_ptr<AnnotationItem>> items;
    for (const auto& f : frames) {
        items.push_back(stroke(f));
        record({items.back()});
    }
    items[1]->setFrame({40, 60, 30, 30});
    record({items[1]});
    manager_.undo();  // the move is undone: clear all still takes its object
    manager_.recordClearAll();
    // Three strokes and the clear: the undone move was dropped when the clear was recorded,
    // otherwise there would be five.
    ASSERT_EQ(manager_.transactions().size(), 4u);
    EXPECT_EQ(manager_.currentTransaction()->objects().size(), 3u);
    ASSERT_TRUE(reports_.last);
    EXPECT_EQ(reports_.last->size(), 3u);  // still listed, with zero frames
    for (const auto& item : items)
        EXPECT_FALSE(item->frame().hasArea());
    // One undo is enough because the clear is a single transaction naming all three items.
    manager_.undo();
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i]->frame(), frames[i]) << i;
    EXPECT_EQ(reports_.last->size(), 3u);
}

TEST_F(AnnotationUndo, DeletedAnnotationStaysListedWithAZeroFrameAndUndoRestoresIt) {
    test::FixedAdvanceMeasurer measurer;
    auto box = AnnotationTextItem::makeAtPoint({100, 112}, {"Sans", 18}, red_, 2, measurer);
    record({box});
    box->setText(u"note");
    record({box});
    const AnnotationRect shown = box->frame();
    auto line = stroke({0, 0, 40, 40});
    record({line});
    box->setSelection(true);
    box->setEditing(true);
    // The erase sets the zero frame itself and is a step like the others; the box stays first in
    // the list because it was recorded before the line.
    manager_.recordErase(box);
    ASSERT_TRUE(reports_.last);
    ASSERT_EQ(reports_.last->size(), 2u);
    EXPECT_EQ((*reports_.last)[0], box);
    EXPECT_EQ(box->frame(), AnnotationRect{});
    // Recoloured while deleted: the undo brings back the recorded colour.
    box->setForegroundColor(blue_);
    box->setTextAlignment(0);
    // Going back replays the steps before the erase, among them the second snapshot of the box,
    // which overwrites the colour and alignment changed since.
    manager_.undo();
    EXPECT_EQ(box->frame(), shown);
    EXPECT_EQ(box->foregroundColor(), red_);
    EXPECT_EQ(box->text(), u"note");
    EXPECT_EQ(box->textAlignment(), 2);
    // Selection and editing are not part of a snapshot.
    EXPECT_TRUE(box->isSelected());
    EXPECT_TRUE(box->editing());
}

// An object joins the reported list with its first snapshot that has area, and a width of 0 has
// none even with a height of 30. A later zero frame does not take it out, as the erase test shows.
TEST_F(AnnotationUndo, AnnotationWithoutAreaIsNotReportedUntilItGetsOne) {
    auto item = stroke({10, 10, 0, 30});
    record({item});
    ASSERT_TRUE(reports_.last);
    EXPECT_TRUE(reports_.last->empty());
    item->setFrame({10, 10, 30, 30});
    record({item});
    EXPECT_EQ(reports_.last->size(), 1u);
}

// Display order is the order of first appearance; each object ends with the
// state of the last transaction naming it.
TEST_F(AnnotationUndo, ReplayKeepsFirstPlacesAndFirstStates) {
    auto first = stroke({0, 0, 30, 30});
    auto second = stroke({40, 0, 30, 30});
    record({first});
    record({second});
    // This snapshot holds y = 0 for the first item and the next one y = 90, because the frame is
    // changed between them.
    auto twice = HVNAnnotationTransaction::transactionWithObjects({first, second});
    first->setFrame({0, 90, 30, 30});
    auto moved = HVNAnnotationTransaction::transactionWithObjects({first});
    // The first item goes to 0, 90 and 0 again. Naming it repeatedly neither lists it twice nor
    // moves it behind the second.
    manager_.enumerateTransactions({twice, moved, twice});
    ASSERT_TRUE(reports_.last);
    EXPECT_EQ(*reports_.last, (std::vector<AnnotationObject>{first, second}));
    EXPECT_EQ(first->frame(), (AnnotationRect{0, 0, 30, 30}));
}

TEST_F(AnnotationUndo, NothingIsReplayedWithoutADelegate) {
    auto item = stroke({0, 0, 30, 30});
    manager_.setDelegate(nullptr);
    record({item});
    item->setFrame({5, 5, 30, 30});
    record({item});
    // Without a delegate the index still goes from 1 to 0, but the item keeps its latest frame.
    manager_.undo();
    EXPECT_EQ(item->frame(), (AnnotationRect{5, 5, 30, 30}));
    EXPECT_EQ(manager_.currentIndex(), 0);
    EXPECT_EQ(reports_.count, 0);
}

TEST_F(AnnotationUndo, CurrentIndexStaysWithinTheSteps) {
    record({stroke({0, 0, 30, 30})});
    // With one step recorded the valid range is -1 to 0, so -5 is raised to -1 and 1000 lowered to
    // 0.
    const std::pair<int, int> cases[] = {{-5, -1}, {-1, -1}, {0, 0}, {1, 0}, {1000, 0}};
    for (auto [set, got] : cases) {
        manager_.setCurrentIndex(set);
        EXPECT_EQ(manager_.currentIndex(), got) << set;
    }
}

}  // namespace
}  // namespace orvo
