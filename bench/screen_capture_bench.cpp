// 1080p monitor capture: the monitor filter's capture step (XShmGetImage of
// the root into the swap chain's image, mask check included) against a bare
// XShmGetImage loop on the same display. Runs on $DISPLAY (e.g. an Xvfb
// 1920x1080x24); skips without one.

#include "RatioReporter.h"
#include "zor/medialib/X11ScreenCaptureFilter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <vector>

namespace {

using zor::screencapturelib::ScreenCaptureFilter;
using zor::screencapturelib::X11MonitorCaptureFilter;

void BM_MonitorCapture_ours(benchmark::State& state) {
    X11MonitorCaptureFilter filter;
    filter.SetMonitorNumber(0);
    ScreenCaptureFilter::Image image;
    if (!filter.GetRGBImage(image)) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        filter.GetRGBImage(image);
        benchmark::DoNotOptimize(image.pixels.get());
    }
}
BENCHMARK(BM_MonitorCapture_ours)->Iterations(60)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_MonitorCapture_xshm(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no display");
        return;
    }
    int screen = DefaultScreen(display);
    unsigned width = unsigned(DisplayWidth(display, screen));
    unsigned height = unsigned(DisplayHeight(display, screen));
    XShmSegmentInfo info{};
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, nullptr,
                                    &info, width, height);
    info.shmid =
        shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
    info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    shmctl(info.shmid, IPC_RMID, nullptr);
    XShmAttach(display, &info);
    // The copy out of the segment that any user of the picture makes.
    std::vector<char> copy(std::size_t(image->bytes_per_line) * image->height);
    for (auto _ : state) {
        XShmGetImage(display, RootWindow(display, screen), image, 0, 0, AllPlanes);
        std::memcpy(copy.data(), image->data, copy.size());
        benchmark::DoNotOptimize(copy.data());
    }
    XShmDetach(display, &info);
    XDestroyImage(image);
    shmdt(info.shmaddr);
    XCloseDisplay(display);
}
BENCHMARK(BM_MonitorCapture_xshm)->Iterations(60)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    zor::bench::RatioReporter reporter("velmora", "xshm");
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    reporter.PrintRatio("monitor capture 1920x1080", "BM_MonitorCapture_ours",
                        "BM_MonitorCapture_xshm", 1.3, {1, "picture"});
    return 0;
}
