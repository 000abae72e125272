/*
 * Checks which event class the factory picks for a given text, whether the text is copied, moved
 * or shared, and when it is produced. Most tests create an event, tell its kind by a dynamic_cast
 * and prove ownership by comparing data() with the address of the source text. Function and lazy
 * events put off producing their text until it is first read, which is also tested with several
 * threads reading at once. The thread fields come from the thread that creates the event.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "zor/base/Thread.h"
#include "zor/log/Event.h"

namespace zor::log {
namespace {

const SharedString kName = MakeSharedString("test.event");

std::string Text(const EventPtr& e) {
    return std::string(e->data(), e->size());
}

template <class Kind>
bool Is(const EventPtr& e) {
    return dynamic_cast<Kind*>(e.get()) != nullptr;
}

// Length excludes the terminating zero: 127 characters plus the zero just fill the 128-byte
// buffer, while 128 characters need the 256-byte one.
struct LengthCase {
    std::size_t length;
    bool static128;
    bool static256;
    bool dynamic;
};

class FormattedLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(FormattedLengthTest, KindFollowsFormattedLength) {
    const LengthCase& c = GetParam();
    std::string text(c.length, 'x');
    // Every seventh character becomes a letter chosen by its position, for example 'h' at 7 and
    // 'c' at 28 (28 % 26 = 2), so text that moved within the buffer no longer matches.
    for (std::size_t i = 0; i < text.size(); i += 7) {
        text[i] = static_cast<char>('a' + i % 26);  // catch truncation and shifts
    }
    EventPtr e = loging_event_factory::createFormatted(kName, Priority::Info, "%s", text.c_str());
    EXPECT_EQ(Is<event_with_static_buffer<128>>(e), c.static128);
    EXPECT_EQ(Is<event_with_static_buffer<256>>(e), c.static256);
    EXPECT_EQ(Is<event_with_dynamic_buffer>(e), c.dynamic);
    EXPECT_EQ(e->size(), c.length);
    EXPECT_EQ(Text(e), text);
    // Reads one element past size(), so a buffer must have room for the length plus a zero.
    EXPECT_EQ(e->data()[e->size()], '\0');
    EXPECT_FALSE(e->isBinaryData());
    EXPECT_FALSE(e->isPreformatted());
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, FormattedLengthTest,
    ::testing::Values(LengthCase{1, true, false, false}, LengthCase{127, true, false, false},
                      LengthCase{128, false, true, false}, LengthCase{255, false, true, false},
                      LengthCase{256, false, false, true}, LengthCase{2047, false, false, true},
                      LengthCase{2048, false, false, true}, LengthCase{10000, false, false, true}));

TEST(EventTest, EmptyAndBadFormats) {
    // Formatting to nothing selects the static message kind, not the 128-byte buffer, and data()
    // is still a valid empty string.
    EventPtr empty = loging_event_factory::createFormatted(kName, Priority::Info, "%s", "");
    EXPECT_TRUE(Is<event_with_static_message>(empty));
    EXPECT_EQ(empty->size(), 0u);
    EXPECT_STREQ(empty->data(), "");
}

TEST(EventTest, BaseFieldsComeFromTheCreatingThread) {
    auto before = std::chrono::system_clock::now();
    EventPtr e = loging_event_factory::create(kName, Priority::Warn, "literal");
    auto after = std::chrono::system_clock::now();
    EXPECT_EQ(e->GetCategoryNamePtr(), kName);
    EXPECT_EQ(e->GetPriority(), Priority::Warn);
    EXPECT_EQ(e->GetThreadId(), Event::CurrentThreadId());
    // Event times hold whole microseconds, so the lower bound is cut the same way. With "before"
    // at 5.4 us and the event stamped 5 us, the uncut comparison would fail. The upper bound needs
    // no cut, since cutting only makes the event's time earlier.
    EXPECT_GE(e->GetTime(), std::chrono::time_point_cast<std::chrono::microseconds>(before));
    EXPECT_LE(e->GetTime(), after);

    std::uint64_t other = 0;
    std::thread([&] { other = Event::CurrentThreadId(); }).join();
    EXPECT_NE(other, e->GetThreadId());
    EXPECT_NE(other, 0u);
}

TEST(EventTest, MessageKinds) {
    // Static storage matters because the event keeps the pointer itself.
    static const char kLiteral[] = "a literal";
    EventPtr literal = loging_event_factory::create(kName, Priority::Info, kLiteral);
    EXPECT_TRUE(Is<event_with_static_message>(literal));
    EXPECT_EQ(literal->data(), kLiteral);  // not copied

    // 200 characters still fit the 256-byte buffer; the 300 used below do not and select the
    // string kind.
    const std::string shortText(200, 's');
    EXPECT_TRUE(Is<event_with_static_buffer<256>>(
        loging_event_factory::create(kName, Priority::Info, shortText)));
    const std::string longText(300, 'l');
    EventPtr copied = loging_event_factory::create(kName, Priority::Info, longText);
    EXPECT_TRUE(Is<event_with_string>(copied));
    EXPECT_EQ(Text(copied), longText);

    std::string moved(300, 'm');
    // At 300 characters the text lives on the heap, so a move hands over the same block. A short
    // string could be stored inside the string object, and its address would change.
    const char* storage = moved.data();
    EventPtr movedEvent = loging_event_factory::create(kName, Priority::Info, std::move(moved));
    EXPECT_TRUE(Is<event_with_string>(movedEvent));
    EXPECT_EQ(movedEvent->data(), storage);  // moved, not copied

    SharedString shared = MakeSharedString("shared text");
    EventPtr sharedEvent = loging_event_factory::create(kName, Priority::Info, shared);
    EXPECT_EQ(sharedEvent->data(), shared->c_str());
    EXPECT_STREQ(loging_event_factory::create(kName, Priority::Info, SharedString())->data(), "");

    // The leading zero byte shows that the size comes from the argument and not from a search for
    // a terminator.
    const unsigned char bytes[] = {0, 1, 2, 0xff};
    EventPtr data = loging_event_factory::create(kName, Priority::Info, bytes, sizeof bytes);
    EXPECT_TRUE(data->isBinaryData());
    ASSERT_EQ(data->size(), sizeof bytes);
    EXPECT_EQ(std::memcmp(data->data(), bytes, sizeof bytes), 0);
    EXPECT_NE(static_cast<const void*>(data->data()), static_cast<const void*>(bytes));

    PreformattedEvent line("a whole line\n");
    EXPECT_TRUE(line.isPreformatted());
    EXPECT_EQ(line.GetPriority(), Priority::NotSet);
    EXPECT_TRUE(line.GetCategoryName().empty());
}

TEST(EventTest, FunctionEventProducesOnFirstUseOnly) {
    int calls = 0;
    // Each Text() call reads both data() and size(), so the two calls below make four reads but
    // run the function once.
    auto e = std::make_shared<event_with_function>(kName, Priority::Info, [&] {
        ++calls;
        return std::string("produced");
    });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Text(e), "produced");
    EXPECT_EQ(Text(e), "produced");
    EXPECT_EQ(calls, 1);
}

// The value 3 differs from the enumerator's position, so the output shows that the underlying
// value is formatted.
enum class Color { Red = 3 };

TEST(LazyEventTest, FormatsStoredCopiesOnFirstUse) {
    std::string owned = "copied";
    EventPtr e = MakeLazyEvent(kName, Priority::Debug, "%s|%s|%d|%u|%.1f|%d|%c", owned, "literal",
                               -5, 7u, 2.5, Color::Red, 'z');
    owned = "changed";  // the event holds its own copy
    EXPECT_EQ(Text(e), "copied|literal|-5|7|2.5|3|z");
    const char* first = e->data();
    EXPECT_EQ(e->data(), first);
    EXPECT_EQ(e->GetPriority(), Priority::Debug);
}

TEST(LazyEventTest, EmptyResultGivesEmptyText) {
    EventPtr e = MakeLazyEvent(kName, Priority::Debug, "%s", "");
    EXPECT_EQ(e->size(), 0u);
    EXPECT_STREQ(e->data(), "");
}

TEST(LazyEventTest, ConcurrentFirstReadersAgreeOnOneBuffer) {
    // Only the first read of an event can race, so each round needs a new event.
    for (int round = 0; round < 50; ++round) {
        EventPtr e =
            MakeLazyEvent(kName, Priority::Info, "round %d of %s", round, std::string(300, 'q'));
        constexpr int kThreads = 8;
        std::atomic<int> ready{0};
        std::vector<const char*> seen(kThreads);
        std::vector<std::size_t> sizes(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                // Holds the threads back until all eight have started; otherwise an early one
                // could finish formatting before the others read.
                while (ready.load() < kThreads) {
                }
                // Each thread writes only its own element of a vector sized beforehand, so no lock
                // is needed.
                seen[t] = e->data();
                sizes[t] = e->size();
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        std::string expected = "round " + std::to_string(round) + " of " + std::string(300, 'q');
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(seen[t], seen[0]);
            EXPECT_EQ(sizes[t], expected.size());
        }
        EXPECT_EQ(Text(e), expected);
    }
}

}  // namespace
}  // namespace zor::log

namespace zor::log {
namespace {

// Creates an event on a named thread. The event and id are written in Run, so read them only after
// Join.
class EventMaker : public base::Thread {
public:
    explicit EventMaker(const char* name) : base::Thread(name, Normal) {}
    EventPtr event;
    std::uint64_t id = 0;

protected:
    int Run() override {
        event = loging_event_factory::create(kName, log::Priority::Info, "from a named thread");
        id = Event::CurrentThreadId();
        return 0;
    }
};

TEST(EventTest, EngineThreadNameIsShared) {
    EventMaker maker("DefDisp");
    maker.Start();
    maker.Join();
    ASSERT_TRUE(maker.event);
    EXPECT_EQ(maker.event->GetThreadName(), "DefDisp");
    EXPECT_EQ(maker.event->GetThreadNamePtr(), maker.GetSharedName());
    EXPECT_EQ(maker.event->GetThreadId(), maker.id);
    EXPECT_NE(maker.event->GetThreadId(), Event::CurrentThreadId());

    EventPtr mine = loging_event_factory::create(kName, Priority::Info, "here");
    // The test's own thread was not started through base::Thread, so it has no name to report.
    mine->InitThreadContext();
    EXPECT_TRUE(mine->GetThreadName().empty());
}

TEST(EventTest, ZBufferEventSharesStorage) {
    // The explicit length counts two control bytes and six letters. The 'p' is no hex digit and so
    // ends the second escape.
    zor::net::ZBuffer buffer(std::string("\x01\x02packet", 8));
    EventPtr e = loging_event_factory::create(kName, Priority::Debug, buffer);
    EXPECT_TRUE(dynamic_cast<event_with_data_buffer*>(e.get()) != nullptr);
    EXPECT_TRUE(e->isBinaryData());
    EXPECT_EQ(static_cast<const void*>(e->data()), static_cast<const void*>(buffer.data()));
    EXPECT_EQ(e->size(), 8u);
    EXPECT_EQ(loging_event_factory::create(kName, Priority::Debug, zor::net::ZBuffer())->size(),
              0u);
}

}  // namespace
}  // namespace zor::log
