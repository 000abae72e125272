// The settings facade over a group of the engine's named settings on a store
// the test scripts: every operation against every case, the group's cases,
// and the bridge of its events to the main queue.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EngineFacade/ZVMESettingsImpl.h"
#include "FacadeTestSupport.h"
#include "FacadeTraces.h"
#include "RootCapture.h"
#include "ScriptedSettingsStore.h"
#include "StoreCaseTable.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"
#include "endpoint/NamedSettings.h"
#include "zor/log/Event.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using facade::test::Describe;
using facade::test::kCaseNames;
using facade::test::ModeOf;
using facade::test::ScriptedSettingsStore;
using facade::test::StoreMode;
using Case = facade::test::StoreCase;
using enum facade::test::StoreCase;

std::string Named(const std::shared_ptr<ZVMESetting>& setting) {
    return setting ? setting->name() : "nil";
}

std::string Names(const std::vector<std::shared_ptr<ZVMESetting>>& settings) {
    std::string text;
    for (const auto& setting : settings) {
        text += (text.empty() ? "" : ",") + Named(setting);
    }
    return text;
}

// What a handler heard, in order, and on which thread.
struct Recorder : ZVMESettingsEvents {
    void OnSettingCreated(std::shared_ptr<ZVMESetting> setting) override {
        heard.push_back("created " + Named(setting));
        threads.push_back(std::this_thread::get_id());
    }
    void OnSettingRemoved(std::shared_ptr<ZVMESetting> setting) override {
        heard.push_back("removed " + Named(setting));
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::string> heard;
    std::vector<std::thread::id> threads;
};

struct SettingsFacadeTest : facade::test::ScriptedStoreTest {
    // A group holding alpha=1, beta=2, gamma=3, behind a scripted store.
    std::shared_ptr<endpoint::Settings> MakeGroup() {
        auto real = FreshStore("s.conf", "Group");
        long error = 0;
        for (const char* name : {"alpha", "beta", "gamma"}) {
            const std::string value(
                1, static_cast<char>('1' + (name[0] == 'b') + 2 * (name[0] == 'g')));
            EXPECT_TRUE(real.WriteString(name, value, error));
        }
        std::shared_ptr<endpoint::Settings> group;
        context->Dispatcher()->SyncCall([&] {
            group = std::make_shared<endpoint::Settings>(ScriptedSettingsStore::Over(real, mode));
        });
        return group;
    }
    // The group's names and stored values, on "DefDisp".
    std::string Contents(endpoint::Settings& group) {
        std::string text;
        context->Dispatcher()->SyncCall([&] {
            for (unsigned i = 0; i < group.GetCount(); ++i) {
                std::shared_ptr<endpoint::Setting> item;
                group.GetItem(i, item);
                text += (text.empty() ? "" : ",") + item->GetName() + "=" + item->GetValue();
            }
        });
        return text;
    }
};

#define PARAMETER(sel) "error -1 ZVMESettings " sel " [1 key 2 \"k\x01\" at 0]"
#define BUSY "error 0 engine 42 \"store busy\""
#define GONE "error 0 \"engine terminated\""
#define SAME "alpha=1,beta=2,gamma=3"
// An empty name is the group itself: stored, it would overwrite the group.
#define NONAME "error -1 ZVMESettings setProperty:value: [1 name 0]"

struct Row {
    const char* name;
    std::function<std::string(ZVMESettingsImpl&)> run;
    std::string expected[kCases];
    // The group afterwards (names and stored values), when the row changes it.
    std::optional<std::string> after[kCases];
};

std::vector<Row> Rows() {
    return {
        {"count",
         [](ZVMESettingsImpl& o) { return std::to_string(o.count()); },
         {"3", "0", "3", "3", "3", "0"}},
        {"objectForKey:error:",
         [](ZVMESettingsImpl& o) {
             ZVMEErrorPtr error = std::make_shared<const ZVMEError>(5, nullptr, 0, "stale");
             const auto got = o.objectForKey("beta", &error);
             return Named(got) + " " + Describe(error);
         },
         {"beta ok", "nil error 0", "beta ok", "beta ok", "beta ok", "nil " GONE}},
        {"objectForKey:error:, unknown name",
         [](ZVMESettingsImpl& o) {
             ZVMEErrorPtr error = std::make_shared<const ZVMEError>(5, nullptr, 0, "stale");
             const auto got = o.objectForKey("delta", &error);
             return Named(got) + " " + Describe(error);
         },
         {"nil ok", "nil error 0", "nil ok", "nil ok", "nil ok", "nil " GONE}},
        {"objectForKey:error:, no name",
         [](ZVMESettingsImpl& o) { return Named(o.objectForKey(std::nullopt, nullptr)); },
         {"nil", "nil", "nil", "nil", "nil", "nil"}},
        {"objectAtIndex:error:",
         [](ZVMESettingsImpl& o) {
             ZVMEErrorPtr error;
             const auto got = o.objectAtIndex(1, &error);
             return Named(got) + " " + Describe(error);
         },
         {"beta ok", "nil error 0", "beta ok", "beta ok", "beta ok", "nil " GONE}},
        {"objectAtIndex:error:, at count",
         [](ZVMESettingsImpl& o) {
             ZVMEErrorPtr error;
             const auto got = o.objectAtIndex(3, &error);
             return Named(got) + " " + Describe(error);
         },
         {"nil error 0", "nil error 0", "nil error 0", "nil error 0", "nil error 0", "nil " GONE}},
        {"allObjects",
         [](ZVMESettingsImpl& o) { return Names(o.allObjects()); },
         {"alpha,beta,gamma", "", "alpha,beta,gamma", "alpha,beta,gamma", "alpha,beta,gamma", ""}},
        {"setProperty:value:",
         [](ZVMESettingsImpl& o) { return Describe(o.setProperty("delta", "4")); },
         {"ok", "error 0", "error 0", PARAMETER("setProperty:value:"), BUSY, GONE},
         {SAME ",delta=4", std::nullopt, SAME, SAME, SAME, SAME}},
        {"setProperty:value:, no name or value",
         [](ZVMESettingsImpl& o) { return Describe(o.setProperty(std::nullopt, std::nullopt)); },
         {NONAME, NONAME, NONAME, NONAME, NONAME, NONAME},
         {SAME, std::nullopt, SAME, SAME, SAME, SAME}},
        {"getProperty:error:",
         [](ZVMESettingsImpl& o) {
             ZVMEErrorPtr error = std::make_shared<const ZVMEError>(5, nullptr, 0, "stale");
             const std::string got = o.getProperty("beta", &error);
             return "\"" + got + "\" " + Describe(error);
         },
         {"\"2\" ok", "\"\" error 0", "\"2\" ok", "\"\" " PARAMETER("getProperty:error:"),
          "\"\" " BUSY, "\"\" " GONE}},
        {"removeProperty: by name",
         [](ZVMESettingsImpl& o) { return Describe(o.removeProperty(std::string("beta"))); },
         {"ok", "error 0", "error 0", PARAMETER("removeProperty:"), BUSY, GONE},
         {"alpha=1,gamma=3", std::nullopt, SAME, SAME, SAME, SAME}},
        {"removeProperty: by position",
         [](ZVMESettingsImpl& o) { return Describe(o.removeProperty(std::int32_t{1})); },
         {"ok", "error 0", "error 0", PARAMETER("removeProperty:"), BUSY, GONE},
         {"alpha=1,gamma=3", std::nullopt, SAME, SAME, SAME, SAME}},
        {"removeProperty: neither",
         [](ZVMESettingsImpl& o) { return Describe(o.removeProperty(std::monostate())); },
         {"error 1", "error 1", "error 1", "error 1", "error 1", "error 1"},
         {SAME, std::nullopt, SAME, SAME, SAME, SAME}},
        {"setSipAddress:sipAddress:",
         [](ZVMESettingsImpl& o) {
             return Describe(o.setSipAddress("proxy", "sip:desk@pbx.example.org"));
         },
         {"ok", "error 0", "error 0", PARAMETER("setSipAddress:sipAddress:"), BUSY, GONE},
         {SAME ",proxy=sip:desk@pbx.example.org", std::nullopt, SAME, SAME, SAME, SAME}},
    };
}

TEST_F(SettingsFacadeTest, EveryOperationAnswersEveryCase) {
    for (const Row& row : Rows()) {
        for (int c = 0; c < kCases; ++c) {
            SCOPED_TRACE(std::string(row.name) + ", " + kCaseNames[c]);
            facade::test::CaseContext each(queue);
            mode->store(StoreMode::Pass);
            std::shared_ptr<endpoint::Settings> group;
            if (c != NoEngine) {
                group = MakeGroup();
            }
            auto object = std::make_shared<ZVMESettingsImpl>(group, each.context);
            if (c == RootGone) {
                each.root.SetNotAlive();
            }
            mode->store(ModeOf(static_cast<Case>(c)));
            std::string result;
            std::size_t traces = 0;
            {
                zor::log::test::RootCapture capture("facade-settings");
                result = row.run(*object);
                for (const auto& event : capture.Events()) {
                    traces += event->GetPriority() == zor::log::Priority::Trace &&
                              event->GetCategoryName() == "endpoint::Settings";
                }
            }
            mode->store(StoreMode::Pass);
            EXPECT_EQ(result, row.expected[c]);
            EXPECT_EQ(traces, 0u);
            if (row.after[c]) {
                EXPECT_EQ(Contents(*group), *row.after[c]);
            }
            object.reset();
            context->Dispatcher()->SyncCall([&] { group.reset(); });
        }
    }
}

TEST_F(SettingsFacadeTest, ASettingObjectAnswersEveryCase) {
    const struct {
        const char* name;
        const char* traced;
        std::function<std::string(ZVMESettingImpl&)> run;
        std::string expected[kCases];
        std::string stored[kCases];  // beta's stored value afterwards
    } rows[] = {
        {"name",
         "-[ZVMESettingImpl name]",
         [](ZVMESettingImpl& o) { return o.name(); },
         {"beta", "", "beta", "beta", "beta", ""},
         {"2", "", "2", "2", "2", "2"}},
        {"value",
         "-[ZVMESettingImpl value]",
         [](ZVMESettingImpl& o) { return o.value(); },
         {"2", "", "2", "", "", ""},
         {"2", "", "2", "2", "2", "2"}},
        {"setValue:",
         nullptr,
         [](ZVMESettingImpl& o) {
             o.setValue("9\xff");
             return std::string("done");
         },
         {"done", "done", "done", "done", "done", "done"},
         {"9\xff", "", "2", "2", "2", "2"}},
        {"setValue:, not given",
         nullptr,
         [](ZVMESettingImpl& o) {
             o.setValue(std::nullopt);
             return std::string("done");
         },
         {"done", "done", "done", "done", "done", "done"},
         {"", "", "2", "2", "2", "2"}},
    };
    for (const auto& row : rows) {
        for (int c = 0; c < kCases; ++c) {
            SCOPED_TRACE(std::string(row.name) + ", " + kCaseNames[c]);
            facade::test::CaseContext each(queue);
            mode->store(StoreMode::Pass);
            std::shared_ptr<endpoint::Settings> group;
            std::shared_ptr<endpoint::Setting> beta;
            if (c != NoEngine) {
                group = MakeGroup();
                context->Dispatcher()->SyncCall([&] { group->GetItem("beta", beta); });
            }
            auto object = std::make_shared<ZVMESettingImpl>(beta, each.context);
            if (c == RootGone) {
                each.root.SetNotAlive();
            }
            mode->store(ModeOf(static_cast<Case>(c)));
            std::string result;
            std::vector<std::string> traces;
            {
                zor::log::test::RootCapture capture("facade-setting");
                result = row.run(*object);
                traces = facade::test::TraceRecords(capture, "endpoint::Setting");
            }
            mode->store(StoreMode::Pass);
            EXPECT_EQ(result, row.expected[c]);
            facade::test::ExpectTraced(traces, row.traced);
            if (group) {
                std::string stored;
                context->Dispatcher()->SyncCall([&] { stored = group->GetProperty("beta"); });
                EXPECT_EQ(stored, row.stored[c]);
            }
            object.reset();
            context->Dispatcher()->SyncCall([&] {
                beta.reset();
                group.reset();
            });
        }
    }
}

#undef PARAMETER
#undef BUSY
#undef GONE
#undef SAME
#undef NONAME

// A name holding "\" would reach a group below this one: refused before the
// engine is asked, at the offset of the first "\".
TEST_F(SettingsFacadeTest, NamesWithABackslashAreRefused) {
    std::shared_ptr<endpoint::Settings> group = MakeGroup();
    auto object = ZVMESettingsImpl::CreateFromSettings(group, context);
    const std::string name = "Sub\\Key";
    const auto refused = [](const char* sel) {
        return std::string("error -1 ZVMESettings ") + sel + " [1 name 3 \"Sub\\Key\" at 3]";
    };
    ZVMEErrorPtr error;
    EXPECT_EQ(Named(object->objectForKey(name, &error)), "nil");
    EXPECT_EQ(Describe(error), refused("objectForKey:error:"));
    EXPECT_EQ(Describe(object->setProperty(name, "1")), refused("setProperty:value:"));
    EXPECT_EQ(object->getProperty(name, &error), "");
    EXPECT_EQ(Describe(error), refused("getProperty:error:"));
    EXPECT_EQ(Describe(object->removeProperty(name)), refused("removeProperty:"));
    EXPECT_EQ(Describe(object->setSipAddress(name, "sip:a@b.example")),
              refused("setSipAddress:sipAddress:"));
    EXPECT_EQ(Describe(object->setProperty("\\", "1")),
              "error -1 ZVMESettings setProperty:value: [1 name 3 \"\\\" at 0]");
    EXPECT_EQ(Contents(*group), "alpha=1,beta=2,gamma=3");
    std::vector<std::string> subkeys;
    context->Dispatcher()->SyncCall([&] {
        zor::base::SettingsIO real =
            zor::base::SettingsIO::CreateFileSettingsIO(dirs.back()->Path("s.conf"))
                .CreateSubkeySettingsIO("Group");
        real.EnumSubkeysSettingsIO(subkeys);
    });
    EXPECT_EQ(subkeys, (std::vector<std::string>{"alpha", "beta", "gamma"}));
    object.reset();
    context->Dispatcher()->SyncCall([&] { group.reset(); });
}

// The group's cases: a new name raises one event, a second set raises none;
// unknown names give nothing without an error; removal keeps the order of
// the rest; a text that is not a SIP address is refused.
TEST_F(SettingsFacadeTest, TheGroupsCases) {
    std::shared_ptr<endpoint::Settings> group = MakeGroup();
    auto object = ZVMESettingsImpl::CreateFromSettings(group, context);
    auto other = ZVMESettingsImpl::CreateFromSettings(group, context);
    auto recorder = std::make_shared<Recorder>();
    object->addEventHandler(recorder);

    EXPECT_EQ(object->setProperty("delta", "4"), nullptr);
    EXPECT_EQ(object->setProperty("delta", "5"), nullptr);
    EXPECT_EQ(Describe(object->removeProperty(std::int32_t{5})), "error 0");
    EXPECT_EQ(Describe(object->removeProperty(std::int32_t{-1})), "error 0");
    EXPECT_EQ(Describe(object->removeProperty(std::string("epsilon"))), "error 0");
    ZVMEErrorPtr error = std::make_shared<const ZVMEError>(5, nullptr, 0, "stale");
    EXPECT_EQ(object->getProperty("epsilon", &error), "");
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(Describe(object->setSipAddress("proxy", "not a sip address")), "error 0");
    EXPECT_EQ(Describe(object->setSipAddress("proxy", "sip:desk@pbx.example.org")), "ok");
    EXPECT_EQ(Describe(other->removeProperty(std::string("alpha"))), "ok");
    EXPECT_EQ(Names(other->allObjects()), "beta,gamma,delta,proxy");
    EXPECT_EQ(object->getProperty("delta", nullptr), "5");

    queue->RunPending();
    EXPECT_EQ(recorder->heard,
              (std::vector<std::string>{"created delta", "created proxy", "removed alpha"}));
    for (std::thread::id thread : recorder->threads) {
        EXPECT_EQ(thread, std::this_thread::get_id());
    }
    object->removeEventHandler(recorder);
    queue->RunPending();  // the bridge goes on the main queue
    object.reset();
    other.reset();
    context->Dispatcher()->SyncCall([&] { group.reset(); });
}

TEST_F(SettingsFacadeTest, AnEmptyGroupEnumeratesNothing) {
    auto group =
        std::make_shared<endpoint::Settings>(zor::base::SettingsIO::CreateDummySettingsIO("Empty"));
    auto object = ZVMESettingsImpl::CreateFromSettings(group, context);
    EXPECT_EQ(object->count(), 0u);
    EXPECT_TRUE(object->allObjects().empty());
    context->Dispatcher()->SyncCall([&] { group.reset(); });
}

// The handlers belong to the group: added twice, heard twice; one removal,
// through another object of the group, takes one; an object never added
// changes nothing; a handler gone before the queue runs hears nothing.
TEST_F(SettingsFacadeTest, HandlersBelongToTheGroup) {
    std::shared_ptr<endpoint::Settings> group = MakeGroup();
    auto first = ZVMESettingsImpl::CreateFromSettings(group, context);
    auto second = ZVMESettingsImpl::CreateFromSettings(group, context);
    auto twice = std::make_shared<Recorder>();
    auto gone = std::make_shared<Recorder>();
    std::weak_ptr<Recorder> goneWeak = gone;
    first->addEventHandler(twice);
    first->addEventHandler(twice);
    first->addEventHandler(gone);
    first->addEventHandler(nullptr);
    second->removeEventHandler(std::make_shared<Recorder>());

    ASSERT_EQ(first->setProperty("one", "1"), nullptr);
    second->removeEventHandler(twice);
    second->removeEventHandler(gone);
    gone.reset();
    ASSERT_EQ(second->setProperty("two", "2"), nullptr);
    queue->RunPending();
    EXPECT_EQ(twice->heard,
              (std::vector<std::string>{"created one", "created one", "created two"}));
    EXPECT_TRUE(goneWeak.expired());
    second->removeEventHandler(twice);
    ASSERT_EQ(first->setProperty("three", "3"), nullptr);
    queue->RunPending();
    EXPECT_EQ(twice->heard.size(), 3u);
    first.reset();
    second.reset();
    context->Dispatcher()->SyncCall([&] { group.reset(); });
}

}  // namespace
