// What the join screen remembers across launches: the name to join with and
// the meeting addresses dialled, newest first (at most kMaxRecentEntries),
// each with its last PIN. The list and the name live in AppSettings; PINs
// live in the Keychain ("Orvo_PIN:" + address) and never in the settings
// file. A PIN left in the clear by an earlier version ("SecurityPin") is
// read, and leaves the file once the Keychain holds it. Without a Keychain
// PINs are kept for the run only (and a clear one stays where it was). An
// entry dropped from the list takes its PIN item with it at the next save.
// GUI thread only.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace orvo {

class AppSettings;
class Keychain;

inline constexpr const char* kLoginDataKey = "LoginDataKey";
inline constexpr const char* kUserNameKey = "UserNameKey";
inline constexpr const char* kRecentLastNumberKey = "RecentLastNumberKey";
inline constexpr const char* kLegacySecurityPinKey = "SecurityPin";

inline constexpr int kMaxRecentEntries = 50;

class ZVLoginData {
public:
    using Value = std::optional<QString>;

    // Reads the list and the name from `settings`, which must outlive it,
    // and starts reading the PINs from `keychain` (null: none).
    explicit ZVLoginData(AppSettings& settings, Keychain* keychain = nullptr);
    ~ZVLoginData();
    ZVLoginData(const ZVLoginData&) = delete;
    ZVLoginData& operator=(const ZVLoginData&) = delete;

    // The process-wide instance over AppSettings::sharedInstance() and
    // Keychain::sharedKeychain().
    static ZVLoginData& sharedLoginData();

    void loadFromDefaults();
    // Writes the list (addresses only) under "LoginDataKey" and the name
    // under "UserNameKey" (removed when none); writes changed PINs to the
    // Keychain and removes cleared and dropped ones.
    void saveToDefaults();
    // `done` runs on the GUI thread once the PINs of the list read at
    // creation (or by loadFromDefaults) have been read, unless `context` is
    // gone; later, never inside this call.
    void whenPinsLoaded(QObject* context, std::function<void()> done);

    const Value& userName() const { return userName_; }
    // Writes through at once; nullopt removes the key.
    void setUserName(const Value& name);

    int count() const { return static_cast<int>(entries_.size()); }
    Value addressAtIndex(qint64 index) const;
    Value pinCodeAtIndex(qint64 index) const;
    Value pinCodeForAddress(const QString& address) const;
    // Moves an equal address to the front (keeping its PIN), else inserts it.
    void setAddress(const Value& address);
    // As setAddress; a given PIN replaces the entry's ("" clears it).
    void setAddressAndPinCode(const Value& address, const Value& pin);
    // The front entry's PIN; nothing for nullopt or an empty list.
    void setPinCode(const Value& pin);
    // An existing entry gets the PIN and moves to the front.
    void setPinCodeForAddress(const Value& pin, const Value& address);

private:
    struct Entry {
        QString address;
        Value pin;
        // A PIN an earlier version stored in the clear: written back unchanged
        // until the Keychain takes it, so an upgrade loses nothing.
        Value legacyPin;
        // The PIN changed since the Keychain last had it.
        bool pinDirty = false;
        // Bumped by every PIN change: a late read does not overwrite it.
        quint64 pinGeneration = 0;
    };
    std::vector<Entry>::iterator find(const QString& address);
    void moveToFront(std::vector<Entry>::iterator it);
    void insertFront(Entry entry);
    void setPin(Entry& entry, const Value& pin);
    void readList();
    void readPins();
    // Writes the entry's PIN to the Keychain; once written, a clear copy
    // leaves the settings file.
    void writePin(const Entry& entry);
    void writeList();
    void pinsSettled();

    AppSettings& settings_;
    QPointer<Keychain> keychain_;
    // The context of the Keychain's answers: they go with this object.
    std::unique_ptr<QObject> context_;
    std::vector<Entry> entries_;
    // Addresses dropped from the list whose PIN items are still to go.
    std::vector<QString> dropped_;
    int pinReadsPending_ = 0;
    quint64 readRound_ = 0;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> pinWaiters_;
    Value userName_;
};

}  // namespace orvo
