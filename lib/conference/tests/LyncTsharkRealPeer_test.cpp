// The Lync focus traffic of the real-peer tests as tshark dissects it: the
// tests that send C3P requests in INVITE, INFO and SERVICE requests and get
// the roster in the 200 to the "conference" SUBSCRIBE and in NOTIFYs run
// under a loopback capture of a network namespace of their own, so only
// their traffic is caught; the bodies then read as XML with their
// Content-Types, with no frame marked malformed or with an expert warning
// or error.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "IsolatedNetwork.h"
#include "TestFiles.h"
#include "WireCapture.h"
#include "support/SippConferenceEngine.h"

namespace conference::test {
namespace {

constexpr const char* kLyncDecodeAs = "-d 'media_type==application/cccp+xml,xml'";
constexpr const char* kCccp = "application/cccp+xml";
constexpr const char* kConferenceInfo = "application/conference-info+xml";

// SERVICE with addConference; INVITE with addUser, the roster in the 200 to
// the SUBSCRIBE and a NOTIFY; the operations' requests in INFOs.
constexpr const char* kPeerTests =
    "LyncCreateConferenceStepRealPeer.EachAnswerOfTheFactoryEndsInOneReport:"
    "LyncJoinMachineRealPeer.InitializeJoinsTheFocusToActiveWithItsRoster:"
    "LyncOperationsRealPeer.EachOperationSendsItsRequestAndEndsByTheFocussAnswer";

std::string ThisProgram() {
    char path[PATH_MAX] = {};
    const ssize_t size = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return size > 0 ? std::string(path, static_cast<std::size_t>(size)) : std::string();
}

std::string Describe(const WireMessage& m) {
    std::string text = (m.method.empty() ? std::to_string(m.status) : m.method) + " (" + m.cseq +
                       ") " + m.contentType + ":";
    for (const std::string& tag : m.tags) {
        text += " " + tag;
    }
    return text;
}

TEST(LyncTsharkRealPeer, C3PAndConferenceInfoBodiesDissectAsXmlWithoutFlags) {
    VELMORA_NET_ISOLATED();
    if (!endpoint::test::WireCapture::Available()) {
        GTEST_SKIP() << "tshark or dumpcap missing";
    }
    const std::string program = ThisProgram();
    ASSERT_FALSE(program.empty());
    zor::test::TempDir dir;
    endpoint::test::WireCapture wire(dir);
    ASSERT_TRUE(wire.Seen(1)) << "the capture did not start";
    const zor::test::ToolResult run =
        zor::test::RunTool(zor::test::ShellQuote(program) + " " +
                               zor::test::ShellQuote(std::string("--gtest_filter=") + kPeerTests) +
                               " --gtest_color=no 2>&1",
                           300);
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(run.output.find("[  SKIPPED ]"), std::string::npos) << run.output;
    ASSERT_TRUE(wire.Seen(2)) << "the capture did not catch up";
    wire.Stop();

    const std::vector<WireMessage> messages = CstaWireMessages(wire, kLyncDecodeAs);
    std::vector<std::string> c3pRequests;
    bool rosterIn200 = false;
    bool rosterInNotify = false;
    for (const WireMessage& m : messages) {
        SCOPED_TRACE(Describe(m));
        if (m.contentType == kCccp) {
            // Dissected as XML: the C3P root first (the focus answers in
            // INFOs of its own too).
            ASSERT_FALSE(m.tags.empty());
            EXPECT_TRUE(m.tags.front() == "request" || m.tags.front() == "response");
            if (!m.method.empty() && m.tags.front() == "request") {
                c3pRequests.push_back(m.method);
            }
        } else if (m.contentType == kConferenceInfo) {
            ASSERT_FALSE(m.tags.empty());
            EXPECT_EQ(m.tags.front(), "conference-info");
            rosterIn200 |= m.status == 200 && m.cseq.find(" SUBSCRIBE") != std::string::npos;
            rosterInNotify |= m.method == "NOTIFY";
        } else {
            EXPECT_TRUE(m.tags.empty()) << "an XML body of another type";
        }
    }
    for (const char* method : {"INVITE", "INFO", "SERVICE"}) {
        EXPECT_NE(std::find(c3pRequests.begin(), c3pRequests.end(), method), c3pRequests.end())
            << "no C3P request in " << method;
    }
    EXPECT_TRUE(rosterIn200) << "no roster in a 200 to the SUBSCRIBE";
    EXPECT_TRUE(rosterInNotify) << "no roster in a NOTIFY";
    // Notes (Lync's own headers are unknown to tshark) are no flag.
    const auto flagged = wire.Fields("_ws.malformed || _ws.expert.severity >= 0x00600000",
                                     {"frame.number", "_ws.expert.message"}, kLyncDecodeAs);
    EXPECT_TRUE(flagged.empty()) << MalformedOrExpert(wire, kLyncDecodeAs);
}

}  // namespace
}  // namespace conference::test
