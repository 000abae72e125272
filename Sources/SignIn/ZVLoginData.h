// What the join screen remembers across launches: the name to join with and
// the meeting addresses dialled, newest first, each with its last PIN.
// The list and the name live in AppSettings; PINs are kept in memory only
// (no secret store yet): never written to the settings file. A PIN left in
// the clear by an earlier version ("SecurityPin") is read and dropped from
// the file at the next save. GUI thread only.
#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace orvo {

class AppSettings;

inline constexpr const char* kLoginDataKey = "LoginDataKey";
inline constexpr const char* kUserNameKey = "UserNameKey";
inline constexpr const char* kRecentLastNumberKey = "RecentLastNumberKey";
inline constexpr const char* kLegacySecurityPinKey = "SecurityPin";

class ZVLoginData {
public:
    using Value = std::optional<QString>;

    // Reads the list and the name from `settings`, which must outlive it.
    explicit ZVLoginData(AppSettings& settings);
    ~ZVLoginData();
    ZVLoginData(const ZVLoginData&) = delete;
    ZVLoginData& operator=(const ZVLoginData&) = delete;

    // The process-wide instance over AppSettings::sharedInstance().
    static ZVLoginData& sharedLoginData();

    void loadFromDefaults();
    // Writes the list (addresses only) under "LoginDataKey" and the name
    // under "UserNameKey" (removed when none).
    void saveToDefaults();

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
        // until a protected store takes it, so an upgrade loses nothing.
        Value legacyPin;
    };
    std::vector<Entry>::iterator find(const QString& address);
    void moveToFront(std::vector<Entry>::iterator it);
    void readList();

    AppSettings& settings_;
    std::vector<Entry> entries_;
    Value userName_;
};

}  // namespace orvo
