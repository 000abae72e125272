// The join screen in the whole program: a meeting dialled from it with a PIN
// reaches baresip through kamailio and heads the recent addresses at the
// next start, its PIN kept in the keychain (never in the settings file); a
// launch URL handed over asks first and dials only on Join.
#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <QSettings>
#include <QFileInfo>
#include <QThread>

#include <string>

#include "IsolatedNetwork.h"
#include "OrvoJoinViewCallFixture.h"

namespace {

using orvo::test::DesktopSession;
using orvo::test::KamailioRegistrar;
using orvo::test::kPeerWait;

class OrvoJoinScreenRealPeer : public orvo::test::OrvoJoinViewCallFixture {
protected:
    // The recent addresses in order, "*" before a selected one.
    QStringList choices() const {
        QStringList found;
        // The window's list items are the recent addresses' (the list names
        // itself by its text, as Qt's combo boxes do on this platform).
        for (const QString& line : read({QStringLiteral("Orvo:frame:choices")}).lines) {
            if (line.startsWith(QStringLiteral("choice "))) {
                const QString choice = line.mid(7);
                const QString name = choice.section(QLatin1Char('|'), 0, 0);
                found << (choice.section(QLatin1Char('|'), 1).contains(QStringLiteral("selected"))
                              ? QStringLiteral("*") + name
                              : name);
            }
        }
        return found;
    }
    QString readFile(const QString& path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    const QString kAddress = QStringLiteral("Meeting address");
    const QString kPinField = QStringLiteral("Meeting PIN");
};

TEST_F(OrvoJoinScreenRealPeer, ADialledMeetingHeadsTheListAtTheNextStartWithItsPin) {
    VELMORA_NET_ISOLATED(.veth = true);
    registrar_.emplace(kPeerSeconds);
    ASSERT_TRUE(registrar_->started()) << registrar_->log();
    if (!meet(zor::net::test::IsolatedVeth::kAddress)) {
        return;
    }
    ASSERT_NO_FATAL_FAILURE(far_->registerAs(aor("bob"), KamailioRegistrar::password("bob"),
                                             [this] { return registrar_->log(); }));
    ASSERT_NO_FATAL_FAILURE(prepareProfile());
    DesktopSession& session = *session_;
    const QString accessibility = session.startAccessibility();
    ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
    ASSERT_NO_FATAL_FAILURE(startOrvo());
    ASSERT_TRUE(session.waitForLog(ORVO_PROGRAM,
                                   QStringLiteral("RegistrationStateDidChange: state - 3")))
        << logs();

    // Dialled from the join screen with a PIN: kamailio takes it to bob.
    const QString bob = QString::fromStdString(aor("bob").substr(4));
    const QString pin = QStringLiteral("Qz4711");
    const auto joined = read({kAddress + QStringLiteral("::text=") + bob,
                              kPinField + QStringLiteral("::text=") + pin,
                              QStringLiteral("Join:push button:Press")});
    ASSERT_TRUE(joined.ok && joined.lines.contains(QStringLiteral("invoked Join Press")))
        << text(joined) << logs();
    ASSERT_TRUE(far_->event("CALL_INCOMING", kPeerWait)) << logs();
    EXPECT_NE(registrar_->log().find("authenticated INVITE from alice"), std::string::npos)
        << registrar_->log();
    ASSERT_TRUE(far_->bob().Hangup().ok) << logs();
    ASSERT_TRUE(far_->event("CALL_CLOSED", kPeerWait)) << logs();
    ASSERT_NO_FATAL_FAILURE(endsOnSigterm(*orvo_));

    // The PIN is in the keychain (the Secret Service, or without one its
    // protected file), never in the settings file.
    {
        // Every value of the settings file, strings in UTF-16 as stored.
        QSettings ini(session.xdgFolder("XDG_CONFIG_HOME") + QStringLiteral("/Zelvane/Orvo.conf"),
                      QSettings::IniFormat);
        QByteArray values;
        QDataStream out(&values, QIODevice::WriteOnly);
        for (const QString& key : ini.allKeys()) {
            out << ini.value(key);
        }
        // A string's UTF-16 characters as the stream holds them (its length left out).
        const auto utf16 = [](const QString& text) {
            QByteArray bytes;
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream << text;
            return bytes.mid(4);
        };
        EXPECT_TRUE(values.contains(utf16(bob))) << "the recent address is remembered";
        EXPECT_FALSE(values.contains(utf16(pin)));
        EXPECT_FALSE(values.contains(pin.toUtf8()));
    }
    const QString store = session.xdgFolder("XDG_DATA_HOME") +
                          QStringLiteral("/Zelvane/Orvo/credentials.json");
    if (QFileInfo::exists(store)) {
        const QString stored = readFile(store);
        EXPECT_TRUE(stored.contains(QStringLiteral("Orvo_PIN:"))) << stored.toStdString();
        EXPECT_TRUE(stored.contains(QStringLiteral("zv1:"))) << stored.toStdString();
        EXPECT_FALSE(stored.contains(QStringLiteral("\"") + pin + QStringLiteral("\"")));
        EXPECT_EQ(QFileInfo(store).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ReadUser | QFile::WriteUser),
                  QFile::Permissions());
    } else {
        QProcess lookup;
        lookup.setProcessEnvironment(session.environment());
        lookup.start(QStringLiteral("secret-tool"),
                     {QStringLiteral("lookup"), QStringLiteral("account"),
                      QStringLiteral("Orvo_PIN:") + bob});
        ASSERT_TRUE(lookup.waitForFinished(DesktopSession::kPatienceMs));
        EXPECT_EQ(QString::fromUtf8(lookup.readAllStandardOutput()).trimmed(), pin) << logs();
    }

    // The next start: bob's address heads the list, chosen, with its PIN.
    const qsizetype restart = session.log(ORVO_PROGRAM).size();
    ASSERT_NO_FATAL_FAILURE(startOrvo());
    ASSERT_TRUE(appears(kAddress)) << logs();
    QStringList recent;
    ASSERT_TRUE(waitFor([&] {
        recent = choices();
        return !recent.isEmpty();
    })) << text(read({QStringLiteral("Orvo:frame:texts")}))
        << logs();
    EXPECT_EQ(recent.front().remove(QLatin1Char('*')), bob) << recent.join(' ').toStdString();
    EXPECT_EQ(content(kAddress), bob);
    ASSERT_TRUE(invoke(QStringLiteral("Show PIN"), QStringLiteral("Toggle"),
                       QStringLiteral("check box")) ||
                press(QStringLiteral("Show PIN"), QStringLiteral("check box")))
        << text(read({QStringLiteral("Show PIN:check box:")})) << logs();
    EXPECT_TRUE(waitFor([&] { return content(kPinField) == pin; }))
        << content(kPinField).value_or(QStringLiteral("(none)")).toStdString();

    // A launch URL handed over asks first; only Join dials.
    ASSERT_TRUE(session.waitForLog(ORVO_PROGRAM,
                                   QStringLiteral("RegistrationStateDidChange: state - 3"),
                                   DesktopSession::kPatienceMs, restart))
        << logs();
    const long calls = far_->count("CALL_INCOMING");
    const qsizetype before = session.log(ORVO_PROGRAM).size();
    auto second = session.start(ORVO_PROGRAM, {QString::fromStdString(aor("bob"))});
    ASSERT_TRUE(second->waitForFinished(DesktopSession::kPatienceMs)) << logs();
    EXPECT_EQ(second->exitCode(), 0) << logs();
    ASSERT_TRUE(appears(launchJoin())) << logs();
    // A second on, still nothing dialled.
    QThread::msleep(1000);
    EXPECT_EQ(far_->count("CALL_INCOMING"), calls) << logs();
    EXPECT_FALSE(session.log(ORVO_PROGRAM).mid(before).contains(QStringLiteral("Starting call")));
    ASSERT_TRUE(joinTheLaunchRequest()) << logs();
    ASSERT_TRUE(far_->event("CALL_INCOMING", kPeerWait)) << logs();
    EXPECT_EQ(far_->count("CALL_INCOMING"), calls + 1) << logs();
    ASSERT_TRUE(far_->bob().Hangup().ok) << logs();
    ASSERT_TRUE(far_->event("CALL_CLOSED", kPeerWait)) << logs();
    endsOnSigterm(*orvo_);
}

}  // namespace
