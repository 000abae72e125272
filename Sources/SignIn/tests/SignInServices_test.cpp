/*
 * Checks four small services that sign-in and settings use: the names of server types, the
 * provisioning singleton, the hooks lent to the SIP service and the background pictures. The hooks
 * and the picture manager work over an AppSettings on a file in a temporary folder, so the tests
 * share no stored settings. Uploaded pictures are the exception, since their folder lies under the
 * user's generic data location.
 */
#include "App/Bridge/AppSettings.h"
#include "Settings/BackgroundImageFileManager.h"
#include "Settings/ZVServerTypeNameTransformer.h"
#include "SignIn/SignInHooks.h"
#include "SignIn/ZVLoginData.h"
#include "SignIn/ZVProvisioning.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace orvo {
namespace {

// Codes outside the two known ones, above as well as below, give "Unknown".
TEST(ServerTypeName, ByCode) {
    const std::pair<int, const char*> cases[] = {
        {0, "ZVServerTypeStandard"}, {1, "ZVServerTypeLync"}, {2, "Unknown"}, {-1, "Unknown"}};
    for (const auto& [code, key] : cases) {
        EXPECT_EQ(ZVServerTypeNameTransformer::serverTypeName(code), QString::fromLatin1(key));
    }
}

TEST(Provisioning, SerialNumberIsFixedAtCreation) {
    const QString first = ZVProvisioning::sharedProvisioning().endpointSerialNumber();
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(ZVProvisioning::sharedProvisioning().endpointSerialNumber(), first);
    EXPECT_EQ(&ZVProvisioning::sharedProvisioning(), &ZVProvisioning::sharedProvisioning());
}

TEST(SignInHooks, LendTheStoredNameAndTheTypeNames) {
    QTemporaryDir dir;
    AppSettings settings(dir.filePath(QStringLiteral("Orvo.conf")));
    ZVLoginData data(settings);
    // The hooks read the login data at each call: the same hook gives nothing first and "Ann"
    // after the name is set. The data must therefore outlive them.
    const SIPServiceHooks hooks = signInSIPServiceHooks(data);
    ASSERT_TRUE(hooks.loginUserName && hooks.serverTypeName);
    EXPECT_EQ(hooks.loginUserName(), std::nullopt);
    data.setUserName(QStringLiteral("Ann"));
    EXPECT_EQ(hooks.loginUserName(), QStringLiteral("Ann"));
    EXPECT_EQ(hooks.serverTypeName(1), QStringLiteral("ZVServerTypeLync"));
}

TEST(BackgroundImages, SelectedPathAndUploadFolder) {
    QTemporaryDir dir;
    AppSettings settings(dir.filePath(QStringLiteral("Orvo.conf")));
    BackgroundImageFileManager manager(settings);
    EXPECT_TRUE(QFileInfo(manager.locationOfManualLoadedImages()).isDir());
    EXPECT_TRUE(manager.locationOfManualLoadedImages().startsWith(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));
    EXPECT_EQ(manager.getSelectedBackgroundImagePath(), std::nullopt);  // no built-in pictures
    const QString picture = dir.filePath(QStringLiteral("beach.png"));
    // Set as a file URL, returned as a plain local path. The picture need not exist; beach.png is
    // never created.
    manager.setSelectedBackgroundImageURL(QUrl::fromLocalFile(picture));
    EXPECT_EQ(manager.getSelectedBackgroundImagePath(), picture);

    // An empty file is enough to be listed.
    QFile upload(manager.locationOfManualLoadedImages() + QStringLiteral("/up.png"));
    ASSERT_TRUE(upload.open(QIODevice::WriteOnly));
    upload.close();
    // A new manager finds the file by looking in the folder. The list must match exactly, so any
    // other picture there makes this fail.
    EXPECT_EQ(BackgroundImageFileManager(settings).manualLoadedImageFiles(),
              QStringList{upload.fileName()});
    // The temporary folder's cleanup does not reach this file, and a leftover would stay in the
    // user's data folder.
    upload.remove();
}

}  // namespace
}  // namespace orvo
