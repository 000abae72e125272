// The desktop endpoint's call-statistics service during a real call with
// baresip: python3-websockets clients holding the profile's token read the
// documents of the call, which python3's json and jq parse.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CallStatsSupport.h"
#include "DesktopCallFixture.h"
#include "IsolatedNetwork.h"
#include "endpoint/NetworkingImpl.h"

namespace mediaengine::test {
namespace {

using namespace std::chrono_literals;
using stats::test::kPython;
using stats::test::StartStatsClient;
using stats::test::WaitForFile;
using zor::test::ReadWholeFile;
using zor::test::RunTool;
using zor::test::ShellQuote;

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

std::string Jq(const std::string& filter, const std::string& file) {
    const auto result = RunTool("jq -r " + ShellQuote(filter) + " " + ShellQuote(file));
    EXPECT_EQ(result.status, 0) << filter << " on " << file << ": " << result.output;
    return Trimmed(result.output);
}

// The products of a User-Agent value without its comments, one a line
// ("\r\n" between them), as the call's signalling record keeps them.
std::string Products(const std::string& value) {
    std::string products;
    std::string word;
    int depth = 0;
    const auto flush = [&] {
        if (!word.empty()) {
            products += (products.empty() ? "" : "\r\n") + word;
            word.clear();
        }
    };
    for (const char c : value) {
        if (c == '(') {
            flush();
            ++depth;
        } else if (c == ')') {
            depth = depth > 0 ? depth - 1 : 0;
        } else if (depth == 0 && (c == ' ' || c == '\t')) {
            flush();
        } else if (depth == 0) {
            word += c;
        }
    }
    flush();
    return products;
}

// How many messages a client stored so far.
int Received(const std::string& dir) {
    int n = 0;
    while (zor::test::ModeOf(dir + "/got-" + std::to_string(n)) >= 0) {
        ++n;
    }
    return n;
}

class EndpointCallStatsRealPeer : public DesktopCallFixture {};

// Two clients connected before baresip calls read three documents each of
// the call, byte for byte the same: its Call-ID, baresip's User-Agent,
// Opus received with the packet count rising; after the hang-up nothing
// more comes.
TEST_F(EndpointCallStatsRealPeer, TwoClientsReadTheDocumentsOfABaresipCallUntilItsHangUp) {
    if (!HaveBaresip()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing;
    }
    if (!zor::sip::test::HaveProgram(kPython) ||
        RunTool(std::string(kPython) + " -c 'import websockets'").status != 0) {
        GTEST_SKIP() << "python3-websockets is not installed";
    }
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    zor::sip::test::BaresipOptions options = PeerOptions();
    // Opus alone, its source a 48 kHz sine.
    options.extraConfig = "module\topus.so\n";
    options.accountParams = ";audio_codecs=opus/48000/2";
    options.audioSource = "ausine,440";
    ASSERT_NO_FATAL_FAILURE(StartPeer(options));

    // The service listens on loopback at the SIP port + 100 once signalling is up.
    const unsigned port = OnDispatcher(
        [] { return endpoint::NetworkingImpl::getInstancePtr()->GetSIPPort() + 100U; });
    ASSERT_TRUE(WaitOnDispatcher([&] {
        const auto& service = m_endpoint->GetCallStatsService();
        return service != nullptr && service->local_port() == port;
    }));
    const std::string listening =
        RunTool("ss -ltnH 'sport = :" + std::to_string(port) + "'").output;
    EXPECT_NE(listening.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << listening;
    EXPECT_EQ(std::count(listening.begin(), listening.end(), '\n'), 1) << listening;
    const std::string tokenFile = ProfilePath("CallStats.token");
    EXPECT_EQ(zor::test::ModeOf(tokenFile), 0600);
    const std::string token = Trimmed(ReadWholeFile(tokenFile));
    ASSERT_EQ(token.size(), 64u) << token;

    const std::string url = "ws://127.0.0.1:" + std::to_string(port) + "/";
    std::vector<std::string> dirs = {m_dir.MakeDirectory("a"), m_dir.MakeDirectory("b")};
    std::vector<std::unique_ptr<zor::sip::test::PeerProcess>> clients;
    for (const std::string& dir : dirs) {
        clients.push_back(StartStatsClient(m_dir, dir, url, token, 3, "none", "until-stop"));
    }
    for (const std::string& dir : dirs) {
        ASSERT_TRUE(WaitForFile(dir + "/ready")) << ReadWholeFile(dir + "/stderr");
    }
    ASSERT_TRUE(WaitOnDispatcher([&] {
        const auto& service = m_endpoint->GetCallStatsService();
        return service != nullptr && service->session_count() == 2;
    }));
    // No call, no document.
    EXPECT_EQ(Received(dirs[0]), 0);

    const auto call = EstablishIncoming();
    ASSERT_NE(call, nullptr);
    const std::string callId = OnDispatcher([&] { return call->GetCallId(); });
    for (const std::string& dir : dirs) {
        ASSERT_TRUE(WaitForFile(dir + "/got-2", 60s)) << ReadWholeFile(dir + "/stderr");
    }

    // The products of the User-Agent of baresip's INVITE.
    std::string userAgent;
    for (const auto& message : m_peer->Messages()) {
        if (message.StartsWith("INVITE ")) {
            userAgent = Products(message.Header("User-Agent"));
            break;
        }
    }
    ASSERT_FALSE(userAgent.empty()) << PeerLog();

    std::string files;
    long long packets = -1;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string msg = "/msg-" + std::to_string(i);
        const std::string file = dirs[0] + msg;
        EXPECT_EQ(ReadWholeFile(dirs[1] + msg), ReadWholeFile(file));
        files += " " + ShellQuote(file);
        EXPECT_EQ(Jq(".CallID", file), callId);
        EXPECT_EQ(Jq(".SignalingInfo.RemoteSIPUserAgent", file), userAgent);
        EXPECT_EQ(Jq(".EndReasonCode", file), "KDCRC_StillActive");
        EXPECT_EQ(Jq(".RTPInfo.Audio.CurrentReceiving.Codec", file), "Opus");
        EXPECT_EQ(Jq(".RTPInfo.Audio.TotalReceiving.Codec", file), "Opus");
        const long long now = std::stoll(Jq(".RTPInfo.Audio.TotalReceiving.Packets", file));
        EXPECT_GT(now, packets);
        packets = now;
    }
    EXPECT_GT(packets, 0);
    const auto parsed =
        RunTool(std::string(kPython) +
                " -c 'import json,sys\nfor f in sys.argv[1:]: json.load(open(f))'" + files);
    EXPECT_EQ(parsed.status, 0) << parsed.output;

    ASSERT_NO_FATAL_FAILURE(HangUpBoth(call));
    // A document already on its way lands within a moment; then two
    // collection periods pass without any.
    std::this_thread::sleep_for(1s);
    std::vector<int> atHangUp;
    for (const std::string& dir : dirs) {
        atHangUp.push_back(Received(dir));
    }
    EXPECT_EQ(atHangUp[0], atHangUp[1]);
    std::this_thread::sleep_for(11s);
    for (const std::string& dir : dirs) {
        zor::test::WriteWholeFile(dir + "/stop", "");
    }
    for (std::size_t c = 0; c < dirs.size(); ++c) {
        SCOPED_TRACE(dirs[c]);
        ASSERT_EQ(clients[c]->Wait(30s), 0) << ReadWholeFile(dirs[c] + "/stderr");
        const std::string info = dirs[c] + "/info.json";
        EXPECT_EQ(Jq(".received", info), std::to_string(atHangUp[c]));
        EXPECT_EQ(Jq(".extensions", info), "null") << "deflate must be declined";
        EXPECT_EQ(Jq(".server", info), "call-stats-service");
    }
    for (int i = 3; i < atHangUp[0]; ++i) {
        const std::string msg = "/msg-" + std::to_string(i);
        EXPECT_EQ(ReadWholeFile(dirs[1] + msg), ReadWholeFile(dirs[0] + msg)) << msg;
        EXPECT_EQ(Jq(".CallID", dirs[0] + msg), callId);
    }
}

}  // namespace
}  // namespace mediaengine::test
