// The lookup service: server lists, failover from group to group, the
// preferred group and its settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "DnsHarness.h"
#include "DnsPeers.h"
#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/dns/AresLookupService.h"

namespace zor::net::dns {
namespace {

using AresWrapper::AresLookupService;
using Keys = std::vector<IDNSLookupService::ServerGroupKeys>;
using Strings = std::vector<std::string>;
using testing::ElementsAre;
using testing::IsEmpty;

// The number of a group is also its place in the settings: 0 is stored as DefaultDNS, 1 to 3 as
// FallbackDNS_1 to FallbackDNS_3, and the preferred group is saved as that number.
constexpr auto G0 = IDNSLookupService::default_group;
constexpr auto G1 = IDNSLookupService::fallback_group_1;
constexpr auto G2 = IDNSLookupService::fallback_group_2;
constexpr auto G3 = IDNSLookupService::fallback_group_3;

// Lookup objects are made on the dispatcher thread; the service itself is
// used from there as well.
class DnsLookupServiceTest : public ::testing::Test {
protected:
    // Clears the lookups on the dispatcher thread while it still runs. Left to the member
    // destructors, they would end on the test thread.
    void TearDown() override {
        dispatcher.Run([&] { lookups.clear(); });
    }

    // The group keys of new_lookup() and then of lookup_on_next_group()
    // until it yields nothing (at most 8).
    Keys Sequence(IDNSLookupService& on, bool usePreferred,
                  IDNSLookupService::ServerGroupKeys key = G0) {
        // The cap of 8 is twice the number of groups used here, so a sequence that never ends
        // shows up as a wrong list and not as a hang. The lookups are stored so that they stay
        // alive until the teardown.
        Keys keys;
        dispatcher.Run([&] {
            auto lookup = on.new_lookup(usePreferred, key);
            while (lookup && keys.size() < 8) {
                keys.push_back(lookup->get_server_group_key());
                lookups.push_back(lookup);
                lookup = on.lookup_on_next_group();
            }
        });
        return keys;
    }

    // Declared first, so it is in effect before the service is made and goes away after it.
    test::SystemResolvConf systemServers;  // none
    test::DispatcherThread dispatcher;
    std::shared_ptr<AresLookupService> service = std::make_shared<AresLookupService>();
    std::vector<std::shared_ptr<IAsyncDNSLookup>> lookups;
    zor::test::TempDir dir;
};

TEST_F(DnsLookupServiceTest, ParseServerListKeepsTransportAddresses) {
    const struct {
        const char* text;
        Strings servers;
    } cases[] = {
        {"192.0.2.53; 198.51.100.53:5353,bogus  [2001:db8::53]:53",
         {"192.0.2.53", "198.51.100.53:5353", "[2001:db8::53]:53"}},
        {"2001:db8::53\tfe80::1%lo;;,", {"2001:db8::53", "fe80::1%lo"}},
        {"dns.example.test, 192.0.2.300", {}},
        {"", {}},
        {" ,; ", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(service->parse_server_list(c.text), c.servers) << c.text;
    }
}

// A sequence starts at the chosen group, goes up through the existing keys, wraps to the lowest
// and stops before the start comes round again. With groups 0, 2 and 3 and a start at 3 it gives
// 3, 0, 2, and the missing 1 is passed over.
TEST_F(DnsLookupServiceTest, FailoverGivesEveryGroupOneTurn) {
    const struct {
        const char* name;
        Keys groups;
        bool usePreferred;
        IDNSLookupService::ServerGroupKeys key;  // preferred or asked for
        Keys sequence;
    } cases[] = {
        {"preferred in the middle", {G0, G1, G2}, true, G1, {G1, G2, G0}},
        {"preferred first", {G0, G1, G2, G3}, true, G0, {G0, G1, G2, G3}},
        {"asked-for key, gaps", {G0, G2, G3}, false, G3, {G3, G0, G2}},
        {"single group", {G2}, false, G2, {G2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto key : c.groups) {
            service->add_to_server_group(key, "192.0.2." + std::to_string(key + 1));
        }
        if (c.usePreferred) {
            service->set_preferred_server_group(c.key);
        }
        EXPECT_EQ(Sequence(*service, c.usePreferred, c.key), c.sequence);
        // The sequence has already yielded nothing once. Asking again must not start a second
        // round.
        EXPECT_EQ(service->lookup_on_next_group(), nullptr);  // stays over
        // The cases share one service, so groups left here would join the next case's sequence.
        service->clear_server_groups();
    }
}

TEST_F(DnsLookupServiceTest, MissingGroupIsRefusedAndEndsTheSequence) {
    // Checks the message as well as the type, so that some other invalid argument does not pass
    // for the refusal.
    auto missing = [&](bool usePreferred, IDNSLookupService::ServerGroupKeys key) {
        try {
            service->new_lookup(usePreferred, key);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Server group key value is incorrect");
        }
    };
    dispatcher.Run([&] {
        missing(true, G0);  // empty service
        service->add_to_server_group(G0, "192.0.2.1");
        service->add_to_server_group(G1, "192.0.2.2");
        // Starts a valid sequence with group 1 still to come. The refused request then ends it,
        // which is why the next group is null and not group 1.
        lookups.push_back(service->new_lookup(false, G0));
        missing(false, G2);
        EXPECT_EQ(service->lookup_on_next_group(), nullptr);
    });
}

// The sequence holds up when groups vanish under it. The next one to try and the one it started
// from are both removed, and it still has to go on with 2 and 3 and then stop, although it can no
// longer meet its start.
TEST_F(DnsLookupServiceTest, RemovedGroupsLeaveTheSequence) {
    for (auto key : {G0, G1, G2, G3}) {
        service->add_to_server_group(key, "192.0.2.1");
    }
    Keys keys;
    dispatcher.Run([&] {
        lookups.push_back(service->new_lookup(false, G0));
        service->remove_server_group(G1);  // the next one
        service->remove_server_group(G0);  // the start
        for (auto lookup = service->lookup_on_next_group(); lookup;
             lookup = service->lookup_on_next_group()) {
            keys.push_back(lookup->get_server_group_key());
            lookups.push_back(lookup);
        }
    });
    EXPECT_EQ(keys, (Keys{G2, G3}));
    EXPECT_EQ(service->query_groups(), (Keys{G2, G3}));
}

// A second add for the same key replaces the list and does not extend it. Text without a usable
// address still creates the group, with an empty list. The groups are reported in key order,
// although 1 was added before 0.
TEST_F(DnsLookupServiceTest, AddReplacesTheGroupsList) {
    service->add_to_server_group(G1, "192.0.2.1, 192.0.2.2");
    service->add_to_server_group(G1, "198.51.100.1");
    service->add_to_server_group(G0, "bogus");
    EXPECT_EQ(service->get_server_group(G1), Strings{"198.51.100.1"});
    EXPECT_THAT(service->get_server_group(G0), IsEmpty());
    EXPECT_EQ(service->query_groups(), (Keys{G0, G1}));
}

// A service whose lookup objects cannot be made while `fail` is set.
class FailingService : public AresLookupService {
public:
    bool fail = false;

protected:
    // Throws before the base class makes anything, so a test can fail a chosen step and then let
    // the same step succeed.
    std::shared_ptr<IAsyncDNSLookup> CreateLookup(ServerGroupKeys key,
                                                  const ServerList& servers) override {
        if (fail) {
            throw DNSConfigFailure();
        }
        return AresLookupService::CreateLookup(key, servers);
    }
};

TEST_F(DnsLookupServiceTest, ConfigFailureLeavesTheSequenceWhereItWas) {
    FailingService failing;
    for (auto key : {G0, G1, G2}) {
        failing.add_to_server_group(key, "192.0.2.1");
    }
    dispatcher.Run([&] {
        failing.fail = true;
        // The start itself fails, so no sequence begins and the call after it has no next group to
        // offer.
        EXPECT_THROW(failing.new_lookup(false, G1), DNSConfigFailure);
        failing.fail = false;
        EXPECT_EQ(failing.lookup_on_next_group(), nullptr);

        lookups.push_back(failing.new_lookup(false, G0));
        failing.fail = true;
        EXPECT_THROW(failing.lookup_on_next_group(), DNSConfigFailure);
        failing.fail = false;
        // The failed call did not use up group 1: the retry yields it again and does not skip to
        // group 2. A position moved before the lookup was made would break this.
        auto again = failing.lookup_on_next_group();
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->get_server_group_key(), G1);
        lookups.push_back(again);
    });
    EXPECT_STREQ(DNSConfigFailure().what(),
                 "Something bad appears to have occured with the DNS configuration.  Bailing out.");
}

// One load from settings: what is stored, what the defaults file holds, and the groups, lists and
// preferred key expected afterwards.
struct Stored {
    const char* name;
    Strings settings;          // key=value pairs written before loading; "#" marks an integer
    const char* defaultsFile;  // content, or null for none
    Keys groups;
    // One list for each entry of groups, in the same order.
    std::vector<Strings> servers;
    IDNSLookupService::ServerGroupKeys preferred;
};

// Group 0 exists after every load, with an empty list if no source names any server for it. A
// stored value wins over the defaults even when nothing follows its equals sign. A preferred key
// outside the groups, such as 7, falls back to group 0, and a defaults file that cannot be parsed
// counts as having none.
TEST_F(DnsLookupServiceTest, LoadsGroupsFromSettingsAndDefaults) {
    const std::string defaults =
        R"({ "DefaultDNS": "192.0.2.53, 2001:db8::53", "FallbackDNS_1": "198.51.100.53" })";
    const Stored cases[] = {
        {"empty store, no defaults", {}, nullptr, {G0}, {{}}, G0},
        {"empty store, packaged defaults",
         {},
         defaults.c_str(),
         {G0, G1},
         {{"192.0.2.53", "2001:db8::53"}, {"198.51.100.53"}},
         G0},
        {"stored values win over defaults",
         {"DefaultDNS=", "FallbackDNS_1=192.0.2.7", "FallbackDNS_3=192.0.2.9:5353",
          "#PreferredDNSServerGroup=3"},
         defaults.c_str(),
         {G0, G1, G3},
         {{}, {"192.0.2.7"}, {"192.0.2.9:5353"}},
         G3},
        {"preferred out of range", {"#PreferredDNSServerGroup=7"}, nullptr, {G0}, {{}}, G0},
        {"unreadable defaults", {}, "{ not json", {G0}, {{}}, G0},
    };
    // The same service loads each case in turn, so these checks also show that a load replaces the
    // earlier groups: group 3 of the third case is gone in the fourth.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The position in the table names the file, 0.conf for the first case, so each case starts
        // with a store of its own.
        std::string store = dir.Path() + "/" + std::to_string(&c - cases) + ".conf";
        auto settings = base::SettingsIO::CreateFileSettingsIO(store);
        long error = 0;
        for (const auto& pair : c.settings) {
            auto eq = pair.find('=');
            // The mark is cut off before writing: #PreferredDNSServerGroup=3 is stored as the
            // integer 3 under PreferredDNSServerGroup.
            if (pair[0] == '#') {
                settings.WriteLong(pair.substr(1, eq - 1), std::stol(pair.substr(eq + 1)), error);
            } else {
                settings.WriteString(pair.substr(0, eq), pair.substr(eq + 1), error);
            }
        }
        AresLookupService::SetDefaultsFile(
            c.defaultsFile ? dir.Write("defaults.json", c.defaultsFile) : "");

        service->deserialize(settings);
        EXPECT_EQ(service->query_groups(), c.groups);
        for (std::size_t i = 0; i < c.groups.size() && i < c.servers.size(); ++i) {
            EXPECT_EQ(service->get_server_group(c.groups[i]), c.servers[i]) << c.groups[i];
        }
        EXPECT_EQ(service->get_preferred_server_group(), c.preferred);
        // Loading does not start a sequence; new_lookup has to come first.
        EXPECT_EQ(service->lookup_on_next_group(), nullptr);
    }
    // The path is set for the whole process and the file goes away with this test's directory, so
    // it must not stay set for later tests.
    AresLookupService::SetDefaultsFile("");
}

TEST_F(DnsLookupServiceTest, SavesWithoutBlanks) {
    AresLookupService::SetDefaultsFile("");
    auto settings = base::SettingsIO::CreateFileSettingsIO(dir.Path() + "/settings.conf");
    service->deserialize(settings);  // group 0, empty
    // The service writes through the copy and the checks read through the first object, so both
    // must stand for the same store.
    base::SettingsIO copy = settings;
    service->serialize(copy);
    EXPECT_TRUE(settings.IsValueExist("DefaultDNS"));
    // The fallback values x and -1 differ from what is expected, so a missing entry cannot pass
    // for a stored one.
    EXPECT_EQ(settings.ReadString("DefaultDNS", "x"), "");
    EXPECT_FALSE(settings.IsValueExist("FallbackDNS_1"));
    EXPECT_EQ(settings.ReadLong("PreferredDNSServerGroup", -1), 0);

    // Entries are written back joined by single commas, whatever separated them on input. Ports
    // and brackets are kept, also for the usual port 53.
    service->add_to_server_group(G0, "192.0.2.53 ; 2001:db8::53");
    service->add_to_server_group(G2, "[2001:db8::54]:5353 198.51.100.53:53");
    service->set_preferred_server_group(G2);
    service->serialize(settings);
    EXPECT_EQ(settings.ReadString("DefaultDNS", ""), "192.0.2.53,2001:db8::53");
    EXPECT_EQ(settings.ReadString("FallbackDNS_2", ""), "[2001:db8::54]:5353,198.51.100.53:53");
    EXPECT_EQ(settings.ReadLong("PreferredDNSServerGroup", -1), 2);
}

// Runs the failover against a real server. Group 0 points to a port that refuses, group 1 to the
// server, and group 2 is there only to show where the later sequence continues.
TEST_F(DnsLookupServiceTest, PreferredGroupFollowsTheGroupThatAnswered) {
    test::Dnsmasq server({"--host-record=sip1.example.test,192.0.2.10"});
    ASSERT_TRUE(server.Running());
    service->add_to_server_group(G0, test::ClosedEntry());  // refuses at once
    service->add_to_server_group(G1, server.Entry());
    service->add_to_server_group(G2, "192.0.2.1");

    // The caller's loop: next group while lookups fail, then prefer the one
    // that answered.
    test::RecordingListener first, second;
    // Used from the dispatcher thread but declared here, so it outlives each of the calls. Its
    // last reference must not end on this thread, which is why a copy is stored before it is
    // replaced or goes out of scope.
    std::shared_ptr<IAsyncDNSLookup> lookup;
    dispatcher.Run([&] {
        lookup = service->new_lookup(true);
        lookup->lookup_host_name("sip1.example.test", &first, AF_INET);
    });
    // The answer arrives on the dispatcher thread. Results may be read only once the listener has
    // reported one.
    ASSERT_TRUE(first.WaitFor(1, test::kAnswerTime));
    EXPECT_FALSE(first.Results()[0].ok);
    EXPECT_EQ(first.Results()[0].error, LookupError::connection_refused);
    dispatcher.Run([&] {
        lookups.push_back(lookup);
        lookup = service->lookup_on_next_group();
        lookup->lookup_host_name("sip1.example.test", &second, AF_INET);
    });
    ASSERT_TRUE(second.WaitFor(1, test::kAnswerTime));
    ASSERT_TRUE(second.Results()[0].ok);
    EXPECT_EQ(second.Results()[0].addresses, Strings{"192.0.2.10"});
    dispatcher.Run([&] {
        // The group comes from the lookup that answered, so the caller needs no record of how many
        // groups failed before it.
        service->set_preferred_server_group(lookup->get_server_group_key());
        lookups.push_back(lookup);
    });
    // A new sequence now begins at group 1, and the refusing group 0 comes last.
    EXPECT_EQ(Sequence(*service, true), (Keys{G1, G2, G0}));

    // The key survives saving and loading.
    AresLookupService::SetDefaultsFile("");
    auto settings = base::SettingsIO::CreateFileSettingsIO(dir.Path() + "/settings.conf");
    service->serialize(settings);
    // A second service reads the file through its own settings object, so nothing can be carried
    // over in memory.
    auto reloaded = std::make_shared<AresLookupService>();
    reloaded->deserialize(base::SettingsIO::CreateFileSettingsIO(dir.Path() + "/settings.conf"));
    EXPECT_EQ(reloaded->get_preferred_server_group(), G1);
    EXPECT_EQ(reloaded->get_server_group(G1), Strings{server.Entry()});
    EXPECT_EQ(Sequence(*reloaded, true), (Keys{G1, G2, G0}));
}

TEST_F(DnsLookupServiceTest, OneSharedInstanceUntilReleased) {
    auto first = AresLookupService::get_instance();
    EXPECT_EQ(AresLookupService::get_instance(), first);
    AresLookupService::release_instance();
    auto second = AresLookupService::get_instance();
    // The first instance is still held here, so its address cannot be used again and different
    // pointers do prove a new object.
    EXPECT_NE(second, first);
    EXPECT_THAT(second->query_groups(), IsEmpty());
    // Leaves no shared instance behind for the tests that follow.
    AresLookupService::release_instance();
}

}  // namespace
}  // namespace zor::net::dns
