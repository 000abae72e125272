// The whole program on a private desktop with kamailio (digest) as the
// registrar, in the test's own network namespace: an account typed by hand
// on the settings window's SIP registration page registers (the page shows
// it registered, the join bar the account, kamailio our contact) and
// unregisters ("Expires: 0", no binding left). Registered, the main screen
// names the account (its mark, Manage, Copy to the clipboard); Register
// pressed before the engine's networking is up registers once it is. A
// wrong password, a registrar that went away and a registrar name the
// resolver does not know each show the failure with the engine's reason on
// the page. A registration that went over plain TCP says it is not
// encrypted; a registrar (openssl s_server) whose certificate is refused
// shows the secure connection's failure and gets no REGISTER, encrypted or
// not. With the loopback interface alone up, a registrar on loopback still
// registers.
#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>
#include <QStringList>

#include <QElapsedTimer>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BridgeTestEngine.h"
#include "DesktopSession.h"
#include "EnglishCatalog.h"
#include "FakeDnsServer.h"
#include "FrameCheck.h"
#include "KamailioRegistrar.h"
#include "OrvoRegistrationPageFixture.h"
#include "RegisteredProfile.h"
#include "SignIn/HVNRegistrationStatusInfo.h"
#include "TestFiles.h"
#include "TlsPeers.h"

namespace {

using orvo::test::DesktopSession;
using orvo::test::KamailioRegistrar;
using zor::net::test::OpenSslProcess;
using zor::net::test::TestPki;

class OrvoRegistrationRealPeer : public orvo::test::OrvoRegistrationPageFixture {
protected:
    // The manual form with alice's account at `registrar`, Register pressed.
    void registerAlice(const std::string& registrar) {
        openManualForm();
        ASSERT_FALSE(HasFatalFailure());
        registerAccount({QString::fromStdString(KamailioRegistrar::addressOfRecord("alice")),
                         QStringLiteral("alice"),
                         QString::fromStdString(KamailioRegistrar::password("alice")),
                         QString::fromStdString(registrar)});
    }

    // The reason of the failure that ended the first attempt after Register
    // was pressed (replacing the account reports one before the attempt
    // starts), as the program logged it.
    std::optional<int> engineReasonAfterRegister() const {
        const QString all = session_->log(ORVO_PROGRAM);
        const qsizetype pressed = all.indexOf(QStringLiteral("register (manual) pressed"));
        const qsizetype attempt =
            pressed < 0 ? -1 : all.indexOf(QStringLiteral("newState: 2,"), pressed);
        if (attempt < 0) {
            return std::nullopt;
        }
        static const QRegularExpression failed(QStringLiteral("newState: 1, reasonCode: (\\d+)"));
        const QRegularExpressionMatch match = failed.match(all, attempt);
        return match.hasMatch() ? std::optional<int>(match.captured(1).toInt()) : std::nullopt;
    }

    // `text` as the reader names a control: it splits on ":", which a name
    // escapes.
    static QString escaped(QString text) { return text.replace(':', QStringLiteral("\\:")); }

    // The reason texts the page shows now.
    QStringList reasonsShown() {
        QStringList texts;
        for (int reason = 1; reason <= 45; ++reason) {
            const QString text = orvo::errorMessageForRegistrationReason(reason);
            if (!texts.contains(text)) {
                texts << text;
            }
        }
        QStringList controls;
        for (const QString& t : texts) {
            controls << escaped(t) + QStringLiteral(":label:");
        }
        const auto reading = read(controls);
        QStringList shown;
        for (const QString& t : texts) {
            const auto states = statesOf(reading, escaped(t));
            if (states && states->contains(QStringLiteral("showing"))) {
                shown << t;
            }
        }
        return shown;
    }

    // Keeps a picture of the page scrolled to its end, where the warning
    // line under the form shows.
    void keepWholePage(const QString& name) {
        const QImage before = session_->capture(window_);
        const bool scrolled =
            orvo::test::xdotool(*session_, {"mousemove", "--window", QString::number(window_),
                                            "130", "400", "click", "--repeat", "10", "5"});
        if (scrolled) {
            waitFor([&] { return session_->capture(window_) != before; });
        }
        session_->keepCapture(window_, name);
    }

    // The program trusts `pki`'s root (the engine's TLS reads SSL_CERT_FILE);
    // an s_server presenting `cert` on 127.0.0.2 is the registrar the user
    // types. The page shows the secure connection's failure, and the
    // REGISTER never reaches the server: neither decrypted nor in the clear
    // ("wrong version number").
    void registerWithRefusedCertificate(const TestPki& pki, const std::string& cert,
                                        const std::string& key, const QString& capture) {
        if (!startWithRegistrar(
                [&] { qputenv("SSL_CERT_FILE", QByteArray::fromStdString(pki.RootCert())); })) {
            return;
        }
        OpenSslProcess server({"s_server", "-cert", cert, "-key", key, "-accept", "127.0.0.2:0"},
                              kPeerSeconds);
        registerAlice("127.0.0.2:" + std::to_string(server.AcceptPort()));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(statusShows(orvo::HVNRegistrationStatusFailed)) << log() << server.Output();
        EXPECT_TRUE(waitFor([&] { return engineReasonAfterRegister() == 19; })) << log();
        const QString reason = orvo::errorMessageForRegistrationReason(19);
        EXPECT_TRUE(waitFor([&] { return reasonsShown() == QStringList{reason}; }))
            << reasonsShown().join('\n').toStdString() << log();
        EXPECT_FALSE(server.WaitFor("wrong version number", std::chrono::seconds(2)))
            << server.Output();
        EXPECT_EQ(server.Output().find("REGISTER"), std::string::npos) << server.Output();
        keepWholePage(capture);
    }

    const orvo::test::EnglishCatalog english_;
};

// A fresh profile without a provisioning service: "Sign in" opens the
// manual form, and neither mode of the page claims an account.
TEST_F(OrvoRegistrationRealPeer, SignInOnAFreshProfileOpensTheManualFormNotRegistered) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!startWithRegistrar()) {
        return;
    }
    ASSERT_NO_FATAL_FAILURE(openBySignIn());
    EXPECT_TRUE(appears(QStringLiteral("Sign-in address"))) << log();
    EXPECT_FALSE(shows(QStringLiteral("Authorization code"), QStringLiteral("text"))) << log();
    EXPECT_TRUE(statusShows(orvo::HVNRegistrationStatusNotRegistered)) << log();
    EXPECT_TRUE(shows(QStringLiteral("Sign in to your SIP account"), QStringLiteral("label")))
        << log();
    EXPECT_FALSE(claimsAnAccount()) << log();
    session_->keepCapture(window_, QStringLiteral("orvo-signin-fresh-manual"));

    // The provisioning form says that no service is set.
    ASSERT_TRUE(press(QStringLiteral("Provisioning"))) << log();
    ASSERT_TRUE(appears(QStringLiteral("Authorization code"))) << log();
    EXPECT_TRUE(statusShows(orvo::HVNRegistrationStatusNotRegistered)) << log();
    EXPECT_TRUE(appears(QStringLiteral("No provisioning server is set."))) << log();
    EXPECT_FALSE(claimsAnAccount()) << log();
    session_->keepCapture(window_, QStringLiteral("orvo-signin-fresh-provisioning"));
}

TEST_F(OrvoRegistrationRealPeer, ATypedAccountRegistersAndUnregisters) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!startWithRegistrar()) {
        return;
    }
    openManualForm();
    ASSERT_FALSE(HasFatalFailure());
    const std::string password = KamailioRegistrar::password("alice");
    registerAccount({QString::fromStdString(KamailioRegistrar::addressOfRecord("alice")),
                     QStringLiteral("alice"), QString::fromStdString(password),
                     QString::fromStdString(registrar_->hostPort())});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(statusShows(orvo::HVNRegistrationStatusRegistered)) << log() << registrar_->log();
    ASSERT_TRUE(registrar_->waitBound("alice", true)) << registrar_->location("alice");
    EXPECT_NE(registrar_->location("alice").find("Address: sip:alice@"), std::string::npos)
        << registrar_->location("alice");
    session_->keepCapture(window_, QStringLiteral("orvo-registration-registered"));

    // The join bar names the account once the panel is closed.
    ASSERT_TRUE(press(QStringLiteral("Close"))) << log();
    const QString account = QString::fromStdString(KamailioRegistrar::addressOfRecord("alice"));
    EXPECT_TRUE(waitFor([&] { return shows(account, QStringLiteral("label")); })) << log();

    // Unregister: kamailio hears "Expires: 0" and keeps no binding.
    ASSERT_TRUE(press(QStringLiteral("Settings"))) << log();
    const QString unregister = QStringLiteral("Unregister");
    ASSERT_TRUE(appears(unregister)) << log();
    ASSERT_TRUE(press(unregister)) << log();
    EXPECT_TRUE(waitFor([&] {
        return registrar_->log().find("expires 0 contact") != std::string::npos;
    })) << registrar_->log();
    EXPECT_TRUE(registrar_->waitBound("alice", false)) << registrar_->location("alice");
    EXPECT_TRUE(statusShows(orvo::HVNRegistrationStatusNotRegistered)) << log();
    EXPECT_TRUE(appears(kRegister)) << log();
    // The password went nowhere near the log.
    EXPECT_FALSE(session_->log(ORVO_PROGRAM).contains(QString::fromStdString(password)));
}

// Once the typed account is registered the main screen says so: the mark, a
// green tick, and the sign-in button, now "Manage", name the account; Copy
// puts its address on the clipboard and reads "Copied" for a while.
TEST_F(OrvoRegistrationRealPeer, OnceRegisteredTheMainScreenNamesTheAccount) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!startWithRegistrar()) {
        return;
    }
    registerAlice(registrar_->hostPort());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(statusShows(orvo::HVNRegistrationStatusRegistered)) << log() << registrar_->log();
    ASSERT_TRUE(registrar_->waitBound("alice", true)) << registrar_->table();
    const std::string table = registrar_->table();
    EXPECT_NE(table.find("AoR: alice"), std::string::npos) << table;
    EXPECT_NE(table.find("Address: sip:alice@"), std::string::npos) << table;
    ASSERT_TRUE(press(QStringLiteral("Close"))) << log();

    const QString account = QString::fromStdString(KamailioRegistrar::addressOfRecord("alice"));
    const QString state = QStringLiteral("Registered: ") + account;
    const QString mark = escaped(state);
    // A label showing a picture reads as an image.
    const QString image = QStringLiteral("image");
    const QString button = QStringLiteral("push button");
    ASSERT_TRUE(waitFor([&] { return shows(mark, image); }))
        << text(read({QStringLiteral("Orvo:frame:shown texts")}));
    EXPECT_EQ(description(mark, image), state);
    EXPECT_TRUE(shows(account, QStringLiteral("label"))) << log();
    EXPECT_TRUE(shows(QStringLiteral("Manage"), button)) << log();
    EXPECT_EQ(description(QStringLiteral("Manage"), button), state);
    EXPECT_FALSE(shows(kSignIn, button)) << log();

    // The picture: the mark's label holds the 16 x 16 tick, green.
    const std::optional<QRect> markAt = extents(mark, image);
    const QRect frame = windowFrame();
    ASSERT_TRUE(markAt && !frame.isEmpty()) << log();
    const QImage shot = session_->capture(window_);
    orvo::test::keepPicture(shot, QStringLiteral("orvo-registration-registered-main-screen"));
    const QRgb green = qRgb(0x2E, 0xA0, 0x43);
    const QRect tick = orvo::test::boundsOf(shot.copy(markAt->translated(-frame.topLeft())),
                                            {green, green, green, green});
    EXPECT_TRUE(tick.width() >= 14 && tick.width() <= 16 && tick.height() >= 14 &&
                tick.height() <= 16)
        << "green within the mark " << tick.x() << "," << tick.y() << " " << tick.width() << "x"
        << tick.height();

    const QString copy = QStringLiteral("Copy");
    EXPECT_EQ(description(copy, button), QStringLiteral("Copy %1 to the clipboard").arg(account));
    ASSERT_TRUE(press(copy)) << log();
    EXPECT_TRUE(waitFor([&] { return shows(QStringLiteral("Copied"), button); })) << log();
    EXPECT_EQ(orvo::test::clipboardText(*session_), account);
    EXPECT_TRUE(waitFor([&] { return shows(copy, button); })) << log();
}

// The engine brings its networking up two to five seconds after it starts.
// Register pressed on a fresh profile before then: the page says it is
// registering, never that the network is down or was reset, and the account
// registers once networking is up.
TEST_F(OrvoRegistrationRealPeer, RegisterPressedBeforeTheNetworkIsUpRegistersOnceItIs) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!startWithRegistrar()) {
        return;
    }
    // The engine, and with it networking's delay, starts after the window's
    // first paint.
    ASSERT_TRUE(session_->waitForLog(ORVO_PROGRAM, QStringLiteral("Media engine DID start")))
        << log();
    // Sign in, the manual form, the account and Register in one reading: as
    // soon as a screen reader can.
    QStringList controls{kSignIn + QStringLiteral(":push button:Press"),
                         QStringLiteral("Sign-in address:text:wait")};
    controls << typing({QString::fromStdString(KamailioRegistrar::addressOfRecord("alice")),
                        QStringLiteral("alice"),
                        QString::fromStdString(KamailioRegistrar::password("alice")),
                        QString::fromStdString(registrar_->hostPort())})
             << kRegister + QStringLiteral(":push button:Press");
    const auto reading = read(controls);
    ASSERT_TRUE(typedAccount(reading));
    ASSERT_TRUE(reading.lines.contains(QStringLiteral("invoked Register Press"))) << text(reading);
    // Registering lasts until networking is up and two seconds more (the
    // engine's start timer).
    EXPECT_TRUE(statusShows(orvo::HVNRegistrationStatusRegistering)) << log();
    EXPECT_TRUE(shows(QStringLiteral("Activity"))) << log();
    ASSERT_TRUE(statusShows(orvo::HVNRegistrationStatusRegistered)) << log() << registrar_->log();
    EXPECT_TRUE(registrar_->waitBound("alice", true)) << registrar_->location("alice");
    EXPECT_TRUE(reasonsShown().isEmpty()) << reasonsShown().join('\n').toStdString();

    // The engine took the press before its networking was up (its log file
    // is written behind).
    EXPECT_TRUE(waitFor([&] {
        return engineLog({QStringLiteral("Enable: ")}).find("Networking is starting") !=
               std::string::npos;
    })) << engineLog({QStringLiteral("net.core"), QStringLiteral("SIPRegistration")});
    // What the page drew from the press on: not registered (the engine's
    // registration is switched off while the account is set), registering,
    // registered; never a failure.
    const QString all = session_->log(ORVO_PROGRAM);
    const qsizetype pressed = all.indexOf(QStringLiteral("register (manual) pressed"));
    ASSERT_GE(pressed, 0) << log();
    static const QRegularExpression status(QStringLiteral("\\] status (\\d+): "));
    QString drawn;
    for (auto each = status.globalMatch(all.mid(pressed)); each.hasNext();) {
        drawn += each.next().captured(1);
    }
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^0*4+5+$")).match(drawn).hasMatch())
        << drawn.toStdString() << "\n"
        << log();
}

// kamailio speaks no TLS: the engine's first try over TLS gets no TLS back
// and the registration goes over TCP, which the page says is not encrypted.
TEST_F(OrvoRegistrationRealPeer, ARegistrationOverPlainTcpSaysItIsNotEncrypted) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!startWithRegistrar()) {
        return;
    }
    registerAlice(registrar_->hostPort());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(statusShows(orvo::HVNRegistrationStatusRegistered)) << log() << registrar_->log();
    const QString detail =
        QStringLiteral("Registration submitted successfully (TCP, not encrypted)");
    EXPECT_TRUE(waitFor([&] { return shows(detail, QStringLiteral("label")); })) << log();
    // kamailio holds the binding it got over TCP.
    ASSERT_TRUE(registrar_->waitBound("alice", true)) << registrar_->location("alice");
    EXPECT_NE(registrar_->location("alice").find("transport=tcp"), std::string::npos)
        << registrar_->location("alice");
    // The engine's warning of the fallback (its log file is written behind).
    EXPECT_TRUE(waitFor([&] {
        return engineLog({QStringLiteral("falling back to TCP")}).find("not encrypted") !=
               std::string::npos;
    })) << engineLog({QStringLiteral("fullClient")});
    keepWholePage(QStringLiteral("orvo-registration-tcp-not-encrypted"));
}

// A registrar whose certificate names another host, and one that signed its
// own: each ends in the secure connection's failure, never in clear text.
TEST_F(OrvoRegistrationRealPeer, ARegistrarCertificateForAnotherNameShowsTheSecureFailure) {
    VELMORA_NET_ISOLATED(.veth = true);
    const TestPki pki;
    // Trusted, but for "localhost" alone.
    registerWithRefusedCertificate(pki, pki.ServerCert(), pki.ServerKey(),
                                   QStringLiteral("orvo-registration-certificate-another-name"));
}

TEST_F(OrvoRegistrationRealPeer, ASelfSignedRegistrarCertificateShowsTheSecureFailure) {
    VELMORA_NET_ISOLATED(.veth = true);
    const TestPki pki;
    registerWithRefusedCertificate(pki, pki.UntrustedCert(), pki.UntrustedKey(),
                                   QStringLiteral("orvo-registration-certificate-self-signed"));
}

TEST_F(OrvoRegistrationRealPeer, AWrongPasswordShowsTheAuthenticationFailure) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!startWithRegistrar()) {
        return;
    }
    openManualForm();
    ASSERT_FALSE(HasFatalFailure());
    registerAccount({QString::fromStdString(KamailioRegistrar::addressOfRecord("alice")),
                     QStringLiteral("alice"), QStringLiteral("not her password"),
                     QString::fromStdString(registrar_->hostPort())});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(statusShows(orvo::HVNRegistrationStatusFailed)) << log() << registrar_->log();
    EXPECT_TRUE(waitFor([&] { return engineReasonAfterRegister() == 3; })) << log();
    const QString reason = orvo::errorMessageForRegistrationReason(3);
    EXPECT_TRUE(waitFor([&] { return reasonsShown() == QStringList{reason}; }))
        << reasonsShown().join('\n').toStdString() << log();
    EXPECT_FALSE(registrar_->waitBound("alice", true, 1));
    session_->keepCapture(window_, QStringLiteral("orvo-registration-wrong-password"));

    // The join bar: its error state and the manage button.
    ASSERT_TRUE(press(QStringLiteral("Close"))) << log();
    EXPECT_TRUE(waitFor([&] {
        return shows(qtTrId("Registration_Error"), QStringLiteral("label")) &&
               shows(QStringLiteral("Manage"), QStringLiteral("push button"));
    })) << log();
}

TEST_F(OrvoRegistrationRealPeer, ARegistrarThatWentAwayShowsTheEnginesReason) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!startWithRegistrar()) {
        return;
    }
    openManualForm();
    ASSERT_FALSE(HasFatalFailure());
    registrar_->stop();
    registerAccount({QString::fromStdString(KamailioRegistrar::addressOfRecord("alice")),
                     QStringLiteral("alice"),
                     QString::fromStdString(KamailioRegistrar::password("alice")),
                     QString::fromStdString(registrar_->hostPort())});
    ASSERT_FALSE(HasFatalFailure());
    // A REGISTER that no one answers ends at the transaction's timer (32 s);
    // the engine tries again at once, so the page's failure shows only
    // briefly: what it drew is read from its log.
    std::optional<int> reason;
    ASSERT_TRUE(waitFor([&] { return (reason = engineReasonAfterRegister()).has_value(); },
                        2 * DesktopSession::kPatienceMs))
        << log();
    EXPECT_NE(*reason, 0);
    EXPECT_NE(*reason, 3);
    EXPECT_NE(*reason, 23);
    const QString text = orvo::errorMessageForRegistrationReason(*reason);
    const QString drawn = QStringLiteral("status %1: %2")
                              .arg(QString::number(orvo::HVNRegistrationStatusFailed), text);
    EXPECT_TRUE(waitFor([&] {
        const QString all = session_->log(ORVO_PROGRAM);
        return all.indexOf(drawn, all.indexOf(QStringLiteral("register (manual) pressed"))) >= 0;
    })) << *reason
        << "\n"
        << log();
    std::cout << "the engine's reason for a registrar gone: " << *reason << " \""
              << text.toStdString() << "\"\n";
    session_->keepCapture(window_, QStringLiteral("orvo-registration-registrar-gone"));
}

TEST_F(OrvoRegistrationRealPeer, ARegistrarNameTheResolverDoesNotKnowShowsTheLookupFailure) {
    VELMORA_NET_ISOLATED(.localResolver = true, .veth = true);
    // Every name is NXDOMAIN here.
    zor::net::test::FakeDnsServer dns;
    ASSERT_TRUE(dns.Started());
    if (!startWithRegistrar()) {
        return;
    }
    openManualForm();
    ASSERT_FALSE(HasFatalFailure());
    registerAccount({QStringLiteral("alice@example.com"), QStringLiteral("alice"),
                     QString::fromStdString(KamailioRegistrar::password("alice")),
                     QStringLiteral("pbx.example.com")});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(statusShows(orvo::HVNRegistrationStatusFailed)) << log();
    EXPECT_TRUE(waitFor([&] { return engineReasonAfterRegister() == 14; })) << log();
    const QString reason = orvo::errorMessageForRegistrationReason(14);
    EXPECT_TRUE(waitFor([&] { return reasonsShown() == QStringList{reason}; }))
        << reasonsShown().join('\n').toStdString() << log();
    bool asked = false;
    for (const std::string& name : dns.Queries()) {
        asked = asked || name.find("example.com") != std::string::npos;
    }
    EXPECT_TRUE(asked) << log();
    session_->keepCapture(window_, QStringLiteral("orvo-registration-nxdomain"));
}

// In a namespace with the loopback interface alone, kamailio on 127.0.0.2:
// the networking comes up on loopback and the typed account registers; the
// page never says the network is down.
TEST_F(OrvoRegistrationRealPeer, ALoopbackRegistrarRegistersWithOnlyTheLoopbackUp) {
    VELMORA_NET_ISOLATED();
    if (!startWithRegistrar()) {
        return;
    }
    registerAlice(registrar_->hostPort());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(statusShows(orvo::HVNRegistrationStatusRegistered))
        << reasonsShown().join('\n').toStdString() << log() << registrar_->log();
    ASSERT_TRUE(registrar_->waitBound("alice", true)) << registrar_->location("alice");
    EXPECT_NE(registrar_->location("alice").find("@127.0.0."), std::string::npos)
        << registrar_->location("alice");
    EXPECT_TRUE(reasonsShown().isEmpty()) << reasonsShown().join('\n').toStdString();
    session_->keepCapture(window_, QStringLiteral("orvo-registration-loopback-only"));
}

// A measuring harness, run by hand (--gtest_also_run_disabled_tests): the
// time from the program's start to its registration against kamailio on
// 127.0.0.2:5060, for TIMING_CASE "udp" (kamailio listens on UDP alone),
// "tcp" (UDP and TCP) or "tls" (and TLS on 5061), TIMING_RUNS starts (5 by
// default, as the isolated run is bounded), each line appended to
// /tmp/orvo-start-to-registered-<case>.txt.
class OrvoStartToRegistered : public orvo::test::OrvoProgramFixture {};

TEST_F(OrvoStartToRegistered, DISABLED_TimesEachStart) {
    VELMORA_NET_ISOLATED(.veth = true);
    const char* which = std::getenv("TIMING_CASE");
    const std::string kase = which ? which : "tcp";
    const int runs = std::getenv("TIMING_RUNS") ? std::atoi(std::getenv("TIMING_RUNS")) : 5;
    std::ofstream out("/tmp/orvo-start-to-registered-" + kase + ".txt", std::ios::app);
    zor::test::TempDir dir;
    const TestPki pki;
    const std::string leaf =
        pki.Issue("registrar", "/CN=127.0.0.2", "subjectAltName=IP:127.0.0.2\n");
    const std::string leafKey = leaf.substr(0, leaf.size() - 4) + ".key";
    const std::string run = dir.MakeDirectory("kamailio");
    std::optional<endpoint::test::KamailioTls> tls;
    if (kase == "tls") {
        tls = endpoint::test::KamailioTls{5061, leaf, leafKey};
    }
    std::string config = endpoint::test::KamailioCallConfig(5060, run + "/ctl", std::nullopt, tls);
    if (kase == "udp") {
        const std::string tcp = "listen=tcp:127.0.0.2:5060\n";
        const auto at = config.find(tcp);
        ASSERT_NE(at, std::string::npos) << config;
        config.erase(at, tcp.size());
    }
    zor::sip::test::KamailioProcess kamailio(dir.Write("kamailio/kamailio.cfg", config), run,
                                             kPeerSeconds);
    for (int i = 0;
         i < 300 && zor::sip::test::KamailioControl(run + "/ctl", "core.uptime").find("uptime") ==
                        std::string::npos;
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!openDesktop()) {
        return;
    }
    qputenv("SSL_CERT_FILE", QByteArray::fromStdString(pki.RootCert()));
    {
        const QByteArray data = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", session_->xdgFolder("XDG_DATA_HOME").toLocal8Bit());
        orvo::test::BridgeTestEngine engine("Zelvane/Orvo");
        const auto registration = engine.root()->endpoint()->SIPRegistration();
        EXPECT_EQ(registration->setSIPRegistration("sip:alice@127.0.0.2", "sip:127.0.0.2:5060",
                                                   "alice", KamailioRegistrar::password("alice"),
                                                   std::nullopt, std::nullopt, std::nullopt,
                                                   std::nullopt, true, std::nullopt, std::nullopt),
                  nullptr);
        EXPECT_EQ(registration->enable(), nullptr);
        EXPECT_EQ(engine.terminate(), nullptr);
        qputenv("XDG_DATA_HOME", data);
    }
    for (int i = 0; i < runs; ++i) {
        const qsizetype from = session_->log(ORVO_PROGRAM).size();
        const std::size_t heard = kamailio.Log().size();
        QElapsedTimer clock;
        clock.start();
        auto orvo = session_->start(ORVO_PROGRAM, {});
        const bool registered =
            session_->waitForLog(ORVO_PROGRAM, QStringLiteral("newState: 3"), 40000, from);
        const qint64 ms = registered ? clock.elapsed() : -1;
        const std::string log = kamailio.Log().substr(heard);
        const auto line = log.find("register from alice");
        out << kase << " run " << i << ": " << ms << " ms; "
            << (line == std::string::npos ? std::string("no REGISTER")
                                          : log.substr(line, log.find('\n', line) - line))
            << "\n";
        ::kill(static_cast<pid_t>(orvo->processId()), SIGTERM);
        orvo->waitForFinished(60000);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

}  // namespace
