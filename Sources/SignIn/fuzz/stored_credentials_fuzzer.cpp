// Fuzzes the stored accounts and the recent dials read from hostile settings
// values: the input chooses keys (the records' and the older layout's, the
// recent list's, others) and values of any kind (texts of any characters,
// numbers, lists, dictionaries, nested), stored through AppSettings; then
// loading, migrating the older layout and writing back. Afterwards the records' dictionaries hold six and
// seven texts with an empty auth code, no key of the older layout is left,
// and the recent list holds at most fifty distinct addresses, without a
// clear PIN (the Keychain, a file store here, took them all).
#include <cstddef>
#include <cstdint>

#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <set>

#include "App/Bridge/AppSettings.h"
#include "Core/Base/AppClock.h"
#include "FuzzCheck.h"
#include "SignIn/HVNRegistrationInfoManager.h"
#include "SignIn/Keychain.h"
#include "SignIn/ZVLoginData.h"

namespace {

// As in the program, a GUI application: the file's variants may name GUI
// types (QBitmap, QPixmap), which need one.
struct World {
    // The platform member is declared before app so that the variable is set before
    // QGuiApplication reads it; swapping the two would make the run need a display.
    World() : platform(qputenv("QT_QPA_PLATFORM", "offscreen")), app(argc, argv) {}
    // Static because QGuiApplication keeps references to argc and argv for as long as it lives.
    static inline int argc = 1;
    static inline char name[] = "stored_credentials_fuzzer";
    static inline char* argv[] = {name, nullptr};
    bool platform;
    QGuiApplication app;
    QTemporaryDir dir;
    orvo::ManualAppClock clock;
};

// Built at the first input and kept for all later ones, as a process can hold only one application
// object.
World& world() {
    static World w;
    return w;
}

// Waits four times, so that requests started by the answers of one round are still waited for in
// the next.
void settle(orvo::Keychain& keychain) {
    for (int i = 0; i < 4; ++i) {
        keychain.waitForIdle();
    }
}

// Keys the two loaders look for. Purely random names would hardly ever match one, and the loading
// code would see nothing.
QStringList interestingKeys() {
    using namespace orvo;
    QStringList keys = registrationInfoKeys(HVNRegistrationRecord::Manual) +
                       registrationInfoKeys(HVNRegistrationRecord::Provision);
    keys << QString::fromLatin1(kRegistrationManualPasswordKey)
         << QString::fromLatin1(kRegistrationProvisionPasswordKey)
         << QString::fromLatin1(kRegistrationManualInfoKey)
         << QString::fromLatin1(kRegistrationProvisionInfoKey)
         << QString::fromLatin1(kLoginDataKey) << QString::fromLatin1(kUserNameKey)
         << QString::fromLatin1(kRecentLastNumberKey)
         << QString::fromLatin1(kLegacySecurityPinKey);
    return keys;
}

QString text(FuzzedDataProvider& in) {
    const std::string bytes = in.ConsumeRandomLengthString(64);
    // The length is passed along, so embedded null characters survive; invalid UTF-8 turns into
    // replacement characters.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString key(FuzzedDataProvider& in) {
    static const QStringList keys = interestingKeys();
    // The upper bound is inclusive: picking keys.size() itself means a free text instead of a
    // listed key.
    const auto pick = in.ConsumeIntegralInRange<int>(0, static_cast<int>(keys.size()));
    return pick < keys.size() ? keys[pick] : text(in);
}

// Containers are offered at depths 0 to 2 only. At depth 3 the range shrinks to the three plain
// kinds, which ends the recursion.
QVariant value(FuzzedDataProvider& in, int depth) {
    switch (in.ConsumeIntegralInRange<int>(0, depth < 3 ? 5 : 2)) {
    case 0: return text(in);
    case 1: return in.ConsumeIntegral<int>();
    case 2: return in.ConsumeBool();
    case 3: {
        QVariantMap map;
        for (int n = in.ConsumeIntegralInRange<int>(0, 8); n > 0; --n) {
            // Nested maps draw from the same keys, so a list of maps can resemble genuine recent
            // entries, clear PIN included.
            map.insert(key(in), value(in, depth + 1));
        }
        return map;
    }
    case 4: {
        QVariantList list;
        // Up to 70 items, more than kMaxRecentEntries, so the trimming of an overlong list is
        // reached too. The loop also stops once the input is used up, which keeps nested lists
        // from growing on no data.
        for (int n = in.ConsumeIntegralInRange<int>(0, 70); n > 0 && in.remaining_bytes(); --n) {
            list.append(value(in, depth + 1));
        }
        return list;
    }
    default: {
        QStringList list;
        for (int n = in.ConsumeIntegralInRange<int>(0, 4); n > 0; --n) {
            list << text(in);
        }
        return list;
    }
    }
}

// Picks the setter that matches the kind value() made; a string list is the one kind left for the
// default branch.
void store(orvo::AppSettings& settings, const QString& name, const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QString: settings.setString(v.toString(), name); break;
    case QMetaType::Int: settings.setInt(v.toInt(), name); break;
    case QMetaType::Bool: settings.setBool(v.toBool(), name); break;
    case QMetaType::QVariantMap: settings.setMap(v.toMap(), name); break;
    case QMetaType::QVariantList: settings.setList(v.toList(), name); break;
    default: settings.setStringList(v.toStringList(), name); break;
    }
}

// True for an empty map as well, so the callers check the size alongside.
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
    const QString folder = w.dir.filePath(QStringLiteral("data"));
    // The directory is shared by all inputs; both stores are emptied before AppSettings opens the
    // file, or an earlier input would influence this one.
    QDir(folder).removeRecursively();
    QFile::remove(path);
    AppSettings settings(path);
    FuzzedDataProvider in(data, size);
    // At most 24 values are stored. A key drawn twice keeps the later value.
    for (int n = 0; n < 24 && in.remaining_bytes() > 0; ++n) {
        const QString name = key(in);
        if (!name.isEmpty()) {
            store(settings, name, value(in, 0));
        }
    }
    // Declared outside the two blocks because the manager and the login data both work with it,
    // one after the other.
    Keychain keychain(Keychain::Options{kOrvoApplicationId, folder.toStdString(), std::string(),
                                        std::chrono::milliseconds(5000)});
    {
        HVNRegistrationInfoManager manager(
            HVNRegistrationInfoManager::Services{&settings, &keychain, &w.clock});
        // Holds straight after construction, before any Keychain answer has been waited for.
        fuzz::check(manager.regManualInfo().authCode.isNull());
        // Lets the reads started by loading finish before the records are changed.
        settle(keychain);
        // A change, so that the older layout's keys go.
        manager.mutableRegManualInfo().displayName += QStringLiteral("!");
        manager.mutableRegProvisionInfo().displayName += QStringLiteral("!");
        manager.synchronize();
        manager.flush();
        // The settings are inspected only after the Keychain has answered, since removal of the
        // old values can depend on it.
        settle(keychain);
        const QVariantMap manual =
            settings.mapForKey(QString::fromLatin1(kRegistrationManualInfoKey));
        const QVariantMap provision =
            settings.mapForKey(QString::fromLatin1(kRegistrationProvisionInfoKey));
        fuzz::check(manual.size() == 6 && allTexts(manual));
        fuzz::check(provision.size() == 7 && allTexts(provision));
        // Also proves that the key is present: a missing one gives an invalid QVariant, which does
        // not equal an empty text.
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
        // Starts after the manager is gone, on the same settings and Keychain, so it reads what
        // the manager left behind.
        ZVLoginData login(settings, &keychain);
        fuzz::check(login.count() <= kMaxRecentEntries);
        std::set<QString> seen;
        for (int i = 0; i < login.count(); ++i) {
            // insert() reports false for an address already seen, so a duplicate entry fails the
            // check.
            fuzz::check(seen.insert(*login.addressAtIndex(i)).second);
        }
        // Guarantees one entry with a changed PIN even if the input gave no usable list; on a full
        // list it also forces an old entry out.
        login.setAddressAndPinCode(QStringLiteral("fuzz@x"), QStringLiteral("1"));
        login.saveToDefaults();
        settle(keychain);
        // The first save hands the PINs to the Keychain. Only after its answers have arrived may
        // clear copies be left out, so the list is written again before it is checked.
        login.saveToDefaults();
        const QVariantList list = settings.listForKey(QString::fromLatin1(kLoginDataKey));
        fuzz::check(list.size() <= kMaxRecentEntries);
        for (const QVariant& item : list) {
            const QVariantMap map = item.toMap();
            // One key per entry, the address; a clear PIN still in the file would make it two.
            fuzz::check(map.size() == 1 && map.contains(QString::fromLatin1(kRecentLastNumberKey)));
        }
    }
    // Finishes what the login data left queued while the Keychain and its folder still exist; the
    // next input deletes that folder.
    settle(keychain);
    return 0;
}
