// The window list's poll over 200 unchanged windows (the monitor's own
// connection: the stacking list, properties and geometry cached until the
// server reports a change) beside a bare Xlib read of the same list
// (_NET_CLIENT_LIST_STACKING, then each window's attributes and place), on
// a private Xvfb with openbox. The cold first poll is reported.
#include <unistd.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"
#include "RatioReporter.h"
#include "ScreenSharing/WindowListMonitor.h"
#include "X11TestWindows.h"
#include "BenchX11Desktop.h"
#include "zor/medialib/X11Connection.h"

// After Qt's headers: Xlib defines Status and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// The label passed to PrintTarget in main spells this number out as text, so both have to change
// together.
constexpr int kWindows = 200;
double g_coldMs = 0;
std::size_t g_listed = 0;

// Globals because a benchmark function receives nothing but its State. main fills them in this
// order, since the monitor is constructed from the other two, before the benchmarks run.
std::unique_ptr<orvo::ManualAppClock> g_clock;
std::unique_ptr<orvo::GuiExecutor> g_executor;
std::unique_ptr<orvo::WindowListMonitor> g_monitor;

void BM_WindowListPoll_ours(benchmark::State& state) {
    for (auto _ : state) {
        auto windows = g_monitor->availableAppWindowsWithError(nullptr);
        benchmark::DoNotOptimize(windows.data());
    }
}
BENCHMARK(BM_WindowListPoll_ours)->Iterations(50)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_WindowListPoll_xlib(benchmark::State& state) {
    // Connecting and interning the atom happen before the timed loop, so the measured pass holds
    // just the reads.
    Display* display = XOpenDisplay(nullptr);
    Atom stacking = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
    Window root = DefaultRootWindow(display);
    for (auto _ : state) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units: 1 << 16 leaves room for 65,536 window ids, so 200 ids
        // arrive in one request.
        XGetWindowProperty(display, root, stacking, 0, 1 << 16, False, XA_WINDOW, &type, &format,
                           &count, &after, &data);
        // Xlib hands format 32 data back as an array of long, 8 bytes an item on 64-bit Linux.
        // Window has that width; a uint32_t pointer would read halves of ids.
        const auto* ids = reinterpret_cast<const Window*>(data);
        long area = 0;
        for (unsigned long i = 0; i < count; ++i) {
            XWindowAttributes a{};
            XGetWindowAttributes(display, ids[i], &a);
            int x = 0, y = 0;
            Window child = 0;
            // The attributes give a position relative to the parent, which is the frame once a
            // window manager has reparented the window. Translating the window's origin gives its
            // place on the root. Both calls wait for a reply, so 200 windows cost at least 400
            // round trips.
            XTranslateCoordinates(display, ids[i], root, 0, 0, &x, &y, &child);
            area += long(a.width) * a.height + x + y;
        }
        if (data) {
            XFree(data);
        }
        benchmark::DoNotOptimize(area);
    }
    XCloseDisplay(display);
}
BENCHMARK(BM_WindowListPoll_xlib)->Iterations(50)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    const BenchX11Desktop desktop;
    if (!desktop.ok()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    auto probe = zor::screencapturelib::x11::Connection::Open();
    auto managed = [&] { return probe->TopLevelsFrontToBack().size(); };
    // Windows of another process's name: our own are never listed.
    const auto foreign = std::uint32_t(::getppid());
    zor::medialib::test::X11TestWindows windows(desktop.display());
    std::vector<std::uint32_t> icon{48, 48};
    icon.insert(icon.end(), 48 * 48, 0xFF3366CC);
    for (int i = 0; i < kWindows; ++i) {
        unsigned long id = windows.Create(24, (i * 7) % 1500, (i * 5) % 800, 300, 200, false);
        windows.SetText(id, "_NET_WM_NAME", "UTF8_STRING", "window " + std::to_string(i));
        // The property holds two null-terminated strings. The explicit length 7 keeps the null
        // inside "w\0Class"; without it the string would end after "w". i % 20 spreads the windows
        // over 20 classes of ten.
        windows.SetText(id, "WM_CLASS", "STRING",
                        std::string("w\0Class", 7) + std::to_string(i % 20) + '\0');
        windows.SetCardinals(id, "_NET_WM_PID", {foreign});
        windows.SetCardinals(id, "_NET_WM_ICON", icon);
    }
    // Waits up to 600 * 50 ms = 30 s for the window manager to take the windows over. Running out
    // of time is no error here; the count printed at the end shows it.
    for (int i = 0; i < 600 && managed() < std::size_t(kWindows); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    QCoreApplication application(argc, argv);
    g_clock = std::make_unique<orvo::ManualAppClock>();
    g_executor = std::make_unique<orvo::GuiExecutor>();
    g_monitor = std::make_unique<orvo::WindowListMonitor>(*g_clock, *g_executor);
    // Timed by hand before the benchmarks start: this call fills the monitor's cache, and inside
    // BM_WindowListPoll_ours it would distort the first iteration.
    auto start = std::chrono::steady_clock::now();
    g_listed = g_monitor->availableAppWindowsWithError(nullptr).size();
    g_coldMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                   .count();

    zor::bench::RatioReporter reporter("orvo", "xlib");
    bool ok = reporter.RunInterleaved(argc, argv);
    if (ok) {
        reporter.PrintNote("windows managed %zu, listed %zu\n", managed(), g_listed);
        reporter.PrintNote("cold first poll over %d windows: %.1f ms\n", kWindows, g_coldMs);
        reporter.PrintTarget("poll over 200 unchanged windows", "BM_WindowListPoll_ours", 5e6);
        reporter.PrintRatio("window list read", "BM_WindowListPoll_ours",
                            "BM_WindowListPoll_xlib", std::nullopt);
    }
    // Torn down in reverse order of creation while the application and the desktop still exist.
    // Left to static destruction, they would outlive both.
    g_monitor.reset();
    g_executor.reset();
    g_clock.reset();
    return ok ? 0 : 1;
}
