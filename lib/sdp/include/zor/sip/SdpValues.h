#pragma once

// The small values of the SDP session and media lines: c=, b=, t= with its
// r= lines, and numbers kept as text.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zor/net/inet_address.h"

class SipPrinter;

namespace zor::sip {

class SdpScanner;

// An IPv4 or IPv6 literal; the unspecified IPv4 address for anything else.
zor::net::inet_address ToInetAddress(const std::string& text);

// The c= value: the connection address (its port carries nothing).
class SdpConnectionInfo {
public:
    SdpConnectionInfo() = default;
    explicit SdpConnectionInfo(const zor::net::inet_address& address) : m_Address(address) {}

    // Null when the current line is no unicast c= line (a TTL or count
    // suffix does not fit) or its address does not parse; in the latter case
    // the line is consumed all the same.
    static SdpConnectionInfo* Match(SdpScanner& scanner);

    const zor::net::inet_address& GetAddress() const { return m_Address; }
    void SetAddress(const zor::net::inet_address& address) { m_Address = address; }

    // The whole c= line.
    void Print(SipPrinter& printer) const;
    // "IN IP4 a.b.c.d" (or IP6 by the stored family), for the o= line too.
    void PrintContents(SipPrinter& printer) const;

private:
    zor::net::inet_address m_Address;
};

// The b= value. The unit is the modifier's (kbit/s for CT and AS, bit/s for
// TIAS); nothing is converted here.
class SdpBandwidthInfo {
public:
    enum Modifier : int { CT = 1, AS = 2, TIAS = 3 };

    SdpBandwidthInfo() = default;
    SdpBandwidthInfo(int modifier, std::uint32_t value) : m_nModifier(modifier), m_nValue(value) {}

    // Takes every consecutive b= line. Unknown modifiers are dropped; an AS
    // line is kept against later lines, otherwise the last line wins. Null
    // when no line was recognised.
    static SdpBandwidthInfo* Match(SdpScanner& scanner);

    int GetModifier() const { return m_nModifier; }
    std::uint32_t GetValue() const { return m_nValue; }
    void SetModifier(int modifier) { m_nModifier = modifier; }
    void SetValue(std::uint32_t value) { m_nValue = value; }

    void Print(SipPrinter& printer) const;

    // "CT", "AS", "TIAS"; "" for anything else.
    static const char* ModifierText(int modifier);

private:
    int m_nModifier = 0;
    std::uint32_t m_nValue = 0;
};

// One t= line and the r= lines after it, kept as text.
class SdpTime {
public:
    SdpTime() = default;
    SdpTime(std::string start, std::string stop)
        : m_sStart(std::move(start)), m_sStop(std::move(stop)) {}

    static SdpTime* Match(SdpScanner& scanner);

    const std::string& GetStart() const { return m_sStart; }
    const std::string& GetStop() const { return m_sStop; }
    const std::vector<std::string>& GetRepeatTimes() const { return m_RepeatTimes; }
    void AddRepeatTime(std::string text) { m_RepeatTimes.push_back(std::move(text)); }

    void Print(SipPrinter& printer) const;

private:
    std::string m_sStart;
    std::string m_sStop;
    std::vector<std::string> m_RepeatTimes;
};

// A decimal number of an SDP field kept as its text (o= session id and
// version may exceed 64 bits in the wild and are printed back as read).
class SdpNumericString {
public:
    SdpNumericString() = default;
    explicit SdpNumericString(std::string text) : m_sText(std::move(text)) {}

    SdpNumericString& operator=(std::uint64_t value);
    SdpNumericString& operator=(const std::string& text) {
        m_sText = text;
        return *this;
    }

    // The leading decimal digits; 0 when there are none.
    std::uint64_t GetNumericValue() const;
    const std::string& GetText() const { return m_sText; }

    void Print(SipPrinter& printer) const;

    friend bool operator==(const SdpNumericString&, const SdpNumericString&) = default;

private:
    std::string m_sText;
};

}  // namespace zor::sip
