/*
 * Posts hand-written HTTP requests to a live controller on the loopback address and checks what an
 * accepted one causes: the posted notification, the parameters the controller holds and the
 * observer call. The HTTP answer comes back before that work runs on the GUI thread, so a test
 * first reads the status and then lets the queue run with waitUntil or drainPosted. The fixture
 * starts the server, so a test body begins with it listening.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <mutex>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/RemoteDialServiceController.h"
#include "BridgeTestEngine.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/Log.h"
#include "Core/Base/NotificationCenter.h"
#include "RawHttpClient.h"

namespace orvo {
namespace {

// Keeps two lists in step: given[i] is what call i passed, held[i] what the controller held during
// that call. Comparing them shows whether the held parameters had already moved on to a later
// request.
struct DialRecorder final : RemoteDialServiceObserver {
    void remoteDialServiceDidReceiveInputParameters(
        RemoteDialServiceController& controller, const ZVLaunchParametersPtr& parameters) override {
        given.push_back(parameters);
        held.push_back(controller.launchParameters());
    }
    std::vector<ZVLaunchParametersPtr> given;
    std::vector<ZVLaunchParametersPtr> held;
};

// Pastes extra between two header lines, so it must be empty or end in \r\n. Content-Length counts
// the bytes of body: {"room":"1"} gives 12.
std::string postDial(std::uint16_t port, const std::string& body, const std::string& extra = {}) {
    return "POST /Zelvane/Orvo/RemoteDial/Dial HTTP/1.1\r\nHost: 127.0.0.1:" +
           std::to_string(port) + "\r\nConnection: close\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class RemoteDialServiceControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings_.setRemoteDialAllowedOrigins({"http://127.0.0.2:8000"});
        web::HttpServerOptions options;
        // Port 0 asks the system for a free port; controller_.port() then tells the one chosen.
        options.port = 0;
        controller_.setServerOptions(options);
        controller_.addObserver(recorder_);
        // The callback captures this and the default center is shared, so the token is kept for
        // TearDown to remove it before the fixture is gone.
        notifications_ = NotificationCenter::defaultCenter().observe(
            kRemoteDialServiceInputParametersReadyNotification, &context_,
            [this](const Notification& n) { posted_.push_back(n.userInfo); });
        controller_.start();
        ASSERT_NE(controller_.port(), 0);
    }
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(notifications_); }

    // Blocks until the answer is in and returns its status. The port is read anew on each call, so
    // this follows a restarted server.
    int post(const std::string& body, const std::string& extra = {}) {
        return web::test::rawExchange(controller_.port(), postDial(controller_.port(), body, extra))
            .status;
    }

    // Declaration order matters: settings_ takes its path from dir_, and controller_ is built from
    // executor_ and settings_.
    GuiExecutor executor_;
    QObject context_;
    QTemporaryDir dir_;
    AppSettings settings_{dir_.filePath("Orvo.conf")};
    RemoteDialServiceController controller_{executor_, settings_};
    std::shared_ptr<DialRecorder> recorder_ = std::make_shared<DialRecorder>();
    NotificationCenter::Token notifications_;
    std::vector<QVariantMap> posted_;
};

TEST_F(RemoteDialServiceControllerTest, AcceptedRequestsArePostedHeldAndAnnouncedEachWithItself) {
    EXPECT_EQ(post(R"({"room":"1","host":"h"})"), 200);
    // A numeric room is accepted and read back as the text "2"; fromuser arrives as userName. The
    // Origin header matches the entry set in SetUp.
    EXPECT_EQ(post(R"({"room":2,"fromuser":"Ann","pin":"77","mode":"presentationonly","host":"g"})",
                   "Origin: http://127.0.0.2:8000\r\n"),
              200);
    ASSERT_TRUE(test::waitUntil([this] { return recorder_->given.size() == 2; }));
    // Fields missing from the body are posted as empty strings, not left out of the map.
    const QVariantMap first{{"URLParameterUserName", ""},
                            {"URLParameterRoom", "1"},
                            {"URLParameterPin", ""},
                            {"URLParameterMode", ""},
                            {"URLParameterHost", "h"}};
    ASSERT_EQ(posted_.size(), 2u);
    EXPECT_EQ(posted_[0], first);
    const ZVLaunchParameters& a = *recorder_->given[0];
    EXPECT_EQ(a.userName(), QString(""));
    EXPECT_EQ(a.room(), "1");
    EXPECT_EQ(a.pin(), QString(""));
    EXPECT_EQ(a.mode(), QString(""));
    EXPECT_EQ(a.host(), "h");
    EXPECT_EQ(a.startCallMode(), 0);
    const ZVLaunchParameters& b = *recorder_->given[1];
    EXPECT_EQ(b.room(), "2");
    EXPECT_EQ(b.userName(), "Ann");
    EXPECT_EQ(b.pin(), "77");
    // The mode "presentationonly" gives 1, where the missing mode above gives 0.
    EXPECT_EQ(b.startCallMode(), 1);
    // Both answered before the GUI thread ran: each observer call still
    // carries its own request, while the held one is the last.
    EXPECT_EQ(recorder_->held[0], recorder_->given[1]);
    EXPECT_EQ(controller_.launchParameters(), recorder_->given[1]);
}

TEST_F(RemoteDialServiceControllerTest, RefusedRequestsPostNothing) {
    // An unlisted origin gets 403. A body that is not JSON, or is JSON but no object, gets 404.
    EXPECT_EQ(post(R"({"room":"1"})", "Origin: http://127.0.0.3:8000\r\n"), 403);
    EXPECT_EQ(post("not json"), 404);
    EXPECT_EQ(post(R"([1])"), 404);
    // An accepted request sent last marks the end: once it is seen and the queue drained, a
    // refused one that had been queued would show as a second entry.
    EXPECT_EQ(post(R"({"room":"last"})"), 200);
    ASSERT_TRUE(test::waitUntil([this] { return !recorder_->given.empty(); }));
    ASSERT_NO_FATAL_FAILURE(test::drainPosted(executor_));
    ASSERT_EQ(recorder_->given.size(), 1u);
    EXPECT_EQ(recorder_->given[0]->room(), "last");
    EXPECT_EQ(posted_.size(), 1u);
}

TEST_F(RemoteDialServiceControllerTest, AfterStopAndStartOneRequestIsAnnouncedOnce) {
    controller_.stop();
    EXPECT_EQ(controller_.port(), 0);
    controller_.start();
    // A start on a running service must not double its effects: the one request below still gives
    // one observer call and one notification.
    controller_.start();
    ASSERT_NE(controller_.port(), 0);
    EXPECT_EQ(post(R"({"room":"1"})"), 200);
    ASSERT_TRUE(test::waitUntil([this] { return !recorder_->given.empty(); }));
    ASSERT_NO_FATAL_FAILURE(test::drainPosted(executor_));
    EXPECT_EQ(recorder_->given.size(), 1u);
    EXPECT_EQ(posted_.size(), 1u);
    controller_.stop();
    // Stopped: a notification from elsewhere is not taken.
    NotificationCenter::defaultCenter().post(kRemoteDialServiceInputParametersReadyNotification,
                                             nullptr, {{"URLParameterRoom", "x"}});
    // The held parameters survive stop(), so room is still 1 and not x.
    EXPECT_EQ(controller_.launchParameters()->room(), "1");
}

TEST_F(RemoteDialServiceControllerTest, ARequestAcceptedBeforeStopIsDropped) {
    // Answered while the GUI thread waits: its work is still queued.
    EXPECT_EQ(post(R"({"room":"1"})"), 200);
    // stop() comes before the queue runs, so the request that was answered with 200 gives no
    // notification, no observer call and no held parameters.
    controller_.stop();
    ASSERT_NO_FATAL_FAILURE(test::drainPosted(executor_));
    EXPECT_TRUE(posted_.empty());
    EXPECT_TRUE(recorder_->given.empty());
    EXPECT_EQ(controller_.launchParameters(), nullptr);
}

TEST_F(RemoteDialServiceControllerTest, APortInUseIsLoggedAndLeavesTheServiceOff) {
    QStringList lines;
    std::mutex mutex;
    // The sink refers to the two locals above; the lock covers lines logged from another thread.
    setLogSink([&](LogLevel, std::string_view line) {
        std::lock_guard lock(mutex);
        lines << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    });
    AppSettings fresh(dir_.filePath("Fresh.conf"));
    RemoteDialServiceController second(executor_, fresh);
    web::HttpServerOptions options;
    // The fixture's server already has this port, so the second one cannot take it.
    options.port = controller_.port();
    second.setServerOptions(options);
    second.start();
    // Must run before lines and mutex go out of scope, since the sink refers to them.
    resetLogSink();
    EXPECT_EQ(second.port(), 0);
    std::lock_guard lock(mutex);
    EXPECT_TRUE(
        lines.join('\n').contains("Error starting WEB Service host: Address already in use"))
        << lines.join('\n').toStdString();
}

TEST_F(RemoteDialServiceControllerTest, OriginsComeFromTheSettingsAtEachStart) {
    EXPECT_EQ(post(R"({"room":"1"})", "Origin: http://127.0.0.2:8000\r\n"), 200);
    EXPECT_EQ(post(R"({"room":"1"})", "Origin: http://127.0.0.3:8000\r\n"), 403);
    settings_.setRemoteDialAllowedOrigins({"http://127.0.0.3:8000"});
    // No stop() is needed: start() on a running service takes the new list, and the first origin
    // is refused from then on.
    controller_.start();
    EXPECT_EQ(post(R"({"room":"1"})", "Origin: http://127.0.0.2:8000\r\n"), 403);
    EXPECT_EQ(post(R"({"room":"1"})", "Origin: http://127.0.0.3:8000\r\n"), 200);
    // None by default.
    AppSettings fresh(dir_.filePath("Fresh.conf"));
    RemoteDialServiceController other(executor_, fresh);
    web::HttpServerOptions options;
    options.port = 0;
    other.setServerOptions(options);
    other.start();
    const std::string body = R"({"room":"1"})";
    EXPECT_EQ(web::test::rawExchange(
                  other.port(), postDial(other.port(), body, "Origin: http://127.0.0.2:8000\r\n"))
                  .status,
              403);
    // A request without an Origin header is accepted even with an empty list.
    EXPECT_EQ(web::test::rawExchange(other.port(), postDial(other.port(), body)).status, 200);
}

}  // namespace
}  // namespace orvo
