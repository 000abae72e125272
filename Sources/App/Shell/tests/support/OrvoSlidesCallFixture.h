// The whole program called by SIPp in the test's own network namespace:
// SIPp offers audio, video and a slides line with UDP BFCP, the libre floor
// peer on that line; the program answers with video from its prompt. ffmpeg
// then sends H.264 solid colours (and PCMU) as RTP from the offer's
// addresses to the answer's ports. Header only, as OrvoProgramFixture.
#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BfcpPeerProcess.h"
#include "DesktopSession.h"
#include "FfmpegRtpSender.h"
#include "IsolatedNetwork.h"
#include "OrvoProgramFixture.h"
#include "SdpMedia.h"
#include "SippPeer.h"
#include "SippPresentationScenario.h"
#include "TestFiles.h"

namespace orvo::test {

// Where the program sends and receives, read from its answer.
struct SlidesAnswer {
    std::uint16_t audio = 0;
    std::uint16_t video = 0;
    std::uint16_t slides = 0;
    std::uint16_t bfcp = 0;
    int videoType = -1;  // the H.264 payload type of each video line
    int slidesType = -1;
    std::string sdp;
};

class OrvoSlidesCallFixture : public OrvoProgramFixture {
protected:
    OrvoSlidesCallFixture() { stepMs_ = kStepMs; }

    // The offer's media ports at the namespace's far address.
    static constexpr std::uint16_t kFarAudio = 6000;
    static constexpr std::uint16_t kFarVideo = 6002;
    static constexpr std::uint16_t kFarSlides = 6004;
    static constexpr int kStepMs = 20000;
    // How long ffmpeg sends, within the peers' time.
    static constexpr int kSendSeconds = 150;

    void SetUp() override {
        OrvoProgramFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
        if (!std::filesystem::exists(zor::mediaengine::test::BfcpPeerProcess::DefaultPath())) {
            GTEST_SKIP() << "the BFCP peer was not built";
        }
    }

    std::string logs() {
        return log() + (sipp_ ? sipp_->Failure() : std::string()) +
               (libre_ ? libre_->Transcript() : std::string()) +
               session_->log(QStringLiteral("ffmpeg")).toStdString();
    }

    // Brings the bars up (the pointer moves over the call) and presses the
    // button `name` as a screen reader does, once it shows enabled.
    ::testing::AssertionResult pressOnTheBars(const QString& name) const {
        const bool usable = waitFor([&] {
            wakeBars();
            return enabled(name);
        });
        const ::testing::AssertionResult pressed = invoke(name, QStringLiteral("Press"));
        if (usable && pressed) {
            return pressed;
        }
        return ::testing::AssertionFailure() << pressed.message();
    }
    // Inside the namespace: the peers and the desktop, the program on it;
    // SIPp calls, the program's prompt is answered with video; SIPp offers
    // the same again once the call is up and acknowledges the answer, read
    // into answer_. `beforeStart` runs on the desktop before the program
    // starts; what it returns joins the program's environment.
    void answerSlidesCall(const std::function<QProcessEnvironment()>& beforeStart = {}) {
        if (!meet()) {
            return;
        }
        const QString accessibility = session_->startAccessibility();
        ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
        const QProcessEnvironment added = beforeStart ? beforeStart() : QProcessEnvironment();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NO_FATAL_FAILURE(startOrvoWith(added));
        ASSERT_TRUE(session_->waitForLog(ORVO_PROGRAM, QStringLiteral("New call allowed state is")))
            << log();

        std::uint16_t librePort = 0;
        if (!sippTokens_) {
            ASSERT_NO_FATAL_FAILURE(startFloorPeer());
            librePort = libre_->Port();
        }

        zor::sip::test::SippOptions options;
        options.directory = files_.MakeDirectory("sipp");
        options.scenario = zor::sip::test::SippScenario(scenario(librePort), "slides");
        options.target = std::string(zor::net::test::IsolatedVeth::kAddress) + ":5060";
        options.seconds = kPeerSeconds;
        sipp_.emplace(options);
        ASSERT_TRUE(sipp_->Started()) << sipp_->Failure();

        const QString withVideo = QStringLiteral("Answer with Video");
        ASSERT_TRUE(waitFor([&] { return enabled(withVideo); }, DesktopSession::kPatienceMs))
            << logs();
        ASSERT_TRUE(press(withVideo)) << logs();
        ASSERT_NO_FATAL_FAILURE(settleSlidesCall());
    }

    // libre at the far address as the floor control client (user 2), its
    // port in libre_->Port().
    void startFloorPeer() {
        zor::mediaengine::test::BfcpPeerOptions floor;
        floor.role = "client";
        floor.address = zor::net::test::IsolatedVeth::kPeerAddress;
        floor.user = 2;
        floor.timeoutSeconds = kPeerSeconds;
        libre_.emplace(floor);
        ASSERT_TRUE(libre_->Started());
        ASSERT_NE(libre_->Port(), 0) << libre_->Transcript();
    }

    // Once SIPp has made its offer twice in the call (CSeq 1 and 2 of its
    // own) and acknowledged both answers: the call window shows the call,
    // its muted notice closed and the window widened; the last answer read
    // into answer_.
    void settleSlidesCall() {
        ASSERT_TRUE(waitFor([&] { return acknowledged(); })) << logs();
        // The main window shows the call, titled by it.
        ASSERT_TRUE(session_->waitForTitle(
            window_,
            [](const QString& title) { return title.startsWith(QLatin1String(kCallTitle)); },
            kStepMs))
            << logs();
        // The call starts muted, as set by default: its notice, over the
        // top bar, is closed first.
        ASSERT_TRUE(pressOnTheBars(QStringLiteral("Close"))) << logs();
        // The call keeps the join view's narrow window, which the user
        // widens for the video.
        ASSERT_TRUE(xdotool(*session_, {"windowsize", QString::number(window_), "960", "672"}));
        ASSERT_TRUE(session_->waitForGeometry(window_, [](const DesktopSession::Geometry& g) {
            return g.width == 960;
        })) << log();

        const std::string slides = mediaSection(answer_.sdp, "video", 1);
        answer_.audio = portOf(mediaSection(answer_.sdp, "audio"));
        answer_.video = portOf(mediaSection(answer_.sdp, "video"));
        answer_.slides = portOf(slides);
        answer_.bfcp = portOf(mediaSection(answer_.sdp, "application"));
        answer_.videoType = payloadTypeOf(mediaSection(answer_.sdp, "video"), "H264/");
        answer_.slidesType = payloadTypeOf(slides, "H264/");
        ASSERT_NE(answer_.audio, 0) << answer_.sdp;
        ASSERT_NE(answer_.video, 0) << answer_.sdp;
        ASSERT_NE(answer_.slides, 0) << answer_.sdp;
        // A token call has no floor line.
        ASSERT_EQ(answer_.bfcp != 0, !sippTokens_) << answer_.sdp;
        ASSERT_GE(answer_.videoType, 96) << answer_.sdp;
        ASSERT_GE(answer_.slidesType, 96) << answer_.sdp;
        ASSERT_NE(slides.find("a=content:slides"), std::string::npos) << answer_.sdp;
    }

    // libre asks for the floor on our BFCP line and we grant it: the
    // program shows the far end's slides.
    void takeFloor() {
        ASSERT_TRUE(libre_->Send("remote " + std::string(zor::net::test::IsolatedVeth::kAddress) +
                                 ":" + std::to_string(answer_.bfcp)));
        ASSERT_TRUE(libre_->Send("hello"));
        ASSERT_NE(libre_->WaitFor("txn", {"prim=11", "result=ok"}),
                  zor::mediaengine::test::BfcpPeerProcess::npos)
            << logs();
        ASSERT_TRUE(libre_->Send("request"));
        ASSERT_NE(libre_->WaitFor("recv", {"prim=4"}),
                  zor::mediaengine::test::BfcpPeerProcess::npos)
            << logs();
    }

    using Stream = RtpStream;
    // ffmpeg sending `streams` from the offer's addresses for kSendSeconds.
    void send(const std::vector<Stream>& streams) {
        ffmpeg_ = sendRtp(*session_, streams,
                          QLatin1String(zor::net::test::IsolatedVeth::kPeerAddress), kSendSeconds);
        ASSERT_EQ(ffmpeg_->state(), QProcess::Running) << logs();
    }
    // Our address's `port`, where a stream goes.
    static QString ours(std::uint16_t port) {
        return QStringLiteral("%1:%2")
            .arg(QLatin1String(zor::net::test::IsolatedVeth::kAddress))
            .arg(port);
    }
    static QString solid(const char* colour) { return solidSource(colour); }
    // The audio every call of these carries, from the offer's audio port.
    Stream audio() const {
        return {QStringLiteral("sine=frequency=440:sample_rate=8000"), false, 0, kFarAudio,
                ours(answer_.audio)};
    }

    // Leave ends the call: SIPp takes our BYE and ends well.
    void leave() {
        ASSERT_TRUE(pressOnTheBars(QStringLiteral("Leave"))) << logs();
        EXPECT_EQ(sipp_->Wait(std::chrono::milliseconds(kStepMs)), 0) << logs();
    }

    // SIPp's end of a call: each INFO that comes answered with 200 OK
    // until the BYE, which is too.
    static std::string infosUntilBye() {
        const std::string ok =
            "<![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n"
            "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n";
        return "  <label id=\"1\"/>\n"
               "  <recv request=\"INFO\" optional=\"true\" next=\"2\"/>\n"
               "  <recv request=\"BYE\"/>\n"
               "  <send>" +
               ok +
               "  <nop next=\"3\"/>\n"
               "  <label id=\"2\"/>\n"
               "  <send next=\"1\">" +
               ok + "  <label id=\"3\"/>\n";
    }

    zor::test::TempDir files_;
    std::optional<zor::mediaengine::test::BfcpPeerProcess> libre_;
    std::optional<zor::sip::test::SippPeer> sipp_;
    std::unique_ptr<QProcess> ffmpeg_;
    SlidesAnswer answer_;
    // Set before answerSlidesCall: SIPp's steps once the call is up (empty:
    // it takes our INFOs until our BYE, which it answers) ...
    std::string sippGoesOn_;
    // ... and whether SIPp offers no BFCP but asks for SIP dual-video token
    // INFOs (its Accept line), in one INVITE.
    bool sippTokens_ = false;

private:
    // Whether SIPp has acknowledged our answers to both its offers (a
    // token peer's one); the body of the last goes to answer_.
    bool acknowledged() {
        int acks = 0;
        std::string last;
        for (const auto& entry : zor::sip::test::ReadSippTrace(sipp_->TracePath())) {
            if (entry.received && entry.startLine.rfind("SIP/2.0 200", 0) == 0 &&
                entry.text.find(sippTokens_ ? "\nCSeq: 1 INVITE" : "\nCSeq: 2 INVITE") !=
                    std::string::npos) {
                const auto body = entry.text.find("\n\n");
                last = body == std::string::npos ? "" : entry.text.substr(body + 1);
            }
            acks += !entry.received && entry.startLine.rfind("ACK ", 0) == 0 ? 1 : 0;
        }
        if (acks < (sippTokens_ ? 1 : 2) || last.empty()) {
            return false;
        }
        answer_.sdp = last;
        return true;
    }

    // SIPp's offer, then the same again in a re-INVITE once the call is up:
    // the first answer settles the floor control, the second takes the
    // slides line that the floor is for. A token peer's one offer has no
    // floor line.
    std::string scenario(std::uint16_t librePort) const {
        const std::string far = zor::net::test::IsolatedVeth::kPeerAddress;
        const std::string h264 =
            "a=rtpmap:96 H264/90000\na=fmtp:96 profile-level-id=42e01f;packetization-mode=1\n";
        const auto sdp = [&](int version) {
            // A token peer's presentation needs the bandwidth it offers.
            return "v=0\no=- 1 " + std::to_string(version) + " IN IP4 " + far + "\ns=-\nc=IN IP4 " +
                   far + "\n" + (sippTokens_ ? "b=AS:4000\n" : "") + "t=0 0\n" + "m=audio " +
                   std::to_string(kFarAudio) + " RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\n" +
                   "m=video " + std::to_string(kFarVideo) + " RTP/AVP 96\n" + h264 +
                   "a=sendrecv\n" + "m=video " + std::to_string(kFarSlides) + " RTP/AVP 96\n" +
                   h264 + "a=content:slides\na=label:3\na=sendrecv\n" +
                   (sippTokens_ ? std::string()
                                : "m=application " + std::to_string(librePort) +
                                      " UDP/BFCP *\na=floorctrl:c-s\n");
        };
        const std::string from =
            "From: <sip:bob@[local_ip]:[local_port]>;tag=[pid]bob[call_number]\n"
            "Call-ID: [call_id]\n"
            "Contact: <sip:bob@[local_ip]:[local_port]>\n"
            "Max-Forwards: 70\n";
        const std::string via =
            "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n";
        const std::string to = "To: <sip:alice@[remote_ip]:[remote_port]>";
        const std::string uri = "sip:alice@[remote_ip]:[remote_port]";
        const auto invite = [&](int cseq, const std::string& tag) {
            return "  <send retrans=\"500\"><![CDATA[\nINVITE " + uri + " SIP/2.0\n" + via + to +
                   tag + "\nCSeq: " + std::to_string(cseq) + " INVITE\n" + from +
                   (sippTokens_ ? endpoint::test::kTokenAccept : "") +
                   "Content-Type: application/sdp\nContent-Length: [len]\n\n" + sdp(cseq) +
                   "]]></send>\n"
                   "  <recv response=\"100\" optional=\"true\"/>\n"
                   "  <recv response=\"180\" optional=\"true\"/>\n"
                   "  <recv response=\"183\" optional=\"true\"/>\n"
                   "  <recv response=\"200\" rrs=\"true\"/>\n"
                   "  <send><![CDATA[\nACK " +
                   uri + " SIP/2.0\n" + via + to +
                   "[peer_tag_param]\nCSeq: " + std::to_string(cseq) + " ACK\n" + from +
                   "Content-Length: 0\n\n]]></send>\n";
        };
        // Until our BYE, each INFO of ours (a picture update request after
        // a loss) is taken.
        const std::string up =
            sippTokens_ ? invite(1, "") : invite(1, "") + invite(2, "[peer_tag_param]");
        if (!sippGoesOn_.empty()) {
            return up + sippGoesOn_;
        }
        return up + infosUntilBye();
    }
};

}  // namespace orvo::test
