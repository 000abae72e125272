#include "SignIn/ZVLoginData.h"
#include "App/Bridge/AppSettings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvo {
namespace {

class LoginDataFile : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("Orvo.conf")); }
    QTemporaryDir dir;
};

TEST_F(LoginDataFile, RoundTripKeepsOrderAndNameButNoPins) {
    {
        AppSettings settings(path());
        ZVLoginData data(settings);
        data.setUserName(QStringLiteral("Ann"));
        data.setAddressAndPinCode(QStringLiteral("a@x"), QStringLiteral("11"));
        data.setAddressAndPinCode(QStringLiteral("b@x"), QStringLiteral("22"));
        data.setAddressAndPinCode(QStringLiteral("A@x"), {});
        data.setAddressAndPinCode(QStringLiteral("a@x"), QStringLiteral("33"));
        data.saveToDefaults();
    }
    AppSettings settings(path());
    ZVLoginData data(settings);
    EXPECT_EQ(data.userName(), QStringLiteral("Ann"));
    ASSERT_EQ(data.count(), 3);
    EXPECT_EQ(data.addressAtIndex(0), QStringLiteral("a@x"));
    EXPECT_EQ(data.addressAtIndex(1), QStringLiteral("A@x"));
    EXPECT_EQ(data.addressAtIndex(2), QStringLiteral("b@x"));
    // No secret store: PINs never reach the file.
    EXPECT_EQ(data.pinCodeAtIndex(0), std::nullopt);
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains("33"));
    EXPECT_FALSE(text.contains("22"));
}

TEST_F(LoginDataFile, OneEntryAndNoEntryRoundTrip) {
    for (const QStringList& addresses : {QStringList{QStringLiteral("only@x")}, QStringList{}}) {
        SCOPED_TRACE(addresses.size());
        QFile::remove(path());
        {
            AppSettings settings(path());
            ZVLoginData data(settings);
            for (const QString& a : addresses) {
                data.setAddress(a);
            }
        }  // released: saved
        AppSettings settings(path());
        ZVLoginData data(settings);
        ASSERT_EQ(data.count(), addresses.size());
        for (int i = 0; i < addresses.size(); ++i) {
            EXPECT_EQ(data.addressAtIndex(i), addresses[i]);
        }
        EXPECT_EQ(data.addressAtIndex(-1), std::nullopt);
        EXPECT_EQ(data.addressAtIndex(data.count()), std::nullopt);
    }
}

// Without a protected store to move it into, a PIN an earlier version kept
// in the clear stays where it was: saving must not lose it. A PIN the user
// changes is not written in the clear.
TEST_F(LoginDataFile, ClearPinOfAnEarlierVersionSurvivesASaveUntilChanged) {
    {
        AppSettings settings(path());
        settings.setList(
            {QVariantMap{{QStringLiteral("RecentLastNumberKey"), QStringLiteral("r@x")},
                         {QStringLiteral("SecurityPin"), QStringLiteral("9876")}},
             QVariantMap{{QStringLiteral("RecentLastNumberKey"), QStringLiteral("s@x")}}},
            QString::fromLatin1(kLoginDataKey));
    }
    {
        AppSettings settings(path());
        ZVLoginData data(settings);
        EXPECT_EQ(data.pinCodeForAddress(QStringLiteral("r@x")), QStringLiteral("9876"));
        EXPECT_EQ(data.pinCodeForAddress(QStringLiteral("s@x")), std::nullopt);
        data.setAddress(QStringLiteral("s@x"));
        data.saveToDefaults();
    }
    {
        AppSettings settings(path());
        ZVLoginData data(settings);
        EXPECT_EQ(data.addressAtIndex(0), QStringLiteral("s@x"));
        EXPECT_EQ(data.pinCodeForAddress(QStringLiteral("r@x")), QStringLiteral("9876"));
        data.setPinCodeForAddress(QStringLiteral("1111"), QStringLiteral("r@x"));
        data.saveToDefaults();
    }
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_FALSE(text.contains("9876"));
    EXPECT_FALSE(text.contains("1111"));
}

TEST_F(LoginDataFile, UserNameWritesThroughAndNoneRemovesTheKey) {
    AppSettings settings(path());
    ZVLoginData data(settings);
    data.setUserName(QStringLiteral("Bo"));
    EXPECT_EQ(settings.stringForKey(QString::fromLatin1(kUserNameKey)), QStringLiteral("Bo"));
    data.setUserName(std::nullopt);
    EXPECT_EQ(settings.stringForKey(QString::fromLatin1(kUserNameKey)), std::nullopt);
    EXPECT_EQ(data.userName(), std::nullopt);
}

TEST(LoginDataList, PinRules) {
    QTemporaryDir dir;
    AppSettings settings(dir.filePath(QStringLiteral("Orvo.conf")));
    ZVLoginData data(settings);
    data.setPinCode(QStringLiteral("1"));  // empty list: nothing
    EXPECT_EQ(data.count(), 0);
    data.setAddressAndPinCode(QStringLiteral("a"), QStringLiteral("1"));
    data.setAddress(QStringLiteral("b"));
    data.setAddress(QStringLiteral("a"));  // moves, keeps its PIN
    EXPECT_EQ(data.pinCodeAtIndex(0), QStringLiteral("1"));
    data.setAddressAndPinCode(QStringLiteral("a"), QString());  // "" clears
    EXPECT_EQ(data.pinCodeAtIndex(0), std::nullopt);
    data.setPinCodeForAddress(QStringLiteral("2"), QStringLiteral("b"));
    EXPECT_EQ(data.addressAtIndex(0), QStringLiteral("b"));
    EXPECT_EQ(data.pinCodeAtIndex(0), QStringLiteral("2"));
    data.setPinCodeForAddress(QStringLiteral("3"), QStringLiteral("c"));  // unknown: nothing
    EXPECT_EQ(data.count(), 2);
    data.setAddress(std::nullopt);
    EXPECT_EQ(data.count(), 2);
}

}  // namespace
}  // namespace orvo
