// The slide-show follower against xterm windows that carry the presentation
// program's class and titles (Xvfb and openbox).
#include "ScreenSharing/HVNPPointWindowsObserver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>

#include <zor/medialib/X11Connection.h>

#include "Core/Base/GuiExecutor.h"
#include "DesktopSession.h"
#include "ScreenSharing/tests/X11TestHelpers.h"

namespace orvo {
namespace {

using namespace x11test;

using zor::screencapturelib::x11::Connection;

class Delegate : public QObject, public HVNPPointWindowsObserverDelegate {
public:
    void ppointDidStartPresentationAtWindowNumber(std::uint64_t n) override {
        starts.push_back(n);
    }
    void ppointDidStopPresentationAtWindowNumber(std::uint64_t n) override { stops.push_back(n); }
    std::vector<std::uint64_t> starts, stops;
};

class HVNPPointWindowsObserverX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_session = new test::DesktopSession(); }
    static void TearDownTestSuite() {
        delete s_session;
        s_session = nullptr;
    }

    void SetUp() override {
        if (!s_session->ok()) {
            GTEST_SKIP() << s_session->why().toStdString();
        }
        ::setenv("DISPLAY", s_session->display().toUtf8().constData(), 1);
        probe_ = Connection::Open();
        ASSERT_TRUE(probe_);
        observer_ = std::make_unique<HVNPPointWindowsObserver>(clock_, executor_);
        observer_->setDelegate(&delegate_);
        QObject::connect(observer_.get(), &HVNPPointWindowsObserver::checkFinished,
                         [this] { ++checks_; });
    }

    void TearDown() override {
        observer_.reset();
        for (auto& [id, xterm] : xterms_) {
            xterm->kill();
            xterm->waitForFinished(30000);
        }
    }

    bool Listed(unsigned long id) {
        auto ids = probe_->TopLevelsFrontToBack();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    // An xterm of `wmClass` titled `title`, once managed.
    unsigned long Window(const QString& wmClass, const QString& title) {
        auto xterm = s_session->start(QStringLiteral("xterm"),
                                      {QStringLiteral("-class"), wmClass, QStringLiteral("-T"),
                                       title});
        unsigned long id = s_session->waitForWindow(title);
        EXPECT_NE(id, 0u) << title.toStdString();
        EXPECT_TRUE(WaitFor([&] { return Listed(id); }));
        xterms_.emplace_back(id, std::move(xterm));
        return id;
    }

    void Close(unsigned long id) {
        for (auto& [xid, xterm] : xterms_) {
            if (xid == id) {
                xterm->kill();
                xterm->waitForFinished(30000);
            }
        }
        ASSERT_TRUE(WaitFor([&] { return !Listed(id); }));
    }

    // Starting checks at once; each period of a started follower once.
    // Checks are applied in the order they were made.
    void Follow(unsigned long id) {
        observer_->startObservingForNum(std::int64_t(id));
        ++made_;
        ASSERT_TRUE(WaitFor([&] { return checks_ == made_; }));
    }
    void Period() {
        made_ += observer_->isStarted() ? 1 : 0;
        clock_.advance(HVNPPointWindowsObserver::kCheckInterval);
        ASSERT_TRUE(WaitFor([&] { return checks_ == made_; }));
    }

    static inline test::DesktopSession* s_session = nullptr;
    const QString program_ = QString::fromLatin1(HVNPPointWindowsObserver::kOwnerName);
    ManualAppClock clock_;
    GuiExecutor executor_;
    Delegate delegate_;
    std::unique_ptr<Connection> probe_;
    std::unique_ptr<HVNPPointWindowsObserver> observer_;
    std::vector<std::pair<unsigned long, std::unique_ptr<QProcess>>> xterms_;
    int checks_ = 0;
    int made_ = 0;
};

TEST_F(HVNPPointWindowsObserverX11, OneStartThenAStopWithinHalfASecond) {
    unsigned long deck = Window(program_, QStringLiteral("Deck"));
    unsigned long other = Window(QStringLiteral("Other"), QStringLiteral("Deck elsewhere"));
    EXPECT_TRUE(observer_->checkSharedWindowForNum(std::int64_t(deck)));
    EXPECT_FALSE(observer_->checkSharedWindowForNum(std::int64_t(other)));
    EXPECT_FALSE(observer_->checkSharedWindowForNum(0));
    Follow(deck);
    EXPECT_EQ(observer_->winTitle(), QStringLiteral("Deck"));
    unsigned long show = Window(program_, QStringLiteral("powerpoint SLIDE show - [deck]"));
    for (int i = 0; i < 4; ++i) {
        Period();
    }
    EXPECT_EQ(delegate_.starts, (std::vector<std::uint64_t>{show}));
    EXPECT_TRUE(delegate_.stops.empty());
    Close(show);
    Period();
    EXPECT_EQ(delegate_.stops, (std::vector<std::uint64_t>{show}));
    EXPECT_EQ(observer_->winNumber(), std::int64_t(deck));
    EXPECT_EQ(observer_->presentationWinNumber(), -1);
    observer_->stop();
    for (int i = 0; i < 4; ++i) {
        Period();
    }
    EXPECT_EQ(checks_, made_);
    EXPECT_EQ(delegate_.starts.size(), 1u);
}

TEST_F(HVNPPointWindowsObserverX11, TwoSlideShowsAtOnceReportNone) {
    unsigned long deck = Window(program_, QStringLiteral("Plan"));
    Follow(deck);
    Window(program_, QStringLiteral("PowerPoint Slide Show - Plan"));
    Window(program_, QStringLiteral("PowerPoint Slide Show - Plan (2)"));
    for (int i = 0; i < 3; ++i) {
        Period();
    }
    EXPECT_TRUE(delegate_.starts.empty());
}

TEST_F(HVNPPointWindowsObserverX11, ASecondPresentationIsFollowedByItsOwnNumberAndTitle) {
    unsigned long a = Window(program_, QStringLiteral("Alpha"));
    unsigned long b = Window(program_, QStringLiteral("Beta"));
    Follow(a);
    EXPECT_EQ(observer_->winTitle(), QStringLiteral("Alpha"));
    observer_->stop();
    Follow(b);
    EXPECT_EQ(observer_->winTitle(), QStringLiteral("Beta"));
    Window(program_, QStringLiteral("PowerPoint Slide Show - Alpha"));
    Period();
    EXPECT_TRUE(delegate_.starts.empty());
    unsigned long showB = Window(program_, QStringLiteral("PowerPoint Slide Show - Beta"));
    Period();
    EXPECT_EQ(delegate_.starts, (std::vector<std::uint64_t>{showB}));
}

}  // namespace
}  // namespace orvo
