// The updater against python3's ssl server on loopback (the webapi tests'
// certificates): feed choice, https only, trust, and the periodic checks on
// the app clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/SoftwareUpdateController.h"
#include "BridgeTestEngine.h"
#include "CapturedLog.h"
#include "Core/Base/AppClock.h"
#include "OpenedUrls.h"
#include "TestHttpServer.h"

namespace {

using orvo::SoftwareUpdateController;
using CheckState = orvo::SoftwareUpdateController::CheckState;
using zor::webapi::test::ScriptedHttpServer;
using zor::webapi::test::TestHttpServer;
using zor::webapi::test::TestPki;

QByteArray appcast(const QByteArray& version) {
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" "
           "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
           "<item><title>Orvo " +
           version + "</title><link>https://example.test/orvo/" + version +
           "</link><sparkle:version>" + version + "</sparkle:version></item></channel></rss>";
}

class Results : public QObject, public orvo::SoftwareUpdateControllerDelegate {
public:
    void softwareUpdaterDidFindValidUpdate() override { heard.push_back("found"); }
    void softwareUpdaterDidNotFindUpdate() override { heard.push_back("not found"); }
    std::vector<std::string> heard;
};

// A server on loopback with the certificate given, serving /appcast.xml.
struct FeedServer {
    FeedServer(const TestPki& pki, const std::string& cert, const QByteArray& version)
        : server(pki.File(cert + ".pem"), pki.File(cert + ".key")) {
        server.Route(
            "/appcast.xml", 200,
            version.toStdString().empty() ? std::string() : appcast(version).toStdString());
    }
    QString feed() const {
        return QStringLiteral("https://127.0.0.1:%1/appcast.xml").arg(server.Port());
    }
    // The paths asked, in order, once `expected` are noted (the server notes
    // a request just after answering it).
    std::vector<std::string> requests(std::size_t expected) {
        server.WaitForSaved(expected, std::chrono::seconds(5));
        std::vector<std::string> out;
        for (std::size_t n = 0; n < server.Saved(); ++n) {
            out.push_back(server.PathOf(n));
        }
        return out;
    }
    ScriptedHttpServer server;
};

class SoftwareUpdateControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pki_ = new TestPki(); }
    static void TearDownTestSuite() {
        delete pki_;
        pki_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        settings_ = std::make_unique<orvo::AppSettings>(dir_.filePath("Orvo.conf"));
        settings_->setString(QString::fromStdString(pki_->File("ca.pem")),
                             QString::fromLatin1(orvo::kExtraCAFileKey));
    }

    void configure(const QString& feed, const std::optional<QString>& alternate, bool forced) {
        settings_->setString(feed, QString::fromLatin1(orvo::kUpdaterFeedURLKey));
        settings_->setUpdaterAlternateFeedURL(alternate);
        settings_->setBool(forced, QString::fromLatin1(orvo::kUpdaterForceAlternateFeedKey));
        updater_ = std::make_unique<orvo::SoftwareUpdater>(*settings_, clock_, "5");
        controller_ = std::make_unique<SoftwareUpdateController>(*updater_);
        controller_->setDelegate(&results_);
        controller_->start();
    }

    // A user-initiated check, until it is over.
    CheckState check() {
        controller_->checkForUpdates(nullptr);
        EXPECT_TRUE(orvo::test::waitUntil([&] { return !updater_->isChecking(); }, 20000));
        return controller_->checkState();
    }

    static QString deadFeed() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("https://127.0.0.1:%1/appcast.xml").arg(port);
    }

    static TestPki* pki_;
    QTemporaryDir dir_;
    orvo::ManualAppClock clock_;
    std::unique_ptr<orvo::AppSettings> settings_;
    Results results_;
    orvo::test::OpenedUrls opened_;
    std::unique_ptr<orvo::SoftwareUpdater> updater_;
    std::unique_ptr<SoftwareUpdateController> controller_;
};

TestPki* SoftwareUpdateControllerTest::pki_ = nullptr;

// One feed, no alternate: the version decides; the feed's scheme and
// certificate must be right.
TEST_F(SoftwareUpdateControllerTest, DefaultFeedRows) {
    struct Case {
        const char* name;
        const char* cert;
        QByteArray version;
        bool plainHttp;
        CheckState state;
        std::vector<std::string> heard;
        std::vector<std::string> served;
    };
    const std::vector<Case> cases = {
        {"newer", "localhost", "6", false, CheckState::UpdateFound, {"found"}, {"/appcast.xml"}},
        {"newer by its parts",
         "localhost",
         "5.0.1",
         false,
         CheckState::UpdateFound,
         {"found"},
         {"/appcast.xml"}},
        {"same", "localhost", "5", false, CheckState::NoUpdate, {"not found"}, {"/appcast.xml"}},
        {"older", "localhost", "4.9", false, CheckState::NoUpdate, {"not found"}, {"/appcast.xml"}},
        {"not an appcast", "localhost", "", false, CheckState::Failed, {}, {"/appcast.xml"}},
        {"stranger certificate", "stranger", "6", false, CheckState::Failed, {}, {}},
        {"certificate of another name", "other", "6", false, CheckState::Failed, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        results_.heard.clear();
        opened_.clear();
        FeedServer server(*pki_, c.cert, c.version);
        configure(server.feed(), std::nullopt, false);
        EXPECT_EQ(check(), c.state);
        EXPECT_EQ(results_.heard, c.heard);
        EXPECT_EQ(server.requests(c.served.size()), c.served);
        // A user-initiated check opens the page of the update it finds.
        if (c.state == CheckState::UpdateFound) {
            ASSERT_TRUE(controller_->foundUpdate());
            EXPECT_EQ(controller_->foundUpdate()->version, QString::fromLatin1(c.version));
            EXPECT_EQ(opened_.urls(),
                      std::vector<QUrl>{QUrl("https://example.test/orvo/" + c.version)});
        } else {
            EXPECT_TRUE(opened_.urls().empty());
            EXPECT_FALSE(controller_->foundUpdate());
        }
    }
}

TEST_F(SoftwareUpdateControllerTest, HttpFeedRefused) {
    TestHttpServer plain;
    const QString feed = QStringLiteral("http://127.0.0.1:%1/echo").arg(plain.Port());
    for (const bool asAlternate : {false, true}) {
        SCOPED_TRACE(asAlternate);
        results_.heard.clear();
        if (asAlternate) {
            // An http alternate is no alternate: the dead default is taken.
            configure(deadFeed(), feed, true);
            EXPECT_FALSE(controller_->alternateFeedURL());
        } else {
            configure(feed, std::nullopt, false);
        }
        EXPECT_EQ(check(), CheckState::Failed);
        EXPECT_TRUE(results_.heard.empty());
    }
    EXPECT_TRUE(plain.Requests().empty());
}

// Default and alternate feed: which one is read, and whether the default's
// server was probed first.
TEST_F(SoftwareUpdateControllerTest, FeedChoice) {
    struct Case {
        const char* name;
        enum { Answering, Dead, Stranger, Unbuildable } defaultServer;
        bool forced;
        std::vector<std::string> defaultServed;
        bool alternateRead;
    };
    const std::vector<Case> cases = {
        // The HEAD of "/" gets 404: any answer keeps the default.
        {"answering (404)", Case::Answering, false, {"/", "/appcast.xml"}, false},
        {"forced", Case::Answering, true, {}, true},
        {"dead", Case::Dead, false, {}, true},
        {"stranger certificate", Case::Stranger, false, {}, true},
        {"no server in the URL", Case::Unbuildable, false, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvo::test::CapturedLog log;
        results_.heard.clear();
        FeedServer defaultServer(*pki_,
                                 c.defaultServer == Case::Stranger ? "stranger" : "localhost", "6");
        FeedServer alternate(*pki_, "localhost", "7");
        const QString feed = c.defaultServer == Case::Dead          ? deadFeed()
                             : c.defaultServer == Case::Unbuildable ? QStringLiteral("appcast.xml")
                                                                    : defaultServer.feed();
        configure(feed, alternate.feed(), c.forced);
        EXPECT_EQ(controller_->defaultFeedURL(), QUrl(feed));
        EXPECT_EQ(check(), CheckState::UpdateFound);
        EXPECT_EQ(defaultServer.requests(c.defaultServed.size()), c.defaultServed);
        EXPECT_EQ(alternate.requests(c.alternateRead ? 1 : 0),
                  c.alternateRead ? std::vector<std::string>{"/appcast.xml"}
                                  : std::vector<std::string>{});
        EXPECT_EQ(controller_->foundUpdate()->version, c.alternateRead ? "7" : "6");
        const QString chosen = c.alternateRead ? alternate.feed() : feed;
        EXPECT_EQ(log.count("Updater feed URL: " + chosen.toStdString()), 1);
    }
}

TEST_F(SoftwareUpdateControllerTest, NoAlternateNoProbe) {
    FeedServer server(*pki_, "localhost", "6");
    configure(server.feed(), QStringLiteral("not a URL at all"), false);
    EXPECT_FALSE(controller_->alternateFeedURL());
    EXPECT_EQ(check(), CheckState::UpdateFound);
    EXPECT_EQ(server.requests(1), std::vector<std::string>{"/appcast.xml"});
}

// A server that takes the connection and never answers: the probe gives up
// after its 10 s on the app clock and the alternate is read.
TEST_F(SoftwareUpdateControllerTest, SilentDefaultServer) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    FeedServer alternate(*pki_, "localhost", "7");
    configure(QStringLiteral("https://127.0.0.1:%1/appcast.xml").arg(silent.serverPort()),
              alternate.feed(), false);
    controller_->checkForUpdates(nullptr);
    ASSERT_TRUE(orvo::test::waitUntil([&] { return silent.hasPendingConnections(); }));
    clock_.advance(std::chrono::milliseconds(9999));
    QCoreApplication::processEvents();
    EXPECT_TRUE(alternate.requests(0).empty());
    clock_.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(orvo::test::waitUntil([&] { return !updater_->isChecking(); }));
    EXPECT_EQ(controller_->checkState(), CheckState::UpdateFound);
    EXPECT_EQ(alternate.requests(1), std::vector<std::string>{"/appcast.xml"});
}

// Automatic checks every 36000 s after the last one; they open no page.
TEST_F(SoftwareUpdateControllerTest, PeriodicChecks) {
    FeedServer server(*pki_, "localhost", "6");
    settings_->setString(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs),
                         QString::fromLatin1(orvo::kUpdaterLastCheckTimeKey));
    configure(server.feed(), std::nullopt, false);
    EXPECT_EQ(updater_->updateCheckInterval(), std::chrono::seconds(36000));
    EXPECT_TRUE(updater_->automaticallyChecksForUpdates());
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        clock_.advance(std::chrono::seconds(35990));
        EXPECT_FALSE(updater_->isChecking());
        clock_.advance(std::chrono::seconds(10));
        EXPECT_TRUE(updater_->isChecking());
        EXPECT_TRUE(orvo::test::waitUntil([&] { return !updater_->isChecking(); }));
        EXPECT_EQ(results_.heard.size(), static_cast<std::size_t>(round));
    }
    EXPECT_EQ(server.requests(2).size(), 2u);
    EXPECT_TRUE(opened_.urls().empty());
    // stop() forgets the last check: the next start checks soon.
    controller_->stop();
    EXPECT_FALSE(updater_->lastUpdateCheckDate());
}

// A controller dropped during its probe answers it: the updater goes on with
// the default feed instead of waiting for ever.
TEST_F(SoftwareUpdateControllerTest, ControllerDroppedDuringTheProbe) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    FeedServer alternate(*pki_, "localhost", "7");
    const QString feed =
        QStringLiteral("https://127.0.0.1:%1/appcast.xml").arg(silent.serverPort());
    configure(feed, alternate.feed(), false);
    controller_->checkForUpdates(nullptr);
    ASSERT_TRUE(orvo::test::waitUntil([&] { return silent.hasPendingConnections(); }));
    controller_.reset();
    EXPECT_TRUE(updater_->isChecking());
    // The default feed's download has its own 30 s.
    clock_.advance(orvo::SoftwareUpdater::kDownloadTimeout);
    EXPECT_TRUE(orvo::test::waitUntil([&] { return !updater_->isChecking(); }));
    EXPECT_TRUE(alternate.requests(0).empty());
    EXPECT_TRUE(results_.heard.empty());
}

}  // namespace
