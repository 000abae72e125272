/*
 * Exercises the syslog appender in two ways: formatting and configuration are checked without
 * traffic, and the fixture's cases send real datagrams to a peer bound to port 514 on loopback.
 * The latter enter the network first, since binding that port depends on it, then bind the
 * receiver, then build the appender from JSON text. Events go in through Append, SyncLogger
 * follows, and only then is the receiver read. Expected datagrams start with a number in angle
 * brackets and the tag "log: ", both added by the policy.
 */
#include "zor/net/log/SyslogPolicy.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "IsolatedNetwork.h"
#include "JsonText.h"
#include "UdpPeer.h"
#include "zor/base/json/Value.h"
#include "zor/log/Appender.h"
#include "zor/log/Event.h"
#include "zor/log/ThreadAppender.h"

namespace zor::log {
namespace {

using net::inet_address;
using net::test::IsolatedNetwork;
using net::test::UdpPeer;
using zor::test::ParseJson;

using SyslogAppender = ThreadAppender<SyslogPolicy>;

// Returns null both when the factory yields nothing and when it yields an appender of another
// type. In the second case the base pointer still owns the object and destroys it on return.
std::unique_ptr<SyslogAppender> MakeSyslog(const std::string& config) {
    std::unique_ptr<Appender> appender = AppenderFactory::create(ParseJson(config));
    auto* syslog = dynamic_cast<SyslogAppender*>(appender.get());
    if (syslog == nullptr) {
        return nullptr;
    }
    // Ownership moves to the derived pointer only after the cast has succeeded. Without the
    // release, two unique_ptrs would delete the same object.
    appender.release();
    return std::unique_ptr<SyslogAppender>(syslog);
}

EventPtr At(Priority priority, std::string text) {
    return std::make_shared<event_with_string>(MakeSharedString("test.syslog"), priority,
                                               std::move(text));
}

// Port 514 is privileged: the test runs in a network namespace of its own
// where it may bind it. Where namespaces are refused, root binds the real
// 127.0.0.1:514, one test at a time.
class SyslogReceiverTest : public ::testing::Test {
protected:
    // False when the body must not go on (ran in a child, or skipped).
    bool EnterNetwork() {
        // The child process comes through this method as well, so its branch has to stand first:
        // it prepares the network and lets the body run instead of starting another child.
        if (IsolatedNetwork::InChild()) {
            std::string reason;
            if (!IsolatedNetwork::PrepareChild({}, reason)) {
                m_skipReason = reason;
                return false;
            }
            return true;
        }
        const IsolatedNetwork::Result result = IsolatedNetwork::RunCurrentTestInChild();
        // The child has already run the body. The parent returns false with m_skipReason left
        // empty, which the macro takes as a plain return and not as a skip.
        if (!result.skipped) {
            return false;
        }
        if (geteuid() != 0) {
            m_skipReason = result.reason + "; not root, so port 514 is out of reach";
            return false;
        }
        // The exclusive flock blocks until its holder lets go, so test processes queue for the one
        // real port. O_CLOEXEC keeps the descriptor out of executed programs, which could
        // otherwise hold the lock longer than the test.
        m_lock = ::open("/tmp/velmora-syslog-514.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (m_lock < 0 || ::flock(m_lock, LOCK_EX) != 0) {
            m_skipReason = "cannot lock /tmp/velmora-syslog-514.lock";
            return false;
        }
        return true;
    }
    // Closing the descriptor drops the lock. It stays -1 when the test ran in a child or was
    // skipped before the file was opened.
    void TearDown() override {
        if (m_lock >= 0) {
            ::close(m_lock);
        }
    }

    std::string m_skipReason;
    int m_lock = -1;
};

// A macro, because both the skip and the return have to leave the test body itself; inside a
// helper function they would leave only the helper.
#define ENTER_SYSLOG_NETWORK()                \
    do {                                      \
        if (!EnterNetwork()) {                \
            if (!m_skipReason.empty()) {      \
                GTEST_SKIP() << m_skipReason; \
            }                                 \
            return;                           \
        }                                     \
    } while (false)

TEST(SyslogPolicyTest, DatagramCarriesTheSyslogPriorityOfUserLevelMessages) {
    struct Case {
        Priority priority;
        const char* prefix;
    };
    // The number is facility times 8 plus severity, with facility 1 for user messages: Error has
    // severity 3, so 8 + 3 = 11. Both ends are clamped: None shares 9 with Fatal, while Trace and
    // NotSet share 15 with Debug.
    const Case cases[] = {
        {Priority::None, "<9> log: "},      {Priority::Fatal, "<9> log: "},
        {Priority::Critical, "<10> log: "}, {Priority::Error, "<11> log: "},
        {Priority::Warn, "<12> log: "},     {Priority::Notice, "<13> log: "},
        {Priority::Info, "<14> log: "},     {Priority::Debug, "<15> log: "},
        {Priority::Trace, "<15> log: "},    {Priority::NotSet, "<15> log: "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SyslogPolicy::FormatDatagram(c.priority, "line\n"),
                  std::string(c.prefix) + "line\n")
            << c.priority.GetPriorityName();
    }
}

TEST(SyslogPolicyTest, LongDatagramsAreCutTo768BytesEndingInDots) {
    // The prefix takes 10 bytes, so 758 bytes of text fill the 768 exactly and pass uncut: the
    // limit is inclusive.
    const std::string prefix = "<11> log: ";
    const std::string fits(SyslogPolicy::kMaxDatagram - prefix.size(), 'a');
    EXPECT_EQ(SyslogPolicy::FormatDatagram(Priority::Error, fits), prefix + fits);

    const std::string over = fits + "b";
    const std::string cut = SyslogPolicy::FormatDatagram(Priority::Error, over);
    ASSERT_EQ(cut.size(), 768u);
    EXPECT_EQ(cut, prefix + fits.substr(0, fits.size() - 3) + "...");
}

TEST(SyslogPolicyTest, AddressIsRequiredAndItsPortIgnored) {
    EXPECT_FALSE(MakeSyslog(R"({"type":"syslog"})"));
    EXPECT_FALSE(MakeSyslog(R"({"type":"syslog","address":"syslog.example.com"})"));
    EXPECT_FALSE(MakeSyslog(R"({"type":"syslog","address":5})"));

    // The key is matched without regard to case. Port 9000 gives way to 514, and both the thread
    // name and the reported configuration carry the bare address.
    auto v4 = MakeSyslog(R"({"type":"syslog","ADDRESS":"192.0.2.7:9000"})");
    ASSERT_TRUE(v4);
    EXPECT_EQ(v4->GetDestination(), inet_address::from_string("192.0.2.7:514"));
    EXPECT_EQ(v4->getThreadName(), "Syslog-192.0.2.7");
    EXPECT_STREQ(v4->getType(), "syslog");
    const base::json::Object config = v4->getConfiguration();
    EXPECT_EQ(config.get("address").asString().get(), "192.0.2.7");
    EXPECT_EQ(config.get("type").asString().get(), "syslog");

    auto v6 = MakeSyslog(R"({"type":"syslog","address":"[2001:db8::5]:77"})");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->GetDestination(), inet_address::from_string("[2001:db8::5]:514"));
}

TEST_F(SyslogReceiverTest, LinesArriveOnPort514WithTheirSeverity) {
    ENTER_SYSLOG_NETWORK();
    UdpPeer receiver(inet_address::from_string("127.0.0.1:514"));
    auto appender =
        MakeSyslog(R"({"type":"syslog","address":"127.0.0.1:5140","priority":"trace"})");
    ASSERT_TRUE(appender);
    ASSERT_TRUE(appender->IsOpen());

    appender->Append(At(Priority::Error, "disk on fire"));
    appender->Append(At(Priority::Info, "all quiet"));
    appender->Append(std::make_shared<PreformattedEvent>("raw line\n"));
    appender->SyncLogger();

    struct Expected {
        const char* prefix;
        const char* message;
    };
    const Expected expected[] = {{"<11> log: ", "disk on fire\n"},
                                 {"<14> log: ", "all quiet\n"},
                                 {"<15> log: ", "raw line\n"}};
    for (const Expected& e : expected) {
        const std::optional<UdpPeer::Datagram> d = receiver.Receive();
        ASSERT_TRUE(d) << e.message;
        // Searching backwards from position 0 can match only at the start. Only the two ends of
        // the datagram are compared, so text between prefix and message does not matter.
        EXPECT_EQ(d->bytes.rfind(e.prefix, 0), 0u) << d->bytes;
        EXPECT_TRUE(d->bytes.ends_with(e.message)) << d->bytes;
        // An ephemeral source port of the destination's family.
        EXPECT_TRUE(d->from.is_v4());
        EXPECT_NE(d->from.port(), 515);
        EXPECT_NE(d->from.port(), 0);
    }
    EXPECT_FALSE(receiver.Receive(200)) << "one datagram per line";
}

TEST_F(SyslogReceiverTest, An800ByteLineArrivesAs768BytesEndingInDots) {
    ENTER_SYSLOG_NETWORK();
    UdpPeer receiver(inet_address::from_string("127.0.0.1:514"));
    auto appender = MakeSyslog(R"({"type":"syslog","address":"127.0.0.1"})");
    ASSERT_TRUE(appender);

    // 800 bytes plus the 10-byte prefix make 810, over the limit. 755 of the x's survive, and the
    // newline is cut off with the rest, so the datagram ends in the dots.
    const std::string line = std::string(799, 'x') + "\n";
    appender->Append(std::make_shared<PreformattedEvent>(line));
    appender->SyncLogger();

    const std::optional<UdpPeer::Datagram> d = receiver.Receive();
    ASSERT_TRUE(d);
    ASSERT_EQ(d->bytes.size(), 768u);
    EXPECT_EQ(d->bytes, "<15> log: " + std::string(768 - 10 - 3, 'x') + "...");
}

TEST_F(SyslogReceiverTest, IPv6DestinationGetsDatagramsFromAnIPv6Socket) {
    ENTER_SYSLOG_NETWORK();
    if (!UdpPeer::HasIPv6Loopback()) {
        GTEST_SKIP() << "no IPv6 loopback";
    }
    UdpPeer receiver(inet_address::from_string("[::1]:514"));
    auto appender = MakeSyslog(R"({"type":"syslog","address":"::1","priority":"warn"})");
    ASSERT_TRUE(appender);

    // This line lies below the warn threshold. If it were sent, it would arrive first and the
    // check for "<12>" would fail on its "<14>".
    appender->Append(At(Priority::Info, "filtered by the threshold"));
    appender->Append(At(Priority::Warn, "over IPv6"));
    appender->SyncLogger();

    const std::optional<UdpPeer::Datagram> d = receiver.Receive();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bytes.rfind("<12> log: ", 0), 0u) << d->bytes;
    EXPECT_TRUE(d->bytes.ends_with("over IPv6\n"));
    EXPECT_TRUE(d->from.is_v6());
    EXPECT_FALSE(receiver.Receive(200));
}

}  // namespace
}  // namespace zor::log
