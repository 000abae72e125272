/*
 * Tests the tree of named categories, from lookup and inherited thresholds to the delivery of
 * events to appenders. Categories found through GetInstance outlive a single test, so the fixture
 * resets the tree from its root before and after each one. A logged event first has to pass the
 * threshold of the category it is logged on; then it goes to the appenders there and on up the
 * parents until a category with additivity off, and an appender can still refuse it by its own
 * threshold. RecordingAppender keeps what arrives for the checks. The tests at the end start from
 * the thread and settings code in base and check that its lines arrive at categories of fixed
 * names.
 */
#include "zor/log/Category.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "RecordingAppender.h"

namespace zor::log {
namespace {

using test::RecordingAppender;

class CategoryTest : public ::testing::Test {
protected:
    // Thresholds left behind by an earlier test would otherwise be inherited here. Starting at the
    // root matters, because Reset on a lower category doesn't reach the whole tree.
    void SetUp() override { Category::GetRoot().Reset(); }
    void TearDown() override { Category::GetRoot().Reset(); }

    // Attaches a recording appender and returns it (the category owns it).
    static RecordingAppender* Record(Category& c, Priority p = Priority::NotSet,
                                     const char* type = "recording") {
        auto appender = std::make_unique<RecordingAppender>(p, type);
        // The pointer must be taken before the move, which leaves the unique_ptr empty. It can be
        // used only while the category or someone else still holds the appender.
        RecordingAppender* raw = appender.get();
        c.AddAppender(std::move(appender));
        return raw;
    }
};

TEST_F(CategoryTest, LookupOfRootAndDottedNames) {
    Category& root = Category::GetRoot();
    // The empty name and "root" in any of these spellings mean the root. Other names are
    // case-sensitive, as "lk.Sip" shows below.
    EXPECT_EQ(&Category::GetInstance(""), &root);
    EXPECT_EQ(&Category::GetInstance("root"), &root);
    EXPECT_EQ(&Category::GetInstance("ROOT"), &root);
    EXPECT_EQ(&Category::GetInstance(std::string("Root")), &root);
    EXPECT_EQ(root.GetFullName(), "root");
    EXPECT_EQ(root.GetParent(), nullptr);

    Category& sip = Category::GetInstance("lk.sip");
    // A leading "root." is dropped, so this is the same category as "lk.sip".
    EXPECT_EQ(&Category::GetInstance("root.lk.sip"), &sip);
    EXPECT_NE(&Category::GetInstance("lk.Sip"), &sip);
    EXPECT_EQ(sip.GetName(), "sip");
    EXPECT_EQ(sip.GetFullName(), "lk.sip");
    EXPECT_EQ(sip.GetParent(), &Category::GetInstance("lk"));
    EXPECT_EQ(Category::GetInstance("lk").GetParent(), &root);

    // A leading dot is part of the name, not a separator.
    Category& dotted = Category::GetInstance(".lkdot");
    EXPECT_EQ(dotted.GetParent(), &root);
    EXPECT_EQ(dotted.GetName(), ".lkdot");
}

TEST_F(CategoryTest, ConcurrentLookupsCreateOneCategory) {
    for (int round = 0; round < 20; ++round) {
        // Each round needs new names: a category left from the round before would only be found,
        // and there would be no creation to race.
        const std::string name = "lkrace.r" + std::to_string(round) + ".leaf";
        constexpr int kThreads = 8;
        std::atomic<int> ready{0};
        std::vector<Category*> found(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                // Spinning until the count reaches 8 lets the threads start their lookups as close
                // together as possible.
                while (ready.load() < kThreads) {
                }
                // Sibling names too, so insertions at the head race.
                Category::GetInstance(name + std::to_string(t));
                // The vector already has its full size and each thread writes only its own slot,
                // so no lock is needed.
                found[t] = &Category::GetInstance(name);
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        for (Category* c : found) {
            // A second category of the same name would show up here as a different pointer.
            EXPECT_EQ(c, found[0]);
        }
        std::map<std::string, Priority> all = Category::GetNamePriorityMap();
        EXPECT_EQ(all.count(name), 1u);
        for (int t = 0; t < kThreads; ++t) {
            // An insertion lost in the race would leave its name out of the map.
            EXPECT_EQ(all.count(name + std::to_string(t)), 1u);
        }
    }
}

// parent_name and remove_parent_name cut at the last dot, so "a.b.c" gives "a.b" and "c". For ".x"
// they do treat the leading dot as a separator, unlike the lookup, which keeps ".lkdot" whole.
TEST_F(CategoryTest, NameHelpers) {
    struct Case {
        const char* name;
        const char* parent;
        const char* last;
    } cases[] = {{"a.b.c", "a.b", "c"}, {"abc", "", "abc"}, {".x", "", "x"}, {"a.", "a", ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(Category::parent_name(c.name), c.parent) << c.name;
        EXPECT_EQ(Category::remove_parent_name(c.name), c.last) << c.name;
    }
    // A dot is put in only if both parts have text and the second doesn't already begin with one.
    EXPECT_EQ(Category::concat("a", ""), "a");
    EXPECT_EQ(Category::concat("", "b"), "b");
    EXPECT_EQ(Category::concat("a", ".b"), "a.b");
    EXPECT_EQ(Category::concat("a", "b"), "a.b");
    // The module comes first in the pair although it stands after the @ in the text. The cut is at
    // the first @, so "a@b@c" gives module "b@c", and without an @ the module is Category::ALL.
    EXPECT_EQ(Category::split2_module_and_category("sip.tx@mod"),
              std::make_pair(std::string("mod"), std::string("sip.tx")));
    EXPECT_EQ(Category::split2_module_and_category("sip.tx"),
              std::make_pair(std::string(Category::ALL), std::string("sip.tx")));
    EXPECT_EQ(Category::split2_module_and_category("a@b@c"),
              std::make_pair(std::string("b@c"), std::string("a")));
}

TEST_F(CategoryTest, EffectivePriorityIsInherited) {
    Category& medialib = Category::GetInstance("ep.medialib");
    Category& audio = Category::GetInstance("ep.medialib.audio");
    Category& mixer = Category::GetInstance("ep.medialib.audio.mixer");
    Category& root = Category::GetRoot();

    // Each step builds on the state the earlier ones left, so the order matters. After "medialib
    // unset", for example, medialib gets 7 from the root, while audio keeps its own 8 and passes
    // it to mixer.
    struct Step {
        const char* what;
        std::function<void()> change;
        // The effective thresholds expected after the change: 0 is none, 3 error, 6 info, 7 debug
        // and 8 trace. The root refuses NotSet, so a search up the parents always ends at a value.
        int root, medialib, audio, mixer;
    } steps[] = {
        {"defaults", [] {}, 3, 3, 3, 3},
        {"medialib info", [&] { medialib.SetPriority(Priority::Info); }, 3, 6, 6, 6},
        {"audio trace", [&] { audio.SetPriority(Priority::Trace); }, 3, 6, 8, 8},
        {"root debug", [&] { root.SetPriority(Priority::Debug); }, 7, 6, 8, 8},
        {"medialib unset", [&] { medialib.SetPriority(Priority::NotSet); }, 7, 7, 8, 8},
        {"audio unset", [&] { audio.SetPriority(Priority::NotSet); }, 7, 7, 7, 7},
        {"root unset ignored", [&] { root.SetPriority(Priority::NotSet); }, 7, 7, 7, 7},
        {"mixer none", [&] { mixer.SetPriority(Priority::None); }, 7, 7, 7, 0},
        {"root default", [&] { root.set_default_priority(); }, 3, 3, 3, 0},
        {"reset", [&] { root.Reset(); }, 3, 3, 3, 3},
    };
    for (const Step& s : steps) {
        s.change();
        EXPECT_EQ(root.GetEffectivePriority(), s.root) << s.what;
        EXPECT_EQ(medialib.GetEffectivePriority(), s.medialib) << s.what;
        EXPECT_EQ(audio.GetEffectivePriority(), s.audio) << s.what;
        EXPECT_EQ(mixer.GetEffectivePriority(), s.mixer) << s.what;
    }
    // The 3 after the reset was inherited from the root; mixer itself has no threshold any more.
    EXPECT_EQ(mixer.GetPriority(), Priority::NotSet);
}

TEST_F(CategoryTest, IsEnabledForLevelRange) {
    Category& c = Category::GetInstance("ep.enabled");
    c.SetPriority(Priority::Info);
    // Levels from 1 up to the threshold are enabled, here 1 to 6. Zero is the value of None and no
    // level for an event, so it is refused although it is below the threshold, and so are negative
    // numbers.
    EXPECT_FALSE(c.IsEnabledFor(0));
    EXPECT_TRUE(c.IsEnabledFor(Priority::Fatal));
    EXPECT_TRUE(c.IsEnabledFor(Priority::Info));
    EXPECT_FALSE(c.IsEnabledFor(Priority::Debug));
    EXPECT_FALSE(c.IsEnabledFor(-1));
    c.SetPriority(Priority::None);
    // With a threshold of 0 not even fatal, level 1, gets through.
    EXPECT_FALSE(c.IsEnabledFor(Priority::Fatal));
}

TEST_F(CategoryTest, InstanceCategoryFollowsNamesakeAndAncestors) {
    Category& parent = Category::GetInstance("inst.graph");
    Category& namesake = Category::GetInstance("inst.graph.g1");
    namesake.SetPriority(Priority::Trace);

    // A category made by the constructor isn't entered in the tree. Its threshold is its own if
    // set, else the one set on the tree category of the same name, else that of the nearest
    // ancestor that has one.
    Category instance("inst.graph.g1");
    EXPECT_EQ(instance.GetFullName(), "inst.graph.g1");
    EXPECT_EQ(instance.GetParent(), &parent);
    EXPECT_EQ(instance.GetEffectivePriority(), Priority::Trace);
    EXPECT_EQ(&Category::GetInstance("inst.graph.g1"), &namesake);  // not linked

    namesake.SetPriority(Priority::NotSet);
    EXPECT_EQ(instance.GetEffectivePriority(), Priority::Error);  // root's
    parent.SetPriority(Priority::Notice);
    EXPECT_EQ(instance.GetEffectivePriority(), Priority::Notice);
    Category::GetInstance("inst").SetPriority(Priority::Info);
    // "inst" was set last, but "inst.graph" is nearer and still decides.
    EXPECT_EQ(instance.GetEffectivePriority(), Priority::Notice);
    namesake.SetPriority(Priority::Debug);
    EXPECT_EQ(instance.GetEffectivePriority(), Priority::Debug);

    // An own threshold wins over the namesake's.
    instance.SetPriority(Priority::Warn);
    EXPECT_EQ(instance.GetEffectivePriority(), Priority::Warn);
    Category::GetRoot().Reset();
    EXPECT_EQ(instance.GetPriority(), Priority::Warn);  // instance keeps its state
    instance.SetPriority(Priority::NotSet);
    // The reset above also cleared the namesake and the parent, so with its own threshold gone
    // only the root's is left.
    EXPECT_EQ(instance.GetEffectivePriority(), Priority::Error);

    // Two-argument form, with a namesake created after the instance.
    Category late("inst.graph", "g2");
    EXPECT_EQ(late.GetFullName(), "inst.graph.g2");
    EXPECT_EQ(late.GetEffectivePriority(), Priority::Error);
    // The instance has already answered once without a namesake, so this checks that it notices
    // one that appears later.
    Category::GetInstance("inst.graph.g2").SetPriority(Priority::Trace);
    EXPECT_EQ(late.GetEffectivePriority(), Priority::Trace);
}

TEST_F(CategoryTest, InstanceCategoryDeliversThroughParent) {
    RecordingAppender* rec = Record(Category::GetInstance("inst2.graph"));
    Category instance("inst2.graph.g7");
    // The namesake lends only its threshold. Without it the root's error would apply and the debug
    // line would be dropped; the event itself goes to the appender on the parent.
    Category::GetInstance("inst2.graph.g7").SetPriority(Priority::Debug);
    instance.Debug("value %d", 42);
    ASSERT_EQ(rec->Count(), 1u);
    EXPECT_EQ(rec->Events()[0]->GetCategoryName(), "inst2.graph.g7");
    EXPECT_EQ(rec->Messages()[0], "value 42");
}

TEST_F(CategoryTest, ThresholdChangesRacingWithReadersSettle) {
    Category& parent = Category::GetInstance("race.p");
    Category& child = Category::GetInstance("race.p.c");
    Category instance("race.p.c");
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                (void)child.GetEffectivePriority();
                (void)instance.GetEffectivePriority();
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        // The last pass has i = 1999, which is odd, so the final threshold is trace. A reader that
        // brought back an outdated value during the race would leave info behind.
        parent.SetPriority(i % 2 ? Priority::Trace : Priority::Info);
    }
    stop.store(true);
    for (auto& t : readers) {
        t.join();
    }
    EXPECT_EQ(child.GetEffectivePriority(), Priority::Trace);
    EXPECT_EQ(instance.GetEffectivePriority(), Priority::Trace);
}

// Appenders come and go while other threads log through the category: a
// logging thread walks the list it took, which no change touches.
TEST_F(CategoryTest, AppendersChangeWhileOtherThreadsLog) {
    Category& c = Category::GetInstance("race.appenders");
    c.SetPriority(Priority::Info);
    RecordingAppender* kept = Record(c);
    constexpr int kLoggers = 4;
    constexpr int kMessages = 2000;
    // Each logger counts itself out after its last message, so the loop below keeps changing the
    // list for as long as there is logging to disturb.
    std::atomic<int> running{kLoggers};
    std::vector<std::thread> loggers;
    for (int t = 0; t < kLoggers; ++t) {
        loggers.emplace_back([&] {
            for (int i = 0; i < kMessages; ++i) {
                c.Info("message %d", i);
            }
            running.fetch_sub(1);
        });
    }
    while (running.load() > 0) {
        Record(c, Priority::NotSet, "passing");
        // The returned pointer is dropped at once, so a logging thread still using the old list
        // may be the last to hold the appender.
        c.remove_appender_by_type("passing");
    }
    for (auto& t : loggers) {
        t.join();
    }
    // The appender that stayed attached must have missed nothing and seen nothing twice: 4 * 2000
    // = 8000 events.
    EXPECT_EQ(kept->Count(), static_cast<std::size_t>(kLoggers * kMessages));
    EXPECT_EQ(c.find_first_appender_by_type("passing"), nullptr);
}

TEST_F(CategoryTest, LogAppliesThresholdOnce) {
    Category& c = Category::GetInstance("dl.filter");
    RecordingAppender* rec = Record(c);
    c.SetPriority(Priority::Info);
    c.Debug("dropped %d", 1);
    c.Info("kept %d", 2);
    // None is no level for an event, so this is dropped whatever the threshold is.
    c.Log(Priority::None, "never");
    c.Fatal("f");
    c.Critical("c");
    c.Error("e");
    c.Warn("w");
    c.Notice("n");
    c.Trace("t");
    c.LogText(Priority::Info, "literal");
    c.LogText(Priority::Debug, std::string("dropped"));
    std::vector<std::string> expected = {"kept 2", "f", "c", "e", "w", "n", "literal"};
    EXPECT_EQ(rec->Messages(), expected);
    std::vector<int> levels;
    for (const EventPtr& e : rec->Events()) {
        levels.push_back(e->GetPriority());
        // This compares the shared pointers, not the text: the event shares the category's name
        // and makes no copy of it.
        EXPECT_EQ(e->GetCategoryNamePtr(), c.GetSharedFullName());
    }
    // "kept 2" comes first with info, 6, then fatal to notice as 1 to 5, and the literal with 6
    // again. The trace line, 8, is above the threshold and is missing.
    EXPECT_EQ(levels, (std::vector<int>{6, 1, 2, 3, 4, 5, 6}));
}

TEST_F(CategoryTest, LazyLoggingDefersFormatting) {
    Category& c = Category::GetInstance("dl.lazy");
    RecordingAppender* rec = Record(c);
    c.SetPriority(Priority::Trace);
    c.TraceLazy("lazy %d %s", 5, std::string("five"));
    c.SetPriority(Priority::Debug);
    // Trace is 8 and the threshold is now 7, so nothing reaches the appender.
    c.TraceLazy("not made %d", 6);
    ASSERT_EQ(rec->Count(), 1u);
    // The cast succeeds only if the appender was given the lazy event itself and not one made from
    // finished text.
    EXPECT_NE(dynamic_cast<abstract_lazy_event*>(rec->Events()[0].get()), nullptr);
    EXPECT_EQ(rec->Messages()[0], "lazy 5 five");
}

TEST_F(CategoryTest, AdditivityChainStopsAtFirstCategoryWithItOff) {
    Category& a = Category::GetInstance("add.a");
    Category& b = Category::GetInstance("add.a.b");
    Category& c = Category::GetInstance("add.a.b.c");
    Category& d = Category::GetInstance("add.a.b.c.d");
    RecordingAppender* root = Record(Category::GetRoot());
    RecordingAppender* ra = Record(a);
    RecordingAppender* rb = Record(b);
    RecordingAppender* rd = Record(d);
    b.SetAdditivity(false);
    // Only the category logged on is asked for its threshold. Category b inherits error from the
    // root, and its appender still receives this trace event.
    d.SetPriority(Priority::Trace);
    d.Trace("x");
    EXPECT_EQ(rd->Count(), 1u);
    // Category c has no appender and simply passes the event on. Additivity off at b stops it
    // after b's own appenders, so a and the root get nothing.
    EXPECT_EQ(rb->Count(), 1u);  // b has additivity off but still delivers itself
    EXPECT_EQ(ra->Count(), 0u);
    EXPECT_EQ(root->Count(), 0u);
    EXPECT_FALSE(b.GetAdditivity());
    EXPECT_TRUE(c.GetAdditivity());
}

TEST_F(CategoryTest, AppenderThresholdAppliesOnDelivery) {
    Category& c = Category::GetInstance("dl.appthr");
    c.SetPriority(Priority::Trace);
    RecordingAppender* info = Record(c, Priority::Info);
    RecordingAppender* all = Record(c);
    c.Debug("debug");
    c.Info("info");
    // call_appenders is given a finished event directly. The appender with threshold info takes it
    // too, so that one ends with two events and the other with three.
    c.call_appenders(std::make_shared<PreformattedEvent>("whole line\n"));
    EXPECT_EQ(info->Messages(), (std::vector<std::string>{"info", "whole line\n"}));
    EXPECT_EQ(all->Count(), 3u);
}

TEST_F(CategoryTest, NoLoggingSwitchSilencesEveryAppender) {
    Category& c = Category::GetInstance("dl.nolog");
    RecordingAppender* rec = Record(c);
    // The switch is static and shared by all appenders, so it has to be turned off again or later
    // tests would record nothing. It also stops events handed straight to call_appenders.
    Appender::m_bNoLogging = true;
    c.Error("dropped");
    c.call_appenders(std::make_shared<PreformattedEvent>("also dropped\n"));
    Appender::m_bNoLogging = false;
    c.Error("kept");
    EXPECT_EQ(rec->Messages(), std::vector<std::string>{"kept"});
}

TEST_F(CategoryTest, TagsAreMadeReleasedAndFound) {
    std::string t1 = TagMaker::CreateTag();
    std::string t2 = TagMaker::CreateTag();
    // Earlier tests have used up tag numbers, so the checks count from whatever number comes first
    // here.
    unsigned n = static_cast<unsigned>(std::stoul(t1));
    EXPECT_EQ(t2, std::to_string(n + 1));
    TagMaker::ReleaseTag(t1);
    TagMaker::ReleaseTag(t2);
    // Text that isn't a number must be accepted and ignored.
    TagMaker::ReleaseTag("not a number");
    // If n were 7, tags 7 and 8 would have been released by now and the next would still be 9.
    EXPECT_EQ(TagMaker::CreateTag(), std::to_string(n + 2));  // released numbers wait
    TagMaker::ReleaseTag(std::to_string(n + 2));

    Category& c = Category::GetInstance("tags.c");
    RecordingAppender* first = Record(c);
    RecordingAppender* second = Record(c);
    // An appender attached without a tag is given the next new number.
    EXPECT_EQ(first->GetTag(), std::to_string(n + 3));
    EXPECT_EQ(second->GetTag(), std::to_string(n + 4));
    EXPECT_EQ(Category::FindAppenderByTag(first->GetTag()).get(), first);

    auto named = std::make_unique<RecordingAppender>();
    // A tag set before attaching is kept and uses up no number, which is why n + 5 comes next at
    // the end.
    named->SetTag("mem");
    RecordingAppender* mem = named.get();
    c.AddAppender(std::move(named));
    EXPECT_EQ(mem->GetTag(), "mem");
    EXPECT_EQ(Category::FindAppenderByTag("mem").get(), mem);
    EXPECT_EQ(Category::FindAppenderByTag("nobody"), nullptr);

    // The returned list keeps the appenders alive, so first may still be used below although the
    // category has let go of it.
    AppenderList former = c.remove_all_appenders();
    EXPECT_EQ(former.size(), 3u);
    EXPECT_EQ(Category::FindAppenderByTag("mem"), nullptr);
    EXPECT_EQ(Category::FindAppenderByTag(first->GetTag()), nullptr);
    // Both numbers were released; the next one is still new.
    EXPECT_EQ(TagMaker::CreateTag(), std::to_string(n + 5));
    TagMaker::ReleaseTag(std::to_string(n + 5));
}

TEST_F(CategoryTest, RepointedTagStaysWithNewerAppender) {
    Category& a = Category::GetInstance("tags.a");
    Category& b = Category::GetInstance("tags.b");
    auto one = std::make_unique<RecordingAppender>();
    one->SetTag("shared");
    a.AddAppender(std::move(one));
    auto two = std::make_unique<RecordingAppender>();
    two->SetTag("shared");
    RecordingAppender* newer = two.get();
    b.AddAppender(std::move(two));
    EXPECT_EQ(Category::FindAppenderByTag("shared").get(), newer);
    // The older appender carries the same tag, but the tag now leads to the newer one, and
    // removing the older must not take that entry away.
    a.remove_all_appenders();
    EXPECT_EQ(Category::FindAppenderByTag("shared").get(), newer);
}

TEST_F(CategoryTest, RemoveAndFindByType) {
    Category& c = Category::GetInstance("types.c");
    RecordingAppender* x1 = Record(c, Priority::NotSet, "x");
    Record(c, Priority::NotSet, "y");
    RecordingAppender* x2 = Record(c, Priority::NotSet, "x");
    // With two appenders of type "x", the one attached first is found, and it is also the first to
    // be removed.
    EXPECT_EQ(c.find_first_appender_by_type("x").get(), x1);
    EXPECT_EQ(c.find_first_appender_by_type("X"), nullptr);  // exact match
    AppenderList snapshot = c.GetAllAppenders();             // a reader holding the list
    AppenderPtr removed = c.remove_appender_by_type("x");
    EXPECT_EQ(removed.get(), x1);
    // The list taken before the removal still has its three entries; only lists fetched afterwards
    // are shorter.
    EXPECT_EQ(snapshot.size(), 3u);
    EXPECT_EQ(c.find_first_appender_by_type("x").get(), x2);
    EXPECT_EQ(c.GetAllAppenders().size(), 2u);
    EXPECT_EQ(c.remove_appender_by_type("zzz"), nullptr);
    c.remove_appender_by_type("x");
    c.remove_appender_by_type("y");
    EXPECT_TRUE(c.GetAllAppenders().empty());
    // Error passes the threshold, but with no appender left in reach the call must simply do
    // nothing.
    c.Error("nobody listens");
}

TEST_F(CategoryTest, AppendersAddedDuringDeliveryAreSeenFromTheNextEvent) {
    Category& c = Category::GetInstance("dl.concurrent");
    Record(c);
    std::atomic<bool> stop{false};
    std::thread logger([&] {
        while (!stop.load()) {
            c.Error("event");
        }
    });
    std::vector<RecordingAppender*> added;
    for (int i = 0; i < 50; ++i) {
        added.push_back(Record(c));
    }
    for (int i = 0; i < 25; ++i) {
        // All the appenders here have this type and a call removes just one, while the other
        // thread keeps logging through the list.
        c.remove_appender_by_type("recording");
    }
    stop.store(true);
    logger.join();
    // One attached at the start, plus 50, minus 25, leaves 26.
    EXPECT_EQ(c.GetAllAppenders().size(), 26u);
}

TEST_F(CategoryTest, DebugOptions) {
    Category& c = Category::GetInstance("dbg.c");
    EXPECT_FALSE(c.HasDebugOption("dump"));
    c.AddDebugOption("dump");
    c.AddDebugOption("trace-rtp");
    // Adding an option a second time must do no harm.
    c.AddDebugOption("dump");
    EXPECT_TRUE(c.HasDebugOption("dump"));
    EXPECT_TRUE(c.HasDebugOption("trace-rtp"));
    EXPECT_FALSE(c.HasDebugOption("Dump"));
    c.RemoveAllDebugOptions();
    EXPECT_FALSE(c.HasDebugOption("dump"));
    // Clearing the options doesn't block later ones: the same name can be added again.
    c.AddDebugOption("dump");
    EXPECT_TRUE(c.HasDebugOption("dump"));
    Category::GetRoot().Reset();
    EXPECT_FALSE(c.HasDebugOption("dump"));
}

TEST_F(CategoryTest, ResetCoversLaterSiblingsOnly) {
    Category& older = Category::GetInstance("rs.older");
    Category& newer = Category::GetInstance("rs.newer");
    older.SetPriority(Priority::Info);
    newer.SetPriority(Priority::Info);
    Category::GetInstance("rs.older.kid").SetPriority(Priority::Debug);
    // New categories go in at the head of their parent's list, so it reads newer, older. Reset
    // clears its own category, the siblings after it and what lies below them, which is how it
    // gets to "rs.older.kid".
    newer.Reset();  // newer is the head; older comes after it in the list
    EXPECT_EQ(older.GetPriority(), Priority::NotSet);
    EXPECT_EQ(Category::GetInstance("rs.older.kid").GetPriority(), Priority::NotSet);
    newer.SetPriority(Priority::Info);
    older.SetPriority(Priority::Info);
    older.Reset();
    // From older the walk doesn't go back to the head, so newer keeps its threshold.
    EXPECT_EQ(newer.GetPriority(), Priority::Info);
    EXPECT_EQ(older.GetPriority(), Priority::NotSet);
}

TEST_F(CategoryTest, HexDump) {
    Category& c = Category::GetInstance("hex.c");
    c.SetPriority(Priority::Debug);
    RecordingAppender* rec = Record(c);
    unsigned char bytes[20];
    for (int i = 0; i < 20; ++i) {
        bytes[i] = static_cast<unsigned char>(i);
    }
    // The last two arguments are the bytes in a group and in a line. The 20 bytes give a line of
    // 16 and one of 4, each line an event of its own.
    c.LogHexDump(Priority::Debug, bytes, sizeof bytes, 4, 16);
    EXPECT_EQ(rec->Messages(),
              (std::vector<std::string>{"00 01 02 03  04 05 06 07  08 09 0a 0b  0c 0d 0e 0f  ",
                                        "10 11 12 13  "}));
    const unsigned char high[] = {0xab, 0xff, 0x10};
    c.LogHexDump(Priority::Debug, high, sizeof high, 2, 3);
    // Each byte is followed by a space and each full group by one more. With groups of 2, "ab ff"
    // is complete and gets two spaces, while the lone "10" gets one.
    EXPECT_EQ(rec->Messages().back(), "ab ff  10 ");
    std::size_t before = rec->Count();
    // No bytes, a group size of 0, a line size of 0 or a level above the threshold must each log
    // nothing.
    c.LogHexDump(Priority::Debug, bytes, 0, 4, 16);
    c.LogHexDump(Priority::Debug, bytes, 20, 0, 16);
    c.LogHexDump(Priority::Debug, bytes, 20, 4, 0);
    c.LogHexDump(Priority::Trace, bytes, 20, 4, 16);
    EXPECT_EQ(rec->Count(), before);
}

TEST_F(CategoryTest, NamePriorityMap) {
    Category::GetInstance("map.x").SetPriority(Priority::Notice);
    std::map<std::string, Priority> all = Category::GetNamePriorityMap();
    EXPECT_EQ(all.at("root"), Priority::Error);
    EXPECT_EQ(all.at("map.x"), Priority::Notice);
    // The map gives the threshold set on the category itself, not the inherited one, so "map" is
    // NotSet and not error. It is listed although only "map.x" was asked for, since the parents
    // are created as well.
    EXPECT_EQ(all.at("map"), Priority::NotSet);
}

}  // namespace
}  // namespace zor::log

#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/Thread.h"
#include "zor/base/json/Value.h"

namespace zor::log {
namespace {

class IdleThread : public base::Thread {
public:
    explicit IdleThread(const char* name) : base::Thread(name, Normal) {}

protected:
    // Returns at once, because only the line logged for the start of the thread matters here.
    int Run() override { return 0; }
};

TEST_F(CategoryTest, ThreadStartsAreLoggedOnCategoryThread) {
    Category& thread = Category::GetInstance("thread");
    RecordingAppender* rec = Record(thread);
    IdleThread quiet("quiet");
    quiet.Start();
    quiet.Join();
    EXPECT_EQ(rec->Count(), 0u);  // "thread" inherits error from the root

    thread.SetPriority(Priority::Debug);
    IdleThread worker("worker");
    worker.Start();
    // Joining first means the thread has finished before the recorded events are read.
    worker.Join();
    ASSERT_EQ(rec->Count(), 1u);
    EXPECT_EQ(rec->Messages()[0], "Starting thread \"worker\"");
    EXPECT_EQ(rec->Events()[0]->GetPriority(), Priority::Debug);
    EXPECT_EQ(rec->Events()[0]->GetCategoryName(), "thread");
}

// Base reaches the categories only through its sink hook, installed by this
// component: the settings store's lines keep their texts and priorities.
TEST_F(CategoryTest, SettingsStoreLinesAreLoggedOnCategoryFileSettingsIO) {
    Category& settings = Category::GetInstance("FileSettingsIO");
    RecordingAppender* rec = Record(settings);
    zor::test::TempDir dir;
    const std::string path = dir.Path("settings.conf");
    base::SettingsIO store = base::SettingsIO::CreateFileSettingsIO(path);
    long error = 0;
    // A default-made Value is undefined and can't be stored, so the call fails. The settings file
    // doesn't exist yet either, which gives the read error checked below.
    EXPECT_FALSE(store.WriteValue("w", base::json::Value(), error));
    // The root's threshold, error, keeps the first line and drops the warning.
    ASSERT_EQ(rec->Count(), 1u);
    EXPECT_EQ(rec->Messages()[0],
              "couldn't read configuration file " + path + " trying to create one...");
    EXPECT_EQ(rec->Events()[0]->GetPriority(), Priority::Error);
    EXPECT_EQ(rec->Events()[0]->GetCategoryName(), "FileSettingsIO");

    settings.SetPriority(Priority::Warn);
    EXPECT_FALSE(store.WriteValue("w", base::json::Value(), error));
    // Just one more line than before: the warning now passes, and the error about reading the file
    // doesn't come a second time.
    ASSERT_EQ(rec->Count(), 2u);
    EXPECT_EQ(rec->Messages()[1],
              "exception in WriteValue: Cannot set object property to undefined value");
    EXPECT_EQ(rec->Events()[1]->GetPriority(), Priority::Warn);
}

}  // namespace
}  // namespace zor::log
