/*
 * Checks how incoming URLs become launch parameters and reach observers. handleURLEvent() parses
 * and holds the request at once, but the announcement is posted to the executor, so observers hear
 * of it only when the queue runs. The tests therefore feed URLs first, call drain(), and then read
 * what the recorder got. A captured log shows that secrets are masked.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include <mutex>

#include "App/Bridge/CustomURLHandlingController.h"
#include "BridgeTestEngine.h"
#include "Core/Base/GuiExecutor.h"
#include "Core/Base/Log.h"

namespace orvo {
namespace {

// Saves both the request passed in and the one the controller holds at that moment. The two differ
// when another URL arrives before the first announcement runs.
struct UrlRecorder final : CustomURLHandlingObserver {
    struct Call {
        ZVLaunchParametersPtr given;
        ZVLaunchParametersPtr held;
    };
    void customURLHandlingDidReceiveURL(CustomURLHandlingController& controller,
                                        const ZVLaunchParametersPtr& parameters) override {
        calls.push_back({parameters, controller.launchParameters()});
    }
    std::vector<Call> calls;
};

// The sink is shared by the program and holds `this`, so the destructor has to reset it before the
// members go. The mutex covers lines logged from other threads.
class LogCapture {
public:
    LogCapture() {
        setLogSink([this](LogLevel, std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_ << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
        });
    }
    ~LogCapture() { resetLogSink(); }
    QStringList lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    QStringList lines_;
};

class CustomURLHandlingControllerTest : public ::testing::Test {
protected:
    // Runs what the executor holds now.
    void drain() {
        // Posts a marker behind the waiting work and waits for it; once the marker has run, so has
        // what was queued earlier. `context` lives until then.
        QObject context;
        bool done = false;
        executor_.post(&context, [&done] { done = true; });
        ASSERT_TRUE(test::waitUntil([&done] { return done; }));
    }

    // Must stay above the controller, which keeps using it: members are built in this order and
    // destroyed in reverse.
    GuiExecutor executor_;
    CustomURLHandlingController controller_{executor_};
    std::shared_ptr<UrlRecorder> recorder_ = std::make_shared<UrlRecorder>();
};

TEST_F(CustomURLHandlingControllerTest, EachAnnouncementCarriesItsOwnRequestAfterTheHandler) {
    controller_.addObserver(recorder_);
    controller_.start();
    ASSERT_TRUE(controller_.handleURLEvent("halvern-121:1:11@a.example"));
    ASSERT_TRUE(controller_.handleURLEvent("sip:2@b.example;mode=audioonly"));
    // Nothing is announced inside handleURLEvent(). Both URLs are taken before the queue runs, so
    // the first announcement carries room 1 while the controller already holds room 2.
    EXPECT_TRUE(recorder_->calls.empty());
    drain();
    ASSERT_EQ(recorder_->calls.size(), 2u);
    EXPECT_EQ(recorder_->calls[0].given->room(), "1");
    EXPECT_EQ(recorder_->calls[1].given->room(), "2");
    EXPECT_TRUE(recorder_->calls[1].given->audioOnly());
    // The held request is the last one throughout.
    EXPECT_EQ(recorder_->calls[0].held, recorder_->calls[1].given);
    EXPECT_EQ(controller_.launchParameters(), recorder_->calls[1].given);
    controller_.resetLaunchParameters();
    EXPECT_EQ(controller_.launchParameters(), nullptr);
}

// Mended fault: a URL that failed was dropped with a log line only, so the
// link seemed to do nothing; it now reaches the screens as a request that
// names nothing, which they refuse with their error.
TEST_F(CustomURLHandlingControllerTest,
       AFailedUrlIsAnnouncedAsARequestNamingNothingAndLoggedMasked) {
    LogCapture log;
    controller_.addObserver(recorder_);
    controller_.start();
    // A good URL goes first, so a failed one has to replace a held request. Its pin, 4321, must be
    // masked in the log as well.
    controller_.handleURLEvent("sip:room:4321@h.example");
    drain();
    ASSERT_EQ(recorder_->calls.size(), 1u);
    ASSERT_NE(controller_.launchParameters(), nullptr);
    // The request itself must exist; it is its fields that are unset.
    const auto namesNothing = [](const ZVLaunchParametersPtr& p) {
        return p && !p->userName() && !p->room() && !p->pin() && !p->mode() && !p->host() &&
               !p->port();
    };
    for (const char* url : {"http:user:secret@h;password=pw", "no colon",
                            "sip:room@h.example:99999999999999999999", "sip:room@h\n.example"}) {
        controller_.handleURLEvent(QString::fromUtf8(url));
        EXPECT_TRUE(namesNothing(controller_.launchParameters())) << url;
    }
    drain();
    // One good URL and four failed ones make five calls; index 0 is the good one, so the loop
    // starts at 1.
    ASSERT_EQ(recorder_->calls.size(), 5u);
    for (std::size_t i = 1; i < recorder_->calls.size(); ++i) {
        EXPECT_TRUE(namesNothing(recorder_->calls[i].given)) << i;
    }
    const QString all = log.lines().join('\n');
    EXPECT_TRUE(all.contains("Can't parse URL - 'http:***@h;password=***'")) << all.toStdString();
    EXPECT_TRUE(all.contains("Can't parse URL - 'no colon'")) << all.toStdString();
    EXPECT_TRUE(all.contains("pin: '***', mode: 'audiovideo', host: 'h.example'>"))
        << all.toStdString();
    // The quote in "pw'" matches the end of the quoted URL, where an unmasked password would
    // stand.
    for (const char* secret : {"secret", "pw'", "4321"}) {
        EXPECT_FALSE(all.contains(secret)) << secret;
    }
}

// `recorder_` is added twice but must be called once. `removed` is taken out while it is alive,
// `gone` loses the test's reference while still registered.
TEST_F(CustomURLHandlingControllerTest, StoppedItTakesNothingAndGoneObserversAreSkipped) {
    auto removed = std::make_shared<UrlRecorder>();
    auto gone = std::make_shared<UrlRecorder>();
    controller_.addObserver(recorder_);
    controller_.addObserver(recorder_);
    controller_.addObserver(removed);
    controller_.addObserver(gone);
    gone.reset();
    controller_.removeObserver(removed.get());
    EXPECT_FALSE(controller_.handleURLEvent("sip:1@h"));
    EXPECT_EQ(controller_.launchParameters(), nullptr);
    controller_.start();
    EXPECT_TRUE(controller_.handleURLEvent("sip:1@h"));
    // Stopping refuses new URLs but does not withdraw the announcement already posted for room 1,
    // which the drain below still delivers.
    controller_.stop();
    EXPECT_FALSE(controller_.handleURLEvent("sip:2@h"));
    drain();
    ASSERT_EQ(recorder_->calls.size(), 1u);
    EXPECT_EQ(recorder_->calls[0].given->room(), "1");
    EXPECT_TRUE(removed->calls.empty());
}

}  // namespace
}  // namespace orvo
