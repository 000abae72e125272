// The call's text panels on the offscreen platform, each step shown and
// painted: one chat message arriving at 1,000 messages (the list reloads and
// scrolls to it), and one transcript caption batch at 5,000 rows (inserted,
// its fade and settle run on the manual clock). Beside each, a QListWidget
// of as many rows taking one more row, scrolled to and painted the same way.
// Targets: a chat message <= 5 ms, a transcript batch <= 8 ms.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>

#include <chrono>
#include <memory>

#include "App/Bridge/ZVTextManager.h"
#include "Call/ChatPanel.h"
#include "Call/SpeechToTextPanel.h"
#include "Core/Base/AppClock.h"
#include "RatioReporter.h"

namespace {

constexpr int kChatMessages = 1000;
constexpr int kTranscriptRows = 5000;
const QSize kPanelSize(320, 480);

QString Caption(int i) {
    return QStringLiteral("caption number %1: the speaker goes on about the agenda of the call")
        .arg(i);
}

void BM_ChatMessage_panel(benchmark::State& state) {
    orvo::ManualAppClock clock;
    const auto chat = std::make_shared<orvo::ZVTextManagerCommunicator>();
    const auto model = orvo::ChatViewModel::create(chat);
    orvo::ChatViewController view(model, clock);
    view.resize(kPanelSize);
    view.show();
    int id = 1;
    for (; id <= kChatMessages; ++id) {
        chat->addMessageWithID(id, QStringLiteral("speaker"), Caption(id), 0);
    }
    for (auto _ : state) {
        chat->addMessageWithID(id++, QStringLiteral("speaker"), Caption(id), 0);
        clock.advance(std::chrono::milliseconds(200));
        view.tableView()->viewport()->repaint();
    }
}
BENCHMARK(BM_ChatMessage_panel)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void ListWidgetRow(benchmark::State& state, int rows) {
    QListWidget list;
    list.setWordWrap(true);
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list.resize(kPanelSize);
    list.show();
    for (int i = 0; i < rows; ++i) {
        list.addItem(Caption(i));
    }
    int i = rows;
    for (auto _ : state) {
        list.addItem(Caption(i++));
        list.scrollToBottom();
        list.doItemsLayout();
        list.viewport()->repaint();
    }
}

void BM_ChatMessage_listWidget(benchmark::State& state) {
    ListWidgetRow(state, kChatMessages);
}
BENCHMARK(BM_ChatMessage_listWidget)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The transcript the panel reads: captions by three speakers.
class Transcript final : public orvo::SpeechToTextModelType {
public:
    quint64 itemsCount() const override { return count; }
    std::shared_ptr<const orvo::SpeechToTextItem> itemAtIndex(quint64 index) const override {
        auto message = std::make_shared<orvo::ZVTextMessageObject>(
            -static_cast<std::int64_t>(index) - 1, QStringLiteral("Speaker %1 Name").arg(index % 3),
            Caption(static_cast<int>(index)), 0);
        return std::make_shared<orvo::SpeechToTextItemProxy>(std::move(message));
    }
    void sendMessage(const QString&) override {}
    void replaceMessageAtIndex(quint64, const QString&) override {}
    void deleteMessageAtIndex(quint64) override {}
    void clear() override {}
    bool isMessagesGeneratorEnabled() const override { return false; }
    void setMessagesGeneratorEnabled(bool) override {}
    quint64 count = 0;
};

void BM_TranscriptBatch_panel(benchmark::State& state) {
    orvo::ManualAppClock clock;
    const auto transcript = std::make_shared<Transcript>();
    transcript->count = kTranscriptRows;
    orvo::SpeechToTextViewController view(transcript, clock);
    view.resize(kPanelSize);
    view.show();
    view.viewModelDidReloadItems();
    for (auto _ : state) {
        const quint64 index = transcript->count++;
        view.viewModelDidUpdateItemsWithIndexes({index});
        // The fade's frames and the settle, so the next caption runs at once.
        clock.advance(std::chrono::milliseconds(500));
        view.tableView()->viewport()->repaint();
    }
}
BENCHMARK(BM_TranscriptBatch_panel)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_TranscriptBatch_listWidget(benchmark::State& state) {
    ListWidgetRow(state, kTranscriptRows);
}
BENCHMARK(BM_TranscriptBatch_listWidget)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    zor::bench::RatioReporter reporter("panel", "QListWidget");
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    reporter.PrintTarget("chat message at 1,000 messages", "BM_ChatMessage_panel", 5e6);
    reporter.PrintRatio("chat message at 1,000 messages", "BM_ChatMessage_panel",
                        "BM_ChatMessage_listWidget", std::nullopt);
    reporter.PrintTarget("transcript batch at 5,000 rows", "BM_TranscriptBatch_panel", 8e6);
    reporter.PrintRatio("transcript batch at 5,000 rows", "BM_TranscriptBatch_panel",
                        "BM_TranscriptBatch_listWidget", std::nullopt);
    return 0;
}
