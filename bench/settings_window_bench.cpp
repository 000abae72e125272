// The settings window first shown: from the open request (the main
// coordinator's first createSettingsViewController: the coordinator, the root
// and the four pages made, input enabled, the root put into the main
// window's settings host and shown, the page type 0 set) until the window
// has painted with its first page (the general page) and flushed that
// frame. On a private X server (Xvfb, the xcb platform), each run in a fresh
// process whose main window is already shown and painted, as in the program.
// Beside it, in the same way: a QTabWidget of four pages whose first page
// holds as many plain widgets (labels and combo boxes) as the general page.
// Target: p50 of 20 runs <= 150 ms.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/LocalizationManager.h"
#include "RatioReporter.h"
#include "Settings/HVNSettingsCoordinator.h"
#include "BenchHome.h"
#include "XvfbServer.h"

namespace {

constexpr double kTargetNs = 150e6;
constexpr int kRuns = 20;
constexpr int kPanelWidth = 278;
constexpr char kChildFlag[] = "--settings-window-child=";

// Sees the first paint event of a widget.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        painted = painted || event->type() == QEvent::Paint;
        return false;
    }
};

// Runs the GUI loop until `done` or 10 s.
template <class Done>
bool settle(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

// The main window as the program shows it before settings are asked for:
// its content view with the settings host, hidden, at its left edge.
struct MainWindow {
    MainWindow() {
        window.resize(1280, 800);
        window.setWindowTitle(QStringLiteral("Orvo"));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* content = new QWidget(&window);
        layout->addWidget(content);
        host = new QWidget(content);
        host->hide();
        PaintWatch shown(&window);
        window.show();
        settle([&] { return shown.painted; });
        QApplication::processEvents();
    }

    // As the main window controller shows the settings root.
    void showInHost(QWidget* root) {
        root->setParent(host);
        root->show();
        host->show();
        host->raise();
        host->setGeometry(0, 0, kPanelWidth, host->parentWidget()->height());
        root->setGeometry(host->rect());
    }

    QWidget window;
    QWidget* host = nullptr;
};

int descendants(const QWidget* widget) {
    return static_cast<int>(widget->findChildren<QWidget*>().size());
}

// One run: prints "<ns> <widgets of the first page>".
int runChild(const std::string& side, int widgets) {
    int argc = 1;
    char name[] = "settings_window_bench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QTemporaryDir folder;
    // Made at start-up in the program, before any settings request.
    orvo::AppSettings settings(folder.filePath(QStringLiteral("Orvo.conf")));
    orvo::LocalizationManager localization(settings);
    if (!localization.installTranslators(application)) {
        std::fprintf(stderr, "the catalogs did not load\n");
        return 1;
    }
    MainWindow main;

    QElapsedTimer clock;
    std::unique_ptr<orvo::HVNSettingsCoordinator> coordinator;
    std::unique_ptr<QTabWidget> tabs;
    std::unique_ptr<PaintWatch> watch;
    QWidget* firstPage = nullptr;
    clock.start();
    if (side == "orvo") {
        coordinator = std::make_unique<orvo::HVNSettingsCoordinator>();
        coordinator->setAppSettings(&settings);
        coordinator->setLocalizationManager(&localization);
        orvo::HVNSettingsViewController* root = coordinator->createRootViewController();
        coordinator->setRegistrationInputEnabled(true, true);
        firstPage = coordinator->mainSettingsViewController();
        watch = std::make_unique<PaintWatch>(firstPage);
        main.showInHost(root);
        coordinator->setControllerType(orvo::HVNSettingsCoordinator::None);
    } else {
        tabs = std::make_unique<QTabWidget>();
        auto* scroll = new QScrollArea;
        auto* form = new QWidget;
        auto* rows = new QFormLayout(form);
        for (int i = 0; i + 3 <= widgets; i += 2) {
            auto* box = new QComboBox;
            box->addItems({QStringLiteral("On"), QStringLiteral("Off")});
            rows->addRow(new QLabel(QStringLiteral("Setting %1").arg(i / 2)), box);
        }
        scroll->setWidget(form);
        scroll->setWidgetResizable(true);
        tabs->addTab(scroll, QStringLiteral("General"));
        for (const char* title : {"Devices", "Support", "SIP Registration"}) {
            tabs->addTab(new QWidget, QString::fromLatin1(title));
        }
        firstPage = scroll;
        watch = std::make_unique<PaintWatch>(firstPage);
        main.showInHost(tabs.get());
    }
    // The frame is flushed when the loop turn that painted it returns.
    if (!settle([&] { return watch->painted; })) {
        std::fprintf(stderr, "the first page was not painted\n");
        return 1;
    }
    const qint64 ns = clock.nsecsElapsed();
    // With ORVO_BENCH_SCREENSHOT naming a PNG file: the window as shown.
    if (const QString shot = qEnvironmentVariable("ORVO_BENCH_SCREENSHOT"); !shot.isEmpty()) {
        main.window.grab().save(shot);
    }
    std::printf("%lld %d\n", static_cast<long long>(ns), descendants(firstPage));
    watch.reset();
    tabs.reset();
    coordinator.reset();
    return 0;
}

std::string g_self;
int g_generalPageWidgets = 0;

struct ChildResult {
    double ns = 0;
    int widgets = 0;
    bool ok = false;
};

ChildResult spawn(const std::string& side) {
    const std::string command = "'" + g_self + "' " + kChildFlag + side + " " +
                                std::to_string(g_generalPageWidgets) + " 2>/dev/null";
    ChildResult result;
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) {
        return result;
    }
    long long ns = 0;
    int widgets = 0;
    const bool read = std::fscanf(child, "%lld %d", &ns, &widgets) == 2;
    result.ok = ::pclose(child) == 0 && read;
    result.ns = static_cast<double>(ns);
    result.widgets = widgets;
    return result;
}

void BM_SettingsWindowFirstShown(benchmark::State& state, const std::string& side) {
    for (auto _ : state) {
        const ChildResult run = spawn(side);
        if (!run.ok) {
            state.SkipWithError("the child run failed");
            return;
        }
        state.SetIterationTime(run.ns / 1e9);
        state.counters["first_page_widgets"] = run.widgets;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strncmp(argv[1], kChildFlag, sizeof kChildFlag - 1) == 0) {
        return runChild(argv[1] + sizeof kChildFlag - 1, argc >= 3 ? std::atoi(argv[2]) : 0);
    }
    const zor::platform::test::XvfbServer server("1280x1024x24");
    if (server.Display().empty()) {
        std::fprintf(stderr, "no Xvfb\n");
        return 1;
    }
    ::setenv("DISPLAY", server.Display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    const BenchHome home;
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return 1;
    }
    g_self.assign(self, static_cast<size_t>(length));
    // A first run, not counted: the general page's widget count for the
    // reference (and the files the runs read, in the page cache).
    const ChildResult first = spawn("orvo");
    if (!first.ok) {
        std::fprintf(stderr, "the settings window did not show\n");
        return 1;
    }
    g_generalPageWidgets = first.widgets;
    benchmark::RegisterBenchmark(
        "BM_SettingsWindowFirstShown/orvo",
        [](benchmark::State& s) { BM_SettingsWindowFirstShown(s, "orvo"); })
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(kRuns)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SettingsWindowFirstShown/qtabwidget",
                                 [](benchmark::State& s) { BM_SettingsWindowFirstShown(s, "qt"); })
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(kRuns)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
    zor::bench::RatioReporter reporter("orvo", "QTabWidget");
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    reporter.PrintTarget("settings window first shown (p50 of 20 runs, each a new process)",
                         "BM_SettingsWindowFirstShown/orvo", kTargetNs);
    reporter.PrintRatio("settings window first shown", "BM_SettingsWindowFirstShown/orvo",
                        "BM_SettingsWindowFirstShown/qtabwidget", std::nullopt);
    reporter.PrintNote(
        "the general page holds %d widgets; the reference's first page as many "
        "labels and combo boxes\n",
        g_generalPageWidgets);
    benchmark::Shutdown();
    return 0;
}
