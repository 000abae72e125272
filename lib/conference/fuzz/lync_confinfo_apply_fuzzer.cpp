// Gives any input, as a focus's conference-info document, to an active test
// Lync conference (no endpoint, service or focus) through its subscription's
// consumer: read, merged into the record by version and applied to the
// participants. Each input goes twice: to a conference without roster, and
// after a full document of the same entity (version 1, four users) so that
// a later partial document merges into held users. Nothing may escape; a
// readable document holds the users Deserialize reads; the conference stays
// active; every participant has an identity; each record
// user with a URI has its participant; a versioned document given again
// changes no participant.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "conference/Conference.h"
#include "conference/ConferenceInfo.h"
#include "conference/Participant.h"
#include "conference/Participants.h"
#include "conference/fsm/FinishedState.h"
#include "conference/fsm/StateMachine.h"
#include "conference/fsm/lync/ActiveState.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/ConferenceInfoUtilities.h"
#include "conference/lync/LyncConference.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipURLParser.h"

namespace {

using conference::lync::ConferenceInfoUtilities;

constexpr std::size_t kMaxInput = 64 * 1024;
constexpr const char* kFocus = "sip:alice@example.com;gruu;opaque=app:conf:focus:id:K7Q2";
constexpr const char* kLocal = "sip:alice@example.com";

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

zor::net::IOChannelDispatcher& Loop() {
    static const std::unique_ptr<zor::net::IOChannelDispatcher> loop =
        zor::net::IOChannelDispatcher::CreateSameThread();
    return *loop;
}

std::string EscapeAttribute(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A full roster of version 1 for `entity`: the local user presenting, two
// attendees with one audio-video endpoint each and one without endpoint.
std::string FullDocument(const std::string& entity) {
    return "<conference-info xmlns=\"urn:ietf:params:xml:ns:conference-info\" "
           "xmlns:msci=\"http://schemas.microsoft.com/rtc/2005/08/confinfoextensions\" "
           "entity=\"" +
           EscapeAttribute(entity) +
           "\" state=\"full\" version=\"1\"><conference-description><msci:organizer>"
           "<msci:display-name>Alice</msci:display-name><msci:entity>sip:alice@example.com"
           "</msci:entity></msci:organizer></conference-description><users state=\"full\">"
           "<user entity=\"sip:alice@example.com\"><display-text>Alice</display-text>"
           "<roles><entry>presenter</entry></roles><endpoint entity=\"{A-AV}\"><status>connected"
           "</status><media id=\"1\"><type>audio</type><status>sendrecv</status>"
           "</media></endpoint></user>"
           "<user entity=\"sip:bob@example.com\"><display-text>Bob</display-text>"
           "<roles><entry>attendee</entry></roles><endpoint entity=\"{B-AV}\"><status>connected"
           "</status><media id=\"5\"><type>audio</type><status>sendrecv</status>"
           "<msci:media-ingress-filter>unblock</msci:media-ingress-filter></media>"
           "<media id=\"6\"><type>video</type><status>sendrecv</status></media></endpoint></user>"
           "<user entity=\"sip:carol@example.com\"><roles><entry>attendee</entry></roles>"
           "<endpoint entity=\"{C-AV}\"><status>connected</status></endpoint></user>"
           "<user entity=\"sip:dave@example.com\"><display-text>Dave</display-text></user>"
           "</users></conference-info>";
}

struct Seen {
    KDParticipantState state;
    std::string name;
};

// An active Lync conference of the local user, on the calling thread's loop.
class ActiveConference {
public:
    ActiveConference() {
        using namespace conference::fsm;
        context = std::make_shared<lync::ConferenceStateContext>(nullptr);
        context->SetConferenceURI(kFocus);
        context->SetLocalUserURI(kLocal);
        machine = std::make_shared<StateMachine>(context);
        zor::sip::SipURLParser local(kLocal);
        conference = std::make_shared<conference::LyncConference>(
            nullptr, nullptr, SipAddress(local.GetURL()), "K7Q2", "conv-K7Q2");
        conference->OnAddToCollection(conference);
        context->SetConference(conference.get());
        conference->AssocStateContext(context);
        conference->AssocStateMachine(machine);
        machine->AddState(std::make_shared<FinishedState>(machine.get(), context), false);
        active = std::make_shared<lync::ActiveState>(machine.get(), context);
        machine->AddState(active, true);
        check(machine->GetCurrentStateValue() == KDCCS_Active);
    }
    ~ActiveConference() {
        machine->Release();
        conference->Release();
        conference.reset();
        active.reset();
        machine.reset();
        context.reset();
    }

    void Deliver(const std::string& document) {
        check(active->GetConferenceInfoConsumer() != nullptr);
        active->GetConferenceInfoConsumer()->OnResponse(document);
        check(machine->GetCurrentStateValue() == KDCCS_Active);
        CheckParticipants();
    }

    std::vector<Seen> Participants() const {
        std::vector<Seen> seen;
        const auto participants = conference->GetParticipants();
        for (unsigned i = 0; i < participants->GetCount(); ++i) {
            std::shared_ptr<conference::Participant> participant;
            participants->GetItem(i, participant);
            seen.push_back({participant->GetState(), participant->GetDisplayName()});
        }
        return seen;
    }

    std::shared_ptr<conference::fsm::lync::ConferenceStateContext> context;
    std::shared_ptr<conference::fsm::StateMachine> machine;
    std::shared_ptr<conference::LyncConference> conference;
    std::shared_ptr<conference::fsm::lync::ActiveState> active;

private:
    void CheckParticipants() const {
        const auto participants = conference->GetParticipants();
        for (unsigned i = 0; i < participants->GetCount(); ++i) {
            std::shared_ptr<conference::Participant> participant;
            participants->GetItem(i, participant);
            check(participant != nullptr && participant->GetUser().identity != nullptr);
        }
        const std::shared_ptr<conference::ConferenceInfo>& record = context->GetConfInfo();
        if (!record) {
            return;
        }
        for (const conference::User& user : record->users) {
            if (user.identity != nullptr && !user.identity->IsEmpty()) {
                check(participants->FindParticipant(user, false) != nullptr);
            }
        }
    }
};

bool Same(const std::vector<Seen>& a, const std::vector<Seen>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].state != b[i].state || a[i].name != b[i].name) {
            return false;
        }
    }
    return true;
}

// The document, then the same again: with a version it is not newer the
// second time and must change nothing.
void DeliverTwice(ActiveConference& conference, const std::string& text, bool versioned) {
    conference.Deliver(text);
    const std::vector<Seen> before = conference.Participants();
    conference.Deliver(text);
    if (versioned) {
        check(Same(before, conference.Participants()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    zor::net::IOChannelDispatcher& loop = Loop();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto roster = ConferenceInfoUtilities::ReadRoster(text);
    if (roster) {
        const auto read = ConferenceInfoUtilities::Deserialize(text);
        check(read != nullptr && read->users.size() == roster->users.size());
    }
    const bool versioned = roster && roster->version.has_value();
    {
        ActiveConference first;
        DeliverTwice(first, text, versioned);
    }
    if (roster) {
        ActiveConference later;
        later.Deliver(FullDocument(roster->entity));
        check(later.context->GetConfInfo() != nullptr);
        DeliverTwice(later, text, versioned);
    }
    loop.poll();
    loop.restart();
    return 0;
}
