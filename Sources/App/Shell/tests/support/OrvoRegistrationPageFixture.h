// The whole program with kamailio (digest) as the registrar, in the test's
// own network namespace, and the settings window's SIP registration page as
// the user opens it through the screen reader. Header only, as the program
// fixture; RegistrationPage adds the page to any fixture of the program.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

#include "KamailioRegistrar.h"
#include "OrvoProgramFixture.h"
#include "SignIn/HVNRegistrationStatusInfo.h"

namespace orvo::test {

// A manual account as the user types it.
struct Account {
    QString signInAddress;
    QString userName;
    QString password;
    QString registrar;
};

template <class Base>
class RegistrationPage : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        if (!this->IsSkipped() && !KamailioRegistrar::available()) {
            GTEST_SKIP() << "kamailio is not installed";
        }
    }

    // Inside the namespace: kamailio, the desktop with its screen reader,
    // `prepare` (the profile, say) and the program; whether the test goes on.
    bool startWithRegistrar(const std::function<void()>& prepare = {}) {
        registrar_.emplace(Base::kPeerSeconds);
        EXPECT_TRUE(registrar_->started()) << registrar_->log();
        if (!registrar_->started() || !this->openDesktop()) {
            return false;
        }
        const QString accessibility = this->session_->startAccessibility();
        EXPECT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
        if (prepare) {
            prepare();
        }
        this->startOrvo();
        return accessibility.isEmpty() && !this->HasFatalFailure();
    }

    // "Sign in" pressed on the main screen, as the user does: the settings
    // window shows its SIP registration tab with the mode switch.
    void openBySignIn() {
        ASSERT_TRUE(this->appears(kSignIn)) << this->log();
        ASSERT_TRUE(this->press(kSignIn)) << this->log();
        ASSERT_TRUE(this->waitFor([&] {
            return this->shows(kTab, QStringLiteral("page tab")) &&
                   this->shows(QStringLiteral("Manual"), QStringLiteral("push button"));
        })) << this->log();
    }

    // Whether the page now says an account was provisioned or created.
    bool claimsAnAccount() const {
        return this->shows(QStringLiteral("Provisioned automatically")) ||
               this->shows(QStringLiteral("Your account has been created"));
    }

    // Settings, its SIP registration tab and the manual form.
    void openManualForm() {
        openRegistrationForm(QStringLiteral("Manual"), QStringLiteral("Sign-in address"));
    }

    // The account typed into the manual form (in one reading), then
    // Register pressed.
    void registerAccount(const Account& account) {
        ASSERT_TRUE(typedAccount(this->read(typing(account))));
        ASSERT_TRUE(this->waitFor(
            [&] { return this->enabled(kRegister, QStringLiteral("push button")); }))
            << this->log();
        ASSERT_TRUE(this->press(kRegister)) << this->log();
    }

    // The reader's controls that type `account` into the manual form.
    static QStringList typing(const Account& account) {
        return {QStringLiteral("Sign-in address:text:text=") + account.signInAddress,
                QStringLiteral("User name:text:text=") + account.userName,
                QStringLiteral("Password:password text:text=") + account.password,
                QStringLiteral("Registrar:text:text=") + account.registrar};
    }
    // Whether `reading` typed each field of the manual form.
    ::testing::AssertionResult typedAccount(const DesktopSession::Reading& reading) const {
        for (const QString& field : {QStringLiteral("Sign-in address"), QStringLiteral("User name"),
                                     QStringLiteral("Password"), QStringLiteral("Registrar")}) {
            if (!reading.lines.contains(QStringLiteral("typed ") + field)) {
                return ::testing::AssertionFailure() << "not typed: " << field.toStdString() << "\n"
                                                     << this->text(reading);
            }
        }
        return ::testing::AssertionSuccess();
    }

    // The profile's settings file in the session's folders.
    QString settingsFile() const {
        return this->session_->xdgFolder("XDG_CONFIG_HOME") + QStringLiteral("/Zelvane/Orvo.conf");
    }

    // Settings, its SIP registration tab and the form `mode` ("Manual" or
    // "Provisioning") showing `field`, as the user opens them.
    void openRegistrationForm(const QString& mode, const QString& field) {
        ASSERT_TRUE(this->appears(QStringLiteral("Settings"))) << this->log();
        ASSERT_TRUE(this->press(QStringLiteral("Settings"))) << this->log();
        ASSERT_TRUE(this->waitFor([&] { return this->shows(kTab, QStringLiteral("page tab")); }))
            << this->log();
        ASSERT_TRUE(this->press(kTab, QStringLiteral("page tab"))) << this->log();
        ASSERT_TRUE(this->appears(mode)) << this->log();
        ASSERT_TRUE(this->press(mode)) << this->log();
        ASSERT_TRUE(this->appears(field)) << this->log();
    }

    // Types `value` into the text field `name` as a screen reader does.
    void type(const QString& name, const QString& role, const QString& value) {
        const auto reading =
            this->read({name + QLatin1Char(':') + role + QStringLiteral(":text=") + value});
        ASSERT_TRUE(reading.lines.contains(QStringLiteral("typed %1").arg(name)))
            << this->text(reading);
    }

    // Whether the page's status strip shows `status` within the step.
    bool statusShows(unsigned status) {
        const QString text =
            orvo::HVNRegistrationStatusInfo::makeWithWithIdentifier(status).localizedStatus();
        return this->waitFor([&] { return this->shows(text, QStringLiteral("label")); });
    }

    const QString kTab = QStringLiteral("SIP Registration");
    const QString kSignIn = QStringLiteral("Sign in");
    const QString kRegister = QStringLiteral("Register");
    std::optional<KamailioRegistrar> registrar_;
};

using OrvoRegistrationPageFixture = RegistrationPage<OrvoProgramFixture>;

}  // namespace orvo::test
