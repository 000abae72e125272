/*
 * Checks the message value type: what its constructors and setters store, how a line end is added
 * to the payload, how a target list is replaced and how identifiers are handed out. The first
 * three tests work on local objects and do not depend on each other. The last one draws from a
 * process-wide counter, so any other thread calling gen_id during its single-threaded walk would
 * break the expected sequence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "zor/t140/message.h"

namespace {

using t140::message;
using t140::target_group;

TEST(T140Message, DefaultIsEmpty) {
    const message m;
    EXPECT_EQ(m.id(), 0);
    EXPECT_EQ(m.flags(), 0u);
    EXPECT_EQ(m.type(), t140::msg_type{});
    EXPECT_EQ(m.source(), "");
    EXPECT_TRUE(m.targets().empty());
    EXPECT_EQ(m.payload(), "");
}

TEST(T140Message, ConstructorsAndLineEnd) {
    const target_group two(std::list<std::string>{"alice", "bob"});
    std::string moved = "hi";
    // The last argument asks for a line end: "hi" plus CR and LF gives the four bytes checked
    // below. The text is moved in here, while b and d pass a const string.
    const message a(7, t140::msg_type{3}, "carol", two, std::move(moved), true);
    EXPECT_EQ(a.id(), 7);
    EXPECT_EQ(a.type(), t140::msg_type{3});
    EXPECT_EQ(a.source(), "carol");
    EXPECT_EQ(a.targets(), two);
    EXPECT_EQ(a.payload(), "hi\r\n");
    EXPECT_EQ(a.payload().size(), 4u);
    EXPECT_EQ(a.flags(), 0u);

    const std::string text = "hi";
    const message b(8, t140::msg_type{1}, "carol", two, text, false);
    EXPECT_EQ(b.payload(), "hi");
    const message c(9, "dave", std::string("ok"), true);
    EXPECT_EQ(c.payload(), "ok\r\n");
    EXPECT_EQ(c.type(), t140::msg_type{});
    EXPECT_TRUE(c.targets().empty());
    const message d(10, "dave", text, false);
    EXPECT_EQ(d.payload(), "hi");
    EXPECT_EQ(d.source(), "dave");

    message e(11, "erin", text, false);
    e.payload("bye", true);
    EXPECT_EQ(e.payload(), "bye\r\n");
    // An empty text without a line end must clear the earlier "bye\r\n" rather than leave it in
    // place.
    e.payload("", false);
    EXPECT_EQ(e.payload(), "");
    e.type(t140::msg_type{5});
    e.source("frank");
    e.flags(message::edit_flag);
    message moved_to(std::move(e));
    EXPECT_EQ(moved_to.id(), 11);
    EXPECT_EQ(moved_to.type(), t140::msg_type{5});
    EXPECT_EQ(moved_to.source(), "frank");
    EXPECT_EQ(moved_to.flags(), message::edit_flag);
    message assigned;
    assigned = std::move(moved_to);
    EXPECT_EQ(assigned.id(), 11);
}

TEST(T140Message, TargetsShrinkAndGrow) {
    message m(1, t140::msg_type{}, "x", target_group(std::list<std::string>{"a", "b", "c"}),
              std::string("t"), false);
    // Going from three names to one and then to four would expose leftovers of a longer list or a
    // lost tail.
    m.targets(target_group(std::list<std::string>{"d"}));
    EXPECT_EQ(m.targets().names(), (std::list<std::string>{"d"}));
    m.targets(target_group(std::list<std::string>{"e", "f", "g", "h"}));
    EXPECT_EQ(m.targets().names(), (std::list<std::string>{"e", "f", "g", "h"}));
    // Self-assignment: the four names must survive even if the getter refers to the list being
    // overwritten.
    m.targets(m.targets());
    EXPECT_EQ(m.targets().names(), (std::list<std::string>{"e", "f", "g", "h"}));
    m.targets(target_group::everyone);
    EXPECT_TRUE(m.targets().empty());
    EXPECT_TRUE(target_group::everyone.empty());
}

// One test owns the process-wide counter: it walks a whole cycle, so its
// checks hold wherever the counter started.
TEST(T140Message, IdentifiersCycleThroughOneTo65535) {
    const int first = message::gen_id();
    ASSERT_GE(first, 1);
    ASSERT_LE(first, 65535);
    int previous = first;
    for (int i = 0; i < 65535; ++i) {
        const int id = message::gen_id();
        // The successor of 65535 is 1, so 0, the identifier of a default message, never appears.
        ASSERT_EQ(id, previous == 65535 ? 1 : previous + 1);
        previous = id;
    }
    EXPECT_EQ(previous, first);

    // From several threads at once: every value of a cycle exactly once.
    std::vector<std::vector<int>> taken(4);
    std::vector<std::thread> threads;
    for (auto& ids : taken) {
        threads.emplace_back([&ids] {
            // 65535 / 5 is 13107, so four threads draw 52428 identifiers, less than one cycle. A
            // repeated value is therefore a real duplicate and not a wraparound.
            for (int i = 0; i < 65535 / 5; ++i) {
                ids.push_back(message::gen_id());
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::set<int> all;
    for (const auto& ids : taken) {
        for (int id : ids) {
            ASSERT_GE(id, 1);
            ASSERT_LE(id, 65535);
            all.insert(id);
        }
    }
    EXPECT_EQ(all.size(), 4u * (65535 / 5));
}

}  // namespace
