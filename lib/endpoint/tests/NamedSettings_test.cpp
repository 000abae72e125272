// Named endpoint settings: the bag over one subkey, its items and events,
// and values of secret-looking names kept out of the log.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "RecordingAppender.h"
#include "TestFiles.h"
#include "endpoint/NamedSettings.h"
#include "zor/log/Category.h"
#include "zor/log/Priority.h"

namespace endpoint::test {
namespace {

using zor::base::SettingsIO;
using zor::log::Priority;
using zor::log::test::RecordingAppender;

// Records every event with the value it could read at that moment.
class RecordingHandler : public SettingsEventHandler {
public:
    std::vector<std::string> seen;
    bool throws = false;

    void OnSettingCreated(const std::shared_ptr<Setting>& setting) override {
        seen.push_back("created " + setting->GetName() + "=" + setting->GetValue());
        if (throws) {
            throw std::runtime_error("handler failure");
        }
    }
    void OnSettingRemoved(const std::shared_ptr<Setting>& setting) override {
        seen.push_back("removed " + setting->GetName() + "=" + setting->GetValue());
    }
};

class NamedSettingsTest : public ::testing::Test {
protected:
    NamedSettingsTest()
        : root(SettingsIO::CreateFileSettingsIO(dir.Path("settings.conf"))),
          store(root.CreateSubkeySettingsIO("Custom")) {
        for (const char* name : {"conference.events", "endpoint.settings"}) {
            zor::log::Category& category = zor::log::Category::GetInstance(name);
            auto recorder = std::make_unique<RecordingAppender>();
            appenders.push_back(recorder.get());
            category.AddAppender(std::move(recorder));
            category.SetPriority(Priority::Trace);
        }
    }
    ~NamedSettingsTest() override {
        for (const char* name : {"conference.events", "endpoint.settings"}) {
            zor::log::Category& category = zor::log::Category::GetInstance(name);
            category.remove_all_appenders();
            category.SetPriority(Priority::NotSet);
        }
    }

    void Write(const std::string& key, const std::string& value) {
        long error = 0;
        ASSERT_TRUE(store.WriteString(key, value, error));
    }

    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const RecordingAppender* appender : appenders) {
            for (const std::string& line : appender->Messages()) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    static std::vector<std::string> Names(const Settings& settings) {
        std::vector<std::string> names;
        for (unsigned i = 0; i < settings.GetCount(); ++i) {
            std::shared_ptr<Setting> item;
            EXPECT_TRUE(settings.GetItem(i, item));
            names.push_back(item->GetName());
        }
        return names;
    }

    zor::test::TempDir dir;
    SettingsIO root;
    SettingsIO store;
    std::vector<RecordingAppender*> appenders;
};

TEST_F(NamedSettingsTest, ItemsAreTheValuesOfTheSubkeyWithoutItsSubkeys) {
    Write("First", "1");
    Write("Second", "2");
    long error = 0;
    SettingsIO below = store.CreateSubkeySettingsIO("Below");
    ASSERT_TRUE(below.WriteString("Deep", "3", error));

    Settings settings(store);
    std::vector<std::string> names = Names(settings);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"First", "Second"}));
    EXPECT_TRUE(settings.HasItemWithKey("First"));
    EXPECT_FALSE(settings.HasItemWithKey("first"));
    std::shared_ptr<Setting> item;
    EXPECT_FALSE(settings.GetItem("first", item));
    EXPECT_EQ(item, nullptr);
    EXPECT_FALSE(settings.GetItem(2u, item));
}

TEST_F(NamedSettingsTest, SettingTwiceMakesOneItemAndOneEvent) {
    Settings settings(store);
    RecordingHandler handler;
    settings.AddHandler(&handler);

    EXPECT_TRUE(settings.SetProperty("Colour", "blue"));
    EXPECT_TRUE(settings.SetProperty("Colour", "red"));
    EXPECT_EQ(settings.GetProperty("Colour"), "red");
    EXPECT_EQ(Names(settings), std::vector<std::string>{"Colour"});
    EXPECT_EQ(handler.seen, std::vector<std::string>{"created Colour=blue"});
    settings.RemoveHandler(&handler);
}

TEST_F(NamedSettingsTest, NameStoredBeforeTheBagRaisesNoEvent) {
    Write("Colour", "green");
    Settings settings(store);
    RecordingHandler handler;
    settings.AddHandler(&handler);
    EXPECT_TRUE(settings.SetProperty("Colour", "blue"));
    EXPECT_TRUE(handler.seen.empty());
    settings.RemoveHandler(&handler);
}

TEST_F(NamedSettingsTest, RemovalTellsHandlersAfterTheStoreForgotTheValue) {
    Settings settings(store);
    ASSERT_TRUE(settings.SetProperty("A", "1"));
    ASSERT_TRUE(settings.SetProperty("B", "2"));
    ASSERT_TRUE(settings.SetProperty("C", "3"));
    RecordingHandler handler;
    settings.AddHandler(&handler);

    EXPECT_TRUE(settings.RemoveProperty("B"));
    EXPECT_EQ(handler.seen, std::vector<std::string>{"removed B="});
    EXPECT_EQ(Names(settings), (std::vector<std::string>{"A", "C"}));
    EXPECT_TRUE(settings.RemoveProperty(0u));
    EXPECT_EQ(Names(settings), std::vector<std::string>{"C"});
    EXPECT_EQ(settings.GetProperty("A"), "");

    // An index equal to the count removes nothing.
    EXPECT_FALSE(settings.RemoveProperty(1u));
    EXPECT_EQ(settings.GetProperty("C"), "3");
    settings.RemoveHandler(&handler);
}

TEST_F(NamedSettingsTest, RemovingAValueNotInTheListDeletesItAndAnswersFalse) {
    Settings settings(store);
    Write("Later", "x");
    EXPECT_EQ(settings.GetProperty("Later"), "x");
    EXPECT_FALSE(settings.RemoveProperty("Later"));
    EXPECT_EQ(settings.GetProperty("Later"), "");
}

TEST_F(NamedSettingsTest, SettingValueWritesWithoutEvent) {
    Settings settings(store);
    ASSERT_TRUE(settings.SetProperty("Colour", "blue"));
    RecordingHandler handler;
    settings.AddHandler(&handler);
    std::shared_ptr<Setting> item;
    ASSERT_TRUE(settings.GetItem("Colour", item));
    EXPECT_TRUE(item->SetValue("grey"));
    EXPECT_EQ(item->GetValue(), "grey");
    EXPECT_EQ(settings.GetProperty("Colour"), "grey");
    EXPECT_TRUE(handler.seen.empty());
    settings.RemoveHandler(&handler);
}

TEST_F(NamedSettingsTest, SipAddressMustParse) {
    Settings settings(store);
    EXPECT_FALSE(settings.SetSipAddress("Peer", "not a url"));
    EXPECT_EQ(settings.GetProperty("Peer"), "");
    EXPECT_FALSE(settings.HasItemWithKey("Peer"));
    const std::vector<std::string> lines = Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("SetSipAddress failed due to error: ") == 0;
    }));

    EXPECT_TRUE(settings.SetSipAddress("Peer", "sip:bob@198.18.0.2:5070"));
    EXPECT_EQ(settings.GetProperty("Peer"), "sip:bob@198.18.0.2:5070");
}

TEST_F(NamedSettingsTest, ThrowingHandlerKeepsTheOthers) {
    Settings settings(store);
    RecordingHandler first;
    RecordingHandler second;
    first.throws = true;
    second.throws = true;
    settings.AddHandler(&first);
    settings.AddHandler(&second);
    EXPECT_TRUE(settings.SetProperty("Colour", "blue"));
    EXPECT_EQ(first.seen.size(), 1u);
    EXPECT_EQ(second.seen.size(), 1u);
    const std::vector<std::string> lines = Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         std::string("operator(): Failed to raise OnSettingCreated event")),
              2);
    settings.RemoveHandler(&first);
    settings.RemoveHandler(&second);
}

struct PrintCase {
    const char* name;
    bool masked;
};

class NamedSettingsPrintTest : public NamedSettingsTest,
                               public ::testing::WithParamInterface<PrintCase> {};

TEST_P(NamedSettingsPrintTest, SecretNamesPrintMasked) {
    const PrintCase& c = GetParam();
    const std::string value = "v4lue-0f-" + std::string(c.name);
    Settings settings(store);
    RecordingHandler handler;
    settings.AddHandler(&handler);
    ASSERT_TRUE(settings.SetProperty(c.name, value));
    ASSERT_TRUE(settings.RemoveProperty(c.name));
    ASSERT_TRUE(settings.SetProperty(c.name, value));
    settings.RemoveHandler(&handler);

    const std::string shown = c.masked ? "********" : value;
    const std::string created = std::string("operator(). => Try raise OnSettingCreated event. ") +
                                "Setting. Name = " + c.name + ", Value = " + shown + ".";
    const std::vector<std::string> lines = Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), created), 2);
    // A removal is told after the value is gone.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         std::string("operator(). => Try raise OnSettingRemoved event. ") +
                             "Setting. Name = " + c.name +
                             ", Value = " + (c.masked ? "********" : "") + "."),
              1);
    if (c.masked) {
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find(value), std::string::npos) << line;
        }
    }
    EXPECT_EQ(PrintableSettingValue(c.name, value), shown);
}

INSTANTIATE_TEST_SUITE_P(Names, NamedSettingsPrintTest,
                         ::testing::Values(PrintCase{"RegistrarPassword", true},
                                           PrintCase{"PIN", true}, PrintCase{"apiKey", true},
                                           PrintCase{"ClientSecret", true},
                                           PrintCase{"authToken", true},
                                           PrintCase{"DisplayName", false},
                                           PrintCase{"Colour", false}));

}  // namespace
}  // namespace endpoint::test
