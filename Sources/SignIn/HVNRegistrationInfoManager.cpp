/*
 * Keeps the manual and the provisioned SIP account in memory and stores the records as settings
 * dictionaries, the two passwords and the auth code in the Keychain. Construction loads the
 * records and starts a Keychain read for each secret, or a write when a plain copy is found in the
 * settings. The answers settle each secret's state, and once all three are settled the waiters
 * run. Record changes are stored from snapshots: the setters write at once, synchronize() at
 * limited intervals. A write also brings the Keychain's auth code in line once that code is known.
 */
#include "SignIn/HVNRegistrationInfoManager.h"

#include <QMetaObject>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <utility>

#include "App/Bridge/AppSettings.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/ThreadCheck.h"
#include "SignIn/Keychain.h"

namespace orvo {

// The Keychain callbacks hold a reference to their Secret, so an entry must keep its address for
// as long as an answer can come.
struct HVNRegistrationInfoManager::Secret {
    const char* account = nullptr;
    // What the run knows: read from the Keychain, or set (and being written).
    std::optional<QString> value;
    // Set once the first read is answered, even when it failed or found nothing, or at once when a
    // plain copy supplied the value. It does not promise that `value` is set.
    bool loaded = false;
    bool reading = false;
    // Tells a failed read from a missing entry: the password getters try again only after a
    // failure.
    bool readFailed = false;
    // Bumped by every set and delete: a read or write answered after a later
    // change does not overwrite it.
    quint64 generation = 0;
    // Plain copies in the settings file, removed once the Keychain holds the
    // value: top-level keys, and the auth code left in the dictionary by an
    // earlier version.
    QStringList plainKeys;
    bool plainInDictionary = false;
};

namespace {

QString latin1(const char* text) {
    return QString::fromLatin1(text);
}

// The older layout's fifteen top-level keys.
QStringList oldKeys() {
    QStringList keys = registrationInfoKeys(HVNRegistrationRecord::Manual) +
                       registrationInfoKeys(HVNRegistrationRecord::Provision);
    keys << latin1(kRegistrationManualPasswordKey) << latin1(kRegistrationProvisionPasswordKey);
    return keys;
}

}  // namespace

HVNRegistrationInfoManager::HVNRegistrationInfoManager(QObject* parent)
    : HVNRegistrationInfoManager(Services{}, parent) {}

// A service left null falls back to the shared instance, or for the clock to one owned here.
// clock_ may refer to ownClock_, so ownClock_ has to be initialized first.
HVNRegistrationInfoManager::HVNRegistrationInfoManager(Services services, QObject* parent)
    : QObject(parent),
      settings_(services.settings ? *services.settings : AppSettings::sharedInstance()),
      keychain_(services.keychain ? *services.keychain : Keychain::sharedKeychain()),
      ownClock_(services.clock ? nullptr : std::make_unique<QtAppClock>()),
      clock_(services.clock ? *services.clock : *ownClock_) {
    ORVO_DCHECK_GUI_THREAD();
    // The order matters: snapshot() takes the last entry to be the auth code.
    for (const char* account :
         {kKeychainManualAccount, kKeychainProvisionAccount, kKeychainProvisionCodeAccount}) {
        secrets_.push_back(std::make_unique<Secret>());
        secrets_.back()->account = account;
    }
    loadRecords();
}

HVNRegistrationInfoManager::~HVNRegistrationInfoManager() {
    // A snapshot still waiting for the timer would otherwise be lost.
    flush();
}

QString HVNRegistrationInfoManager::bundleId() {
    return latin1(kOrvoApplicationId);
}

// Accounts are compared by text. The name must be one of the three set up in the constructor,
// since reaching the end is undefined behaviour.
HVNRegistrationInfoManager::Secret& HVNRegistrationInfoManager::secret(const char* account) {
    for (const auto& s : secrets_) {
        if (std::strcmp(s->account, account) == 0) {
            return *s;
        }
    }
    Q_UNREACHABLE();
}

void HVNRegistrationInfoManager::loadRecords() {
    // Gives the record and whether the older layout was consulted. One entry in the dictionary is
    // enough to ignore the top-level values; with nothing stored at all the flag is true and the
    // record's fields are absent.
    const auto load = [this](HVNRegistrationRecord record, const char* key) {
        const QVariantMap stored = settings_.mapForKey(latin1(key));
        if (!stored.isEmpty()) {
            return std::pair{registrationInfoFromDictionary(stored, record), false};
        }
        // The older layout: the same keys at the top level.
        QVariantMap topLevel;
        for (const QString& name : registrationInfoKeys(record)) {
            if (const std::optional<QString> value = settings_.stringForKey(name)) {
                topLevel.insert(name, *value);
            }
        }
        return std::pair{registrationInfoFromDictionary(topLevel, record), true};
    };
    const auto [manual, manualOld] = load(HVNRegistrationRecord::Manual, kRegistrationManualInfoKey);
    const auto [provision, provisionOld] =
        load(HVNRegistrationRecord::Provision, kRegistrationProvisionInfoKey);
    manual_ = manual;
    provision_ = provision;
    // The null matters to readSecret(): its callback adopts the Keychain's code only when this
    // field is null. A leftover "" would count as a code set during the run and make
    // storeAuthCode() delete the stored one.
    if (provision_.authCode.isEmpty()) {
        // The stored "" says nothing: the code is the Keychain's.
        provision_.authCode = QString();
    }
    // Only notes that old keys exist. They are removed by write(), after a changed record has been
    // stored in the new layout.
    for (const QString& key : oldKeys()) {
        if (!settings_.stringListForKey(key).isEmpty() || !settings_.mapForKey(key).isEmpty()) {
            oldKeysSeen_ = true;
        }
    }

    // Plain secrets move into the Keychain; the others are read from it.
    const auto migrate = [this](Secret& s, const std::optional<QString>& plain,
                                const QString& plainKey, bool inDictionary) {
        if (!plain || plain->isEmpty()) {
            readSecret(s);
            return;
        }
        // The places of the plain copy must be noted before writeSecret(), whose callback uses
        // them to remove the copy.
        if (!plainKey.isEmpty()) {
            s.plainKeys << plainKey;
        }
        s.plainInDictionary = inDictionary;
        s.loaded = true;
        writeSecret(s, *plain);
    };
    const QString manualPasswordKey = latin1(kRegistrationManualPasswordKey);
    const QString provisionPasswordKey = latin1(kRegistrationProvisionPasswordKey);
    migrate(secret(kKeychainManualAccount),
            manualOld ? settings_.stringForKey(manualPasswordKey) : std::nullopt,
            manualPasswordKey, false);
    migrate(secret(kKeychainProvisionAccount),
            provisionOld ? settings_.stringForKey(provisionPasswordKey) : std::nullopt,
            provisionPasswordKey, false);
    // A code found in the dictionary is marked as such, one from the older layout is tracked by
    // its top-level key. Either way it goes to the Keychain first and its plain copy is removed
    // afterwards.
    const std::optional<QString> code =
        provision_.authCode.isEmpty() ? std::nullopt : std::optional<QString>(provision_.authCode);
    migrate(secret(kKeychainProvisionCodeAccount), code,
            provisionOld ? latin1(kRegistrationProvisionAuthCodeKey) : QString(), !provisionOld);
}

void HVNRegistrationInfoManager::readSecret(Secret& s) {
    s.reading = true;
    s.readFailed = false;
    // If a set or delete raises the number before the answer comes, the answer no longer touches
    // the value.
    const quint64 generation = s.generation;
    keychain_.read(latin1(s.account), this,
                   [this, &s, generation](Keychain::Status status,
                                          const std::optional<QString>& value) {
                       s.reading = false;
                       if (generation == s.generation) {
                           if (status == Keychain::Status::Ok) {
                               s.value = value;
                           } else if (status == Keychain::Status::Failed) {
                               s.readFailed = true;
                           }
                       }
                       const bool first = !s.loaded;
                       // Both flags have to be updated before the auth code is handled below,
                       // because storeAuthCode() returns early while the code is unloaded or being
                       // read.
                       s.loaded = true;
                       if (status != Keychain::Status::Failed &&
                           std::strcmp(s.account, kKeychainProvisionCodeAccount) == 0) {
                           // A code set while this read was out wins.
                           if (provision_.authCode.isNull()) {
                               // With "A" in the Keychain, a record whose code is still null takes
                               // "A"; one given "B" meanwhile keeps it, and storeAuthCode() writes
                               // "B" over "A".
                               provision_.authCode = s.value.value_or(QString());
                           } else {
                               storeAuthCode(provision_.authCode);
                           }
                       }
                       // A repeated read after a failure does not settle again. The auth code was
                       // put into the record first, so waiters already find it there.
                       if (first) {
                           secretSettled();
                       }
                   });
}

void HVNRegistrationInfoManager::writeSecret(Secret& s, const QString& value,
                                             HVNSecretStored stored) {
    // The getters return the new value at once, before the Keychain has answered. The callback
    // never changes it, so an answer to an older write cannot bring an older value back.
    s.value = value;
    ++s.generation;
    keychain_.write(latin1(s.account), value, this,
                    [this, &s, stored = std::move(stored)](Keychain::Status status) {
        // The file fallback counts as kept too, so the plain copies go in both cases; `stored` is
        // told which of them it was.
        const bool kept = status == Keychain::Status::Ok ||
                          status == Keychain::Status::StoredInFile;
        if (stored) {
            stored(status == Keychain::Status::Ok ? HVNSecretStorage::Keychain
                   : kept                         ? HVNSecretStorage::File
                                                  : HVNSecretStorage::Memory);
        }
        if (!kept) {
            // Kept in memory for the run; a plain copy stays where it was.
            return;
        }
        for (const QString& key : std::exchange(s.plainKeys, {})) {
            settings_.removeKey(key);
        }
        // The flag must be cleared before the snapshot is taken, or snapshot() would put the plain
        // code back into the dictionary. This write also lets storeAuthCode() catch up with a code
        // changed in the meantime.
        if (std::exchange(s.plainInDictionary, false)) {
            write(snapshot());
        }
    });
}

// Unlike a set, the value stays readable until the Keychain confirms the removal, and stays for
// good if that fails. With the delete as change 2 and a new password as change 3, the delete's
// answer finds 2 != 3 and leaves the new password alone.
void HVNRegistrationInfoManager::deleteSecret(Secret& s) {
    const quint64 generation = ++s.generation;
    keychain_.remove(latin1(s.account), this, [this, &s, generation](Keychain::Status status) {
        if (status != Keychain::Status::Ok || generation != s.generation) {
            return;
        }
        s.value.reset();
        for (const QString& key : std::exchange(s.plainKeys, {})) {
            settings_.removeKey(key);
        }
        if (std::exchange(s.plainInDictionary, false)) {
            write(snapshot());
        }
    });
}

void HVNRegistrationInfoManager::secretSettled() {
    if (!secretsLoaded()) {
        return;
    }
    // The list is emptied before the calls, so each waiter runs once and may register a new one
    // without disturbing the loop.
    for (auto& [context, done] : std::exchange(loadWaiters_, {})) {
        if (context) {
            done();
        }
    }
}

bool HVNRegistrationInfoManager::secretsLoaded() const {
    return std::all_of(secrets_.begin(), secrets_.end(),
                       [](const auto& s) { return s->loaded; });
}

// `done` runs once, from the Keychain answer that settles the last secret. When everything is
// settled already it is queued, so it does not run inside this call, and Qt drops it if `context`
// is destroyed first. Settled includes failed reads, so a password may still be absent.
void HVNRegistrationInfoManager::whenSecretsLoaded(QObject* context, std::function<void()> done) {
    ORVO_DCHECK_GUI_THREAD();
    if (context == nullptr || !done) {
        return;
    }
    if (!secretsLoaded()) {
        loadWaiters_.emplace_back(context, std::move(done));
        return;
    }
    QMetaObject::invokeMethod(
        context, [done = std::move(done)] { done(); }, Qt::QueuedConnection);
}

std::optional<QString> HVNRegistrationInfoManager::manualPassword() {
    ORVO_DCHECK_GUI_THREAD();
    Secret& s = secret(kKeychainManualAccount);
    // Asking again after a failed read starts a new one, but not while one is out. This call still
    // gives nullopt unless the answer comes at once; a later call finds the value.
    if (!s.value && s.readFailed && !s.reading) {
        readSecret(s);
    }
    return s.value;
}

std::optional<QString> HVNRegistrationInfoManager::provisioningPassword() {
    ORVO_DCHECK_GUI_THREAD();
    Secret& s = secret(kKeychainProvisionAccount);
    if (!s.value && s.readFailed && !s.reading) {
        readSecret(s);
    }
    return s.value;
}

void HVNRegistrationInfoManager::setManualPassword(const QString& password,
                                                   HVNSecretStored stored) {
    ORVO_DCHECK_GUI_THREAD();
    Secret& s = secret(kKeychainManualAccount);
    // An empty text does not delete; deleteManualPassword() does that. When the text is empty or
    // already the known value nothing is written, and `stored` is not called.
    if (!password.isEmpty() && password != s.value) {
        writeSecret(s, password, std::move(stored));
    }
}

void HVNRegistrationInfoManager::setProvisioningPassword(const QString& password) {
    ORVO_DCHECK_GUI_THREAD();
    Secret& s = secret(kKeychainProvisionAccount);
    if (!password.isEmpty() && password != s.value) {
        writeSecret(s, password);
    }
}

void HVNRegistrationInfoManager::deleteManualPassword() {
    ORVO_DCHECK_GUI_THREAD();
    deleteSecret(secret(kKeychainManualAccount));
}

void HVNRegistrationInfoManager::deleteProvisioningPassword() {
    ORVO_DCHECK_GUI_THREAD();
    deleteSecret(secret(kKeychainProvisionAccount));
}

void HVNRegistrationInfoManager::setRegManualInfo(const HVNRegistrationInfo& info) {
    ORVO_DCHECK_GUI_THREAD();
    if (!manual_.isEqualToRegistrationInfo(info)) {
        manual_ = info;
        // A snapshot waiting for the timer is older than this change and would overwrite it later.
        // Dropping it loses nothing, as the new snapshot covers both records.
        pending_.reset();
        write(snapshot());
    }
}

void HVNRegistrationInfoManager::setRegProvisionInfo(const HVNRegistrationInfo& info) {
    ORVO_DCHECK_GUI_THREAD();
    // A record with any absent field counts as changed and gets here each time; write() still
    // leaves an equal dictionary untouched.
    if (!provision_.isEqualToRegistrationInfo(info)) {
        provision_ = info;
        pending_.reset();
        write(snapshot());
    }
}

HVNRegistrationInfoManager::Snapshot HVNRegistrationInfoManager::snapshot() const {
    // The dictionary has "" for the auth code, so the code itself travels beside it for
    // storeAuthCode().
    Snapshot taken{registrationInfoDictionary(manual_, HVNRegistrationRecord::Manual),
                   registrationInfoDictionary(provision_, HVNRegistrationRecord::Provision),
                   provision_.authCode};
    const auto& code = *secrets_.back();
    if (code.plainInDictionary && code.value) {
        // Until the Keychain holds it, the earlier version's copy stays.
        taken.provision.insert(latin1(kRegistrationProvisionAuthCodeKey), *code.value);
    }
    return taken;
}

void HVNRegistrationInfoManager::synchronize() {
    ORVO_DCHECK_GUI_THREAD();
    // Replaces a snapshot that is still waiting, so several calls within the interval end in one
    // write of the latest state.
    pending_ = snapshot();
    scheduleWrite();
}

void HVNRegistrationInfoManager::scheduleWrite() {
    if (writeTimer_ != 0) {
        return;  // the timer writes the latest snapshot
    }
    const std::chrono::milliseconds now = clock_.now();
    // If the interval were 1000 ms and the last write at 5000, a call at 5300 would wait 700 ms,
    // while one at 6000 or later writes at once. Writes by the setters move this window too.
    if (!lastWrite_ || now - *lastWrite_ >= kSynchronizeInterval) {
        flush();
        return;
    }
    writeTimer_ = clock_.singleShot(*lastWrite_ + kSynchronizeInterval - now, this, [this] {
        // Cleared first, so that flush() does not cancel a timer that has already fired.
        writeTimer_ = 0;
        flush();
    });
}

void HVNRegistrationInfoManager::flush() {
    if (writeTimer_ != 0) {
        clock_.cancel(std::exchange(writeTimer_, 0));
    }
    if (std::optional<Snapshot> taken = std::exchange(pending_, std::nullopt)) {
        write(*taken);
    }
}

void HVNRegistrationInfoManager::write(const Snapshot& taken) {
    lastWrite_ = clock_.now();
    bool changed = false;
    const auto store = [&](const char* key, const QVariantMap& dictionary) {
        // Equal dictionaries are not stored again, and `changed` stays false for them.
        if (settings_.mapForKey(latin1(key)) != dictionary) {
            settings_.setMap(dictionary, latin1(key));
            changed = true;
        }
    };
    store(kRegistrationManualInfoKey, taken.manual);
    store(kRegistrationProvisionInfoKey, taken.provision);
    storeAuthCode(taken.authCode);
    // The flag is taken only when a record was really stored, so otherwise the old keys stay for a
    // later write. It is reset before the cleanup because the cleanup may set it again.
    if (changed && std::exchange(oldKeysSeen_, false)) {
        cleanOldUserDefaults();
    }
}

void HVNRegistrationInfoManager::storeAuthCode(const QString& authCode) {
    Secret& code = secret(kKeychainProvisionCodeAccount);
    // Nothing is lost by returning: the answer to the read, or to the write that moves the plain
    // copy, leads back here. If "A" is still being moved when the record gets "B", the confirmed
    // write of "A" calls write(), which then finds "B" != "A".
    if (!code.loaded || code.reading || code.plainInDictionary) {
        return;  // compared once known (a failed read leaves it unknown)
    }
    const QString known = code.value.value_or(QString());
    // Null and empty both mean no code. With "A" known, "" deletes it, "B" replaces it and "A"
    // does nothing, which also ends the chain of writes started from the callbacks.
    if (authCode.isEmpty() && !known.isEmpty()) {
        deleteSecret(code);
    } else if (!authCode.isEmpty() && authCode != known) {
        writeSecret(code, authCode);
    }
}

void HVNRegistrationInfoManager::cleanOldUserDefaults() {
    ORVO_DCHECK_GUI_THREAD();
    QStringList keep;
    // These keys still hold the plain copy of a secret whose Keychain write is not confirmed,
    // possibly the only lasting one.
    for (const auto& s : secrets_) {
        keep << s->plainKeys;
    }
    for (const QString& key : oldKeys()) {
        if (keep.contains(key)) {
            oldKeysSeen_ = true;  // again at the next change
        } else {
            settings_.removeKey(key);
        }
    }
}

}  // namespace orvo
