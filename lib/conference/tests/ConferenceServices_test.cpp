/*
 * Drives the collection of conference services through its endpoint and checks what it makes,
 * stores and announces. Reports about new calls and the CSTA settings make or drop the factory,
 * and the factory makes the services. Two recorders collect the events of the collection and of
 * the endpoint; taking their content before a step leaves just that step's events for the next
 * check. The settings store outlives the collections, so stored services can come back at a later
 * activation. The last tests use fakes to check how a service treats its calls and conferences.
 */
#include "conference/ConferenceServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ConferenceFakes.h"
#include "ConferenceTestEndpoint.h"
#include "RootCapture.h"
#include "TestFiles.h"
#include "conference/ConferenceException.h"
#include "conference/Conferences.h"
#include "conference/csta/CSTAConferenceService.h"
#include "conference/csta/ConferenceServiceFactory.h"
#include "conference/lync/ConferenceServiceFactory.h"
#include "endpoint/EndpointEvents.h"
#include "endpoint/NetworkingCore.h"
#include "zor/base/Exception.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/json/Value.h"
#include "zor/sip/INetworking.h"

namespace conference::test {
namespace {

using ServicePtr = std::shared_ptr<ConferenceService>;

// Exactly one of the lines is `line`.
void ExpectLine(const std::vector<std::string>& lines, const std::string& line) {
    // Counting, rather than searching, makes a line that was logged twice fail like a missing one.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
}

// An endpoint with its two conference collections, as the desktop endpoint
// makes them, and recorders on the service collection and the endpoint.
class ConferenceServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        parts = std::make_shared<ConferenceTestParts>();
        endpoint = std::make_shared<ConferenceTestEndpoint>("conf", store, parts);
        endpoint->Create();
        // Later helpers call through this pointer, so the setup stops here if Create did not
        // provide it.
        ASSERT_NE(parts->cstaSessions, nullptr);
        // Added before the collections are made, so that announcements during their construction
        // would be recorded too.
        endpoint->EndpointEvents::AddHandler(&global);
        MakeCollections();
    }
    void TearDown() override {
        // A test that destroys the endpoint itself resets the pointer, and there is nothing left
        // to take down.
        if (endpoint == nullptr) {
            return;
        }
        // The collections were given a plain pointer to the endpoint, so they have to go before it
        // is destroyed.
        DropCollections();
        endpoint->EndpointEvents::RemoveHandler(&global);
        endpoint->Destroy();
    }
    void MakeCollections() {
        services = std::make_shared<ConferenceServices>(Key(), endpoint.get());
        // The endpoint holds the collection as well as the fixture, so both pointers must be reset
        // before the object can go.
        endpoint->services = services;
        conferences = std::make_shared<Conferences>(endpoint.get());
        endpoint->conferences = conferences;
        // A new collection starts without the recorder, so it is added again on every rebuild.
        services->ServiceEvents::AddHandler(&recorder);
    }
    // Terminates both collections while the endpoint still holds them, then releases them on both
    // sides. It needs both members set: a test that calls it midway must fill them again or reset
    // the endpoint, because TearDown calls it once more.
    void DropCollections() {
        conferences->Terminate();
        services->Terminate();
        endpoint->conferences.reset();
        endpoint->services.reset();
        conferences.reset();
        services.reset();
    }

    // The same subkey is used each time, so a rebuilt collection finds what an earlier one stored.
    zor::base::SettingsIO Key() const {
        return store.CreateSubkeySettingsIO(ConferenceServices::SETTINGS_KEY);
    }
    std::vector<std::string> StoredURIs() const {
        std::vector<std::string> names;
        Key().EnumSubkeysSettingsIO(names);
        // Sorted, so that the checks do not depend on the order in which the store lists its keys.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The endpoint's report of whether new calls are allowed.
    void Allow(bool allowed, int reason) {
        // The event is raised by hand, so a test can choose any reason without networking behind
        // it.
        endpoint->EndpointEvents::RaiseEvent(endpoint::events::NewCallAllowedStateEvent(), allowed,
                                             reason);
    }
    // A failed ASSERT in a helper leaves only the helper; the test itself goes on.
    void EnableCsta(bool enabled) { ASSERT_TRUE(parts->cstaSessions->SetCSTASettings(enabled)); }
    // Conferencing active with CSTA sessions on, nothing reported yet.
    void Activate() {
        // Turning CSTA sessions on makes the factory even before calls are allowed. Stored
        // services, however, wait for the endpoint to allow new calls.
        EnableCsta(true);
        ASSERT_NE(services->GetFactory(), nullptr);
        global.Take();
        recorder.Take();
    }
    ServicePtr AddService(const std::string& uri) {
        ServicePtr service = services->Add(uri, KDCST_CSTA);
        // The created event is taken away here, so tests using this helper see only what happens
        // afterwards.
        recorder.Take();
        return service;
    }

    // Members are destroyed in reverse order, so the directory, declared first, outlives the store
    // whose file lies in it.
    zor::test::TempDir directory;
    zor::base::SettingsIO store =
        zor::base::SettingsIO::CreateFileSettingsIO(directory.Path("settings.json"));
    std::shared_ptr<ConferenceTestParts> parts;
    std::shared_ptr<ConferenceTestEndpoint> endpoint;
    std::shared_ptr<ConferenceServices> services;
    std::shared_ptr<Conferences> conferences;
    ServicesRecorder recorder;
    GlobalRecorder global;
};

TEST_F(ConferenceServicesTest, TheCompatibilityModeOfTheActivationChoosesTheFlavour) {
    struct Case {
        int mode;
        bool lync;
        const char* text;
        std::string announced;
    };
    // Mode 1 alone chooses Lync; the unknown modes 2 and 3 fall to CSTA as 0 does. CSTA sessions
    // are not turned on here, so that flavour announces reason 6, while the Lync flavour announces
    // 1, not registered.
    const Case cases[] = {
        {0, false, "KDCM_Standard", "allowed 0 6"},
        {1, true, "KDCM_LyncServer", "allowed 0 1"},
        {2, false, "SIP compatibility mode UNKNOWN", "allowed 0 6"},
        {3, false, "SIP compatibility mode UNKNOWN", "allowed 0 6"},
    };
    for (const Case& c : cases) {
        parts->networking->mode = static_cast<KDSIPCompatibilityMode>(c.mode);
        // Set up before the activation, because the mode is logged while the factory is being
        // made.
        zor::log::test::RootCapture capture("flavour");
        Allow(true, 0);
        const auto& factory = services->GetFactory();
        ASSERT_NE(factory, nullptr) << c.mode;
        // Both casts are checked, so a factory that belongs to neither flavour fails as well.
        EXPECT_EQ(std::dynamic_pointer_cast<lync::ConferenceServiceFactory>(factory) != nullptr,
                  c.lync)
            << c.mode;
        EXPECT_EQ(std::dynamic_pointer_cast<csta::ConferenceServiceFactory>(factory) != nullptr,
                  !c.lync)
            << c.mode;
        const std::vector<std::string> lines = capture.Messages();
        ExpectLine(lines, std::string("SIP Compatitbility mode = ") + c.text);
        EXPECT_EQ(
            std::count(lines.begin(), lines.end(),
                       "ConferenceServiceFactory. lync::ConferenceServiceFactory constructed"),
            c.lync ? 1 : 0)
            << c.mode;
        EXPECT_EQ(global.Take(), std::vector<std::string>{c.announced}) << c.mode;
        // A later change of mode keeps the running flavour.
        parts->networking->mode = static_cast<KDSIPCompatibilityMode>(c.lync ? 0 : 1);
        Allow(true, 0);
        EXPECT_EQ(services->GetFactory(), factory) << c.mode;
        // Disallowing calls drops the factory, so the next case activates afresh and reads its own
        // mode.
        Allow(false, 1);
        EXPECT_EQ(services->GetFactory(), nullptr) << c.mode;
        // Drops the announcement that the disallowing made, which would otherwise count against
        // the next case.
        global.Take();
    }
}

TEST_F(ConferenceServicesTest, TheLyncFlavourWaitsForProvisioningOnceRegistered) {
    parts->networking->mode = KDCM_LyncServer;
    const std::pair<zor::sip::KDSIPRegistrationState, std::vector<std::string>> cases[] = {
        {zor::sip::KD_NotRegistered, {"allowed 0 1"}},
        // No outbound proxy to ask: the setup says so, then the wait.
        {zor::sip::KD_Registered, {"allowed 0 1", "allowed 0 3"}},
    };
    for (const auto& [state, announced] : cases) {
        // This first report makes sure a factory is there to receive the registration event. Its
        // announcements are dropped, and the second report shows what the factory says in the new
        // state. No calls are disallowed between the rounds, so the factory of the first round
        // also serves the second.
        Allow(true, 0);
        global.Take();
        endpoint->EndpointEvents::RaiseEvent(endpoint::events::SIPRegistrationStateEvent(), state,
                                             zor::sip::KDSR_Success, 200L, nullptr, std::string());
        Allow(true, 0);
        EXPECT_EQ(global.Take(), announced) << state;
        // The Lync flavour makes no service on request.
        EXPECT_THROW(services->Add("sip:conf@e.example.com", KDCST_Lync),
                     IncompatibleConferenceServiceTypeException);
    }
}

TEST_F(ConferenceServicesTest, EachNewCallAllowedReportReachesTheFactoryOnce) {
    Activate();
    for (int i = 0; i < 3; ++i) {
        Allow(true, 0);
    }
    // Three reports give three announcements; a factory that received each report by two ways
    // would give six.
    EXPECT_EQ(global.Take(), std::vector<std::string>(3, "allowed 1 0"));
    Allow(false, 1);
    // The report that ends the activation is still announced, with call reason 1 turned into
    // conference reason 5.
    EXPECT_EQ(global.Take(), std::vector<std::string>{"allowed 0 5"});
}

TEST_F(ConferenceServicesTest, CallReasonsBecomeConferenceReasons) {
    struct Case {
        bool csta;
        bool allowed;
        int reason;
        std::string announced;
        bool active;
    };
    // Calls allowed with CSTA sessions off are announced as refused, reason 6, yet the factory
    // stays. A report that disallows calls drops it, whatever the reason.
    const Case cases[] = {
        {true, true, 0, "allowed 1 0", true},   {false, true, 0, "allowed 0 6", true},
        {true, false, 1, "allowed 0 5", false}, {true, false, 2, "allowed 0 2", false},
        {true, false, 3, "allowed 0 1", false}, {true, false, 4, "allowed 0 1", false},
        {true, false, 7, "allowed 0 8", false},
    };
    for (const Case& c : cases) {
        // Switching off first drops a factory left by the previous row. Switching on then makes a
        // new one, which the rows with disallowed calls need in order to have something to lose.
        EnableCsta(false);
        EnableCsta(c.csta);
        if (!c.allowed) {
            // Without this check, finding no factory at the end would not prove that the report
            // dropped it.
            ASSERT_NE(services->GetFactory(), nullptr) << c.reason;
        }
        global.Take();
        Allow(c.allowed, c.reason);
        EXPECT_EQ(global.Take(), std::vector<std::string>{c.announced}) << c.reason;
        EXPECT_EQ(services->GetFactory() != nullptr, c.active) << c.reason;
    }
}

// The process networking, up, so that the endpoint allows new calls.
class UpNetworking : public NetworkingCore, public zor::sip::INetworking {
public:
    using NetworkingCore::NetworkingCore;
    void shutdown() override { ClearAll(true); }
    // The object is its own core, so a single instance serves both interfaces.
    zor::sip::INetworkingCore* GetNetworkingCore() override { return this; }
};

TEST_F(ConferenceServicesTest, CstaSettingsCountOnlyWhileNewCallsAreAllowed) {
    long error = 0;
    // Written before any activation, this key stands for a service that an earlier run stored.
    ASSERT_TRUE(Key()
                    .CreateSubkeySettingsIO("sip:one@e.example.com")
                    .WriteString("Description", "Conference Center URI", error));
    // New calls not allowed: the factory is made, but restores and tells nothing.
    EnableCsta(true);
    EXPECT_NE(services->GetFactory(), nullptr);
    EXPECT_EQ(services->GetCount(), 0u);
    EXPECT_TRUE(global.Take().empty());
    EnableCsta(false);
    EXPECT_EQ(services->GetFactory(), nullptr);
    EXPECT_TRUE(global.Take().empty());

    zor::base::SettingsIO networkingStore = store.CreateSubkeySettingsIO("process");
    const auto networking = std::make_shared<UpNetworking>(networkingStore, nullptr, nullptr);
    // The endpoint's own state has to allow calls here, not just a raised event. Networking that
    // is up, followed by the update, gives it that state, and the same CSTA switch as above then
    // has another result.
    zor::sip::INetworking::SetInstance(networking);
    networking->UpdateState(KDNS_Up, KDNRC_Success, true);
    endpoint->UpdateNewCallAllowedState();
    ASSERT_TRUE(endpoint->GetNewCallAllowed());
    // Allowed, but CSTA sessions off.
    EXPECT_EQ(global.Take(), std::vector<std::string>{"allowed 0 6"});

    EnableCsta(true);
    EXPECT_EQ(global.Take(), std::vector<std::string>{"allowed 1 0"});
    // The stored service is back as soon as the sessions are on, without a further report.
    ASSERT_EQ(services->GetCount(), 1u);
    ServicePtr restored;
    services->GetItem(0u, restored);
    recorder.Take();
    EnableCsta(false);
    EXPECT_EQ(global.Take(), std::vector<std::string>{"allowed 0 6"});
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"removed sip:one@e.example.com"});
    // The local pointer keeps the object alive, so it can be seen that the removed service was cut
    // off from the endpoint.
    EXPECT_EQ(restored->GetEndpoint(), nullptr);
    EXPECT_EQ(services->GetFactory(), nullptr);

    // The instance belongs to the whole process. Left set, it would let later tests find
    // networking that is up, and one of them counts on there being none.
    zor::sip::INetworking::SetInstance(nullptr);
}

TEST_F(ConferenceServicesTest, AddKeepsTheCanonicalURIAndStoresIt) {
    Activate();
    zor::log::test::RootCapture capture("add");
    // The canonical form drops the password but keeps the capital letter of the host, as the next
    // check shows.
    const ServicePtr service = services->Add("sip:conf:secret@Engine.example.com", KDCST_CSTA);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->GetURI(), "sip:conf@Engine.example.com");
    EXPECT_EQ(service->GetType(), KDCST_CSTA);
    EXPECT_NE(std::dynamic_pointer_cast<CSTAConferenceService>(service), nullptr);
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"created sip:conf@Engine.example.com"});
    // The settings key is named by the canonical URI, so the password does not get into the store
    // through the key's name.
    EXPECT_EQ(StoredURIs(), std::vector<std::string>{"sip:conf@Engine.example.com"});
    EXPECT_EQ(Key().CreateSubkeySettingsIO("sip:conf@Engine.example.com").ReadString("Description"),
              "Conference Center URI");
    EXPECT_EQ(services->GetError().code, 0);

    // Another spelling of the same URI and type is the same service.
    EXPECT_EQ(services->Add("sip:conf@Engine.example.com", KDCST_CSTA), service);
    // Another type gives another service of the factory's flavour.
    const ServicePtr other = services->Add("sip:conf@Engine.example.com", KDCST_Lync);
    EXPECT_NE(other, service);
    // Lync was asked for, but the CSTA factory makes its own kind. The services are therefore told
    // apart by the requested type, not by the type they report.
    EXPECT_EQ(other->GetType(), KDCST_CSTA);
    EXPECT_EQ(services->GetCount(), 2u);
    // Just one event for the two calls above: the repeated URI and type made nothing new.
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"created sip:conf@Engine.example.com"});

    const std::vector<std::string> lines = capture.Messages();
    // The two spaces before "collection" belong to the logged line.
    ExpectLine(lines,
               "Add. Added Conference service to the  collection. Service URI = "
               "sip:conf@Engine.example.com, Service Type = KDCST_CSTA");
    ExpectLine(lines,
               "Add. Added Conference service to the  collection. Service URI = "
               "sip:conf@Engine.example.com, Service Type = KDCST_Lync");
    // Goes through all captured lines, since the password could slip in through another line than
    // the two checked above.
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
}

TEST_F(ConferenceServicesTest, AddRefusalsChangeNothing) {
    struct Case {
        const char* name;
        bool enabled;
        bool active;
        bool csta;
        std::string uri;
        std::int64_t code;
        std::string description;
    };
    // The first row is disabled and without a factory, and gives code 7: being disabled is checked
    // before the factory. An empty URI gives code 0, the same as no error, so there the
    // description is what shows the failure.
    const Case cases[] = {
        {"disabled", false, false, true, "sip:c@e.example.com", 7, "Unsupported service type"},
        {"inactive", true, false, true, "sip:c@e.example.com", 1,
         "Incompatible conference service type"},
        {"no CSTA sessions", true, true, false, "sip:c@e.example.com", 1,
         "Incompatible conference service type"},
        {"empty", true, true, true, "", 0, "Empty string"},
        {"no URI", true, true, true, "conference engine", 2, "Invalid syntax"},
        {"settings separator", true, true, true, "sip:a\\b@e.example.com", 3, "Invalid character"},
    };
    for (const Case& c : cases) {
        DropCollections();
        // The switch is set while no collection exists, so it cannot make a factory. Only the rows
        // marked active get one, through the report below. New collections also start with a clean
        // error record.
        EnableCsta(c.csta);
        MakeCollections();
        if (c.active) {
            Allow(true, 0);
            ASSERT_NE(services->GetFactory(), nullptr) << c.name;
        }
        if (!c.enabled) {
            services->SetEnabled(false);
        }
        recorder.Take();
        try {
            services->Add(c.uri, KDCST_CSTA);
            // Reached only if Add returns; the check fails then, because every row has to throw.
            ADD_FAILURE() << c.name;
        } catch (const zor::base::Exception& e) {
            EXPECT_EQ(e.GetCode(), c.code) << c.name;
            EXPECT_EQ(std::string(e.GetDescription()), c.description) << c.name;
        }
        // The refusal is kept in the collection's error record as well as thrown, with the same
        // code and description.
        EXPECT_EQ(services->GetError().code, c.code) << c.name;
        EXPECT_EQ(services->GetError().description, c.description) << c.name;
        EXPECT_EQ(services->GetCount(), 0u) << c.name;
        EXPECT_TRUE(recorder.Take().empty()) << c.name;
        EXPECT_TRUE(StoredURIs().empty()) << c.name;
    }
}

TEST_F(ConferenceServicesTest, RemovingAServiceForgetsItsKeyAndEndsIt) {
    Activate();
    const ServicePtr first = AddService("sip:one@e.example.com");
    const ServicePtr second = AddService("sip:two@e.example.com");
    zor::log::test::RootCapture capture("remove");
    EXPECT_TRUE(services->RemoveService("sip:one@e.example.com"));
    ExpectLine(capture.Messages(),
               "RemoveService. Removed conference service by URI sip:one@e.example.com");
    ExpectLine(capture.Messages(),
               "DeleteSettings. Removed key of the service  = sip:one@e.example.com from the "
               "SettingsIO");
    // The test still holds the service, so the removed object can be asked whether it has let go
    // of the endpoint.
    EXPECT_EQ(first->GetEndpoint(), nullptr);
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"removed sip:one@e.example.com"});
    // Only the key of the removed service is gone; the other would still be restored at the next
    // activation.
    EXPECT_EQ(StoredURIs(), std::vector<std::string>{"sip:two@e.example.com"});
    // Unknown URIs are no failure.
    EXPECT_TRUE(services->RemoveService("sip:none@e.example.com"));
    EXPECT_TRUE(recorder.Take().empty());

    // Disabled: the URI form is refused, the index form checks the index only.
    ASSERT_TRUE(services->SetEnabled(false));
    EXPECT_THROW(services->RemoveService("sip:two@e.example.com"), UnsupportedServiceTypeException);
    // Disabling has emptied the collection, so even index 0 is out of range, and the index error
    // comes instead of the one for a disabled collection.
    EXPECT_THROW(services->RemoveService(0u), zor::base::InvalidIntegerParameterException);
}

TEST_F(ConferenceServicesTest, RemovingByIndexChecksTheIndexOnly) {
    Activate();
    AddService("sip:one@e.example.com");
    const ServicePtr second = AddService("sip:two@e.example.com");
    // Caught by hand rather than with EXPECT_THROW, because the details are checked. With two
    // services the highest valid index is 1, so 2 is the first one refused.
    try {
        services->RemoveService(2u);
        ADD_FAILURE();
    } catch (const zor::base::InvalidIntegerParameterException& e) {
        EXPECT_EQ(e.GetCode(), 6);
        EXPECT_EQ(std::string(e.GetName()), "INDEX");
        EXPECT_EQ(e.GetValue(), 2u);
        EXPECT_EQ(e.GetMaximum(), 1u);
    }
    EXPECT_TRUE(services->RemoveService(1u));
    // The service at index 1 is the second one added: indexes follow the order of adding.
    EXPECT_EQ(second->GetEndpoint(), nullptr);
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{"removed sip:two@e.example.com"});
    EXPECT_EQ(services->GetCount(), 1u);
}

TEST_F(ConferenceServicesTest, LookupsTakeTheTextThenItsCanonicalForm) {
    Activate();
    ServicePtr found;
    // In an empty collection index 0 is already out of range, and the lookup by index throws where
    // the lookup by URI gives null.
    EXPECT_THROW(services->GetItem(0u, found), zor::base::InvalidIntegerParameterException);
    const ServicePtr service = AddService("sip:conf@e.example.com");
    services->GetItem(0u, found);
    EXPECT_EQ(found, service);
    // The second text matches no service as written. Without its password it becomes the canonical
    // URI of the first row and is found.
    const std::pair<std::string, bool> cases[] = {
        {"sip:conf@e.example.com", true},
        {"sip:conf:secret@e.example.com", true},
        {"sip:other@e.example.com", false},
    };
    for (const auto& [uri, listed] : cases) {
        zor::log::test::RootCapture capture("lookup");
        // The variable still holds the service from the round before, so the last row also proves
        // that a miss sets it to null.
        services->GetItem(uri, found);
        EXPECT_EQ(found == service, listed) << uri;
        EXPECT_EQ(found == nullptr, !listed) << uri;
        ExpectLine(capture.Messages(),
                   std::string("GetItem(): exit - item was ") + (listed ? "found" : "not found"));
    }
}

TEST_F(ConferenceServicesTest, ActivationRestoresTheStoredServices) {
    for (const char* uri : {"sip:one@e.example.com", "sip:two@e.example.com"}) {
        long error = 0;
        ASSERT_TRUE(Key().CreateSubkeySettingsIO(uri).WriteString("Description",
                                                                  "Conference Center URI", error));
    }
    EnableCsta(true);
    // Takes away whatever the switch recorded, so the events below come from the report that
    // allows calls.
    recorder.Take();
    Allow(true, 0);
    EXPECT_EQ(services->GetCount(), 2u);
    std::vector<std::string> created = recorder.Take();
    // Sorted, because the order in which stored services come back is not part of what is checked.
    std::sort(created.begin(), created.end());
    EXPECT_EQ(created, (std::vector<std::string>{"created sip:one@e.example.com",
                                                 "created sip:two@e.example.com"}));
    // Listed services are not made again.
    Allow(true, 0);
    EXPECT_EQ(services->GetCount(), 2u);
    EXPECT_TRUE(recorder.Take().empty());
}

// A store place whose only content is the subkey names it is given.
class StoredNames final : public zor::base::SettingsIOImpl {
public:
    explicit StoredNames(std::vector<std::string> names)
        : SettingsIOImpl("names"), m_names(std::move(names)) {}
    std::unique_ptr<SettingsIOImpl> Clone() const override {
        // A copy carries the names with it, so it does not matter whether the collection reads
        // this object or a clone.
        return std::make_unique<StoredNames>(m_names);
    }
    std::unique_ptr<SettingsIOImpl> CloneWithSubkey(const std::string&) const override {
        // Places below this one have no subkeys, so the given names appear at one level only.
        return std::make_unique<StoredNames>(std::vector<std::string>());
    }
    long EnumSubkeys(std::vector<std::string>& names) const override {
        // Appends to the caller's list and leaves what is in it.
        names.insert(names.end(), m_names.begin(), m_names.end());
        return 0;
    }
    long EnumValues(std::vector<std::string>&) const override { return 0; }
    long EnumValues(zor::base::json::Object&) const override { return 0; }
    long DeleteSubkey(const std::string&) override { return 0; }
    // Reads hand back the caller's default and writes report success without keeping anything, so
    // a restored service finds no stored values and no failures.
    long ReadLong(const std::string&, long, long, long value) const override { return value; }
    long ReadLong(const std::string&, long value) const override { return value; }
    bool WriteLong(const std::string&, long, long&) override { return true; }
    std::string ReadString(const std::string&, const std::string& value) const override {
        return value;
    }
    bool WriteString(const std::string&, const std::string&, long&) override { return true; }
    bool DeleteValue(const std::string&, long&) override { return true; }
    bool IsValueExist(const std::string&) const override { return false; }
    zor::base::json::Value ReadValue(const std::string&) const override { return {}; }
    bool WriteValue(const std::string&, const zor::base::json::Value&, long&) override {
        return true;
    }

private:
    std::vector<std::string> m_names;
};

TEST_F(ConferenceServicesTest, StoredNamesThatCannotBeCanonicalURIsAreSkipped) {
    DropCollections();
    // Built by hand because MakeCollections would take the file store. Both collections are still
    // set, here and in the endpoint, as TearDown expects.
    services = std::make_shared<ConferenceServices>(
        zor::base::SettingsIO(std::make_unique<StoredNames>(
            std::vector<std::string>{"sip:one@e.example.com", "sip:two\\x@e.example.com", ""})),
        endpoint.get());
    endpoint->services = services;
    conferences = std::make_shared<Conferences>(endpoint.get());
    endpoint->conferences = conferences;
    EnableCsta(true);
    Allow(true, 0);
    // Add throws for a URI with a backslash and for an empty one. During a restore the same names
    // are passed over instead, and the activation goes through with the one that is left.
    ASSERT_EQ(services->GetCount(), 1u);
    ServicePtr restored;
    services->GetItem(0u, restored);
    EXPECT_EQ(restored->GetURI(), "sip:one@e.example.com");
}

TEST_F(ConferenceServicesTest, DeactivationEndsEveryServiceBeforeTheFactoryGoes) {
    Activate();
    const ServicePtr one = AddService("sip:one@e.example.com");
    const ServicePtr two = AddService("sip:two@e.example.com");
    EXPECT_TRUE(services->SetEnabled(false));
    // The removed events come in the order in which the services were added.
    EXPECT_EQ(recorder.Take(), (std::vector<std::string>{"removed sip:one@e.example.com",
                                                         "removed sip:two@e.example.com"}));
    EXPECT_EQ(one->GetEndpoint(), nullptr);
    EXPECT_EQ(two->GetEndpoint(), nullptr);
    EXPECT_EQ(services->GetFactory(), nullptr);
    // Reason 7 says that conference services are disabled. This one is announced by the
    // collection's own switch, with no report from the endpoint.
    EXPECT_EQ(global.Take(), std::vector<std::string>{"allowed 0 7"});
    EXPECT_FALSE(services->IsEnabled());
    // The stored keys stay for the next activation.
    EXPECT_EQ(StoredURIs().size(), 2u);
    // While disabled, allowed calls activate nothing.
    Allow(true, 0);
    EXPECT_EQ(services->GetFactory(), nullptr);
}

TEST_F(ConferenceServicesTest, EnablingMakesTheFactoryWithTheEndpointsCurrentState) {
    // The collection is enabled from the start, so this call changes nothing: no factory and no
    // announcement.
    EXPECT_TRUE(services->SetEnabled(true));
    EXPECT_EQ(services->GetFactory(), nullptr);
    EXPECT_TRUE(global.Take().empty());
    EXPECT_TRUE(services->SetEnabled(false));
    // Drops what the switching off announced, so that the last check sees only the switching on.
    global.Take();
    // No networking: new calls are not allowed, reason 1.
    EXPECT_TRUE(services->SetEnabled(true));
    EXPECT_NE(services->GetFactory(), nullptr);
    // A real change from off to on makes the factory at once and announces the endpoint's state
    // without waiting for a report. Call reason 1 becomes conference reason 5.
    EXPECT_EQ(global.Take(), std::vector<std::string>{"allowed 0 5"});
}

TEST_F(ConferenceServicesTest, AnIncomingCallWithoutAFactoryReachesTheApplication) {
    const auto call = endpoint->CreateCall("sip:bob@192.0.2.2", zor::sip::SIP_STANDARD);
    ASSERT_NE(call, nullptr);
    services->OnIncomingCall(call);
    // Without a factory the call goes on to the endpoint's handlers, recorded with its call id.
    EXPECT_EQ(global.Take(), std::vector<std::string>{"incoming " + call->GetCallId() + " -"});
    Activate();
    services->OnIncomingCall(call);
    // With a factory in place the same call raises no event at the endpoint.
    EXPECT_TRUE(global.Take().empty());
}

TEST_F(ConferenceServicesTest, TerminateDropsTheServicesSilently) {
    Activate();
    const ServicePtr service = AddService("sip:one@e.example.com");
    services->Terminate();
    EXPECT_EQ(services->GetCount(), 0u);
    EXPECT_EQ(services->GetFactory(), nullptr);
    // Unlike RemoveService or disabling, which tell of every service they end, Terminate raises no
    // removed event. TearDown terminates the collection a second time, so that has to be possible
    // too.
    EXPECT_TRUE(recorder.Take().empty());
    // No endpoint report reaches it any more.
    Allow(true, 0);
    EXPECT_TRUE(global.Take().empty());
    EXPECT_EQ(services->GetFactory(), nullptr);
}

TEST_F(ConferenceServicesTest, AServiceHeldPastTheEndpointNoLongerReachesIt) {
    Activate();
    ServicePtr service = AddService("sip:one@e.example.com");
    // These are the steps of TearDown, done here so that the service can outlive the endpoint.
    // Resetting the pointer makes TearDown return at once.
    DropCollections();
    endpoint->EndpointEvents::RemoveHandler(&global);
    endpoint->Destroy();
    endpoint.reset();
    parts.reset();
    // There is nothing to compare afterwards. The point is that Remove finds no endpoint any more
    // and does not follow a pointer to the destroyed one.
    service->Remove();
    service.reset();
}

TEST_F(ConferenceServicesTest, ConferenceURIsFindTheirProvider) {
    Activate();
    const ServicePtr engine = AddService("sip:conf@engine.example.com");
    struct Case {
        std::string uri;
        std::string provider;  // empty: none
    };
    // With a confid the host decides: "room" finds the engine's service although its user part
    // differs, and an unknown host finds none. Without a confid, capitals in the host and the port
    // 5060 make no difference. A URI without a user part finds none.
    const Case cases[] = {
        {"sip:room@engine.example.com;confid=42", "sip:conf@engine.example.com"},
        {"sip:room@other.example.com;confid=42", ""},
        {"sip:conf@ENGINE.example.com:5060", "sip:conf@engine.example.com"},
        {"sip:engine.example.com", ""},
    };
    for (const Case& c : cases) {
        const ServicePtr found = services->FindSuitableConferenceProvider(c.uri);
        EXPECT_EQ(found != nullptr ? found->GetURI() : "", c.provider) << c.uri;
    }
    // The lookups that found nothing did not make a service either.
    EXPECT_EQ(services->GetCount(), 1u);
    EXPECT_TRUE(recorder.Take().empty());
}

TEST_F(ConferenceServicesTest, UnknownEnginesGetAtMostTheOnDemandServices) {
    Activate();
    // An unknown engine with a user part and no confid gets a service of its own, until the limit
    // is reached.
    for (std::size_t i = 0; i < ConferenceServices::kMaxOnDemandServices; ++i) {
        const std::string uri = "sip:conf@engine" + std::to_string(i) + ".example.com";
        const ServicePtr made = services->FindSuitableConferenceProvider(uri);
        ASSERT_NE(made, nullptr) << uri;
        EXPECT_EQ(made->GetURI(), uri);
        // The same engine again is the listed service.
        EXPECT_EQ(services->FindSuitableConferenceProvider(uri), made);
    }
    EXPECT_EQ(recorder.Take().size(), ConferenceServices::kMaxOnDemandServices);
    // One engine beyond the limit gets null, and the collection does not grow.
    EXPECT_EQ(services->FindSuitableConferenceProvider("sip:conf@one-more.example.com"), nullptr);
    EXPECT_EQ(services->GetCount(), ConferenceServices::kMaxOnDemandServices);
    // Made on demand, never stored.
    EXPECT_TRUE(StoredURIs().empty());
}

TEST(ConferenceServiceFactoryMatching, EnginesMatchByTheirParsedURI) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Hosts match without regard to case, 5060 equals a port left out, and the transport parameter
    // is ignored. The scheme, the case of the user part, another port or another host make another
    // engine. Texts that are no URI match nothing, so even "engine" does not match "engine".
    const Case cases[] = {
        {"sip:conf@engine.example.com", "sip:conf@ENGINE.example.com", true},
        {"sip:conf@engine.example.com", "sip:conf@engine.example.com:5060", true},
        {"sip:conf@engine.example.com;transport=tcp", "sip:conf@engine.example.com", true},
        {"sip:conf@engine.example.com", "sips:conf@engine.example.com", false},
        {"sip:conf@engine.example.com", "sip:Conf@engine.example.com", false},
        {"sip:conf@engine.example.com", "sip:conf@engine.example.com:5070", false},
        {"sip:conf@engine.example.com", "sip:conf@other.example.com", false},
        {"", "", false},
        {"", "sip:conf@engine.example.com", false},
        {"engine", "engine", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(csta::ConferenceServiceFactory::SameEngine(c.a, c.b), c.same)
            << c.a << " / " << c.b;
    }
}

TEST_F(ConferenceServicesTest, AnsweringOrEndingACallDecidesItsPendingConference) {
    struct Case {
        const char* name;
        KDConferenceConnectionState state;
        zor::sip::KDCallState callState;
        int accepted;
        int rejected;
        bool listening;
    };
    // Only a pending conference is decided. An established call accepts it, a finished one rejects
    // it, and ringing leaves it open with the service still listening. In the last row nothing is
    // pending, so the service stops listening without a decision.
    const Case cases[] = {
        {"answered", KDCCS_AcceptPending, zor::sip::ESTABLISHED, 1, 0, false},
        {"ended", KDCCS_AcceptPending, zor::sip::FINISHED, 0, 1, false},
        {"ringing", KDCCS_AcceptPending, zor::sip::RECV_RINGING, 0, 0, true},
        {"no longer pending", KDCCS_Active, zor::sip::ESTABLISHED, 0, 0, false},
    };
    for (const Case& c : cases) {
        const auto service = std::make_shared<FakeConferenceService>("sip:e@e.example.com",
                                                                     KDCST_CSTA, endpoint.get());
        const auto conference = std::make_shared<FakeConference>(endpoint.get(), service, c.name);
        conference->state = c.state;
        conference->call = endpoint->CreateCall("sip:focus@e.example.com", zor::sip::SIP_STANDARD);
        // OnCallState is given the call and not the conference, so the conference has to be listed
        // before the state is reported.
        conferences->AddConference(conference, true);
        conference->call->CallEvents::AddHandler(service.get());
        // Called directly rather than through the call's events, so the row's state is all that
        // the service has to go by.
        service->OnCallState(conference->call, c.callState, zor::sip::KDCallMode_Active,
                             zor::sip::KDCallMode_Active, KDCallReasonCode{}, 0);
        EXPECT_EQ(conference->accepted, c.accepted) << c.name;
        EXPECT_EQ(conference->rejected, c.rejected) << c.name;
        EXPECT_EQ(conference->call->GetEventsSource().HasHandler(service.get()), c.listening)
            << c.name;
        // In the ringing row the service is still registered, and it is destroyed at the end of
        // the round. The call must not keep a pointer to it.
        conference->call->CallEvents::RemoveHandler(service.get());
    }
}

TEST_F(ConferenceServicesTest, TerminatingAServiceEndsOnlyItsConferences) {
    const auto mine =
        std::make_shared<FakeConferenceService>("sip:a@e.example.com", KDCST_CSTA, endpoint.get());
    const auto other =
        std::make_shared<FakeConferenceService>("sip:b@e.example.com", KDCST_CSTA, endpoint.get());
    const auto first = std::make_shared<FakeConference>(endpoint.get(), mine, "first");
    const auto second = std::make_shared<FakeConference>(endpoint.get(), other, "second");
    const auto third = std::make_shared<FakeConference>(endpoint.get(), mine, "third");
    // The foreign conference stands between the two that belong to the service. Stopping at it, or
    // losing the place when the first one ends, would leave the third running.
    for (const auto& conference : {first, second, third}) {
        conferences->AddConference(conference, true);
    }
    // The error 11 is passed on unchanged to the service's conferences and to the service's own
    // termination.
    mine->Terminate(11);
    EXPECT_EQ(first->terminated, std::vector<KDConferenceError>{11});
    EXPECT_TRUE(second->terminated.empty());
    EXPECT_EQ(third->terminated, std::vector<KDConferenceError>{11});
    EXPECT_EQ(mine->terminations, std::vector<KDConferenceError>{11});
    EXPECT_EQ(mine->GetEndpoint(), nullptr);
    // Once terminated, nothing more.
    mine->Terminate(0);
    // Remove after Terminate has no effect either; the sizes below still count one termination
    // each.
    mine->Remove();
    EXPECT_EQ(first->terminated.size(), 1u);
    EXPECT_EQ(mine->terminations.size(), 1u);
}

}  // namespace
}  // namespace conference::test
