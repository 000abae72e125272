// The whole program on a private desktop with kamailio as its registrar, in
// the test's own network namespace: quit from the keyboard (Ctrl+Q) right
// after it registered, the program has taken its binding away when it ends,
// twenty times in a row, and the process ended with 0; with the registrar
// gone or silent, the engine is down within its bound on that wait.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "DesktopSession.h"
#include "KamailioRegistrar.h"
#include "OrvoProgramFixture.h"
#include "RegisteredProfile.h"

namespace {

using orvo::test::DesktopSession;
using orvo::test::KamailioRegistrar;

constexpr const char* kRegistered = "RegistrationStateDidChange: state - 3";
constexpr const char* kEngineDown = "Media engine DID terminate";
// The engine waits this long at most for its un-REGISTER's answer; the rest
// of the engine's stop takes well under a second more.
constexpr qint64 kQuitBoundMs = 2000 + 1000;
constexpr int kRegistrarSeconds = 300;

class OrvoQuitRealPeer : public orvo::test::OrvoProgramFixture {
protected:
    void SetUp() override {
        if (!KamailioRegistrar::available()) {
            GTEST_SKIP() << "kamailio is not installed";
        }
    }

    std::string logs() { return log() + (registrar_ ? registrar_->log() : std::string()); }

    // Inside the namespace: kamailio (again) and alice's account on the
    // program's profile, the desktop first; whether the test goes on.
    bool prepare() {
        registrar_.emplace(kRegistrarSeconds);
        EXPECT_TRUE(registrar_->started()) << registrar_->log();
        if (!registrar_->started() || (!session_ && !openDesktop())) {
            return false;
        }
        orvo::test::prepareRegisteredProfile(*session_, *registrar_);
        return !HasFatalFailure();
    }

    // Starts the program; once it reports alice registered, kamailio holds
    // her binding.
    void startRegistered() {
        const qsizetype from = session_->log(ORVO_PROGRAM).size();
        ASSERT_NO_FATAL_FAILURE(startOrvo());
        ASSERT_TRUE(session_->waitForLog(ORVO_PROGRAM, QString::fromLatin1(kRegistered),
                                         DesktopSession::kPatienceMs, from))
            << logs();
        ASSERT_TRUE(registrar_->waitBound("alice", true)) << registrar_->location("alice");
    }

    // Ctrl+Q on the main window; the milliseconds until the program reported
    // its engine down, none when it did not or the process did not end
    // within the session's patience. (The process's own exit after that, a
    // sanitizer's leak scan among it, is not bounded here.)
    std::optional<qint64> quit() {
        EXPECT_TRUE(session_->activate(window_)) << log();
        const qsizetype from = session_->log(ORVO_PROGRAM).size();
        QElapsedTimer waited;
        waited.start();
        EXPECT_TRUE(orvo::test::xdotool(*session_, {"key", "--clearmodifiers", "ctrl+q"})) << log();
        const bool stopped = session_->waitForLog(ORVO_PROGRAM, QString::fromLatin1(kEngineDown),
                                                  DesktopSession::kPatienceMs, from);
        const qint64 took = waited.elapsed();
        if (!orvo_->waitForFinished(DesktopSession::kPatienceMs) || !stopped) {
            return std::nullopt;
        }
        return took;
    }

    // Whether kamailio's location table holds no binding at all now (read
    // once, not waited for); the table when it does.
    ::testing::AssertionResult unboundNow() const {
        const std::string table = registrar_->table();
        if (table.find("Domains") == std::string::npos) {
            return ::testing::AssertionFailure() << "kamcmd did not answer: " << table;
        }
        // "AoR: <user>" heads each record ("AoRs:" the list of them).
        if (table.find("AoR:") != std::string::npos) {
            return ::testing::AssertionFailure() << "still bound: " << table;
        }
        return ::testing::AssertionSuccess();
    }

    // Saves the whole screen as <name>.png in ORVO_DESKTOP_SHOTS, when set.
    void keepScreen(const QImage& screen, const QString& name) const {
        const QString folder = qEnvironmentVariable("ORVO_DESKTOP_SHOTS");
        if (!folder.isEmpty() && QDir(folder).exists()) {
            screen.save(QDir(folder).filePath(name + QStringLiteral(".png")));
        }
    }

    // The pixels of `screen` not in the root's colour: none once no program
    // shows a window.
    static qint64 paintedPixels(const QImage& screen) {
        const QImage pixels = screen.convertToFormat(QImage::Format_ARGB32);
        qint64 painted = 0;
        for (int y = 0; y < pixels.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
            for (int x = 0; x < pixels.width(); ++x) {
                painted += (line[x] | 0xff000000u) != DesktopSession::kRootColour ? 1 : 0;
            }
        }
        return painted;
    }

    // The engine went down and the program ended with 0; within the engine's
    // bound on its wait when `bounded`.
    void expectEndedWell(const std::optional<qint64>& took, bool bounded) {
        ASSERT_TRUE(took.has_value()) << logs();
        if (bounded) {
            EXPECT_LT(*took, kQuitBoundMs) << logs();
        }
        EXPECT_EQ(orvo_->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(orvo_->exitCode(), 0) << log();
    }

    std::optional<KamailioRegistrar> registrar_;
};

TEST_F(OrvoQuitRealPeer, EveryQuitTakesTheBindingAwayBeforeTheProgramEnds) {
    VELMORA_NET_ISOLATED(.veth = true, .childSeconds = 300);
    if (!prepare()) {
        return;
    }
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(startRegistered());
        const QString name = QStringLiteral("quit-%1").arg(round, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(session_->waitForContent(window_)) << session_->describeWindows().toStdString();
        keepScreen(session_->captureScreen(), name + QStringLiteral("-registered"));
        const std::optional<qint64> took = quit();
        const ::testing::AssertionResult gone = unboundNow();
        EXPECT_TRUE(gone) << logs();
        std::printf("quit %d: ended after %lld ms; ul.dump: %s\n", round,
                    static_cast<long long>(took.value_or(-1)), gone ? "no AoR" : "bound");
        ASSERT_NO_FATAL_FAILURE(expectEndedWell(took, false));
        // Nothing of the program stays on the screen (the server takes its
        // windows down once it sees the connection closed).
        QImage after;
        QElapsedTimer cleared;
        cleared.start();
        do {
            after = session_->captureScreen();
        } while (!after.isNull() && paintedPixels(after) != 0 && cleared.elapsed() < 2000);
        ASSERT_FALSE(after.isNull());
        keepScreen(after, name + QStringLiteral("-ended"));
        EXPECT_EQ(paintedPixels(after), 0) << session_->describeWindows().toStdString();
    }
}

// A UDP socket on `port` of 127.0.0.2 that takes every datagram and answers
// none (no ICMP either): a registrar that went silent.
class SilentPort {
public:
    explicit SilentPort(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
        bound_ = fd_ >= 0 &&
                 ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~SilentPort() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    bool bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

TEST_F(OrvoQuitRealPeer, WithTheRegistrarGoneAQuitStillEndsWithinTheBound) {
    VELMORA_NET_ISOLATED(.veth = true);
    struct Row {
        const char* name;
        bool silent;  // else the port is closed (ICMP port unreachable)
    };
    const Row rows[] = {{"kamailio stopped", false}, {"kamailio stopped, its port silent", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!prepare()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(startRegistered());
        registrar_->stop();
        std::optional<SilentPort> silent;
        if (row.silent) {
            silent.emplace(registrar_->port());
            ASSERT_TRUE(silent->bound());
        }
        ASSERT_NO_FATAL_FAILURE(expectEndedWell(quit(), true));
    }
}

}  // namespace
