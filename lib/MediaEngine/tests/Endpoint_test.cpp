// The desktop endpoint's construction, start-up and shut-down, and its
// device, HID and volume events.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "EndpointTestSupport.h"
#include "MWI/Mailbox.h"
#include "MediaEngine/H323Registration.h"
#include "MediaEngineLib/HidManager.h"
#include "RootCapture.h"
#include "calllog/CallLog.h"
#include "conference/Conferences.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/sip/SIPRegistration.h"

namespace mediaengine::test {
namespace {

using Journal = std::vector<std::string>;

// What RaiseSignals gives a handler once, HID included.
// What RaiseSignals gives, without the device-selection events: the
// endpoint's media controls raise those too, on their own time.
const Journal kEverySignal = {
    "input mute true",   "output mute false", "input volume 11", "output volume 22",
    "ringing volume 33", "off hook 123",      "redial"};

// Checks what the desktop endpoint builds, drops and reports as it is created, destroyed and
// created again. Start and Stop attach and detach the hardware handler, RaiseSignals fires its
// signals and those of the HID manager, and a journal compared with the expected entries shows
// lost or doubled connections. A journal has to be added after a Stop, since stopping releases the
// handlers added before it.
class EndpointTest : public EndpointFixture {
protected:
    // On the dispatcher: each sub-object that Create makes is there.
    void ExpectEachSubObject() {
        EXPECT_NE(endpoint->GetHidManager(), nullptr);
        EXPECT_NE(endpoint->GetConferenceServices(), nullptr);
        EXPECT_NE(endpoint->GetConferenceCollection(), nullptr);
        EXPECT_NE(endpoint->GetMailbox(), nullptr);
        EXPECT_NE(endpoint->GetCertificateProvider(), nullptr);
        EXPECT_NE(endpoint->GetSessionEventsHandler(), nullptr);
        EXPECT_NE(endpoint->GetRecordingManager(), nullptr);
        EXPECT_NE(endpoint->GetRecordingNotificationService(), nullptr);
    }
    // Stops the endpoint; once let go it is gone, no slot holding it.
    void ExpectStoppedEndpointFreed() {
        Stop();
        // The weak pointer doesn't keep the endpoint alive, so it expires only if the fixture held
        // the last owner. A slot that had captured a shared pointer would show up here.
        std::weak_ptr<Endpoint> weak = endpoint;
        OnDispatcher([&] { endpoint.reset(); });
        EXPECT_TRUE(weak.expired());
    }
};

struct DataDirectoryCase {
    const char* directory;  // under the temporary directory
    bool relative;          // given as is, from the temporary directory
    const char* profile;
};

TEST_F(EndpointTest, TheDataDirectoryHoldsBothDatabasesAndEndsInTheProfileName) {
    for (const DataDirectoryCase& c :
         {DataDirectoryCase{"a/b", false, "b"}, DataDirectoryCase{"a/b", true, "b"},
          DataDirectoryCase{"prof", true, "prof"}}) {
        SCOPED_TRACE(std::string(c.directory) + (c.relative ? " relative" : ""));
        // Made under its absolute path in the relative cases too, so the database files can be
        // looked for there however the directory was given.
        const std::string full = dir.MakeDirectory(c.directory);
        char previous[4096] = {};
        ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
        // The working directory belongs to the whole process. It is moved so that a relative "a/b"
        // resolves under the temporary directory, and put back at the end of each pass.
        ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
        Construct(c.relative ? c.directory : full);
        Start();
        OnDispatcher([&] {
            EXPECT_EQ(endpoint->GetProfileName(), c.profile);
            EXPECT_NE(endpoint->GetCallLog(), nullptr);
            EXPECT_NE(endpoint->GetRegistration()->GetContext().m_pProxyCache, nullptr);
        });
        EXPECT_TRUE(std::filesystem::is_regular_file(full + "/CallLog.db"));
        EXPECT_TRUE(std::filesystem::is_regular_file(full + "/ProxyCache.db"));
        Stop();
        // The endpoint goes before the next pass, because Construct replaces the hardware handler
        // first and the endpoint after it; an endpoint still attached would be left with a
        // destroyed handler.
        OnDispatcher([&] { endpoint.reset(); });
        ASSERT_EQ(::chdir(previous), 0);
    }
    EXPECT_EQ(Endpoint::ProfileNameOf("a/b"), "b");
    EXPECT_EQ(Endpoint::ProfileNameOf("prof"), "prof");
    // The name is what follows the last slash: "/x/y/Orvo" gives "Orvo", while "prof", without a
    // slash, stays whole.
    EXPECT_EQ(Endpoint::ProfileNameOf("/x/y/Orvo"), "Orvo");
}

TEST_F(EndpointTest, CreateMakesEachSubObjectAndNoH323Registration) {
    Construct();
    Start();
    OnDispatcher([&] {
        ExpectEachSubObject();
        // Both getters must lead to one object. The cast comes before the comparison because a
        // base class part may sit at another address than the whole object.
        EXPECT_EQ(endpoint->GetConferences().get(), static_cast<recording::ConferencesView*>(
                                                        endpoint->GetConferenceCollection().get()));
        EXPECT_EQ(endpoint->GetProvisioningRefresher(), nullptr);
        EXPECT_EQ(endpoint->GetH323Registration(), nullptr);
    });
}

TEST_F(EndpointTest, WithHidDisabledNoHidManagerIsMadeAndNoHidSignalIsConnected) {
    long error = 0;
    // Written before Construct and Start, so the setting is already in the store when Create
    // decides about HID.
    ASSERT_TRUE(store.WriteBoolean(settingkeys::ENABLE_HID, false, error));
    Construct();
    Start();
    AddJournal(journal);
    RaiseSignals();
    OnDispatcher([&] {
        EXPECT_EQ(endpoint->GetHidManager(), nullptr);
        EXPECT_NE(endpoint->GetMailbox(), nullptr);
    });
    // The last two entries of the list, "off hook 123" and "redial", come from HID, so five of the
    // seven remain. RaiseSignals itself leaves out the HID signals when there is no manager.
    EXPECT_EQ(journal.SignalEvents(), Journal(kEverySignal.begin(), kEverySignal.end() - 2));
}

TEST_F(EndpointTest, AfterDestroyNoSignalArrivesAndEachHandlerWasReleasedOnce) {
    Construct();
    Start();
    AddJournal(journal);
    AddJournal(other);
    std::weak_ptr<Endpoint> weak = endpoint;
    // Kept only to show that a manager existed before the stop; it must not be dereferenced
    // afterwards.
    HidManager* hid = nullptr;
    OnDispatcher([&] { hid = endpoint->GetHidManager().get(); });
    Stop();
    // The fixture still owns the hardware handler after Stop, so its signals can be raised; a
    // connection left behind would add entries to the journals.
    OnDispatcher([&] {
        handler->audio_input_mute_changed(true);
        handler->audio_output_mute_changed(true);
        handler->audio_input_volume_changed(1);
        handler->audio_output_volume_changed(1);
        handler->ringing_volume_changed(1);
        handler->device_selection_changed();
        EXPECT_EQ(endpoint->GetHidManager(), nullptr);
        EXPECT_EQ(endpoint->GetMailbox(), nullptr);
        EXPECT_EQ(endpoint->GetCallLog(), nullptr);
    });
    // The full journal is compared, reference counting included: one AddRef from adding the
    // handler, one Release from the stop, and no event between them.
    EXPECT_EQ(journal.Journal(), (Journal{"AddRef", "Release"}));
    EXPECT_EQ(other.Journal(), (Journal{"AddRef", "Release"}));
    ASSERT_NE(hid, nullptr);
    // No slot holds the endpoint any more.
    OnDispatcher([&] { endpoint.reset(); });
    EXPECT_TRUE(weak.expired());
    // Looked at again after the endpoint is gone, since its destructor must not release the
    // handler a second time.
    EXPECT_EQ(journal.Journal(), (Journal{"AddRef", "Release"}));
}

TEST_F(EndpointTest, ASecondCreateRebuildsAllButTheCallLogAndEachSignalArrivesOnce) {
    Construct();
    Start();
    // Holding the old mailbox keeps its address from being reused, so a different pointer later
    // proves that a new mailbox was made.
    std::shared_ptr<MWI::Mailbox> journalMailbox;
    OnDispatcher([&] { journalMailbox = endpoint->GetMailbox(); });
    Stop();
    Start();
    AddJournal(journal);
    OnDispatcher([&] {
        ExpectEachSubObject();
        EXPECT_NE(endpoint->GetMailbox(), journalMailbox);
        // Create doesn't open the call log again: once the stop has dropped it, it stays null
        // through the second run.
        EXPECT_EQ(endpoint->GetCallLog(), nullptr);
        journalMailbox.reset();
    });
    RaiseSignals();
    EXPECT_EQ(journal.SignalEvents(), kEverySignal);
}

TEST_F(EndpointTest, UnopenableDatabasesGiveOneErrorLineEachAndTheEndpointRuns) {
    // A regular file stands where a parent directory is needed, so nothing can be created below
    // it, whatever rights the test runs with.
    const std::string blocker = dir.Write("blocker", "not a directory\n");
    // Capturing starts before Construct so that lines logged during construction are counted too.
    zor::log::test::RootCapture capture("endpoint-databases");
    Construct(blocker + "/profile");
    Start();
    AddJournal(journal);
    RaiseSignals();
    OnDispatcher([&] {
        EXPECT_EQ(endpoint->GetCallLog(), nullptr);
        EXPECT_EQ(endpoint->GetRegistration()->GetContext().m_pProxyCache, nullptr);
        EXPECT_NE(endpoint->GetMailbox(), nullptr);
    });
    EXPECT_EQ(journal.SignalEvents(), kEverySignal);
    int callLogLines = 0;
    int proxyCacheLines = 0;
    for (const std::string& line : capture.Messages()) {
        // Searching backwards from position 0 matches only at the start of the line; the
        // comparison then adds 1 or 0.
        callLogLines += line.rfind("Cannot create/open CallLog database: ", 0) == 0;
        proxyCacheLines += line.rfind("Cannot create/open proxy cache database: ", 0) == 0;
    }
    EXPECT_EQ(callLogLines, 1);
    EXPECT_EQ(proxyCacheLines, 1);
}

TEST_F(EndpointTest, CreateWithoutASharedOwnerThrowsBeforeMakingAnything) {
    OnDispatcher([&] {
        // This endpoint lives on the stack with no shared pointer owning it, so asking for a
        // shared pointer to itself throws std::bad_weak_ptr. The null getters after it show that
        // the throw came before those objects were made.
        Endpoint bare(std::string(), dir.MakeDirectory("bare"), store, true, nullptr, false, parts);
        EXPECT_THROW(bare.Create(), std::bad_weak_ptr);
        EXPECT_EQ(bare.GetMailbox(), nullptr);
        EXPECT_EQ(bare.GetConferenceServices(), nullptr);
    });
}

// ---- device, HID and volume events

// Before the first enumeration a selection change counts for nothing; the
// endpoint's own media controls have enumerated once Start returns.
TEST_F(EndpointTest, SelectionChangesCountAfterTheFirstEnumeration) {
    Construct();
    Start();
    ASSERT_TRUE(endpoint->IsDeviceEnumerationCompleted());
    AddJournal(journal);
    OnDispatcher([&] { endpoint->on_device_enumeration_completed(); });
    EXPECT_EQ(journal.Events(), (Journal{"enumeration", "availability"}));
    journal.Clear();
    OnDispatcher([&] {
        // A changed device choice and a changed active HID both reach handlers as "selection",
        // hence two such entries ahead of the pair that a finished enumeration gives.
        handler->device_selection_changed();
        endpoint->GetHidManager()->active_hid_changed_signal();
        endpoint->on_device_enumeration_completed();
    });
    EXPECT_EQ(journal.Events(), (Journal{"selection", "selection", "enumeration", "availability"}));
}

TEST_F(EndpointTest, DeviceChangesEachRaiseOneAvailabilityEvent) {
    Construct();
    Start();
    AddJournal(journal);
    OnDispatcher([&] {
        // The device may be null with either flag. Four calls must give four entries, so changes
        // are neither merged nor dropped.
        endpoint->on_device_pnp(nullptr, true);
        endpoint->on_device_pnp(nullptr, false);
        endpoint->on_device_preferred_changed();
        endpoint->on_device_excluded_changed();
    });
    EXPECT_EQ(journal.Events(),
              (Journal{"availability", "availability", "availability", "availability"}));
}

TEST_F(EndpointTest, AfterTheBaseIsDestroyedOnlySelectionEventsStop) {
    Construct();
    Start();
    // With an enumeration already completed, the missing selection events below can be put down to
    // the destroyed state alone.
    OnDispatcher([&] { endpoint->on_device_enumeration_completed(); });
    Stop();
    AddJournal(journal);
    OnDispatcher([&] {
        EXPECT_TRUE(endpoint->IsDestroyed());
        // The slots are called directly, as Stop has cut the signals. The first two calls leave no
        // entry; the other three leave one each, in call order.
        endpoint->on_device_selection_changed();
        endpoint->on_active_hid_changed();
        endpoint->on_audio_input_mute_changed(true);
        endpoint->on_hid_redial();
        endpoint->on_device_preferred_changed();
    });
    EXPECT_EQ(journal.Events(), (Journal{"input mute true", "redial", "availability"}));
}

TEST_F(EndpointTest, AHandlerThatThrowsDoesNotKeepTheEventFromTheNext) {
    Construct();
    Start();
    // Both handlers throw, so the test holds whichever is called first. Each writes its entry
    // before throwing, which lets the journal prove that it was reached.
    journal.throwOnRedial = true;
    other.throwOnRedial = true;
    AddJournal(journal);
    AddJournal(other);
    OnDispatcher([&] { endpoint->GetHidManager()->redial_signal(); });
    EXPECT_EQ(journal.Events(), Journal{"redial"});
    EXPECT_EQ(other.Events(), Journal{"redial"});
}

}  // namespace
}  // namespace mediaengine::test

namespace mediaengine::test {
namespace {

// Its conference services cannot be made once.
class RefusingEndpoint : public Endpoint {
public:
    using Endpoint::Endpoint;
    // The flag is cleared before the throw, so just the first call fails. That call has to come
    // from within Create; an earlier one would use up the refusal and the run would succeed.
    EndpointBase& GetEndpointBase() override {
        if (refuse) {
            refuse = false;
            throw std::runtime_error("refused");
        }
        return Endpoint::GetEndpointBase();
    }
    bool refuse = true;
};

TEST_F(EndpointTest, AFailedCreateUndoesItsRunAndLetsGoOfTheEndpoint) {
    Construct();
    OnDispatcher([&] {
        // Takes the place of the endpoint from Construct but keeps the same hardware handler, data
        // directory, store and parts.
        endpoint = std::make_shared<RefusingEndpoint>(std::string(), dir.Path("a/b"), store, true,
                                                      nullptr, false, parts);
        EXPECT_THROW(endpoint->SetHardwareHandler(handler.get()), std::runtime_error);
        EXPECT_EQ(endpoint->GetHidManager(), nullptr);
        EXPECT_EQ(endpoint->GetConferenceServices(), nullptr);
        EXPECT_EQ(endpoint->GetMailbox(), nullptr);
    });
    AddJournal(journal);
    RaiseSignals();
    // Even selection events must be missing: the connections made before the failure have been
    // undone.
    EXPECT_EQ(journal.Events(), Journal{});

    // The next run makes everything.
    OnDispatcher([&] { endpoint->Create(); });
    // The journal was added before this successful run and still hears it, and the hardware
    // handler from the failed attempt is used without being set again.
    RaiseSignals();
    // Device events are filtered out because nothing here waits for the enumeration that the
    // direct Create may start.
    EXPECT_EQ(journal.SignalEvents(), kEverySignal);
    ExpectStoppedEndpointFreed();
}

TEST_F(EndpointTest, ASecondCreateWithoutDestroyStillDeliversEachSignalOnce) {
    Construct();
    Start();
    OnDispatcher([&] { endpoint->Create(); });
    AddJournal(journal);
    RaiseSignals();
    // Connections left from the first run would make entries appear twice, 14 instead of 7.
    EXPECT_EQ(journal.SignalEvents(), kEverySignal);
    ExpectStoppedEndpointFreed();
}

}  // namespace
}  // namespace mediaengine::test
