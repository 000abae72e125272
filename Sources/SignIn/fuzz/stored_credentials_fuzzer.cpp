// Fuzzes the stored accounts and the recent dials read from a hostile
// settings file (the input is the INI text): loading, migrating the older
// layout and writing back. Afterwards the records' dictionaries hold six and
// seven texts with an empty auth code, no key of the older layout is left,
// and the recent list holds at most fifty distinct addresses, without a
// clear PIN (the Keychain, a file store here, took them all).
#include <cstddef>
#include <cstdint>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <set>

#include "App/Bridge/AppSettings.h"
#include "Core/Base/AppClock.h"
#include "FuzzCheck.h"
#include "SignIn/HVNRegistrationInfoManager.h"
#include "SignIn/Keychain.h"
#include "SignIn/ZVLoginData.h"

namespace {

struct World {
    World() : app(argc, argv) {}
    static inline int argc = 1;
    static inline char name[] = "stored_credentials_fuzzer";
    static inline char* argv[] = {name, nullptr};
    QCoreApplication app;
    QTemporaryDir dir;
    orvo::ManualAppClock clock;
};

World& world() {
    static World w;
    return w;
}

void settle(orvo::Keychain& keychain) {
    for (int i = 0; i < 4; ++i) {
        keychain.waitForIdle();
    }
}

bool allTexts(const QVariantMap& map) {
    for (const QVariant& value : map) {
        if (value.typeId() != QMetaType::QString) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvo;
    World& w = world();
    const QString path = w.dir.filePath(QStringLiteral("Orvo.conf"));
    const QString store = w.dir.filePath(QStringLiteral("data"));
    QDir(store).removeRecursively();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    AppSettings settings(path);
    Keychain keychain(Keychain::Options{kOrvoApplicationId, store.toStdString(), std::string(),
                                        std::chrono::milliseconds(5000)});
    {
        HVNRegistrationInfoManager manager(
            HVNRegistrationInfoManager::Services{&settings, &keychain, &w.clock});
        fuzz::check(manager.regManualInfo().authCode.isNull());
        settle(keychain);
        // A change, so that the older layout's keys go.
        manager.mutableRegManualInfo().displayName += QStringLiteral("!");
        manager.mutableRegProvisionInfo().displayName += QStringLiteral("!");
        manager.synchronize();
        manager.flush();
        settle(keychain);
        const QVariantMap manual =
            settings.mapForKey(QString::fromLatin1(kRegistrationManualInfoKey));
        const QVariantMap provision =
            settings.mapForKey(QString::fromLatin1(kRegistrationProvisionInfoKey));
        fuzz::check(manual.size() == 6 && allTexts(manual));
        fuzz::check(provision.size() == 7 && allTexts(provision));
        fuzz::check(provision.value(QString::fromLatin1(kRegistrationProvisionAuthCodeKey)) ==
                    QStringLiteral(""));
        QStringList old = registrationInfoKeys(HVNRegistrationRecord::Manual) +
                          registrationInfoKeys(HVNRegistrationRecord::Provision);
        old << QString::fromLatin1(kRegistrationManualPasswordKey)
            << QString::fromLatin1(kRegistrationProvisionPasswordKey);
        for (const QString& key : old) {
            fuzz::check(settings.stringListForKey(key).isEmpty() && settings.mapForKey(key).isEmpty());
        }
    }
    {
        ZVLoginData login(settings, &keychain);
        fuzz::check(login.count() <= kMaxRecentEntries);
        std::set<QString> seen;
        for (int i = 0; i < login.count(); ++i) {
            fuzz::check(seen.insert(*login.addressAtIndex(i)).second);
        }
        login.setAddressAndPinCode(QStringLiteral("fuzz@x"), QStringLiteral("1"));
        login.saveToDefaults();
        settle(keychain);
        login.saveToDefaults();
        const QVariantList list = settings.listForKey(QString::fromLatin1(kLoginDataKey));
        fuzz::check(list.size() <= kMaxRecentEntries);
        for (const QVariant& item : list) {
            const QVariantMap map = item.toMap();
            fuzz::check(map.size() == 1 && map.contains(QString::fromLatin1(kRecentLastNumberKey)));
        }
    }
    settle(keychain);
    return 0;
}
