// The About window under the offscreen platform, its update button against
// python3's ssl server on loopback.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EnglishCatalog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Shell/AboutWindow.h"
#include "BridgeTestEngine.h"
#include "Core/Base/AppClock.h"
#include "MarkupProbe.h"
#include "OpenedUrls.h"
#include "TestHttpServer.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/Utilities.h"

namespace {

using orvo::AboutCoordinator;
using zor::webapi::test::ScriptedHttpServer;
using zor::webapi::test::TestPki;

// Shows the About window through its coordinator and checks its texts, the update button's course
// through a check, and what the delegate hears when the window closes. A test that needs an update
// check calls serve() first, which builds feed server, updater and controller and hands the
// controller to the coordinator; openWindow() then shows the window and returns its view. Closes
// writes down the delegate calls in order, and a hook run from inside such a call lets a test
// destroy the coordinator at that very moment. Certificates and the English catalog are shared by
// the whole suite, the rest is made anew for each test.
class Closes : public QObject, public orvo::AboutCoordinatorDelegate {
public:
    void didSelectCloseAbout() override {
        heard.push_back("select close");
        if (onSelect) {
            onSelect();
        }
    }
    void didCloseAboutWindow() override {
        heard.push_back("window closed");
        // The call is on record before the hook runs, so it stays in the list even when the hook
        // destroys the coordinator that is making the call.
        if (onClosed) {
            onClosed();
        }
    }
    std::vector<std::string> heard;
    std::function<void()> onSelect;
    std::function<void()> onClosed;
};

class AboutWindowTest : public ::testing::Test {
protected:
    // Made once for the suite and reached through static pointers, because gtest builds a new
    // fixture object for each test.
    static void SetUpTestSuite() {
        pki_ = new TestPki();
        english_ = new orvo::test::EnglishCatalog();
        ASSERT_TRUE(english_->installed());
    }
    static void TearDownTestSuite() {
        delete english_;
        delete pki_;
    }

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        settings_ = std::make_unique<orvo::AppSettings>(dir_.filePath("Orvo.conf"));
        // The updater is to accept the server's certificate, so the test's own CA goes into the
        // settings before serve() builds an updater from them.
        settings_->setString(QString::fromStdString(pki_->File("ca.pem")),
                             QString::fromLatin1(orvo::kExtraCAFileKey));
        coordinator_ = std::make_unique<AboutCoordinator>();
        coordinator_->setDelegate(&closes_);
    }

    // A controller over a feed of `version`, served with `cert`; `shown`,
    // XML text, the version's name for people when given.
    void serve(const std::string& cert, const QByteArray& version, const QByteArray& shown = {}) {
        server_ = std::make_unique<ScriptedHttpServer>(pki_->File(cert + ".pem"),
                                                       pki_->File(cert + ".key"));
        server_->Route("/appcast.xml", 200,
                       ("<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/"
                        "xml-namespaces/sparkle\"><channel><item><link>https://example.test/" +
                        version + "</link><sparkle:version>" + version + "</sparkle:version>" +
                        (shown.isEmpty() ? QByteArray()
                                         : "<sparkle:shortVersionString>" + shown +
                                               "</sparkle:shortVersionString>") +
                        "</item></channel></rss>")
                           .toStdString());
        // The port is known only once the server exists, so the feed's address is written after
        // the server is made and before the updater is.
        settings_->setString(
            QStringLiteral("https://127.0.0.1:%1/appcast.xml").arg(server_->Port()),
            QString::fromLatin1(orvo::kUpdaterFeedURLKey));
        // "5" is the version the updater takes as the running one: a feed of "6" offers an update,
        // a feed of "4" does not.
        updater_ = std::make_unique<orvo::SoftwareUpdater>(*settings_, clock_, "5");
        controller_ = std::make_unique<orvo::SoftwareUpdateController>(*updater_);
        controller_->start();
        coordinator_->setSoftwareUpdateController(controller_.get());
    }

    // Returns the view of the window just shown; it lives no longer than the coordinator's window.
    // The exposure check is an EXPECT because gtest's ASSERT macros can't be used in a function
    // that returns a value.
    orvo::AboutViewController* openWindow() {
        orvo::AboutWindowController* window = coordinator_->createRootWindowController();
        window->showWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window->window()));
        return window->aboutViewController();
    }

    static TestPki* pki_;
    static orvo::test::EnglishCatalog* english_;
    QTemporaryDir dir_;
    orvo::ManualAppClock clock_;
    std::unique_ptr<orvo::AppSettings> settings_;
    std::unique_ptr<ScriptedHttpServer> server_;
    std::unique_ptr<orvo::SoftwareUpdater> updater_;
    std::unique_ptr<orvo::SoftwareUpdateController> controller_;
    Closes closes_;
    // Declared after the delegate, controller, updater, server and settings: members are destroyed
    // in reverse order, so the coordinator goes first and never outlives what it was given.
    std::unique_ptr<AboutCoordinator> coordinator_;
    orvo::test::OpenedUrls opened_;
};

TestPki* AboutWindowTest::pki_ = nullptr;
orvo::test::EnglishCatalog* AboutWindowTest::english_ = nullptr;

TEST_F(AboutWindowTest, NameVersionCopyright) {
    serve("localhost", "6");
    orvo::AboutViewController* view = openWindow();
    EXPECT_EQ(coordinator_->rootWindowController()->window()->windowTitle(), "About Orvo");
    EXPECT_EQ(view->appNameLabel()->text(), "Orvo");
    EXPECT_EQ(view->appVersionLabel()->text(), orvo::bundleShortVersionString());
    // The comparison above would also hold if both strings were empty; this rules that out.
    EXPECT_FALSE(view->appVersionLabel()->text().isEmpty());
    EXPECT_EQ(view->copyrightLabel()->text(), QString::fromUtf8("© Zelvane. All rights reserved."));
    EXPECT_EQ(view->checkForUpdatesButton()->text(), "Check for Updates");
    EXPECT_EQ(view->checkForUpdatesButton()->iconColor(), QColor("#1590D4"));
    EXPECT_EQ(view->checkForUpdatesButton()->borderWidth(), 1);
    EXPECT_EQ(view->copyrightLabel()->palette().color(QPalette::WindowText), QColor(134, 140, 155));
    EXPECT_EQ(view->backgroundColor(), QColor(Qt::white));
    EXPECT_TRUE(view->checkForUpdatesButton()->isEnabled());
    // serve() only makes a check possible. None has been asked for here, so there is no status to
    // show yet.
    EXPECT_TRUE(view->updateStatusLabel()->isHidden());
    EXPECT_EQ(view->closeButton()->text(), "Close");
}

// The feed names the version for people: the status shows that name as it
// came and follows no picture in it.
TEST_F(AboutWindowTest, AFeedsVersionNameWithMarkupShowsAsItCame) {
    orvo::test::MarkupProbe probe;
    ASSERT_TRUE(probe.ok());
    // Escaped for the XML only: the feed's parser turns it back into the probe's markup, which is
    // the text the status gets.
    serve("localhost", "6", probe.text().toHtmlEscaped().toUtf8());
    orvo::AboutViewController* view = openWindow();
    QPushButton* button = view->checkForUpdatesButton();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(orvo::test::waitUntil([&] { return button->isEnabled(); }, 20000));
    // Rendering the window makes the label lay out and paint its text, so a picture named in the
    // markup would have been asked for by the time the probe is questioned.
    view->window()->grab();
    EXPECT_FALSE(probe.pictureOpened());
    EXPECT_EQ(orvo::test::shownText(*view->updateStatusLabel()).toStdString(),
              QStringLiteral("Version %1 is available.").arg(probe.text()).toStdString());
}

// The button through a check: disabled while it runs, then the outcome.
TEST_F(AboutWindowTest, UpdateButtonStates) {
    struct Case {
        const char* cert;
        QByteArray version;
        const char* status;
        std::vector<QUrl> opened;
    };
    // Against the running "5": "6" is newer, so its link is opened; "4" is older and nothing
    // opens. The third case offers "6" too, but over the "stranger" certificate, so the check
    // fails before the version counts.
    const std::vector<Case> cases = {
        {"localhost", "6", "Version 6 is available.", {QUrl("https://example.test/6")}},
        {"localhost", "4", "Orvo is up to date.", {}},
        {"stranger", "6", "The update check did not succeed.", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The recorder lives as long as the test, so links opened by the previous case have to be
        // dropped.
        opened_.clear();
        // Replaced before serve() makes a new controller, so that the old coordinator is gone
        // before the controller it was given.
        coordinator_ = std::make_unique<AboutCoordinator>();
        serve(c.cert, c.version);
        orvo::AboutViewController* view = openWindow();
        QPushButton* button = view->checkForUpdatesButton();
        QTest::mouseClick(button, Qt::LeftButton);
        // mouseClick() returns once the click is handled, while the answer needs the event loop to
        // run. The state of a running check can therefore be seen here without a race.
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(view->updateStatusLabel()->text(), QString::fromUtf8("Checking for updates…"));
        EXPECT_TRUE(orvo::test::waitUntil([&] { return button->isEnabled(); }, 20000));
        EXPECT_EQ(view->updateStatusLabel()->text(), c.status);
        EXPECT_TRUE(view->updateStatusLabel()->isVisibleTo(view));
        EXPECT_EQ(opened_.urls(), c.opened);
    }
}

TEST_F(AboutWindowTest, WithoutUpdaterTheButtonIsOff) {
    // serve() was not called, so the coordinator has no update controller to check with.
    orvo::AboutViewController* view = openWindow();
    EXPECT_FALSE(view->checkForUpdatesButton()->isEnabled());
}

// Each way of closing tells the delegate once; the Close button leaves the
// window to the delegate. The delegate may drop the coordinator at once.
TEST_F(AboutWindowTest, ClosePaths) {
    struct Case {
        const char* name;
        std::function<void(orvo::AboutWindowController*)> close;
        std::vector<std::string> heard;
        bool stillShown;
    };
    const std::vector<Case> cases = {
        {"Close button",
         [](orvo::AboutWindowController* w) {
             QTest::mouseClick(w->aboutViewController()->closeButton(), Qt::LeftButton);
         },
         {"select close"},
         true},
        {"Close button, then the delegate closes it",
         [](orvo::AboutWindowController* w) {
             QTest::mouseClick(w->aboutViewController()->closeButton(), Qt::LeftButton);
             // Plays the delegate's part after the click. A close made from the program's side is
             // not reported as "window closed", hence the single entry expected.
             w->close();
         },
         {"select close"},
         false},
        {"close box",
         [](orvo::AboutWindowController* w) { w->window()->close(); },
         {"window closed"},
         false},
        {"cancel", [](orvo::AboutWindowController* w) { w->cancel(); }, {"window closed"}, false},
        {"Escape",
         [](orvo::AboutWindowController* w) { QTest::keyClick(w->window(), Qt::Key_Escape); },
         {"window closed"},
         false},
    };
    // The second pass lets the delegate destroy the coordinator from inside didCloseAboutWindow().
    // The two Close button rows never reach that call, so their coordinator survives both passes.
    for (const bool drop : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (drop ? ", coordinator dropped" : ""));
            closes_.heard.clear();
            coordinator_ = std::make_unique<AboutCoordinator>();
            coordinator_->setDelegate(&closes_);
            openWindow();
            // Becomes null by itself when the window is destroyed, which the end of the loop
            // relies on.
            QPointer<QWidget> window = coordinator_->rootWindowController()->window();
            if (drop) {
                closes_.onClosed = [&] { coordinator_.reset(); };
            }
            c.close(coordinator_->rootWindowController());
            // The hook must not act on the further close() below.
            closes_.onClosed = nullptr;
            EXPECT_EQ(closes_.heard, c.heard);
            // Null here when the delegate dropped it: close box, cancel and Escape in the second
            // pass.
            if (coordinator_) {
                EXPECT_EQ(window->isVisible(), c.stillShown);
                // A later close of the same window is not reported again.
                coordinator_->rootWindowController()->close();
                EXPECT_EQ(closes_.heard, c.heard);
            }
            coordinator_.reset();
            // A deferred deletion waits for an event loop, and none runs here, so it is carried
            // out by hand before the pointer is looked at.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(window.isNull());
        }
    }
}

TEST_F(AboutWindowTest, RootViewControllerIsPreparedAndFilled) {
    // No window is made in this test: the view is created alone, already filled, and still belongs
    // to the coordinator, as its end together with the coordinator shows.
    orvo::AboutViewController* view = coordinator_->createRootViewController();
    EXPECT_EQ(coordinator_->rootViewController(), view);
    EXPECT_EQ(view->appNameLabel()->text(), "Orvo");
    EXPECT_EQ(view->cornerRadius(), 8);
    QPointer<orvo::AboutViewController> kept = view;
    coordinator_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(kept.isNull());
}

}  // namespace
