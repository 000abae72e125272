// Programs the application starts during a call find only their standard
// streams open: none of the engine's sockets, nor what the PulseAudio client
// or the application itself holds; and all the application opened is
// close-on-exec. The application is launched with its engine in a call with
// baresip (which keeps our side's private PulseAudio daemon playing and
// recording); each way the application starts a program runs "xdg-open",
// which a script of the test's own stands in for on PATH, writing down what
// it inherited.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "Annotation/AnnotationScreenshotController.h"
#include "App/Bridge/ZVCallCenter.h"
#include "App/Bridge/ZVEngine.h"
#include "App/Shell/SystemEventWatchers.h"
#include "BaresipCallPeer.h"
#include "BridgeTestEngine.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"
#include "Descriptors.h"
#include "LaunchedApp.h"
#include "TestFiles.h"

namespace {

constexpr int kWaitMs = 30000;

// PATH with `folder` first while it lives.
class PathFirst {
public:
    explicit PathFirst(const std::string& folder) : m_saved(std::getenv("PATH")) {
        ::setenv("PATH", (folder + ":" + m_saved).c_str(), 1);
    }
    ~PathFirst() { ::setenv("PATH", m_saved.c_str(), 1); }
    PathFirst(const PathFirst&) = delete;
    PathFirst& operator=(const PathFirst&) = delete;

private:
    std::string m_saved;
};

struct Launch {
    const char* what;
    std::function<void(const QString& folder)> start;
};

const Launch kLaunches[] = {
    {"a link, through QDesktopServices",
     [](const QString&) {
         QDesktopServices::openUrl(QUrl(QStringLiteral("https://example.test/")));
     }},
    {"the annotation's screenshot folder",
     [](const QString& folder) {
         orvo::QtAppClock clock;
         orvo::GuiExecutor executor;
         orvo::AnnotationScreenshotController screenshots(clock, executor, nullptr, {});
         screenshots.annotationScreenshotManagerDidSaveScreenshot(nullptr, true, folder);
         screenshots.didClickFolderButton();
     }},
};

TEST(AppChildDescriptorsRealPeer,
     ProgramsTheApplicationStartsInACallInheritOnlyTheStandardStreams) {
    if (!zor::sip::test::HaveBaresip()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing;
    }
    VELMORA_NET_ISOLATED(.veth = true);
    orvo::test::BaresipCallPeer far;
    ASSERT_TRUE(far.ready());
    zor::test::TempDir dir;
    const std::string listing = dir.Path("listing");
    const std::string opener =
        dir.Write("bin/xdg-open", zor::test::DescriptorListingScript(listing));
    ASSERT_EQ(::chmod(opener.c_str(), 0700), 0);
    const QString folder = QString::fromStdString(dir.MakeDirectory("screenshots"));
    const std::set<int> before = zor::test::OpenDescriptors();

    orvo::test::LaunchedApp app({[] { return nullptr; }, [] { return nullptr; }});
    ASSERT_TRUE(orvo::test::waitUntil([&] { return app.created() == 1; }, kWaitMs));
    ASSERT_TRUE(orvo::test::waitUntil(
        [] { return orvo::ZVEngine::sharedEngine()->callCenter()->isNewCallAllowed(); }, 60000));
    ASSERT_TRUE(app.callFromSignIn(far, kWaitMs));
    // The engine's SIP TCP listener is up, and the call's sound is on the
    // daemon: its shared memory is mapped.
    EXPECT_TRUE(zor::test::HoldsTcpListener(5060));
    ASSERT_GT(zor::test::MemoryFileCount(), 0u);
    // Nor would a program another library starts get any of it.
    const std::vector<std::string> inheritable = zor::test::OpenedWithoutCloseOnExec(before);
    EXPECT_TRUE(inheritable.empty()) << ::testing::PrintToString(inheritable);

    PathFirst path(dir.Path("bin"));
    for (const Launch& launch : kLaunches) {
        SCOPED_TRACE(launch.what);
        std::filesystem::remove(listing);
        launch.start(folder);
        const std::string inherited = zor::test::WaitForListing(listing);
        EXPECT_FALSE(inherited.empty()) << "xdg-open did not run";
        std::cout << launch.what << ": the started program's /proc/self/fd:\n" << inherited;
        EXPECT_TRUE(zor::test::InheritedBeyondStandardStreams(inherited).empty()) << inherited;
    }
    ASSERT_TRUE(far.bob().Hangup().ok) << far.log();
    ASSERT_TRUE(orvo::test::waitUntil(
        [&] { return !app.coordinator().mainCoordinator()->isInCall(); }, kWaitMs));
    EXPECT_TRUE(app.terminator().terminate());
    EXPECT_EQ(orvo::ZVEngine::sharedEngine(), nullptr);
}

}  // namespace
