#pragma once

#include <QString>

#include <optional>

namespace orvo {

class AppSettings;

// A dial string room[:pin][@domain], stored without a leading "sip:".
class ZVSipAddress {
public:
    // The checked address, completed with the default registrar domain when
    // it has none; nullopt for invalid input (never throws).
    static std::optional<ZVSipAddress> parseSipAddress(const QString& text);
    // As parseSipAddress, with the default registrar domain given.
    static std::optional<ZVSipAddress> parse(const QString& text,
                                             const std::optional<QString>& defaultDomain);

    // Checks only the "@" form; throws ZVException
    // "SipAddressValidationException" ("Invalid address string").
    explicit ZVSipAddress(const QString& address);

    void setAddress(const QString& text);
    const QString& address() const { return address_; }
    QString addressWithProtocol() const;
    QString fullAddress() const { return addressWithProtocol(); }
    QString description() const { return addressWithProtocol(); }
    QString roomAndPin() const;
    QString room() const;

private:
    ZVSipAddress() = default;

    QString address_;
};

// The default registrar domain that completes addresses typed without one.
class HVNCoreConfig {
public:
    // From the application's settings; nullopt when none is known.
    static std::optional<QString> defaultRegistrarDomain();
    // From the given settings: by the last registration type (2 manual,
    // 1 provisioned) the registrar of that sign-in, else the product's.
    static std::optional<QString> defaultRegistrarDomain(const AppSettings& settings);
};

}  // namespace orvo
