// The settings window's support page in the whole program on a private
// desktop: the form typed and sent as a user does reaches the feedback
// service, a python3 HTTPS server whose certificate only the profile's extra
// CA file makes trusted, as multipart/form-data with the typed fields and
// the attached file; the page shows its progress and then the outcome.
#include <PixelRules.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QString>
#include <QThread>

#include <iostream>
#include <optional>
#include <string>

#include "App/Bridge/AppSettings.h"
#include "DesktopSession.h"
#include "OrvoProgramFixture.h"
#include "OrvoRegistrationPageFixture.h"
#include "RegisteredProfile.h"
#include "ReportTestSupport.h"
#include "TestHttpServer.h"

namespace {

using orvo::test::DesktopSession;
using zor::webapi::test::ScriptedHttpServer;
using zor::webapi::test::TestPki;

class OrvoSupportPageRealPeer
    : public orvo::test::RegistrationPage<orvo::test::OrvoProgramFixture> {
protected:
    // The profile posts feedback to `server` and trusts the test CA.
    void pointFeedbackAt(const ScriptedHttpServer& server, const TestPki& pki) {
        orvo::AppSettings settings(settingsFile());
        settings.setString(QString::fromStdString(server.Base()) + QStringLiteral("/feedback"),
                           QString::fromLatin1(orvo::kFeedbackServerURLKey));
        settings.setString(QString::fromStdString(pki.File("ca.pem")),
                           QString::fromLatin1(orvo::kExtraCAFileKey));
    }
    // Settings, then its Support tab, as a screen reader presses them.
    void openSupportPage() {
        ASSERT_TRUE(waitFor([&] { return enabled(QStringLiteral("Settings"), "push button"); }))
            << log();
        ASSERT_TRUE(press(QStringLiteral("Settings"))) << log();
        const QString tab = QStringLiteral("page tab");
        ASSERT_TRUE(waitFor([&] { return shows(QStringLiteral("Support"), tab); })) << log();
        ASSERT_TRUE(invoke(QStringLiteral("Support"), QStringLiteral("Press"), tab)) << log();
        ASSERT_TRUE(appears(kForm + QStringLiteral("Your name"))) << log();
    }
    // The page's form: the join screen behind the panel has a "Your name" too.
    const QString kForm = QStringLiteral("Feedback>");
};

// The form typed, a file attached through the file dialog and Send
// pressed: while the service holds its answer the page spins and Send is
// off; the service has the typed fields and the file as form parts; its
// answer brings the outcome's text and Send back.
TEST_F(OrvoSupportPageRealPeer, TheTypedFormAndItsFileReachTheFeedbackService) {
    VELMORA_NET_ISOLATED(.veth = true);
    const TestPki pki;
    ScriptedHttpServer server(pki.File("localhost.pem"), pki.File("localhost.key"));
    server.Route("/feedback", 200, "OK");
    if (!openDesktop()) {
        return;
    }
    pointFeedbackAt(server, pki);
    const QString note = session_->home() + QStringLiteral("/call-notes.txt");
    const QByteArray noted = "the picture froze at 10:42\n";
    {
        QFile file(note);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(noted);
    }
    const QString accessibility = session_->startAccessibility();
    ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
    ASSERT_NO_FATAL_FAILURE(startOrvo());
    ASSERT_NO_FATAL_FAILURE(openSupportPage());
    // A fresh profile names nobody.
    EXPECT_EQ(content(kForm + QStringLiteral("Your name"), QStringLiteral("text")), QString());
    session_->keepCapture(window_, QStringLiteral("orvo-support-fresh"));

    const std::pair<QString, QString> typed[] = {
        {QStringLiteral("Your name"), QStringLiteral("Bob Ross")},
        {QStringLiteral("Your e-mail address"), QStringLiteral("bob@example.org")},
        {QStringLiteral("Room number (optional)"), QStringLiteral("4711@meet.example.org")},
        {QStringLiteral("Message"), QStringLiteral("The picture froze")},
    };
    for (const auto& [field, value] : typed) {
        const auto reading = read({kForm + field + QStringLiteral(":text:text=") + value});
        ASSERT_TRUE(reading.lines.contains(QStringLiteral("typed ") + kForm + field))
            << text(reading);
    }
    // The topic from its menu, as the pointer picks it.
    ASSERT_TRUE(invoke(QStringLiteral("Topic"), QStringLiteral("Press"),
                       QStringLiteral("combo box")))
        << log();
    ASSERT_TRUE(appears(QStringLiteral("Network"))) << log();
    ASSERT_TRUE(click(QStringLiteral("Network"), QStringLiteral("list item"))) << log();
    // The file through the file dialog: its path typed, the dialog's
    // accept button pressed. The dialog is modal; the press is answered
    // before it opens.
    ASSERT_TRUE(press(QStringLiteral("Attach files"))) << log();
    const unsigned long dialog = session_->waitForWindow(QStringLiteral("Open"));
    ASSERT_NE(dialog, 0u) << log();
    const auto named = read({QStringLiteral("Open>File name\\::text:text=") + note});
    ASSERT_TRUE(named.lines.contains(QStringLiteral("typed Open>File name\\:"))) << text(named);
    ASSERT_TRUE(press(QStringLiteral("Open>Attach files"))) << log();
    ASSERT_TRUE(session_->waitForNoWindow(QStringLiteral("Open"))) << log();
    ASSERT_TRUE(appears(QStringLiteral("call-notes.txt"))) << log();

    // Send, brought into view as the user scrolls to it, shows blue.
    const QString send = QStringLiteral("Send");
    const QString button = QStringLiteral("push button");
    const auto frame = session_->geometry(window_);
    ASSERT_TRUE(frame) << log();
    const QRect inside(frame->x, frame->y, frame->width, frame->height);
    std::optional<QRect> place;
    ASSERT_TRUE(waitFor([&] {
        orvo::test::xdotool(*session_, {"mousemove", QString::number(frame->x + frame->width / 3),
                                        QString::number(frame->y + frame->height / 2), "click",
                                        "5"});
        place = extents(send, button);
        return place && inside.contains(*place);
    })) << log();
    QImage screen;
    ASSERT_TRUE(waitFor([&] {
        screen = session_->captureScreen();
        return zvcontrols::test::shareNear(screen, *place, QColor(13, 128, 191)) > 0.5;
    })) << "Send shows no blue at " << place->x() << "," << place->y() << " " << log();
    session_->keepCapture(window_, QStringLiteral("orvo-support-filled"));

    server.Hold(true);
    ASSERT_TRUE(press(send)) << log();
    ASSERT_EQ(server.WaitForHeld(1), 1u) << text(read({QStringLiteral("Orvo:frame:texts")}))
                                          << log();
    // Sending: the spinner turns, Send is off.
    EXPECT_TRUE(waitFor([&] { return shows(QStringLiteral("Sending"), "progress bar"); }))
        << log();
    EXPECT_TRUE(waitFor([&] {
        const auto found = states(send, button);
        return found && !found->contains(QStringLiteral("enabled"));
    })) << log();
    session_->keepCapture(window_, QStringLiteral("orvo-support-sending"));

    const auto parts = orvo::test::formParts(server.Head(0), server.Body(0));
    const std::pair<const char*, const char*> fields[] = {{"topic", "3"},
                                                          {"room", "4711@meet.example.org"},
                                                          {"name", "Bob Ross"},
                                                          {"email", "bob@example.org"},
                                                          {"message", "The picture froze"}};
    for (const auto& [name, value] : fields) {
        const auto* part = orvo::test::findPart(parts, QString::fromLatin1(name));
        ASSERT_NE(part, nullptr) << name << "\n" << server.Body(0);
        EXPECT_EQ(part->data, QByteArray(value)) << name;
    }
    const auto* file = orvo::test::findPart(parts, QStringLiteral("call-notes.txt"), true);
    ASSERT_NE(file, nullptr) << server.Body(0);
    EXPECT_EQ(file->data, noted);
    EXPECT_NE(orvo::test::findPart(parts, QStringLiteral("-logs.zip"), true), nullptr);

    server.Hold(false);
    ASSERT_EQ(server.WaitForSaved(1), 1u) << log();
    const QString done = QStringLiteral("Your message has been sent. Thank you!");
    EXPECT_TRUE(waitFor([&] { return shows(kForm + done, QStringLiteral("label")); })) << log();
    EXPECT_TRUE(waitFor([&] { return enabled(send, button); })) << log();
    EXPECT_FALSE(shows(QStringLiteral("Sending"), "progress bar")) << log();
    EXPECT_EQ(content(kForm + QStringLiteral("Message"), QStringLiteral("text")), QString());
    EXPECT_EQ(content(kForm + QStringLiteral("Your name"), QStringLiteral("text")),
              QStringLiteral("Bob Ross"));
    session_->keepCapture(window_, QStringLiteral("orvo-support-sent"));
    endsOnSigterm(*orvo_);
}

// Signed in, the support page's name field holds the account's display name.
TEST_F(OrvoSupportPageRealPeer, SignedInTheNameFieldHoldsTheAccountsDisplayName) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!startWithRegistrar([&] {
            orvo::test::prepareRegisteredProfile(*session_, *registrar_,
                                                 {.name = QStringLiteral("Ann Example")});
        })) {
        return;
    }
    ASSERT_TRUE(session_->waitForLog(ORVO_PROGRAM,
                                     QStringLiteral("RegistrationStateDidChange: state - 3")))
        << log();
    ASSERT_NO_FATAL_FAILURE(openSupportPage());
    session_->keepCapture(window_, QStringLiteral("orvo-support-signed-in"));
    EXPECT_EQ(content(kForm + QStringLiteral("Your name"), QStringLiteral("text")),
              QStringLiteral("Ann Example"))
        << log();
    endsOnSigterm(*orvo_);
}

}  // namespace
