// A whole conference through our classes against the SIPp conference engine,
// in a network namespace of the test's own (veth pair, SIP on 127.0.0.1):
// the conference collections with the CSTA flavour make the conference for
// the engine's URI; `Initialize` runs the machine's steps on the wire to
// Active; the engine's events reach the participants and the public events;
// our hold, resume, mute, unmute, add, lock, mute-all and leave reach the
// engine and come back as the participants' and the conference's states.
// The loopback capture shows the documents where they belong, and no log
// line shows the focus password.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConferenceFakes.h"
#include "ConferencePeerParts.h"
#include "ConferenceTestEndpoint.h"
#include "IsolatedNetwork.h"
#include "RootCapture.h"
#include "SecretFreeLog.h"
#include "SipCorePeer.h"
#include "SippConferenceEngine.h"
#include "SippPeer.h"
#include "StateEventJournal.h"
#include "UaFixture.h"
#include "WireCapture.h"
#include "conference/Conference.h"
#include "conference/ConferenceEventHandler.h"
#include "conference/ConferenceException.h"
#include "conference/ConferenceServices.h"
#include "conference/Conferences.h"
#include "conference/CustomVideoLayout.h"
#include "conference/Participant.h"
#include "conference/Participants.h"
#include "conference/ParticipantsEventHandler.h"

namespace conference::test {
namespace {

// The focus PIN the engine names; long enough to match no other digits.
constexpr const char* kPin = "58203974";

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using ParticipantPtr = std::shared_ptr<Participant>;

// Puts the one cross reference ID, kMonitorCrossRefId, into each event document built here, so a
// caller gives only the event's root name and its inner XML.
std::string Ev(const std::string& root, const std::string& inner) {
    return EventDocument(root, inner, kMonitorCrossRefId);
}

// The text without the white space between its tags, namespace
// declarations and element prefixes.
std::string Compact(const std::string& text) {
    // One pass that copies character by character and looks back at what it has already copied to
    // decide what to skip. A skip sets i to the last character to drop, and the loop's own
    // increment then steps past it.
    std::string compact;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // True while the output ends in an opening bracket, with or without a slash, so the next
        // character starts an element name. For a closing tag the first round sees the slash
        // itself, finds no colon and copies it; the second round then sees bracket and slash and
        // can drop the prefix.
        const bool named =
            (!compact.empty() && compact.back() == '<') ||
            (compact.size() >= 2 && compact.back() == '/' && compact[compact.size() - 2] == '<');
        if (named) {
            // The first of these four characters ends the prefix or the name. In csta:HoldCall the
            // search stops at the colon, i moves onto it and the copy goes on with HoldCall. In a
            // plain HoldCall it stops at the closing bracket and nothing is skipped, and a colon
            // later in the text is not mistaken for a prefix.
            const std::size_t end = text.find_first_of(":> /", i);
            if (end != std::string::npos && text[end] == ':') {
                i = end;
                continue;
            }
        }
        // The compared text is eight characters long, from the leading space to the opening quote,
        // so the search for the closing quote starts at i + 8. An empty namespace works too: its
        // closing quote is found at exactly that place. Without a closing quote the rest of the
        // text is dropped.
        if (text.compare(i, 8, " xmlns=\"") == 0) {
            i = text.find('"', i + 8);
            if (i == std::string::npos) {
                break;
            }
            continue;
        }
        // White space is dropped only when it follows a closing bracket and the next other
        // character opens a tag. White space before or inside an element's text is kept, so values
        // still compare as written. The cast is needed because isspace is undefined for negative
        // char values.
        if (std::isspace(static_cast<unsigned char>(text[i])) && !compact.empty() &&
            compact.back() == '>') {
            const std::size_t next = text.find_first_not_of(" \t\r\n", i);
            if (next != std::string::npos && text[next] == '<') {
                i = next - 1;
                continue;
            }
        }
        compact += text[i];
    }
    return compact;
}

// The value of a header line of a traced message ("" without it).
std::string Header(const std::string& message, const std::string& name) {
    // The leading newline ties the name to the start of a line, so neither the start line nor a
    // longer header name that ends the same way can match.
    const std::size_t at = message.find("\n" + name + ":");
    if (at == std::string::npos) {
        return {};
    }
    // The 2 covers the newline and the colon: for CSeq the value starts at + 6. The space after
    // the colon stays in the value, which does no harm to callers that only join and compare
    // values. If no newline follows, the length is larger than the text and substr stops at its
    // end.
    const std::size_t from = at + name.size() + 2;
    return message.substr(from, message.find('\n', from) - from);
}

// The root element's local name of a traced message's body ("" without one).
std::string BodyRoot(const std::string& message) {
    // Starts at the blank line that ends the headers, so a bracketed URI in a header such as From
    // is never taken for an element.
    std::size_t at = message.find("\n\n");
    while (at != std::string::npos) {
        at = message.find('<', at + 1);
        // Stops at the first bracket that opens an element. The XML declaration and other markup
        // starting with a question or exclamation mark send the loop on to the next bracket.
        // Reading at + 1 is valid even when the bracket is the last character, since a string
        // yields a null character at its size.
        if (at == std::string::npos || (message[at + 1] != '?' && message[at + 1] != '!')) {
            break;
        }
    }
    if (at == std::string::npos) {
        return {};
    }
    std::string name = message.substr(at + 1, message.find_first_of(" />\t\r\n", at) - at - 1);
    // Without a colon find returns npos, and adding 1 wraps it to 0, so an unprefixed name is
    // returned whole.
    return name.substr(name.find(':') + 1);
}

// What the engine received in each dialog, in the order the dialogs began,
// once each (a retransmission is left out): the root of each request's
// document, or the method of a request without one.
std::vector<Strings> ReceivedRequests(const SippConferenceEngine& engine) {
    std::vector<Strings> dialogs;
    Strings callIds;
    Strings seen;
    for (const auto& entry : engine.Trace()) {
        // Leaves out what the engine sent, and the responses it received, whose start line begins
        // with the SIP version instead of a method.
        if (!entry.received || entry.startLine.rfind("SIP/2.0", 0) == 0) {
            continue;
        }
        const std::string callId = Header(entry.text, "Call-ID");
        // CSeq holds both number and method, so an ACK that repeats its INVITE's number still has
        // a key of its own and is listed. A retransmitted request has the same Call-ID and CSeq
        // and is dropped.
        const std::string key = callId + Header(entry.text, "CSeq");
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            continue;
        }
        seen.push_back(key);
        const auto dialog = std::find(callIds.begin(), callIds.end(), callId);
        if (dialog == callIds.end()) {
            // The two vectors grow together, so a Call-ID and its dialog's list share one index.
            callIds.push_back(callId);
            dialogs.emplace_back();
        }
        const std::string root = BodyRoot(entry.text);
        // The Call-ID is looked up again because for a new dialog the iterator above was the old
        // end, and push_back has invalidated it. The document's root wins over the method: the
        // INVITE that carries a status request is listed as RequestSystemStatus, while one whose
        // body holds no element is listed as INVITE.
        dialogs[static_cast<std::size_t>(std::distance(
                    callIds.begin(), std::find(callIds.begin(), callIds.end(), callId)))]
            .push_back(root.empty() ? entry.startLine.substr(0, entry.startLine.find(' ')) : root);
    }
    return dialogs;
}

// The bodies, without white space between tags, of the documents named
// `root` that the engine received, once each.
Strings ReceivedDocuments(const SippConferenceEngine& engine, const std::string& root) {
    Strings documents;
    Strings seen;
    for (const auto& entry : engine.Trace()) {
        const std::string key = Header(entry.text, "Call-ID") + Header(entry.text, "CSeq");
        // A key is remembered only for a document that matches, so the same Call-ID and CSeq on a
        // response or on another document cannot hide a later match.
        if (!entry.received || entry.startLine.rfind("SIP/2.0", 0) == 0 ||
            BodyRoot(entry.text) != root ||
            std::find(seen.begin(), seen.end(), key) != seen.end()) {
            continue;
        }
        seen.push_back(key);
        // The blank line must exist here, since BodyRoot found the root behind it; the 2 steps
        // over its two newlines. Compacting the body lets the tests look for several adjacent
        // elements as one string, whatever prefixes and indentation the sender used.
        documents.push_back(Compact(entry.text.substr(entry.text.find("\n\n") + 2)));
    }
    return documents;
}

// Whether one of the texts holds `part`.
bool AnyHolds(const Strings& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
        return text.find(part) != std::string::npos;
    });
}

// Runs a facade call; a refusal it throws becomes the test's failure.
template <class F>
bool Refused(F&& f) {
    // Both ways to refuse end as true: a call that returns false, and one that throws
    // zor::base::Exception, whose description is added as a failure of its own. Callers wrap this
    // in EXPECT_FALSE, so a thrown refusal is reported twice, once with its text. Other exception
    // types pass through.
    try {
        return !f();
    } catch (const zor::base::Exception& e) {
        ADD_FAILURE() << e.GetDescription();
        return true;
    }
}

// A participant's call as the engine reports it: originated for the
// participant's ID, then established to `called` (the device as written).
std::vector<EngineEvent> Joined(const std::string& callId, const std::string& uri,
                                const std::string& participantId, const std::string& called) {
    // The participant ID travels only in the first event, in the correlator data; the second
    // carries the device text. Both name the same call ID, which ties them together. The arguments
    // are pasted into XML as they are, so a device with a display name must come with its brackets
    // already escaped.
    return {
        Ev("OriginatedEvent",
           Conn("originatedConnection", callId) + Dev("calledDevice", uri) +
               "<localConnectionInfo>connected</localConnectionInfo><correlatorData>"
               "<private xmlns=\"\"><ParticipantID>" +
               participantId + "</ParticipantID></private></correlatorData><cause>newCall</cause>"),
        Ev("EstablishedEvent", Conn("establishedConnection", callId) +
                                   Dev("callingDevice", FocusUriTemplate()) +
                                   Dev("calledDevice", called) +
                                   "<localConnectionInfo>connected</localConnectionInfo>"
                                   "<cause>normal</cause>")};
}

std::string Doc2016(const std::string& root, const std::string& inner) {
    // The inner XML is inserted unescaped and takes the 2016 namespace as its default, so its
    // elements need no prefix.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + root +
           " xmlns=\"http://www.zelvane.com/conference/csta-ext/2016/namespace\">" + inner + "</" +
           root + ">";
}

std::string Who(const ParticipantPtr& participant) {
    // A dash marks a null participant, which keeps it apart from a participant that has no call ID
    // yet and so gives an empty string.
    return participant ? participant->GetCallID() : std::string("-");
}

// The public events of the conference and its participants, in order.
class PublicEvents : public ConferenceEventHandlerDefaultImpl, public ParticipantsEventHandler {
public:
    // One object serves as handler for both the conference and its participants, so their events
    // land in one list and the order between the two sources can be checked. Each event becomes a
    // short text with enum values as numbers and booleans as 0 or 1. The test reads the lists on
    // the loop.
    void OnNewConferenceConnectionState(const std::shared_ptr<Conference>&,
                                        KDConferenceConnectionState state,
                                        KDConferenceConnectionReasonCode reason) override {
        seen.push_back("state " + std::to_string(state) + " " + std::to_string(reason));
    }
    void OnParticipantStateChanged(const std::shared_ptr<Conference>&, const ParticipantPtr& p,
                                   KDParticipantState state, KDParticipantReasonCode) override {
        seen.push_back("participant " + Who(p) + " " + std::to_string(state));
    }
    void OnConferenceLockChanged(const std::shared_ptr<Conference>&, bool locked,
                                 KDConferenceControlReasonCode reason) override {
        seen.push_back("lock " + std::to_string(locked) + " " + std::to_string(reason));
    }
    void OnMuteAllChanged(const std::shared_ptr<Conference>&, bool mute,
                          KDConferenceControlReasonCode reason) override {
        seen.push_back("mute-all " + std::to_string(mute) + " " + std::to_string(reason));
    }
    void OnMuteParticipant(const std::shared_ptr<Conference>&, const ParticipantPtr& p, bool a,
                           bool b, bool c, KDParticipantReasonCode reason) override {
        // The three flags are written without spaces. A mute the engine reports with focus false,
        // self true and remote false is expected as 010, and one with true, false, true as 101.
        seen.push_back("mute " + Who(p) + " " + std::to_string(a) + std::to_string(b) +
                       std::to_string(c) + " " + std::to_string(reason));
    }
    void OnUnmuteParticipant(const std::shared_ptr<Conference>&, const ParticipantPtr& p,
                             KDParticipantReasonCode reason) override {
        seen.push_back("unmute " + Who(p) + " " + std::to_string(reason));
    }
    void OnHoldParticipant(const std::shared_ptr<Conference>&, const ParticipantPtr& p,
                           KDParticipantReasonCode reason) override {
        seen.push_back("hold " + Who(p) + " " + std::to_string(reason));
    }
    void OnResumeParticipant(const std::shared_ptr<Conference>&, const ParticipantPtr& p,
                             KDParticipantReasonCode reason) override {
        seen.push_back("resume " + Who(p) + " " + std::to_string(reason));
    }
    void OnParticipantLeaveConference(const std::shared_ptr<Conference>&,
                                      const ParticipantPtr& p) override {
        seen.push_back("left " + Who(p));
    }
    void OnConferenceEnded(const std::shared_ptr<Conference>&) override { seen.push_back("ended"); }
    void OnParticipantCreated(const std::shared_ptr<Conference>&, const ParticipantPtr& p,
                              KDParticipantState state, KDParticipantReasonCode) override {
        // A participant created before its call ID is known leaves the name empty, which gives two
        // spaces in a row: "created  0". The expected lists rely on that.
        seen.push_back("created " + Who(p) + " " + std::to_string(state));
    }
    void OnParticipantRemoved(const std::shared_ptr<Conference>&,
                              const ParticipantPtr& p) override {
        seen.push_back("removed " + Who(p));
    }
    // The layout events, apart: the engine's answers to the layout
    // requests cross its participant events.
    void OnVideoLayoutsUpdated(const std::shared_ptr<Conference>&) override {
        layouts.push_back("layouts");
    }
    void OnVideoLayoutModeChanged(const std::shared_ptr<Conference>&,
                                  const std::shared_ptr<CustomVideoLayout>& layout,
                                  KDConferenceVideoLayoutMode mode,
                                  KDConferenceControlReasonCode reason) override {
        layouts.push_back("mode " + std::to_string(mode) + " " + std::to_string(reason) +
                          (layout ? " custom" : ""));
    }
    void OnCustomVideoLayoutChanged(const std::shared_ptr<Conference>&,
                                    KDConferenceControlReasonCode reason) override {
        layouts.push_back("custom " + std::to_string(reason));
    }
    bool Has(const std::string& line) const {
        // Searches the whole history for an exact match and consumes nothing. A line that was
        // recorded earlier satisfies a later wait at once, so a test must wait for a line that its
        // own step is the first to cause.
        return std::find(seen.begin(), seen.end(), line) != seen.end() ||
               std::find(layouts.begin(), layouts.end(), line) != layouts.end();
    }

    Strings seen;
    Strings layouts;
};

class CstaConferenceRealPeer : public ConferencePeerFixture {
protected:
    void Drop() override {
        // The handlers are registered by raw pointer, and m_public, a member of this class, is
        // destroyed before the base fixture that holds the conference. They are therefore taken
        // off first, while both still exist. The conference may be null here, after a test that
        // has already reset it.
        if (m_conference) {
            m_conference->Events::RemoveHandler(&m_public);
            if (m_conference->GetParticipants()) {
                m_conference->GetParticipants()->ParticipantsEvents::RemoveHandler(&m_public);
            }
        }
        ConferencePeerFixture::Drop();
    }
    // The conference for the engine, its public events followed; its call,
    // null on a refusal (the test's failure).
    std::shared_ptr<EndpointCall> Create(const SippConferenceEngine& engine) {
        // The callback runs once the conference exists and before its first participant does, so
        // the recorded list starts with that participant's creation. A failed ASSERT inside leaves
        // only the callback; Create itself goes on and the failure stays recorded.
        return ConferencePeerFixture::Create(engine, [&] {
            m_conference->Events::AddHandler(&m_public);
            ASSERT_TRUE(m_conference->GetParticipants());
            m_conference->GetParticipants()->ParticipantsEvents::AddHandler(&m_public);
        });
    }
    // Whether the engine sent `count` answers naming `root`, in time.
    bool Answered(const SippConferenceEngine& engine, const std::string& root, int count) {
        return WaitFor([&] {
            int sent = 0;
            for (const auto& entry : engine.Trace()) {
                sent += !entry.received && entry.text.find("<" + root) != std::string::npos;
            }
            return sent >= count;
        });
    }
    ParticipantPtr ByCall(const std::string& callId) {
        // Walks the collection by index, skips empty items and returns null when no participant
        // has the call ID. A disconnected participant is still found, as the test does with Bob
        // after he has left. Call it on the loop, as the collection changes there.
        const auto& participants = m_conference->GetParticipants();
        for (unsigned i = 0; i < participants->GetCount(); ++i) {
            ParticipantPtr p;
            participants->GetItem(i, p);
            if (p && p->GetCallID() == callId) {
                return p;
            }
        }
        return nullptr;
    }
    ::testing::AssertionResult Seen(const std::string& line) {
        // Each poll hops onto the loop to read the history, while the waiting itself happens on
        // the test's thread, so events can go on arriving between polls.
        if (WaitFor([&] { return OnLoop([&] { return m_public.Has(line); }); })) {
            return ::testing::AssertionSuccess();
        }
        std::string seen;
        OnLoop([&] {
            for (const std::string& s : m_public.seen) {
                seen += "\n  " + s;
            }
        });
        return ::testing::AssertionFailure() << "no \"" << line << "\" among" << seen;
    }

    PublicEvents m_public;
};

TEST_F(CstaConferenceRealPeer,
       ConferenceGoesActiveTakesTheEnginesEventsAndItsRequestsReachTheEngine) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!endpoint::test::WireCapture::Available()) {
        GTEST_SKIP() << "tshark or dumpcap missing";
    }
    endpoint::test::WireCapture wire(m_dir);
    // The capture must be running before the first message is sent, as the checks at the end count
    // messages and look at the first INVITE.
    ASSERT_TRUE(wire.Seen(1)) << "the capture did not start";
    Begin();
    const std::string local = Local();
    // The PIN stands where a SIP URI has its password, after conf-1 and a colon. The bracketed
    // words are SIPp keywords, which the engine fills in with its own address and port when it
    // sends.
    const std::string withPin = std::string("sip:conf-1:") + kPin + "@[local_ip]:[local_port]";
    const std::string layoutFrame =
        Doc2016("SetLayout",
                "<ConferenceId>conf-1</ConferenceId><CallId>c-self</CallId>"
                "<LogicalWidth>1280</LogicalWidth><LogicalHeight>720</LogicalHeight>");
    EngineOptions options;
    options.dialogs = 2;
    // These rows go in front of the answers already in the options, which still serve the setup.
    // The order of the three SetSpeakerMute rows matters: a mute-all request holds both apparatus
    // 0 and mute true, so its row precedes the one that asks only for mute true. The unmute row
    // has no text to match and comes last.
    options.answers.insert(
        options.answers.begin(),
        {{"HoldCall",
          200,
          CstaDocument("HoldCallResponse"),
          {Ev("HeldEvent", Conn("heldConnection", "c-3"))}},
         {"RetrieveCall",
          200,
          CstaDocument("RetrieveCallResponse"),
          {Ev("RetrievedEvent", Conn("retrievedConnection", "c-3"))}},
         // Mute-all, mute and unmute, each followed by the engine's report.
         {"SetSpeakerMute",
          200,
          CstaDocument("SetSpeakerMuteResponse"),
          {Ev("SpeakerMuteEvent",
              "<auditoryApparatus>0</auditoryApparatus>"
              "<speakerMuteOn>true</speakerMuteOn>" +
                  Ext("<MutedExcept><CallId>c-self</CallId></MutedExcept>"))},
          ">0</auditoryApparatus>"},
         {"SetSpeakerMute",
          200,
          CstaDocument("SetSpeakerMuteResponse"),
          {Ev("SpeakerMuteEvent",
              "<auditoryApparatus>c-3</auditoryApparatus><speakerMuteOn>true</speakerMuteOn>" +
                  Ext("<AudioMuteType><mutedViaFocus>true</mutedViaFocus><selfMute>false"
                      "</selfMute><remoteMute>true</remoteMute></AudioMuteType>"))},
          ">true</speakerMuteOn>"},
         {"SetSpeakerMute",
          200,
          CstaDocument("SetSpeakerMuteResponse"),
          {Ev("SpeakerMuteEvent",
              "<auditoryApparatus>c-3</auditoryApparatus><speakerMuteOn>false</speakerMuteOn>")}},
         // The added participant's call, named by the ID we gave it.
         {"MakeCall", 200,
          CstaDocument("MakeCallResponse", "<callingDevice><callID>c-4</callID></callingDevice>"),
          Joined("c-4", "sip:dave@127.0.0.1", "[$participant_id]",
                 "\"Dave\" &lt;sip:dave@127.0.0.1&gt;")},
         {"SetDoNotDisturb",
          200,
          CstaDocument("SetDoNotDisturbResponse"),
          {Ev("DoNotDisturbEvent",
              Dev("device", FocusUriTemplate()) + "<doNotDisturbOn>true</doNotDisturbOn>")}},
         {"GetDisplay", 200,
          CstaDocument("GetDisplayResponse",
                       "<displayList><displayListItem><displayID>1x1,2x2</displayID>"
                       "<logicalColumns>0</logicalColumns></displayListItem></displayList>")},
         {"SetDisplay", 200, CstaDocument("SetDisplayResponse")},
         {"GetLayout", 200, layoutFrame},
         {"SetLayout", 200, Doc2016("SetLayoutResponse", "")}});
    // Our own connection, marked high priority: we may lock.
    options.events = JoinEvents("c-self", withPin, local, "",
                                "<callCharacteristics><highPriorityCall>true</highPriorityCall>"
                                "</callCharacteristics>");
    // Bob is muted by himself, held, resumed and then cleared. The clearing is the script's last
    // event, so once it shows up as "left c-2" everything before it has been handled.
    options.events.insert(
        options.events.end(),
        {
            Ev("SpeakerMuteEvent",
               "<auditoryApparatus>c-2</auditoryApparatus><speakerMuteOn>true</speakerMuteOn>" +
                   Ext("<AudioMuteType><mutedViaFocus>false</mutedViaFocus><selfMute>true"
                       "</selfMute><remoteMute>false</remoteMute></AudioMuteType>")),
            Ev("HeldEvent", Conn("heldConnection", "c-2")),
            Ev("RetrievedEvent", Conn("retrievedConnection", "c-2")),
            Ev("ConnectionClearedEvent",
               Conn("droppedConnection", "c-2") + "<cause>normal</cause>"),
        });
    // Bob and Carol join before the engine's reports about Bob.
    std::vector<EngineEvent> joins =
        Joined("c-2", "sip:bob@127.0.0.1", "p-2", "\"Bob\" &lt;sip:bob@127.0.0.1&gt;");
    // The vector returned by Joined lives until the loop ends, and nobody else uses it, so its
    // events can be moved out.
    for (EngineEvent& event : Joined("c-3", "sip:carol@127.0.0.1", "p-3", "sip:carol@127.0.0.1")) {
        joins.push_back(std::move(event));
    }
    // Puts the four joining events behind the first two of JoinEvents, which must therefore supply
    // at least two. Our own connection c-self is then reported before Bob, and Bob is known before
    // the events about him that were appended above.
    options.events.insert(options.events.begin() + 2, joins.begin(), joins.end());
    SippConferenceEngine engine(m_dir, options);
    ASSERT_TRUE(engine.Started()) << engine.Failure();
    const std::string focus = FocusUri(engine.Port());

    // Starts before the conference is created, so the log lines of the setup, where the PIN
    // arrives, are covered by the secret check too.
    zor::log::test::RootCapture capture("csta-conference-peer");
    std::shared_ptr<EndpointCall> call = Create(engine);
    ASSERT_TRUE(call);
    ASSERT_TRUE(MediaReady(call)) << engine.Failure();
    // Gives the log as a failure text without the categories that start with sip or net. The
    // assertions stream it only when they fail, so a passing run never builds it.
    const auto lines = [&capture] {
        std::string text;
        for (const zor::log::EventPtr& event : capture.Events()) {
            if (event->GetCategoryName().rfind("sip", 0) != 0 &&
                event->GetCategoryName().rfind("net", 0) != 0) {
                text += event->GetCategoryName() + ": " +
                        std::string(event->data(), event->size()) + "\n";
            }
        }
        return text;
    };
    const bool active = WaitFor(
        [&] { return OnLoop([&] { return m_conference->GetConnectionState() == KDCCS_Active; }); });
    // A conference that never becomes active may have failed at any level, so this text, unlike
    // the lambda it shadows, keeps the sip and net lines.
    if (!active) {
        std::string lines;
        for (const zor::log::EventPtr& event : capture.Events()) {
            lines +=
                event->GetCategoryName() + ": " + std::string(event->data(), event->size()) + "\n";
        }
        FAIL() << lines << engine.Failure();
    }
    // The engine's last event took Bob out; Carol stays connected.
    ASSERT_TRUE(Seen("left c-2")) << lines();
    // Conference and participants are read and called on the loop, and the outcome of a call is
    // waited for outside it. This pattern repeats for each step below. A failed ASSERT in such a
    // block ends only the block; the request at its end is then not made, and the next wait fails.
    OnLoop([&] {
        EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
        EXPECT_EQ(m_conference->GetCall(), call);
        // The engine named its focus with a PIN: the conference shows the
        // public form.
        EXPECT_EQ(m_conference->GetURI(), focus);
        const ParticipantPtr bob = ByCall("c-2");
        ASSERT_TRUE(bob);
        EXPECT_EQ(bob->GetState(), KDPS_Disconnected);
        // The engine held Bob but also resumed him before it cleared his call, so the hold flag
        // must be off again.
        EXPECT_FALSE(bob->IsOnHold());
        const ParticipantPtr carol = ByCall("c-3");
        ASSERT_TRUE(carol);
        EXPECT_EQ(carol->GetState(), KDPS_Connected);
        // The whole list is compared, so an extra, missing or swapped event fails. This must come
        // before the first request about Carol, which would add lines. Each participant is created
        // without a call ID, hence the double spaces, and gets its ID with its first state.
        EXPECT_EQ(m_public.seen,
                  (Strings{"created  0", "state 2 0", "state 6 0", "participant c-self 1",
                           "participant c-self 2", "created  0", "participant c-2 2", "created  0",
                           "participant c-3 2", "mute c-2 010 0", "hold c-2 0", "resume c-2 0",
                           "left c-2"}));
        EXPECT_FALSE(Refused([&] { return carol->Hold(); }));
    });
    // Each request's answer, then the engine's event, reach the participant.
    ASSERT_TRUE(Seen("hold c-3 0")) << lines();
    OnLoop([&] {
        EXPECT_TRUE(ByCall("c-3")->IsOnHold());
        EXPECT_FALSE(Refused([&] { return ByCall("c-3")->Resume(); }));
    });
    ASSERT_TRUE(Seen("resume c-3 0")) << lines();
    OnLoop([&] {
        EXPECT_FALSE(ByCall("c-3")->IsOnHold());
        EXPECT_FALSE(Refused([&] { return ByCall("c-3")->Mute(); }));
    });
    // Each of mute, unmute, add and mute-all is answered, then reported by
    // the engine; the report changes the participant or the conference.
    ASSERT_TRUE(Seen("mute c-3 101 0")) << lines();
    OnLoop([&] {
        EXPECT_TRUE(ByCall("c-3")->IsAudioMuted());
        // The lock goes to the engine as SetDoNotDisturb, and the DoNotDisturbEvent that follows
        // the answer is what becomes "lock 1 0".
        EXPECT_FALSE(Refused([&] { return m_conference->ModifyLock(true); }));
    });
    ASSERT_TRUE(Seen("lock 1 0")) << lines();
    OnLoop([&] {
        EXPECT_TRUE(m_conference->GetIsLocked());
        EXPECT_FALSE(Refused([&] { return ByCall("c-3")->Unmute(); }));
    });
    ASSERT_TRUE(Seen("unmute c-3 0")) << lines();
    OnLoop([&] {
        EXPECT_FALSE(ByCall("c-3")->IsAudioMuted());
        // The engine takes the participant ID from our MakeCall and puts it back into the event
        // for call c-4, which lets the report be matched to the participant added here.
        EXPECT_FALSE(Refused([&] {
            return m_conference->GetParticipants()->AddParticipant("sip:dave@127.0.0.1",
                                                                   std::string("Dave"));
        }));
    });
    ASSERT_TRUE(Seen("participant c-4 2")) << lines();
    OnLoop([&] {
        const ParticipantPtr dave = ByCall("c-4");
        ASSERT_TRUE(dave);
        EXPECT_EQ(dave->GetState(), KDPS_Connected);
        EXPECT_EQ(dave->GetDisplayName(), "Dave");
        EXPECT_EQ(dave->GetURI(), "sip:dave@127.0.0.1");
        EXPECT_FALSE(Refused([&] { return m_conference->MuteAll(); }));
    });
    ASSERT_TRUE(Seen("mute-all 1 0")) << lines();
    OnLoop([&] {
        EXPECT_TRUE(m_conference->GetIsMuteAll());
        // Carol was unmuted two steps earlier, so this mute can only come from mute-all, whose
        // report excepts c-self alone.
        EXPECT_TRUE(ByCall("c-3")->IsAudioMuted());
        // The layouts the engine offered when the conference began.
        std::vector<std::string> offered;
        m_conference->GetVideoLayouts(offered);
        // The engine sent the two names as one text, 1x1,2x2, which has to arrive here split at
        // the comma.
        EXPECT_EQ(offered, (Strings{"1x1", "2x2"}));
        EXPECT_TRUE(m_public.Has("layouts"));
        // Custom mode first needs the engine's layout frame, so this sends GetLayout, and the mode
        // is reported together with the layout object. In "mode 1 0 custom" the 1 is
        // KDCVLM_Custom, the 0 the reason, and the last word says that a layout was passed.
        m_conference->SetVideoLayoutMode(KDCVLM_Custom);
    });
    // The custom layout: the engine's frame, one pane applied, answered.
    ASSERT_TRUE(Seen("mode 1 0 custom")) << lines();
    OnLoop([&] {
        EXPECT_EQ(m_conference->GetVideoLayoutMode(), KDCVLM_Custom);
        const std::shared_ptr<CustomVideoLayout> layout = m_conference->GetCustomVideoLayout();
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->GetLogicalWidth(), 1280u);
        EXPECT_EQ(layout->GetLogicalHeight(), 720u);
        // A pane over the top left quarter of the 1280 by 720 frame; the null is the participant,
        // as a presentation pane belongs to none. Nothing is sent until Apply.
        ASSERT_TRUE(layout->AddPane(KDCVLVS_Presentation, nullptr, 0, 0, 640, 360));
        EXPECT_TRUE(layout->Apply());
    });
    ASSERT_TRUE(Seen("custom 0")) << lines();
    OnLoop([&] { m_conference->SetVideoLayoutMode(KDCVLM_Auto); });
    ASSERT_TRUE(Seen("mode 0 0")) << lines();
    OnLoop([&] {
        EXPECT_EQ(m_conference->GetVideoLayoutMode(), KDCVLM_Auto);
        // Going back to automatic drops the custom layout, so the getter must return null.
        EXPECT_FALSE(m_conference->GetCustomVideoLayout());
        EXPECT_EQ(m_public.layouts,
                  (Strings{"layouts", "mode 1 0 custom", "custom 0", "mode 0 0"}));
    });
    OnLoop([&] { EXPECT_TRUE(m_conference->Leave()); });
    ASSERT_TRUE(WaitFor([&] {
        return OnLoop([&] { return m_conference->GetConnectionState() == KDCCS_Finished; });
    }));
    // Waits for the engine to finish both dialogs before its trace is read, so the counts below
    // see the complete run. A result of 0 means that its whole script was played.
    ASSERT_EQ(engine.Wait(20s), 0) << engine.Failure();
    // The test's own reference to the call is released on the loop, not on the test's thread when
    // the function returns.
    OnLoop([&] { call.reset(); });

    // What the engine received for each: mute-all, mute and unmute of
    // Carol, Dave's call, the layout applied (the pane inside its edges) and
    // the automatic layout.
    const Strings mutes = ReceivedDocuments(engine, "SetSpeakerMute");
    // Three requests in the order they were made: mute Carol, unmute her, mute all.
    // Retransmissions are already left out, so the count is exact.
    ASSERT_EQ(mutes.size(), 3u);
    EXPECT_NE(mutes[0].find("<auditoryApparatus>c-3</auditoryApparatus>"
                            "<speakerMuteOn>true</speakerMuteOn>"),
              std::string::npos)
        << mutes[0];
    EXPECT_NE(mutes[1].find("<auditoryApparatus>c-3</auditoryApparatus>"
                            "<speakerMuteOn>false</speakerMuteOn>"),
              std::string::npos)
        << mutes[1];
    EXPECT_NE(mutes[2].find("<auditoryApparatus>0</auditoryApparatus>"
                            "<speakerMuteOn>true</speakerMuteOn>"),
              std::string::npos)
        << mutes[2];
    const Strings makeCalls = ReceivedDocuments(engine, "MakeCall");
    ASSERT_EQ(makeCalls.size(), 1u);
    EXPECT_TRUE(AnyHolds(makeCalls, "sip:dave@127.0.0.1")) << makeCalls[0];
    EXPECT_EQ(ReceivedDocuments(engine, "GetLayout").size(), 1u);
    const Strings setLayouts = ReceivedDocuments(engine, "SetLayout");
    ASSERT_EQ(setLayouts.size(), 1u);
    // The pane was given as left 0, top 0, width 640, height 360. On the wire each edge lies one
    // unit inside: left 0 + 1 = 1, top 0 + 1 = 1, right 640 - 1 = 639, bottom 360 - 1 = 359.
    EXPECT_NE(setLayouts[0].find("<P><RC><l>1</l><t>1</t><r>639</r><b>359</b></RC>"),
              std::string::npos)
        << setLayouts[0];
    const Strings displays = ReceivedDocuments(engine, "SetDisplay");
    // Exactly one, for the return to automatic: switching to the custom mode sends no SetDisplay.
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_NE(displays[0].find(">AUTO<"), std::string::npos) << displays[0];
    EXPECT_FALSE(ReceivedDocuments(engine, "GetDisplay").empty());

    // The focus PIN stays out of every log line of the run; the private
    // focus is logged masked.
    EXPECT_TRUE(NoSecretLogged(capture.Events(), {kPin}));
    std::size_t masked = 0;
    for (const zor::log::EventPtr& event : capture.Events()) {
        const std::string line(event->data(), event->size());
        if (event->GetCategoryName().rfind("conference", 0) == 0) {
            // Adds 1 for each conference log line that shows the focus with its PIN masked. The
            // total must be exactly 1, which also proves that the line was written at all; a
            // search for the PIN alone would pass on an empty log.
            masked += line.find("private focus URI to sip:conf-1:********@") != std::string::npos;
        }
    }
    EXPECT_EQ(masked, 1u);

    // The wire: the status request opens the CSTA-only dialog; every later
    // document rides an INFO; our answers to the events are empty 200s.
    ASSERT_TRUE(wire.Seen(2)) << "the capture did not catch up";
    // The capture is stopped only after it has caught up, and parsed only after it has stopped, so
    // the last messages are not lost.
    wire.Stop();
    const std::vector<WireMessage> messages = CstaWireMessages(wire);
    Strings requests;
    std::size_t emptyAnswers = 0;
    bool firstInvite = true;
    for (const WireMessage& m : messages) {
        // Only the first INVITE opens the CSTA-only dialog. The later one places the conference
        // call and is not held to this content type.
        if (m.method == "INVITE" && firstInvite) {
            firstInvite = false;
            EXPECT_EQ(m.contentType, "application/csta+xml");
            ASSERT_FALSE(m.tags.empty());
            EXPECT_EQ(m.tags.front(), "RequestSystemStatus");
        } else if (m.method == "INFO" && !m.tags.empty()) {
            EXPECT_EQ(m.contentType, "application/csta+xml") << m.cseq;
            // Cuts off a namespace prefix; without a colon, npos + 1 is 0 and the name stays
            // whole. INFO messages of both directions end up in this list, the engine's events
            // among them, so it is searched below and not compared as a whole.
            requests.push_back(m.tags.front().substr(m.tags.front().find(':') + 1));
            if (m.tags.front() == "MakeCall") {
                ASSERT_GE(m.tags.size(), 2u);
                EXPECT_EQ(m.tags[1], "correlatorData");
            }
        } else if (m.status == 200 && m.cseq.find(" INFO") != std::string::npos &&
                   m.length == "0") {
            // An empty 200 to an INFO is our answer to an engine event. The engine's 200s to our
            // requests carry a document and have a length above 0.
            ++emptyAnswers;
        }
    }
    EXPECT_FALSE(firstInvite);
    // The status request in the opening INVITE was not added to the list, so RequestSystemStatus
    // is found only if it was also sent in an INFO, as the second dialog does.
    for (const char* root :
         {"GetCSTAFeatures", "MakeConnection", "RequestSystemStatus", "MonitorStart", "HoldCall",
          "RetrieveCall", "SetSpeakerMute", "MakeCall", "SetDoNotDisturb", "GetDisplay",
          "GetLayout", "SetLayout", "SetDisplay"}) {
        EXPECT_NE(std::find(requests.begin(), requests.end(), root), requests.end()) << root;
    }
    // Every event of the script must be answered once: the events sent unasked plus those that
    // follow an answer. The rows added above bring 8 of the latter: hold 1, resume 1, the mutes 3,
    // the added call 2, the lock 1. A row with events whose request is never made would break the
    // sum.
    std::size_t engineEvents = options.events.size();
    for (const EngineAnswer& answer : options.answers) {
        engineEvents += answer.then.size();
    }
    EXPECT_EQ(emptyAnswers, engineEvents);
    EXPECT_EQ(MalformedOrExpert(wire), "");
}

// An engine that fails a request of the setup ends the whole conference
// with that request's reason; the engine sees no request after it, and
// every dialog opened is ended.
TEST_F(CstaConferenceRealPeer, AFailingSetupAnswerFinishesTheConferenceWithItsReason) {
    VELMORA_NET_ISOLATED(.veth = true);
    // The rows fail in three ways: a 200 whose status value is bad, a 200 whose document is a CSTA
    // error, and a SIP refusal with no document, which gives the general reason KDCCRC_Err. The
    // first two fail before the conference call is placed, so one dialog is expected; the third
    // fails in the second dialog, and both must end with BYE.
    const struct {
        const char* name;
        EngineAnswer answer;
        int dialogs;
        bool placed;  // whether the conference call was placed first
        KDConferenceConnectionReasonCode reason;
        std::vector<Strings> received;  // per dialog
    } rows[] = {
        {"status overloadReached",
         {"RequestSystemStatus", 200,
          CstaDocument("RequestSystemStatusResponse",
                       "<systemStatus>overloadReached</systemStatus>")},
         1,
         false,
         KDCCRC_SystemStatusIsOverloadReached,
         {{"RequestSystemStatus", "ACK", "BYE"}}},
        {"connection CSTA error",
         {"MakeConnection", 200,
          CstaDocument("CSTAErrorCode", "<operation>invalidCallID</operation>")},
         1,
         false,
         KDCCRC_InvalidCallId,
         {{"RequestSystemStatus", "ACK", "GetCSTAFeatures", "MakeConnection", "BYE"}}},
        {"monitor refused",
         {"MonitorStart", 403, ""},
         2,
         true,
         KDCCRC_Err,
         {{"RequestSystemStatus", "ACK", "GetCSTAFeatures", "MakeConnection", "BYE"},
          {"INVITE", "ACK", "RequestSystemStatus", "MonitorStart", "BYE"}}},
    };
    Begin();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A directory and an engine for each row keep the trace of one row out of the next.
        const zor::test::TempDir dir;
        EngineOptions options;
        options.dialogs = row.dialogs;
        // Placed in front of the answers already there, the row's answer replaces only that one
        // request's; the rest of the setup goes on as usual.
        options.answers.insert(options.answers.begin(), row.answer);
        SippConferenceEngine engine(dir, options);
        ASSERT_TRUE(engine.Started()) << engine.Failure();
        std::shared_ptr<EndpointCall> call = Create(engine);
        ASSERT_TRUE(call);
        // In the rows that fail earlier the conference call is never placed, so waiting for its
        // media would only run into the timeout.
        if (row.placed) {
            ASSERT_TRUE(MediaReady(call)) << engine.Failure();
        }
        const std::string finished =
            "state " + std::to_string(KDCCS_Finished) + " " + std::to_string(row.reason);
        ASSERT_TRUE(Seen(finished)) << engine.Failure();
        ASSERT_EQ(engine.Wait(20s), 0) << engine.Failure();
        OnLoop([&] {
            EXPECT_EQ(m_conference->GetConnectionState(), KDCCS_Finished);
            EXPECT_EQ(m_conference->GetConnectionReasonCode(), row.reason);
            // Finished must be the last public event, so nothing may be reported after it.
            EXPECT_EQ(m_public.seen.back(), finished);
            EXPECT_EQ(call->GetState(), zor::sip::FINISHED);
            call.reset();
        });
        // Compares every dialog in full, so a request sent after the failing one, a missing BYE or
        // an extra dialog fails the row.
        EXPECT_EQ(ReceivedRequests(engine), row.received);
        // Clears the shared state for the next row, which registers m_public with a new
        // conference. The handlers are removed before the conference is let go, and the lists are
        // emptied because Has searches all that was recorded. If an assertion leaves the test
        // before this point, Drop removes the handlers instead.
        OnLoop([&] {
            m_conference->Events::RemoveHandler(&m_public);
            m_conference->GetParticipants()->ParticipantsEvents::RemoveHandler(&m_public);
            m_conference.reset();
            m_public.seen.clear();
            m_public.layouts.clear();
        });
    }
}

}  // namespace
}  // namespace conference::test
