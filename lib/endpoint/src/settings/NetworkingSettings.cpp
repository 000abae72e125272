/*
 * Reads and writes the endpoint's network, SIP, media, TLS and H.323 settings in a key-value
 * store. Getters pass a range or a default along with the key, and several take that default from
 * tuples the application supplies through SetRTPDefaults, SetSipDefaults and SetSecureSipDefaults.
 * Most setters log the new value and go through WriteInt, WriteBool or WriteText, which turn a
 * store error into a log line and a false result. The proxy password is special: depending on
 * m_saveProxyPassword it lives in the store or only in memory. GetSettings collects values through
 * the same getters and exports those that differ from a reference value.
 */
#include "endpoint/NetworkingSettings.h"

#include <utility>

#include "zor/base/SecureWipe.h"
#include "zor/base/StringTokenizer.h"
#include "zor/base/json/Value.h"
#include "zor/log/Category.h"

const char* const NW_SUBKEY = "Networking";
// These strings are the stored names of the values. If one is changed, a value saved under the old
// name is no longer found and its getter falls back to the default. GetSettings uses many of them
// as JSON names too, so a change also reaches whoever reads the export.
const char* const NW_PREFERRED_INTERFACE = "PreferredInterface";
const char* const NW_ALLOW_USE_OTHER_INTERFACES = "AllowUseOtherInterfaces";
const char* const NW_PREFERRED_IP_ADDRESS_FAMILY = "PreferredIpAddressFamily";
const char* const NW_ALLOW_USE_OTHER_ADDRESS_FAMILY = "AllowUseOtherAddressFamily";
const char* const NW_SIP_USER_AGENT = "SipUserAgent";
const char* const NW_SIP_PORT = "SipPort";
const char* const NW_SECURE_SIP_PORT = "SecureSipPort";
const char* const NW_SIP_DISPLAY_NAME = "SipDisplayName";
const char* const NW_SIP_TRANSPORT = "SipTransport";
const char* const NW_SECURE_SIP_TRANSPORT = "SecureSipTransport";
const char* const NW_ENABLE_BEST_EFFORT_INCOMING_TLS = "EnableBestEffortIncomingTLS";
const char* const NW_ENABLE_BEST_EFFORT_OUTGOING_TLS = "EnableBestEffortOutgoingTLS";
const char* const NW_MAX_SIP_REQUEST_SIZE_FOR_UDP = "MaxSipRequestSizeForUDP";
const char* const NW_SIP_PROXY_MODE = "SipProxyMode";
const char* const NW_SIP_PROXY = "SipProxy";
const char* const NW_ALTERNATIVE_SIP_PROXY = "AlternativeSipProxy";
const char* const NW_SIP_PROXY_USER = "SipProxyUser";
// Holds a value only while saving is on; SetSipProxyPassword with save off tries to delete it.
const char* const NW_SIP_PROXY_PASSWORD = "SipProxyPassword";
// GetSettings writes this as a JSON name. The flag behind it comes from the constructor or
// SetSipProxyPassword, not from a read of this key.
const char* const NW_SAVE_SIP_PROXY_PASSWORD = "SaveSipProxyPassword";
const char* const NW_SIP_PROXY_DOMAIN_CALLS_ONLY = "SipProxyDomainCallsOnly";
const char* const NW_UDP_FIRST_PORT = "UdpFirstPort";
const char* const NW_UDP_LAST_PORT = "UdpLastPort";
const char* const NW_TCP_FIRST_PORT = "TcpFirstPort";
const char* const NW_TCP_LAST_PORT = "TcpLastPort";
const char* const NW_RTP_PACKET_SIZE = "RtpPacketSize";
const char* const NW_AUDIO_TOS = "AudioTOS";
const char* const NW_VIDEO_TOS = "VideoTOS";
const char* const NW_RTCP_TOS = "RtcpTOS";
const char* const NW_TLS_CERTIFICATE = "TlsCertificate";
const char* const NW_TLS_PRIVATE_KEY = "TlsPrivateKey";
const char* const NW_ENABLE_TOLLAN_DUAL_VIDEO = "EnableTollanDualVideo";
const char* const NW_FAVOR_PRIMARY_VIDEO = "FavorPrimaryVideo";
const char* const NW_ENABLE_BFCP = "EnableBFCP";
const char* const NW_SIP_COMPATIBILITY_MODE = "SIPCompatibilityMode";
const char* const NW_USE_SIPS_SECURE_URL = "UseSipsSecureUrl";
const char* const NW_CONTENT_LABELS = "ContentLabels";
const char* const NW_MEDIA_ENCRYPTION_POLICY = "MediaEncryptionPolicy";
// IsBestEffortSRTPExist asks whether this key is present; its value plays no part there.
const char* const NW_ENABLE_BEST_EFFORT_SRTP = "EnableBestEffortSRTP";
const char* const NW_RTP_SSRC_CHANGING_POLICY = "RTPSSRCChangingPolicy";
const char* const NW_ENABLE_RTCP_MULTIPLEXING = "EnableRTCPMultiplexing";
const char* const NW_ENABLE_ART = "EnableART";
const char* const NW_DEFAULT_DNS = "DefaultDNS";
const char* const NW_FALLBACK_DNS = "FallbackDNS";
const char* const NW_NETWORKING_PREFERRED_H323_PORT = "PreferredH323Port";
const char* const NW_NETWORKING_PREFERRED_RAS_PORT = "PreferredRASPort";
const char* const NW_H323_NETWORKING_ENABLED = "H323NetworkingEnabled";
const char* const NW_ENABLE_TLS_BY_IP = "EnableTlsByIp";
const char* const NW_TLS_ALTERNATIVE_HOST = "TlsAlternativeHost";
const char* const NW_BFCP_RFC8855_NUMBERING = "BfcpRfc8855Numbering";

const char* const NW_CONTENT_LABEL_DELIMETER = ",";
// Contains no delimiter, so GetContentLabels turns it into exactly one label.
const char* const NW_DEFAULT_CONTENT_LABEL = "window1/1";

namespace {

// These limits serve twice: they filter defaults supplied by the application and they are the
// bounds handed to the store on reading. The setters do not apply them.
constexpr int kMaxPort = 65535;
constexpr long kMaxSipRequestSize = 65536;
constexpr long kMinRtpPacketSize = 500;
constexpr long kMaxRtpPacketSize = 65536;
constexpr int kMaxTOS = 255;

// Each list holds one IPv4 and one IPv6 address separated by a comma. The getters return such text
// as it is, so splitting it is up to the caller.
const char* const kDefaultDNS = "8.8.8.8, 2001:4860:4860::8888";
const char* const kFallbackDNS = "1.1.1.1, 2606:4700:4700::1111";

// Logged in place of the password. The mask has a fixed length, so the log shows whether a
// password was given but not how long it is.
constexpr const char* kPasswordMask = "******";
constexpr const char* kEmptyMark = "[empty]";

const char* BoolText(bool value) {
    return value ? "true" : "false";
}

// The supplied default when set and within minimum..maximum, else `fallback`.
long Settle(const std::optional<long>& supplied, long minimum, long maximum, long fallback) {
    // An out-of-range default is discarded, not clamped: 70000 with a maximum of 65535 and a
    // fallback of 0 gives 0, not 65535. A supplied 0 counts as set when the minimum is 0. The
    // presence test must come first, because the value is dereferenced right after it.
    return supplied && *supplied >= minimum && *supplied <= maximum ? *supplied : fallback;
}

// The numbers are positions in the RTPDefaults tuple and must follow its order. Some getters use
// them directly in std::get, while the TOS getters pass them on as run-time indexes.
enum RtpIndex : std::size_t {
    kRtpFirstPort = 0,
    kRtpLastPort = 1,
    kRtpPacketSize = 2,
    kRtpAudioTOS = 3,
    kRtpVideoTOS = 4,
    kRtpRtcpTOS = 5,
};

// std::get needs an index known at compile time, so this switch serves callers that hold it in a
// variable. The default branch stands for kRtpRtcpTOS, and any index above 5 would land there as
// well; a new tuple element needs its own case.
std::optional<long> RtpDefault(const NetworkingSettings::RTPDefaults& d, std::size_t index) {
    switch (index) {
        case kRtpFirstPort:
            return std::get<0>(d);
        case kRtpLastPort:
            return std::get<1>(d);
        case kRtpPacketSize:
            return std::get<2>(d);
        case kRtpAudioTOS:
            return std::get<3>(d);
        case kRtpVideoTOS:
            return std::get<4>(d);
        default:
            return std::get<5>(d);
    }
}

}  // namespace

// The flag decides where GetSIPProxyPassword looks until SetSipProxyPassword changes it: true
// means the store, false the copy in memory.
NetworkingSettings::NetworkingSettings(const zor::base::SettingsIO& store, bool saveProxyPassword)
    : m_store(store),
      m_log(zor::log::Category::GetInstance("endpoint.NetworkingSettings")),
      m_saveProxyPassword(saveProxyPassword) {}

// Destroying a string releases its buffer without clearing it, so the password kept in memory is
// wiped explicitly beforehand.
NetworkingSettings::~NetworkingSettings() {
    zor::base::SecureWipe(m_unsavedProxyPassword);
}

// --- writing helpers -------------------------------------------------------

void NetworkingSettings::LogFailure(const char* setter, long error, bool errorLevel) {
    // The store reports errors as long while the format uses %d, so the code is narrowed to the
    // matching type.
    const int code = static_cast<int>(error);
    // Callers choose the level: a failed write is logged as an error or only as debug output. The
    // message has the setter's name and the code, not the value that failed to be written.
    if (errorLevel) {
        m_log.Error("%s: Failed! (Error=%d)", setter, code);
    } else {
        m_log.Debug("%s: Failed! (Error=%d)", setter, code);
    }
}

// Shared by the numeric setters. The value is written without a range check, because the bounds
// are given on the read side; a caller that must refuse a bad value has to test it before calling.
bool NetworkingSettings::WriteInt(const char* key, long value, const char* setter,
                                  bool errorLevel) {
    long error = 0;
    // The error code is used only after the store has returned false, and it ends up in the log;
    // the caller learns just that the write failed.
    if (m_store.WriteLong(key, value, error)) {
        return true;
    }
    LogFailure(setter, error, errorLevel);
    return false;
}

bool NetworkingSettings::WriteBool(const char* key, bool value, const char* setter,
                                   bool errorLevel) {
    long error = 0;
    if (m_store.WriteBoolean(key, value, error)) {
        return true;
    }
    LogFailure(setter, error, errorLevel);
    return false;
}

// Has no level parameter, unlike the other two helpers, so failed text writes are logged at debug
// level. It stores plain text; the proxy password and the private key use the encrypted calls
// instead.
bool NetworkingSettings::WriteText(const char* key, const std::string& value, const char* setter) {
    long error = 0;
    if (m_store.WriteString(key, value, error)) {
        return true;
    }
    LogFailure(setter, error, false);
    return false;
}

// --- interface and address family ------------------------------------------

std::string NetworkingSettings::GetPreferredInterface() const {
    return m_store.ReadString(NW_PREFERRED_INTERFACE, std::string());
}

// Typical of the setters: the new value is logged before the write, so the log shows the attempt
// even if the store refuses it, and the result says whether the write succeeded.
bool NetworkingSettings::SetPreferredInterface(const std::string& value) {
    m_log.Debug("%s: %s", "SetPreferredInterface", value.c_str());
    return WriteText(NW_PREFERRED_INTERFACE, value, "SetPreferredInterface");
}

bool NetworkingSettings::GetAllowUseOtherInterfaces() const {
    // With nothing stored, other interfaces are allowed. GetSettings relies on this default and
    // exports the key only when the value is false.
    return m_store.ReadBoolean(NW_ALLOW_USE_OTHER_INTERFACES, true);
}

bool NetworkingSettings::SetAllowUseOtherInterfaces(bool value) {
    m_log.Debug("%s: %s", "SetAllowUseOtherInterfaces", BoolText(value));
    return WriteBool(NW_ALLOW_USE_OTHER_INTERFACES, value, "SetAllowUseOtherInterfaces");
}

// The cast to the enum checks nothing, so the permitted values 1 to 2 go to the store with the
// read, and 1 is the default. If the enum gains a value, the upper bound has to grow with it.
zor::net::ip_address_family NetworkingSettings::get_preferred_ip_address_family() const {
    return static_cast<zor::net::ip_address_family>(
        m_store.ReadInt(NW_PREFERRED_IP_ADDRESS_FAMILY, 1, 2, 1));
}

bool NetworkingSettings::set_preferred_ip_address_family(zor::net::ip_address_family value) {
    m_log.Debug("%s: %u", "set_preferred_ip_address_family", static_cast<unsigned>(value));
    return WriteInt(NW_PREFERRED_IP_ADDRESS_FAMILY, static_cast<long>(value),
                    "set_preferred_ip_address_family");
}

bool NetworkingSettings::get_use_other_address_family_if_preferred_not_available() const {
    return m_store.ReadBoolean(NW_ALLOW_USE_OTHER_ADDRESS_FAMILY, true);
}

bool NetworkingSettings::set_allow_use_other_address_family(bool value) {
    m_log.Debug("%s: %s", "set_allow_use_other_address_family", BoolText(value));
    return WriteBool(NW_ALLOW_USE_OTHER_ADDRESS_FAMILY, value,
                     "set_allow_use_other_address_family");
}

std::string NetworkingSettings::GetSIPUserAgent() const {
    return m_store.ReadString(NW_SIP_USER_AGENT, std::string());
}

bool NetworkingSettings::SetSipUserAgent(const std::string& value) {
    m_log.Debug("%s: %s", "SetSipUserAgent", value.c_str());
    return WriteText(NW_SIP_USER_AGENT, value, "SetSipUserAgent");
}

// --- SIP --------------------------------------------------------------------

std::uint32_t NetworkingSettings::GetPreferredSIPPort() const {
    // In the SIP defaults tuple, position 0 is the display name, 1 the port, 2 the transport and 3
    // the maximum request size. With nothing stored, a supplied port of 5070 is returned as 5070,
    // while a supplied 70000 is out of range and gives 0.
    const long fallback = Settle(std::get<1>(m_sipDefaults), 0, kMaxPort, 0);
    return static_cast<std::uint32_t>(
        m_store.ReadInt(NW_SIP_PORT, 0, kMaxPort, static_cast<int>(fallback)));
}

bool NetworkingSettings::SetSipPort(std::uint32_t value) {
    m_log.Debug("%s: %u", "SetSipPort", value);
    return WriteInt(NW_SIP_PORT, static_cast<long>(value), "SetSipPort");
}

std::uint32_t NetworkingSettings::GetPreferredSecureSIPPort() const {
    // The secure tuple is laid out differently: port at 0, transport at 1, then the incoming and
    // outgoing best-effort TLS flags at 2 and 3. The port is therefore at another index than in
    // the plain SIP defaults.
    const long fallback = Settle(std::get<0>(m_secureSipDefaults), 0, kMaxPort, 0);
    return static_cast<std::uint32_t>(
        m_store.ReadInt(NW_SECURE_SIP_PORT, 0, kMaxPort, static_cast<int>(fallback)));
}

bool NetworkingSettings::SetSecureSipPort(std::uint32_t value) {
    m_log.Debug("%s: %u", "SetSecureSipPort", value);
    return WriteInt(NW_SECURE_SIP_PORT, static_cast<long>(value), "SetSecureSipPort");
}

std::string NetworkingSettings::GetSIPDisplayName() const {
    // A name supplied by the application is used when none is stored; without either the result is
    // an empty string, which GetSettings leaves out.
    return m_store.ReadString(NW_SIP_DISPLAY_NAME, std::get<0>(m_sipDefaults).value_or(""));
}

bool NetworkingSettings::SetSipDisplayName(const std::string& value) {
    m_log.Debug("%s: %s", "SetSipDisplayName", value.c_str());
    return WriteText(NW_SIP_DISPLAY_NAME, value, "SetSipDisplayName");
}

std::uint32_t NetworkingSettings::GetSIPTransport() const {
    // KDSIPT_None is the upper bound and is itself an accepted value. The same bound is used for
    // the supplied default and for the stored one, so both accept the same transports.
    const long fallback = Settle(std::get<2>(m_sipDefaults), 0, KDSIPT_None, 0);
    return static_cast<std::uint32_t>(
        m_store.ReadInt(NW_SIP_TRANSPORT, 0, KDSIPT_None, static_cast<int>(fallback)));
}

bool NetworkingSettings::SetSipTransport(std::uint32_t value) {
    m_log.Debug("%s: %u", "SetSipTransport", value);
    return WriteInt(NW_SIP_TRANSPORT, static_cast<long>(value), "SetSipTransport");
}

std::uint32_t NetworkingSettings::GetSecureSIPTransport() const {
    // KDSIPST_Mode2 closes the range here; a mode added after it would be rejected as a supplied
    // default until this bound and the one in the read below are raised.
    const long fallback = Settle(std::get<1>(m_secureSipDefaults), 0, KDSIPST_Mode2, 0);
    return static_cast<std::uint32_t>(
        m_store.ReadInt(NW_SECURE_SIP_TRANSPORT, 0, KDSIPST_Mode2, static_cast<int>(fallback)));
}

bool NetworkingSettings::SetSecureSipTransport(std::uint32_t value) {
    m_log.Debug("%s: %u", "SetSecureSipTransport", value);
    return WriteInt(NW_SECURE_SIP_TRANSPORT, static_cast<long>(value), "SetSecureSipTransport");
}

bool NetworkingSettings::GetEnableBestEffortIncomingTLS() const {
    // Three sources in order: the stored value, the flag supplied by the application, and false if
    // neither exists.
    return m_store.ReadBoolean(NW_ENABLE_BEST_EFFORT_INCOMING_TLS,
                               std::get<2>(m_secureSipDefaults).value_or(false));
}

bool NetworkingSettings::SetEnableBestEffortIncomingTLS(bool value) {
    m_log.Debug("%s: %s", "SetEnableBestEffortIncomingTLS", BoolText(value));
    return WriteBool(NW_ENABLE_BEST_EFFORT_INCOMING_TLS, value, "SetEnableBestEffortIncomingTLS");
}

bool NetworkingSettings::GetEnableBestEffortOutgoingTLS() const {
    return m_store.ReadBoolean(NW_ENABLE_BEST_EFFORT_OUTGOING_TLS,
                               std::get<3>(m_secureSipDefaults).value_or(false));
}

bool NetworkingSettings::SetEnableBestEffortOutgoingTLS(bool value) {
    m_log.Debug("%s: %s", "SetEnableBestEffortOutgoingTLS", BoolText(value));
    return WriteBool(NW_ENABLE_BEST_EFFORT_OUTGOING_TLS, value, "SetEnableBestEffortOutgoingTLS");
}

std::int64_t NetworkingSettings::GetMaximumSIPRequestSizeForUDP() const {
    // Here the last resort is a named constant and not 0, since 0 is inside the accepted range and
    // would count as a real limit. A supplied 0 is therefore kept, while a supplied 70000 exceeds
    // 65536 and gives the constant.
    const long fallback = Settle(std::get<3>(m_sipDefaults), 0, kMaxSipRequestSize,
                                 DEFAULT_MAX_SIP_REQUEST_SIZE_FOR_UDP);
    return m_store.ReadLong(NW_MAX_SIP_REQUEST_SIZE_FOR_UDP, 0, kMaxSipRequestSize, fallback);
}

bool NetworkingSettings::SetMaximumSipRequestSizeForUDP(std::int64_t value) {
    // std::int64_t may be long or long long depending on the platform, so the cast makes the
    // argument fit %ld.
    m_log.Debug("%s: %ld", "SetMaximumSipRequestSizeForUDP", static_cast<long>(value));
    return WriteInt(NW_MAX_SIP_REQUEST_SIZE_FOR_UDP, static_cast<long>(value),
                    "SetMaximumSipRequestSizeForUDP");
}

// --- proxy ------------------------------------------------------------------

KDSIPProxyMode NetworkingSettings::GetSIPProxyMode() const {
    // The enum's first and last accepted modes form the range, and having no proxy is the default.
    // GetSettings skips the mode when it is 0.
    return static_cast<KDSIPProxyMode>(
        m_store.ReadInt(NW_SIP_PROXY_MODE, KDPM_NoProxy, KDPM_DiscoveredProxy, KDPM_NoProxy));
}

bool NetworkingSettings::SetSipProxyMode(KDSIPProxyMode value) {
    m_log.Debug("%s: %d", "SetSipProxyMode", static_cast<int>(value));
    return WriteInt(NW_SIP_PROXY_MODE, static_cast<long>(value), "SetSipProxyMode");
}

std::string NetworkingSettings::GetSIPProxy() const {
    return m_store.ReadString(NW_SIP_PROXY, std::string());
}

bool NetworkingSettings::SetSipProxy(const std::string& value) {
    m_log.Debug("%s: %s", "SetSipProxy", value.c_str());
    return WriteText(NW_SIP_PROXY, value, "SetSipProxy");
}

std::string NetworkingSettings::GetAlternativeSIPProxy() const {
    return m_store.ReadString(NW_ALTERNATIVE_SIP_PROXY, std::string());
}

bool NetworkingSettings::SetAlternativeSipProxy(const std::string& value) {
    m_log.Debug("%s: %s", "SetAlternativeSipProxy", value.c_str());
    return WriteText(NW_ALTERNATIVE_SIP_PROXY, value, "SetAlternativeSipProxy");
}

std::string NetworkingSettings::GetSIPProxyUser() const {
    return m_store.ReadString(NW_SIP_PROXY_USER, std::string());
}

bool NetworkingSettings::SetSipProxyUser(const std::string& value) {
    m_log.Debug("%s: %s", "SetSipProxyUser", value.c_str());
    return WriteText(NW_SIP_PROXY_USER, value, "SetSipProxyUser");
}

// Returns a plain copy of the password, so the caller holds text that this class cannot clear
// later. GetSettings shows the expected handling: it wipes its copy as soon as it is done.
std::string NetworkingSettings::GetSIPProxyPassword() const {
    if (m_saveProxyPassword) {
        return m_store.ReadEncryptedString(NW_SIP_PROXY_PASSWORD, std::string());
    }
    return m_unsavedProxyPassword;
}

// Selects the place of storage and sets the password in one call. The flag must change together
// with the password, because GetSIPProxyPassword uses it to pick the source; a password put in one
// place with the flag pointing to the other would not be found.
bool NetworkingSettings::SetSipProxyPassword(const std::string& password, bool save) {
    // Only a marker for empty or non-empty goes to the log, unlike the other text setters, which
    // print the value itself.
    m_log.Debug("%s: %s", "SetSipProxyPassword", password.empty() ? kEmptyMark : kPasswordMask);
    m_saveProxyPassword = save;
    long error = 0;
    if (save) {
        if (m_store.WriteEncryptedString(NW_SIP_PROXY_PASSWORD, password, error)) {
            return true;
        }
        LogFailure("SetSipProxyPassword", error, false);
        return false;
    }
    // Wiped before the assignment, because a shorter new password would overwrite only part of the
    // old characters, and a reallocation would release the old buffer uncleared.
    zor::base::SecureWipe(m_unsavedProxyPassword);
    m_unsavedProxyPassword = password;
    // A password saved earlier must not remain in the store once saving is turned off. The
    // existence test comes first so that a value that was never stored is not reported as a failed
    // deletion.
    if (m_store.IsValueExist(NW_SIP_PROXY_PASSWORD) &&
        !m_store.DeleteValue(NW_SIP_PROXY_PASSWORD, error)) {
        m_log.Debug("%s: Failed to DeleteValue. (Error=%d)", "SetSipProxyPassword",
                    static_cast<int>(error));
    }
    // A failed deletion is logged but does not change the result, since the new password is
    // already in use from memory.
    return true;
}

bool NetworkingSettings::GetSIPProxyDomainCallsOnly() const {
    // The default is true, so unless a stored value says otherwise the proxy is limited to domain
    // calls.
    return m_store.ReadBoolean(NW_SIP_PROXY_DOMAIN_CALLS_ONLY, true);
}

bool NetworkingSettings::SetSipProxyDomainCallsOnly(bool value) {
    m_log.Debug("%s: %s", "SetSipProxyDomainCallsOnly", BoolText(value));
    return WriteBool(NW_SIP_PROXY_DOMAIN_CALLS_ONLY, value, "SetSipProxyDomainCallsOnly");
}

// --- media ports, sizes and TOS ---------------------------------------------

std::uint32_t NetworkingSettings::GetUdpFirstPort() const {
    // The supplied first port may be at most 65534, one less than the last port's limit, which
    // leaves room for a last port above it. A supplied 65535 therefore gives 0, although a stored
    // 65535 is within the range of the read below.
    const long fallback = Settle(std::get<kRtpFirstPort>(m_rtpDefaults), 0, kMaxPort - 1, 0);
    return static_cast<std::uint32_t>(
        m_store.ReadInt(NW_UDP_FIRST_PORT, 0, kMaxPort, static_cast<int>(fallback)));
}

bool NetworkingSettings::SetUdpFirstPort(std::uint32_t value) {
    m_log.Debug("%s: %u", "SetUdpFirstPort", value);
    return WriteInt(NW_UDP_FIRST_PORT, static_cast<long>(value), "SetUdpFirstPort");
}

std::uint32_t NetworkingSettings::GetUdpLastPort() const {
    // Falls back to the supplied last port, as the first port does to its own.
    const long fallback = Settle(std::get<kRtpLastPort>(m_rtpDefaults), 0, kMaxPort, 0);
    // The first and last ports are read independently and are not compared here, so a caller that
    // needs an ordered range must check the pair itself.
    return static_cast<std::uint32_t>(
        m_store.ReadInt(NW_UDP_LAST_PORT, 0, kMaxPort, static_cast<int>(fallback)));
}

bool NetworkingSettings::SetUdpLastPort(std::uint32_t value) {
    m_log.Debug("%s: %u", "SetUdpLastPort", value);
    return WriteInt(NW_UDP_LAST_PORT, static_cast<long>(value), "SetUdpLastPort");
}

std::uint32_t NetworkingSettings::GetTcpFirstPort() const {
    // The TCP ports have no application-supplied default: without a stored value the result is 0,
    // which GetSettings treats as not set.
    return static_cast<std::uint32_t>(m_store.ReadInt(NW_TCP_FIRST_PORT, 0, kMaxPort, 0));
}

bool NetworkingSettings::SetTcpFirstPort(std::uint32_t value) {
    // Unlike the UDP setters, the TCP ones write no log line before storing, so only a failed
    // write leaves a trace.
    return WriteInt(NW_TCP_FIRST_PORT, static_cast<long>(value), "SetTcpFirstPort");
}

std::uint32_t NetworkingSettings::GetTcpLastPort() const {
    return static_cast<std::uint32_t>(m_store.ReadInt(NW_TCP_LAST_PORT, 0, kMaxPort, 0));
}

bool NetworkingSettings::SetTcpLastPort(std::uint32_t value) {
    return WriteInt(NW_TCP_LAST_PORT, static_cast<long>(value), "SetTcpLastPort");
}

std::int64_t NetworkingSettings::GetMaximumRTPPacketSize() const {
    // Bounds are 500 to 65536. A supplied 1200 is used as it is, while a supplied 400 is too small
    // and gives DEFAULT_RTP_PACKET_SIZE. The same bounds are passed to the store for the saved
    // value.
    const long fallback = Settle(std::get<kRtpPacketSize>(m_rtpDefaults), kMinRtpPacketSize,
                                 kMaxRtpPacketSize, DEFAULT_RTP_PACKET_SIZE);
    return m_store.ReadLong(NW_RTP_PACKET_SIZE, kMinRtpPacketSize, kMaxRtpPacketSize, fallback);
}

bool NetworkingSettings::SetRtpPacketSize(std::int64_t value) {
    m_log.Debug("%s: %u", "SetRtpPacketSize", static_cast<unsigned>(value));
    return WriteInt(NW_RTP_PACKET_SIZE, static_cast<long>(value), "SetRtpPacketSize");
}

// Gives the TOS that applies when nothing is stored. ReadTOS uses it as its default and
// GetSettings as its reference value, so the two cannot drift apart. Settle limits the result to
// 0..255 before the cast: a supplied 184 stays 184, and a supplied 300 becomes 0 instead of being
// cut to 44.
std::uint8_t NetworkingSettings::EffectiveTOSDefault(std::size_t defaultIndex) const {
    return static_cast<std::uint8_t>(
        Settle(RtpDefault(m_rtpDefaults, defaultIndex), 0, kMaxTOS, 0));
}

// Common reader of the three TOS values. The key and the tuple index must belong to the same
// stream type, for nothing here ties them together; a mismatch would return another stream's
// default.
std::uint8_t NetworkingSettings::ReadTOS(const char* key, std::size_t defaultIndex) const {
    return static_cast<std::uint8_t>(
        m_store.ReadInt(key, 0, kMaxTOS, EffectiveTOSDefault(defaultIndex)));
}

std::uint8_t NetworkingSettings::GetAudioTOS() const {
    return ReadTOS(NW_AUDIO_TOS, kRtpAudioTOS);
}

bool NetworkingSettings::SetAudioTOS(std::uint8_t value) {
    m_log.Debug("%s: %u", "SetAudioTOS", static_cast<unsigned>(value));
    // The parameter is an 8-bit type, so any value a caller can pass already lies in the range
    // ReadTOS uses.
    return WriteInt(NW_AUDIO_TOS, value, "SetAudioTOS");
}

std::uint8_t NetworkingSettings::GetVideoTOS() const {
    return ReadTOS(NW_VIDEO_TOS, kRtpVideoTOS);
}

bool NetworkingSettings::SetVideoTOS(std::uint8_t value) {
    m_log.Debug("%s: %u", "SetVideoTOS", static_cast<unsigned>(value));
    return WriteInt(NW_VIDEO_TOS, value, "SetVideoTOS");
}

std::uint8_t NetworkingSettings::GetRtcpTOS() const {
    return ReadTOS(NW_RTCP_TOS, kRtpRtcpTOS);
}

bool NetworkingSettings::SetRtcpTOS(std::uint8_t value) {
    m_log.Debug("%s: %u", "SetRtcpTOS", static_cast<unsigned>(value));
    return WriteInt(NW_RTCP_TOS, value, "SetRtcpTOS");
}

// --- TLS identity -----------------------------------------------------------

std::string NetworkingSettings::GetTlsCertificate() const {
    return m_store.ReadString(NW_TLS_CERTIFICATE, std::string());
}

bool NetworkingSettings::SetTlsCertificate(const std::string& value) {
    // Just the setter's name is logged; the certificate text stays out of the log.
    m_log.Debug("%s", "SetTlsCertificate");
    return WriteText(NW_TLS_CERTIFICATE, value, "SetTlsCertificate");
}

std::string NetworkingSettings::GetTlsPrivateKey() const {
    // The key is written with WriteEncryptedString and must be read back with the matching call; a
    // plain ReadString would bypass that pairing.
    return m_store.ReadEncryptedString(NW_TLS_PRIVATE_KEY, std::string());
}

// Does not go through WriteText, which would store the key as plain text. For that reason the
// error handling of that helper is repeated here.
bool NetworkingSettings::SetTlsPrivateKey(const std::string& value) {
    m_log.Debug("%s", "SetTlsPrivateKey");
    long error = 0;
    if (m_store.WriteEncryptedString(NW_TLS_PRIVATE_KEY, value, error)) {
        return true;
    }
    LogFailure("SetTlsPrivateKey", error, false);
    return false;
}

// --- feature switches -------------------------------------------------------

bool NetworkingSettings::GetEnableTollanDualVideo() const {
    return m_store.ReadBoolean(NW_ENABLE_TOLLAN_DUAL_VIDEO, true);
}

bool NetworkingSettings::SetEnableTollanDualVideo(bool value) {
    m_log.Debug("%s: %s", "SetEnableTollanDualVideo", BoolText(value));
    return WriteBool(NW_ENABLE_TOLLAN_DUAL_VIDEO, value, "SetEnableTollanDualVideo");
}

bool NetworkingSettings::GetFavorPrimaryVideo() const {
    return m_store.ReadBoolean(NW_FAVOR_PRIMARY_VIDEO, true);
}

bool NetworkingSettings::SetFavorPrimaryVideo(bool value) {
    m_log.Debug("%s: %s", "SetFavorPrimaryVideo", BoolText(value));
    return WriteBool(NW_FAVOR_PRIMARY_VIDEO, value, "SetFavorPrimaryVideo");
}

bool NetworkingSettings::GetEnableBfcp() const {
    return m_store.ReadBoolean(NW_ENABLE_BFCP, true);
}

bool NetworkingSettings::SetEnableBfcp(bool value) {
    m_log.Debug("%s: %s", "SetEnableBfcp", BoolText(value));
    return WriteBool(NW_ENABLE_BFCP, value, "SetEnableBfcp");
}

KDSIPCompatibilityMode NetworkingSettings::GetSIPCompatibilityMode() const {
    // The mode is limited to 0..3 by literal numbers, so a new enumerator beyond 3 also needs a
    // new bound here.
    return static_cast<KDSIPCompatibilityMode>(
        m_store.ReadInt(NW_SIP_COMPATIBILITY_MODE, 0, 3, KDCM_Standard));
}

bool NetworkingSettings::SetSIPCompatibilityMode(KDSIPCompatibilityMode value) {
    return WriteInt(NW_SIP_COMPATIBILITY_MODE, static_cast<long>(value), "SetSIPCompatibilityMode");
}

bool NetworkingSettings::GetUseSipsSecureUrl() const {
    return m_store.ReadBoolean(NW_USE_SIPS_SECURE_URL, false);
}

// Splits the stored text at commas and keeps the labels in their order. "window1/1,window2/1"
// yields two labels, and the default yields one. The tokens are taken as the tokenizer returns
// them, without trimming or removal of duplicates here.
std::vector<std::string> NetworkingSettings::GetContentLabels() const {
    const std::string text = m_store.ReadString(NW_CONTENT_LABELS, NW_DEFAULT_CONTENT_LABEL);
    std::vector<std::string> labels;
    zor::base::StringTokenizer tokens(text, NW_CONTENT_LABEL_DELIMETER, false);
    while (tokens.hasMoreTokens()) {
        labels.push_back(tokens.nextToken());
    }
    return labels;
}

// --- media encryption -------------------------------------------------------

std::string NetworkingSettings::nameof_media_encryption_policy(KDMediaEncryptionPolicy policy) {
    // The table order sets the order of names in the text. A flag without an entry is silently
    // left out, and a policy made only of such flags gives an empty string, so a new flag should
    // be added here too.
    static constexpr std::pair<std::uint32_t, const char*> kNames[] = {
        {ENABLE_SRTP_OFFERS, "ENABLE_SRTP_OFFERS"},
        {ENABLE_SRTP_ANSWERS, "ENABLE_SRTP_ANSWERS"},
        {REJECT_NON_SRTP_OFFERS, "REJECT_NON_SRTP_OFFERS"},
        {RETRY_WITHOUT_SRTP, "RETRY_WITHOUT_SRTP"},
        {SRTP_WITHOUT_TLS, "SRTP_WITHOUT_TLS"},
        {USE_MS_BEST_EFFORT_SRTP, "USE_MS_BEST_EFFORT_SRTP"},
        {ENABLE_SRTP_OFFERS_IN_200_RESPONSES, "ENABLE_SRTP_OFFERS_IN_200_RESPONSES"},
    };
    // A policy with no flags would leave the text empty, so it gets a visible marker of its own in
    // the log.
    if (policy == KDMEP_None) {
        return "<invalid>";
    }
    std::string text;
    for (const auto& [bit, name] : kNames) {
        if ((static_cast<std::uint32_t>(policy) & bit) != 0) {
            // The separator is added only once a name is present, so offers plus answers read
            // "ENABLE_SRTP_OFFERS | ENABLE_SRTP_ANSWERS" with none at either end.
            if (!text.empty()) {
                text += " | ";
            }
            text += name;
        }
    }
    return text;
}

KDMediaEncryptionPolicy NetworkingSettings::GetMediaEncryptionPolicy() const {
    // The value is a combination of flags stored as one integer. The range 0 to KDMEP_All is a
    // numeric limit and does not check which flags go together.
    const auto policy = static_cast<KDMediaEncryptionPolicy>(
        m_store.ReadInt(NW_MEDIA_ENCRYPTION_POLICY, 0, KDMEP_All, KDMEP_Default));
    // The level is tested first because the readable text is built from strings on each call,
    // which would be wasted work when debug output is off.
    if (m_log.IsEnabledFor(zor::log::Priority::Debug)) {
        m_log.Debug("%s returns %s", "GetMediaEncryptionPolicy",
                    nameof_media_encryption_policy(policy).c_str());
    }
    return policy;
}

bool NetworkingSettings::SetMediaEncryptionPolicy(KDMediaEncryptionPolicy value) {
    if (m_log.IsEnabledFor(zor::log::Priority::Debug)) {
        m_log.Debug("%s(%s)", "SetMediaEncryptionPolicy",
                    nameof_media_encryption_policy(value).c_str());
    }
    long error = 0;
    // Writes directly instead of through WriteInt, and reports a failure as an error with its own
    // wording.
    if (m_store.WriteLong(NW_MEDIA_ENCRYPTION_POLICY, static_cast<long>(value), error)) {
        return true;
    }
    m_log.Error("%s failed, error %d", "SetMediaEncryptionPolicy", static_cast<int>(error));
    return false;
}

// Tells a caller whether the separate best-effort setting was ever stored, which the policy value
// alone cannot show.
bool NetworkingSettings::IsBestEffortSRTPExist() const {
    return m_store.IsValueExist(NW_ENABLE_BEST_EFFORT_SRTP);
}

zor::medialib::SSRCChangingPolicy NetworkingSettings::GetRTPSSRCChangingPolicy() const {
    // The permitted values are 0 to 2, with 0 as the default; the enum cast relies on that range
    // and does no check.
    return static_cast<zor::medialib::SSRCChangingPolicy>(
        m_store.ReadInt(NW_RTP_SSRC_CHANGING_POLICY, 0, 2, 0));
}

bool NetworkingSettings::SetRTPSSRCChangingPolicy(zor::medialib::SSRCChangingPolicy value) {
    m_log.Debug("%s: %d", "SetRTPSSRCChangingPolicy", static_cast<int>(value));
    return WriteInt(NW_RTP_SSRC_CHANGING_POLICY, static_cast<long>(value),
                    "SetRTPSSRCChangingPolicy");
}

bool NetworkingSettings::GetEnableRTCPMultiplexing() const {
    return m_store.ReadBoolean(NW_ENABLE_RTCP_MULTIPLEXING, true);
}

bool NetworkingSettings::SetEnableRTCPMultiplexing(bool value) {
    // The last argument raises a failed write from debug to error level. There is no log line
    // before the write.
    return WriteBool(NW_ENABLE_RTCP_MULTIPLEXING, value, "SetEnableRTCPMultiplexing", true);
}

bool NetworkingSettings::is_art_enabled() const {
    return m_store.ReadBoolean(NW_ENABLE_ART, true);
}

bool NetworkingSettings::enable_art(bool value) {
    long error = 0;
    // A failed write is reported at error level with the code, and the caller gets false;
    // successful changes leave no log line.
    if (m_store.WriteBoolean(NW_ENABLE_ART, value, error)) {
        return true;
    }
    m_log.Error("%s failed, error code %d", "enable_art", static_cast<int>(error));
    return false;
}

// --- DNS --------------------------------------------------------------------

std::string NetworkingSettings::get_default_dns_addresses() const {
    // The built-in list applies only while the key is absent. Whether an empty string, once
    // stored, means no servers is up to the code that uses the list.
    return m_store.ReadString(NW_DEFAULT_DNS, kDefaultDNS);
}

bool NetworkingSettings::set_default_dns_addresses(const std::string& value) {
    m_log.Debug("%s: %s", "set_default_dns_addresses", value.c_str());
    return WriteText(NW_DEFAULT_DNS, value, "set_default_dns_addresses");
}

std::string NetworkingSettings::get_fallback_dns_addresses() const {
    // Kept under its own key, so changing the default list with set_default_dns_addresses leaves
    // this one alone.
    return m_store.ReadString(NW_FALLBACK_DNS, kFallbackDNS);
}

// --- H.323 ------------------------------------------------------------------

std::uint32_t NetworkingSettings::GetPreferredH323Port() const {
    return static_cast<std::uint32_t>(
        m_store.ReadInt(NW_NETWORKING_PREFERRED_H323_PORT, 0, kMaxPort, DEFAULT_H323_PORT));
}

bool NetworkingSettings::SetPreferredH323Port(std::uint32_t value) {
    m_log.Debug("%s: %u", "SetPreferredH323Port", value);
    return WriteInt(NW_NETWORKING_PREFERRED_H323_PORT, static_cast<long>(value),
                    "SetPreferredH323Port");
}

std::uint32_t NetworkingSettings::GetPreferredRASPort() const {
    return static_cast<std::uint32_t>(
        m_store.ReadInt(NW_NETWORKING_PREFERRED_RAS_PORT, 0, kMaxPort, 0));
}

bool NetworkingSettings::SetPreferredRASPort(std::uint32_t value) {
    m_log.Debug("%s: %u", "SetPreferredRASPort", value);
    return WriteInt(NW_NETWORKING_PREFERRED_RAS_PORT, static_cast<long>(value),
                    "SetPreferredRASPort");
}

bool NetworkingSettings::GetH323Enabled() const {
    // H.323 counts as enabled until a stored value turns it off.
    return m_store.ReadBoolean(NW_H323_NETWORKING_ENABLED, true);
}

bool NetworkingSettings::SetH323Enabled(bool value) {
    m_log.Debug("%s: %s", "SetH323Enabled", BoolText(value));
    return WriteBool(NW_H323_NETWORKING_ENABLED, value, "SetH323Enabled");
}

// --- TLS peer acceptance and BFCP -------------------------------------------

bool NetworkingSettings::is_tls_by_ip_enabled() const {
    // Off unless a stored value turns it on, so a new installation does not accept TLS by IP
    // without an explicit choice.
    return m_store.ReadBoolean(NW_ENABLE_TLS_BY_IP, false);
}

bool NetworkingSettings::enable_tls_by_ip(bool value) {
    long error = 0;
    if (m_store.WriteBoolean(NW_ENABLE_TLS_BY_IP, value, error)) {
        return true;
    }
    m_log.Error("%s failed, error code %d", "enable_tls_by_ip", static_cast<int>(error));
    return false;
}

std::string NetworkingSettings::GetTlsAlternativeHost() const {
    // An empty result means that no alternative host is configured, and callers should test for it
    // before comparing names.
    return m_store.ReadString(NW_TLS_ALTERNATIVE_HOST, std::string());
}

bool NetworkingSettings::SetTlsAlternativeHost(const std::string& value) {
    m_log.Debug("%s: %s", "SetTlsAlternativeHost", value.c_str());
    return WriteText(NW_TLS_ALTERNATIVE_HOST, value, "SetTlsAlternativeHost");
}

bool NetworkingSettings::GetBfcpRfc8855Numbering() const {
    // The default is false, so this numbering has to be chosen explicitly.
    return m_store.ReadBoolean(NW_BFCP_RFC8855_NUMBERING, false);
}

bool NetworkingSettings::SetBfcpRfc8855Numbering(bool value) {
    m_log.Debug("%s: %s", "SetBfcpRfc8855Numbering", BoolText(value));
    return WriteBool(NW_BFCP_RFC8855_NUMBERING, value, "SetBfcpRfc8855Numbering");
}

// --- presence tests ---------------------------------------------------------

bool NetworkingSettings::IsMaxRtpPacketSizeExist() const {
    // The presence tests ask for a stored value and ignore supplied defaults. If the application
    // supplies port 5070 and nothing is stored, GetPreferredSIPPort returns 5070 while
    // IsSipPortExist returns false. A getter's result therefore cannot replace these tests.
    return m_store.IsValueExist(NW_RTP_PACKET_SIZE);
}
bool NetworkingSettings::IsAudioTOSExist() const {
    return m_store.IsValueExist(NW_AUDIO_TOS);
}
bool NetworkingSettings::IsVideoTOSExist() const {
    return m_store.IsValueExist(NW_VIDEO_TOS);
}
bool NetworkingSettings::IsRtcpTOSExist() const {
    return m_store.IsValueExist(NW_RTCP_TOS);
}
bool NetworkingSettings::IsSipDisplayNameExist() const {
    return m_store.IsValueExist(NW_SIP_DISPLAY_NAME);
}
bool NetworkingSettings::IsSipPortExist() const {
    return m_store.IsValueExist(NW_SIP_PORT);
}
bool NetworkingSettings::IsSipTransportExist() const {
    return m_store.IsValueExist(NW_SIP_TRANSPORT);
}
bool NetworkingSettings::IsMaxRequestSizeExist() const {
    return m_store.IsValueExist(NW_MAX_SIP_REQUEST_SIZE_FOR_UDP);
}
bool NetworkingSettings::IsSecureSipPortExist() const {
    return m_store.IsValueExist(NW_SECURE_SIP_PORT);
}
bool NetworkingSettings::IsSecureSipTransportExist() const {
    return m_store.IsValueExist(NW_SECURE_SIP_TRANSPORT);
}
bool NetworkingSettings::IsBestEffortIncomingTLSExist() const {
    return m_store.IsValueExist(NW_ENABLE_BEST_EFFORT_INCOMING_TLS);
}
bool NetworkingSettings::IsBestEffortOutgoingTLSExist() const {
    return m_store.IsValueExist(NW_ENABLE_BEST_EFFORT_OUTGOING_TLS);
}

// Flags are only cleared, never set, so the caller must initialise them. If all four enter as true
// and just the port is stored, port comes back false and the other three stay true: a remaining
// true marks a setting without a stored value. A flag that enters as false stays false.
void NetworkingSettings::IsSecureSipSettingsDefined(bool& port, bool& transport, bool& incomingTLS,
                                                    bool& outgoingTLS) const {
    if (IsSecureSipPortExist()) {
        port = false;
    }
    if (IsSecureSipTransportExist()) {
        transport = false;
    }
    if (IsBestEffortIncomingTLSExist()) {
        incomingTLS = false;
    }
    if (IsBestEffortOutgoingTLSExist()) {
        outgoingTLS = false;
    }
}

// --- application defaults ---------------------------------------------------

void NetworkingSettings::SetRTPDefaults(const RTPDefaults& defaults) {
    // Replaces the whole tuple, so elements left empty in the new one lose their earlier default.
    // Nothing is written to the store and no range is checked here; Settle does that on each read,
    // and the getters use the new defaults from the next call on.
    m_rtpDefaults = defaults;
}

void NetworkingSettings::SetSipDefaults(const SipDefaults& defaults) {
    m_sipDefaults = defaults;
}

void NetworkingSettings::SetSecureSipDefaults(const SecureSipDefaults& defaults) {
    // The two best-effort TLS flags in this tuple also act as defaults, so setting it can change
    // what their getters return while nothing is stored.
    m_secureSipDefaults = defaults;
}

// --- export -----------------------------------------------------------------

void NetworkingSettings::GetSettings(zor::base::json::Object& settings) const {
    using zor::base::json::Boolean;
    using zor::base::json::Integer;
    using zor::base::json::String;

    // Empty text counts as not set and is left out. Nothing is removed either, so a key already in
    // the caller's object keeps its old value.
    auto putText = [&](const char* key, const std::string& value) {
        if (!value.empty()) {
            settings.put(key, String(value));
        }
    };
    // The last parameter is the value treated as uninteresting: the number is exported only when
    // it differs from it.
    auto putNumber = [&](const char* key, std::int64_t value, std::int64_t unless) {
        if (value != unless) {
            settings.put(key, Integer(value));
        }
    };

    putText(NW_PREFERRED_INTERFACE, GetPreferredInterface());
    if (!GetAllowUseOtherInterfaces()) {
        settings.put(NW_ALLOW_USE_OTHER_INTERFACES, Boolean(false));
    }
    // Compared with 0 and not with the supplied default, so a port of 5070 that comes only from
    // the application is exported as well. The display name behaves the same way.
    putNumber(NW_SIP_PORT, GetPreferredSIPPort(), 0);
    putText(NW_SIP_DISPLAY_NAME, GetSIPDisplayName());
    putNumber(NW_SIP_TRANSPORT, GetSIPTransport(), 0);
    // The reference is the built-in constant, so a limit of 0 is a real setting here and is
    // exported.
    putNumber(NW_MAX_SIP_REQUEST_SIZE_FOR_UDP, GetMaximumSIPRequestSizeForUDP(),
              DEFAULT_MAX_SIP_REQUEST_SIZE_FOR_UDP);
    putNumber(NW_SIP_PROXY_MODE, GetSIPProxyMode(), 0);
    putText(NW_SIP_USER_AGENT, GetSIPUserAgent());
    putText(NW_SIP_PROXY, GetSIPProxy());
    putText(NW_ALTERNATIVE_SIP_PROXY, GetAlternativeSIPProxy());
    putText(NW_SIP_PROXY_USER, GetSIPProxyUser());
    {
        // The password is fetched only to learn whether there is one; the export states whether it
        // is saved and leaves out the password itself. The local copy is wiped before its buffer
        // is released.
        std::string password = GetSIPProxyPassword();
        if (!password.empty()) {
            settings.put(NW_SAVE_SIP_PROXY_PASSWORD, Boolean(m_saveProxyPassword));
        }
        zor::base::SecureWipe(password);
    }
    putNumber(NW_UDP_FIRST_PORT, GetUdpFirstPort(), 0);
    putNumber(NW_UDP_LAST_PORT, GetUdpLastPort(), 0);
    putNumber(NW_TCP_FIRST_PORT, GetTcpFirstPort(), 0);
    putNumber(NW_TCP_LAST_PORT, GetTcpLastPort(), 0);
    putNumber(NW_RTP_PACKET_SIZE, GetMaximumRTPPacketSize(), DEFAULT_RTP_PACKET_SIZE);
    // Each TOS against the value it reads as when nothing is stored.
    putNumber(NW_AUDIO_TOS, GetAudioTOS(), EffectiveTOSDefault(kRtpAudioTOS));
    // With a supplied default of 184 and nothing stored, both sides are 184 and the key is left
    // out. A stored 0 then differs from 184 and is exported, which a comparison with 0 would have
    // hidden.
    putNumber(NW_VIDEO_TOS, GetVideoTOS(), EffectiveTOSDefault(kRtpVideoTOS));
    putNumber(NW_RTCP_TOS, GetRtcpTOS(), EffectiveTOSDefault(kRtpRtcpTOS));
}
