#include "FilterGraphs/sinks/text_history.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "zor/log/Category.h"
#include "zor/medialib/mem_block.h"
#include "zor/t140/message.h"

namespace FilterGraphs::sinks {
namespace {

using zor::medialib::Error;

struct Event {
    char kind;  // 'n' new, 'e' edited
    std::string source;
    int id;
    std::string text;
    friend bool operator==(const Event&, const Event&) = default;
};

std::ostream& operator<<(std::ostream& os, const Event& e) {
    return os << e.kind << '(' << e.source << ',' << e.id << ",\"" << e.text << "\")";
}

class TextHistoryTest : public ::testing::Test {
protected:
    zor::log::Category m_category{"test.text_history"};
    text_history m_history{m_category};
    std::vector<Event> m_events;

    void SetUp() override {
        m_history.connect(new_incoming_message_tag{},
                          [this](const std::string& s, int id, const std::string& t) {
                              m_events.push_back({'n', s, id, t});
                          });
        m_history.connect(incoming_message_edited_tag{},
                          [this](const std::string& s, int id, const std::string& t) {
                              m_events.push_back({'e', s, id, t});
                          });
    }

    Error Receive(int id, const std::string& source, const std::string& text,
                  std::uint32_t flags = 0) {
        t140::message msg(id, source, text, false);
        msg.flags(flags);
        mem_block block;
        block.data = reinterpret_cast<std::uint8_t*>(&msg);
        return m_history.OnFrame(nullptr, &block);
    }
};

// Which event a message raises depends on (author, id) and the text, except
// that an unflagged copy never undoes a flagged edit.
TEST_F(TextHistoryTest, EventsFollowAuthorIdAndText) {
    struct Case {
        int id;
        const char* source;
        const char* text;
        std::uint32_t flags;
        Error result;
        std::vector<Event> raised;
    };
    const std::vector<Case> cases = {
        {7, "alice", "hi", 0, Error::Success, {{'n', "alice", 7, "hi"}}},
        // the same again: a duplicate, nothing raised
        {7, "alice", "hi", 0, Error::NotPassedOn, {}},
        // same author and id, new text: an edit, flag or not
        {7, "alice", "hello", 0, Error::Success, {{'e', "alice", 7, "hello"}}},
        {7,
         "alice",
         "hello!",
         t140::message::edit_flag,
         Error::Success,
         {{'e', "alice", 7, "hello!"}}},
        // the same id from another author is another message, even flagged
        {7, "bob", "yo", t140::message::edit_flag, Error::Success, {{'n', "bob", 7, "yo"}}},
        // and bob's edit leaves alice's message alone
        {7, "bob", "yo!", t140::message::edit_flag, Error::Success, {{'e', "bob", 7, "yo!"}}},
        {8, "alice", "", 0, Error::Success, {{'n', "alice", 8, ""}}},
        // an edit that overtook its original stands; the original, unflagged,
        // arrives after it and changes nothing
        {9,
         "alice",
         "typo fixed",
         t140::message::edit_flag,
         Error::Success,
         {{'n', "alice", 9, "typo fixed"}}},
        {9, "alice", "typo", 0, Error::NotPassedOn, {}},
        {9,
         "alice",
         "typo fixed!",
         t140::message::edit_flag,
         Error::Success,
         {{'e', "alice", 9, "typo fixed!"}}},
        {9, "alice", "typo", 0, Error::NotPassedOn, {}},
    };
    for (const Case& c : cases) {
        m_events.clear();
        EXPECT_EQ(Receive(c.id, c.source, c.text, c.flags), c.result) << c.source << c.id << c.text;
        EXPECT_EQ(m_events, c.raised) << c.source << c.id << c.text;
    }
    ASSERT_NE(m_history.find("alice", 7), nullptr);
    EXPECT_EQ(*m_history.find("alice", 7), "hello!");
    EXPECT_EQ(*m_history.find("bob", 7), "yo!");
    EXPECT_EQ(*m_history.find("alice", 9), "typo fixed!");
    EXPECT_EQ(m_history.size(), 4u);
}

TEST_F(TextHistoryTest, EmptyFrameIsIgnored) {
    mem_block block;
    EXPECT_EQ(m_history.OnFrame(nullptr, &block), Error::Success);
    EXPECT_TRUE(m_events.empty());
    EXPECT_EQ(m_history.size(), 0u);
}

// Point to point the far end is the author, whatever source it writes; an
// edit sent under another wire source still matches.
TEST_F(TextHistoryTest, RemoteSourceIsTheAuthorOfEveryMessage) {
    m_history.set_remote_source("peer");
    Receive(3, "mallory", "one");
    Receive(3, "", "two", t140::message::edit_flag);
    m_history.set_remote_source("");
    Receive(4, "relayed", "three");
    const std::vector<Event> expected = {
        {'n', "peer", 3, "one"}, {'e', "peer", 3, "two"}, {'n', "relayed", 4, "three"}};
    EXPECT_EQ(m_events, expected);
}

TEST_F(TextHistoryTest, HoldsAtMostTheCapOldestGoingFirst) {
    const int cap = static_cast<int>(text_history::kMaxMessages);
    for (int id = 1; id <= cap; ++id) {
        Receive(id, "a", "t");
    }
    EXPECT_EQ(m_history.size(), text_history::kMaxMessages);
    // An edit does not renew a message's place.
    Receive(1, "a", "edited");
    Receive(cap + 1, "a", "t");
    EXPECT_EQ(m_history.size(), text_history::kMaxMessages);
    EXPECT_EQ(m_history.find("a", 1), nullptr);
    EXPECT_NE(m_history.find("a", 2), nullptr);
    // The evicted one comes back as new.
    m_events.clear();
    Receive(1, "a", "edited");
    ASSERT_EQ(m_events.size(), 1u);
    EXPECT_EQ(m_events[0].kind, 'n');
    EXPECT_EQ(m_history.find("a", 2), nullptr);
}

}  // namespace
}  // namespace FilterGraphs::sinks
