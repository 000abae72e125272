#include "SignIn/ZVLoginData.h"

#include "App/Bridge/AppSettings.h"
#include "Core/Base/ThreadCheck.h"
#include "SignIn/Keychain.h"

#include <QMetaObject>
#include <QObject>
#include <QVariantMap>

#include <algorithm>

namespace orvo {
namespace {

QString pinAccount(const QString& address) {
    return QString::fromLatin1(kKeychainPinAccountPrefix) + address;
}

}  // namespace

ZVLoginData::ZVLoginData(AppSettings& settings, Keychain* keychain)
    : settings_(settings), keychain_(keychain), context_(std::make_unique<QObject>()) {
    readList();
    userName_ = settings_.stringForKey(QString::fromLatin1(kUserNameKey));
}

ZVLoginData::~ZVLoginData() {
    saveToDefaults();
}

ZVLoginData& ZVLoginData::sharedLoginData() {
    static ZVLoginData shared(AppSettings::sharedInstance(), &Keychain::sharedKeychain());
    return shared;
}

void ZVLoginData::readList() {
    entries_.clear();
    for (const QVariant& item : settings_.listForKey(QString::fromLatin1(kLoginDataKey))) {
        const QVariantMap map = item.toMap();
        const QVariant address = map.value(QString::fromLatin1(kRecentLastNumberKey));
        if (address.typeId() != QMetaType::QString || find(address.toString()) != entries_.end()) {
            continue;
        }
        Entry entry{address.toString(), std::nullopt, std::nullopt};
        const QVariant pin = map.value(QString::fromLatin1(kLegacySecurityPinKey));
        if (pin.typeId() == QMetaType::QString) {
            entry.pin = pin.toString();
            entry.legacyPin = entry.pin;
            entry.pinDirty = true;
        }
        if (static_cast<int>(entries_.size()) < kMaxRecentEntries) {
            entries_.push_back(std::move(entry));
        } else {
            dropped_.push_back(entry.address);
        }
    }
    // Still listed: not dropped.
    std::erase_if(dropped_, [this](const QString& a) { return find(a) != entries_.end(); });
    readPins();
    // A clear PIN moves into the Keychain now, not only with the next save
    // (a run may make none).
    if (keychain_) {
        for (const Entry& entry : entries_) {
            if (entry.legacyPin) {
                writePin(entry);
            }
        }
    }
}

void ZVLoginData::readPins() {
    if (!keychain_) {
        return;
    }
    const quint64 round = ++readRound_;
    pinReadsPending_ = 0;
    for (const Entry& entry : entries_) {
        if (entry.legacyPin) {
            continue;  // the clear PIN wins
        }
        ++pinReadsPending_;
        const QString address = entry.address;
        const quint64 generation = entry.pinGeneration;
        keychain_->read(pinAccount(address), context_.get(),
                        [this, address, generation, round](Keychain::Status status,
                                                           const std::optional<QString>& pin) {
                            if (round != readRound_) {
                                return;  // the list was read again
                            }
                            const auto it = find(address);
                            if (status == Keychain::Status::Ok && it != entries_.end() &&
                                it->pinGeneration == generation && pin && !pin->isEmpty()) {
                                it->pin = pin;
                            }
                            --pinReadsPending_;
                            pinsSettled();
                        });
    }
}

void ZVLoginData::pinsSettled() {
    if (pinReadsPending_ != 0) {
        return;
    }
    for (auto& [context, done] : std::exchange(pinWaiters_, {})) {
        if (context) {
            done();
        }
    }
}

void ZVLoginData::whenPinsLoaded(QObject* context, std::function<void()> done) {
    ORVO_DCHECK_GUI_THREAD();
    if (context == nullptr || !done) {
        return;
    }
    if (pinReadsPending_ != 0) {
        pinWaiters_.emplace_back(context, std::move(done));
        return;
    }
    QMetaObject::invokeMethod(
        context, [done = std::move(done)] { done(); }, Qt::QueuedConnection);
}

void ZVLoginData::loadFromDefaults() {
    readList();
    setUserName(settings_.stringForKey(QString::fromLatin1(kUserNameKey)));
}

void ZVLoginData::writeList() {
    QVariantList list;
    for (const Entry& entry : entries_) {
        QVariantMap map{{QString::fromLatin1(kRecentLastNumberKey), entry.address}};
        if (entry.legacyPin && entry.pin == entry.legacyPin) {
            map.insert(QString::fromLatin1(kLegacySecurityPinKey), *entry.legacyPin);
        }
        list.append(map);
    }
    settings_.setList(list, QString::fromLatin1(kLoginDataKey));
}

void ZVLoginData::writePin(const Entry& entry) {
    const QString address = entry.address;
    const quint64 generation = entry.pinGeneration;
    const QString pin = entry.pin.value_or(QString());
    // An empty PIN removes the item.
    keychain_->write(pinAccount(address), pin, context_.get(),
                     [this, address, generation](Keychain::Status status) {
                         const auto it = find(address);
                         const bool kept = status == Keychain::Status::Ok ||
                                           status == Keychain::Status::StoredInFile;
                         if (!kept || it == entries_.end() || it->pinGeneration != generation) {
                             return;  // kept for the run; tried again at the next save
                         }
                         it->pinDirty = false;
                         if (std::exchange(it->legacyPin, std::nullopt)) {
                             writeList();  // the clear copy goes
                         }
                     });
}

void ZVLoginData::saveToDefaults() {
    if (keychain_) {
        for (const QString& address : std::exchange(dropped_, {})) {
            keychain_->remove(pinAccount(address), nullptr, nullptr);
        }
        for (Entry& entry : entries_) {
            if (entry.pinDirty) {
                writePin(entry);
            }
        }
    }
    writeList();
    settings_.setString(userName_, QString::fromLatin1(kUserNameKey));
}

void ZVLoginData::setUserName(const Value& name) {
    if (name == userName_ && name.has_value()) {
        return;
    }
    userName_ = name;
    settings_.setString(userName_, QString::fromLatin1(kUserNameKey));
}

std::vector<ZVLoginData::Entry>::iterator ZVLoginData::find(const QString& address) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const Entry& entry) { return entry.address == address; });
}

void ZVLoginData::moveToFront(std::vector<Entry>::iterator it) {
    std::rotate(entries_.begin(), it, it + 1);
}

void ZVLoginData::insertFront(Entry entry) {
    std::erase(dropped_, entry.address);
    entries_.insert(entries_.begin(), std::move(entry));
    while (static_cast<int>(entries_.size()) > kMaxRecentEntries) {
        dropped_.push_back(entries_.back().address);
        entries_.pop_back();
    }
}

void ZVLoginData::setPin(Entry& entry, const Value& pin) {
    entry.pin = pin;
    entry.pinDirty = true;
    ++entry.pinGeneration;
}

ZVLoginData::Value ZVLoginData::addressAtIndex(qint64 index) const {
    if (index < 0 || index >= count()) {
        return std::nullopt;
    }
    return entries_[static_cast<size_t>(index)].address;
}

ZVLoginData::Value ZVLoginData::pinCodeAtIndex(qint64 index) const {
    if (index < 0 || index >= count()) {
        return std::nullopt;
    }
    return entries_[static_cast<size_t>(index)].pin;
}

ZVLoginData::Value ZVLoginData::pinCodeForAddress(const QString& address) const {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return entry.address == address; });
    return it == entries_.end() ? std::nullopt : it->pin;
}

void ZVLoginData::setAddress(const Value& address) {
    setAddressAndPinCode(address, std::nullopt);
}

void ZVLoginData::setAddressAndPinCode(const Value& address, const Value& pin) {
    if (!address) {
        return;
    }
    const auto it = find(*address);
    if (it == entries_.end()) {
        Entry entry{*address, std::nullopt, std::nullopt};
        if (pin) {
            setPin(entry, pin);
        }
        insertFront(std::move(entry));
        return;
    }
    if (pin) {
        setPin(*it, pin->isEmpty() ? std::nullopt : pin);
    }
    moveToFront(it);
}

void ZVLoginData::setPinCode(const Value& pin) {
    if (pin && !entries_.empty()) {
        setPin(entries_.front(), pin);
    }
}

void ZVLoginData::setPinCodeForAddress(const Value& pin, const Value& address) {
    if (!pin || !address) {
        return;
    }
    const auto it = find(*address);
    if (it != entries_.end()) {
        setPin(*it, pin);
        moveToFront(it);
    }
}

}  // namespace orvo
