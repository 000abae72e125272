// The desktop endpoint's call objects and what every new call is equipped
// with: the WebRTC encryption policy, the offered codecs and presentation,
// the Microsoft UC line identity, ICE, and which other calls and
// conferences count as active.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConferenceFakes.h"
#include "EndpointTestSupport.h"
#include "LogCapture.h"
#include "MediaEngine/DesktopEndpointCall.h"
#include "ParticipantFakes.h"
#include "RootCapture.h"
#include "ServersTestSupport.h"
#include "UaFixture.h"
#include "calllog/CallLog.h"
#include "conference/Conferences.h"
#include "conference/fsm/StateContextBase.h"
#include "endpoint/DesktopTextManager.h"
#include "endpoint/MediaControls.h"
#include "endpoint/NetworkingImpl.h"
#include "endpoint/NetworkingSettings.h"
#include "zor/base/ProtectionKey.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/fwt/IceConfiguration.h"
#include "zor/fwt/IceFirewallTraversal.h"
#include "zor/fwt/MediaRelayInfo.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/msproto/ProvisioningMngr.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipURL.h"

namespace mediaengine::test {
namespace {

using zor::medialib::MEDIA_STREAM_AUDIO;
using zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO;
using zor::medialib::MEDIA_STREAM_VIDEO;

// Keeps the order of the codecs, so a comparison with a plain list of names checks the order of
// preference as well as the contents.
std::vector<std::string> Names(const std::vector<endpoint::Codec>& codecs) {
    std::vector<std::string> names;
    for (const auto& codec : codecs) {
        names.push_back(codec.name);
    }
    return names;
}

// Base of the fixtures below. The endpoint is running when a test body begins, while `networking`
// and `provisioning` stay null until a test asks for them. Endpoint state is mostly touched
// through OnDispatcher, as the endpoint's own code would do it, and the test thread looks at the
// results.
class EndpointCallsTest : public EndpointFixture {
protected:
    void SetUp() override {
        Construct();
        Start();
    }
    void TearDown() override {
        // Derived fixtures must let go of their own calls and conferences first and then come
        // here. The listed calls go before the networking object they may have consulted, and all
        // of it happens on the dispatcher.
        OnDispatcher([this] {
            if (parts->calls != nullptr) {
                parts->calls->calls.clear();
            }
            provisioning.reset();
            // Release() runs only for a test that went through UseNetworking. Our own reference is
            // dropped before it, so the fixture no longer holds the object when the process-wide
            // instance is released.
            if (networking != nullptr) {
                networking.reset();
                endpoint::NetworkingImpl::Release();
            }
        });
    }

    // The process networking with that media encryption policy and proxy.
    void UseNetworking(std::uint32_t policy, const std::string& proxy) {
        // An ASSERT in here returns from the lambda alone. The caller carries on after a failure,
        // with the failure recorded.
        OnDispatcher([&] {
            // Created on first use and kept for the rest of the test: the later rows of a table
            // change the policy and proxy of the same object instead of making another.
            if (networking == nullptr) {
                networking = endpoint::NetworkingImpl::Create(store, nullptr, nullptr);
            }
            ASSERT_NE(networking, nullptr);
            networking->SetMediaEncryptionPolicy(static_cast<KDMediaEncryptionPolicy>(policy));
            // The core's own setter: no networking change follows.
            networking->NetworkingCore::SetCurrentSIPProxy(proxy);
        });
    }
    std::shared_ptr<EndpointCall> MakeCall(zor::sip::SIPSubType subType = zor::sip::SIP_STANDARD) {
        // Some tests call this from inside a dispatcher task, so it relies on OnDispatcher running
        // nested work without waiting for itself.
        return OnDispatcher([&] { return endpoint->CreateCall("sip:bob@198.18.0.2", subType); });
    }

    std::shared_ptr<endpoint::NetworkingImpl> networking;
    std::shared_ptr<zor::msproto::ProvisioningMngr> provisioning;
};

TEST_F(EndpointCallsTest, CallObjectsAreDesktopCallsOfTheEndpoint) {
    const auto call = MakeCall();
    ASSERT_NE(call, nullptr);
    const auto* desktop = dynamic_cast<endpoint::desktop_endpoint_call*>(call.get());
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(desktop->GetEndpoint(), endpoint.get());
    EXPECT_EQ(desktop->GetSipSubType(), zor::sip::SIP_STANDARD);
    // Equipped: video windows, presentation, the endpoint's call log.
    EXPECT_NE(call->GetVideoWindowHolder(), nullptr);
    EXPECT_NE(call->GetPresentationManager(), nullptr);
    // The cast turns the concrete log into its interface so that like pointers are compared. Two
    // null pointers would be equal too, which is why the next check asks for a non-null one.
    EXPECT_EQ(call->GetCallLog(), static_cast<calllog::ICallLog*>(endpoint->GetCallLog().get()));
    EXPECT_NE(call->GetCallLog(), nullptr);
}

// Each new call gets a text manager of its own; a later one replaces it, and
// the clean-up of the active state lets it go for the rest of the call.
TEST_F(EndpointCallsTest, ACallsTextManagerLastsUntilItsActiveStateIsCleanedUp) {
    const auto call = MakeCall();
    ASSERT_NE(call, nullptr);
    auto* desktop = dynamic_cast<endpoint::desktop_endpoint_call*>(call.get());
    ASSERT_NE(desktop, nullptr);
    OnDispatcher([&] {
        const std::shared_ptr<t140::TextManager> first = call->GetTextManager();
        ASSERT_NE(first, nullptr);
        EXPECT_NE(MakeCall()->GetTextManager(), first);
        // A weak pointer counts the owners without becoming one. After the replacement the count
        // of 1 is the local `first`, so the call has really let go of the old manager; the same
        // reasoning applies to `second` after the clean-up.
        std::weak_ptr<t140::TextManager> released = first;
        auto second = std::make_shared<endpoint::DesktopTextManager>();
        desktop->set_text_manager(second);
        EXPECT_EQ(call->GetTextManager(), second);
        EXPECT_EQ(released.use_count(), 1);  // only `first` here
        desktop->cleanupActiveState();
        EXPECT_EQ(call->GetTextManager(), nullptr);
        EXPECT_EQ(second.use_count(), 1);
    });
}

TEST_F(EndpointCallsTest, ACallHeldPastTheEndpointsDestroyNoLongerReachesIt) {
    const auto call = MakeCall();
    ASSERT_NE(call, nullptr);
    // The call outlives the endpoint here because the test still holds it. Its way back must then
    // read as null and not as a dangling pointer.
    Stop();
    OnDispatcher([&] { EXPECT_EQ(call->GetEndpoint(), nullptr); });
}

// Unlike a WebRTC call refused by policy, which throws, this kind yields a null pointer, and
// nothing is left behind in the call collection.
TEST_F(EndpointCallsTest, AnH323CallByAddressHasNoObject) {
    EXPECT_EQ(MakeCall(zor::sip::SIP_H323), nullptr);
    OnDispatcher([&] { EXPECT_EQ(endpoint->GetCalls()->GetCount(), 0u); });
}

struct PolicyRow {
    const char* name;
    zor::sip::SIPSubType subType;
    // A combination of policy flags, held as an integer because OR-ing the enumerators gives one;
    // UseNetworking casts it back to the enumeration.
    std::uint32_t policy;
    const char* proxy;
    bool made;
};

TEST_F(EndpointCallsTest, WebRtcCallsFollowTheEncryptionPolicy) {
    // A WebRTC call needs the offer flag, and then either a proxy reached over TLS (a sips URI or
    // transport=tls) or SRTP_WITHOUT_TLS. The first row has the sips proxy and SRTP_WITHOUT_TLS
    // but no offer flag, and is refused. The UDP proxy with offers alone is refused as well, and
    // adding SRTP_WITHOUT_TLS to that same row lets the call through. A standard call passes with
    // no flag at all.
    const PolicyRow rows[] = {
        {"offer off, sips proxy", zor::sip::SIP_WEBRTC, ENABLE_SRTP_ANSWERS | SRTP_WITHOUT_TLS,
         "sips:proxy.example.com", false},
        {"offer on, TLS proxy", zor::sip::SIP_WEBRTC, ENABLE_SRTP_OFFERS,
         "sip:proxy.example.com;transport=tls", true},
        {"offer on, sips proxy", zor::sip::SIP_WEBRTC_PRESENATION, ENABLE_SRTP_OFFERS,
         "sips:proxy.example.com", true},
        {"offer on, UDP proxy", zor::sip::SIP_WEBRTC, ENABLE_SRTP_OFFERS,
         "sip:proxy.example.com;transport=udp", false},
        {"offer on, UDP proxy, SRTP without TLS", zor::sip::SIP_WEBRTC,
         ENABLE_SRTP_OFFERS | SRTP_WITHOUT_TLS, "sip:proxy.example.com;transport=udp", true},
        {"offer on, no proxy, no SIP core", zor::sip::SIP_WEBRTC, ENABLE_SRTP_OFFERS, "", false},
        {"answer only, TLS proxy", zor::sip::SIP_WEBRTC, ENABLE_SRTP_ANSWERS,
         "sip:proxy.example.com;transport=tls", false},
        {"plain call, nothing on", zor::sip::SIP_STANDARD, KDMEP_None, "", true},
    };
    for (const PolicyRow& row : rows) {
        SCOPED_TRACE(row.name);
        UseNetworking(row.policy, row.proxy);
        OnDispatcher([&] {
            // All rows share one endpoint, so the count is compared with its value just before the
            // call and not with a fixed number.
            const std::size_t before = endpoint->GetCalls()->GetCount();
            if (row.made) {
                const auto call = endpoint->CreateCall("sip:bob@198.18.0.2", row.subType);
                ASSERT_NE(call, nullptr);
                EXPECT_EQ(call->GetSipSubType(), row.subType);
                EXPECT_EQ(endpoint->GetCalls()->GetCount(), before + 1);
                return;
            }
            // Written out instead of EXPECT_THROW because the message is compared too. ADD_FAILURE
            // does not leave the lambda, so the count below is still checked when no exception
            // came.
            try {
                endpoint->CreateCall("sip:bob@198.18.0.2", row.subType);
                ADD_FAILURE() << "made";
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "Create a new webrtc call failed due to encryption policy");
            }
            // The refusal must come before the call is listed, or must undo the listing: a failed
            // creation leaves the count as it was.
            EXPECT_EQ(endpoint->GetCalls()->GetCount(), before);
        });
    }
}

struct IncomingRow {
    const char* name;
    zor::sip::SIPSubType subType;
    std::uint32_t policy;
    bool made;
};

TEST_F(EndpointCallsTest, IncomingWebRtcCallsAreJudgedByTheAnsweringSwitch) {
    // The proxy uses TLS in all rows, so the transport is no reason to refuse and the answer flag
    // alone decides between the first two. The H.323 kind does get an object on this path, whereas
    // an outgoing call by address gets none.
    const IncomingRow rows[] = {
        {"answer on, offer off", zor::sip::SIP_WEBRTC, ENABLE_SRTP_ANSWERS, true},
        {"offer on, answer off", zor::sip::SIP_WEBRTC, ENABLE_SRTP_OFFERS, false},
        {"H.323 kind", zor::sip::SIP_H323, KDMEP_None, true},
    };
    std::unique_ptr<zor::sip::SipStandaloneServer> server;
    // Owned by the server it registers with.
    zor::sip::test::TestInviteService* service = nullptr;
    OnDispatcher([&] {
        server = std::make_unique<zor::sip::SipStandaloneServer>(
            endpoint.get(), zor::sip::test::MakeContact("sip:alice@198.18.0.1"), false);
        service = new zor::sip::test::TestInviteService(*server);
    });
    for (const IncomingRow& row : rows) {
        SCOPED_TRACE(row.name);
        UseNetworking(row.policy, "sip:proxy.example.com;transport=tls");
        OnDispatcher([&] {
            // Going through the base reference makes name lookup and access follow EndpointBase,
            // while a virtual override in the desktop endpoint would still be the one that runs.
            EndpointBase& base = *endpoint;
            if (!row.made) {
                EXPECT_THROW(base.CreateCallObject(*service, row.subType), std::logic_error);
                return;
            }
            auto call = base.CreateCallObject(*service, row.subType);
            ASSERT_NE(dynamic_cast<endpoint::desktop_endpoint_call*>(call.get()), nullptr);
            EXPECT_EQ(call->GetSipSubType(), row.subType);
            EXPECT_FALSE(call->GetCallInfo().outbound);
        });
    }
    // The server was given a raw pointer to the endpoint, so it goes, and its service with it,
    // before the fixture takes the endpoint down.
    OnDispatcher([&] { server.reset(); });
}

struct CodecRow {
    const char* name;
    const char* video;
    std::vector<std::string> presentation;  // empty: none offered
};

TEST_F(EndpointCallsTest, PresentationNeedsAnH264CodecOffered) {
    const CodecRow rows[] = {
        {"H264UC only", "H264UC", {}},
        {"H264 and H264UC", "H264UC,H264", {"H264"}},
    };
    // Both presentation switches are on for the whole test, which leaves the list of video codecs
    // as the one thing that differs between the rows.
    OnDispatcher([&] {
        parts->networking->bfcp = true;
        parts->networking->tollan = true;
        ASSERT_TRUE(endpoint->GetCodecSettings()->SetOfferedAudioCodecs("PCMU,PCMA"));
    });
    for (const CodecRow& row : rows) {
        SCOPED_TRACE(row.name);
        OnDispatcher(
            [&] { ASSERT_TRUE(endpoint->GetCodecSettings()->SetOfferedVideoCodecs(row.video)); });
        const auto call = MakeCall();
        ASSERT_NE(call, nullptr);
        const auto& offered = call->GetOfferCodecs();
        ASSERT_EQ(offered.count(MEDIA_STREAM_AUDIO), 1u);
        for (const auto& codec : offered.at(MEDIA_STREAM_AUDIO)) {
            EXPECT_TRUE(codec.offered) << codec.name;
        }
        // The loop above would pass on an empty list. PCMU and PCMA were offered, hence exactly
        // two.
        EXPECT_EQ(Names(offered.at(MEDIA_STREAM_AUDIO)).size(), 2u);
        ASSERT_EQ(offered.count(MEDIA_STREAM_VIDEO), 1u);
        for (const auto& codec : offered.at(MEDIA_STREAM_VIDEO)) {
            EXPECT_TRUE(codec.offered) << codec.name;
        }
        // Derived from the expected list: {} means that no secondary video may appear. With
        // "H264UC,H264" offered, the presentation stream lists H264 alone, although H264UC stands
        // first.
        const bool presenting = !row.presentation.empty();
        if (presenting) {
            ASSERT_EQ(offered.count(MEDIA_STREAM_SECONDARY_VIDEO), 1u);
            EXPECT_EQ(Names(offered.at(MEDIA_STREAM_SECONDARY_VIDEO)), row.presentation);
        } else {
            EXPECT_EQ(offered.count(MEDIA_STREAM_SECONDARY_VIDEO), 0u);
        }
        // In the H264UC row both flags must be false although the networking switches are on:
        // without a presentation codec the call gives up the floor control and the dual video too.
        EXPECT_EQ(call->IsBfcpEnabled(), presenting);
        EXPECT_EQ(call->IsTollanDualVideo(), presenting);
    }
}

TEST_F(EndpointCallsTest, EveryCallTakesTheEndpointsIceSwitch) {
    for (const bool ice : {true, false}) {
        SCOPED_TRACE(ice);
        // Switched while the endpoint runs, and before the call is made, so the second round shows
        // that a new call reads the current value and not the one from start-up.
        OnDispatcher([&] { ASSERT_TRUE(endpoint->GetIceFirewallTraversal()->EnableICE(ice)); });
        const auto call = MakeCall();
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->IsIceInUse(), ice);
    }
}

// The "ICE" settings of the endpoint's store, as the profile holds them
// before the endpoint starts, decide both the calls' ICE and the relay.
struct IceSettingsRow {
    const char* name;
    std::optional<bool> enabled;  // unset: no "Enabled" key
    bool ice;
};

// SetUp writes the settings first and starts the endpoint last, because starting is what reads
// them. The inherited SetUp therefore has to stay at the end.
class EndpointIceSettingsTest : public EndpointCallsTest,
                                public ::testing::WithParamInterface<IceSettingsRow> {
protected:
    void SetUp() override {
        // The key file path is a process-wide setting. It is pointed into the test's own directory
        // before the save and stays there until the endpoint is down, so writing and reading use
        // the same file; TearDown then puts the earlier path back for the tests that follow.
        previousKeyFile = zor::base::GetProtectionKeyFile();
        zor::base::SetProtectionKeyFile(dir.Path("key"));
        zor::fwt::IceConfiguration stored;
        stored.TurnServer = "127.0.0.1:3479";
        stored.Username = "u";
        stored.Password = "p";
        stored.TransportTypes = zor::fwt::ICE_TRANSPORT_UDP_RELAY;
        // For an unset row this false is never written, since the mask below lacks
        // ICE_SAVE_ENABLED. The store then has no such key, and the row expects ICE to be on:
        // absent and false are different cases.
        stored.Enabled = GetParam().enabled.value_or(false);
        std::uint32_t mask = zor::fwt::ICE_SAVE_TURN_SERVER | zor::fwt::ICE_SAVE_USERNAME |
                             zor::fwt::ICE_SAVE_PASSWORD | zor::fwt::ICE_SAVE_TRANSPORT_TYPES;
        if (GetParam().enabled) {
            mask |= zor::fwt::ICE_SAVE_ENABLED;
        }
        zor::base::SettingsIO ice = store.CreateSubkeySettingsIO("ICE");
        ASSERT_TRUE(zor::fwt::SaveConfiguration(stored, mask, ice));
        EndpointCallsTest::SetUp();
    }
    void TearDown() override {
        EndpointCallsTest::TearDown();
        zor::base::SetProtectionKeyFile(previousKeyFile);
    }

    // The relays once the start-up build is done.
    zor::fwt::MediaRelayInfoListPtr BuiltRelays() {
        // Shared: a build that ends after the wait still has it.
        auto built = std::make_shared<std::promise<void>>();
        const auto traversal = OnDispatcher([&] { return endpoint->GetIceFirewallTraversal(); });
        // A false result is taken to mean that the callback will not run, so the promise is
        // fulfilled here. Setting it twice would throw std::future_error. The wait below happens
        // on the test thread, which leaves the dispatcher free to finish the build.
        if (!traversal->WhenMediaRelaysBuilt([built] { built->set_value(); })) {
            built->set_value();
        }
        // EXPECT, because ASSERT cannot be used in a function that returns a value. After a
        // timeout the caller gets whatever list exists and its own checks follow.
        EXPECT_EQ(built->get_future().wait_for(std::chrono::seconds(10)),
                  std::future_status::ready);
        return traversal->GetMediaRelays();
    }

    std::string previousKeyFile;
};

TEST_P(EndpointIceSettingsTest, TheStoredSwitchAndRelayReachEveryCall) {
    const IceSettingsRow& row = GetParam();
    const zor::fwt::MediaRelayInfoListPtr relays = BuiltRelays();
    if (row.ice) {
        ASSERT_NE(relays, nullptr);
        ASSERT_EQ(relays->size(), 1u);
        const zor::fwt::MediaRelayInfo& relay = relays->front();
        EXPECT_EQ(relay.type, zor::fwt::MEDIA_RELAY_TURN);
        EXPECT_EQ(relay.udpPort, 3479);
        EXPECT_EQ(relay.tcpPort, 0);
        EXPECT_EQ(relay.username, "u");
        EXPECT_EQ(relay.password, "p");
        ASSERT_EQ(relay.addresses.size(), 1u);
        EXPECT_EQ(relay.addresses.front().ip_address().to_string(), "127.0.0.1");
    } else {
        EXPECT_EQ(relays, nullptr);
    }
    const auto call = MakeCall();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->IsIceInUse(), row.ice);
}

// The row names become part of the test names, where spaces and punctuation are not allowed; they
// must also be unique. The tables that feed SCOPED_TRACE have no such limit.
INSTANTIATE_TEST_SUITE_P(Rows, EndpointIceSettingsTest,
                         ::testing::Values(IceSettingsRow{"EnabledByDefault", std::nullopt, true},
                                           IceSettingsRow{"Enabled", true, true},
                                           IceSettingsRow{"Disabled", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LineRow {
    const char* name;
    const char* telephonyMode;
    const char* lineUri;
    const char* identity;  // "[unset]": untouched
    bool errorLogged;
};

TEST_F(EndpointCallsTest, AnH323MuteIndicationMutesMicrophoneAndCamera) {
    const auto& controls = endpoint->GetDesktopMediaControls();
    ASSERT_NE(controls, nullptr);
    // Without a call there is no camera graph to read the video mute back
    // from: the request is seen in the controls' trace.
    zor::net::test::LogCapture trace("MediaControls");
    OnDispatcher([&] {
        endpoint->OnH323Mute();
        EXPECT_TRUE(controls->GetAudioInputMute());
        endpoint->OnH323Unmute();
        EXPECT_FALSE(controls->GetAudioInputMute());
    });
    // Exactly one request each way: a mute that never reached the camera fails here, and so does
    // one that was sent twice.
    EXPECT_EQ(trace.Count("SetVideoMute(): enter - bMute = true"), 1u);
    EXPECT_EQ(trace.Count("SetVideoMute(): enter - bMute = false"), 1u);
}

TEST_F(EndpointCallsTest, ProvisionedLineUriBecomesTheLineIdentityUnlessRcc) {
    // The accepted line is kept whole, with its display name and the parameter after the bracket.
    // Remote call control leaves the identity alone even though its URI is valid, and an empty
    // line is no parsing error, so the broken URI is the one row that logs.
    const LineRow rows[] = {
        {"remote call control", "Rcc", "sip:+15551234@example.com;user=phone", "[unset]", false},
        {"UC telephony", "Uc", "\"Desk\" <sip:+15551234@example.com;user=phone>;x=1",
         "\"Desk\" <sip:+15551234@example.com;user=phone>;x=1", false},
        {"no line", "Uc", "", "[unset]", false},
        {"unparsable line", "Uc", "<sip:broken", "[unset]", true},
    };
    OnDispatcher([&] { provisioning = zor::msproto::ProvisioningMngr::Obtain(); });
    ASSERT_NE(provisioning, nullptr);
    for (const LineRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The same manager is rewritten for each row. The empty line after the UC row thus also
        // shows that a new call does not inherit the earlier URI.
        OnDispatcher([&] { provisioning->SetUserProperties(row.telephonyMode, row.lineUri); });
        // Made anew for each row and before the call, so that it sees the messages of this call's
        // set-up and none from an earlier row.
        zor::log::test::RootCapture capture("line-capture");
        const auto call = MakeCall();
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->preferredIdentity.ToString(), row.identity);
        bool logged = false;
        for (const auto& message : capture.Messages()) {
            // The whole message is compared, including the space after the URI, so a change to the
            // log text must be made here as well.
            logged =
                logged || message == std::string("SetupCallExtensions: error parsing LineURI ") +
                                         row.lineUri + " ";
        }
        EXPECT_EQ(logged, row.errorLogged);
    }
}

// Starts with one active conference listed in the endpoint and two calls not yet established:
// `own` is the conference's call, `other` belongs to no conference. Tests move the states from
// there.
class EndpointActiveCallsTest : public EndpointCallsTest {
protected:
    void SetUp() override {
        EndpointCallsTest::SetUp();
        service = std::make_shared<conference::test::FakeConferenceService>(
            "sip:engine@e.example.com", KDCST_CSTA, endpoint.get());
        conference =
            std::make_shared<conference::test::FakeConference>(endpoint.get(), service, "conf-1");
        conference->state = KDCCS_Active;
        own = MakeCall();
        other = MakeCall();
        ASSERT_NE(own, nullptr);
        ASSERT_NE(other, nullptr);
        conference->call = own;
        OnDispatcher([&] { endpoint->GetConferenceCollection()->AddConference(conference, true); });
    }
    void TearDown() override {
        // The conference lets go of its call and leaves the collection before the last references
        // held here are dropped. The inherited TearDown then clears the call list and must come
        // afterwards.
        OnDispatcher([&] {
            conference->call.reset();
            endpoint->GetConferenceCollection()->Terminate();
            conference.reset();
            own.reset();
            other.reset();
        });
        EndpointCallsTest::TearDown();
    }

    std::shared_ptr<conference::test::FakeConferenceService> service;
    std::shared_ptr<conference::test::FakeConference> conference;
    std::shared_ptr<EndpointCall> own;
    std::shared_ptr<EndpointCall> other;
};

TEST_F(EndpointActiveCallsTest, TheConferencesOwnCallIsNotAnotherActivity) {
    OnDispatcher([&] {
        // The argument names what to leave out. With `own` established, leaving out the conference
        // leaves nothing, because its call is left out with it. Leaving out `other` still finds
        // `own`, and a null pointer leaves out nothing, so the active conference is found.
        own->internalSetState(zor::sip::ESTABLISHED);
        // The conference's call is established: only the conference is active.
        EXPECT_FALSE(endpoint->HasActiveConf(conference.get()));
        EXPECT_FALSE(endpoint->HasActiveCall(own.get()));
        EXPECT_TRUE(endpoint->HasActiveCall(other.get()));
        EXPECT_TRUE(endpoint->HasActiveConf(nullptr));

        // A call outside the conference now counts in both questions, so HasActiveConf looks at
        // plain calls as well as at conferences.
        other->internalSetState(zor::sip::ESTABLISHED);
        EXPECT_TRUE(endpoint->HasActiveConf(conference.get()));
        EXPECT_TRUE(endpoint->HasActiveCall(own.get()));

        // A call on local hold stops counting although it is still established, which turns the
        // answer back to false.
        other->setMode(zor::sip::KDCallMode_LocalHold);
        EXPECT_FALSE(endpoint->HasActiveConf(conference.get()));
    });
}

// Its conferences' add operations are the recording ones.
class TransferringService : public conference::test::FakeConferenceService {
public:
    using FakeConferenceService::FakeConferenceService;
    // Mutable because the const factory method below writes the manager. The journal is declared
    // first and so is destroyed last, after the service has dropped the manager that was built on
    // it.
    mutable conference::test::Journal journal;
    mutable std::shared_ptr<conference::test::RecordingAddManager> manager;
    std::shared_ptr<conference::participants::OperationManager> NewParticipantsOperationManager()
        const override {
        // Keeps the latest manager so that the test can add a participant through the very object
        // the conference uses.
        manager = std::make_shared<conference::test::RecordingAddManager>(journal);
        return manager;
    }
};

TEST_F(EndpointActiveCallsTest, ACallTransferredIntoTheConferenceIsOneOfItsOwn) {
    OnDispatcher([&] {
        // Takes the listed conference out of the active state, so that the answers below come from
        // the calls alone.
        conference->state = KDCCS_InitializationPending;
        auto transferring = std::make_shared<TransferringService>("sip:engine@e.example.com",
                                                                  KDCST_CSTA, endpoint.get());
        auto host =
            std::make_shared<conference::test::FakeConference>(endpoint.get(), transferring, "c2");
        // Its participant collection, as listing gives it.
        host->Conference::OnAddToCollection(host);
        ASSERT_NE(host->GetParticipants(), nullptr);
        // Set once the conference has asked its service for an add manager, so a null here means
        // that the participant collection was not built through this service.
        ASSERT_NE(transferring->manager, nullptr);
        auto context = std::make_shared<conference::fsm::StateContextBase>(endpoint.get());
        ASSERT_NE(transferring->manager->Add(context, "sip:carol@example.com", other, false),
                  nullptr);

        // `other` was handed to `host` by the add operation. Leaving out `host` therefore leaves
        // out `other` too and finds nothing, while for the other conference it is a foreign call
        // and counts. Once `own` is established, it is the foreign one for `host`.
        other->internalSetState(zor::sip::ESTABLISHED);
        EXPECT_FALSE(endpoint->HasActiveConf(host.get()));
        EXPECT_TRUE(endpoint->HasActiveConf(conference.get()));
        own->internalSetState(zor::sip::ESTABLISHED);
        EXPECT_TRUE(endpoint->HasActiveConf(host.get()));

        // Explicit, because leaving the scope would destroy the context before the host. This way
        // the conference goes first, then the manager with its add operation, and the context
        // last, all still on the dispatcher.
        host->Release();
        host.reset();
        transferring->manager.reset();
        context.reset();
    });
}

}  // namespace
}  // namespace mediaengine::test
