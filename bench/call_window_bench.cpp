// The memory of the call window: its view model, the call view with its
// video surfaces (GL canvases) and the self view, made as the call
// coordinator makes them and shown inside a main window on a private X
// server (Xvfb, the xcb platform, GLX), over a call session that reports an
// established video call. The engine is not in it: the session and the
// video destinations are fakes, so the figures are the window's own.
//   open: the resident memory with the window open and painted, less that
//         of the main window alone before the first open (cold: the GL
//         driver comes in then) and after a warm-up cycle (warm);
//   cycles: 20 open/close cycles after the warm-up, the growth of RSS.
// Each reading follows malloc_trim(0); RSS from /proc/self/statm, the
// anonymous part from /proc/self/smaps_rollup.
// Targets: an open window <= 40 MB; 20 cycles grow RSS by <= 2 MB.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "BenchHome.h"
#include "Call/CallSessionController.h"
#include "Call/CallViewController.h"
#include "Call/CallViewModel.h"
#include "Call/HVNDisplayedView.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"
#include "FakeCallViewModelSession.h"
#include "RatioReporter.h"
#include "XvfbServer.h"

namespace {

using namespace std::chrono_literals;

constexpr double kOpenTargetMb = 40;
constexpr double kCyclesTargetMb = 2;
constexpr int kCycles = 20;

struct Memory {
    double rssMb = 0;
    double anonMb = 0;
};

// After handing freed heap back to the system.
Memory memory() {
    ::malloc_trim(0);
    Memory m;
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (statm.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = statm.readAll().split(' ');
        if (fields.size() > 1) {
            m.rssMb = fields[1].toDouble() * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
        }
    }
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (rollup.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            if (line.startsWith("Anonymous:")) {
                m.anonMb = line.mid(10).trimmed().split(' ').front().toDouble() / 1e3;
            }
        }
    }
    return m;
}

// An established, two-way video call as the view model's session.
struct Session final : orvo::test::FakeCallViewModelSession {
    Session() {
        receiving = true;
        active = true;
        name = QStringLiteral("Bob");
        address = QStringLiteral("bob@example.org");
        recordingEnabled = true;
    }

    // Tells the observers the call is active, as the controller does.
    void establish() {
        for (const auto& w : std::vector(observers)) {
            if (const auto o = w.lock()) {
                o->callSessionControllerDidChangeCallStatus(controller, 1,
                                                            orvo::kCallStateEstablished, 0, {});
            }
        }
    }

    orvo::ManualAppClock controllerClock;
    orvo::CallSessionController controller{nullptr, nullptr, controllerClock};
};

// The engine's destinations: it keeps the views it is given.
struct VideoSession final : orvo::CallViewModel::VideoSession {
    bool isSendingVideo() const override { return true; }
    QWidget* callView() const override { return call; }
    void setCallView(QWidget* view) override { call = view; }
    void setPresentationView(QWidget*) override {}
    void addPreview(QWidget* view) override { previews.push_back(view); }
    void removePreview(QWidget* view) override { std::erase(previews, view); }
    int aspectRatio() const override { return 1; }
    QStringList supportedVideoLayouts() const override { return {}; }
    QString videoLayout() const override { return {}; }
    void modifyVideoLayout(const QString&) override {}
    void click(qint64, qint64, qint64, qint64) override {}
    QRect mainScreenFrame() const override { return {0, 0, 1280, 1024}; }
    QRect callViewWindowFrameOnScreen() const override { return {0, 0, 1280, 800}; }
    QWidget* call = nullptr;
    std::vector<QWidget*> previews;
};

// Camera and microphone allowed; nothing else is asked of it here.
struct Services final : orvo::CallViewModelServices {
    void setEnableAudioInputLevel(bool) override {}
    bool isMicrophoneAuthorized() const override { return true; }
    bool isCameraAuthorized() const override { return true; }
    QString recordingStorageRoot() const override { return {}; }
    bool setRecordingStorageRoot(const QString&) override { return false; }
    void showAlert(const QString&, const QString&, const QString&, const QString&, Handler,
                   const QString&) override {}
    void showErrorAlert(const orvo::AppError&) override {}
    std::optional<QString> chooseDirectoryFrom(const QString&) override { return std::nullopt; }
    std::optional<QString> currentTranslationLanguage() const override { return std::nullopt; }
    std::optional<QString> currentLanguage() const override { return std::nullopt; }
};

// Runs the GUI loop until `done` or 10 s.
template <class Done>
bool settle(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QApplication::processEvents();
    return done();
}

class Desktop {
public:
    Desktop() {
        main_.resize(1280, 800);
        main_.setWindowTitle(QStringLiteral("Orvo"));
        new QVBoxLayout(&main_);
        main_.layout()->setContentsMargins(0, 0, 0, 0);
        main_.show();
        settle([this] { return main_.isVisible(); });
    }

    // The call window opened, established and painted; the surfaces' canvases
    // with a GL context, or why not.
    std::string open() {
        session_ = std::make_shared<Session>();
        video_ = std::make_shared<VideoSession>();
        model_ = std::make_shared<orvo::CallViewModel>(session_, &clock_, &executor_,
                                                       std::make_shared<Services>());
        model_->setAppSettings(&settings_);
        model_->setVideoSession(video_);
        view_ = new orvo::CallViewController(model_);
        main_.layout()->addWidget(view_);
        view_->show();
        session_->establish();
        clock_.advance(1s);
        const auto canvases = view_->findChildren<orvo::DisplayedViewCanvas*>();
        if (canvases.size() < 2) {
            return "the call view holds " + std::to_string(canvases.size()) +
                   " GL canvases (no GLX on the display?)";
        }
        const bool painted = settle([&] {
            for (auto* canvas : view_->findChildren<orvo::DisplayedViewCanvas*>()) {
                if (canvas->isVisible() && !canvas->isValid()) {
                    return false;
                }
            }
            return video_->call != nullptr && !video_->previews.empty();
        });
        if (painted) {
            return {};
        }
        return std::string("the call view's surfaces were not ") +
               (video_->call && !video_->previews.empty() ? "painted" : "given to the engine");
    }

    // A video surface shown and gone, as the join view's preview before a call.
    void showPreview() {
        auto* preview = new orvo::HVNDisplayedView(&main_);
        preview->resize(640, 360);
        preview->show();
        settle([&] { return preview->canvas() && preview->canvas()->isValid(); });
        delete preview;
        QApplication::processEvents();
    }

    // As the main window controller closes it: hidden, deleted on a later turn.
    void close() {
        view_->hide();
        view_->deleteLater();
        view_ = nullptr;
        model_.reset();
        video_.reset();
        session_.reset();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

private:
    QTemporaryDir folder_;
    orvo::AppSettings settings_{folder_.filePath(QStringLiteral("Orvo.conf"))};
    orvo::ManualAppClock clock_;
    orvo::GuiExecutor executor_;
    QWidget main_;
    std::shared_ptr<Session> session_;
    std::shared_ptr<VideoSession> video_;
    std::shared_ptr<orvo::CallViewModel> model_;
    orvo::CallViewController* view_ = nullptr;
};

// With ORVO_BENCH_SMAPS naming a folder, /proc/self/smaps is copied there as
// <pass>.smaps with the first window open: to see what holds the memory.
void keepSmaps(const char* pass) {
    const QString folder = qEnvironmentVariable("ORVO_BENCH_SMAPS");
    if (!folder.isEmpty()) {
        QFile smaps(QStringLiteral("/proc/self/smaps"));
        QFile copy(folder + QStringLiteral("/%1.smaps").arg(QLatin1String(pass)));
        if (smaps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly)) {
            copy.write(smaps.readAll());
        }
    }
}

struct Figures {
    double firstOpenMb = 0;
    double firstOpenAnonMb = 0;
    double warmOpenMb = 0;
    double warmOpenAnonMb = 0;
    double cyclesMb = 0;
    double cyclesAnonMb = 0;
    bool measured = false;
};
Figures g_cold;     // the process's first GL drawing is the call window's
Figures g_preview;  // after a surface was shown, as the join view's preview does

void BM_CallWindowMemory(benchmark::State& state, bool preview, Figures& figures) {
    for (auto _ : state) {
        Desktop desktop;
        if (preview) {
            desktop.showPreview();
        }
        const Memory before = memory();
        QElapsedTimer clock;
        clock.start();
        if (const std::string why = desktop.open(); !why.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        const Memory firstOpen = memory();
        keepSmaps(preview ? "preview" : "cold");
        desktop.close();
        const Memory warmClosed = memory();
        desktop.open();
        const Memory warmOpen = memory();
        desktop.close();
        const Memory start = memory();
        for (int i = 0; i < kCycles; ++i) {
            if (const std::string why = desktop.open(); !why.empty()) {
                state.SkipWithError(why.c_str());
                return;
            }
            desktop.close();
        }
        const Memory end = memory();
        figures = {firstOpen.rssMb - before.rssMb,
                   firstOpen.anonMb - before.anonMb,
                   warmOpen.rssMb - warmClosed.rssMb,
                   warmOpen.anonMb - warmClosed.anonMb,
                   end.rssMb - start.rssMb,
                   end.anonMb - start.anonMb,
                   true};
        state.counters["open_first_mb"] = figures.firstOpenMb;
        state.counters["open_warm_mb"] = figures.warmOpenMb;
        state.counters["cycles_mb"] = figures.cyclesMb;
        state.counters["rss_mb"] = end.rssMb;
    }
}

void line(const char* what, double mb, double anonMb, std::optional<double> target) {
    std::printf("%s: %.2f MB RSS, %.2f MB of it anonymous", what, mb, anonMb);
    if (target) {
        std::printf(" (target <= %.0f MB) %s", *target, mb <= *target ? "met" : "MISSED");
    }
    std::printf("\n");
}

void print(const char* pass, const Figures& f) {
    if (!f.measured) {
        std::printf("%s: not measured\n", pass);
        return;
    }
    std::printf("%s\n", pass);
    line("  an open call window, its first open", f.firstOpenMb, f.firstOpenAnonMb, kOpenTargetMb);
    line("  an open call window, after a warm-up cycle", f.warmOpenMb, f.warmOpenAnonMb,
         kOpenTargetMb);
    line("  growth over 20 open/close cycles", f.cyclesMb, f.cyclesAnonMb, kCyclesTargetMb);
}

}  // namespace

int main(int argc, char** argv) {
    const zor::platform::test::XvfbServer server("1280x1024x24");
    if (server.Display().empty()) {
        std::fprintf(stderr, "no Xvfb\n");
        return 1;
    }
    ::setenv("DISPLAY", server.Display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    const BenchHome home;
    QApplication application(argc, argv);
    // In this order: the first pass loads the GL driver.
    benchmark::RegisterBenchmark("call window memory/first GL in the process",
                                 [](benchmark::State& s) { BM_CallWindowMemory(s, false, g_cold); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        "call window memory/after a preview surface",
        [](benchmark::State& s) { BM_CallWindowMemory(s, true, g_preview); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    zor::bench::RatioReporter reporter("orvo", "none");
    if (!reporter.RunBenchmarks(argc, argv)) {
        return 1;
    }
    print("the call window in a process that has drawn no GL before (the driver comes in with it)",
          g_cold);
    print("the call window after a video surface was shown (the join view's preview)", g_preview);
    if (!g_cold.measured || !g_preview.measured) {
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
