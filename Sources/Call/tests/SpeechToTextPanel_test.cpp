// The speech-to-text panel on the manual clock: the view model's enabling
// and reloads, the batches' timing and merging, how each operation of a
// batch is placed, following the bottom, Clear, the hidden side bar, time
// changes, the history-failure alert and the coordinator.
#include <gtest/gtest.h>

#include <PixelRules.h>
#include <QAccessible>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "App/Bridge/ZVTranscriptionManager.h"
#include "Call/ChatPanel.h"
#include "Call/SpeechToTextPanel.h"
#include "Core/Base/NotificationCenter.h"
#include "EnglishCatalog.h"

namespace orvo {
namespace {

using std::chrono::milliseconds;

// Joins the indexes in the order the container yields them: 3 and 4 become "3,4". The recorded
// calls below are compared as such texts.
QString indexesText(const ZVTextIndexes& indexes) {
    QStringList parts;
    for (const quint64 index : indexes) {
        parts.append(QString::number(index));
    }
    return parts.join(QLatin1Char(','));
}

// The engine side of a list: every edit succeeds.
struct Engine final : ZVTextManagerEditingManager {
    // An empty result carries no error, which is how success is told to the caller.
    ZVTextResult sendMessage(const QString&) override { return {}; }
    ZVTextResult replaceMessageWithID(std::int64_t, const QString&) override { return {}; }
    ZVTextResult deleteMessageWithID(std::int64_t) override { return {}; }
    ZVTextResult clear() override { return {}; }
};

// One object takes both delegate roles and writes into one list, so the order between them can be
// checked too, such as the reload coming before "started".
struct RecordingView final : SpeechToTextViewModelViewDelegate,
                             SpeechToTextViewModelCoordinatorDelegate {
    void viewModelDidUpdateItemsWithIndexes(const ZVTextIndexes& indexes) override {
        calls.append(QStringLiteral("update ") + indexesText(indexes));
    }
    void viewModelDidRemoveItemsWithIndexes(const ZVTextIndexes& indexes) override {
        calls.append(QStringLiteral("remove ") + indexesText(indexes));
    }
    void viewModelDidReloadItems() override { calls.append(QStringLiteral("reload")); }
    void speechToTextViewModelDidStart() override { calls.append(QStringLiteral("started")); }
    void speechToTextViewModelDidStop() override { calls.append(QStringLiteral("stopped")); }
    // Hands over the calls and leaves the list empty, so a check sees just what came since the one
    // before.
    QStringList take() { return std::exchange(calls, {}); }
    QStringList calls;
};

// The view hears of changes while the model is started and enabled. Changes made while it is
// disabled are not passed on one by one but make up a single reload at the next enabling. The
// steps in the table build on each other, so their order matters.
TEST(SpeechToTextViewModel, PassesChangesWhileEnabledAndReloadsOnceAfterwards) {
    const auto transcript = std::make_shared<ZVTextManagerCommunicator>();
    const auto engine = std::make_shared<Engine>();
    transcript->setEditingManager(engine);
    const auto model = SpeechToTextViewModel::create();
    RecordingView view;
    model->setViewDelegate(&view);
    model->setCoordinatorDelegate(&view);
    model->setTextManager(transcript);
    // Not started: nothing is heard.
    transcript->addMessageWithID(-1, QStringLiteral("ann"), QStringLiteral("one"), 0);
    EXPECT_TRUE(view.take().isEmpty());
    model->setEnabled(true);
    model->start();
    // The second start must add neither a reload nor a "started".
    model->start();
    // The caption filed before the start shows with one reload.
    EXPECT_EQ(view.take(), (QStringList{QStringLiteral("reload"), QStringLiteral("started")}));
    const struct {
        const char* step;
        std::function<void()> act;
        QStringList told;
    } rows[] = {
        {"add",
         [&] { transcript->addMessageWithID(-2, QStringLiteral("bob"), QStringLiteral("two"), 0); },
         {QStringLiteral("update 1")}},
        {"revise",
         [&] { transcript->updateMessageWithID(-1, QStringLiteral("one!")); },
         {QStringLiteral("update 0")}},
        {"disable", [&] { model->setEnabled(false); }, {}},
        {"add hidden",
         [&] { transcript->addMessageWithID(-3, QString(), QStringLiteral("x"), 0); },
         {}},
        {"revise hidden", [&] { transcript->updateMessageWithID(-3, QStringLiteral("y")); }, {}},
        {"disable again", [&] { model->setEnabled(false); }, {}},
        {"enable", [&] { model->setEnabled(true); }, {QStringLiteral("reload")}},
        {"enable again", [&] { model->setEnabled(true); }, {}},
        {"disable, enable",
         [&] {
             // Nothing changed in between, so enabling again has nothing to make up for and the
             // view is not reloaded.
             model->setEnabled(false);
             model->setEnabled(true);
         },
         {}},
        {"clear", [&] { model->clear(); }, {QStringLiteral("reload")}},
        {"clear empty", [&] { model->clear(); }, {}},
        {"stop",
         [&] {
             // The delegate hears of one stop although it is called twice.
             model->stop();
             model->stop();
         },
         {QStringLiteral("stopped")}},
        {"add stopped",
         [&] { transcript->addMessageWithID(-4, QString(), QStringLiteral("z"), 0); },
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.step);
        row.act();
        EXPECT_EQ(view.take(), row.told);
    }
    // The clear removed the earlier captions and the last one was added after the stop. The model
    // still reads it from the transcript: stopping ends the notices, not the access to the items.
    EXPECT_EQ(model->itemsCount(), 1u);
    // The caption was filed with an empty name, for which the item gives "Unknown".
    EXPECT_EQ(model->itemAtIndex(0)->author(), QStringLiteral("Unknown"));
    EXPECT_EQ(model->itemAtIndex(0)->content(), QStringLiteral("z"));
    EXPECT_FALSE(model->itemAtIndex(0)->icon());
    // An index past the end gives null, which a caller has to expect.
    EXPECT_EQ(model->itemAtIndex(1), nullptr);
    model->setMessagesGeneratorEnabled(true);
    EXPECT_TRUE(model->isMessagesGeneratorEnabled());
}

// A transcript the view reads, changed by the test alone.
class Transcript final : public SpeechToTextModelType {
public:
    quint64 itemsCount() const override { return count; }
    std::shared_ptr<const SpeechToTextItem> itemAtIndex(quint64 index) const override {
        if (index >= count) {
            return nullptr;
        }
        // Items are made on request from the index. The remainder gives three speakers in turn:
        // rows 0, 3 and 6 all belong to "Speaker 0".
        auto message = std::make_shared<ZVTextMessageObject>(
            -1, QStringLiteral("Speaker %1").arg(index % 3),
            QStringLiteral("caption %1 %2").arg(index).arg(text), 0);
        return std::make_shared<SpeechToTextItemProxy>(std::move(message));
    }
    void sendMessage(const QString&) override {}
    void replaceMessageAtIndex(quint64, const QString&) override {}
    void deleteMessageAtIndex(quint64) override {}
    void clear() override { ++clears; }
    bool isMessagesGeneratorEnabled() const override { return false; }
    void setMessagesGeneratorEnabled(bool) override {}
    quint64 count = 0;
    QString text;
    int clears = 0;
};

// A view over a plain transcript, with time under the test's control. With rows it starts out
// loaded and idle, so the first change a test sends runs at once.
struct Panel {
    explicit Panel(quint64 rows = 0) {
        transcript->count = rows;
        view = std::make_unique<SpeechToTextViewController>(transcript, clock);
        view->resize(300, 220);
        view->show();
        if (rows > 0) {
            // The view is told of the rows by a reload, because the transcript sends no notices. A
            // reload starts no batch.
            view->viewModelDidReloadItems();
        }
    }
    // The rows the view has taken in. While batches wait, this stays behind the transcript's
    // count.
    int shown() const { return view->rowCount(); }
    QScrollBar& bar() const { return *view->tableView()->verticalScrollBar(); }
    void advance(int ms) { clock.advance(milliseconds(ms)); }

    // The clock and the transcript stand before the view because it is built on both: members are
    // destroyed in reverse order, so the view goes first.
    ManualAppClock clock;
    std::shared_ptr<Transcript> transcript = std::make_shared<Transcript>();
    std::unique_ptr<SpeechToTextViewController> view;
};

// A change that meets an idle view runs at once and opens a period of 500 ms, in which further
// changes queue. New rows fade in during the first 200 ms. At the end of the period the queue runs
// as one batch and opens the next period; with an empty queue the view becomes idle. So the
// changes at 100 and 150 both appear at 500, and the one at 1600 appears immediately.
TEST(SpeechToTextViewController, BatchesRunAtOnceThenEveryHalfSecondWithTheirFade) {
    Panel panel;
    const auto add = [&](std::initializer_list<quint64> indexes) {
        // The transcript grows before the view is told, so the new items can be read when their
        // rows are made.
        panel.transcript->count += indexes.size();
        panel.view->viewModelDidUpdateItemsWithIndexes(ZVTextIndexes(indexes));
    };
    const struct {
        int at;
        std::function<void()> act;
        int shown;
        bool busy;
        bool animating;
        // Counts operations, not rows: the two updates at 100 and 150 are merged into one.
        std::size_t queued;
    } rows[] = {
        {0, [&] { add({0}); }, 1, true, true, 0},
        {100, [&] { add({1}); }, 1, true, true, 1},
        {150, [&] { add({2}); }, 1, true, true, 1},
        {199, {}, 1, true, true, 1},
        {200, {}, 1, true, false, 1},
        {499, {}, 1, true, false, 1},
        {500, {}, 3, true, true, 0},
        {650, [&] { add({3}); }, 3, true, true, 1},
        {700, {}, 3, true, false, 1},
        {1000, {}, 4, true, true, 0},
        {1500, {}, 4, false, false, 0},
        {1600, [&] { add({4}); }, 5, true, true, 0},
        {2100, {}, 5, false, false, 0},
    };
    int now = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.at);
        // Advances by the difference between two steps, after which the step's change is made. The
        // times in the table are therefore counted from the start.
        panel.advance(row.at - now);
        now = row.at;
        if (row.act) {
            row.act();
        }
        EXPECT_EQ(panel.shown(), row.shown);
        EXPECT_EQ(panel.view->isBusy(), row.busy);
        EXPECT_EQ(panel.view->isAnimating(), row.animating);
        const auto* queued = panel.view->pendingOperations();
        // There may be no queue at all, which counts as zero operations.
        EXPECT_EQ(queued ? queued->size() : 0u, row.queued);
    }
}

// The first update runs at once and keeps the view busy, so the other five calls meet the queue.
// Updates {1} and {2, 1} join into {1, 2}, and the removals {0} and {1} into {0, 1}. The last
// update {0} does not join the first operation, since a removal stands between them: moving it
// ahead would make index 0 mean another row.
TEST(SpeechToTextViewController, MergesOnlyIntoALastOperationOfTheSameKind) {
    Panel panel(4);
    panel.view->viewModelDidUpdateItemsWithIndexes({3});
    panel.view->viewModelDidUpdateItemsWithIndexes({1});
    panel.view->viewModelDidUpdateItemsWithIndexes({2, 1});
    panel.view->viewModelDidRemoveItemsWithIndexes({0});
    panel.view->viewModelDidRemoveItemsWithIndexes({1});
    panel.view->viewModelDidUpdateItemsWithIndexes({0});
    const auto* queued = panel.view->pendingOperations();
    ASSERT_NE(queued, nullptr);
    ASSERT_EQ(queued->size(), 3u);
    EXPECT_EQ((*queued)[0].indexSet, (std::set<quint64>{1, 2}));
    EXPECT_FALSE((*queued)[0].isRemove);
    EXPECT_EQ((*queued)[1].indexSet, (std::set<quint64>{0, 1}));
    EXPECT_TRUE((*queued)[1].isRemove);
    EXPECT_EQ((*queued)[2].indexSet, (std::set<quint64>{0}));
    EXPECT_FALSE((*queued)[2].isRemove);
}

// An index in an update has no fixed meaning: below the current row count it redraws a row, from
// the count on it inserts one. The count is taken when the operation itself begins. In "new,
// removal, new", three rows grow to four by index 3, the removal makes them three, and index 3 is
// again an insertion.
TEST(SpeechToTextViewController, EachOperationIsPlacedAgainstTheRowsAtItsOwnStart) {
    struct Op {
        bool remove;
        ZVTextIndexes indexes;
    };
    const struct {
        const char* name;
        std::vector<Op> operations;
        // The transcript's count after the whole list of operations. It is set before the first
        // one is sent, so the view cannot rely on it to place the earlier ones.
        quint64 modelAfter;
        std::vector<int> inserted;
        std::vector<int> removed;
        std::vector<int> reloaded;
    } rows[] = {
        {"revision", {{false, {1}}}, 3, {}, {}, {1}},
        {"new captions", {{false, {3, 4}}}, 5, {3, 4}, {}, {}},
        {"revision and new", {{false, {2, 3}}}, 4, {3}, {}, {2}},
        {"removal then new", {{true, {0}}, {false, {2}}}, 3, {2}, {0}, {}},
        {"new, removal, new", {{false, {1, 3}}, {true, {0}}, {false, {3}}}, 4, {3, 3}, {0}, {1}},
        {"removals past the end", {{true, {7, 2}}}, 2, {}, {2}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Panel panel(3);
        // A running batch, so the operations queue behind it.
        panel.view->viewModelDidUpdateItemsWithIndexes({2});
        ASSERT_TRUE(panel.view->isBusy());
        QAbstractItemModel& table = *panel.view->tableView()->model();
        std::vector<int> inserted;
        std::vector<int> removed;
        std::vector<int> reloaded;
        // Connected after the running batch has made its change, so that change is not recorded.
        // Noting the first row alone is enough because rows are expected one signal at a time: {3,
        // 4} stands for two insertions.
        QObject::connect(&table, &QAbstractItemModel::rowsInserted,
                         [&](const QModelIndex&, int first, int) { inserted.push_back(first); });
        QObject::connect(&table, &QAbstractItemModel::rowsRemoved,
                         [&](const QModelIndex&, int first, int) { removed.push_back(first); });
        QObject::connect(
            &table, &QAbstractItemModel::dataChanged,
            [&](const QModelIndex& first, const QModelIndex&) { reloaded.push_back(first.row()); });
        panel.transcript->count = row.modelAfter;
        for (const Op& op : row.operations) {
            if (op.remove) {
                panel.view->viewModelDidRemoveItemsWithIndexes(op.indexes);
            } else {
                panel.view->viewModelDidUpdateItemsWithIndexes(op.indexes);
            }
        }
        // One millisecond before the period ends nothing may have moved; the next one runs the
        // whole queue.
        panel.advance(499);
        EXPECT_TRUE(inserted.empty() && removed.empty() && reloaded.empty());
        panel.advance(1);
        EXPECT_EQ(inserted, row.inserted);
        EXPECT_EQ(removed, row.removed);
        EXPECT_EQ(reloaded, row.reloaded);
        // Index 7 in the last case is past the end and must be passed over, so three rows become
        // two, not one.
        EXPECT_EQ(static_cast<quint64>(panel.shown()), row.modelAfter);
    }
}

// The list follows new captions when it is less than a few points from its end and no row is
// pressed. Otherwise the position must stay where the reader left it.
TEST(SpeechToTextViewController, FollowsTheBottomOnlyWhenAtItAndNotHeld) {
    const struct {
        const char* name;
        int scrolledUpBy;
        bool held;
        bool follows;
    } rows[] = {
        {"at the bottom", 0, false, true},
        {"within 3 points", 2, false, true},
        {"scrolled up", 40, false, false},
        {"row held", 0, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Panel panel(30);
        // The range has to be well above the 40 points scrolled back below, or the position would
        // be cut off at the top.
        ASSERT_GT(panel.bar().maximum(), 100);
        ASSERT_EQ(panel.bar().value(), panel.bar().maximum());
        panel.bar().setValue(panel.bar().maximum() - row.scrolledUpBy);
        const int before = panel.bar().value();
        QWidget* viewport = panel.view->tableView()->viewport();
        if (row.held) {
            // The button stays down while the batch runs and is released further below, so that
            // the press does not reach beyond its own row of the table.
            QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(20, 20));
        }
        // Holding a row makes this false even when the list stands at its very end.
        EXPECT_EQ(panel.view->isNearBottom(), row.follows);
        panel.transcript->count = 32;
        panel.view->viewModelDidUpdateItemsWithIndexes({30, 31});
        panel.advance(100);
        if (row.follows) {
            // Half way through the 200 ms the list has already moved, so the scrolling goes along
            // with the fade and does not wait for it.
            EXPECT_GT(panel.bar().value(), before);
        }
        panel.advance(100);
        if (row.follows) {
            EXPECT_EQ(panel.bar().value(), panel.bar().maximum());
        } else {
            EXPECT_EQ(panel.bar().value(), before);
            // The new rows made the range longer while the position stayed, so the list is no
            // longer at its end.
            EXPECT_LT(panel.bar().value(), panel.bar().maximum());
        }
        if (row.held) {
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(20, 20));
        }
        // The shadow shows only with rows scrolled out at the top.
        EXPECT_TRUE(panel.view->topShadowView()->isVisible());
        // Two points from the top still count as the top.
        panel.bar().setValue(2);
        EXPECT_FALSE(panel.view->topShadowView()->isVisible());
    }
    // With no rows there is nothing scrolled out and nothing to clear.
    Panel empty;
    EXPECT_FALSE(empty.view->topShadowView()->isVisible());
    EXPECT_FALSE(empty.view->clearButton()->isEnabled());
}

// The opacity grows evenly with time: 96 of 200 ms give 0.48. From 200 ms on the row stays opaque.
TEST(SpeechToTextViewController, NewRowsFadeInOverTheGroup) {
    Panel panel;
    const QColor cell(200, 0, 0);
    panel.view->setCellBackgroundColor(cell);
    panel.transcript->count = 1;
    panel.view->viewModelDidUpdateItemsWithIndexes({0});
    QWidget& viewport = *panel.view->tableView()->viewport();
    const QRect row =
        panel.view->tableView()->visualRect(panel.view->tableView()->model()->index(0, 0));
    // The sampled square is 8 points high and lies around the middle, so the row needs some
    // height.
    ASSERT_GT(row.height(), 20);
    const QColor base = viewport.palette().color(QPalette::Base);
    // Left of the icon: the cell's own background, faded in with the row.
    const QRectF edge(row.left(), row.center().y() - 4, 8, 8);
    const struct {
        int at;
        double alpha;
    } rows[] = {{0, 0}, {96, 0.48}, {192, 0.96}, {200, 1}, {700, 1}};
    int now = 0;
    for (const auto& step : rows) {
        SCOPED_TRACE(step.at);
        panel.advance(step.at - now);
        now = step.at;
        const QImage image = viewport.grab().toImage();
        QColor expected = cell;
        // The expected pixel is the cell's colour at this opacity laid over the list's base. On a
        // white base, red at 0.48 would be 0.48 x 200 + 0.52 x 255, about 229.
        expected.setAlphaF(step.alpha);
        EXPECT_TRUE(
            zvcontrols::test::regionIs(image, edge, zvcontrols::test::over(expected, base)));
    }
}

// The two rows belong to "Speaker 0" and "Speaker 1", whose initials differ. Both therefore get
// the default background and not a colour from the sequence for shared initials.
TEST(SpeechToTextViewController, PaintsTheSpeakersIconInItsColour) {
    Panel panel(2);
    panel.advance(1000);
    QListView& table = *panel.view->tableView();
    for (const QColor& color : {QColor(0, 120, 0), QColor(30, 30, 160)}) {
        SCOPED_TRACE(color.name().toStdString());
        // The new colour must reach rows already on show: the test sends no reload between this
        // call and the picture.
        panel.view->setIconImageDefaultBackgroundColor(color);
        const QImage image = table.viewport()->grab().toImage();
        for (const int row : {0, 1}) {
            const QRect rect = table.visualRect(table.model()->index(row, 0));
            // The icon's top-left corner, above and left of its initials; the
            // second row is one separator line lower.
            const QRectF corner(rect.left() + 8, rect.top() + 6 + row, 8, 7);
            EXPECT_TRUE(zvcontrols::test::regionIs(image, corner, color)) << row;
        }
    }
}

// The panel as the coordinator builds it, over the real transcript list and with edits accepted.
// The list is handed over before the view is made, and the view is shown before the start, so the
// first captions meet a laid-out list.
struct Coordinated {
    Coordinated() {
        transcript->setEditingManager(engine);
        coordinator.setSpeechToTextInterface(transcript);
        view = coordinator.createRootViewController();
        view->resize(300, 220);
        view->show();
        coordinator.start();
    }
    ManualAppClock clock;
    SpeechToTextCoordinator coordinator{clock};
    std::shared_ptr<ZVTextManagerCommunicator> transcript =
        std::make_shared<ZVTextManagerCommunicator>();
    std::shared_ptr<Engine> engine = std::make_shared<Engine>();
    // Points to the panel that the coordinator handed out; it is not deleted here.
    SpeechToTextViewController* view = nullptr;
};

TEST(SpeechToTextPanel, ClearEmptiesTheListInOneReload) {
    Coordinated panel;
    for (int i = 1; i <= 3; ++i) {
        panel.transcript->addMessageWithID(-i, QStringLiteral("ann"), QStringLiteral("c"), 0);
    }
    // The first caption appears at once and the other two at 500 ms. After a second no batch is
    // left running.
    panel.clock.advance(milliseconds(1000));
    ASSERT_EQ(panel.view->rowCount(), 3);
    EXPECT_TRUE(panel.view->clearButton()->isEnabled());
    // Watched from here on, so the insertion of the three rows is not part of the counts.
    QSignalSpy resets(panel.view->tableView()->model(), &QAbstractItemModel::modelReset);
    QSignalSpy removals(panel.view->tableView()->model(), &QAbstractItemModel::rowsRemoved);
    QTest::mouseClick(panel.view->clearButton(), Qt::LeftButton);
    EXPECT_EQ(panel.view->rowCount(), 0);
    // Clearing resets the table in one step and at once, without a removal per row and without
    // waiting for a batch.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(removals.count(), 0);
    EXPECT_FALSE(panel.view->clearButton()->isEnabled());
    // An emptied panel is still a running one.
    EXPECT_TRUE(panel.coordinator.isActive());
}

// While the panel is inactive, 40 captions and their 40 revisions reach the list but not the view.
// Activating makes up for them with one reset. The clock is not moved, so no row may depend on a
// batch.
TEST(SpeechToTextPanel, CaptionsWhileHiddenAppearAtOnceWhenShown) {
    Coordinated panel;
    panel.coordinator.setActive(false);
    for (int i = 1; i <= 40; ++i) {
        panel.transcript->addMessageWithID(-i, QStringLiteral("ann"), QStringLiteral("c"), 0);
        panel.transcript->updateMessageWithID(-i, QStringLiteral("caption"));
    }
    EXPECT_EQ(panel.view->rowCount(), 0);
    EXPECT_FALSE(panel.view->isBusy());
    QSignalSpy resets(panel.view->tableView()->model(), &QAbstractItemModel::modelReset);
    panel.coordinator.setActive(true);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(panel.view->rowCount(), 40);
    QScrollBar* bar = panel.view->tableView()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    // After a reload the list stands at its end, where the newest caption is.
    EXPECT_EQ(bar->value(), bar->maximum());
}

// The times in the rows depend on the zone, the clock and the locale, so a change of any of these
// must redraw them although no caption changed. A hidden view does no such work.
TEST(SpeechToTextPanel, TimeChangesRedrawEveryShownRow) {
    Coordinated panel;
    panel.transcript->addMessageWithID(-1, QStringLiteral("ann"), QStringLiteral("c"), 0);
    panel.transcript->addMessageWithID(-2, QStringLiteral("bob"), QStringLiteral("d"), 0);
    panel.clock.advance(milliseconds(1000));
    ASSERT_EQ(panel.view->rowCount(), 2);
    for (const char* name :
         {"NSSystemTimeZoneDidChangeNotification", "NSSystemClockDidChangeNotification",
          "NSCurrentLocaleDidChangeNotification"}) {
        SCOPED_TRACE(name);
        for (const bool visible : {true, false}) {
            panel.view->setVisible(visible);
            // A new spy for each pass, made after the visibility is set, so it counts only what
            // the notice itself sets off.
            QSignalSpy changed(panel.view->tableView()->model(), &QAbstractItemModel::dataChanged);
            NotificationCenter::defaultCenter().post(QString::fromLatin1(name));
            // Stops here on a wrong count, because the next lines read the first signal. One
            // signal covers both rows, from 0 to 1.
            ASSERT_EQ(changed.count(), visible ? 1 : 0);
            if (visible) {
                EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
                EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
            }
        }
    }
}

// The coordinator can be started, stopped and started again with another transcript. The panel and
// the view model outlive the stop, while the tie to the transcript does not.
TEST(SpeechToTextPanel, CoordinatorStartsStopsAndKeepsItsPanel) {
    // Declared ahead of the coordinator, so it is still there when the coordinator is destroyed.
    struct Delegate final : SpeechToTextCoordinatorDelegate {
        void speechToTextDidStart() override { told.append(QStringLiteral("start")); }
        void speechToTextDidStop() override { told.append(QStringLiteral("stop")); }
        QStringList told;
    } delegate;
    ManualAppClock clock;
    SpeechToTextCoordinator coordinator(clock);
    coordinator.setDelegate(&delegate);
    EXPECT_FALSE(coordinator.isActive());
    auto first = std::make_shared<ZVTextManagerCommunicator>();
    coordinator.setSpeechToTextInterface(first);
    coordinator.start();
    // No panel was asked for before the start, so starting has to make it.
    SpeechToTextViewController* root = coordinator.rootViewController();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(coordinator.isActive());
    // The transcript reports to the view model through a weak pointer, and so does not keep it
    // alive.
    EXPECT_EQ(first->delegate().lock(), coordinator.viewModel());
    coordinator.stop();
    // After the stop the old transcript must report to nobody, and the view model must have let go
    // of it as well.
    EXPECT_EQ(first->delegate().lock(), nullptr);
    EXPECT_EQ(coordinator.viewModel()->textManager(), nullptr);
    auto second = std::make_shared<ZVTextManagerCommunicator>();
    coordinator.setSpeechToTextInterface(second);
    coordinator.start();
    EXPECT_EQ(coordinator.rootViewController(), root);
    // Asking for a panel again returns the existing one, so pointers to it held elsewhere remain
    // valid.
    EXPECT_EQ(coordinator.createRootViewController(), root);
    EXPECT_EQ(second->delegate().lock(), coordinator.viewModel());
    EXPECT_EQ(delegate.told, (QStringList{QStringLiteral("start"), QStringLiteral("stop"),
                                          QStringLiteral("start")}));
}

// Both panels are fed by one text manager, and the sign of the id decides: 7 goes to the chat and
// -3 to the transcript. In the chat text "&amp;" is decoded to "&" while the tags stay as typed.
TEST(CallTextPanels, CaptionsGoToTheTranscriptAndMessagesToTheChat) {
    // Has to stay in place to the end, since the button names compared below are the English
    // texts.
    const test::EnglishCatalog english;
    ManualAppClock clock;
    const auto text = ZVTextManager::create(nullptr);
    ChatViewController chat(ChatViewModel::create(text->chatInterface()), clock);
    SpeechToTextCoordinator coordinator(clock);
    coordinator.setSpeechToTextInterface(text->sttInterface());
    SpeechToTextViewController* transcript = coordinator.createRootViewController();
    transcript->resize(300, 220);
    transcript->show();
    coordinator.start();
    QSignalSpy inserted(transcript->tableView()->model(), &QAbstractItemModel::rowsInserted);
    text->OnIncomingMsg("ann", 7, "<b>hi</b> &amp; bye");
    text->OnIncomingMsg("", -3, "first words");
    clock.advance(milliseconds(200));
    // The caption's row exists but its batch is still in its 500 ms, so the revision queues. It
    // must change that row and not insert a second one.
    text->OnIncomingMsgEdited(-3, "first words, revised");
    clock.advance(milliseconds(1000));
    const QAbstractItemModel& chatRows = *chat.tableView()->model();
    ASSERT_EQ(chatRows.rowCount(), 1);
    EXPECT_EQ(chatRows.index(0, 0).data().toString(), QStringLiteral("<b>hi</b> & bye"));
    ASSERT_EQ(transcript->rowCount(), 1);
    EXPECT_EQ(inserted.count(), 1);
    const QString row = transcript->tableView()->model()->index(0, 0).data().toString();
    // The beginning and the end are compared apart, so what stands between them can vary. The
    // empty name appears as "Unknown".
    EXPECT_TRUE(row.startsWith(QStringLiteral("Unknown, "))) << row.toStdString();
    EXPECT_TRUE(row.endsWith(QStringLiteral(": first words, revised"))) << row.toStdString();
    // Assistive technology reads the controls and the rows.
    const auto name = [](QObject* object) {
        return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
    };
    EXPECT_EQ(name(transcript->clearButton()), QStringLiteral("Clear"));
    EXPECT_EQ(name(chat.sendButton()), QStringLiteral("Send"));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(transcript->tableView());
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->childCount(), 1);
    // The last child of the list is its single row, and it must be read out with the same text
    // that the model gives.
    EXPECT_EQ(list->child(list->childCount() - 1)->text(QAccessible::Name), row);
    // The Clear button works from the keyboard.
    transcript->clearButton()->setFocus();
    // A space pressed on the focused button has to do the same as a click. It clears the
    // transcript and leaves the chat message alone.
    QTest::keyClick(transcript->clearButton(), Qt::Key_Space);
    EXPECT_EQ(transcript->rowCount(), 0);
    EXPECT_EQ(chatRows.rowCount(), 1);
}

// A failed save shows an alert that leads to a folder chooser. A chosen folder becomes the storage
// root and the save is tried again; another failure starts the same round anew, and a cancelled
// chooser ends it. With "/a", one failure and then "/b" there are two alerts and two retries.
TEST(SpeechToTextViewModel, HistoryFailureAsksForAFolderAndRetries) {
    const struct {
        const char* name;
        std::vector<std::optional<QString>> picks;  // per alert shown
        // So many of the first retries fail. In the last case the limit of 5 is not reached, since
        // the cancel ends the round after one retry.
        int failingRetries;
        int alerts;
        int retries;
        // The folder is changed before the retry and is not put back: "/a" remains although saving
        // there failed and the next choice was cancelled.
        const char* folder;
    } rows[] = {
        {"cancelled", {std::nullopt}, 0, 1, 0, "/old"},
        {"picked, saved", {QStringLiteral("/new")}, 0, 1, 1, "/new"},
        {"picked, failed once", {QStringLiteral("/a"), QStringLiteral("/b")}, 1, 2, 2, "/b"},
        {"failed, then cancelled", {QStringLiteral("/a"), std::nullopt}, 5, 2, 1, "/a"},
    };
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ZVTranscriptionManager transcription(nullptr);
        transcription.setStorageRoot(QStringLiteral("/old"));
        const auto model = SpeechToTextViewModel::create();
        model->setTranscriptionManager(&transcription);
        int alerts = 0;
        int retries = 0;
        std::vector<QString> messages;
        std::vector<QString> choosersFrom;
        SpeechToTextHistoryUi ui;
        ui.showAlert = [&](const QString& title, const QString& message, const QString& caption,
                           const QString& first, std::function<void()> choose,
                           const QString& second) {
            ++alerts;
            messages.push_back(message);
            EXPECT_FALSE(title.isEmpty() || caption.isEmpty() || first.isEmpty() ||
                         second.isEmpty());
            // Stands for a press on the first button. As it is called right here, the whole chain
            // of alerts, choices and retries is over when the first call returns, and the counts
            // can be read straight after it.
            choose();
        };
        std::size_t pick = 0;
        ui.chooseDirectory = [&](const QString& from) -> std::optional<QString> {
            choosersFrom.push_back(from);
            // Once the planned picks are used up the chooser counts as cancelled, so an unexpected
            // further alert ends the chain instead of reading past the list.
            return pick < row.picks.size() ? row.picks[pick++] : std::nullopt;
        };
        model->setHistoryUi(ui);
        ZVTextManagerCommunicator list;
        // Reports the first failure. The function passed along is the save to repeat, so the first
        // attempt is not among the retries.
        model->didFailedToSaveHistory(list, AppError{}, [&]() -> ZVTextResult {
            ++retries;
            if (retries <= row.failingRetries) {
                return AppError{QStringLiteral("ZVTextManagerErrorDomain"), 1, {}};
            }
            return std::nullopt;
        });
        EXPECT_EQ(alerts, row.alerts);
        EXPECT_EQ(retries, row.retries);
        EXPECT_EQ(transcription.storageRoot(), QString::fromLatin1(row.folder));
        ASSERT_FALSE(messages.empty());
        // The alert names the folder in use when the save failed, so the user knows which one to
        // replace.
        EXPECT_TRUE(messages[0].contains(QStringLiteral("/old"))) << messages[0].toStdString();
        EXPECT_FALSE(choosersFrom.empty());
        EXPECT_EQ(choosersFrom[0], QStringLiteral("/old"));
    }
}

}  // namespace
}  // namespace orvo
