#include "endpoint/NetworkingSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "RegistrationTestSupport.h"
#include "TestFiles.h"
#include "zor/base/ProtectionKey.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/json/Value.h"

namespace {

using zor::base::SettingsIO;
using zor::log::Priority;
using zor::net::test::LogCapture;

constexpr long kStoreError = zor::sip::test::FailingSettingsImpl::kError;

class NetworkingSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousKeyFile = zor::base::GetProtectionKeyFile();
        zor::base::SetProtectionKeyFile(m_dir.Path("key"));
    }
    void TearDown() override { zor::base::SetProtectionKeyFile(m_previousKeyFile); }

    // The "Networking" subkey as the settings object and the test see it.
    SettingsIO& Raw() { return m_raw; }
    std::string FileText() const { return zor::test::ReadWholeFile(m_dir.Path("settings.json")); }

    void StoreText(const char* key, const std::string& value) {
        long error = 0;
        ASSERT_TRUE(m_raw.WriteString(key, value, error));
    }
    void StoreNumber(const char* key, long value) {
        long error = 0;
        ASSERT_TRUE(m_raw.WriteLong(key, value, error));
    }
    void Remove(const char* key) {
        long error = 0;
        ASSERT_TRUE(m_raw.DeleteValue(key, error));
    }

    zor::test::TempDir m_dir;
    std::string m_previousKeyFile;
    SettingsIO m_root = SettingsIO::CreateFileSettingsIO(m_dir.Path("settings.json"));
    SettingsIO m_raw = m_root.CreateSubkeySettingsIO(NW_SUBKEY);
    NetworkingSettings m_settings{m_raw, true};
};

// --- integer keys -----------------------------------------------------------

struct IntegerKey {
    const char* key;
    long defaultValue;
    long minimum;
    long maximum;
    std::function<long(const NetworkingSettings&)> get;
    std::function<bool(NetworkingSettings&, long)> set;
};

std::vector<IntegerKey> IntegerKeys() {
    using S = NetworkingSettings;
    using F = zor::net::ip_address_family;
    return {
        {"PreferredIpAddressFamily", 1, 1, 2,
         [](const S& s) { return static_cast<long>(s.get_preferred_ip_address_family()); },
         [](S& s, long v) { return s.set_preferred_ip_address_family(static_cast<F>(v)); }},
        {"SipPort", 0, 0, 65535, [](const S& s) { return long(s.GetPreferredSIPPort()); },
         [](S& s, long v) { return s.SetSipPort(std::uint32_t(v)); }},
        {"SecureSipPort", 0, 0, 65535,
         [](const S& s) { return long(s.GetPreferredSecureSIPPort()); },
         [](S& s, long v) { return s.SetSecureSipPort(std::uint32_t(v)); }},
        {"SipTransport", 0, 0, 3, [](const S& s) { return long(s.GetSIPTransport()); },
         [](S& s, long v) { return s.SetSipTransport(std::uint32_t(v)); }},
        {"SecureSipTransport", 0, 0, 2, [](const S& s) { return long(s.GetSecureSIPTransport()); },
         [](S& s, long v) { return s.SetSecureSipTransport(std::uint32_t(v)); }},
        {"MaxSipRequestSizeForUDP", 1300, 0, 65536,
         [](const S& s) { return long(s.GetMaximumSIPRequestSizeForUDP()); },
         [](S& s, long v) { return s.SetMaximumSipRequestSizeForUDP(v); }},
        {"SipProxyMode", 0, 0, 2, [](const S& s) { return long(s.GetSIPProxyMode()); },
         [](S& s, long v) { return s.SetSipProxyMode(static_cast<KDSIPProxyMode>(v)); }},
        {"UdpFirstPort", 0, 0, 65535, [](const S& s) { return long(s.GetUdpFirstPort()); },
         [](S& s, long v) { return s.SetUdpFirstPort(std::uint32_t(v)); }},
        {"UdpLastPort", 0, 0, 65535, [](const S& s) { return long(s.GetRTPLastPort()); },
         [](S& s, long v) { return s.SetUdpLastPort(std::uint32_t(v)); }},
        {"TcpFirstPort", 0, 0, 65535, [](const S& s) { return long(s.GetTcpFirstPort()); },
         [](S& s, long v) { return s.SetTcpFirstPort(std::uint32_t(v)); }},
        {"TcpLastPort", 0, 0, 65535, [](const S& s) { return long(s.GetTcpLastPort()); },
         [](S& s, long v) { return s.SetTcpLastPort(std::uint32_t(v)); }},
        {"RtpPacketSize", 1400, 500, 65536,
         [](const S& s) { return long(s.GetMaximumRTPPacketSize()); },
         [](S& s, long v) { return s.SetRtpPacketSize(v); }},
        {"AudioTOS", 0, 0, 255, [](const S& s) { return long(s.GetAudioTOS()); },
         [](S& s, long v) { return s.SetAudioTOS(std::uint8_t(v)); }},
        {"VideoTOS", 0, 0, 255, [](const S& s) { return long(s.GetVideoTOS()); },
         [](S& s, long v) { return s.SetVideoTOS(std::uint8_t(v)); }},
        {"RtcpTOS", 0, 0, 255, [](const S& s) { return long(s.GetRtcpTOS()); },
         [](S& s, long v) { return s.SetRtcpTOS(std::uint8_t(v)); }},
        {"SIPCompatibilityMode", 0, 0, 3,
         [](const S& s) { return long(s.GetSIPCompatibilityMode()); },
         [](S& s, long v) {
             return s.SetSIPCompatibilityMode(static_cast<KDSIPCompatibilityMode>(v));
         }},
        {"MediaEncryptionPolicy", 11, 0, 127,
         [](const S& s) { return long(s.GetMediaEncryptionPolicy()); },
         [](S& s, long v) {
             return s.SetMediaEncryptionPolicy(static_cast<KDMediaEncryptionPolicy>(v));
         }},
        {"RTPSSRCChangingPolicy", 0, 0, 2,
         [](const S& s) { return long(s.GetRTPSSRCChangingPolicy()); },
         [](S& s, long v) { return s.SetRTPSSRCChangingPolicy(std::uint32_t(v)); }},
        {"PreferredH323Port", 1720, 0, 65535,
         [](const S& s) { return long(s.GetPreferredH323Port()); },
         [](S& s, long v) { return s.SetPreferredH323Port(std::uint32_t(v)); }},
        {"PreferredRASPort", 0, 0, 65535, [](const S& s) { return long(s.GetPreferredRASPort()); },
         [](S& s, long v) { return s.SetPreferredRASPort(std::uint32_t(v)); }},
    };
}

TEST_F(NetworkingSettingsTest, IntegerKeysReadTheirDefaultUnlessStoredInRange) {
    for (const IntegerKey& k : IntegerKeys()) {
        SCOPED_TRACE(k.key);
        EXPECT_EQ(k.defaultValue, k.get(m_settings)) << "missing";
        StoreText(k.key, "12");
        EXPECT_EQ(k.defaultValue, k.get(m_settings)) << "a text";
        StoreNumber(k.key, k.minimum - 1);
        EXPECT_EQ(k.defaultValue, k.get(m_settings)) << "below the range";
        StoreNumber(k.key, k.maximum + 1);
        EXPECT_EQ(k.defaultValue, k.get(m_settings)) << "above the range";

        for (long value : {k.minimum, k.maximum}) {
            ASSERT_TRUE(k.set(m_settings, value));
            EXPECT_EQ(value, k.get(m_settings));
            EXPECT_EQ(value, Raw().ReadLong(k.key, -99)) << "stored as an integer";
        }
        Remove(k.key);
        EXPECT_EQ(k.defaultValue, k.get(m_settings)) << "removed";
    }
}

// --- boolean keys -----------------------------------------------------------

struct BooleanKey {
    const char* key;
    bool defaultValue;
    std::function<bool(const NetworkingSettings&)> get;
    std::function<bool(NetworkingSettings&, bool)> set;  // empty: no setter
};

std::vector<BooleanKey> BooleanKeys() {
    using S = NetworkingSettings;
    return {
        {"AllowUseOtherInterfaces", true, &S::GetAllowUseOtherInterfaces,
         &S::SetAllowUseOtherInterfaces},
        {"AllowUseOtherAddressFamily", true,
         &S::get_use_other_address_family_if_preferred_not_available,
         &S::set_allow_use_other_address_family},
        {"EnableBestEffortIncomingTLS", false, &S::GetEnableBestEffortIncomingTLS,
         &S::SetEnableBestEffortIncomingTLS},
        {"EnableBestEffortOutgoingTLS", false, &S::GetEnableBestEffortOutgoingTLS,
         &S::SetEnableBestEffortOutgoingTLS},
        {"SipProxyDomainCallsOnly", true, &S::GetSIPProxyDomainCallsOnly,
         &S::SetSipProxyDomainCallsOnly},
        {"EnableTollanDualVideo", true, &S::GetEnableTollanDualVideo, &S::SetEnableTollanDualVideo},
        {"FavorPrimaryVideo", true, &S::GetFavorPrimaryVideo, &S::SetFavorPrimaryVideo},
        {"EnableBFCP", true, &S::GetEnableBfcp, &S::SetEnableBfcp},
        {"UseSipsSecureUrl", false, &S::GetUseSipsSecureUrl, {}},
        {"EnableRTCPMultiplexing", true, &S::GetEnableRTCPMultiplexing,
         &S::SetEnableRTCPMultiplexing},
        {"EnableART", true, &S::is_art_enabled, &S::enable_art},
        {"H323NetworkingEnabled", true, &S::GetH323Enabled, &S::SetH323Enabled},
        {"EnableTlsByIp", false, &S::is_tls_by_ip_enabled, &S::enable_tls_by_ip},
        {"BfcpRfc8855Numbering", false, &S::GetBfcpRfc8855Numbering, &S::SetBfcpRfc8855Numbering},
    };
}

TEST_F(NetworkingSettingsTest, BooleanKeysAreStoredAsZeroOrOne) {
    for (const BooleanKey& k : BooleanKeys()) {
        SCOPED_TRACE(k.key);
        EXPECT_EQ(k.defaultValue, k.get(m_settings)) << "missing";
        for (long wrong : {2L, -1L}) {
            StoreNumber(k.key, wrong);
            EXPECT_EQ(k.defaultValue, k.get(m_settings)) << wrong;
        }
        StoreText(k.key, k.defaultValue ? "0" : "1");
        EXPECT_EQ(k.defaultValue, k.get(m_settings)) << "a text";

        StoreNumber(k.key, k.defaultValue ? 0 : 1);
        EXPECT_EQ(!k.defaultValue, k.get(m_settings)) << "stored by hand";
        if (k.set) {
            for (bool value : {!k.defaultValue, k.defaultValue}) {
                ASSERT_TRUE(k.set(m_settings, value));
                EXPECT_EQ(value, k.get(m_settings));
                EXPECT_EQ(value ? 1 : 0, Raw().ReadLong(k.key, -99));
            }
        }
        Remove(k.key);
    }
}

// --- string keys ------------------------------------------------------------

struct StringKey {
    const char* key;
    std::string defaultValue;
    std::function<std::string(const NetworkingSettings&)> get;
    std::function<bool(NetworkingSettings&, const std::string&)> set;  // empty: no setter
};

std::vector<StringKey> StringKeys() {
    using S = NetworkingSettings;
    return {
        {"PreferredInterface", "", &S::GetPreferredInterface, &S::SetPreferredInterface},
        {"SipUserAgent", "", &S::GetSIPUserAgent, &S::SetSipUserAgent},
        {"SipDisplayName", "", &S::GetSIPDisplayName, &S::SetSipDisplayName},
        {"SipProxy", "", &S::GetSIPProxy, &S::SetSipProxy},
        {"AlternativeSipProxy", "", &S::GetAlternativeSIPProxy, &S::SetAlternativeSipProxy},
        {"SipProxyUser", "", &S::GetSIPProxyUser, &S::SetSipProxyUser},
        {"TlsCertificate", "", &S::GetTlsCertificate, &S::SetTlsCertificate},
        {"DefaultDNS", "8.8.8.8, 2001:4860:4860::8888", &S::get_default_dns_addresses,
         &S::set_default_dns_addresses},
        {"FallbackDNS", "1.1.1.1, 2606:4700:4700::1111", &S::get_fallback_dns_addresses, {}},
        {"TlsAlternativeHost", "", &S::GetTlsAlternativeHost, &S::SetTlsAlternativeHost},
    };
}

TEST_F(NetworkingSettingsTest, StringKeysReadTheirDefaultUnlessATextIsStored) {
    for (const StringKey& k : StringKeys()) {
        SCOPED_TRACE(k.key);
        EXPECT_EQ(k.defaultValue, k.get(m_settings)) << "missing";
        StoreNumber(k.key, 5);
        EXPECT_EQ(k.defaultValue, k.get(m_settings)) << "a number";
        StoreText(k.key, "by hand");
        EXPECT_EQ("by hand", k.get(m_settings));
        if (k.set) {
            for (const std::string value : {"v\xC3\xA4lue, with blanks", ""}) {
                ASSERT_TRUE(k.set(m_settings, value));
                EXPECT_EQ(value, k.get(m_settings));
                EXPECT_EQ(value, Raw().ReadString(k.key, "-"));
            }
        }
        Remove(k.key);
    }
}

// --- application defaults ---------------------------------------------------

struct DefaultCase {
    const char* name;
    std::function<void(NetworkingSettings&)> supply;
    const char* stored;  // key stored first, or null
    long storedValue;
    std::function<long(const NetworkingSettings&)> get;
    long expected;
};

TEST_F(NetworkingSettingsTest, ApplicationDefaultsApplyOnlyWhenValid) {
    using S = NetworkingSettings;
    using std::nullopt;
    const auto sipPort = [](const S& s) { return long(s.GetPreferredSIPPort()); };
    const auto sip = [](long port, long transport, long size) {
        return [=](S& s) { s.SetSipDefaults({std::string("Alice"), port, transport, size}); };
    };
    const auto secure = [](long port, long transport) {
        return [=](S& s) { s.SetSecureSipDefaults({port, transport, true, true}); };
    };
    const auto rtp = [](long first, long last, long size, long tos) {
        return [=](S& s) { s.SetRTPDefaults({first, last, size, tos, tos, tos}); };
    };
    const auto none = [](S&) {};
    const std::vector<DefaultCase> cases = {
        {"stored port out of range", none, "SipPort", 70000, sipPort, 0},
        {"stored port out of range, SIP default", sip(5070, 0, 1300), "SipPort", 70000, sipPort,
         5070},
        {"SIP default port", sip(5070, 0, 1300), nullptr, 0, sipPort, 5070},
        {"stored port wins", sip(5070, 0, 1300), "SipPort", 5080, sipPort, 5080},
        {"SIP default port 65536", sip(65536, 0, 1300), nullptr, 0, sipPort, 0},
        {"SIP default transport 3", sip(0, 3, 1300), nullptr, 0,
         [](const S& s) { return long(s.GetSIPTransport()); }, 3},
        {"SIP default transport 4", sip(0, 4, 1300), nullptr, 0,
         [](const S& s) { return long(s.GetSIPTransport()); }, 0},
        {"SIP default size 65536", sip(0, 0, 65536), nullptr, 0,
         [](const S& s) { return long(s.GetMaximumSIPRequestSizeForUDP()); }, 65536},
        {"SIP default size 65537", sip(0, 0, 65537), nullptr, 0,
         [](const S& s) { return long(s.GetMaximumSIPRequestSizeForUDP()); }, 1300},
        {"secure default port", secure(5071, 0), nullptr, 0,
         [](const S& s) { return long(s.GetPreferredSecureSIPPort()); }, 5071},
        {"secure default transport 2", secure(0, 2), nullptr, 0,
         [](const S& s) { return long(s.GetSecureSIPTransport()); }, 2},
        {"secure default transport 3", secure(0, 3), nullptr, 0,
         [](const S& s) { return long(s.GetSecureSIPTransport()); }, 0},
        {"secure default TLS flags", secure(0, 0), nullptr, 0,
         [](const S& s) {
             return long(s.GetEnableBestEffortIncomingTLS() + s.GetEnableBestEffortOutgoingTLS());
         },
         2},
        {"RTP default packet size 499", rtp(0, 0, 499, 0), nullptr, 0,
         [](const S& s) { return long(s.GetMaximumRTPPacketSize()); }, 1400},
        {"RTP default packet size 65536", rtp(0, 0, 65536, 0), nullptr, 0,
         [](const S& s) { return long(s.GetMaximumRTPPacketSize()); }, 65536},
        {"RTP default first port 65534", rtp(65534, 0, 1400, 0), nullptr, 0,
         [](const S& s) { return long(s.GetRTPFirstPort()); }, 65534},
        {"RTP default first port 65535", rtp(65535, 0, 1400, 0), nullptr, 0,
         [](const S& s) { return long(s.GetUdpFirstPort()); }, 0},
        {"RTP default last port", rtp(10000, 20000, 1400, 0), nullptr, 0,
         [](const S& s) { return long(s.GetUdpLastPort()); }, 20000},
        {"RTP default TOS 255", rtp(0, 0, 1400, 255), nullptr, 0,
         [](const S& s) { return long(s.GetVideoTOS()); }, 255},
        {"RTP default TOS 256", rtp(0, 0, 1400, 256), nullptr, 0,
         [](const S& s) { return long(s.GetRtcpTOS()); }, 0},
        {"stored TOS 0x1B8 out of range", rtp(0, 0, 1400, 224), "AudioTOS", 0x1B8,
         [](const S& s) { return long(s.GetAudioTOS()); }, 224},
    };
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkingSettings settings(Raw(), true);
        c.supply(settings);
        if (c.stored != nullptr) {
            StoreNumber(c.stored, c.storedValue);
        }
        EXPECT_EQ(c.expected, c.get(settings));
        if (c.stored != nullptr) {
            Remove(c.stored);
        }
    }
    // Absent elements fall back to the built-in defaults.
    m_settings.SetSipDefaults({std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ("", m_settings.GetSIPDisplayName());
    m_settings.SetSipDefaults({std::string("Alice"), nullopt, nullopt, nullopt});
    EXPECT_EQ("Alice", m_settings.GetSIPDisplayName());
    EXPECT_FALSE(m_settings.IsSipDisplayNameExist()) << "defaults are never stored";
}

TEST_F(NetworkingSettingsTest, TOSSetterTakesTheLowByte) {
    // 0x1B8 handed on as a TOS byte keeps 0xB8.
    ASSERT_TRUE(m_settings.SetAudioTOS(static_cast<std::uint8_t>(0x1B8)));
    EXPECT_EQ(0xB8, m_settings.GetAudioTOS());
    EXPECT_EQ(0xB8, Raw().ReadLong("AudioTOS", -1));
}

TEST_F(NetworkingSettingsTest, PresenceTests) {
    bool port = true, transport = true, incoming = true, outgoing = true;
    m_settings.IsSecureSipSettingsDefined(port, transport, incoming, outgoing);
    EXPECT_TRUE(port && transport && incoming && outgoing);
    EXPECT_FALSE(m_settings.IsBestEffortSRTPExist());

    ASSERT_TRUE(m_settings.SetSecureSipPort(5071));
    ASSERT_TRUE(m_settings.SetEnableBestEffortOutgoingTLS(false));
    StoreText("EnableBestEffortSRTP", "anything");
    m_settings.IsSecureSipSettingsDefined(port, transport, incoming, outgoing);
    EXPECT_FALSE(port);
    EXPECT_TRUE(transport);
    EXPECT_TRUE(incoming);
    EXPECT_FALSE(outgoing);
    EXPECT_TRUE(m_settings.IsSecureSipPortExist());
    EXPECT_FALSE(m_settings.IsSecureSipTransportExist());
    EXPECT_TRUE(m_settings.IsBestEffortSRTPExist());

    const std::vector<std::pair<const char*, std::function<bool()>>> keys = {
        {"RtpPacketSize", [&] { return m_settings.IsMaxRtpPacketSizeExist(); }},
        {"AudioTOS", [&] { return m_settings.IsAudioTOSExist(); }},
        {"VideoTOS", [&] { return m_settings.IsVideoTOSExist(); }},
        {"RtcpTOS", [&] { return m_settings.IsRtcpTOSExist(); }},
        {"SipDisplayName", [&] { return m_settings.IsSipDisplayNameExist(); }},
        {"SipPort", [&] { return m_settings.IsSipPortExist(); }},
        {"SipTransport", [&] { return m_settings.IsSipTransportExist(); }},
        {"MaxSipRequestSizeForUDP", [&] { return m_settings.IsMaxRequestSizeExist(); }},
        {"EnableBestEffortIncomingTLS", [&] { return m_settings.IsBestEffortIncomingTLSExist(); }},
    };
    for (const auto& [key, exists] : keys) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(exists());
        StoreNumber(key, 1);
        EXPECT_TRUE(exists());
    }
}

// --- content labels and policy names ----------------------------------------

TEST_F(NetworkingSettingsTest, ContentLabelsSplitAtCommas) {
    EXPECT_EQ(std::vector<std::string>{"window1/1"}, m_settings.GetContentLabels());
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {}},
        {"a", {"a"}},
        {",,a,,, b,c,", {"a", " b", "c"}},
        {" , ", {" ", " "}},
    };
    for (const auto& [stored, labels] : cases) {
        StoreText("ContentLabels", stored);
        EXPECT_EQ(labels, m_settings.GetContentLabels()) << '"' << stored << '"';
    }
}

TEST_F(NetworkingSettingsTest, MediaEncryptionPolicyNames) {
    struct Case {
        long stored;
        KDMediaEncryptionPolicy read;
        const char* names;
    };
    const char* const all =
        "ENABLE_SRTP_OFFERS | ENABLE_SRTP_ANSWERS | REJECT_NON_SRTP_OFFERS | RETRY_WITHOUT_SRTP | "
        "SRTP_WITHOUT_TLS | USE_MS_BEST_EFFORT_SRTP | ENABLE_SRTP_OFFERS_IN_200_RESPONSES";
    const char* const standard = "ENABLE_SRTP_OFFERS | ENABLE_SRTP_ANSWERS | RETRY_WITHOUT_SRTP";
    const std::vector<Case> cases = {
        {0, KDMEP_None, "<invalid>"},
        {11, KDMEP_Default, standard},
        {127, KDMEP_All, all},
        {128, KDMEP_Default, standard},  // out of range: the default
        {4, REJECT_NON_SRTP_OFFERS, "REJECT_NON_SRTP_OFFERS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        StoreNumber("MediaEncryptionPolicy", c.stored);
        LogCapture log("endpoint.NetworkingSettings", Priority::Debug);
        EXPECT_EQ(c.read, m_settings.GetMediaEncryptionPolicy());
        EXPECT_EQ(c.names, NetworkingSettings::nameof_media_encryption_policy(c.read));
        EXPECT_EQ(1u, log.Count(std::string("GetMediaEncryptionPolicy returns ") + c.names));
    }
    // Bits above 64 add no name.
    EXPECT_EQ("ENABLE_SRTP_OFFERS", NetworkingSettings::nameof_media_encryption_policy(
                                        static_cast<KDMediaEncryptionPolicy>(129)));
    EXPECT_EQ("", NetworkingSettings::nameof_media_encryption_policy(
                      static_cast<KDMediaEncryptionPolicy>(128)));
}

// --- logging ----------------------------------------------------------------

TEST_F(NetworkingSettingsTest, SettersLogTheirValueBeforeWriting) {
    using S = NetworkingSettings;
    struct Case {
        std::function<bool(S&)> set;
        const char* line;  // null: nothing logged
    };
    const std::vector<Case> cases = {
        {[](S& s) { return s.SetSipPort(5080); }, "SetSipPort: 5080"},
        {[](S& s) { return s.SetAudioTOS(0xB8); }, "SetAudioTOS: 184"},
        {[](S& s) { return s.SetRtpPacketSize(1200); }, "SetRtpPacketSize: 1200"},
        {[](S& s) { return s.set_preferred_ip_address_family(zor::net::ip_address_family::ipv6); },
         "set_preferred_ip_address_family: 2"},
        {[](S& s) { return s.SetMaximumSipRequestSizeForUDP(1200); },
         "SetMaximumSipRequestSizeForUDP: 1200"},
        {[](S& s) { return s.SetSipProxyMode(KDPM_ConfiguredProxy); }, "SetSipProxyMode: 1"},
        {[](S& s) { return s.SetRTPSSRCChangingPolicy(2); }, "SetRTPSSRCChangingPolicy: 2"},
        {[](S& s) { return s.SetSipProxy("sip:proxy.example.com"); },
         "SetSipProxy: sip:proxy.example.com"},
        {[](S& s) { return s.SetH323Enabled(false); }, "SetH323Enabled: false"},
        {[](S& s) { return s.SetEnableBfcp(true); }, "SetEnableBfcp: true"},
        {[](S& s) { return s.SetTlsCertificate("-----BEGIN CERTIFICATE-----"); },
         "SetTlsCertificate"},
        {[](S& s) { return s.SetTlsPrivateKey("-----BEGIN PRIVATE KEY-----"); },
         "SetTlsPrivateKey"},
        {[](S& s) { return s.SetMediaEncryptionPolicy(static_cast<KDMediaEncryptionPolicy>(5)); },
         "SetMediaEncryptionPolicy(ENABLE_SRTP_OFFERS | REJECT_NON_SRTP_OFFERS)"},
        {[](S& s) { return s.SetSipProxyPassword("hunter2", true); },
         "SetSipProxyPassword: ******"},
        {[](S& s) { return s.SetSipProxyPassword("", false); }, "SetSipProxyPassword: [empty]"},
        {[](S& s) { return s.SetTcpFirstPort(4000); }, nullptr},
        {[](S& s) { return s.SetSIPCompatibilityMode(KDCM_LyncServer); }, nullptr},
        {[](S& s) { return s.SetEnableRTCPMultiplexing(false); }, nullptr},
        {[](S& s) { return s.enable_art(false); }, nullptr},
        {[](S& s) { return s.enable_tls_by_ip(true); }, nullptr},
    };
    for (const Case& c : cases) {
        LogCapture log("endpoint.NetworkingSettings", Priority::Trace);
        ASSERT_TRUE(c.set(m_settings));
        const std::vector<std::string> expected =
            c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{};
        EXPECT_EQ(expected, log.Messages(Priority::Debug));
    }
}

// --- failed stores ----------------------------------------------------------

TEST_F(NetworkingSettingsTest, FailedStoresAreReported) {
    using S = NetworkingSettings;
    auto fail = std::make_shared<bool>(false);
    SettingsIO failing = zor::sip::test::MakeFailingStore(Raw(), fail);
    NetworkingSettings settings(failing, true);
    ASSERT_TRUE(settings.SetSipPort(5080));
    ASSERT_TRUE(settings.SetSipProxyPassword("before", true));
    *fail = true;

    struct Case {
        const char* name;
        std::function<bool(S&)> set;
        Priority level;
        std::string line;
    };
    const auto failed = [](const char* setter) {
        return std::string(setter) + ": Failed! (Error=" + std::to_string(kStoreError) + ")";
    };
    const std::string code = std::to_string(kStoreError);
    const std::vector<Case> cases = {
        {"SetSipPort", [](S& s) { return s.SetSipPort(5090); }, Priority::Debug,
         failed("SetSipPort")},
        {"SetPreferredInterface", [](S& s) { return s.SetPreferredInterface("eth0"); },
         Priority::Debug, failed("SetPreferredInterface")},
        {"SetAllowUseOtherInterfaces", [](S& s) { return s.SetAllowUseOtherInterfaces(false); },
         Priority::Debug, failed("SetAllowUseOtherInterfaces")},
        {"SetMaximumSipRequestSizeForUDP",
         [](S& s) { return s.SetMaximumSipRequestSizeForUDP(900); }, Priority::Debug,
         failed("SetMaximumSipRequestSizeForUDP")},
        {"SetTcpLastPort", [](S& s) { return s.SetTcpLastPort(9); }, Priority::Debug,
         failed("SetTcpLastPort")},
        {"SetTlsCertificate", [](S& s) { return s.SetTlsCertificate("pem"); }, Priority::Debug,
         failed("SetTlsCertificate")},
        {"SetTlsPrivateKey", [](S& s) { return s.SetTlsPrivateKey("pem"); }, Priority::Debug,
         failed("SetTlsPrivateKey")},
        {"SetSipProxyPassword", [](S& s) { return s.SetSipProxyPassword("after", true); },
         Priority::Debug, failed("SetSipProxyPassword")},
        {"SetBfcpRfc8855Numbering", [](S& s) { return s.SetBfcpRfc8855Numbering(true); },
         Priority::Debug, failed("SetBfcpRfc8855Numbering")},
        {"SetTlsAlternativeHost", [](S& s) { return s.SetTlsAlternativeHost("x"); },
         Priority::Debug, failed("SetTlsAlternativeHost")},
        {"SetEnableRTCPMultiplexing", [](S& s) { return s.SetEnableRTCPMultiplexing(false); },
         Priority::Error, failed("SetEnableRTCPMultiplexing")},
        {"enable_art", [](S& s) { return s.enable_art(false); }, Priority::Error,
         "enable_art failed, error code " + code},
        {"enable_tls_by_ip", [](S& s) { return s.enable_tls_by_ip(true); }, Priority::Error,
         "enable_tls_by_ip failed, error code " + code},
        {"SetMediaEncryptionPolicy", [](S& s) { return s.SetMediaEncryptionPolicy(KDMEP_All); },
         Priority::Error, "SetMediaEncryptionPolicy failed, error " + code},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log("endpoint.NetworkingSettings", Priority::Debug);
        EXPECT_FALSE(c.set(settings));
        EXPECT_EQ(1u, log.Count(c.line));
        const std::vector<std::string> atLevel = log.Messages(c.level);
        EXPECT_NE(atLevel.end(), std::find(atLevel.begin(), atLevel.end(), c.line));
    }
    // Nothing changed in the store.
    EXPECT_EQ(5080u, settings.GetPreferredSIPPort());
    EXPECT_EQ("before", settings.GetSIPProxyPassword());
}

TEST_F(NetworkingSettingsTest, UnsavedPasswordIsHeldWhenTheDeleteFails) {
    auto fail = std::make_shared<bool>(false);
    SettingsIO failing = zor::sip::test::MakeFailingStore(Raw(), fail);
    NetworkingSettings settings(failing, true);
    ASSERT_TRUE(settings.SetSipProxyPassword("stored", true));
    *fail = true;
    LogCapture log("endpoint.NetworkingSettings", Priority::Debug);
    EXPECT_TRUE(settings.SetSipProxyPassword("held", false));
    EXPECT_EQ(1u, log.Count("SetSipProxyPassword: Failed to DeleteValue. (Error=" +
                            std::to_string(kStoreError) + ")"));
    EXPECT_EQ("held", settings.GetSIPProxyPassword());
    EXPECT_TRUE(Raw().IsValueExist("SipProxyPassword"));
}

// --- proxy password ---------------------------------------------------------

TEST_F(NetworkingSettingsTest, ProxyPasswordSavePolicy) {
    const std::string password = "pr0xy-Secret";
    ASSERT_TRUE(m_settings.SetSipProxyPassword(password, true));
    const std::string stored = Raw().ReadString("SipProxyPassword", "");
    EXPECT_EQ(0u, stored.rfind("zv1:", 0)) << "stored protected";
    EXPECT_EQ(std::string::npos, stored.find(password));
    EXPECT_EQ(std::string::npos, FileText().find(password));
    EXPECT_EQ(password, m_settings.GetSIPProxyPassword());
    EXPECT_EQ(password, NetworkingSettings(Raw(), true).GetSIPProxyPassword())
        << "read back from the store";

    // Not saved: held in memory, the stored copy removed.
    EXPECT_TRUE(m_settings.SetSipProxyPassword("in-memory", false));
    EXPECT_FALSE(Raw().IsValueExist("SipProxyPassword"));
    EXPECT_EQ("in-memory", m_settings.GetSIPProxyPassword());
    EXPECT_EQ("", NetworkingSettings(Raw(), true).GetSIPProxyPassword());
    EXPECT_FALSE(m_settings.GetSaveSipProxyPassword());

    // Saved again: the store is read, not the held copy.
    ASSERT_TRUE(m_settings.SetSipProxyPassword("third", true));
    EXPECT_EQ("third", m_settings.GetSIPProxyPassword());
}

TEST_F(NetworkingSettingsTest, PasswordThatCannotBeProtectedIsNotStored) {
    ASSERT_TRUE(m_settings.SetSipProxyPassword("first", true));
    const std::string before = Raw().ReadString("SipProxyPassword", "");
    zor::base::SetProtectionKeyFile("");
    EXPECT_FALSE(m_settings.SetSipProxyPassword("second", true));
    EXPECT_FALSE(m_settings.SetTlsPrivateKey("key"));
    EXPECT_EQ(before, Raw().ReadString("SipProxyPassword", ""));
    EXPECT_FALSE(Raw().IsValueExist("TlsPrivateKey"));
    EXPECT_EQ(std::string::npos, FileText().find("second"));
}

// --- export -----------------------------------------------------------------

TEST_F(NetworkingSettingsTest, ExportOfAFreshStoreIsEmpty) {
    zor::base::json::Object exported;
    m_settings.GetSettings(exported);
    EXPECT_EQ(0u, exported.getSize());

    // TOS values compare with the values they read as: the application's.
    NetworkingSettings withDefaults(Raw(), true);
    withDefaults.SetRTPDefaults({std::nullopt, std::nullopt, std::nullopt, 224, 160, 160});
    zor::base::json::Object exportedWithDefaults;
    withDefaults.GetSettings(exportedWithDefaults);
    EXPECT_EQ(0u, exportedWithDefaults.getSize());
}

TEST_F(NetworkingSettingsTest, ExportHoldsTheValuesThatDifferFromTheirDefaults) {
    ASSERT_TRUE(m_settings.SetPreferredInterface("eth1"));
    ASSERT_TRUE(m_settings.SetAllowUseOtherInterfaces(false));
    ASSERT_TRUE(m_settings.SetSipPort(5080));
    ASSERT_TRUE(m_settings.SetSipDisplayName("Alice"));
    ASSERT_TRUE(m_settings.SetSipTransport(KDSIPT_TcpOnly));
    ASSERT_TRUE(m_settings.SetMaximumSipRequestSizeForUDP(1200));
    ASSERT_TRUE(m_settings.SetSipProxyMode(KDPM_ConfiguredProxy));
    ASSERT_TRUE(m_settings.SetSipUserAgent("Acme/2.1"));
    ASSERT_TRUE(m_settings.SetSipProxy("sip:proxy.example.com"));
    ASSERT_TRUE(m_settings.SetAlternativeSipProxy("sip:alt.example.com"));
    ASSERT_TRUE(m_settings.SetSipProxyUser("alice"));
    ASSERT_TRUE(m_settings.SetSipProxyPassword("s3cret-pw", false));
    ASSERT_TRUE(m_settings.SetUdpFirstPort(10000));
    ASSERT_TRUE(m_settings.SetUdpLastPort(10003));
    ASSERT_TRUE(m_settings.SetTcpFirstPort(20000));
    ASSERT_TRUE(m_settings.SetTcpLastPort(20003));
    ASSERT_TRUE(m_settings.SetRtpPacketSize(1200));
    ASSERT_TRUE(m_settings.SetAudioTOS(static_cast<std::uint8_t>(0x1B8)));
    // Equal to the value it reads as when missing: left out.
    ASSERT_TRUE(m_settings.SetVideoTOS(0));
    ASSERT_TRUE(m_settings.SetRtcpTOS(160));
    ASSERT_TRUE(m_settings.SetTlsPrivateKey("-----BEGIN PRIVATE KEY-----"));

    zor::base::json::Object e;
    m_settings.GetSettings(e);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < e.getSize(); ++i) {
        names.push_back(e.getName(i));
    }
    const std::vector<std::string> expected = {"PreferredInterface",
                                               "AllowUseOtherInterfaces",
                                               "SipPort",
                                               "SipDisplayName",
                                               "SipTransport",
                                               "MaxSipRequestSizeForUDP",
                                               "SipProxyMode",
                                               "SipUserAgent",
                                               "SipProxy",
                                               "AlternativeSipProxy",
                                               "SipProxyUser",
                                               "SaveSipProxyPassword",
                                               "UdpFirstPort",
                                               "UdpLastPort",
                                               "TcpFirstPort",
                                               "TcpLastPort",
                                               "RtpPacketSize",
                                               "AudioTOS",
                                               "RtcpTOS"};
    EXPECT_EQ(expected, names);
    EXPECT_EQ(0xB8, e.get("AudioTOS").asInteger().get(-1));
    EXPECT_EQ(160, e.get("RtcpTOS").asInteger().get(-1));
    EXPECT_FALSE(e.get("SaveSipProxyPassword").asBoolean().get(true));
    EXPECT_FALSE(e.get("AllowUseOtherInterfaces").asBoolean().get(true));
    EXPECT_EQ(10003, e.get("UdpLastPort").asInteger().get(-1));
    EXPECT_EQ("Acme/2.1", e.get("SipUserAgent").asString().get(""));
}

}  // namespace
