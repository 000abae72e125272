#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "TestFiles.h"
#include "zor/base/ProtectionKey.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/json/Value.h"
#include "zor/fwt/IceConfiguration.h"

namespace {

using namespace zor::fwt;
using zor::base::SettingsIO;

// A store in memory whose writes of chosen keys fail with error 5.
class MemoryStore : public zor::base::SettingsIOImpl {
public:
    struct Data {
        std::map<std::string, std::string> strings;
        std::map<std::string, long> numbers;
        std::set<std::string> refused;
        std::vector<std::string> writes;
    };

    explicit MemoryStore(std::shared_ptr<Data> data)
        : SettingsIOImpl("memory"), m_data(std::move(data)) {}

    std::unique_ptr<SettingsIOImpl> Clone() const override {
        return std::make_unique<MemoryStore>(m_data);
    }
    std::unique_ptr<SettingsIOImpl> CloneWithSubkey(const std::string&) const override {
        return Clone();
    }
    long EnumSubkeys(std::vector<std::string>&) const override { return 0; }
    long EnumValues(std::vector<std::string>&) const override { return 0; }
    long EnumValues(zor::base::json::Object&) const override { return 0; }
    long DeleteSubkey(const std::string&) override { return 0; }
    long ReadLong(const std::string& key, long minimum, long maximum,
                  long defaultValue) const override {
        auto it = m_data->numbers.find(key);
        if (it == m_data->numbers.end() || it->second < minimum || it->second > maximum) {
            return defaultValue;
        }
        return it->second;
    }
    long ReadLong(const std::string& key, long defaultValue) const override {
        auto it = m_data->numbers.find(key);
        return it == m_data->numbers.end() ? defaultValue : it->second;
    }
    bool WriteLong(const std::string& key, long value, long& error) override {
        m_data->writes.push_back(key);
        if (m_data->refused.count(key) != 0) {
            error = 5;
            return false;
        }
        m_data->numbers[key] = value;
        return true;
    }
    std::string ReadString(const std::string& key, const std::string& defaultValue) const override {
        auto it = m_data->strings.find(key);
        return it == m_data->strings.end() ? defaultValue : it->second;
    }
    bool WriteString(const std::string& key, const std::string& value, long& error) override {
        m_data->writes.push_back(key);
        if (m_data->refused.count(key) != 0) {
            error = 5;
            return false;
        }
        m_data->strings[key] = value;
        return true;
    }
    bool DeleteValue(const std::string&, long&) override { return true; }
    bool IsValueExist(const std::string& key) const override {
        return m_data->strings.count(key) != 0 || m_data->numbers.count(key) != 0;
    }
    zor::base::json::Value ReadValue(const std::string&) const override { return {}; }
    bool WriteValue(const std::string&, const zor::base::json::Value&, long&) override {
        return false;
    }

private:
    std::shared_ptr<Data> m_data;
};

class IceConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousKeyFile = zor::base::GetProtectionKeyFile();
        zor::base::SetProtectionKeyFile(m_dir.Path("key"));
    }
    void TearDown() override { zor::base::SetProtectionKeyFile(m_previousKeyFile); }

    SettingsIO Store() { return SettingsIO(std::make_unique<MemoryStore>(m_data)); }

    IceConfiguration Full() {
        IceConfiguration c;
        c.StunServer = "stun.example.net:3478";
        c.TurnServer = "turn.example.net";
        c.TurnToken = R"({"token":"t0ken"})";
        c.TransportTypes = 9;
        c.Username = "turnuser";
        c.Password = "s3cret-pass";
        c.Enabled = false;
        return c;
    }

    zor::test::TempDir m_dir;
    std::string m_previousKeyFile;
    std::shared_ptr<MemoryStore::Data> m_data = std::make_shared<MemoryStore::Data>();
};

TEST_F(IceConfigurationTest, EmptyStoreLoadsTheDefaults) {
    IceConfiguration c;
    c.EdgeUri = "sip:edge@example.net";
    SettingsIO store = Store();
    LoadConfiguration(store, c);
    EXPECT_EQ(c.TransportTypes, 15);
    EXPECT_TRUE(c.Enabled);
    EXPECT_TRUE(c.StunServer.empty());
    EXPECT_TRUE(c.TurnServer.empty());
    EXPECT_TRUE(c.TurnToken.empty());
    EXPECT_TRUE(c.Username.empty());
    EXPECT_TRUE(c.Password.empty());
    EXPECT_EQ(c.TurnTokenUri, TURN_TOKEN_API_URI);
    EXPECT_EQ(c.TurnTokenUserName, TURN_TOKEN_USERNAME);
    EXPECT_EQ(c.TurnTokenPassword, TURN_TOKEN_PASSWORD);
    EXPECT_EQ(c.EdgeUri, "sip:edge@example.net");
    // No built-in service.
    EXPECT_STREQ(TURN_TOKEN_API_URI, "");
}

TEST_F(IceConfigurationTest, TransportTypesOutOfRangeTakeTheDefault) {
    const std::vector<std::pair<long, int>> cases = {{0, 0},   {9, 9},   {15, 15},
                                                     {16, 15}, {20, 15}, {-1, 15}};
    for (const auto& [stored, loaded] : cases) {
        m_data->numbers["TransportTypes"] = stored;
        IceConfiguration c;
        LoadConfiguration(Store(), c);
        EXPECT_EQ(c.TransportTypes, loaded) << stored;
    }
}

TEST_F(IceConfigurationTest, RoundTripThroughAFileStoreKeepsSecretsProtected) {
    const std::string path = m_dir.Path("settings.json");
    const IceConfiguration saved = Full();
    {
        SettingsIO root = SettingsIO::CreateFileSettingsIO(path);
        SettingsIO ice = root.CreateSubkeySettingsIO(ICE_SETTINGS_KEY);
        EXPECT_TRUE(SaveConfiguration(saved, 0xFF, ice));
        for (const char* key : {"Password", "TurnToken"}) {
            const std::string stored = ice.ReadString(key);
            EXPECT_EQ(stored.rfind("zv1:", 0), 0u) << key << " " << stored;
        }
        EXPECT_EQ(ice.ReadString("Username"), "turnuser");
    }
    SettingsIO root = SettingsIO::CreateFileSettingsIO(path);
    IceConfiguration loaded;
    LoadConfiguration(root.CreateSubkeySettingsIO(ICE_SETTINGS_KEY), loaded);
    EXPECT_EQ(loaded.StunServer, saved.StunServer);
    EXPECT_EQ(loaded.TurnServer, saved.TurnServer);
    EXPECT_EQ(loaded.TurnToken, saved.TurnToken);
    EXPECT_EQ(loaded.TransportTypes, saved.TransportTypes);
    EXPECT_EQ(loaded.Username, saved.Username);
    EXPECT_EQ(loaded.Password, saved.Password);
    EXPECT_EQ(loaded.Enabled, saved.Enabled);
}

TEST_F(IceConfigurationTest, MaskBitsWriteTheirKeysInOrder) {
    struct Case {
        std::uint32_t mask;
        std::vector<std::string> writes;
    };
    const std::vector<Case> cases = {
        {0x01, {"StunServer"}},
        {0x02, {"TurnServer"}},
        {0x04, {"TransportTypes"}},
        {0x08, {"Username"}},
        {0x10, {"Password"}},
        {0x20, {"Enabled"}},
        {0x40, {}},
        {0x80, {"TurnToken"}},
        {0x100, {}},
        {0xFFFFFFFF,
         {"StunServer", "TurnServer", "TransportTypes", "Username", "Password", "Enabled",
          "TurnToken"}},
    };
    for (const Case& c : cases) {
        m_data->writes.clear();
        SettingsIO store = Store();
        EXPECT_TRUE(SaveConfiguration(Full(), c.mask, store)) << c.mask;
        EXPECT_EQ(m_data->writes, c.writes) << c.mask;
    }
}

TEST_F(IceConfigurationTest, FailedWritesAreLoggedMaskedAndOnlySomeFailTheSave) {
    struct Case {
        const char* refused;
        bool result;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"StunServer", true,
         "Saving 'StunServer' with param 'stun.example.net:3478' failed with error 5"},
        {"TransportTypes", true, "Saving 'TransportTypes' with param '9' failed with error 5"},
        {"Username", true, "Saving 'Username' with param '********' failed with error 5"},
        {"Password", false, "Saving 'Password' with param '********' failed with error 5"},
        {"Enabled", false, "Saving 'Enabled' with param '0' failed with error 5"},
        {"TurnToken", false, "Saving 'TurnToken' with param '********' failed with error 5"},
    };
    for (const Case& c : cases) {
        zor::net::test::LogCapture log("ice.fwt.config", zor::log::Priority::Info);
        m_data->refused = {c.refused};
        m_data->writes.clear();
        SettingsIO store = Store();
        EXPECT_EQ(SaveConfiguration(Full(), 0xFF, store), c.result) << c.refused;
        EXPECT_EQ(log.Messages(), std::vector<std::string>{c.line});
        // The later writes are still made.
        EXPECT_EQ(m_data->writes.size(), 7u) << c.refused;
    }
}

TEST_F(IceConfigurationTest, EnabledAloneOnARefusingStoreFails) {
    zor::net::test::LogCapture log("ice.fwt.config", zor::log::Priority::Info);
    m_data->refused = {"Enabled"};
    IceConfiguration c;
    c.Enabled = true;
    SettingsIO store = Store();
    EXPECT_FALSE(SaveConfiguration(c, 0x20, store));
    EXPECT_EQ(log.Messages(),
              std::vector<std::string>{"Saving 'Enabled' with param '1' failed with error 5"});
}

TEST_F(IceConfigurationTest, SecretWithoutAProtectionKeyIsNotWritten) {
    zor::base::SetProtectionKeyFile("");
    zor::net::test::LogCapture log("ice.fwt.config", zor::log::Priority::Info);
    SettingsIO store = Store();
    EXPECT_FALSE(SaveConfiguration(Full(), 0x10, store));
    EXPECT_EQ(m_data->strings.count("Password"), 0u);
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0].find("s3cret"), std::string::npos);
    // An empty secret needs no key and is stored empty.
    IceConfiguration empty;
    EXPECT_TRUE(SaveConfiguration(empty, 0x10, store));
    EXPECT_EQ(m_data->strings["Password"], "");
}

TEST_F(IceConfigurationTest, UnreadableSecretLoadsEmpty) {
    m_data->strings["Password"] = "zv1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    m_data->strings["TurnTokenPassword"] = "plain";
    zor::net::test::LogCapture log("ice.fwt.config", zor::log::Priority::Info);
    IceConfiguration c;
    LoadConfiguration(Store(), c);
    EXPECT_TRUE(c.Password.empty());
    EXPECT_EQ(c.TurnTokenPassword, TURN_TOKEN_PASSWORD);
    for (const std::string& line : log.Messages()) {
        EXPECT_EQ(line.find("plain"), std::string::npos) << line;
        EXPECT_EQ(line.find("zv1:"), std::string::npos) << line;
    }
}

}  // namespace
