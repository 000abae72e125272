#include "SignIn/ZVLoginData.h"

#include "App/Bridge/AppSettings.h"

#include <QVariantMap>

#include <algorithm>

namespace orvo {

ZVLoginData::ZVLoginData(AppSettings& settings) : settings_(settings) {
    readList();
    userName_ = settings_.stringForKey(QString::fromLatin1(kUserNameKey));
}

ZVLoginData::~ZVLoginData() {
    saveToDefaults();
}

ZVLoginData& ZVLoginData::sharedLoginData() {
    static ZVLoginData shared(AppSettings::sharedInstance());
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
        }
        entries_.push_back(std::move(entry));
    }
}

void ZVLoginData::loadFromDefaults() {
    readList();
    setUserName(settings_.stringForKey(QString::fromLatin1(kUserNameKey)));
}

void ZVLoginData::saveToDefaults() {
    QVariantList list;
    for (const Entry& entry : entries_) {
        QVariantMap map{{QString::fromLatin1(kRecentLastNumberKey), entry.address}};
        if (entry.legacyPin && entry.pin == entry.legacyPin) {
            map.insert(QString::fromLatin1(kLegacySecurityPinKey), *entry.legacyPin);
        }
        list.append(map);
    }
    settings_.setList(list, QString::fromLatin1(kLoginDataKey));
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
        entries_.insert(entries_.begin(), Entry{*address, pin, std::nullopt});
        return;
    }
    if (pin) {
        it->pin = pin->isEmpty() ? std::nullopt : pin;
    }
    moveToFront(it);
}

void ZVLoginData::setPinCode(const Value& pin) {
    if (pin && !entries_.empty()) {
        entries_.front().pin = pin;
    }
}

void ZVLoginData::setPinCodeForAddress(const Value& pin, const Value& address) {
    if (!pin || !address) {
        return;
    }
    const auto it = find(*address);
    if (it != entries_.end()) {
        it->pin = pin;
        moveToFront(it);
    }
}

}  // namespace orvo
