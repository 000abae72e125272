// The participants panel's rebuild after a change in the meeting (the
// session's participant-state callback: buttons, the whole list, the visible
// cells, then one repaint), at 100 and 500 participants, on the offscreen
// platform, beside a QListView over a QStandardItemModel refilled with as many
// rows (names and a microphone check state) and repainted alike. Targets:
// <= 5 ms at 100 and <= 25 ms at 500.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QObject>
#include <QPointer>
#include <QStandardItemModel>
#include <QTranslator>

#include <memory>
#include <string>
#include <vector>

#include "Call/ParticipantsViewController.h"
#include "RatioReporter.h"

namespace {

using orvo::ConferenceParticipantRecord;

// Builds the same rows for a given count on every run, so both benchmarks start from equal data.
std::vector<ConferenceParticipantRecord> People(int count) {
    std::vector<ConferenceParticipantRecord> people;
    for (int i = 0; i < count; ++i) {
        // With 100 rows the first flag is true for row 0 alone, the second for 34 rows (0, 3, ...
        // 99) and the third for rows 49 and 99.
        people.push_back({QStringLiteral("Participant %1").arg(i), QStringLiteral("id-%1").arg(i),
                          i == 0, i % 3 == 0, i % 50 == 49});
    }
    return people;
}

// In-memory session with fixed permissions and no-op setters; the list changes through change()
// alone.
class Session final : public orvo::ParticipantsSession {
public:
    explicit Session(int count) : people_(People(count)) {}
    // Holds a single observer: a second call replaces the first, and removeObserver() clears it
    // whichever object is passed.
    void addObserver(QObject* o) override { observer_ = o; }
    void removeObserver(QObject*) override { observer_ = nullptr; }
    // Returns a copy of the whole vector, so a caller inside the timed loop pays for that copy
    // too.
    std::vector<ConferenceParticipantRecord> participants() const override { return people_; }
    bool isMuteAll() const override { return false; }
    bool canMuteAll() const override { return true; }
    bool canUnmuteAll() const override { return true; }
    void setMuteAll(bool) override {}
    bool canMuteOtherParticipant() const override { return true; }
    bool canUnmuteOtherParticipant() const override { return true; }
    void muteParticipantWithID(const QString&) override {}
    void unmuteParticipantWithID(const QString&) override {}
    bool isParticipantWithIDMuted(const QString&) const override { return false; }
    bool isAudioInputMuted() const override { return false; }
    void setAudioInputMuted(bool) override {}
    bool canLockRoom() const override { return true; }
    bool isRoomLocked() const override { return false; }
    void setLockRoom(bool) override {}
    bool isSelfParticipantConnected() const override { return true; }
    QString conferenceInviteLink() const override { return {}; }

    // One participant's mute flips, as a media-state change would.
    void change(int i) {
        // The index wraps, so with 100 people change(250) flips entry 50. The list must not be
        // empty, as the modulo would divide by zero.
        auto& p = people_[static_cast<std::size_t>(i) % people_.size()];
        p.isMuted = !p.isMuted;
        // The observer is stored as a QObject, so the callback interface is reached by a
        // cross-cast. With no observer, or one already destroyed, the cast yields null and only
        // the flag flips. The call is direct, so its work falls inside the timed iteration.
        if (auto* o = dynamic_cast<orvo::ParticipantsSessionObserver*>(observer_.data())) {
            o->callSessionControllerDidChangeParticipantState();
        }
    }

private:
    std::vector<ConferenceParticipantRecord> people_;
    // QPointer turns null when the observer is destroyed; the session does not own it.
    QPointer<QObject> observer_;
};

void BM_Rebuild_panel(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    auto session = std::make_shared<Session>(count);
    orvo::ParticipantsViewController view(std::make_unique<orvo::ParticipantsViewModel>(session));
    view.resize(320, 600);
    // repaint() does nothing on a hidden widget, so the view has to be shown first.
    view.show();
    // Paints once before timing, which keeps first-paint costs out of the loop.
    view.repaint();
    int i = 0;
    for (auto _ : state) {
        session->change(i++);
        // Paints synchronously, whereas update() would wait for an event loop that this loop does
        // not run.
        view.repaint();
    }
    // Guards against a good time measured on a list with missing rows.
    if (view.viewModel()->numberOfParticipants() != count) {
        state.SkipWithError("wrong row count");
    }
}

void BM_Rebuild_qtListView(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<ConferenceParticipantRecord> people = People(count);
    QStandardItemModel model;
    QListView view;
    // The view does not own the model; declared earlier, the model outlives it.
    view.setModel(&model);
    // Lets the view assume one size for all rows instead of measuring each.
    view.setUniformItemSizes(true);
    view.resize(320, 600);
    view.show();
    int i = 0;
    for (auto _ : state) {
        auto& p = people[static_cast<std::size_t>(i++) % people.size()];
        p.isMuted = !p.isMuted;
        // Deletes the previous iteration's items, which the model owns since appendRow().
        model.clear();
        for (const auto& person : people) {
            auto* item = new QStandardItem(person.isSelf ? person.displayName + " (Me)"
                                                         : person.displayName);
            item->setCheckable(!person.isMaintenance);
            item->setCheckState(person.isMuted ? Qt::Checked : Qt::Unchecked);
            item->setEditable(false);
            model.appendRow(item);
        }
        view.repaint();
    }
}

// Each Arg becomes part of the reported name, as in BM_Rebuild_panel/100, which main() uses to
// look up results.
BENCHMARK(BM_Rebuild_panel)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rebuild_qtListView)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform plugin on construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The program's English texts, as it runs with them.
    QTranslator english;
    if (english.load(QStringLiteral(":/i18n/orvo_en.qm"))) {
        // The application does not take ownership, so the translator lives in main() until the
        // benchmarks are done.
        QCoreApplication::installTranslator(&english);
    }
    zor::bench::RatioReporter reporter("participants panel", "QListView");
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    // Limits are in nanoseconds, whatever unit the benchmarks display: 5e6 is 5 ms.
    reporter.PrintTarget("rebuild at 100", "BM_Rebuild_panel/100", 5e6);
    reporter.PrintTarget("rebuild at 500", "BM_Rebuild_panel/500", 25e6);
    reporter.PrintRatio("rebuild at 500", "BM_Rebuild_panel/500", "BM_Rebuild_qtListView/500",
                        std::nullopt);
    return 0;
}
