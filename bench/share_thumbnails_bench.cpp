// One refresh of the share picker's thumbnails of 20 windows of 800x600
// (records asking the capture workers, pictures back on the GUI thread)
// beside a bare loop of XShmGetImage and libyuv's ARGBScale over the same
// windows, on a private Xvfb with openbox. The GUI thread's share of a
// refresh is its CPU time while it waits in its event loop.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <libyuv/scale_argb.h>

#include "Core/Base/GuiExecutor.h"
#include "RatioReporter.h"
#include "ScreenSharing/SharedItemCaptureQueue.h"
#include "ScreenSharing/SharedItemImageCache.h"
#include "ScreenSharing/SharedItemInfo.h"
#include "ScreenSharing/SharedWindowImageLoader.h"
#include "X11TestWindows.h"
#include "BenchX11Desktop.h"
#include "zor/medialib/X11Connection.h"

// After Qt's headers: Xlib defines Status and Bool.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

constexpr int kWindows = 20;
constexpr int kWidth = 800, kHeight = 600;
const QSize kBox(600, 450);

std::unique_ptr<orvo::GuiExecutor> g_executor;
std::vector<std::shared_ptr<orvo::SharedItemInfo>> g_items;
// The same windows through a queue of one worker: the same work as the bare loop.
std::vector<std::shared_ptr<orvo::SharedItemInfo>> g_oneWorkerItems;
std::vector<unsigned long> g_windows;
std::string g_display;

double ThreadCpuNs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// Asks every record for a fresh picture and waits in the event loop until
// all have come back; the GUI thread's CPU time of it.
double Refresh(std::vector<std::shared_ptr<orvo::SharedItemInfo>>& items = g_items) {
    const double cpu = ThreadCpuNs();
    QEventLoop loop;
    // A cached picture comes within the call, the fresh one later: the
    // refresh is over when every fresh one has come.
    int answered = 0, expected = kWindows;
    bool waiting = false;
    for (auto& item : items) {
        const bool cached =
            item->loadImageWithBoundingSize(kBox, true, [&](const QImage& image, const QString&) {
                benchmark::DoNotOptimize(image.constBits());
                if (++answered == expected && waiting) {
                    loop.quit();
                }
            });
        expected += cached ? 1 : 0;
    }
    if (answered < expected) {
        waiting = true;
        loop.exec();
    }
    return ThreadCpuNs() - cpu;
}

void BM_ThumbnailRefresh_ours(benchmark::State& state) {
    for (auto _ : state) {
        Refresh();
    }
}
BENCHMARK(BM_ThumbnailRefresh_ours)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ThumbnailRefresh_oneWorker(benchmark::State& state) {
    for (auto _ : state) {
        Refresh(g_oneWorkerItems);
    }
}
BENCHMARK(BM_ThumbnailRefresh_oneWorker)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ThumbnailRefresh_gui(benchmark::State& state) {
    for (auto _ : state) {
        state.SetIterationTime(Refresh() / 1e9);
    }
}
BENCHMARK(BM_ThumbnailRefresh_gui)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ThumbnailRefresh_bare(benchmark::State& state) {
    Display* display = XOpenDisplay(g_display.c_str());
    Visual* visual = DefaultVisual(display, DefaultScreen(display));
    XShmSegmentInfo info{};
    XImage* image = XShmCreateImage(display, visual, 24, ZPixmap, nullptr, &info, kWidth, kHeight);
    info.shmid =
        ::shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
    info.shmaddr = image->data = static_cast<char*>(::shmat(info.shmid, nullptr, 0));
    ::shmctl(info.shmid, IPC_RMID, nullptr);
    info.readOnly = False;
    XShmAttach(display, &info);
    std::vector<std::uint8_t> out(std::size_t(kBox.width()) * kBox.height() * 4);
    for (auto _ : state) {
        for (unsigned long window : g_windows) {
            XShmGetImage(display, window, image, 0, 0, AllPlanes);
            libyuv::ARGBScale(reinterpret_cast<const std::uint8_t*>(image->data),
                              image->bytes_per_line, kWidth, kHeight, out.data(), kBox.width() * 4,
                              kBox.width(), kBox.height(), libyuv::kFilterBox);
            benchmark::DoNotOptimize(out.data());
        }
    }
    XShmDetach(display, &info);
    XSync(display, False);
    ::shmdt(info.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    XCloseDisplay(display);
}
BENCHMARK(BM_ThumbnailRefresh_bare)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    const BenchX11Desktop desktop;
    if (!desktop.ok()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    g_display = desktop.display();
    auto probe = zor::screencapturelib::x11::Connection::Open();
    zor::medialib::test::X11TestWindows windows(g_display);
    for (int i = 0; i < kWindows; ++i) {
        unsigned long id = windows.Create(24, (i * 53) % 1100, (i * 23) % 460, kWidth, kHeight);
        // Kept off screen, so both sides read the painted contents.
        probe->Redirect(id);
        windows.Paint(id, kWidth, kHeight, [i](int x, int y) {
            return std::uint32_t(((x + i * 9) & 0xFF) << 16 | ((y * 3) & 0xFF) << 8 | (i * 12));
        });
        g_windows.push_back(id);
    }
    QCoreApplication application(argc, argv);
    g_executor = std::make_unique<orvo::GuiExecutor>();
    auto queue = orvo::SharedItemCaptureQueue::shared();
    auto loader = std::make_shared<orvo::SharedWindowImageLoader>();
    for (unsigned long id : g_windows) {
        g_items.push_back(orvo::SharedItemInfo::create(QStringLiteral("window"), QImage(),
                                                       qint64(id), loader, *g_executor, queue));
    }
    auto oneWorker = std::make_shared<orvo::SharedItemCaptureQueue>(1);
    for (unsigned long id : g_windows) {
        g_oneWorkerItems.push_back(orvo::SharedItemInfo::create(
            QStringLiteral("window"), QImage(), qint64(id), loader, *g_executor, oneWorker));
    }
    // The cold refresh redirects nothing new but opens the shared segments.
    Refresh();
    Refresh(g_oneWorkerItems);
    const std::size_t cached = orvo::SharedItemImageCache::cache().size();

    zor::bench::RatioReporter reporter("orvo", "xshm+libyuv");
    bool ok = reporter.RunInterleaved(argc, argv);
    if (ok) {
        reporter.PrintNote("windows %d of %dx%d, thumbnails cached %zu, workers %d\n", kWindows,
                           kWidth, kHeight, cached, queue->workerCount());
        reporter.PrintTarget("one refresh of 20 thumbnails (workers)", "BM_ThumbnailRefresh_ours",
                             60e6);
        reporter.PrintTarget("one refresh of 20 thumbnails (GUI thread CPU)",
                             "BM_ThumbnailRefresh_gui", 2e6);
        reporter.PrintRatio("thumbnail refresh", "BM_ThumbnailRefresh_ours",
                            "BM_ThumbnailRefresh_bare", 1.3);
        reporter.PrintRatio("thumbnail refresh on one worker", "BM_ThumbnailRefresh_oneWorker",
                            "BM_ThumbnailRefresh_bare", 1.3);
    }
    g_items.clear();
    g_oneWorkerItems.clear();
    queue.reset();
    oneWorker.reset();
    g_executor.reset();
    return ok ? 0 : 1;
}
