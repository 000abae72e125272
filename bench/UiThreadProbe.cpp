// Preloaded into the program Orvo (LD_PRELOAD) by call_first_frame_bench: a
// probe of its UI thread. Once the application object exists, a thread of
// the probe posts a job to the UI thread every 2 ms and notes when it was
// posted and when it ran; every 100 ms it also posts a reading of the UI
// thread's CPU time and of each video surface's picture counts (decoded,
// given, drawn: the surface's layer keeps them). Everything goes as lines
// to the file ORVO_UI_PROBE_OUT names, monotonic nanoseconds:
//   p <posted> <delay>
//   c <at> <ui cpu> <surface> <picture w>x<h> <surface w>x<h> <decoded> <given> <drawn>
//     <visible 0/1>
// ORVO_UI_PROBE_READING_EVERY=<n> reads every n periods instead (1: a
// timeline of the first pictures). Without ORVO_UI_PROBE_OUT the library
// does nothing.

#include <pthread.h>
#include <time.h>

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Call/HVNDisplayedView.h"
#include "zor/medialib/GLVideoLayer.h"

namespace {

constexpr std::int64_t kPeriodNs = 2'000'000;
constexpr int kReadingEvery = 50;  // periods, unless ORVO_UI_PROBE_READING_EVERY says

std::int64_t monotonicNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t cpuNs(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

class Probe {
public:
    // On the UI thread, from the application object's constructor.
    void start() {
        const char* path = std::getenv("ORVO_UI_PROBE_OUT");
        if (path == nullptr || *path == '\0' || thread_.joinable()) {
            return;
        }
        out_ = std::fopen(path, "w");
        if (out_ == nullptr || ::pthread_getcpuclockid(::pthread_self(), &uiClock_) != 0) {
            return;
        }
        if (const char* every = std::getenv("ORVO_UI_PROBE_READING_EVERY")) {
            readingEvery_ = std::max(1, std::atoi(every));
        }
        thread_ = std::thread([this] { loop(); });
        qAddPostRoutine([] { instance().stop(); });
    }

    void stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        flush();
        if (out_ != nullptr) {
            std::fclose(out_);
            out_ = nullptr;
        }
    }

    static Probe& instance() {
        static Probe probe;
        return probe;
    }

private:
    void loop() {
        timespec next{};
        ::clock_gettime(CLOCK_MONOTONIC, &next);
        for (int tick = 0; !stop_; ++tick) {
            next.tv_nsec += kPeriodNs;
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            QCoreApplication* application = QCoreApplication::instance();
            if (application == nullptr) {
                return;
            }
            const std::int64_t posted = monotonicNs();
            QMetaObject::invokeMethod(
                application,
                [this, posted] {
                    const std::int64_t ran = monotonicNs();
                    const std::lock_guard<std::mutex> lock(mutex_);
                    samples_.emplace_back(posted, ran - posted);
                },
                Qt::QueuedConnection);
            if (tick % readingEvery_ == 0) {
                QMetaObject::invokeMethod(
                    application, [this] { reading(); }, Qt::QueuedConnection);
            }
            if (tick % kReadingEvery == 0) {
                flush();
            }
        }
    }

    // On the UI thread.
    void reading() {
        const std::int64_t at = monotonicNs();
        const std::int64_t cpu = cpuNs(uiClock_);
        std::vector<std::string> lines;
        int surface = 0;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            for (QWidget* widget : top->findChildren<QWidget*>()) {
                if (!widget->inherits("orvo::HVNDisplayedView")) {
                    continue;
                }
                const auto* view = static_cast<orvo::HVNDisplayedView*>(widget);
                const auto layer = view->layer();
                if (!layer) {
                    continue;
                }
                const zor::medialib::GLVideoLayer::PictureCounts counts = layer->GetPictureCounts();
                char line[256];
                std::snprintf(line, sizeof line, "c %lld %lld %d %dx%d %dx%d %llu %llu %llu %d",
                              static_cast<long long>(at), static_cast<long long>(cpu), surface++,
                              counts.width, counts.height, view->width(), view->height(),
                              static_cast<unsigned long long>(counts.decoded),
                              static_cast<unsigned long long>(counts.given),
                              static_cast<unsigned long long>(counts.drawn),
                              widget->isVisible() ? 1 : 0);
                lines.emplace_back(line);
            }
        }
        if (surface == 0) {
            lines.push_back("c " + std::to_string(at) + " " + std::to_string(cpu) + " -1");
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        for (std::string& line : lines) {
            readings_.push_back(std::move(line));
        }
    }

    void flush() {
        std::vector<std::pair<std::int64_t, std::int64_t>> samples;
        std::vector<std::string> lines;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            samples.swap(samples_);
            lines.swap(readings_);
        }
        if (out_ == nullptr) {
            return;
        }
        for (const auto& [posted, delay] : samples) {
            std::fprintf(out_, "p %lld %lld\n", static_cast<long long>(posted),
                         static_cast<long long>(delay));
        }
        for (const std::string& line : lines) {
            std::fputs(line.c_str(), out_);
            std::fputc('\n', out_);
        }
        std::fflush(out_);
    }

    std::FILE* out_ = nullptr;
    clockid_t uiClock_{};
    int readingEvery_ = kReadingEvery;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::pair<std::int64_t, std::int64_t>> samples_;
    std::vector<std::string> readings_;
    std::thread thread_;
};

void startProbe() {
    Probe::instance().start();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
