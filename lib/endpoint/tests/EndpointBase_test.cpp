// The endpoint root: its persistent identity, named settings, compatibility
// mode and stream policy, its answers to the SIP stack, and its sub-objects
// through create, destroy and shut-down.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "RecordingAppender.h"
#include "TestFiles.h"
#include "endpoint/EndpointEventHandler.h"
#include "endpoint/NamedSettings.h"
#include "support/TestEndpoint.h"
#include "zor/endpoint/CodecAvailability.h"
#include "zor/log/Category.h"
#include "zor/log/Priority.h"
#include "zor/net/NetworkInterfaceInfo.h"

namespace endpoint::test {
namespace {

using zor::base::SettingsIO;
using zor::log::Priority;
using zor::log::test::RecordingAppender;

// "urn:uuid:" and a version 4 UUID in upper-case 8-4-4-4-12 form.
bool IsNewInstanceId(const std::string& id) {
    // The length is settled first, 9 characters of prefix plus 36 of UUID, so the fixed indexes
    // used below are always in range.
    const std::string prefix = "urn:uuid:";
    if (id.size() != prefix.size() + 36 || id.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    const std::string uuid = id.substr(prefix.size());
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        const char c = uuid[i];
        // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // At a dash position only '-' passes; elsewhere only a digit or A to F does, so a
        // lower-case ID is refused.
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    // Index 14 opens the third group and holds the version; index 19 opens the fourth and holds
    // the variant, one of 8, 9, A or B. In 0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D these are '4' and
    // '8'.
    return uuid[14] == '4' && std::string("89AB").find(uuid[19]) != std::string::npos;
}

// Gives each test a settings file in its own temporary directory and one set of parts, through
// which the test reaches the objects behind the endpoint. Tests build the endpoint themselves with
// Make, so they can write settings or capture a log beforehand.
class EndpointBaseTest : public ::testing::Test {
protected:
    EndpointBaseTest() : store(SettingsIO::CreateFileSettingsIO(dir.Path("endpoint.conf"))) {}

    ~EndpointBaseTest() override {
        // Categories are found by name and shared by the whole process, so appenders and priority
        // are undone here; otherwise a later test with the same endpoint name would inherit them.
        for (zor::log::Category* category : captured) {
            category->remove_all_appenders();
            category->SetPriority(Priority::NotSet);
        }
    }

    // A failed ASSERT returns from this helper only; the calling test is marked as failed but runs
    // on.
    void Write(const std::string& key, const std::string& value) {
        long error = 0;
        ASSERT_TRUE(store.WriteString(key, value, error));
    }

    // Keeps the lines of that category at every priority.
    RecordingAppender& Capture(const std::string& name) {
        zor::log::Category& category = zor::log::Category::GetInstance(name);
        auto recorder = std::make_unique<RecordingAppender>();
        // The reference is taken before ownership moves to the category. It stays good until the
        // fixture's destructor removes the appenders.
        RecordingAppender& result = *recorder;
        category.AddAppender(std::move(recorder));
        category.SetPriority(Priority::Trace);
        captured.push_back(&category);
        return result;
    }

    // Endpoints made in one test share the store and the parts, so a second one finds what the
    // first one saved.
    std::unique_ptr<TestEndpoint> Make(const std::string& name = "main") {
        return std::make_unique<TestEndpoint>(name, store, parts);
    }

    // A match anywhere in a line is enough, so callers give only the telling part of a message.
    static bool Contains(const std::vector<std::string>& lines, const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    // Members are initialised in the order declared here, not in that of the constructor's list.
    // The directory must precede the store, whose file path comes from it, and it is also
    // destroyed after the store.
    zor::test::TempDir dir;
    SettingsIO store;
    std::shared_ptr<TestEndpointParts> parts = std::make_shared<TestEndpointParts>();
    std::vector<zor::log::Category*> captured;
};

// One start value of the stored ID and what construction must make of it.
struct InstanceIdCase {
    // Empty: the key is not written at all, as on a first start.
    const char* stored;
    // Empty: a new ID is made.
    const char* expected;
    // The debug line of a rewritten ID.
    bool rewritten;
};

// The plain fixture with one InstanceIdCase as its parameter.
class EndpointBaseInstanceIdTest : public EndpointBaseTest,
                                   public ::testing::WithParamInterface<InstanceIdCase> {};

TEST_P(EndpointBaseInstanceIdTest, SettlesTheStoredInstanceId) {
    const InstanceIdCase& c = GetParam();
    if (*c.stored != '\0') {
        Write("InstanceID", c.stored);
    }
    // Captured before the endpoint is made, because the lines looked for are logged during
    // construction. The category name ends in the endpoint's own name, here "main".
    RecordingAppender& log = Capture("endpoint.base.#main");
    auto endpoint = Make();

    if (*c.expected == '\0') {
        EXPECT_TRUE(IsNewInstanceId(endpoint->GetInstanceUUID())) << endpoint->GetInstanceUUID();
        // A stored value without the prefix must not simply have the prefix put in front; the new
        // ID has to be a different one.
        EXPECT_NE(endpoint->GetInstanceUUID(), std::string("urn:uuid:") + c.stored);
        EXPECT_TRUE(Contains(log.Messages(),
                             "InstanceID \"" + endpoint->GetInstanceUUID() + "\" just created"));
    } else {
        EXPECT_EQ(endpoint->GetInstanceUUID(), c.expected);
    }
    // Whatever ID was settled on, kept, rewritten or new, is also what the store holds afterwards.
    EXPECT_EQ(store.ReadString("InstanceID", ""), endpoint->GetInstanceUUID());
    // The line is expected only when a stored ID changed its spelling, not for an ID that was
    // already in upper case nor for a newly made one.
    EXPECT_EQ(Contains(log.Messages(), "\" is in use"), c.rewritten);
}

// The prefix decides whether a stored value is kept. "urn:uuid:abc" survives as "urn:uuid:ABC"
// although it is far too short for a UUID, while a well-formed UUID without the prefix is dropped
// for a new one. Only the part after the prefix is put in upper case.
INSTANTIATE_TEST_SUITE_P(
    Stored, EndpointBaseInstanceIdTest,
    ::testing::Values(InstanceIdCase{"", "", false},
                      InstanceIdCase{"urn:uuid:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
                                     "urn:uuid:0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", true},
                      InstanceIdCase{"urn:uuid:0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D",
                                     "urn:uuid:0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", false},
                      // The prefix itself is kept as it stands.
                      InstanceIdCase{"urn:uuid:abc", "urn:uuid:ABC", true},
                      InstanceIdCase{"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", "", false}));

TEST_F(EndpointBaseTest, IdentityIsKeptAcrossASecondConstruction) {
    std::string instanceId;
    std::string epid;
    {
        // The first endpoint is destroyed at the end of this block, so the second can know the
        // identity only from the store.
        auto first = Make();
        instanceId = first->GetInstanceUUID();
        epid = first->GetEPID();
    }
    // Another name, same store: the identity belongs to the settings, not to the endpoint's name.
    auto second = Make("other");
    EXPECT_EQ(second->GetInstanceUUID(), instanceId);
    EXPECT_EQ(second->GetEPID(), epid);
    EXPECT_EQ(store.ReadString("EPID", ""), epid);
}

TEST_F(EndpointBaseTest, EmptyEpidIsTheFirstHardwareAddressWithoutSeparators) {
    auto endpoint = Make();
    // The result depends on the machine. An address such as 0A-1B-2C-3D-4E-5F would give
    // 0A1B2C3D4E5F; on a machine that reports none, the test can only ask for an EPID that is not
    // empty.
    const std::vector<std::string> macs = zor::net::GetAllMACAddresses();
    if (macs.empty()) {
        EXPECT_FALSE(endpoint->GetEPID().empty());
    } else {
        std::string expected = macs.front();
        expected.erase(std::remove(expected.begin(), expected.end(), '-'), expected.end());
        EXPECT_EQ(endpoint->GetEPID(), expected);
    }
    EXPECT_EQ(store.ReadString("EPID", ""), endpoint->GetEPID());
}

TEST_F(EndpointBaseTest, StoredEpidIsNeverReplaced) {
    // Written before construction, so the value is found and no hardware address is used.
    Write("EPID", "0A1B2C3D4E5F");
    auto endpoint = Make();
    EXPECT_EQ(endpoint->GetEPID(), "0A1B2C3D4E5F");
}

TEST_F(EndpointBaseTest, LogCategoryFollowsTheName) {
    // An empty name gives the parent category itself, without a trailing ".#". The addresses are
    // compared, since the same name yields the same category object.
    EXPECT_EQ(&Make("")->GetLog(), &zor::log::Category::GetInstance("endpoint.base"));
    EXPECT_EQ(&Make("a")->GetLog(), &zor::log::Category::GetInstance("endpoint.base.#a"));
}

TEST_F(EndpointBaseTest, ConstructionStartsTheNetworkingAndInstallsCodecAvailability) {
    // The instance is global and may be left over from an earlier test. Clearing it first makes
    // the check at the end prove that this construction installed one.
    endpoint::CodecAvailability::SetInstance(nullptr);
    auto endpoint = Make("main");
    ASSERT_NE(parts->networking, nullptr);
    EXPECT_EQ(parts->networking->initialized, std::vector<std::string>{"main"});
    // This way of construction hands the networking no compatibility mode; the constructor used by
    // PolicyEndpoint further down does.
    EXPECT_FALSE(parts->networkingMode.has_value());
    EXPECT_NE(endpoint::CodecAvailability::GetInstance(), nullptr);
}

TEST_F(EndpointBaseTest, SameSettingsNameGivesTheSameBag) {
    auto endpoint = Make();
    // Shared pointers compare by address, so equality means the very same bag and not just equal
    // contents.
    std::shared_ptr<endpoint::Settings> a = endpoint->GetSettings("Custom");
    EXPECT_EQ(endpoint->GetSettings("Custom"), a);
    EXPECT_NE(endpoint->GetSettings("Other"), a);
    ASSERT_TRUE(a->SetProperty("Colour", "blue"));
    // A property set on the bag can be read at once through the settings of the same name.
    EXPECT_EQ(endpoint->GetSettingsIO("Custom").ReadString("Colour", ""), "blue");
}

// One compatibility mode and the stream kinds it allows.
struct ModeCase {
    KDSIPCompatibilityMode mode;
    bool audio, video, presentation, fecc, text;
    int sipMode;  // what the SIP stack is told
};

// The plain fixture with one ModeCase as its parameter.
class EndpointBaseModeTest : public EndpointBaseTest,
                             public ::testing::WithParamInterface<ModeCase> {};

TEST_P(EndpointBaseModeTest, ModeChangeReplacesTheStreamPolicy) {
    const ModeCase& c = GetParam();
    auto endpoint = Make();
    endpoint->Create();
    // The parts hold the callback for a mode change, so the test can raise the signal itself,
    // without any real networking.
    parts->compatibilityModeChanged(c.mode);

    const zor::medialib::StreamSupportPolicy& policy = endpoint->GetStreamSupportPolicy();
    EXPECT_EQ(policy.audio, c.audio);
    EXPECT_EQ(policy.video, c.video);
    EXPECT_EQ(policy.presentation, c.presentation);
    EXPECT_EQ(policy.fecc, c.fecc);
    EXPECT_EQ(policy.text, c.text);
    // Both multistream counts are 0 in every mode; a count given to the constructor does not
    // survive a change of mode.
    EXPECT_EQ(policy.multistream_incoming_video, 0u);
    EXPECT_EQ(policy.multistream_outgoing_video, 0u);
    EXPECT_EQ(parts->networking->mode, c.mode);
    // The mode is kept in two forms: the endpoint's own enumeration, and the number it answers to
    // the SIP stack.
    EXPECT_EQ(endpoint->SIP_compatibility_mode(), c.mode);
    EXPECT_EQ(endpoint->get_sip_compatibility_mode(), c.sipMode);
}

// Far-end control and text are allowed in standard mode alone. Presentation-only drops video,
// view-only drops audio, and presentation itself stays on throughout. The stack is told 1 for the
// Lync mode and 0 for the other three.
INSTANTIATE_TEST_SUITE_P(
    Modes, EndpointBaseModeTest,
    ::testing::Values(ModeCase{KDCM_Standard, true, true, true, true, true, 0},
                      ModeCase{KDCM_LyncServer, true, true, true, false, false, 1},
                      ModeCase{KDCM_PresentationOnly, true, false, true, false, false, 0},
                      ModeCase{KDCM_ViewOnly, false, true, true, false, false, 0}));

TEST_F(EndpointBaseTest, ConstructorPolicyStandsUntilTheFirstModeChange) {
    zor::medialib::StreamSupportPolicy audioOnly;
    audioOnly.audio = true;
    // A count other than 0, so that a policy replaced by a mode change can be told from one left
    // alone.
    audioOnly.multistream_incoming_video = 3;
    // A local endpoint that reaches the base constructor taking a mode and a policy. Its overrides
    // do nothing, because this test makes no calls.
    class PolicyEndpoint : public EndpointBase {
    public:
        PolicyEndpoint(const SettingsIO& s, const zor::medialib::StreamSupportPolicy& p,
                       std::shared_ptr<endpoint::EndpointBaseParts> parts)
            : EndpointBase(KDCM_LyncServer, "policy", s, false, p, nullptr, std::move(parts)) {}
        std::shared_ptr<EndpointCall> CreateCallObject(const std::string&,
                                                       zor::sip::SIPSubType) override {
            return nullptr;
        }
        std::shared_ptr<EndpointCall> CreateCallObject(const zor::sip::SipInviteService&,
                                                       zor::sip::SIPSubType) override {
            return nullptr;
        }
        void SetupCallExtensions(EndpointCall*) override {}
        void OnNetworkingStateChanged(KDNetworkingState, KDNetworkingState,
                                      KDNetworkingReasonCode) override {}
    };
    PolicyEndpoint endpoint(store, audioOnly, parts);
    // The mode given to the constructor is already with the networking before Create is called.
    EXPECT_EQ(parts->networkingMode, KDCM_LyncServer);
    EXPECT_FALSE(endpoint.GetRelaxedDialogMatching());
    endpoint.Create();
    EXPECT_TRUE(endpoint.GetStreamSupportPolicy().audio);
    // By the mode table the Lync mode would allow video. That it is still off after Create shows
    // that the constructor's policy, not the mode, is in force.
    EXPECT_FALSE(endpoint.GetStreamSupportPolicy().video);
    EXPECT_EQ(endpoint.GetStreamSupportPolicy().multistream_incoming_video, 3u);

    // The first signal replaces the policy as a whole: audio goes off, video comes on, and the
    // count falls from 3 to 0.
    parts->compatibilityModeChanged(KDCM_ViewOnly);
    EXPECT_FALSE(endpoint.GetStreamSupportPolicy().audio);
    EXPECT_TRUE(endpoint.GetStreamSupportPolicy().video);
    EXPECT_EQ(endpoint.GetStreamSupportPolicy().multistream_incoming_video, 0u);

    // After Destroy the signal no longer reaches the endpoint.
    endpoint.Destroy();
    // Standard mode would turn audio back on, so audio still being off proves that the signal was
    // not heard.
    parts->compatibilityModeChanged(KDCM_Standard);
    EXPECT_FALSE(endpoint.GetStreamSupportPolicy().audio);
}

TEST_F(EndpointBaseTest, AnswersWithoutPartsUseTheDefaults) {
    // No parts are passed, so there is no networking and there are no CSTA sessions to ask; each
    // answer has to come from the endpoint's own fallback.
    TestEndpoint endpoint("bare", store);
    EXPECT_EQ(endpoint.get_sip_ip_address_family(), 1);
    EXPECT_EQ(endpoint.get_sip_compatibility_mode(), zor::sip::KDCM_Standard);
    EXPECT_FALSE(endpoint.IsCSTAEnabled());
    EXPECT_FALSE(endpoint.IsTollanDualVideoEnabled());
    EXPECT_EQ(endpoint.get_local_contact(), nullptr);
    EXPECT_EQ(endpoint.get_endpoint_name(), "bare");
    EXPECT_FALSE(endpoint.IsBfcpEnabled());
    EXPECT_FALSE(endpoint.getFavorPrimaryVideo());
    EXPECT_EQ(endpoint.GetEndpointNetworking(), nullptr);
    // False reports that the setting could not be applied; with sessions present the same call
    // returns true.
    EXPECT_FALSE(endpoint.SetCSTASettings(true));

    // Create is allowed without parts but yields no call collection, so making or finding a call
    // gives null, the count is 0, and shut-down still succeeds.
    endpoint.Create();
    EXPECT_EQ(endpoint.CreateCall("sip:bob@198.18.0.2", zor::sip::SIP_STANDARD), nullptr);
    EXPECT_EQ(endpoint.GetCallById("x"), nullptr);
    EXPECT_FALSE(endpoint.HasActiveCall(nullptr));
    EXPECT_FALSE(endpoint.HasActiveRDPCall(nullptr));
    EXPECT_EQ(endpoint.GetCallCount(), 0u);
    EXPECT_TRUE(endpoint.DoShutdown());
}

TEST_F(EndpointBaseTest, AnswersFollowTheParts) {
    auto endpoint = Make();
    endpoint->Create();
    // The fields are changed after Create and still show in the answers, so the endpoint asks the
    // networking each time and keeps no copy. The values differ from the defaults of the test
    // above, for example family 2 against 1.
    TestNetworking& networking = *parts->networking;
    networking.family = 2;
    networking.tollan = true;
    networking.bfcp = true;
    networking.favorPrimaryVideo = true;
    networking.displayName = "Alice";
    // Whether CSTA counts as enabled is decided by the sessions object, not by the networking.
    parts->sessions->enabled = true;

    EXPECT_EQ(endpoint->get_sip_ip_address_family(), 2);
    EXPECT_TRUE(endpoint->IsTollanDualVideoEnabled());
    EXPECT_TRUE(endpoint->IsBfcpEnabled());
    EXPECT_TRUE(endpoint->getFavorPrimaryVideo());
    EXPECT_TRUE(endpoint->IsCSTAEnabled());
    EXPECT_EQ(endpoint->GetLocalDisplayName(), "Alice");
    EXPECT_EQ(endpoint->GetIPAddress(), "198.18.0.1");
    EXPECT_EQ(endpoint->GetContactUrl(), "sip:198.18.0.1:5060");
    EXPECT_EQ(endpoint->GetEndpointNetworking(), parts->networking.get());
    // The change goes through to the sessions object, so the next question already gets the new
    // answer.
    EXPECT_TRUE(endpoint->SetCSTASettings(false));
    EXPECT_FALSE(endpoint->IsCSTAEnabled());
}

TEST_F(EndpointBaseTest, CreateDestroyAndCreateAgain) {
    long error = 0;
    // Stored before construction, yet the endpoint answers false until Create; the setting takes
    // effect there and not in the constructor.
    ASSERT_TRUE(store.WriteBoolean("TollanInitMultiMLinesEnabled", true, error));
    auto endpoint = Make();
    EXPECT_EQ(endpoint->GetRegistration(), nullptr);
    EXPECT_EQ(endpoint->GetCalls(), nullptr);
    EXPECT_FALSE(endpoint->IsMultiMLinesEnabled());

    endpoint->Create();
    EXPECT_FALSE(endpoint->IsDestroyed());
    EXPECT_TRUE(endpoint->IsMultiMLinesEnabled());
    ASSERT_NE(endpoint->GetRegistration(), nullptr);
    ASSERT_NE(endpoint->GetCalls(), nullptr);
    ASSERT_NE(endpoint->GetCSTASessions(), nullptr);
    ASSERT_NE(endpoint->GetIceFirewallTraversal(), nullptr);
    ASSERT_NE(endpoint->GetCodecSettings(), nullptr);
    EXPECT_NE(endpoint->GetSIPRegistration(), nullptr);
    // Kept for comparison: these three objects must be the same ones after Destroy and after the
    // second Create.
    const auto sessions = endpoint->GetCSTASessions();
    const auto ice = endpoint->GetIceFirewallTraversal();
    const auto codecs = endpoint->GetCodecSettings();

    // Destroy drops the registration and the call collection only. Sessions, firewall traversal
    // and codec settings stay, so pointers to them remain good across a destroy and create cycle.
    endpoint->Destroy();
    EXPECT_TRUE(endpoint->IsDestroyed());
    EXPECT_EQ(endpoint->GetRegistration(), nullptr);
    EXPECT_EQ(endpoint->GetSIPRegistration(), nullptr);
    EXPECT_EQ(endpoint->GetCalls(), nullptr);
    EXPECT_EQ(endpoint->GetCSTASessions(), sessions);
    EXPECT_EQ(endpoint->GetIceFirewallTraversal(), ice);
    EXPECT_EQ(endpoint->GetCodecSettings(), codecs);

    endpoint->Create();
    EXPECT_NE(endpoint->GetRegistration(), nullptr);
    EXPECT_NE(endpoint->GetCalls(), nullptr);
    // One collection for each Create: the second is newly made, not the first one brought back.
    EXPECT_EQ(parts->callsMade, 2);
    EXPECT_EQ(endpoint->GetCSTASessions(), sessions);
    EXPECT_EQ(endpoint->GetIceFirewallTraversal(), ice);
    EXPECT_EQ(endpoint->GetCodecSettings(), codecs);
}

TEST_F(EndpointBaseTest, NullHardwareHandlerDestroys) {
    auto endpoint = Make();
    endpoint->Create();
    // Holds even when no handler was ever attached: null means destroy, and the call still reports
    // success.
    EXPECT_TRUE(endpoint->SetHardwareHandler(nullptr));
    EXPECT_TRUE(endpoint->IsDestroyed());
    EXPECT_EQ(endpoint->GetCalls(), nullptr);
    EXPECT_EQ(endpoint->GetHardwareHandler(), nullptr);
}

TEST_F(EndpointBaseTest, ShutDownEndsCallsAndSessions) {
    auto endpoint = Make();
    endpoint->Create();
    EXPECT_TRUE(endpoint->DoShutdown());
    // Whole vectors are compared, so ending the calls or the sessions twice would fail the test as
    // surely as not ending them.
    EXPECT_EQ(parts->calls->terminations, std::vector<KDTError>{KDTError(80009)});
    EXPECT_EQ(parts->sessions->terminations, std::vector<KDTError>{KDTError(80009)});
    EXPECT_EQ(parts->calls->cleanups, 1);
}

TEST_F(EndpointBaseTest, CallsGoThroughTheCollection) {
    auto endpoint = Make();
    endpoint->Create();
    std::shared_ptr<EndpointCall> call =
        endpoint->CreateCall("sip:bob@198.18.0.2", zor::sip::SIP_STANDARD);
    ASSERT_NE(call, nullptr);
    // The object comes from the test endpoint's own factory method; the base class only arranges
    // its creation.
    EXPECT_NE(dynamic_cast<TestCall*>(call.get()), nullptr);
    EXPECT_TRUE(call->GetCallInfo().outbound);
    EXPECT_EQ(&call->getEndpoint(), endpoint.get());
    // The call asks the endpoint through the SIP stack's interface.
    ASSERT_NE(call->endpointInfo, nullptr);
    EXPECT_EQ(call->endpointInfo->get_endpoint_name(), "main");
    // Switched on after the call was made and still seen through it: the call asks the endpoint
    // afresh.
    parts->sessions->enabled = true;
    EXPECT_TRUE(call->endpointInfo->IsCSTAEnabled());
    EXPECT_EQ(call->GetSipCompatibilityMode(), KDCM_Standard);
    // Networking is set up exactly once for the call, and already within CreateCall.
    EXPECT_EQ(parts->networking->setUp, std::vector<zor::sip::Call*>{call.get()});
    EXPECT_EQ(call->GetConfiguredBandwidth(), 0u);
    EXPECT_EQ(endpoint->GetCallById(call->GetCallId()), call);
    // GetCall takes either an ID or an index; both lead to the same call.
    EXPECT_EQ(endpoint->GetCall(call->GetCallId()), call);
    EXPECT_EQ(endpoint->GetCall(0), call);
    EXPECT_EQ(endpoint->GetCallCount(), 1u);

    std::shared_ptr<recording::CallView> view;
    ASSERT_TRUE(endpoint->GetCallItem(0, view));
    EXPECT_EQ(view->GetCallId(), call->GetCallId());
    // The way back from a view to its call, needed by code that holds only the view.
    EXPECT_EQ(EndpointBase::GetCallOfView(view), call);
    // The view is the call's own: the same object each time, alive as long
    // as the call.
    std::shared_ptr<recording::CallView> again;
    ASSERT_TRUE(endpoint->GetCallItem(0, again));
    EXPECT_EQ(again.get(), view.get());
    // A weak pointer watches the view without keeping it. Once both local views are released it
    // has not expired, so something other than this test holds the view.
    std::weak_ptr<recording::CallView> followed = view;
    view.reset();
    again.reset();
    EXPECT_FALSE(followed.expired());
    // Index 1 is just past the only call; the result is false.
    EXPECT_FALSE(endpoint->GetCallItem(1, view));

    // A call that has not finished refuses to be removed and stays in the collection. After
    // FINISHED the same request succeeds.
    EXPECT_FALSE(call->Remove());
    EXPECT_EQ(endpoint->GetCallCount(), 1u);
    call->internalSetState(zor::sip::ESTABLISHED);
    EXPECT_TRUE(endpoint->HasActiveCall(nullptr));
    // The argument is a call to leave out of the search. With null the established call counts;
    // leaving out that same call, none remains.
    EXPECT_FALSE(endpoint->HasActiveCall(call.get()));
    // An ordinary SIP call is not taken for an RDP call, even while it is active.
    EXPECT_FALSE(endpoint->HasActiveRDPCall(nullptr));
    call->internalSetState(zor::sip::FINISHED);
    EXPECT_TRUE(call->Remove());
    EXPECT_EQ(endpoint->GetCallCount(), 0u);
    // The collection and the local pointer are both let go, so the call ends here, and its view
    // must end with it.
    parts->calls.reset();
    call.reset();
    EXPECT_TRUE(followed.expired());
}

// Records the recording view's endpoint events by call ID.
class ViewHandler : public recording::EndpointViewEventHandler {
public:
    // One text for each event in order of arrival; the first word tells which event it was, so a
    // mix-up between the three would show.
    std::vector<std::string> seen;
    void OnIncomingCall(const std::shared_ptr<recording::CallView>& call) override {
        seen.push_back("incoming " + call->GetCallId());
    }
    void OnOutgoingCall(const std::shared_ptr<recording::CallView>& call) override {
        seen.push_back("outgoing " + call->GetCallId());
    }
    void OnCallTransferAccepted(const std::shared_ptr<recording::CallView>& call) override {
        seen.push_back("transfer " + call->GetCallId());
    }
};

TEST_F(EndpointBaseTest, CallReportsReachTheRecordingViewHandlers) {
    auto endpoint = Make();
    endpoint->Create();
    ViewHandler handler;
    // The handler is registered by raw pointer and lives on the stack of this test, so it must be
    // taken out again before it goes.
    endpoint->AddEndpointHandler(&handler);
    std::shared_ptr<EndpointCall> call =
        endpoint->CreateCall("sip:bob@198.18.0.2", zor::sip::SIP_STANDARD);
    ASSERT_NE(call, nullptr);
    // The report functions are called directly, so a report needs no real signalling and no change
    // in the call's state.
    endpoint->OnOutgoingCall(call);
    endpoint->OnIncomingCall(call);
    endpoint->OnCallTransferAccepted(call);
    endpoint->RemoveEndpointHandler(&handler);
    // Comes after the removal and must leave no trace: three of the expected four lines stem from
    // the reports above, none from this one.
    endpoint->OnOutgoingCall(call);
    const std::string id = call->GetCallId();
    // The first report is the creation's own.
    EXPECT_EQ(handler.seen, (std::vector<std::string>{"outgoing " + id, "outgoing " + id,
                                                      "incoming " + id, "transfer " + id}));
}

// Records the call-state reports of a call's recording view.
class ViewCallHandler : public recording::CallViewEventHandler {
public:
    std::vector<std::string> seen;
    // Kept only to compare addresses; it does not keep the view alive.
    const recording::CallView* view = nullptr;
    void OnCallState(const std::shared_ptr<recording::CallView>& call, int state, int mode,
                     int nextMode, int, long) override {
        view = call.get();
        seen.push_back(call->GetCallId() + " " + std::to_string(state) + " " +
                       std::to_string(mode) + " " + std::to_string(nextMode));
    }
};

TEST_F(EndpointBaseTest, CallStatesReachTheHandlersOfTheCallsView) {
    auto endpoint = Make();
    endpoint->Create();
    std::shared_ptr<EndpointCall> call = endpoint->CreateCall("", zor::sip::SIP_STANDARD);
    ASSERT_NE(call, nullptr);
    std::shared_ptr<recording::CallView> view;
    // The handler belongs on the call's view, not on the call, so the view is fetched from the
    // collection first.
    ASSERT_TRUE(endpoint->GetCallItem(0, view));
    ViewCallHandler handler;
    view->AddCallHandler(&handler);
    const std::string id = call->GetCallId();

    // Set before the state change so that the reports carry it. The change of mode adds no line of
    // its own: each expected line has the state, then mode 2 and next mode 0.
    call->setMode(zor::sip::KDCallMode_Active);
    call->internalSetState(zor::sip::ESTABLISHED);
    // Reports a state directly; it reaches the view's handlers by the same path as a state that
    // was set.
    call->FireOnNewState(zor::sip::MODE_OFFERING);
    // The report hands over the same view object that the collection gave out, not a second one
    // for the same call.
    EXPECT_EQ(handler.view, view.get());
    view->RemoveCallHandler(&handler);
    // The handler is already removed, so this state is missing from the expected lines.
    call->internalSetState(zor::sip::FINISHED);
    EXPECT_EQ(handler.seen, (std::vector<std::string>{
                                id + " " + std::to_string(zor::sip::ESTABLISHED) + " 2 0",
                                id + " " + std::to_string(zor::sip::MODE_OFFERING) + " 2 0"}));
}

// The endpoint's own handlers, by call ID.
class OutgoingReports : public EndpointEventHandlerDefaultImpl {
public:
    // Filled by outgoing reports only; the default implementation takes the other events.
    std::vector<std::string> seen;
    void OnOutgoingCall(const std::shared_ptr<EndpointCall>& call) override {
        seen.push_back("outgoing " + call->GetCallId());
    }
};

TEST_F(EndpointBaseTest, ACallMadeByTheEndpointIsAnnouncedOnceAsOutgoing) {
    auto endpoint = Make();
    endpoint->Create();
    ViewHandler view;
    OutgoingReports reports;
    // Two audiences hear of the same call: handlers of the recording view, and the endpoint's own
    // handlers, which get the call itself and not its view.
    endpoint->AddEndpointHandler(&view);
    // The qualified name picks the AddHandler of the EndpointEvents base.
    endpoint->EndpointEvents::AddHandler(&reports);
    // The way a conference and a transfer make their calls: no URL, the
    // ordinary kind.
    std::shared_ptr<EndpointCall> call = endpoint->CreateCall("", zor::sip::SIP_STANDARD);
    ASSERT_NE(call, nullptr);
    // A list of exactly one entry, so a second announcement would fail the test just like a
    // missing one.
    const std::vector<std::string> once{"outgoing " + call->GetCallId()};
    EXPECT_EQ(view.seen, once);
    EXPECT_EQ(reports.seen, once);
    // Announced once it is in the collection, with its networking set up.
    EXPECT_EQ(endpoint->GetCallById(call->GetCallId()), call);
    EXPECT_EQ(parts->networking->setUp, std::vector<zor::sip::Call*>{call.get()});

    // Without a collection no call is made and nothing is announced.
    endpoint->Destroy();
    // Destroy took the collection away, so the result is null, and both lists stay as they were.
    EXPECT_EQ(endpoint->CreateCall("", zor::sip::SIP_STANDARD), nullptr);
    EXPECT_EQ(view.seen, once);
    EXPECT_EQ(reports.seen, once);
    // Both handlers are declared after the endpoint and so are destroyed before it; removing them
    // leaves it no pointer to a dead object.
    endpoint->RemoveEndpointHandler(&view);
    endpoint->EndpointEvents::RemoveHandler(&reports);
}

}  // namespace
}  // namespace endpoint::test
