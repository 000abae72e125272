// The CSTA flavour's factories: the conferences each way into a conference
// builds, the information records, and the service factory's recognition of
// the calls of conference engines.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CommandFakes.h"
#include "CstaFactoriesFixture.h"
#include "IsolatedNetwork.h"
#include "RootCapture.h"
#include "SipCorePeer.h"
#include "SippPeer.h"
#include "UaFixture.h"
#include "conference/ConferenceControlOperationFactory.h"
#include "conference/ConferenceException.h"
#include "conference/ConferenceInfo.h"
#include "conference/ConferenceServices.h"
#include "conference/Conferences.h"
#include "conference/Participant.h"
#include "conference/ParticipantOperationFactory.h"
#include "conference/Participants.h"
#include "conference/ParticipantsOperationFactory.h"
#include "conference/csta/CSTAConference.h"
#include "conference/csta/CSTAConferenceService.h"
#include "conference/csta/ConferenceFactory.h"
#include "conference/csta/ConferenceInfoFactory.h"
#include "conference/csta/ConferenceServiceFactory.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/EndpointCallEvents.h"
#include "endpoint/EndpointEvents.h"
#include "endpoint/NetworkingCore.h"
#include "zor/base/SettingsIO.h"
#include "zor/sip/INetworking.h"
#include "zor/sip/SipURLParser.h"

namespace conference::test {
namespace {

using CstaFactoriesTest = CstaFactoriesFixture;

// The URI given to the first call must leave no trace: both records come back with no users, no
// conference URIs and no organizer, so whoever asks for a record has to fill it in.
TEST(CstaConferenceInfoFactory, MakesANewEmptyRecordEachTime) {
    csta::ConferenceInfoFactory infos;
    const auto first = infos.NewInstance("sip:room@engine.example.com");
    const auto second = infos.NewInstance();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // This compares pointers, not contents. A shared record would let one conference's users show
    // up in another's.
    EXPECT_NE(first, second);
    for (const auto& info : {first, second}) {
        EXPECT_TRUE(info->users.empty());
        EXPECT_TRUE(info->conferenceURIs.empty());
        EXPECT_TRUE(info->organizerURI.empty());
    }
}

// The rows pin an order of preference: an address with a confid, then a contact with a confid,
// then an address with a user part, then a contact with a user part, and last an empty string. In
// the second row the address has a user but no confid, so the contact with confid=8 wins; in the
// third neither has a confid, and the address wins again.
TEST_F(CstaFactoriesTest, TheConferenceURIIsTakenFromTheAddressOrTheContact) {
    struct Case {
        const char* address;
        const char* contact;
        const char* uri;
    };
    const Case cases[] = {
        {"sip:room@engine.example.com;confid=7", "sip:engine.example.com;confid=8",
         "sip:room@engine.example.com;confid=7"},
        {"sip:room@engine.example.com", "sip:focus@engine.example.com;confid=8",
         "sip:focus@engine.example.com;confid=8"},
        {"sip:room@engine.example.com", "sip:focus@engine.example.com",
         "sip:room@engine.example.com"},
        {"sip:engine.example.com", "sip:focus@192.0.2.7:5070", "sip:focus@192.0.2.7:5070"},
        {"sip:engine.example.com", "", ""},
        {"", "", ""},
    };
    // The third argument of Call is the conference API version of the remote side. It stays at 1
    // here, so the address and the contact are what differs between rows.
    for (const Case& c : cases) {
        const CallPtr call = Call(c.address, c.contact, 1);
        EXPECT_EQ(csta::ConferenceFactory::GetConferenceURI(*call), c.uri) << c.address;
    }

    struct Uri {
        const char* uri;
        bool onlyConfId;
        bool conference;
    };
    const Uri uris[] = {
        {"sip:engine.example.com;confid=1", true, true},
        {"sip:room@engine.example.com", true, false},
        {"sip:room@engine.example.com", false, true},
        {"sip:engine.example.com", false, false},
        {"not a uri", false, false},
        {"", false, false},
    };
    for (const Uri& u : uris) {
        EXPECT_EQ(csta::ConferenceFactory::IsConferenceURI(u.uri, u.onlyConfId), u.conference)
            << u.uri << " " << u.onlyConfId;
    }
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
    // addresses.
    EXPECT_STREQ(csta::ConferenceFactory::CONFID_PARAM_NAME, "confid");
}

// The entries differ in where the data comes from. A join takes its URI and conversation ID from
// the arguments, and the two call entries take them from the call. Of these four, the received
// call alone starts in AcceptPending and names an inviter, since there the other side asked for
// the conference.
TEST_F(CstaFactoriesTest, EachWayIntoAConferenceBuildsItsCSTAConference) {
    const ServicePtr service = Service("sip:conf@engine.example.com");
    // The cast is unchecked, so it relies on the service holding the CSTA flavour's factory; with
    // another flavour the calls through this pointer would be undefined behaviour.
    const auto made = std::static_pointer_cast<csta::ConferenceFactory>(
        service->GetConferenceFactory());
    const CallPtr received =
        Call("sip:room@engine.example.com;confid=9", "sip:focus@engine.example.com", 1);
    // A user part without a confid, and no contact to fall back on, is still enough to be called
    // into a conference.
    const CallPtr calledInto = Call("sip:room@engine.example.com", "", 1);
    struct Case {
        const char* entry;
        std::shared_ptr<Conference> conference;
        KDConferenceConnectionState state;
        std::string conversation;
        std::string uri;
        CallPtr call;
        std::string inviter;
        std::string inviterName;
    };
    // The conferences are built while this array is initialised and stay alive until the test
    // ends, so the IDs gathered in the loop belong to conferences that exist at the same time. The
    // "before" in the call rows is the conversation ID the call already had, which the factory
    // takes over unchanged.
    const Case cases[] = {
        {"new", made->NewInstance(), KDCCS_InitializationPending, "", "", nullptr, "", ""},
        {"join", made->NewInstance_OnJoin("sip:room@engine.example.com;confid=5", "c-5"),
         KDCCS_InitializationPending, "c-5", "sip:room@engine.example.com;confid=5", nullptr, "",
         ""},
        {"received", made->NewInstance_OnReceivedCallFromConference(received), KDCCS_AcceptPending,
         "before", "sip:room@engine.example.com;confid=9", received,
         "sip:room@engine.example.com", "R3 Uzadiravad"},
        {"called into", made->NewInstance_OnCalledIntoConference(calledInto),
         KDCCS_InitializationPending, "before", "sip:room@engine.example.com", calledInto, "", ""},
    };
    std::vector<std::string> ids;
    for (const Case& c : cases) {
        ASSERT_NE(c.conference, nullptr) << c.entry;
        EXPECT_NE(dynamic_cast<CSTAConference*>(c.conference.get()), nullptr) << c.entry;
        EXPECT_EQ(c.conference->GetService(), service) << c.entry;
        EXPECT_EQ(c.conference->GetConnectionState(), c.state) << c.entry;
        EXPECT_EQ(c.conference->GetConversationID(), c.conversation) << c.entry;
        EXPECT_EQ(c.conference->GetURI(), c.uri) << c.entry;
        EXPECT_EQ(c.conference->GetCall(), c.call) << c.entry;
        EXPECT_EQ(c.conference->GetInvitationFromURI(), c.inviter) << c.entry;
        EXPECT_EQ(c.conference->GetInvitationFromDisplayName(), c.inviterName) << c.entry;
        EXPECT_EQ(c.conference->GetID().size(), 16u) << c.entry;
        ids.push_back(c.conference->GetID());
    }
    // std::unique drops only neighbouring duplicates, so the IDs have to be sorted first. An
    // unchanged end iterator means that no two of the four were equal.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    // A null invitation yields a null conference and no exception, so callers of this entry have
    // to check the result.
    EXPECT_EQ(made->NewInstance_OnIncomingInvitation(nullptr), nullptr);
    // Built, not listed: the service lists what it makes.
    EXPECT_EQ(conferences->GetCount(), 0u);
}

TEST_F(CstaFactoriesTest, EveryWayIntoAConferenceKeepsTheSecureContactOfTheEndpoint) {
    parts->networking->secureContactUrl = "sips:alice@198.18.0.1:5061;transport=tls";
    // The service owns its factory.
    const ServicePtr service = Service("sip:conf@engine.example.com");
    const auto made = service->GetConferenceFactory();
    // One call serves both call entries below. Its confid makes it a valid conference URI for
    // either, so the secure contact is what the test turns on.
    const CallPtr call = Call("sip:room@engine.example.com;confid=9", "", 1);
    const std::shared_ptr<Conference> conferences[] = {
        made->NewInstance(),
        made->NewInstance_OnJoin("sip:room@engine.example.com;confid=5", "c-5"),
        made->NewInstance_OnReceivedCallFromConference(call),
        made->NewInstance_OnCalledIntoConference(call),
    };
    // The conference itself keeps the whole contact, with its ";transport=tls"; the shortening
    // happens when the self participant is made.
    for (const std::shared_ptr<Conference>& conference : conferences) {
        ASSERT_NE(conference, nullptr);
        EXPECT_EQ(conference->GetSecureContactURI(), "sips:alice@198.18.0.1:5061;transport=tls");
        // Listed, its self participant's secure URI is the contact up to its
        // first ";".
        conference->OnAddToCollection(conference);
        // OnAddToCollection has to come first, as the conference is not in a list here and the
        // participants are used as they would be once it is listed.
        ASSERT_NE(conference->GetParticipants(), nullptr);
        ASSERT_TRUE(conference->GetParticipants()->AddSelfInternal());
        // FindParticipantSelf hands its result back through the argument, so the pointer starts
        // out null and is checked before use.
        std::shared_ptr<Participant> self;
        conference->GetParticipants()->FindParticipantSelf(self);
        ASSERT_NE(self, nullptr);
        ASSERT_TRUE(self->GetUser().identity);
        EXPECT_EQ(self->GetUser().identity->GetSecureUri(), "sips:alice@198.18.0.1:5061");
    }
    // Without a secure listener the endpoint has no secure contact.
    parts->networking->secureContactUrl.clear();
    // The factory and its service were made while the contact was still set, yet the new
    // conference has none: the contact is read when a conference is made, not kept from when the
    // factory was.
    EXPECT_EQ(made->NewInstance()->GetSecureContactURI(), "");
}

// The factory does not keep its service alive. Since a conference needs its service, a factory
// that has outlived it must throw instead of handing out a conference without one.
TEST_F(CstaFactoriesTest, AFactoryKeptAfterItsServiceWentRefusesEveryEntry) {
    ServicePtr service = Service("sip:conf@engine.example.com");
    const auto made = service->GetConferenceFactory();
    const CallPtr call = Call("sip:room@engine.example.com;confid=9", "", 1);
    // This drops the test's reference while the factory is still held. If the factory owned the
    // service, the reset would not end it and the entries below would succeed.
    service.reset();
    EXPECT_THROW(made->NewInstance(), IllegalConferenceStateException);
    EXPECT_THROW(made->NewInstance_OnJoin("sip:room@engine.example.com;confid=5", "c"),
                 IllegalConferenceStateException);
    EXPECT_THROW(made->NewInstance_OnReceivedCallFromConference(call),
                 IllegalConferenceStateException);
    EXPECT_THROW(made->NewInstance_OnCalledIntoConference(call), IllegalConferenceStateException);
}

// The information and operation factories hold nothing of their service: one
// kept after the service went still makes its records and operations for a
// conference made before.
TEST_F(CstaFactoriesTest, InformationAndOperationFactoriesKeptAfterTheirServiceStillWork) {
    ServicePtr service = Service("sip:conf@engine.example.com");
    const auto info = service->GetConferenceInfoFactory();
    const auto control = service->GetConferenceControlOperationFactory();
    const auto participant = service->GetParticipantOperationFactory();
    const auto participants = service->GetParticipantsOperationFactory();
    ASSERT_TRUE(info && control && participant && participants);
    // The conference has to be made before the service is released, because the conference
    // factory, unlike the other four, refuses to work without it.
    const std::shared_ptr<Conference> conference = service->GetConferenceFactory()->NewInstance();
    ASSERT_TRUE(conference);
    // The context is built from the endpoint and the service's URI, so the URI must be read while
    // the service still exists.
    const auto csta = std::make_shared<CstaCommandsContext>(endpoint.get(), service->GetURI());
    // The supported features decide which operations can be made. Mute-all is switched on and
    // gives an operation below; conference lock is left off and gives null.
    csta->GetSupportedFeatures().muteAll = true;
    csta->GetSupportedFeatures().clearConnection = true;
    // The operation factories are handed the context as its base type, while the features had to
    // be set through the derived pointer above.
    const std::shared_ptr<fsm::StateContextBase> context = csta;
    const auto bob = std::make_shared<Participant>(conference, "sip:bob@example.com", "Bob", false,
                                                   false, false);
    service.reset();

    const auto record = info->NewInstance();
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->users.empty());
    EXPECT_TRUE(control->NewInstanceOfMuteAll(context));
    EXPECT_FALSE(control->NewInstanceOfConferenceLock(context));  // not offered
    EXPECT_TRUE(participant->NewInstanceOfHangupAsync(context, bob));
    EXPECT_TRUE(participants->NewInstanceOfAddParticipantAsync(
        context, bob, fsm::AddParticipantOperation::DialOut));
}

// Here the conference is joined through the Conferences collection, which finds the service, has
// it make the conference and lists the result. The bare factory in the earlier tests lists
// nothing.
TEST_F(CstaFactoriesTest, JoiningByAConfidURIUsesTheServiceOfItsHost) {
    // The service is registered for the user "conf" and the join asks for "room", so the match
    // cannot rest on the user part; the host engine.example.com is what the two share.
    const ServicePtr engine = services->Add("sip:conf@engine.example.com", KDCST_CSTA);
    ASSERT_NE(engine, nullptr);
    const std::string uri = "sip:room@engine.example.com;confid=5";
    const std::shared_ptr<Conference> joined = conferences->Join(uri, "c-9");
    ASSERT_NE(joined, nullptr);
    EXPECT_NE(dynamic_cast<CSTAConference*>(joined.get()), nullptr);
    EXPECT_EQ(joined->GetService(), engine);
    EXPECT_EQ(joined->GetURI(), uri);
    EXPECT_EQ(joined->GetConversationID(), "c-9");
    EXPECT_EQ(joined->GetConnectionState(), KDCCS_InitializationPending);
    EXPECT_EQ(conferences->GetCount(), 1u);
    // A confid URI of another host finds no service, although it has a user.
    EXPECT_THROW(conferences->Join("sip:room@other.example.com;confid=5", "c-10"),
                 UnsupportedServiceTypeException);
    // A refused join must leave the list as it was, with the first conference still its single
    // entry.
    EXPECT_EQ(conferences->GetCount(), 1u);
}

TEST_F(CstaFactoriesTest, EntriesRefuseWithoutCSTASessionsOrAConferenceURI) {
    const ServicePtr service = Service("sip:conf@engine.example.com");
    const auto made = service->GetConferenceFactory();
    // There is no user, no confid and no contact, so the conference URI comes out empty. This is
    // checked while CSTA sessions are still enabled, so that the missing URI is the reason for the
    // refusal.
    const CallPtr nameless = Call("sip:engine.example.com", "", 1);
    EXPECT_THROW(made->NewInstance_OnReceivedCallFromConference(nameless),
                 ConferenceURINotFoundException);

    // This call has a valid conference URI, which leaves the disabled session support as the cause
    // of the refusals below.
    const CallPtr call = Call("sip:room@engine.example.com;confid=9", "", 1);
    // The capture has to exist before the entries are tried, as it is what collects the lines they
    // log.
    zor::log::test::RootCapture capture("disabled");
    ASSERT_TRUE(parts->cstaSessions->SetCSTASettings(false));
    EXPECT_THROW(made->NewInstance(), UnsupportedServiceTypeException);
    EXPECT_THROW(made->NewInstance_OnJoin("sip:room@engine.example.com;confid=5", "c"),
                 UnsupportedServiceTypeException);
    EXPECT_THROW(made->NewInstance_OnReceivedCallFromConference(call),
                 UnsupportedServiceTypeException);
    EXPECT_THROW(made->NewInstance_OnCalledIntoConference(call), UnsupportedServiceTypeException);
    // Whole lines are compared, so the "NewInstance" line is not confused with those of the
    // entries whose names begin the same way. A count of 1 also rules out an entry logging its
    // refusal twice.
    const std::vector<std::string> lines = capture.Messages();
    for (const char* entry : {"NewInstance", "NewInstance_OnJoin",
                              "NewInstance_OnReceivedCallFromConference",
                              "NewInstance_OnCalledIntoConference"}) {
        const std::string line = std::string(entry) + ". CSTA session support is disabled";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << entry;
    }
}

TEST_F(CstaFactoriesTest, AnIncomingCallOfAConferenceEngineBecomesItsConference) {
    struct Case {
        const char* name;
        const char* address;
        const char* contact;
        std::uint32_t version;
        bool conference;
    };
    // Two conditions must both hold: the remote side announces a conference API version, and a
    // conference URI can be found. The second row drops the first condition, with version 0; the
    // third drops the second, with neither user nor confid.
    const Case cases[] = {
        {"engine", "sip:conf@engine.example.com;confid=3", "sip:focus@engine.example.com", 1,
         true},
        {"no conference API", "sip:conf@engine.example.com;confid=3",
         "sip:focus@engine.example.com", 0, false},
        {"no conference URI", "sip:engine.example.com", "", 1, false},
    };
    for (const Case& c : cases) {
        // A fresh collection for each row keeps the conference of the first from being counted in
        // the next. The endpoint's pointer has to be replaced as well, or new conferences would go
        // to the terminated collection.
        conferences->Terminate();
        conferences = std::make_shared<Conferences>(endpoint.get());
        endpoint->conferences = conferences;
        zor::log::test::RootCapture capture("incoming");
        const CallPtr call = Call(c.address, c.contact, c.version);
        // The qualified name selects the RaiseEvent of the EndpointEvents base. Raising the event
        // by hand stands in for a call arriving from the network.
        endpoint->EndpointEvents::RaiseEvent(endpoint::events::IncomingCallEvent(), call);
        const std::shared_ptr<Conference> conference = Only();
        EXPECT_EQ(conference != nullptr, c.conference) << c.name;
        // Announced once, with its conference or none.
        EXPECT_EQ(global.Take(),
                  std::vector<std::string>{"incoming " + call->GetCallId() + " " +
                                           (conference != nullptr ? conference->GetID() : "-")})
            << c.name;
        if (conference != nullptr) {
            EXPECT_EQ(conference->GetCall(), call) << c.name;
            EXPECT_EQ(conference->GetConnectionState(), KDCCS_AcceptPending) << c.name;
            // The expected service is looked up by the call's address without its confid, as the
            // parameter names one conference and not the engine.
            EXPECT_EQ(conference->GetService(),
                      services->FindSuitableConferenceProvider("sip:conf@engine.example.com"))
                << c.name;
            // The bare conference factory left the call's ID at "before"; on this path the call
            // gets a new conversation ID. Call and conference must agree on it, since both are
            // checked against the same value.
            EXPECT_NE(call->conversationId, "before") << c.name;
            EXPECT_EQ(conference->GetConversationID(), call->conversationId) << c.name;
        } else {
            EXPECT_EQ(call->conversationId, "before") << c.name;
        }
        const std::vector<std::string> lines = capture.Messages();
        // The error is logged for a call that comes from an engine but has no conference URI. A
        // call with version 0 is not an engine's, so its lack of a conference is normal and logs
        // nothing.
        const bool failed = std::count(lines.begin(), lines.end(),
                                       "OnIncomingCall. Err code = 14. Conference URI not found") ==
                            1;
        EXPECT_EQ(failed, std::string(c.name) == "no conference URI") << c.name;
    }
}

TEST_F(CstaFactoriesTest, WithAProxyOnlyCallsThroughItAreTheEngines) {
    zor::base::SettingsIO networkingStore = store.CreateSubkeySettingsIO("process");
    // The proxy case needs its own networking object, because IsFromConferenceEngine consults the
    // process-wide instance set below and not the endpoint's fake.
    const auto networking = std::make_shared<ProxyNetworking>(networkingStore, nullptr, nullptr);
    zor::sip::INetworking::SetInstance(networking);
    ASSERT_TRUE(networking->setSipProxyMode(KDPM_ConfiguredProxy));
    // No dialog: the call came from no hop of the proxy.
    const CallPtr call = Call("sip:conf@engine.example.com;confid=3", "sip:focus@engine.example.com", 1);
    EXPECT_FALSE(factory->IsFromConferenceEngine(*call));
    // Not being an engine's call does not hide it: it is still announced once, with "-" in place
    // of a conference ID.
    endpoint->EndpointEvents::RaiseEvent(endpoint::events::IncomingCallEvent(), call);
    EXPECT_EQ(global.Take(), std::vector<std::string>{"incoming " + call->GetCallId() + " -"});
    EXPECT_EQ(conferences->GetCount(), 0u);
    // The instance is shared by the whole process, so it must be cleared before the test ends.
    // Clearing it also serves the check below: the same call now counts as an engine's, which
    // shows that the proxy mode alone turned it down.
    zor::sip::INetworking::SetInstance(nullptr);
    EXPECT_TRUE(factory->IsFromConferenceEngine(*call));
}

TEST_F(CstaFactoriesTest, AnOutgoingCallIsWatchedUntilEstablishedActive) {
    struct Case {
        const char* name;
        zor::sip::KDCallState state;
        zor::sip::KDCallMode mode;
        bool deferred;
        std::uint32_t version;
        bool watched;
        bool conference;
    };
    // The first three rows are not settled yet: the call is ringing, held, or waiting for its
    // presentation re-INVITE, so the factory keeps watching. The last four are settled and end the
    // watch, but only "engine" yields a conference, being established, active, not deferred and of
    // version 1. Finished and invalid calls end the watch too, or the factory would hold on to
    // calls that can no longer change.
    const Case cases[] = {
        {"ringing", zor::sip::RECV_RINGING, zor::sip::KDCallMode_Active, false, 1, true, false},
        {"established held", zor::sip::ESTABLISHED, zor::sip::KDCallMode_LocalHold, false, 1, true,
         false},
        {"presentation pending", zor::sip::ESTABLISHED, zor::sip::KDCallMode_Active, true, 1, true,
         false},
        {"ordinary", zor::sip::ESTABLISHED, zor::sip::KDCallMode_Active, false, 0, false, false},
        {"engine", zor::sip::ESTABLISHED, zor::sip::KDCallMode_Active, false, 1, false, true},
        {"finished", zor::sip::FINISHED, zor::sip::KDCallMode_Idle, false, 1, false, false},
        {"invalid", zor::sip::INVALID, zor::sip::KDCallMode_Invalid, false, 1, false, false},
    };
    for (const Case& c : cases) {
        conferences->Terminate();
        conferences = std::make_shared<Conferences>(endpoint.get());
        endpoint->conferences = conferences;
        const CallPtr call = Call("sip:room@engine.example.com", "", c.version);
        call->SetPresentationReinviteDeferred(c.deferred);
        endpoint->EndpointEvents::RaiseEvent(endpoint::events::OutgoingCallEvent(), call);
        // Announcing the outgoing call is what makes the factory start watching. Without this
        // check, a call that was never watched would pass the rows that expect the watch to have
        // ended.
        ASSERT_TRUE(Watched(call)) << c.name;
        call->CallEvents::RaiseEvent(endpointcall::events::CallStateChangedEvent(), call, c.state, c.mode,
                                     c.mode, KDCallReasonCode{}, 0L);
        EXPECT_EQ(Watched(call), c.watched) << c.name;
        const std::shared_ptr<Conference> conference = Only();
        ASSERT_EQ(conference != nullptr, c.conference) << c.name;
        if (conference != nullptr) {
            EXPECT_EQ(conference->GetCall(), call);
            EXPECT_EQ(conference->GetURI(), "sip:room@engine.example.com");
            EXPECT_EQ(global.Take(), std::vector<std::string>{"called into " + call->GetCallId() +
                                                              " " + conference->GetID()});
        } else {
            EXPECT_TRUE(global.Take().empty()) << c.name;
        }
        // The unsettled rows leave the factory's handler on the call, so it is taken off before
        // the next row. In the settled rows it is already gone and this has nothing to remove.
        call->CallEvents::RemoveHandler(factory.get());
    }
}

TEST_F(CstaFactoriesTest, TerminateStopsWatchingEveryCall) {
    const CallPtr first = Call("sip:room@engine.example.com", "", 1);
    // Two calls are needed to show that Terminate goes through the whole set and does not stop
    // after the first.
    const CallPtr second = Call("sip:room@engine.example.com", "", 1);
    endpoint->EndpointEvents::RaiseEvent(endpoint::events::OutgoingCallEvent(), first);
    endpoint->EndpointEvents::RaiseEvent(endpoint::events::OutgoingCallEvent(), second);
    ASSERT_TRUE(Watched(first));
    ASSERT_TRUE(Watched(second));
    factory->Terminate();
    EXPECT_FALSE(Watched(first));
    EXPECT_FALSE(Watched(second));
}

// SIPp as a conference engine that answers our call: its 200 carries a
// Contact announcing the conference API, with the conference's confid.
class CstaFactoriesRealPeer : public CstaConferencingPeerFixture {};

// SIPp fills in the bracketed keywords, and [len] is the length of the SDP after the blank line.
// The first 200 adds a tag to To, which the dialog needs; the answer to BYE adds none, as the To
// it echoes already has one. In the Contact, confid stands inside the angle brackets and belongs
// to the URI, while the API feature stands outside and belongs to the header.
const char* const kEngineAnswer =
    "  <recv request=\"INVITE\"/>\n"
    "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n"
    "[last_To:];tag=[pid]sipp[call_number]\n[last_Call-ID:]\n[last_CSeq:]\n"
    "Contact: <sip:room@[local_ip]:[local_port];confid=77>;+com.zelvane.confapi.v1\n"
    "Content-Type: application/sdp\nContent-Length: [len]\n\n"
    "v=0\no=- 1 1 IN IP4 [local_ip]\ns=-\nc=IN IP4 [local_ip]\n"
    "t=0 0\nm=audio 6000 RTP/AVP 0\na=rtpmap:0 PCMU/8000\n]]></send>\n"
    "  <recv request=\"ACK\"/>\n"
    "  <recv request=\"BYE\"/>\n"
    "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n"
    "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n";

TEST_F(CstaFactoriesRealPeer, OurCallAnsweredByAConferenceEngineBecomesItsConference) {
    // The isolated network has to be in place before Begin and before a port is picked, so that
    // the sockets opened later belong to it.
    VELMORA_NET_ISOLATED(.veth = true);
    Begin();
    const std::uint16_t port = zor::sip::test::FreeSipPort();
    ASSERT_NE(port, 0);
    const std::string file = m_dir.Path() + "/engine.xml";
    const std::string trace = m_dir.Path() + "/engine.log";
    // SIPp reads the scenario from disk when it starts, so the file must be complete by then.
    zor::test::WriteWholeFile(file, zor::sip::test::SippScenario(kEngineAnswer, "engine"));
    auto engine = zor::sip::test::StartSippFile(file, port, trace, 30);
    ASSERT_TRUE(engine->Started()) << engine->Failure();
    const std::string focus = "sip:room@127.0.0.1:" + std::to_string(port);

    // The call is declared out here because several OnLoop blocks use it, but it is created, used
    // and released on the loop.
    CallPtr call;
    OnLoop([&] {
        call = endpoint->CreateCall(focus, zor::sip::SIP_STANDARD);
        ASSERT_TRUE(call);
        // As the endpoint announces the calls it places.
        endpoint->EndpointEvents::RaiseEvent(endpoint::events::OutgoingCallEvent(), call);
        // The INVITE goes out after the announcement, so the factory is already watching when the
        // engine's 200 changes the call's state.
        EXPECT_TRUE(call->Invite());
        call->onActiveStateSuccess();
    });
    // The answer arrives later, so the count is polled from the test thread while each reading is
    // taken on the loop, which owns the collection.
    ASSERT_TRUE(WaitFor([&] { return OnLoop([&] { return conferences->GetCount() == 1; }); }))
        << engine->Failure();
    OnLoop([&] {
        const std::shared_ptr<Conference> conference = conferences->Snapshot().front();
        EXPECT_EQ(call->remoteContact.m_nConferenceApiVersion, 1u);
        EXPECT_EQ(conference->GetCall(), call);
        // The expected URI is the address that was called, without the confid=77 from the engine's
        // Contact.
        EXPECT_EQ(conference->GetURI(), focus);
        EXPECT_EQ(conference->GetConversationID(), call->conversationId);
        EXPECT_EQ(global.Take(), std::vector<std::string>{"called into " + call->GetCallId() +
                                                          " " + conference->GetID()});
        // Hanging up sends the BYE that the scenario waits for last; without it SIPp would not
        // reach its end and could not report success.
        EXPECT_TRUE(call->Hangup());
    });
    // The wait runs on the test thread, as blocking the loop would keep the BYE and its answer
    // from being handled. An exit code of 0 means SIPp completed its scenario.
    EXPECT_EQ(engine->Wait(std::chrono::seconds(20)), 0) << engine->Failure();
    // The last reference held by the test is dropped on the loop, so that a call destroyed here is
    // destroyed where it was used.
    OnLoop([&] { call.reset(); });
}

}  // namespace
}  // namespace conference::test
