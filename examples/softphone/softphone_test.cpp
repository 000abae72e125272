// The example program as a user runs it: bad options are refused with the
// reason; inside the test's network namespace with the veth pair it
// registers with kamailio (digest), calls baresip through it over the
// private PulseAudio daemon, and the tones cross both ways; the call it
// prints back from the call log is the row sqlite3 reads in CallLog.db.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "BaresipPeer.h"
#include "BaresipTonePeer.h"
#include "EndpointCallToneFixture.h"
#include "IsolatedNetwork.h"
#include "KamailioCallConfig.h"
#include "KamailioPeer.h"
#include "PeerProcess.h"
#include "PulseAudioServer.h"
#include "PulseRecording.h"
#include "TestFiles.h"

namespace {

using namespace std::chrono_literals;

// What the program prints and its exit status for `arguments`.
zor::test::ToolResult RunProgram(const std::string& arguments) {
    return zor::test::RunTool(std::string(SOFTPHONE_PROGRAM) + " " + arguments + " 2>&1", 30);
}

TEST(SoftphoneExampleOptions, BadInputIsRefusedWithTheReason) {
    struct Row {
        const char* arguments;
        const char* reason;
    };
    const Row rows[] = {
        {"--volume 3", "unknown option \"--volume\""},
        {"--call", "--call needs a value"},
        {"--call ''", "--call needs a value"},
        {"--profile a --profile b", "--profile given twice"},
        {"--registrar sip:127.0.0.2 --user alice",
         "--registrar, --aor, --user and --password go together"},
        {"--seconds 5", "--seconds needs --call"},
        {"--call sip:bob@127.0.0.2 --seconds 0",
         "--seconds \"0\": a whole number from 1 to 3600 expected"},
        {"--call sip:bob@127.0.0.2 --seconds 3601",
         "--seconds \"3601\": a whole number from 1 to 3600 expected"},
        {"--call sip:bob@127.0.0.2 --seconds 2x",
         "--seconds \"2x\": a whole number from 1 to 3600 expected"},
        {"--call ftp://bob", "--call \"ftp://bob\": a sip:, sips: or tel: URL expected"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        const zor::test::ToolResult result = RunProgram(row.arguments);
        EXPECT_EQ(result.status, 2) << result.output;
        EXPECT_EQ(result.output.rfind(std::string(row.reason) + "\nusage: ", 0), 0u)
            << result.output;
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The only CallLog.db under `folder`; empty without one.
std::string FindCallLog(const std::string& folder) {
    std::string found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().filename() == "CallLog.db") {
            EXPECT_TRUE(found.empty()) << found << " and " << entry.path();
            found = entry.path();
        }
    }
    return found;
}

TEST(SoftphoneExampleRealPeer, CallsBaresipThroughKamailioAndReadsTheCallBack) {
    if (!zor::sip::test::HaveKamailio()) {
        GTEST_SKIP() << "kamailio is not installed";
    }
    if (!zor::sip::test::HaveBaresip()) {
        GTEST_SKIP() << zor::sip::test::kBaresipMissing;
    }
    for (const char* program : {"parec", "pactl", "sqlite3"}) {
        if (!zor::sip::test::HaveProgram(program)) {
            GTEST_SKIP() << program << " is not installed";
        }
    }
    VELMORA_NET_ISOLATED(.veth = true);
    zor::test::TempDir dir;
    // The program's profile, settings and logs live here.
    ASSERT_EQ(::setenv("XDG_DATA_HOME", dir.MakeDirectory("data").c_str(), 1), 0);
    ASSERT_EQ(::setenv("XDG_STATE_HOME", dir.MakeDirectory("state").c_str(), 1), 0);

    // Our microphone is the daemon's default source, a 1 kHz sine at half
    // scale; our speaker its default sink "spk".
    zor::platform::test::PulseAudioServer pulse;
    ASSERT_FALSE(pulse.Server().empty()) << pulse.Log();
    for (const char* command :
         {"load-module module-sine-source source_name=tone rate=48000 frequency=1000",
          "set-default-source tone", "set-default-sink spk"}) {
        std::string output;
        ASSERT_TRUE(zor::platform::test::Pactl(command, &output)) << command << ": " << output;
    }

    const std::string control = dir.Path("kamailio_ctl");
    const std::uint16_t port = zor::sip::test::FreeSipPort();
    ASSERT_NE(port, 0);
    zor::sip::test::KamailioProcess kamailio(
        dir.Write("kamailio/kamailio.cfg", endpoint::test::KamailioCallConfig(port, control)),
        dir.Path("kamailio"), 110);
    ASSERT_TRUE(kamailio.Started());
    for (const auto end = std::chrono::steady_clock::now() + 20s;
         zor::sip::test::KamailioControl(control, "core.uptime").find("uptime") ==
         std::string::npos;) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << kamailio.Log();
        std::this_thread::sleep_for(50ms);
    }
    const std::string proxy =
        std::string(endpoint::test::kProxyAddress) + ":" + std::to_string(port);
    const std::string bob = "sip:bob@" + proxy;

    // baresip as bob, registered with kamailio, answering by hand: it sends
    // 440 Hz from a file and dumps what it decodes.
    const std::string peerDir = dir.Path("baresip");
    zor::sip::test::BaresipOptions peerOptions;
    ASSERT_NO_FATAL_FAILURE(endpoint::test::TonePeerOptions(
        {.dir = peerDir, .hz = 440, .rate = 48000, .channels = 2}, &peerOptions));
    peerOptions.user = "direct";
    peerOptions.seconds = 110;
    zor::sip::test::BaresipPeer peer(peerOptions);
    ASSERT_TRUE(peer.Ready()) << peer.Log();
    ASSERT_NO_FATAL_FAILURE(endpoint::test::AddBaresipAccount(
        peer, bob, endpoint::test::kBobPassword, "opus", [&] { return kamailio.Log(); }));

    constexpr int kSeconds = 11;
    const std::string output = dir.Path("softphone.out");
    const std::string errors = dir.Path("softphone.err");
    zor::sip::test::PeerProcess program(
        {SOFTPHONE_PROGRAM, "--profile", "SoftphoneExampleCall", "--registrar",
         "sip:" + proxy + ";transport=udp", "--aor",
         std::string("sip:alice@") + endpoint::test::kProxyAddress, "--user", "alice", "--password",
         endpoint::test::kAlicePassword, "--call", bob, "--seconds", std::to_string(kSeconds)},
        90, output, errors);
    ASSERT_TRUE(program.Started());
    auto described = [&] {
        return "softphone:\n" + zor::test::ReadWholeFile(output) + "\nits errors:\n" +
               zor::test::ReadWholeFile(errors) + "\nbaresip:\n" + peer.Log() + "\nkamailio:\n" +
               kamailio.Log();
    };
    ASSERT_FALSE(peer.WaitEvent("CALL_INCOMING", 40s).type.empty()) << described();
    ASSERT_TRUE(peer.Accept().ok) << described();
    ASSERT_FALSE(peer.WaitEvent("CALL_ESTABLISHED", 10s).type.empty()) << described();
    // What our speaker plays while the call runs.
    zor::platform::test::MonitorRecorder heard(dir);
    ASSERT_TRUE(heard.Started()) << described();
    std::this_thread::sleep_for(4s);
    const std::vector<std::int16_t> weHeard = heard.Stop();

    ASSERT_EQ(program.Wait(60s), 0) << described();
    EXPECT_FALSE(peer.WaitEvent("CALL_CLOSED", 10s).type.empty()) << described();

    // Its lines: the registration, the call with its count of audio packets
    // each second, the call log's record, the unregistration and the count.
    const std::vector<std::string> lines = Lines(zor::test::ReadWholeFile(output));
    const std::vector<std::string> expected = {
        "registration state 3 reason 0 status 200",
        "call established: " + bob,
        "call finished",
        "call log: outbound " + bob + " end reason 0",
        "unregistered: state 0",
        "call log entries: 1 (missed 0)",
        "terminated",
    };
    std::size_t at = 0;
    for (const std::string& line : lines) {
        if (at < expected.size() && line == expected[at]) {
            ++at;
        }
    }
    EXPECT_EQ(at, expected.size()) << described();
    std::vector<unsigned long> packets;
    const std::regex packetLine("([0-9]+) s: audio packets received ([0-9]+)");
    for (const std::string& line : lines) {
        std::smatch match;
        if (std::regex_match(line, match, packetLine)) {
            EXPECT_EQ(std::stoul(match[1]), packets.size() + 1) << line;
            packets.push_back(std::stoul(match[2]));
        }
    }
    ASSERT_EQ(packets.size(), std::size_t{kSeconds}) << described();
    // The engine refreshes a call's statistics every five seconds: the count
    // never falls and rises twice while the call runs, to opus's 50 packets
    // a second over the time since the media started.
    std::vector<unsigned long> distinct;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_GE(packets[i], i == 0 ? 0 : packets[i - 1]) << described();
        if (packets[i] != 0 && (distinct.empty() || distinct.back() != packets[i])) {
            distinct.push_back(packets[i]);
        }
    }
    EXPECT_GE(distinct.size(), 2u) << described();
    EXPECT_GE(packets.back(), 50u * (kSeconds - 6)) << described();
    EXPECT_LE(packets.back(), 55u * kSeconds) << described();

    // The tones, each side's from its second to its third second.
    endpoint::test::ExpectTone({zor::platform::test::PulseAudioServer::kRate, weHeard}, 440, 1000,
                               "we");
    endpoint::test::ExpectTone(endpoint::test::NewestPeerDump(peerDir + "/dumps"), 1000, 1000,
                               "baresip");

    // The row the call left in the profile's call log.
    const std::string database = FindCallLog(dir.Path("data"));
    ASSERT_FALSE(database.empty());
    const zor::test::ToolResult row = zor::test::RunTool(
        "sqlite3 -batch -noheader -separator '|' -readonly " + zor::test::ShellQuote(database) +
        " " +
        zor::test::ShellQuote("SELECT outbound, remoteURL, lastError, start <> 0 AND accept >= "
                              "start AND finish >= accept FROM CallInfo;") +
        " 2>&1");
    EXPECT_EQ(row.status, 0) << row.output;
    EXPECT_EQ(row.output, "1|" + bob + "|0|1\n");
}

}  // namespace
