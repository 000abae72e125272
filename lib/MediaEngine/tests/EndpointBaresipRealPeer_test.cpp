// The desktop endpoint in real calls with baresip inside an isolated
// network with a veth pair: the call objects it makes, the codecs it offers
// and answers with, presentation with only "H264UC" offered, the call log
// it writes (read back with the sqlite3 command).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DesktopCallFixture.h"
#include "IsolatedNetwork.h"
#include "MediaEngine/DesktopEndpointCall.h"
#include "TestFiles.h"
#include "calllog/CallLog.h"
#include "endpoint/NetworkingSettings.h"
#include "zor/endpoint/CodecSettings.h"

namespace mediaengine::test {
namespace {

using namespace std::chrono_literals;

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// One m= section of an SDP body: its media, the encodings of its rtpmap
// lines (upper case) and its other attribute lines.
struct MediaSection {
    std::string media;
    std::string line;
    std::set<std::string> encodings;
    std::vector<std::string> attributes;
};

std::vector<MediaSection> Sections(const std::string& sdp) {
    std::vector<MediaSection> sections;
    std::istringstream lines(sdp);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("m=", 0) == 0) {
            MediaSection section;
            section.line = line;
            section.media = line.substr(2, line.find(' ') - 2);
            sections.push_back(section);
        } else if (!sections.empty() && line.rfind("a=rtpmap:", 0) == 0) {
            const std::size_t name = line.find(' ') + 1;
            sections.back().encodings.insert(Upper(line.substr(name, line.find('/', name) - name)));
        } else if (!sections.empty() && line.rfind("a=", 0) == 0) {
            sections.back().attributes.push_back(line.substr(2));
        }
    }
    return sections;
}

// The sections of `media`, in order.
std::vector<MediaSection> Of(const std::vector<MediaSection>& all, const std::string& media) {
    std::vector<MediaSection> found;
    std::copy_if(all.begin(), all.end(), std::back_inserter(found),
                 [&](const MediaSection& s) { return s.media == media; });
    return found;
}

// What a call told the sqlite3 command reads.
std::string Sqlite(const std::string& database, const std::string& query) {
    const auto result = zor::test::RunTool("sqlite3 -batch -noheader -separator '|' " +
                                               zor::test::ShellQuote(database) + " " +
                                               zor::test::ShellQuote(query) + " 2>&1",
                                           20);
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

class EndpointBaresipRealPeer : public DesktopCallFixture {
protected:
    void SetUp() override {
        if (!HaveBaresip()) {
            GTEST_SKIP() << zor::sip::test::kBaresipMissing;
        }
    }

    // The last INVITE baresip received, or the last final answer to its own
    // INVITE: the SDP we offered or answered.
    std::string OurSdp(bool weCall) {
        std::string body;
        for (const auto& message : m_peer->Messages()) {
            const bool invite = message.StartsWith("INVITE ");
            const bool answer = message.StartsWith("SIP/2.0 200") &&
                                message.Header("CSeq").find("INVITE") != std::string::npos;
            if ((weCall ? invite : answer) && !message.Body().empty()) {
                body = message.Body();
            }
        }
        return body;
    }

    // The offered codec names of the endpoint's settings, upper case.
    std::set<std::string> OfferedInSettings(bool audio) {
        return OnDispatcher([&] {
            std::vector<endpoint::Codec> codecs;
            const auto& settings = m_endpoint->GetCodecSettings();
            if (audio) {
                settings->GetAudioCodecs(codecs);
            } else {
                settings->GetVideoCodecs(codecs);
            }
            std::set<std::string> names;
            for (const auto& codec : codecs) {
                if (codec.offered) {
                    names.insert(Upper(codec.name));
                }
            }
            return names;
        });
    }

    void SetOffered(const std::string& audio, const std::string& video) {
        OnDispatcher([&] {
            ASSERT_TRUE(m_endpoint->GetCodecSettings()->SetOfferedCodecs(audio, video));
        });
    }
};

// What the endpoint gave a call when it made it.
struct Equipment {
    bool desktopCall = false;
    bool textManager = false;
    bool presentationManager = false;
    bool videoWindowHolder = false;
    bool callLog = false;
};

// Both directions: each call is a desktop call with its text manager,
// presentation manager, video window holder and the endpoint's call log;
// after hang-up it has let its text manager go.
TEST_F(EndpointBaresipRealPeer, EachCallIsADesktopCallWithItsExtensions) {
    VELMORA_NET_ISOLATED(.veth = true);
    ASSERT_NO_FATAL_FAILURE(StartEndpoint());
    ASSERT_NO_FATAL_FAILURE(StartPeer());
    for (const bool weCall : {true, false}) {
        SCOPED_TRACE(weCall ? "outgoing" : "incoming");
        const auto call = weCall ? EstablishOutgoing() : EstablishIncoming();
        ASSERT_NE(call, nullptr);
        const Equipment equipment = OnDispatcher([&] {
            Equipment e;
            const auto* desktop = dynamic_cast<endpoint::desktop_endpoint_call*>(call.get());
            e.desktopCall = desktop != nullptr && desktop->GetEndpoint() == m_endpoint.get();
            e.textManager = call->GetTextManager() != nullptr;
            e.presentationManager = call->GetPresentationManager() != nullptr;
            e.videoWindowHolder = call->GetVideoWindowHolder() != nullptr;
            e.callLog = call->GetCallLog() != nullptr &&
                        call->GetCallLog() == m_endpoint->GetCallLog().get();
            return e;
        });
        EXPECT_TRUE(equipment.desktopCall);
        EXPECT_TRUE(equipment.textManager);
        EXPECT_TRUE(equipment.presentationManager);
        EXPECT_TRUE(equipment.videoWindowHolder);
        EXPECT_TRUE(equipment.callLog);
        ASSERT_NO_FATAL_FAILURE(HangUpBoth(call));
        EXPECT_TRUE(WaitOnDispatcher([&] { return call->GetTextManager() == nullptr; }, 5s));
    }
}

}  // namespace
}  // namespace mediaengine::test
