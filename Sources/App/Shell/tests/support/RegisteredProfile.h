// The program's profile in a private desktop's folders, prepared before the
// program starts: an account on the test's kamailio stored through the
// engine's facade, and in the settings the caller's name a join before left
// and calls joined with the camera on and the microphone on unless asked.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

#include "App/Bridge/AppSettings.h"
#include "BridgeTestEngine.h"
#include "DesktopSession.h"
#include "KamailioRegistrar.h"
#include "SignIn/ZVLoginData.h"

namespace orvo::test {

struct ProfileChoices {
    std::string user = "alice";
    QString name = QStringLiteral("Alice");
    bool joinMuted = false;
    // A video file as the camera (the engine's file source; its simulated
    // camera sends black).
    std::string camera;
};

// `user`'s account (with its digest password) on `registrar`; `name` the
// caller's name.
inline void prepareRegisteredProfile(const DesktopSession& session,
                                     const KamailioRegistrar& registrar,
                                     const ProfileChoices& choices = {}) {
    const std::string& user = choices.user;
    {
        orvo::AppSettings settings(session.xdgFolder("XDG_CONFIG_HOME") +
                                   QStringLiteral("/Zelvane/Orvo.conf"));
        settings.setString(choices.name, QString::fromLatin1(orvo::kUserNameKey));
        settings.setJoinAudioMutedDisabled(!choices.joinMuted);
        settings.setJoinVideoMutedDisabled(true);
    }
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", session.xdgFolder("XDG_DATA_HOME").toLocal8Bit());
    {
        BridgeTestEngine engine("Zelvane/Orvo");
        ASSERT_EQ(engine.error(), nullptr);
        const auto endpoint = engine.root()->endpoint();
        ASSERT_NE(endpoint, nullptr);
        const auto registration = endpoint->SIPRegistration();
        ASSERT_NE(registration, nullptr);
        EXPECT_EQ(registration->setSIPRegistration(
                      "sip:" + KamailioRegistrar::addressOfRecord(user),
                      "sip:" + registrar.hostPort() + ";transport=udp", user,
                      KamailioRegistrar::password(user), std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, true, std::nullopt, std::nullopt),
                  nullptr);
        EXPECT_EQ(registration->enable(), nullptr);
        if (!choices.camera.empty()) {
            const auto media = endpoint->mediaControls();
            ASSERT_NE(media, nullptr);
            EXPECT_EQ(media->setVideoSourceFile(choices.camera), nullptr);
        }
        EXPECT_EQ(engine.terminate(), nullptr);
    }
    qputenv("XDG_DATA_HOME", data);
}

}  // namespace orvo::test
