#pragma once

// A new Lync conference made through kamailio and the scripted focus
// (LyncFocusKamailioFixture), with SIPp as its audio-video MCU: the focus
// peer's rules for the provisioning, the focus factory and the addUser
// answers, the conference-info documents and NOTIFYs of the conference
// subscription, and the conference's roster as the test reads it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LyncFocusKamailioFixture.h"
#include "SippPeer.h"
#include "conference/Conference.h"
#include "conference/Participant.h"
#include "conference/Participants.h"
#include "conference/lync/User.h"

namespace conference::test {

// The focus factory of the provisioning answer, and alice, the organizer.
inline const std::string kLyncFactory = "sip:alice@127.0.0.2;gruu;opaque=app:conf:focusfactory";
inline const std::string kLyncSelf = "sip:alice@127.0.0.2";

// `text` as a JSON string.
inline std::string PeerJson(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

inline std::string ProvisioningDocument(bool pstn) {
    return "<provisionGroupList xmlns=\"http://schemas.microsoft.com/2006/09/sip/"
           "provisiongrouplist-notification\"><provisionGroup name=\"ServerConfiguration\">"
           "<focusFactoryUri>" +
           kLyncFactory +
           "</focusFactoryUri></provisionGroup><provisionGroup name=\"meetingPolicy\">"
           "<instance><property name=\"EnablePSTNConferencing\">" +
           std::string(pstn ? "true" : "false") +
           "</property></instance></provisionGroup></provisionGroupList>";
}

// The focus side's answer to the provisioning SUBSCRIBE, `times` times, as
// a peer rule.
inline std::string ProvisioningRule(bool pstn, int times = 1) {
    return "{\"method\": \"SUBSCRIBE\", \"event\": \"vnd-microsoft-provisioning-v2\", "
           "\"times\": " +
           std::to_string(times) +
           ", \"status\": 200, \"headers\": {\"Expires\": \"0\"}, \"content_type\": "
           "\"application/vnd-microsoft-roaming-provisioning-v2+xml\", \"body\": " +
           PeerJson(ProvisioningDocument(pstn)) + "}";
}

// The focus factory's C3P answer: `attributes` on the response, `content`
// inside.
inline std::string FactoryAnswer(const std::string& attributes, const std::string& content) {
    return "<response xmlns=\"urn:ietf:params:xml:ns:cccp\" "
           "xmlns:ci=\"urn:ietf:params:xml:ns:conference-info\" requestId=\"1\" "
           "C3PVersion=\"1\" from=\"" +
           kLyncSelf + "\" " + attributes + ">" + content + "</response>";
}

// The factory's answer to the addConference SERVICE: `focus` created.
inline std::string AddConferenceRule(const std::string& focus) {
    return "{\"method\": \"SERVICE\", \"status\": 200, \"content_type\": "
           "\"application/cccp+xml\", \"body\": " +
           PeerJson(FactoryAnswer(
               "code=\"success\"",
               "<addConference><ci:conference-info entity=\"" + focus + "\"/></addConference>")) +
           "}";
}

// The focus's success answer to our addUser INVITE.
inline std::string AddUserRule() {
    return "{\"method\": \"INVITE\", \"contains\": \"addUser\", \"status\": 200, "
           "\"content_type\": \"application/cccp+xml\", \"body\": " +
           PeerJson(
               "<response xmlns=\"urn:ietf:params:xml:ns:cccp\" requestId=\"1\" "
               "C3PVersion=\"1\" code=\"success\"><addUser/></response>") +
           "}";
}

// A roster user: `state` of the user element, the role, and the audio's
// ingress filter.
inline std::string RosterMember(const std::string& name, const std::string& display,
                                const std::string& state, const std::string& role = "attendee",
                                const std::string& filter = "unblock") {
    return "<user entity=\"sip:" + name + "@127.0.0.2\" state=\"" + state + "\"><display-text>" +
           display + "</display-text><roles><entry>" + role +
           "</entry></roles><endpoint entity=\"{" + name +
           "-1}\" msci:session-type=\"audio-video\"><status>connected</status><media "
           "id=\"1\"><type>audio</type><label>main-audio</label><status>sendrecv</status>"
           "<msci:media-ingress-filter>" +
           filter + "</msci:media-ingress-filter></media></endpoint></user>";
}

// A conference-info document of `entity`.
inline std::string RosterOf(const std::string& entity, const std::string& state, int version,
                            const std::string& inner) {
    return "<conference-info xmlns=\"urn:ietf:params:xml:ns:conference-info\" "
           "xmlns:msci=\"http://schemas.microsoft.com/rtc/2005/08/confinfoextensions\" "
           "entity=\"" +
           entity + "\" state=\"" + state + "\" version=\"" + std::to_string(version) + "\">" +
           inner + "</conference-info>";
}

// The conference's URIs of a full document: the MCU's, and the chat's when
// given.
struct RosterUris {
    std::string mcu;
    std::string chat;
};

// A full document of `focus`: the subject when given, the URIs, alice as
// the organizer, and `users`.
inline std::string FullRoster(const std::string& focus, int version, const RosterUris& uris,
                              const std::string& users, const std::string& subject = "") {
    std::string description = "<conference-description>";
    if (!subject.empty()) {
        description += "<subject>" + subject + "</subject>";
    }
    description +=
        "<conf-uris><entry><uri>" + uris.mcu + "</uri><purpose>audio-video</purpose></entry>";
    if (!uris.chat.empty()) {
        description += "<entry><uri>" + uris.chat + "</uri><purpose>chat</purpose></entry>";
    }
    description +=
        "</conf-uris><msci:organizer><msci:display-name>Alice</msci:display-name><msci:entity>" +
        kLyncSelf + "</msci:entity></msci:organizer></conference-description>";
    return RosterOf(focus, "full", version,
                    description + "<users state=\"full\">" + users + "</users>");
}

inline std::string PartialRoster(const std::string& focus, int version, const std::string& users) {
    return RosterOf(focus, "partial", version, "<users state=\"partial\">" + users + "</users>");
}

// The focus's answer to the conference SUBSCRIBE carrying `document`, then
// its requests `then` (peer rules, comma-separated).
inline std::string ConferenceSubscribeRule(const std::string& document, const std::string& then) {
    return "{\"method\": \"SUBSCRIBE\", \"event\": \"conference\", \"status\": 200, \"headers\": "
           "{\"Expires\": \"3600\"}, \"content_type\": \"application/conference-info+xml\", "
           "\"body\": " +
           PeerJson(document) + ", \"then\": [" + then + "]}";
}

// The focus's NOTIFY in the subscription's dialog once the file `after`
// exists; without `document`, the subscription's end.
inline std::string RosterNotify(const std::string& after, const std::string& document) {
    std::string out =
        "{\"method\": \"NOTIFY\", \"event\": \"conference\", \"after\": " + PeerJson(after) +
        ", \"headers\": {\"Subscription-State\": ";
    if (document.empty()) {
        return out + "\"terminated;reason=deactivated\"}}";
    }
    return out +
           "\"active;expires=3600\"}, \"content_type\": "
           "\"application/conference-info+xml\", \"body\": " +
           PeerJson(document) + "}";
}

// SIPp as the MCU: answers the conference call with SDP and takes its BYE.
inline std::string McuScenario() {
    const std::string sdp =
        "v=0\no=mcu 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n"
        "m=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendrecv\n";
    return "  <recv request=\"INVITE\"/>\n"
           "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:];tag=mcu1\n"
           "[last_Call-ID:]\n[last_CSeq:]\n[last_Record-Route:]\n"
           "Contact: <sip:mcu@[local_ip]:[local_port]>\nContent-Type: application/sdp\n"
           "Content-Length: [len]\n\n" +
           sdp +
           "]]></send>\n"
           "  <recv request=\"ACK\"/>\n"
           "  <recv request=\"BYE\"/>\n"
           "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n"
           "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n";
}

// The conference of the focus `focus`, its MCU at user "mcu", which kamailio
// sends to SIPp; the provisioning answer with the PSTN flag `pstn`.
class LyncFocusConferenceFixture : public LyncFocusKamailioFixture {
protected:
    // What makes a participant's roster line read " muted": an endpoint
    // media session the focus blocks, or the participant's own audio state.
    enum class MuteReading { EndpointMedia, Participant };

    LyncFocusConferenceFixture(std::string focus, bool pstn, MuteReading muteReading)
        : m_focus(std::move(focus)), m_pstn(pstn), m_muteReading(muteReading) {}

    void SetUp() override {
        LyncFocusKamailioFixture::SetUp();
        if (!IsSkipped() && !zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
    }
    void TearDown() override {
        if (m_conference != nullptr) {
            OnDispatcher([this] { m_conference.reset(); });
        }
        LyncFocusKamailioFixture::TearDown();
        m_mcu.reset();
    }

    // kamailio, SIPp as the MCU, the focus peer with `subscription` (the
    // rules of the conference SUBSCRIBE) after the provisioning's, the
    // factory's (creating the focus) and the addUser's answers, and the
    // endpoint; then a new conference with its call, initialized.
    // `addUserRule`, when given, answers the addUser INVITE.
    void Create(const std::string& subscription, const std::string& addUserRule = "") {
        ASSERT_NO_FATAL_FAILURE(StartKamailio(true));
        zor::sip::test::SippOptions options;
        options.directory = m_dir.Path();
        options.name = "mcu";
        options.scenario = zor::sip::test::SippScenario(McuScenario(), "mcu");
        options.port = m_mcuPort;
        options.seconds = 90;
        m_mcu = std::make_unique<zor::sip::test::SippPeer>(options);
        ASSERT_TRUE(m_mcu->Started());
        ASSERT_EQ(m_mcu->Port(), m_mcuPort);
        const std::string addUser = !addUserRule.empty() ? addUserRule : AddUserRule();
        const std::string bye = "{\"method\": \"BYE\", \"times\": 2}";
        ASSERT_NO_FATAL_FAILURE(StartPeer("[" + ProvisioningRule(m_pstn, 3) + ", " +
                                              AddConferenceRule(m_focus) + ", " + addUser + ", " +
                                              subscription + ", " + bye + "]",
                                          80));
        ASSERT_NO_FATAL_FAILURE(StartEndpoint());
        ASSERT_TRUE(Registered()) << KamailioLog();
        ASSERT_TRUE(WaitFor([&] { return m_services->GetCount() > 0; }))
            << PeerLog() << KamailioLog();
        OnDispatcher([&] {
            m_conference = m_conferences->CreateNewConference(m_services->Snapshot().front());
            ASSERT_NE(m_conference, nullptr);
            ASSERT_NE(m_conference->CreateCall(), nullptr);
            m_conference->Initialize();
        });
        ASSERT_NE(m_conference, nullptr);
    }

    // The conference's participants, sorted: display name, then " self",
    // " muted" (as m_muteReading reads it), " gone" as they apply.
    std::vector<std::string> Roster() {
        std::vector<std::string> out;
        OnDispatcher([&] { out = RosterHere(); });
        return out;
    }
    std::vector<std::string> RosterHere() {
        std::vector<std::string> out;
        const std::shared_ptr<Participants>& participants = m_conference->GetParticipants();
        for (unsigned i = 0; participants != nullptr && i < participants->GetCount(); ++i) {
            Conference::ParticipantPtr participant;
            participants->GetItem(i, participant);
            std::string line = participant->GetDisplayName();
            if (participant->IsSelf()) {
                line += " self";
            }
            if (m_muteReading == MuteReading::Participant) {
                line += participant->IsAudioMuted() ? " muted" : "";
            } else {
                for (const auto& session : participant->GetUser().mediaSessions) {
                    const auto* media =
                        dynamic_cast<const lync::EndpointMediaSession*>(session.get());
                    if (media != nullptr && media->muted) {
                        line += " muted";
                    }
                }
            }
            if (participant->GetState() == KDPS_Disconnected) {
                line += " gone";
            }
            out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Waits until the roster is `expected`.
    bool RosterBecomes(const std::vector<std::string>& expected) {
        return WaitFor([&] { return RosterHere() == expected; });
    }
    std::string Mcu() const { return m_mcu ? m_mcu->Failure() : std::string("no mcu"); }
    // The conference's state and reasons, for a failure message.
    std::string States() {
        std::string out;
        OnDispatcher([&] {
            out = "state " + std::to_string(m_conference->GetConnectionState()) + " reason " +
                  std::to_string(m_conference->GetConnectionReasonCode()) + " sip " +
                  std::to_string(m_conference->GetSIPResultCode()) + "\n";
        });
        return out;
    }

    const std::string m_focus;
    const bool m_pstn;
    const MuteReading m_muteReading;
    std::unique_ptr<zor::sip::test::SippPeer> m_mcu;
    std::shared_ptr<Conference> m_conference;
};

}  // namespace conference::test
