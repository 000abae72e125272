/*
 * Feeds message-summary bodies to the scanner and checks what reaches the mailbox's event handler.
 * The table in Cases gives, for each body, the updates, account changes and error lines expected,
 * all in order. The parameterized test runs one body through a fresh mailbox, with a recorder on
 * the fake endpoint and a log capture around the scan. A separate test calls the four key finders
 * directly on single lines.
 */
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MWI/Mailbox.h"
#include "MWI/SimpleMessageSummaryScanner.h"
#include "MwiTestSupport.h"
#include "RootCapture.h"
#include "zor/base/SettingsIO.h"
#include "zor/sip/LineScanner.h"

namespace {

using MWI::MessagesSummary;
using MWI::test::FakeMailboxEndpoint;
using MWI::test::RecordingHandler;

// The fields follow the order in the body, new/old (new urgent/old urgent): 2/8 (0/2) becomes 2,
// 8, 0, 2. At 64 bits they hold the largest accepted count, 4294967295, without a sign problem.
struct Counts {
    KDMessageType type;
    std::int64_t fresh, old, freshUrgent, oldUrgent;
};

// One body and all it should cause. An empty list is a check too: it demands that nothing of that
// kind was reported.
struct Case {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    std::string body;
    std::vector<Counts> updates;
    std::vector<std::string> servers;
    // Error lines of the mailbox category, in order.
    std::vector<std::string> errors;
};

// GoogleTest finds this by argument lookup and prints the name in its messages instead of the
// object's bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Keeps only errors of the mailbox's category, so debug lines and other categories cannot upset
// the comparison.
std::vector<std::string> MailboxErrors(const zor::log::test::RootCapture& capture) {
    std::vector<std::string> out;
    for (const auto& event : capture.Events()) {
        if (event->GetCategoryName() == "MWI.mailbox" &&
            event->GetPriority().GetLevel() == zor::log::Priority::Error) {
            out.emplace_back(event->data(), event->size());
        }
    }
    return out;
}

// The table is built on the first call, so it does not depend on the order in which static objects
// are set up.
const std::vector<Case>& Cases() {
    // Rules shown by the less obvious rows: a line starting with a space continues the one before,
    // so 2/8 and (1/1) make a single update of 2, 8, 1, 1. The closing bracket may be missing, but
    // a bad urgent count drops the whole line, including its valid 1/0. Summaries count only after
    // a yes; account lines need none. An unknown status word leaves the flag as it was. A last
    // line without a line end is reported as an error and gives no update.
    static const std::vector<Case> cases = {
        {"Rfc3842Example",
         "Messages-Waiting: yes\r\nMessage-Account: sip:alice@vmail.example.com\r\n"
         "Voice-Message: 2/8 (0/2)\r\n",
         {{KDMBT_Audio, 2, 8, 0, 2}},
         {"sip:alice@vmail.example.com"},
         {}},
        {"KeysIgnoreCase",
         "messages-waiting: YES\r\nvoice-message: 3/4\r\n",
         {{KDMBT_Audio, 3, 4, 0, 0}},
         {},
         {}},
        {"SummaryBeforeStatusIgnored",
         "Voice-Message: 3/4\r\nMessages-Waiting: yes\r\n",
         {},
         {},
         {}},
        {"StatusNoIgnoresSummaries",
         "Messages-Waiting: no\r\nVoice-Message: 3/4\r\nFax-Message: 1/0\r\n",
         {},
         {},
         {}},
        {"LaterStatusReplacesFlag",
         "Messages-Waiting: yes\r\nVoice-Message: 1/0\r\nMessages-Waiting: no\r\n"
         "Video-Message: 5/5\r\n",
         {{KDMBT_Audio, 1, 0, 0, 0}},
         {},
         {}},
        {"UnknownStatusWordKeepsFlag",
         "Messages-Waiting: yes\r\nMessages-Waiting: maybe\r\nVoice-Message: 1/1\r\n",
         {{KDMBT_Audio, 1, 1, 0, 0}},
         {},
         {"onNewLine. Expected sequence not found"}},
        {"NotANumber",
         "Messages-Waiting: yes\r\nVoice-Message: x/4\r\nFax-Message: 1/2\r\n",
         {{KDMBT_Fax, 1, 2, 0, 0}},
         {},
         {"onNewLine. Integer expected"}},
        {"UnclosedUrgentCounts",
         "Messages-Waiting: yes\r\nVoice-Message: 2/8 (1/0\r\n",
         {{KDMBT_Audio, 2, 8, 1, 0}},
         {},
         {}},
        {"RunsOfSpaces",
         "Messages-Waiting:   yes\r\nVoice-Message:  2 /   8  ( 1 /  1 )\r\n",
         {{KDMBT_Audio, 2, 8, 1, 1}},
         {},
         {}},
        {"ContinuationLine",
         "Messages-Waiting: yes\r\nVoice-Message: 2/8\r\n (1/1)\r\n",
         {{KDMBT_Audio, 2, 8, 1, 1}},
         {},
         {}},
        {"LineFeedsOnly",
         "Messages-Waiting: yes\nText-Message: 7/9 (3/4)\n",
         {{KDMBT_Message, 7, 9, 3, 4}},
         {},
         {}},
        {"AllFourTypes",
         "Messages-Waiting: yes\r\nVoice-Message: 1/2\r\nVideo-Message: 3/4\r\n"
         "Fax-Message: 5/6 (7/8)\r\nText-Message: 0/0\r\n",
         {{KDMBT_Audio, 1, 2, 0, 0},
          {KDMBT_Video, 3, 4, 0, 0},
          {KDMBT_Fax, 5, 6, 7, 8},
          {KDMBT_Message, 0, 0, 0, 0}},
         {},
         {}},
        {"LargestCount",
         "Messages-Waiting: yes\r\nVoice-Message: 4294967295/0 (0/4294967295)\r\n",
         {{KDMBT_Audio, 4294967295LL, 0, 0, 4294967295LL}},
         {},
         {}},
        {"CountAbove32Bits",
         "Messages-Waiting: yes\r\nVoice-Message: 4294967296/0\r\n",
         {},
         {},
         {"onNewLine. Integer expected"}},
        {"UrgentCountAbove32Bits",
         "Messages-Waiting: yes\r\nVoice-Message: 1/0 (99999999999999999999/0)\r\n",
         {},
         {},
         {"onNewLine. Integer expected"}},
        {"MissingSlash",
         "Messages-Waiting: yes\r\nVoice-Message: 2 8\r\n",
         {},
         {},
         {"onNewLine. Expected sequence not found"}},
        {"MissingUrgentSlash",
         "Messages-Waiting: yes\r\nVoice-Message: 2/8 (1 0)\r\n",
         {},
         {},
         {"onNewLine. Expected sequence not found"}},
        {"MissingColon",
         "Messages-Waiting yes\r\nVoice-Message: 1/1\r\n",
         {},
         {},
         {"onNewLine. Expected sequence not found"}},
        {"AccountWithoutColon",
         "Message-Account sip:alice@vmail.example.com\r\n",
         {},
         {},
         {"onNewLine. Expected sequence not found"}},
        {"AccountWithDisplayName",
         "Message-Account: \"Voice Mail\" <sip:vm@example.com>\r\n",
         {},
         {"sip:vm@example.com"},
         {}},
        {"AccountEqualToMailboxUri", "Message-Account: sip:123@localhost\r\n", {}, {}, {}},
        {"AccountNotSipIgnored", "Message-Account: tel:+15551234\r\n", {}, {}, {}},
        {"EmptyAndUnknownLinesIgnored",
         "Messages-Waiting: yes\r\n\r\nX-Other: 1/2\r\nFax-Message: 1/0\r\n",
         {{KDMBT_Fax, 1, 0, 0, 0}},
         {},
         {}},
        {"LastLineWithoutLineEnd",
         "Messages-Waiting: yes\r\nVoice-Message: 1/2",
         {},
         {},
         {"onException. Incorrect End Of Line sequence"}},
        {"LeadingWhitespaceDropped",
         " Messages-Waiting: yes\r\nVoice-Message: 1/2\r\n",
         {{KDMBT_Audio, 1, 2, 0, 0}},
         {},
         {"onException. Incorrect End Of Line sequence"}},
        {"EmptyBody", "", {}, {}, {}},
    };
    return cases;
}

class MwiSummaryScanner : public ::testing::TestWithParam<Case> {};

// The mailbox is never registered and stays inactive. The scanner hands its results to it
// directly, past the state check that OnMWIMailboxNotify makes, so updates still arrive.
TEST_P(MwiSummaryScanner, ReportsWhatTheBodySays) {
    const Case& c = GetParam();
    RecordingHandler handler;
    FakeMailboxEndpoint endpoint;
    endpoint.source.AddHandler(&handler);
    // Dummy settings leave the default URI sip:123@localhost. The AccountEqualToMailboxUri row
    // relies on it: an account equal to the current URI raises no server event.
    MWI::Mailbox mailbox(zor::base::SettingsIO::CreateDummySettingsIO("mwi"), &endpoint);

    std::vector<std::string> errors;
    {
        // The inner block limits the capture to the scan. The lines are copied out as strings
        // before it ends.
        zor::log::test::RootCapture capture("mwi-scanner");
        MWI::SimpleMessageSummaryScanner scanner(&mailbox);
        scanner.Scan(c.body);
        errors = MailboxErrors(capture);
    }

    // Has to be fatal, because the loop indexes both lists by the same number.
    ASSERT_EQ(handler.updates.size(), c.updates.size());
    for (std::size_t i = 0; i < c.updates.size(); ++i) {
        const auto& got = handler.updates[i];
        const auto& want = c.updates[i];
        EXPECT_EQ(got.type, want.type) << i;
        EXPECT_EQ(got.counts.newMessages, want.fresh) << i;
        EXPECT_EQ(got.counts.oldMessages, want.old) << i;
        EXPECT_EQ(got.counts.newUrgentMessages, want.freshUrgent) << i;
        EXPECT_EQ(got.counts.oldUrgentMessages, want.oldUrgent) << i;
        // Waiting is expected when the counts do not add up to zero. The LargestCount row adds
        // 4294967295 twice, which 64 bits hold; in 32 bits the sum could wrap.
        EXPECT_EQ(got.waiting, want.fresh + want.old + want.freshUrgent + want.oldUrgent != 0);
    }
    EXPECT_EQ(handler.servers, c.servers);
    EXPECT_EQ(errors, c.errors);
}

INSTANTIATE_TEST_SUITE_P(Lines, MwiSummaryScanner, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Tries the four finders on each of the five lines. A finder must return a summary for its own key
// and null for the others, so at most one matches a line.
TEST(MwiSummaryKeys, FindReadsOnlyItsOwnKey) {
    const struct {
        const char* line;
        int found;  // index into the finders, -1 for none
    } rows[] = {
        {"Voice-Message: 1/2", 0}, {"Video-Message: 1/2", 1},  {"Fax-Message: 1/2", 2},
        {"Text-Message: 1/2", 3},  {"Other-Message: 1/2", -1},
    };
    using FindFn = std::shared_ptr<MWI::Summary> (*)(zor::sip::LineScanner&);
    // Same order as types below, and found in the rows is an index into both; a new finder has to
    // go at the same place in each.
    const FindFn finders[] = {&MWI::VoiceMessageSummary::Find, &MWI::VideoMessageSummary::Find,
                              &MWI::FaxMessageSummary::Find, &MWI::TextMessageSummary::Find};
    const KDMessageType types[] = {KDMBT_Audio, KDMBT_Video, KDMBT_Fax, KDMBT_Message};
    for (const auto& row : rows) {
        for (int i = 0; i < 4; ++i) {
            // A fresh scanner for each finder, so that one attempt cannot move the position for
            // the next.
            zor::sip::LineScanner line(row.line);
            line.SetAutoSkipLWS(true);
            const auto summary = finders[i](line);
            // With found at -1 no index matches, so the four finders must all return null.
            EXPECT_EQ(summary != nullptr, row.found == i) << row.line << " " << i;
            if (summary) {
                EXPECT_EQ(summary->GetType(), types[i]);
                EXPECT_EQ(summary->newMessages, 1u);
                EXPECT_EQ(summary->oldMessages, 2u);
            }
        }
    }
}

}  // namespace
