// The endpoint facade over the engine's desktop endpoint on a profile of its
// own: the cached sub-objects and texts, the settings query, and the bridge
// of the endpoint's events to the main queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ConferenceFakes.h"
#include "EngineFacade/FacadeEndpointEventHandler.h"
#include "EngineFacade/ZVMEDebugMediaControlsImpl.h"
#include "EngineFacade/ZVMEEndpointImpl.h"
#include "EngineFacade/ZVMEMediaControlsImpl.h"
#include "EngineFacade/ZVMEMediaEngineImpl.h"
#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "MediaEngine/Endpoint.h"
#include "RootCapture.h"
#include "ZVME/ZVME.h"
#include "endpoint/Calls.h"
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCSTASessions.h"
#include "endpoint/NamedSettings.h"
#include "zor/medialib/ZvDevice.h"
#include "zor/net/Certificate.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/Call.h"

namespace {

// Upper bound passed to every wait helper in these tests, so a stuck engine thread or queue ends
// in a failed expectation instead of a test that hangs.
constexpr std::chrono::seconds kLimit{20};

// Runs the work through the default dispatcher's SyncCall and comes back once it is done. Callers
// depend on that: they capture locals by reference and read the results on the very next line.
template <class F>
void OnDefDisp(F&& work) {
    MediaEngine::DefaultDispatcher::Get()->SyncCall(std::forward<F>(work));
}

// Starts a real engine and takes two endpoint facades from the same root. Comparing first with
// second separates what belongs to one facade object from what belongs to the shared engine
// endpoint.
struct EndpointFacadeTest : ::testing::Test {
    void SetUp() override {
        // An ASSERT leaves only the function it stands in. A derived fixture that goes on after
        // this SetUp has to ask HasFatalFailure() itself, because engine may still be null.
        ASSERT_NE(root, nullptr);
        // A null result means success here: initialize answers with an error object, not a flag.
        ASSERT_EQ(root->initialize("EndpointFacade"), nullptr);
        first = root->endpoint();
        second = root->endpoint();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        // A borrowed pointer, good only as long as the engine runs. Tests that drop root early
        // must not go through engine, Bridges() or RaiseToBridges() afterwards.
        engine = std::dynamic_pointer_cast<ZVMEEndpointImpl>(first)->Impl().get();
    }
    void TearDown() override {
        // The facades go before the root, and the root before the last queue run, so that work
        // queued while the engine shuts down still gets its turn on this thread.
        first.reset();
        second.reset();
        root.reset();
        queue->RunPending();
        // Checked last, when nothing in the fixture holds the engine any more. A thread still
        // running here would reach into the next test, which starts an engine of its own.
        EXPECT_TRUE(facade::test::WaitForNoEngineThread(kLimit));
    }
    // The context the root hands to its own facades. Tests need it to build an endpoint or a
    // bridge by hand, and it can be asked for only while root is set.
    std::shared_ptr<const facade::FacadeContext> Context() const {
        return std::dynamic_pointer_cast<ZVMEMediaEngineImpl>(root)->Context();
    }
    // Counts the facade's bridges among all handlers on the engine endpoint. The count is made on
    // "DefDisp", so it never walks the handler list from the test's thread.
    std::size_t Bridges() const {
        std::size_t count = 0;
        OnDefDisp([&] {
            static_cast<EndpointBase::EndpointEvents&>(*engine).FindHandler(
                [&count](EndpointEventHandler* h) {
                    count += dynamic_cast<FacadeEndpointEventHandler*>(h) != nullptr ? 1 : 0;
                    // False means "not the one searched for", which keeps the search going to the
                    // last handler. Returning true on a match would stop the count at 1.
                    return false;
                });
        });
        return count;
    }
    // Raises on "DefDisp" to the facade's bridges alone: the endpoint's own
    // handlers do not hear the test's events.
    void RaiseToBridges(const std::function<void(GlobalEndpointEventHandler&)>& event) {
        // When this returns, the bridges have been called but the application's handlers have not:
        // a delivery still waits for someone to run the main queue.
        OnDefDisp([&] {
            static_cast<EndpointBase::EndpointEvents&>(*engine).RaiseEvent(
                [&](EndpointEventHandler* handler) {
                    if (auto* bridge = dynamic_cast<FacadeEndpointEventHandler*>(handler)) {
                        event(*bridge);
                    }
                });
        });
    }

    // Declared before root because root's initializer uses it, and members are initialized in the
    // order of their declaration.
    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(queue);
    std::shared_ptr<ZVMEEndpoint> first;
    std::shared_ptr<ZVMEEndpoint> second;
    Endpoint* engine = nullptr;
};

// Uses no fixture, since EndpointFacadeTest initializes the engine in SetUp. Here the root exists
// but initialize() is never called, and endpoint() has to answer null.
TEST(EndpointFacadeRootTest, NoEndpointBeforeTheEngineStarts) {
    auto queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(queue);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->endpoint(), nullptr);
    root.reset();
    EXPECT_TRUE(facade::test::WaitForNoEngineThread(kLimit));
}

// The facade objects differ while both name the same engine endpoint. Equality of facade pointers
// therefore says nothing about equality of the engine objects behind them.
TEST_F(EndpointFacadeTest, EachRootCallMakesANewObjectOverTheOneEngineEndpoint) {
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->isImplementedBy(engine));
    EXPECT_TRUE(second->isImplementedBy(engine));
    EXPECT_FALSE(first->isImplementedBy(nullptr));
    // rfind with position 0 can match only at the start, so this is a "begins with" test. The
    // address after "ptr=" changes from run to run and is left out.
    EXPECT_EQ(first->description().rfind(
                  "Class: ZVMEEndpointImpl, Superclass: ZVMEObject, Implementor: name=Endpoint, "
                  "ptr=",
                  0),
              0u)
        << first->description();
}

using ObjectGetter = std::shared_ptr<ZVMEObject> (*)(const ZVMEEndpoint&);
using EngineObject = const void* (*)(Endpoint&);

// One row for each sub-object getter of the endpoint. The lambdas capture nothing and so convert
// to plain function pointers, which keeps the table constant data that several threads can read at
// once.
struct CachedGetter {
    const char* name;
    ObjectGetter get;
    // Gives the bare address that isImplementedBy() compares with. It reads the engine endpoint
    // directly and must run on its dispatcher, unlike get, which the tests call from any thread.
    EngineObject engine;  // on "DefDisp"
    bool exists;          // whether the desktop endpoint has the sub-object
};

// The argument is a method name, pasted as a call on the parameter e. Each concrete pointer type
// converts to ZVMEObject, so that all rows share one signature.
#define GETTER(sel) [](const ZVMEEndpoint& e) -> std::shared_ptr<ZVMEObject> { return e.sel(); }
// The expression may use e, the engine endpoint. A comma outside parentheses, as between two
// template arguments, would split it into two macro arguments and not compile.
#define ENGINE(expr) [](Endpoint& e) -> const void* { return expr; }

// The names must match the method names exactly, since the trace check builds its records from
// them. Two rows cast to the concrete class first: a void pointer keeps only an address, and that
// of an interface part may differ from that of the whole object. mediaControls and
// debugMediaControls share one engine object, and H323Registration is the one row without any.
const CachedGetter kCachedGetters[] = {
    {"iceFirewallTraversal", GETTER(iceFirewallTraversal),
     ENGINE(e.GetIceFirewallTraversal().get()), true},
    {"SIPRegistration", GETTER(SIPRegistration), ENGINE(e.GetRegistration().get()), true},
    {"H323Registration", GETTER(H323Registration), ENGINE(nullptr), false},
    {"calls", GETTER(calls), ENGINE(std::dynamic_pointer_cast<endpoint::Calls>(e.GetCalls()).get()),
     true},
    {"networking", GETTER(networking), ENGINE(e.GetNetworking().get()), true},
    {"mediaControls", GETTER(mediaControls), ENGINE(e.GetDesktopMediaControls().get()), true},
    {"recordingManager", GETTER(recordingManager), ENGINE(e.GetRecordingManager().get()), true},
    {"recordingNotificationService", GETTER(recordingNotificationService),
     ENGINE(e.GetRecordingNotificationService().get()), true},
    {"textHistorySettings", GETTER(textHistorySettings), ENGINE(e.GetTextHistorySettings().get()),
     true},
    {"callLog", GETTER(callLog), ENGINE(e.GetCallLog().get()), true},
    {"codecSettings", GETTER(codecSettings), ENGINE(e.GetCodecSettings().get()), true},
    {"CSTASessions", GETTER(CSTASessions),
     ENGINE(std::dynamic_pointer_cast<EndpointCSTASessions>(e.GetCSTASessions()).get()), true},
    {"debugMediaControls", GETTER(debugMediaControls), ENGINE(e.GetDesktopMediaControls().get()),
     true},
    {"conferenceServices", GETTER(conferenceServices), ENGINE(e.GetConferenceServices().get()),
     true},
    {"conferences", GETTER(conferences), ENGINE(e.GetConferenceCollection().get()), true},
    {"microsoftUCExtensions", GETTER(microsoftUCExtensions), ENGINE(e.GetUCExtensions().get()),
     true},
    {"certificateProvider", GETTER(certificateProvider), ENGINE(e.GetCertificateProvider().get()),
     true},
    {"MWIMailbox", GETTER(MWIMailbox), ENGINE(e.GetMailbox().get()), true},
};

#undef GETTER
#undef ENGINE

TEST_F(EndpointFacadeTest, ObjectGettersKeepTheirObjectPerEndpointObject) {
    // Started before the first getter call, so that the record counts at the end of the test miss
    // none.
    zor::log::test::RootCapture capture("endpoint-getters");
    for (const CachedGetter& row : kCachedGetters) {
        SCOPED_TRACE(row.name);
        const void* sub = nullptr;
        OnDefDisp([&] { sub = row.engine(*engine); });
        // Checks the table against the engine first. If a sub-object appears or vanishes there,
        // this line fails and not only the facade checks below.
        EXPECT_EQ(sub != nullptr, row.exists);
        std::shared_ptr<ZVMEObject> once = row.get(*first);
        std::shared_ptr<ZVMEObject> twice = row.get(*first);
        std::shared_ptr<ZVMEObject> other = row.get(*second);
        // A missing sub-object gives null on the first call and on the repeated one. The rest of
        // the loop body would stop on its ASSERT, so the row ends here.
        if (!row.exists) {
            EXPECT_EQ(once, nullptr);
            EXPECT_EQ(twice, nullptr);
            EXPECT_EQ(other, nullptr);
            continue;
        }
        ASSERT_NE(once, nullptr);
        ASSERT_NE(other, nullptr);
        // The cache belongs to the facade object: asking first twice gives one object, and asking
        // second gives another, though both stand for the same engine object.
        EXPECT_EQ(once, twice);
        EXPECT_NE(once, other);
        EXPECT_TRUE(once->isImplementedBy(sub));
        EXPECT_TRUE(other->isImplementedBy(sub));
    }
    // One trace record per call, before anything else.
    const std::vector<std::string> messages = capture.Messages();
    for (const CachedGetter& row : kCachedGetters) {
        const std::string record = std::string("-[ZVMEEndpointImpl ") + row.name + "]";
        // Three records for each name: two calls on first and one on second. The repeated call
        // counts as well, so an answer from the cache is traced like a fresh one, and so is the
        // null answer of H323Registration.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), record), 3) << record;
    }
}

// Both getters lead to the engine's desktop media controls, so isImplementedBy() cannot tell them
// apart. The class of the facade object is what differs, hence the casts to the Impl types.
TEST_F(EndpointFacadeTest, MediaControlsAndDebugMediaControlsAreTwoClassesOverOneEngineObject) {
    std::shared_ptr<ZVMEMediaControls> media = first->mediaControls();
    std::shared_ptr<ZVMEDebugMediaControls> debug = first->debugMediaControls();
    ASSERT_NE(media, nullptr);
    ASSERT_NE(debug, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ZVMEMediaControlsImpl>(media), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ZVMEDebugMediaControlsImpl>(debug), nullptr);
    // The two static types are unrelated, so the pointers are compared as their common base
    // ZVMEObject.
    EXPECT_NE(static_cast<const ZVMEObject*>(media.get()),
              static_cast<const ZVMEObject*>(debug.get()));
    EXPECT_TRUE(debug->isImplementedBy(engine->GetDesktopMediaControls().get()));
    EXPECT_EQ(media->description().rfind(
                  "Class: ZVMEMediaControlsImpl, Superclass: ZVMEObject, Implementor: "
                  "name=endpoint::MediaControls, ptr=",
                  0),
              0u);
}

TEST_F(EndpointFacadeTest, IdentityTextsAreTheEnginesAndStay) {
    std::string uuid;
    std::string epid;
    // The expected texts come straight from the engine on its own dispatcher, before any facade is
    // asked.
    OnDefDisp([&] {
        uuid = engine->GetInstanceUUID();
        epid = engine->GetEPID();
    });
    ASSERT_FALSE(uuid.empty());
    ASSERT_FALSE(epid.empty());
    // first is asked twice, with second in between, so the third pass shows that a repeated
    // question gives the same text.
    for (const auto& endpoint : {first, second, first}) {
        EXPECT_EQ(endpoint->instanceUUID(), uuid);
        EXPECT_EQ(endpoint->EPID(), epid);
    }
}

using facade::test::Describe;

// Unlike the sub-objects, settings groups are not cached: the same name asked twice gives two
// objects over one engine group.
TEST_F(EndpointFacadeTest, SettingsGroupsAreNewObjectsOverTheGroupOfTheName) {
    // A missing category and an empty one both reach the group with the empty name. A backslash is
    // refused, and the error gives its offset counted from 0: in Facade\Group six letters stand
    // before it, so it reads "at 6", while a lone backslash reads "at 0".
    const struct {
        std::optional<std::string> category;
        std::string group;   // the engine group it reaches, for a result
        std::string result;  // "object" or the error
    } rows[] = {
        {"FacadeGroup", "FacadeGroup", "ok"},
        {std::nullopt, "", "ok"},
        {"", "", "ok"},
        {"Facade\\Group", "",
         "error -1 ZVMEEndpoint getSettings:error: [1 category 3 "
         "\"Facade\\Group\" at 6]"},
        {"\\", "", "error -1 ZVMEEndpoint getSettings:error: [1 category 3 \"\\\" at 0]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.category.value_or("(none)"));
        // The slot starts with an old error, code 99. The rows that expect "ok" thereby prove that
        // a successful call overwrites the slot and does not just leave it alone.
        ZVMEErrorPtr error = std::make_shared<const ZVMEError>(99, nullptr, 0, "");
        std::shared_ptr<ZVMESettings> one = first->getSettings(row.category, &error);
        EXPECT_EQ(Describe(error), row.result);
        // The error argument is optional. A null pointer must give the same outcome, including a
        // null result for a refused name.
        std::shared_ptr<ZVMESettings> two = first->getSettings(row.category, nullptr);
        if (row.result != "ok") {
            EXPECT_EQ(one, nullptr);
            EXPECT_EQ(two, nullptr);
            continue;
        }
        ASSERT_NE(one, nullptr);
        ASSERT_NE(two, nullptr);
        EXPECT_NE(one, two);
        const void* group = nullptr;
        // Looks the group up by its engine name and not by the category, because the category may
        // be absent.
        OnDefDisp([&] { group = engine->GetSettings(row.group).get(); });
        EXPECT_TRUE(one->isImplementedBy(group));
        EXPECT_TRUE(two->isImplementedBy(group));
    }
}

// Every operation without an engine endpoint, and after the root is gone
// (the cache then answers nothing either).
struct GoneRow {
    const char* operation;
    std::function<std::string(const ZVMEEndpoint&)> run;
};

std::string Object(const std::shared_ptr<ZVMEObject>& object) {
    return object ? "object" : "nil";
}

// Built from kCachedGetters plus the three remaining queries, so a getter added to that table is
// covered here without further work. Each operation is reduced to a text, which lets one loop
// check them all.
std::vector<GoneRow> GoneRows() {
    std::vector<GoneRow> rows;
    for (const CachedGetter& getter : kCachedGetters) {
        rows.push_back(
            {getter.name, [get = getter.get](const ZVMEEndpoint& e) { return Object(get(e)); }});
    }
    // The quotes make an empty text visible: it shows as two quote marks and cannot be mistaken
    // for a missing result.
    rows.push_back(
        {"instanceUUID", [](const ZVMEEndpoint& e) { return "\"" + e.instanceUUID() + "\""; }});
    rows.push_back({"EPID", [](const ZVMEEndpoint& e) { return "\"" + e.EPID() + "\""; }});
    rows.push_back({"getSettings:error:", [](const ZVMEEndpoint& e) {
                        // Starts out null, so the description shows just what the call itself put
                        // there.
                        ZVMEErrorPtr error;
                        std::shared_ptr<ZVMESettings> settings = e.getSettings("Gone", &error);
                        return Object(settings) + " " + Describe(error);
                    }});
    return rows;
}

TEST_F(EndpointFacadeTest,
       WithoutAnEngineEndpointAndAfterTheRootEveryOperationAnswersItsGoneValue) {
    // The first of two ways to have no engine: the context is alive, but the facade was made with
    // a null endpoint. The second, further down, is a proper facade whose root has gone.
    auto bare = std::make_shared<ZVMEEndpointImpl>(nullptr, Context());
    // Fills the caches of first while the engine still runs. Only then does the null answer after
    // root.reset() show that a cached object is no longer handed out.
    EXPECT_NE(first->networking(), nullptr);  // cached before the root goes
    EXPECT_FALSE(first->EPID().empty());
    const std::size_t before = Bridges();
    // Adding and removing on a facade without an endpoint must leave the engine's handler list as
    // it was, which the two Bridges() counts compare.
    bare->addEventHandler(std::make_shared<ZVMEEndpointEvents>());
    bare->removeEventHandler(std::make_shared<ZVMEEndpointEvents>());
    EXPECT_EQ(Bridges(), before);

    const std::vector<GoneRow> rows = GoneRows();
    for (const GoneRow& row : rows) {
        const std::string result = row.run(*bare);
        const std::string operation = row.operation;
        if (operation == "getSettings:error:") {
            // With the context alive the error has code 0 and no text. After the root is gone the
            // same call adds "engine terminated", so the two situations can be told apart.
            EXPECT_EQ(result, "nil error 0") << operation;
        } else if (operation == "instanceUUID" || operation == "EPID") {
            EXPECT_EQ(result, "\"\"") << operation;
        } else {
            EXPECT_EQ(result, "nil") << operation;
        }
    }

    // From here on there is no engine, so only first and the rows are used. TearDown resets root
    // once more, which does nothing to an empty pointer.
    root.reset();
    auto handler = std::make_shared<ZVMEEndpointEvents>();
    first->addEventHandler(handler);
    first->removeEventHandler(handler);
    for (const GoneRow& row : rows) {
        const std::string result = row.run(*first);
        const std::string operation = row.operation;
        if (operation == "getSettings:error:") {
            EXPECT_EQ(result, "nil error 0 \"engine terminated\"") << operation;
        } else if (operation == "instanceUUID" || operation == "EPID") {
            EXPECT_EQ(result, "\"\"") << operation;
        } else {
            EXPECT_EQ(result, "nil") << operation;
        }
    }
    // A count of 1 is the local variable alone: neither the add nor any queued work has kept a
    // reference.
    EXPECT_EQ(handler.use_count(), 1);  // never registered
}

// ---- the event bridge

// The engine objects the events carry, made and released on "DefDisp".
struct EventObjects {
    // Must run on "DefDisp". The call is created inside the engine's own collection under a fixed
    // id, so releasing this pointer is not enough: DropObjects() also removes the call by that id.
    explicit EventObjects(Endpoint& endpoint) {
        certificate = std::make_shared<zor::net::CertificateWrapper>();
        device = std::make_shared<ZvDevice>(ZvDevice::AUDIO_CAPTURE);
        summary = std::make_shared<MWI::MessagesSummary>();
        call = std::dynamic_pointer_cast<endpoint::Calls>(endpoint.GetCalls())
                   ->CreateCall("facade-events-call", zor::sip::SIP_STANDARD);
        session = std::make_shared<EndpointCSTASession>(endpoint, "sip:bob@127.0.0.1");
        // The fake service is made before the fake conference because the conference takes it as
        // an argument.
        service = std::make_shared<conference::test::FakeConferenceService>("sip:focus@example.com",
                                                                            KDCST_CSTA, &endpoint);
        conference = std::make_shared<conference::test::FakeConference>(&endpoint, service, "c1");
    }
    // The label of the engine object a facade object stands for.
    std::string Label(const std::shared_ptr<ZVMEObject>& object) const {
        if (!object) {
            return "nil";
        }
        // Maps engine addresses to short names, so that an expected line can say "call" where the
        // address differs in each run. The casts fix which base's address is compared.
        const std::pair<const void*, const char*> labels[] = {
            {certificate.get(), "certificate"},
            {device.get(), "device"},
            {summary.get(), "summary"},
            {call.get(), "call"},
            {session.get(), "session"},
            {static_cast<const conference::ConferenceService*>(service.get()), "service"},
            {static_cast<const conference::Conference*>(conference.get()), "conference"},
        };
        for (const auto& [engineObject, label] : labels) {
            if (object->isImplementedBy(engineObject)) {
                return label;
            }
        }
        // An object that stands for none of the known ones. No expected line contains "?", so a
        // bridge that wraps the wrong engine object shows up as a plain text difference.
        return "?";
    }

    std::shared_ptr<zor::net::CertificateWrapper> certificate;
    std::shared_ptr<ZvDevice> device;
    std::shared_ptr<MWI::MessagesSummary> summary;
    std::shared_ptr<EndpointCall> call;
    std::shared_ptr<EndpointCSTASession> session;
    std::shared_ptr<conference::ConferenceService> service;
    std::shared_ptr<conference::Conference> conference;
};

// Writes every delivery as a line, with the thread it ran on.
struct Recorder : ZVMEEndpointEvents {
    // objects is borrowed and must outlive each delivery that carries an object. Without it, L()
    // can still tell "object" from "nil". An empty keep lets every line through.
    explicit Recorder(const EventObjects* objects = nullptr, std::string keep = {})
        : objects(objects), keep(std::move(keep)) {}

    void Add(std::string line) {
        // A "begins with" test against keep. With "OnOffHook test" the line "OnOffHook test1"
        // stays, while "OnRedial" or an off-hook with other digits is dropped.
        if (line.rfind(keep, 0) != 0) {
            return;  // an event of the running engine
        }
        // Line and thread id are added under one lock, so entry i of threads always belongs to
        // entry i of lines.
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
        threads.push_back(std::this_thread::get_id());
    }
    // Returns a copy, so that the caller can compare it at leisure while deliveries go on.
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex);
        return lines;
    }
    template <class T>
    std::string L(const std::shared_ptr<T>& object) const {
        return objects ? objects->Label(object) : (object ? "object" : "nil");
    }
    // Taking a 64-bit integer lets one helper serve states, volumes and flags alike: a bool
    // converts first, so true is written as 1 and false as 0.
    static std::string N(std::int64_t n) { return std::to_string(n); }

    void OnNetworkingState(std::int32_t state, std::int32_t reason, const std::string& contact,
                           const std::string& secure, const std::string& proxy,
                           const std::string& h323, std::int64_t port) override {
        // All lines follow one form: the method name, then the arguments in order, one space
        // apart. The texts in kEvents are written to match it exactly.
        Add("OnNetworkingState " + N(state) + " " + N(reason) + " " + contact + " " + secure + " " +
            proxy + " " + h323 + " " + N(port));
    }
    void OnSIPRegistrationState(std::int32_t state, std::int32_t reason, std::int64_t code,
                                const std::shared_ptr<ZVMECertificate>& certificate,
                                const std::string& sts) override {
        Add("OnSIPRegistrationState " + N(state) + " " + N(reason) + " " + N(code) + " " +
            L(certificate) + " " + sts);
    }
    void OnH323RegistrationState(std::int32_t state, std::int32_t reason) override {
        Add("OnH323RegistrationState " + N(state) + " " + N(reason));
    }
    void OnCertificateRetrievalState(std::int32_t state, std::int32_t reason,
                                     const std::string& key,
                                     const std::string& certificate) override {
        // Key and certificate are recorded in full, because their delivery is wanted. The test
        // looks for them in the captured log messages, not in these lines.
        Add("OnCertificateRetrievalState " + N(state) + " " + N(reason) + " " + key + " " +
            certificate);
    }
    void OnDeviceAvailabilityChanged() override { Add("OnDeviceAvailabilityChanged"); }
    void OnDeviceSelectionChanged() override { Add("OnDeviceSelectionChanged"); }
    void OnDeviceEnumerationFinished() override { Add("OnDeviceEnumerationFinished"); }
    void OnDevicePnpEvent(bool added, const std::shared_ptr<ZVMEDevice>& dev) override {
        Add("OnDevicePnpEvent " + N(added) + " " + L(dev));
    }
    void OnAudioInputVolumeChanged(std::int64_t volume) override {
        Add("OnAudioInputVolumeChanged " + N(volume));
    }
    void OnAudioOutputVolumeChanged(std::int64_t volume) override {
        Add("OnAudioOutputVolumeChanged " + N(volume));
    }
    void OnRingingVolumeChanged(std::int64_t volume) override {
        Add("OnRingingVolumeChanged " + N(volume));
    }
    void OnOffHook(const std::string& digits) override { Add("OnOffHook " + digits); }
    void OnRedial() override { Add("OnRedial"); }
    void OnAudioInputMute(bool muted) override { Add("OnAudioInputMute " + N(muted)); }
    void OnAudioOutputMute(bool muted) override { Add("OnAudioOutputMute " + N(muted)); }
    void OnMailboxStateChanged(std::int32_t state, std::int32_t reason) override {
        Add("OnMailboxStateChanged " + N(state) + " " + N(reason));
    }
    void OnMailboxUpdate(std::int32_t type, bool waiting,
                         const std::shared_ptr<ZVMEMessagesSummary>& summary) override {
        Add("OnMailboxUpdate " + N(type) + " " + N(waiting) + " " + L(summary));
    }
    void OnMailboxServerChanged(const std::string& uri) override {
        Add("OnMailboxServerChanged " + uri);
    }
    void OnIceStateChanged(std::int32_t state) override { Add("OnIceStateChanged " + N(state)); }
    // The conference is optional. A call without one gives "OnIncomingCall call nil".
    void OnIncomingCall(const std::shared_ptr<ZVMECall>& call,
                        const std::shared_ptr<ZVMEConference>& conference) override {
        Add("OnIncomingCall " + L(call) + " " + L(conference));
    }
    void OnOutgoingCall(const std::shared_ptr<ZVMECall>& call) override {
        Add("OnOutgoingCall " + L(call));
    }
    void OnNewCallAllowedState(bool allowed, std::int32_t reason) override {
        Add("OnNewCallAllowedState " + N(allowed) + " " + N(reason));
    }
    void OnIncomingCSTASession(const std::shared_ptr<ZVMECSTASession>& session) override {
        Add("OnIncomingCSTASession " + L(session));
    }
    void OnNewConferenceAllowedState(bool allowed, std::int32_t reason) override {
        Add("OnNewConferenceAllowedState " + N(allowed) + " " + N(reason));
    }
    void OnIncomingInvitationToConference(const std::shared_ptr<ZVMEConference>& conference,
                                          const std::string& uri, const std::string& name,
                                          const std::shared_ptr<ZVMECall>& call) override {
        Add("OnIncomingInvitationToConference " + L(conference) + " " + uri + " " + name + " " +
            L(call));
    }
    void OnCalledIntoConference(const std::shared_ptr<ZVMEConference>& conference,
                                const std::shared_ptr<ZVMECall>& call) override {
        Add("OnCalledIntoConference " + L(conference) + " " + L(call));
    }
    void OnConferenceServiceProvisioned(
        const std::shared_ptr<ZVMEConferenceService>& service) override {
        Add("OnConferenceServiceProvisioned " + L(service));
    }

    const EventObjects* objects;
    const std::string keep;  // only lines that start with it
    // Mutable because Lines() is const and still has to lock.
    mutable std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::thread::id> threads;
};

// Pairs one call on the bridge with the line the application should see for it. The order of the
// rows is the order of raising and thus of the expected lines.
struct EventRow {
    std::function<void(GlobalEndpointEventHandler&, const EventObjects&)> raise;
    const char* delivered;  // null: the event does not reach the application
};

using MailboxHandler = MWI::IEndpointMWIMailboxEventHandler;
using ConferenceHandler = conference::IEndpointConferenceEventHandler;

// A text byte that is not UTF-8 arrives as U+FFFD.
const EventRow kEvents[] = {
    {[](auto& h, auto&) {
         // The enum casts carry plain numbers through, here 2 and 5, which must come out
         // unchanged. The byte FF at the end of the proxy text is not valid UTF-8 and arrives as
         // the three bytes EF BF BD.
         h.OnNetworkingState(KDNetworkingState(2), KDNetworkingReasonCode(5), "sip:me@10.0.0.1",
                             "sips:me@10.0.0.1", "sip:proxy\xff", "h323:me", 1719);
     },
     "OnNetworkingState 2 5 sip:me@10.0.0.1 sips:me@10.0.0.1 sip:proxy\xEF\xBF\xBD h323:me 1719"},
    {[](auto& h, auto& o) {
         h.OnSIPRegistrationState(zor::sip::KDSIPRegistrationState(3),
                                  zor::sip::KDSIPRegistrationReasonCode(0), 200, o.certificate,
                                  "https://sts.example.com");
     },
     "OnSIPRegistrationState 3 0 200 certificate https://sts.example.com"},
    {[](auto& h, auto&) {
         // The second registration row covers the absent values: a null certificate gives "nil",
         // and the empty text after it leaves the expected line ending in a space.
         h.OnSIPRegistrationState(zor::sip::KDSIPRegistrationState(4),
                                  zor::sip::KDSIPRegistrationReasonCode(6), 400, nullptr, "");
     },
     "OnSIPRegistrationState 4 6 400 nil "},
    {[](auto& h, auto&) {
         h.OnH323RegistrationState(KDH323RegistrationState(1), KDH323RegistrationReasonCode(4));
     },
     "OnH323RegistrationState 1 4"},
    {[](auto& h, auto&) {
         // Both texts begin with "SECRET-", the mark the log check searches for. The enum names
         // arrive as the numbers 3 and 0.
         h.OnCertificateRetrievalState(KDCRS_Succeeded, KDCRRC_None, "SECRET-KEY", "SECRET-CERT");
     },
     "OnCertificateRetrievalState 3 0 SECRET-KEY SECRET-CERT"},
    {[](auto& h, auto&) { h.OnDeviceAvailabilityChanged(); }, "OnDeviceAvailabilityChanged"},
    {[](auto& h, auto&) { h.OnDeviceSelectionChanged(); }, "OnDeviceSelectionChanged"},
    {[](auto& h, auto&) { h.OnDeviceEnumerationFinished(); }, "OnDeviceEnumerationFinished"},
    {[](auto& h, auto& o) { h.OnDevicePnpEvent(true, o.device); }, "OnDevicePnpEvent 1 device"},
    {[](auto& h, auto&) { h.OnAudioInputVolumeChanged(40); }, "OnAudioInputVolumeChanged 40"},
    {[](auto& h, auto&) { h.OnAudioOutputVolumeChanged(60); }, "OnAudioOutputVolumeChanged 60"},
    {[](auto& h, auto&) { h.OnRingingVolumeChanged(-1); }, "OnRingingVolumeChanged -1"},
    {[](auto& h, auto&) { h.OnOffHook("123#"); }, "OnOffHook 123#"},
    {[](auto& h, auto&) { h.OnRedial(); }, "OnRedial"},
    {[](auto& h, auto&) { h.OnAudioInputMute(true); }, "OnAudioInputMute 1"},
    {[](auto& h, auto&) { h.OnAudioOutputMute(false); }, "OnAudioOutputMute 0"},
    {[](auto& h, auto&) {
         // The cast enters through the mailbox interface and so fixes which base's
         // OnMailboxStateChanged is meant. The conference rows further down do the same with
         // ConferenceHandler.
         static_cast<MailboxHandler&>(h).OnMailboxStateChanged(KDMBS_Subscribing, KDMBR_Timeout);
     },
     "OnMailboxStateChanged 1 4"},
    {[](auto& h, auto& o) {
         static_cast<MailboxHandler&>(h).OnMailboxUpdate(KDMBT_Video, true, o.summary);
     },
     "OnMailboxUpdate 1 1 summary"},
    {[](auto& h, auto&) { h.OnMailboxServerChanged("sip:vm@example.com"); },
     "OnMailboxServerChanged sip:vm@example.com"},
    {[](auto& h, auto&) { h.OnIceStateChanged(zor::fwt::KDIceState(2)); }, "OnIceStateChanged 2"},
    {[](auto& h, auto& o) { h.OnIncomingCall(o.call, nullptr); }, "OnIncomingCall call nil"},
    {[](auto& h, auto& o) { h.OnIncomingCall(o.call, o.conference); },
     "OnIncomingCall call conference"},
    {[](auto& h, auto& o) { static_cast<EndpointEventHandler&>(h).OnIncomingCall(o.call); },
     nullptr},
    {[](auto& h, auto& o) { h.OnCallTransferAccepted(o.call); }, nullptr},
    {[](auto& h, auto& o) { h.OnOutgoingCall(o.call); }, "OnOutgoingCall call"},
    {[](auto& h, auto&) { h.OnNewCallAllowedState(false, 4); }, "OnNewCallAllowedState 0 4"},
    {[](auto& h, auto& o) { h.OnIncomingCSTASession(o.session); }, "OnIncomingCSTASession session"},
    {[](auto& h, auto&) {
         static_cast<ConferenceHandler&>(h).OnNewConferenceAllowedState(
             true, KDNewConferenceAllowedReasonCode(0));
     },
     "OnNewConferenceAllowedState 1 0"},
    {[](auto& h, auto& o) {
         static_cast<ConferenceHandler&>(h).OnIncomingInvitationToConference(
             o.conference, "sip:alice@example.com", "Alice", nullptr);
     },
     "OnIncomingInvitationToConference conference sip:alice@example.com Alice nil"},
    {[](auto& h, auto& o) { h.OnCalledIntoConference(o.conference, o.call); },
     "OnCalledIntoConference conference call"},
    {[](auto& h, auto& o) { h.OnConferenceServiceProvisioned(o.service); },
     "OnConferenceServiceProvisioned service"},
};

// Adds engine objects for the events to carry and a private event source, so that a test can
// expect an exact sequence without events of the running engine in between.
struct EndpointEventsTest : EndpointFacadeTest {
    void SetUp() override {
        EndpointFacadeTest::SetUp();
        // A failed ASSERT in the base SetUp does not stop this function, and the code below would
        // go through a null engine.
        if (HasFatalFailure()) {
            return;
        }
        OnDefDisp([&] {
            objects = std::make_unique<EventObjects>(*engine);
            // Made before isolated, which is built on a reference to it, and released after it in
            // DropObjects().
            generic = std::make_unique<events::GenericEventsSource>();
            isolated = std::make_unique<EndpointBase::EndpointEvents>(*generic);
        });
        ASSERT_NE(objects->call, nullptr);
    }
    void TearDown() override {
        // Runs what a test left in the queue while the objects those events carry still exist.
        // Only then are the objects dropped, and the engine after them.
        queue->RunPending();
        DropObjects();
        EndpointFacadeTest::TearDown();
    }
    // Needs a running engine, so a test that resets root itself has to call this first. The second
    // call, from TearDown, then finds objects empty and returns.
    void DropObjects() {
        if (!objects) {
            return;
        }
        OnDefDisp([&] {
            // Undoes the CreateCall of EventObjects, and the id must be the same in both places.
            // The collection would otherwise keep the call after the test has let go of it.
            std::dynamic_pointer_cast<endpoint::Calls>(engine->GetCalls())
                ->RemoveCall("facade-events-call");
            objects.reset();
            isolated.reset();
            generic.reset();  // lets its bridges go, on the main queue
        });
        // Dropping the isolated source leaves work for the main queue, namely the release of its
        // bridges, and this runs it.
        queue->RunPending();
    }
    // A source of the endpoint's handler interface that the running engine
    // does not raise on, for exact sequences: bridges made as the endpoint
    // facade makes them, on "DefDisp".
    void AddIsolated(std::shared_ptr<ZVMEEndpointEvents> handler) {
        // The handler is captured by reference and moved inside the lambda. That holds because
        // OnDefDisp() returns only after the lambda has run.
        OnDefDisp([&] {
            facadeevents::AddFacadeEventHandler<FacadeEndpointEventHandler>(
                *isolated, std::move(handler), Context());
        });
    }
    // Every row, in table order, on the isolated source.
    void RaiseAll() {
        // All rows are raised within one synchronous call, so no other work of that dispatcher
        // comes between them.
        OnDefDisp([&] {
            for (const EventRow& row : kEvents) {
                isolated->RaiseEvent([&](EndpointEventHandler* handler) {
                    // The result of the cast is used without a null check because AddIsolated()
                    // puts nothing but facade bridges on this source.
                    row.raise(*dynamic_cast<FacadeEndpointEventHandler*>(handler), *objects);
                });
            }
        });
    }
    static std::vector<std::string> Delivered() {
        std::vector<std::string> lines;
        for (const EventRow& row : kEvents) {
            // Skips the two rows that expect no delivery: OnIncomingCall with the call alone, and
            // OnCallTransferAccepted. Were one of them delivered after all, the recorded list
            // would have a line too many.
            if (row.delivered) {
                lines.emplace_back(row.delivered);
            }
        }
        return lines;
    }

    std::unique_ptr<EventObjects> objects;
    std::unique_ptr<events::GenericEventsSource> generic;
    std::unique_ptr<EndpointBase::EndpointEvents> isolated;
};

TEST_F(EndpointEventsTest, EveryEventReachesTheHandlerOnTheMainQueueInRaiseOrder) {
    zor::log::test::RootCapture capture("endpoint-events");
    auto recorder = std::make_shared<Recorder>(objects.get());
    AddIsolated(recorder);
    // Returns when every event has been raised. The empty list checked next therefore shows that
    // delivery waits for the queue, not that the raising is still under way.
    RaiseAll();
    EXPECT_TRUE(recorder->Lines().empty());  // nothing before the owner runs the queue
    queue->RunPending();
    // The retrieved key and certificate are delivered, never logged.
    for (const std::string& message : capture.Messages()) {
        EXPECT_EQ(message.find("SECRET-"), std::string::npos) << message;
    }
    EXPECT_EQ(recorder->Lines(), Delivered());
    // The table has 31 rows, two of them without a delivery, which leaves 29 lines. SIP
    // registration and the incoming call appear twice each, so there are 27 different events.
    EXPECT_EQ(Delivered().size(), 29u);  // 27 events, two of them twice
    for (std::thread::id id : recorder->threads) {
        // The expected thread is this one, because it is the one that ran the queue.
        EXPECT_EQ(id, std::this_thread::get_id());
    }
}

// Each event makes new facade objects, also for the same engine object.
struct Keeper : ZVMEEndpointEvents {
    // Holding on to each call object matters: if it were freed between deliveries, a new one could
    // take the same address and the comparison of pointers would mean nothing.
    void OnOutgoingCall(const std::shared_ptr<ZVMECall>& call) override { calls.push_back(call); }
    void OnIncomingCall(const std::shared_ptr<ZVMECall>& call,
                        const std::shared_ptr<ZVMEConference>&) override {
        calls.push_back(call);
    }
    std::vector<std::shared_ptr<ZVMECall>> calls;
};

TEST_F(EndpointEventsTest, AHandlerOfOneMethodHearsThatEventAloneAsNewObjects) {
    auto keeper = std::make_shared<Keeper>();
    AddIsolated(keeper);
    RaiseAll();
    queue->RunPending();
    // Two incoming calls and one outgoing; the other events reach the empty
    // bodies.
    ASSERT_EQ(keeper->calls.size(), 3u);
    // Entries 0 and 1 come from the two incoming rows and entry 2 from the outgoing one, all
    // raised with the same engine call. The facade objects differ, yet each is implemented by that
    // call.
    EXPECT_NE(keeper->calls[0], keeper->calls[1]);
    EXPECT_NE(keeper->calls[1], keeper->calls[2]);
    for (const auto& call : keeper->calls) {
        EXPECT_TRUE(call->isImplementedBy(objects->call.get()));
    }
    std::shared_ptr<ZVMECalls> calls = first->calls();
    ASSERT_NE(calls, nullptr);
    EXPECT_NE(static_cast<const ZVMEObject*>(calls.get()),
              static_cast<const ZVMEObject*>(keeper->calls[0].get()));
}

// Through the endpoint facade on the running endpoint: the test's events
// are off-hook texts of their own.
TEST_F(EndpointEventsTest, AddedTwiceIsDeliveredTwiceAndARemovalTakesOne) {
    // The running endpoint may raise events of its own, so the prefix limits what is recorded to
    // the off-hook texts this test raises.
    auto twice = std::make_shared<Recorder>(objects.get(), "OnOffHook test");
    auto other = std::make_shared<Recorder>(objects.get(), "OnOffHook test");
    first->addEventHandler(twice);
    second->addEventHandler(twice);  // through another endpoint object
    first->addEventHandler(other);
    first->addEventHandler(nullptr);  // ignored
    // Each add makes its own bridge, even for a handler already added: two for twice and one for
    // other. The null handler adds none.
    EXPECT_EQ(Bridges(), 3u);
    const auto offHook = [this](const char* digits) {
        RaiseToBridges([digits](GlobalEndpointEventHandler& h) { h.OnOffHook(digits); });
    };
    offHook("test1");
    queue->RunPending();
    EXPECT_EQ(twice->Lines(), (std::vector<std::string>{"OnOffHook test1", "OnOffHook test1"}));
    EXPECT_EQ(other->Lines(), (std::vector<std::string>{"OnOffHook test1"}));

    // A removal looks for the handler on the engine endpoint, not on the facade object that added
    // it. So second may take one of the two bridges of twice, whichever facade made it.
    second->removeEventHandler(twice);
    EXPECT_EQ(Bridges(), 2u);
    first->removeEventHandler(std::make_shared<Recorder>());  // never added: nothing
    first->removeEventHandler(nullptr);
    EXPECT_EQ(Bridges(), 2u);
    offHook("test2");
    queue->RunPending();
    // Two lines from test1, when two bridges were in place, and one from test2, when one was left.
    EXPECT_EQ(twice->Lines(),
              (std::vector<std::string>{"OnOffHook test1", "OnOffHook test1", "OnOffHook test2"}));

    // The first call takes the last bridge of twice. The repeated one finds nothing and must not
    // touch the bridge of other, which is removed on its own right after.
    first->removeEventHandler(twice);
    first->removeEventHandler(twice);  // none left
    first->removeEventHandler(other);
    EXPECT_EQ(Bridges(), 0u);
    offHook("test3");
    queue->RunPending();
    // test3 was raised with no bridge left, so the counts stay where test2 put them.
    EXPECT_EQ(twice->Lines().size(), 3u);
    EXPECT_EQ(other->Lines(), (std::vector<std::string>{"OnOffHook test1", "OnOffHook test2"}));
    for (std::thread::id id : twice->threads) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
}

// The handler removed and released while events are queued: those are
// dropped and the handler goes on the main queue; once the root is gone,
// nothing queued is delivered.
TEST_F(EndpointEventsTest, AHandlerGoneInFlightGetsNothingQueuedAndNothingAfterTheRoot) {
    auto leaving = std::make_shared<Recorder>(objects.get(), "OnOffHook test");
    // Watches the handler without keeping it alive, which shows when the last reference held by
    // the bridge or the queue is gone.
    std::weak_ptr<Recorder> watch = leaving;
    first->addEventHandler(leaving);
    RaiseToBridges([](GlobalEndpointEventHandler& h) { h.OnOffHook("test1"); });
    // At this point test1 is queued but not delivered. The removal has to cancel it, and test2,
    // raised afterwards, no longer finds a bridge.
    first->removeEventHandler(leaving);
    RaiseToBridges([](GlobalEndpointEventHandler& h) { h.OnOffHook("test2"); });
    // A bare pointer, so that looking at the recorded lines does not itself keep the handler
    // alive. It may be followed only while watch has not expired.
    Recorder* seen = leaving.get();
    leaving.reset();
    // Although removed and released by the test, the handler still exists, because its release
    // waits for the main queue.
    ASSERT_FALSE(watch.expired());
    std::vector<std::string> lines;
    // The condition copies the lines for as long as the handler lives, so the last copy shows what
    // it had received shortly before it was released.
    queue->RunUntil(
        [&] {
            if (!watch.expired()) {
                lines = seen->Lines();
            }
            return watch.expired();
        },
        kLimit);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(watch.expired());

    // Has to come before root.reset(), since it goes through the engine to remove the call.
    DropObjects();
    // Gets no objects, as they have just been dropped. An off-hook event carries only text, so no
    // label is needed.
    auto staying = std::make_shared<Recorder>(nullptr, "OnOffHook test");
    first->addEventHandler(staying);
    RaiseToBridges([](GlobalEndpointEventHandler& h) { h.OnOffHook("test3"); });
    // At least one and not exactly one, because the running engine may have queued work of its
    // own.
    EXPECT_GE(queue->PendingCount(), 1u);
    // The event test3 is still in the queue when the root goes. Running the queue afterwards must
    // not bring it to the handler, even though the handler itself is alive.
    root.reset();
    queue->RunPending();
    EXPECT_TRUE(staying->Lines().empty());
}

// Application threads ask a fresh endpoint object for its sub-objects at
// once, and add and remove handlers, while "DefDisp" raises and the main
// queue delivers: every thread gets the one cached object of each getter.
TEST_F(EndpointEventsTest, ThreadsShareTheCacheAndHandlersWhileEventsFlow) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 20;
    // A new facade with an empty cache, so the workers compete for the first answer of each
    // getter. With first or second the cache might already be filled.
    std::shared_ptr<ZVMEEndpoint> shared = root->endpoint();
    ASSERT_NE(shared, nullptr);
    auto steady = std::make_shared<Recorder>(objects.get(), "OnOffHook test");
    shared->addEventHandler(steady);
    // Calls back into the facade while it is delivered: the main thread
    // waits on "DefDisp", which never waits on the main thread.
    struct CallingBack : ZVMEEndpointEvents {
        // Runs on the main queue, which this test runs on its own thread alone, so epids needs no
        // lock.
        void OnOffHook(const std::string&) override { epids.push_back(endpoint->EPID()); }
        std::shared_ptr<ZVMEEndpoint> endpoint;
        std::vector<std::string> epids;
    };
    auto callingBack = std::make_shared<CallingBack>();
    callingBack->endpoint = root->endpoint();  // not cached yet: asks the engine
    shared->addEventHandler(callingBack);
    std::atomic<bool> stop{false};
    std::atomic<int> raised{0};
    // Raises for as long as the workers run. Each round waits for "DefDisp" to finish with the
    // event, and the short pause keeps the queue from growing faster than it is emptied.
    std::thread raiser([&] {
        while (!stop.load()) {
            RaiseToBridges([](GlobalEndpointEventHandler& h) { h.OnOffHook("test"); });
            raised.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    constexpr std::size_t kGetters = std::size(kCachedGetters);
    // Sized before the threads start and never resized. Each worker writes only the slot with its
    // own number, which is why neither vector needs a lock.
    std::vector<std::vector<const ZVMEObject*>> seen(kThreads);
    std::vector<std::string> uuids(kThreads);
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value: by reference, all workers would see the loop's changing counter
        // and share slots.
        threads.emplace_back([&, t] {
            for (const CachedGetter& getter : kCachedGetters) {
                // The bare pointers stay comparable after the temporary is gone, because the cache
                // in shared keeps each object alive.
                seen[t].push_back(getter.get(*shared).get());
            }
            uuids[t] = shared->instanceUUID();
            for (int i = 0; i < kRounds; ++i) {
                // A new handler each round, added and removed at once. With 8 threads and 20
                // rounds that makes 160 pairs running against the raiser, and a removal often has
                // deliveries still queued.
                auto passing = std::make_shared<Recorder>(nullptr, "OnOffHook test");
                shared->addEventHandler(passing);
                EXPECT_NE(shared->networking(), nullptr);
                shared->removeEventHandler(passing);
            }
            // The last step of a worker, so the count reaches 8 only when all results have been
            // written.
            finished.fetch_add(1);
        });
    }
    // This thread runs the queue while the workers are busy, so deliveries overlap with their
    // calls instead of piling up until the end.
    const bool done = facade::test::RunUntilFinished(*queue, finished, kThreads, threads, kLimit);
    // Stopped only after the workers, so events flow during all their rounds. Joining the raiser
    // before the last queue run makes sure it adds nothing more behind it.
    stop.store(true);
    raiser.join();
    queue->RunPending();
    EXPECT_TRUE(done);
    EXPECT_GT(raised.load(), 0);
    for (int t = 1; t < kThreads; ++t) {
        // Compares the whole list with that of thread 0, getter by getter. Two objects made for
        // one getter in a race would differ here.
        EXPECT_EQ(seen[t], seen[0]) << t;
        EXPECT_EQ(uuids[t], uuids[0]) << t;
    }
    for (std::size_t g = 0; g < kGetters; ++g) {
        // The equal lists could also be equally empty of objects. This checks that each entry is
        // set where the engine has the sub-object, and null for H323Registration.
        EXPECT_EQ(seen[0][g] != nullptr, kCachedGetters[g].exists) << kCachedGetters[g].name;
    }
    EXPECT_FALSE(steady->Lines().empty());
    // Fatal if empty, since the loop below would otherwise pass without having compared anything.
    ASSERT_FALSE(callingBack->epids.empty());
    for (const std::string& epid : callingBack->epids) {
        EXPECT_EQ(epid, shared->EPID());
    }
    shared->removeEventHandler(steady);
    shared->removeEventHandler(callingBack);
    // A bridge on its way out can hold the handler beyond this test's scope, and the endpoint
    // facade inside it would then stay alive too. Letting it go by hand avoids that.
    callingBack->endpoint.reset();
    // Neither the two lasting handlers nor any of the 160 passing ones has left a bridge behind.
    EXPECT_EQ(Bridges(), 0u);
}

}  // namespace
