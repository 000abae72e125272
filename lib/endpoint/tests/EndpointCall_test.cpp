// The endpoint call on the simulated clock against the fake SIP core: its
// members and defaults by kind and encryption policy, the engine error to
// reason table, the states of real SIP exchanges reported with their
// reasons, reset with and without BYE, the empty-SDP and OPTIONS keep-alive
// timers, the guarded call operations, hang-up and removal.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CallFixture.h"
#include "EndpointCallTestCalls.h"
#include "LogCapture.h"
#include "ScriptedSessions.h"
#include "ThreadedCallLog.h"
#include "endpoint/EndpointCallEventHandler.h"
#include "support/TestEndpoint.h"
#include "zor/base/SettingsIO.h"
#include "zor/dtls/DtlsStream.h"
#include "zor/endpoint/DisabledStream.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/Session.h"
#include "zor/net/EngineClock.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipServer.h"

namespace endpoint::test {
namespace {

using zor::sip::KDCallState;
using zor::sip::SIPSubType;
using zor::sip::test::EmptySdp;
using zor::sip::test::MakeAddress;
using zor::sip::test::MakeContact;
using zor::sip::test::PcmuSdp;
using zor::sip::test::RequestFromWire;
using zor::sip::test::SdpPayload;
using Strings = std::vector<std::string>;

// Adds calls whose progress is written down in two ways: the recorder notes handler events as a
// state with its reason number, such as "ESTABLISHED 1", and the call's own signalled list notes
// transitions, such as "IDLE -> CALL_PREPARING".
class EndpointCallTest : public EndpointCallFixture<CallEndpoint> {
protected:
    void SetUp() override {
        EndpointCallFixture::SetUp();
        // Switched on for all tests of the fixture. The defaults table below then shows which
        // kinds of call take it up: of those listed, just the standard one.
        OnLoop([&] { parts->networking->bfcp = true; });
    }

    // An outgoing call from alice to bob in the endpoint's calls, not placed.
    std::shared_ptr<SdpCall> Outgoing(const std::string& id,
                                      SIPSubType subType = zor::sip::SIP_STANDARD) {
        return OnLoop([&] {
            auto call = std::static_pointer_cast<SdpCall>(ep->CreateCall(id, subType));
            call->setLocalAddress(MakeAddress("sip:alice@192.0.2.1"));
            call->localContact = MakeContact("sip:alice@192.0.2.1:5070");
            call->setRemoteAddress("sip:bob@192.0.2.2", "");
            call->AddHandler(&recorder);
            // Captures a raw pointer on purpose: the connection lives in the call's own signal, so
            // a shared pointer here would keep the call alive for good, and the tests that destroy
            // a call would fail.
            call->call_state_signal.connect(
                [raw = call.get()](endpoint::IEndpointCall*, KDCallState from, KDCallState to) {
                    raw->signalled.push_back(std::string(zor::sip::PointCall::getStateName(from)) +
                                             " -> " + zor::sip::PointCall::getStateName(to));
                });
            return call;
        });
    }
    // Placed and answered by bob with active media.
    std::shared_ptr<SdpCall> Established(const std::string& id) {
        std::shared_ptr<SdpCall> call = Outgoing(id);
        PlaceAnswered(call);
        return call;
    }
    // The requests of that method sent so far, each counted once however
    // often it was retransmitted.
    std::size_t Distinct(const std::string& method) const {
        // Tells requests apart by address, which works because a retransmission is recorded as the
        // same object again. One INVITE sent three times gives three entries in SentRequests() but
        // counts as 1 here.
        std::set<const SipRequest*> requests;
        for (const auto& request : SentRequests(method)) {
            requests.insert(request.get());
        }
        return requests.size();
    }
    // Usable for calls in any stage: one that was never placed, as in the first call-log test, has
    // no dialog and sends no BYE, so the answering step is skipped.
    void HangUp(const std::shared_ptr<SdpCall>& call) {
        OnLoop([&] { call->Hangup(); });
        if (auto bye = LastSent("BYE")) {
            DeliverResponse(Reply(bye, 200, "b1"));
        }
        FinishTransactions();
    }
};

// Creates one call of each listed kind and reads its settings before anything is sent, so what is
// seen are the defaults and not the result of a negotiation.
TEST_F(EndpointCallTest, CallsStartWithTheDefaultsOfTheirKind) {
    struct Case {
        SIPSubType subType;
        bool audio;  // offered and accepted, as video
        // Expected for audio and for video alike; presentation has its own column.
        KDMediaMode mediaModes;
        KDMediaMode presentationModes;
        bool bfcp;
    };
    const Case cases[] = {
        {zor::sip::SIP_STANDARD, true, KDMM_ALL, KDMM_NONE, true},
        {zor::sip::SIP_H323, true, KDMM_ALL, KDMM_ALL, false},
        {zor::sip::SIP_RDP, false, KDMM_NONE, static_cast<KDMediaMode>(11), false},
        {zor::sip::SIP_WEBRTC, true, KDMM_ALL, KDMM_NONE, false},
        {zor::sip::SIP_WEBRTC_PRESENATION, false, KDMM_NONE, static_cast<KDMediaMode>(9), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The ids follow the table's order, and the hold checks after the loop look up "kind-2"
        // and "kind-4" by them. A row added or moved above those two needs new ids there.
        std::shared_ptr<SdpCall> call = Outgoing("kind-" + std::to_string(n++), c.subType);
        OnLoop([&] {
            SCOPED_TRACE(zor::sip::Call::to_string(c.subType));
            EXPECT_EQ(call->IsOfferAudio(), c.audio);
            EXPECT_EQ(call->IsAcceptAudio(), c.audio);
            EXPECT_EQ(call->IsOfferVideo(), c.audio);
            EXPECT_EQ(call->IsAcceptVideo(), c.audio);
            EXPECT_EQ(call->GetAllowedAudioMode(), c.mediaModes);
            EXPECT_EQ(call->GetAllowedVideoMode(), c.mediaModes);
            EXPECT_EQ(call->GetAllowedPresentationMode(), c.presentationModes);
            EXPECT_EQ(call->IsBfcpEnabled(), c.bfcp);
            EXPECT_FALSE(call->IsTollanDualVideo());
            // Common to every kind.
            EXPECT_TRUE(call->IsOfferText());
            EXPECT_EQ(call->GetAllowedTextMode(), KDMM_ALL);
            EXPECT_FALSE(call->IsOfferPresentation());
            EXPECT_FALSE(call->IsAcceptPresentation());
            EXPECT_TRUE(call->IsLocalDtmfPlayback());
            EXPECT_FALSE(call->IsIceInUse());
            EXPECT_TRUE(call->IsFeccEnabled());
            EXPECT_TRUE(call->IsTextEnabled());
            EXPECT_TRUE(call->IsInitialOfferPending());
            EXPECT_NE(call->GetFECCManager(), nullptr);
            EXPECT_EQ(call->GetLogCategory().GetFullName(), "endpoint.call.#desk");
            // Without a networking core: the process's default range.
            EXPECT_EQ(call->GetUdpPortRange().first, 49152);
            EXPECT_EQ(call->GetTcpPortRange().last, 65535);
            EXPECT_TRUE(call->GetCallInfo().outbound);
            EXPECT_EQ(call->GetCallInfo().callId, call->GetCallId());
            EXPECT_NE(call->GetCallInfo().startTime, zor::base::NtpTime());
            EXPECT_FALSE(call->HasOptionsKeepaliveTimer());
            EXPECT_FALSE(call->HasEmptySDPTimer());
            EXPECT_EQ(call->GetReasonCode(), KDCRC_StillActive);
        });
    }
    // RDP and WebRTC presentation calls are never held.
    OnLoop([&] {
        // The loop's own pointers are gone by now, so the calls are fetched from the endpoint,
        // which still keeps them.
        EXPECT_FALSE(ep->GetCallById("kind-2")->Hold(zor::sip::MODE_PREPARING));
        EXPECT_FALSE(ep->GetCallById("kind-4")->Hold(zor::sip::MODE_PREPARING));
    });
}

// The policy is a set of bits. With 1 just offers may carry SRTP, so the outgoing call keeps it
// and the incoming one loses it; 2 or 64 turns this round; 3 holds a bit for each direction and
// disables neither.
TEST_F(EndpointCallTest, EncryptionPolicyDisablesSrtpPerDirection) {
    struct Case {
        std::uint32_t policy;
        bool outgoingDisabled;
        bool incomingDisabled;
    };
    // Offers 1, answers 2, offers in 200 responses 64.
    const Case cases[] = {
        {0, true, true}, {1, false, true}, {2, true, false}, {64, true, false}, {3, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        // Set before the two calls are made, so both start under this row's policy.
        OnLoop([&] { ep->policy = c.policy; });
        std::shared_ptr<SdpCall> out = Outgoing("out-" + std::to_string(n));
        // The last argument leaves the call unanswered, which is why it is still in RECV_RINGING
        // below. The counter moves on here, after both ids of the row have used it.
        std::shared_ptr<SdpCall> in =
            Incoming("in-" + std::to_string(n++), PcmuSdp("sendrecv", "192.0.2.2"), false);
        ASSERT_NE(in, nullptr);
        OnLoop([&] {
            EXPECT_EQ(out->IsSRTPDisabled(), c.outgoingDisabled);
            EXPECT_EQ(in->IsSRTPDisabled(), c.incomingDisabled);
            EXPECT_FALSE(in->GetCallInfo().outbound);
            EXPECT_EQ(in->GetState(), zor::sip::RECV_RINGING);
            // The ring timer of an incoming call runs a day.
            ASSERT_NE(in->ringTimer, nullptr);
            // Measured on the simulated clock, which has not moved since the call came in. The
            // seconds are cut to whole numbers, so even a millisecond of progress would give 86399
            // and not 86400.
            const auto left = in->ringTimer->get_expiration_time() - zor::net::EngineClock::now();
            EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(left).count(), 86400);
            in->Hangup();
        });
    }
    FinishTransactions();
}

// The mapping is a static function, so the test needs neither fixture nor call. Several errors
// share one reason, for example 20006, 20007, 20009 and 40016 all give SetupFailed, so a reason
// cannot be turned back into its error. The rows at the end cover codes that fall through to
// Unknown, among them 80017, one past the last mapped code.
TEST(EndpointCallReasons, EngineErrorsMapToReasonCodes) {
    const std::pair<std::int32_t, KDCallReasonCode> cases[] = {
        {0, KDCRC_Success},
        {20000, KDCRC_NoConnection},
        {20001, KDCRC_InviteTimeout},
        {20002, KDCRC_InviteRejected},
        {20003, KDCRC_InviteFailed},
        {20004, KDCRC_InviteFailed},
        {20005, KDCRC_Redirected},
        {20006, KDCRC_SetupFailed},
        {20007, KDCRC_SetupFailed},
        {20008, KDCRC_InsufficientBandwidth},
        {20009, KDCRC_SetupFailed},
        {20013, KDCRC_NoMediaFlow},  // a call without media negotiation
        {20015, KDCRC_CallToSelfRefused},
        {20016, KDCRC_DNSLookupFailed},
        {20017, KDCRC_TransferReferTimeout},
        {20018, KDCRC_TransferReferFailed},
        {20019, KDCRC_TransferReferDeclined},
        {20020, KDCRC_TransferBusy},
        {20021, KDCRC_TransferNoAnswer},
        {20022, KDCRC_TransferHoldFailed},
        {20023, KDCRC_TransferResumeFailed},
        {20024, KDCRC_AudioDeviceFailed},
        {20025, KDCRC_ProxyIsNotSecure},
        {20026, KDCRC_SecureConnectionDisabled},
        {20027, KDCRC_InvalidTransportType},
        {40003, KDCRC_NoMediaFlow},
        {40007, KDCRC_HardwareEncoderLost},
        {40011, KDCRC_ICEProbingFailed},
        {40012, KDCRC_BandwidthManagementRestricted},
        {40016, KDCRC_SetupFailed},  // a failed DTLS handshake
        {80008, KDCRC_DomainRestricted},
        {80011, KDCRC_SingleParticipantTerminatedByTimeout},
        {80012, KDCRC_ParticipantTerminatedByHost},
        {80013, KDCRC_ConferenceTerminatedByHost},
        {80014, KDCRC_ConferenceHostHasNotArrived},
        {80015, KDCRC_ConferenceHostLeftConference},
        {80016, KDCRC_ConferenceHostMessageTimeout},
        {80009, KDCRC_Unknown},
        {10000, KDCRC_Unknown},
        {40002, KDCRC_Unknown},
        {80017, KDCRC_Unknown},
    };
    for (const auto& [error, reason] : cases) {
        EXPECT_EQ(EndpointCall::GetKDCallReasonCodeFromKDTError(KDTError(error)), reason) << error;
    }
}

// The call's own call-log operations go through its record: an update
// saves the record, metadata and the synchronization flag reach the row once
// it is known.
TEST_F(EndpointCallTest, CallLogEntryFollowsTheCallsRecord) {
    RecordingCallLog log;
    std::shared_ptr<SdpCall> call = Outgoing("logged");
    OnLoop([&] {
        // Without a call log the update has to do nothing, quietly.
        call->UpdateCallLog();  // no call log yet
        call->SetCallLog(&log);
        EXPECT_EQ(call->GetCallLog(), &log);
        // No row is known yet, so this stays in the record and reaches the log with the next save.
        call->SetMetaData("before");
        call->UpdateCallLog();
        ASSERT_EQ(log.saved.size(), 1u);
        EXPECT_EQ(log.saved[0].callId, "logged");
        EXPECT_EQ(log.saved[0].metaData, "before");
        // This log reports no row by itself, so the test plays the completed save. From here on a
        // change goes straight to row 5 as well as into the record.
        call->GetCallInfo().callLogRowId = 5;
        call->SetMetaData("after");
        call->SetSynchronizationPending(true);
        // "before" does not show up here: it was set while the record had no row and travelled
        // with the save.
        EXPECT_EQ(log.updates, (Strings{"meta 5 after", "sync 5 1"}));
        EXPECT_EQ(call->GetCallInfo().metaData, "after");
        EXPECT_TRUE(call->GetCallInfo().synchronizationPending);
    });
    HangUp(call);
    // The log is a local of this test and is destroyed before the fixture's endpoint, which may
    // still hold the call, so the call has to let go of it first.
    OnLoop([&] { call->SetCallLog(nullptr); });
}

// Through a call log that writes on a thread of its own: the call saved when
// placed and again when it ended, into one row whose id comes back to the
// call's record; metadata, flag and deletion then reach that row by its id.
TEST_F(EndpointCallTest, EndedCallIsStoredAndItsRowFollowsTheRecord) {
    auto log = std::make_unique<ThreadedCallLog>();
    std::shared_ptr<SdpCall> call = Outgoing("stored");
    OnLoop([&] {
        call->SetCallLog(log.get());
        call->UpdateCallLog();  // as the endpoint's calls do for a new outgoing call
    });
    // The row is written on the log's thread and its id then comes back on the loop. Waiting first
    // and reading through OnLoop() afterwards keeps that order.
    log->Settle();
    OnLoop([&] { EXPECT_EQ(call->GetCallInfo().callLogRowId, 1); });
    PlaceAnswered(call);
    HangUp(call);
    log->Settle();
    OnLoop([&] {
        // The quote and the double dash have a meaning in SQL, so this text also checks that
        // metadata is stored literally.
        call->SetMetaData("it's -- done");
        call->SetSynchronizationPending(true);
    });
    log->Settle();
    auto rows = log->Rows();
    ASSERT_EQ(rows.size(), 1u);
    // Refers into the copy taken above, so the checks further down, which fetch Rows() again, do
    // not change it.
    const ThreadedCallLog::Row& row = rows.at(1);
    // One save from the explicit update and one from the end of the call; being answered in
    // between saves nothing.
    EXPECT_EQ(row.saves, 2);
    EXPECT_EQ(row.record->callId, "stored");
    EXPECT_TRUE(row.record->outbound);
    EXPECT_NE(row.record->acceptTime, zor::base::NtpTime());
    EXPECT_NE(row.record->endTime, zor::base::NtpTime());
    // The reason is Success now that the call has ended without an error; while it ran it was
    // StillActive.
    EXPECT_EQ(row.record->reasonCode, KDCRC_Success);
    EXPECT_EQ(row.record->signalingInfo->inviteResponseCode, 200);
    EXPECT_EQ(row.metaData, "it's -- done");
    EXPECT_TRUE(row.synchronizationPending);
    // Lists changes made to a row by its id. The two saves are counted in the row and do not
    // appear here.
    EXPECT_EQ(log->Requests(), (Strings{"meta 1", "sync 1"}));

    // A record read back, attached as the history hands it out.
    OnLoop([&] {
        // Stands for a record with no call behind it: it reaches the row through its own callLog
        // and callLogRowId, both set by hand here.
        const std::shared_ptr<EndpointObject::CallInfo> readBack = row.record->Clone();
        readBack->callLog = log.get();
        readBack->callLogRowId = 1;
        readBack->SetMetaData("read back");
        readBack->SetSynchronizationPending(false);
    });
    log->Settle();
    EXPECT_EQ(log->Rows().at(1).metaData, "read back");
    EXPECT_FALSE(log->Rows().at(1).synchronizationPending);

    // True means that the deletion was taken on. The row itself goes on the write thread, hence
    // the Settle() before looking.
    OnLoop([&] { EXPECT_TRUE(call->GetCallInfo().DeleteFromCallLog()); });
    log->Settle();
    EXPECT_TRUE(log->Rows().empty());
    EXPECT_EQ(log->Requests(), (Strings{"meta 1", "sync 1", "meta 1", "sync 1", "delete 1"}));
    OnLoop([&] {
        // The call drops its pointer first and the log is destroyed after it, both on the loop, so
        // nothing there can use the log in between.
        call->SetCallLog(nullptr);
        log.reset();
    });
}

// The call's record goes on changing on the call's thread while the call
// log writes the saves of it on its own: each save holds the record as it
// was when saved, and the last one the record's final state.
TEST_F(EndpointCallTest, SavesAreWrittenWhileTheRecordChanges) {
    auto log = std::make_unique<ThreadedCallLog>();
    std::shared_ptr<SdpCall> call = Outgoing("changing");
    constexpr int kSaves = 200;
    OnLoop([&] {
        call->SetCallLog(log.get());
        // A call that was never placed already has a record for the first audio stream. The rounds
        // below use it unchecked.
        ASSERT_NE(call->GetCallInfo().rtpInfo->find(zor::medialib::MEDIA_STREAM_AUDIO, 0), nullptr);
    });
    // Each round is its own trip to the loop and none waits for the log, so earlier saves may
    // still be queued or being written while the record changes for the next one.
    for (int n = 1; n <= kSaves; ++n) {
        OnLoop([&] {
            auto& info = call->GetCallInfo();
            info.metaData = "save " + std::to_string(n);
            info.rtpInfo->callQuality = n;
            const auto audio = info.rtpInfo->find(zor::medialib::MEDIA_STREAM_AUDIO, 0);
            audio->initialized = true;
            // Everything changed in a round derives from n, so the last save can be recognised:
            // "save 200", quality 200 and 200 * 1000 = 200000 bytes.
            audio->totalSending->SetWireByteTotal(std::uint64_t{1000} * n);
            call->UpdateCallLog();
        });
    }
    log->Settle();
    // Lets the save completions waiting on the loop run, since they bring the row id that is
    // compared below.
    OnLoop([] {});
    const auto rows = log->Rows();
    // Many saves start before the first one has reported its row, and all of them must still end
    // up in that one row.
    ASSERT_EQ(rows.size(), 1u);
    const ThreadedCallLog::Row& row = rows.begin()->second;
    // No save is merged with another or dropped, however far the writing falls behind.
    EXPECT_EQ(row.saves, kSaves);
    EXPECT_EQ(row.metaData, "save " + std::to_string(kSaves));
    EXPECT_EQ(row.record->rtpInfo->callQuality, kSaves);
    // The audio stream marked initialized in the rounds is the one stream expected in the row.
    EXPECT_EQ(row.streams, 1u);
    EXPECT_EQ(row.wireBytesSent, std::uint64_t{1000} * kSaves);
    OnLoop([&] {
        EXPECT_EQ(call->GetCallInfo().callLogRowId, rows.begin()->first);
        call->SetCallLog(nullptr);
        log.reset();
    });
}

// A call first saved when it ends: what the application changes before the
// save has reported its row reaches the row all the same.
TEST_F(EndpointCallTest, ChangesRightAfterTheEndReachTheNewRow) {
    // What the application does right after the end, with the rows and row requests it should lead
    // to. For the deletion the save is not called off: the row is written, then removed by "delete
    // 1", which leaves 0 rows.
    const struct Case {
        const char* name;
        std::function<void(SdpCall&)> change;
        std::size_t rows;
        Strings requests;
    } cases[] = {
        {"metadata and flag",
         [](SdpCall& call) {
             call.SetMetaData("late");
             call.SetSynchronizationPending(true);
         },
         1,
         {"meta 1", "sync 1"}},
        {"deletion",
         [](SdpCall& call) { EXPECT_TRUE(call.GetCallInfo().DeleteFromCallLog()); },
         0,
         {"delete 1"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto log = std::make_unique<ThreadedCallLog>();
        std::shared_ptr<SdpCall> call = Outgoing("late-" + std::to_string(n++));
        // Set without an UpdateCallLog(), so the save made by the ending call is its first.
        OnLoop([&] { call->SetCallLog(log.get()); });
        PlaceAnswered(call);
        // Has to come before the hang-up. With writing held back the save cannot complete, so the
        // change below meets a record that does not know its row yet.
        log->Pause();
        HangUp(call);  // its save waits on the write thread
        OnLoop([&] {
            EXPECT_EQ(call->GetState(), zor::sip::FINISHED);
            c.change(*call);
        });
        log->Resume();
        // The order matters: this writes the save, the empty OnLoop() runs its completion, which
        // learns the row and sends the delayed changes, and the second Settle() waits for those.
        // Without the later steps the checks would race the write thread.
        log->Settle();
        OnLoop([] {});  // the save's completion
        log->Settle();
        const auto rows = log->Rows();
        ASSERT_EQ(rows.size(), c.rows);
        if (c.rows != 0) {
            EXPECT_EQ(rows.at(1).metaData, "late");
            EXPECT_TRUE(rows.at(1).synchronizationPending);
        }
        EXPECT_EQ(log->Requests(), c.requests);
        OnLoop([&] {
            // The record keeps the id it was given, also in the row where the deletion has removed
            // the stored entry.
            EXPECT_EQ(call->GetCallInfo().callLogRowId, 1);
            call->SetCallLog(nullptr);
            log.reset();
        });
    }
}

// A save whose call is gone when it completes still leaves its row; the
// completion finds no record to change.
TEST_F(EndpointCallTest, SaveCompletingAfterTheCallIsGoneLeavesItsRow) {
    auto log = std::make_unique<ThreadedCallLog>();
    std::shared_ptr<SdpCall> call = Outgoing("gone");
    OnLoop([&] { call->SetCallLog(log.get()); });
    PlaceAnswered(call);
    // Holds the final save back so that the call can be destroyed while its write is still
    // waiting.
    log->Pause();
    HangUp(call);
    // Watches the record without keeping it alive; a shared pointer here would defeat the test.
    std::weak_ptr<EndpointObject::CallInfo> record;
    OnLoop([&] {
        record = call->GetCallInfoPtr();
        // Takes the endpoint's reference away; the reset after it takes the test's.
        EXPECT_TRUE(call->Remove());
        call.reset();
    });
    // Looked at in a later trip to the loop but before Resume(), so the record is certain to be
    // gone by the time the save completes.
    OnLoop([&] { EXPECT_TRUE(record.expired()); });
    log->Resume();
    log->Settle();
    OnLoop([] {});
    const auto rows = log->Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.at(1).record->callId, "gone");
    EXPECT_NE(rows.at(1).record->endTime, zor::base::NtpTime());
    OnLoop([&] { log.reset(); });
}

// The number in an event is the reason code. Without an error it is 1 while the call lives and 0
// when it has finished. With error 20015 set beforehand it is 7 in all four events, as the mapping
// gives for that error, and the call still runs its normal course.
TEST_F(EndpointCallTest, OutgoingCallReportsItsStatesWithTheirReasons) {
    struct Case {
        std::int32_t error;
        Strings events;
    };
    const Case cases[] = {
        {0, {"CALL_PREPARING 1", "CALL_INVITING 1", "ESTABLISHED 1", "FINISHED 0"}},
        {20015, {"CALL_PREPARING 7", "CALL_INVITING 7", "ESTABLISHED 7", "FINISHED 7"}},
    };
    RecordingCallLog log;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const std::string id = "placed-" + std::to_string(n++);
        std::shared_ptr<SdpCall> call = Outgoing(id);
        OnLoop([&] {
            call->SetCallLog(&log);
            // Set before Invite() so that the first event already carries the reason.
            call->setLastError(KDTError(c.error));
            EXPECT_TRUE(call->Invite());
        });
        EXPECT_TRUE(DeliverResponse(
            Reply(LastSent("INVITE"), 200, "b1", PcmuSdp("sendrecv", "192.0.2.2"))));
        OnLoop([&] {
            EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
            // An established call refuses removal; the same request succeeds below once the call
            // has finished.
            EXPECT_FALSE(call->Remove());
            EXPECT_NE(call->GetCallInfo().acceptTime, zor::base::NtpTime());
            // Without an explicit update nothing is saved before the end, so the one record found
            // later comes from the hang-up.
            EXPECT_TRUE(log.saved.empty());
        });
        HangUp(call);
        OnLoop([&] {
            // Take() also empties the recorder, which lets the next row compare its events from a
            // clean start.
            EXPECT_EQ(recorder.Take(), c.events);
            EXPECT_EQ(call->signalled,
                      (Strings{"IDLE -> CALL_PREPARING", "CALL_PREPARING -> CALL_INVITING",
                               "CALL_INVITING -> ESTABLISHED", "ESTABLISHED -> FINISHED"}));
            ASSERT_EQ(log.saved.size(), 1u);
            EXPECT_EQ(log.saved[0].reasonCode,
                      EndpointCall::GetKDCallReasonCodeFromKDTError(KDTError(c.error)));
            EXPECT_NE(log.saved[0].endTime, zor::base::NtpTime());
            EXPECT_EQ(ep->hungUp.back(), id);
            EXPECT_FALSE(call->HasOptionsKeepaliveTimer());
            EXPECT_TRUE(call->Remove());
            EXPECT_EQ(ep->GetCallById(id), nullptr);
            // The log is shared by both rows, so it is emptied for the next one to find a single
            // save again.
            log.saved.clear();
        });
    }
}

// The error decides whether the peer is told: a failed connection ends the call silently, while
// the other two send a BYE. In all rows the call finishes at once, without waiting for an answer,
// and reports the error's reason.
TEST_F(EndpointCallTest, ResetEndsTheCallWithOrWithoutBye) {
    struct Case {
        KDTError error;
        std::size_t byes;
        std::string finished;
    };
    const Case cases[] = {
        {KDTError::FailConnect, 0, "FINISHED 5"},           // the peer is unreachable
        {KDTError::MediaEngineShutdown, 1, "FINISHED 33"},  // the engine stops
        {KDTError::CallToSelf, 1, "FINISHED 7"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.GetCode());
        std::shared_ptr<SdpCall> call = Established("reset-" + std::to_string(n++));
        // Sent() counts from the start of the test, across rows, so each row compares with the
        // count before its reset.
        const std::size_t before = Sent("BYE");
        recorder.Take();
        OnLoop([&] {
            // Raised by hand to show that the reason is still 1 just before reset() brings in the
            // error.
            call->FireOnNewState(zor::sip::MODE_OFFERING);
            EXPECT_EQ(recorder.Take(), Strings{"MODE_OFFERING 1"});
            call->reset(c.error);
        });
        // A second trip to the loop, so that work reset() may have queued there has run before the
        // checks.
        OnLoop([&] {
            EXPECT_EQ(call->GetState(), zor::sip::FINISHED);
            EXPECT_EQ(Sent("BYE") - before, c.byes);
            EXPECT_EQ(recorder.Take(), Strings{c.finished});
            EXPECT_EQ(call->GetCallInfo().error, c.error.GetCode());
            // A finished call is left alone.
            call->doHangup(true, 0, "");
            EXPECT_TRUE(recorder.events.empty());
        });
        // The call to the unreachable peer has no BYE to answer.
        if (c.byes != 0) {
            DeliverResponse(Reply(LastSent("BYE"), 200, "b1"));
        }
        FinishTransactions();
    }
}

TEST_F(EndpointCallTest, SessionWithoutMediaIsHungUpAfter32Seconds) {
    // Bob offers a session without media.
    std::shared_ptr<SdpCall> call = Incoming("nomedia", EmptySdp("192.0.2.2"), true);
    ASSERT_NE(call, nullptr);
    // The ACK completes the exchange; the call is established from here and its time without media
    // begins.
    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobWith(call.get(), "ACK", 1, "", "")));
    OnLoop([&] {
        EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
        EXPECT_EQ(call->GetMode(), zor::sip::KDCallMode_ActiveNoMedia);
        EXPECT_TRUE(call->HasEmptySDPTimer());
        EXPECT_FALSE(call->HasOptionsKeepaliveTimer());  // an incoming call
    });
    recorder.Take();
    // The two steps enclose the limit: nothing at 31.9 s, the BYE by 32.1 s.
    RunForMs(31900);
    EXPECT_EQ(Sent("BYE"), 0u);
    RunForMs(200);
    EXPECT_EQ(Sent("BYE"), 1u);
    OnLoop([&] {
        EXPECT_EQ(call->GetState(), zor::sip::FINISHED);
        // The error names the missing negotiation, and the handlers see it as reason 16, the
        // NoMediaFlow that the mapping gives for such a call.
        EXPECT_EQ(call->GetError(), KDTError::NoMediaNegotiation);
        EXPECT_EQ(recorder.Take(), Strings{"FINISHED 16"});
    });
    ASSERT_NE(LastSent("BYE"), nullptr);
    DeliverResponse(Reply(LastSent("BYE"), 200, "b1"));
    FinishTransactions();
}

TEST_F(EndpointCallTest, MediaBeforeTheTimeCancelsTheEmptySessionTimer) {
    std::shared_ptr<SdpCall> call = Incoming("latemedia", EmptySdp("192.0.2.2"), true);
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobWith(call.get(), "ACK", 1, "", "")));
    // Well inside the 32 seconds, so the timer is still running when the media offer arrives.
    RunForMs(10000);
    // Bob offers media in a re-INVITE.
    ASSERT_TRUE(DeliverRequest(
        PeerHop(), FromBobWith(call.get(), "INVITE", 2, "Content-Type: application/sdp\r\n",
                               PcmuSdp("sendrecv", "192.0.2.2"))));
    // Carries sequence number 2 like the re-INVITE it confirms; the first ACK had 1.
    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobWith(call.get(), "ACK", 2, "", "")));
    OnLoop([&] {
        EXPECT_EQ(call->GetState(), zor::sip::ESTABLISHED);
        EXPECT_EQ(call->GetMode(), zor::sip::KDCallMode_Active);
        EXPECT_FALSE(call->HasEmptySDPTimer());
    });
    // Brings the total to 50 s. That is past 32 s from the start and also past 42 s, when a timer
    // restarted by the re-INVITE would have fired.
    RunForMs(40000);
    EXPECT_EQ(Sent("BYE"), 0u);
    OnLoop([&] { EXPECT_NE(call->GetState(), zor::sip::FINISHED); });
    HangUp(call);
}

TEST_F(EndpointCallTest, UnregisteredOutgoingCallSendsOptionsEvery90Seconds) {
    struct Case {
        bool registered;
        // OPTIONS requests expected in a period: 1 for the unregistered endpoint and 0 for the
        // registered one, so the same loop covers both.
        std::size_t perRound;
    };
    const Case cases[] = {{false, 1}, {true, 0}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registered);
        // Comes before the call is placed, since the timer is already there, or missing, as soon
        // as the call is established.
        OnLoop([&] { ep->registered = c.registered; });
        const std::size_t before = Distinct("OPTIONS");
        std::shared_ptr<SdpCall> call = Established("keepalive-" + std::to_string(n++));
        OnLoop([&] { EXPECT_EQ(call->HasOptionsKeepaliveTimer(), !c.registered); });
        // Each answer starts the next period.
        for (std::size_t round = 1; round <= 2; ++round) {
            // Stops just short of the period and then steps over it. The first request goes out at
            // 90.0 s and is answered at 90.1 s, so the second is due at 180.1 s: the check at
            // 180.0 s still counts 1 and the one at 180.2 s counts 2.
            RunForMs(89900);
            EXPECT_EQ(Distinct("OPTIONS") - before, (round - 1) * c.perRound);
            RunForMs(200);
            EXPECT_EQ(Distinct("OPTIONS") - before, round * c.perRound);
            if (c.perRound != 0) {
                // Inside the call's dialog.
                const std::string sent = zor::sip::test::Printed(LastSent("OPTIONS"));
                // The call's own id and the tag from bob's answer show that the request belongs to
                // the existing dialog and is not a new one.
                EXPECT_NE(sent.find("Call-ID: " + call->GetCallId()), std::string::npos) << sent;
                EXPECT_NE(sent.find("tag=b1"), std::string::npos) << sent;
                // Needed for the second round, because an unanswered request would leave the next
                // period unstarted.
                AnswerLast("OPTIONS", 200);
            }
        }
        HangUp(call);
    }
}

TEST_F(EndpointCallTest, OptionsRoundWhileAnotherRequestRunsSendsNothing) {
    std::shared_ptr<SdpCall> call = Established("busy");
    // Five seconds before the first round is due, so the INFO sent now is still unanswered when it
    // comes.
    RunForMs(85000);
    OnLoop([&] { call->send_info_message(SdpPayload(PcmuSdp("sendrecv")), false); });
    ASSERT_EQ(Distinct("INFO"), 1u);
    // Moves from 85 s to 95 s, across the round at 90 s, which has to pass without a request.
    RunForMs(10000);
    EXPECT_EQ(Distinct("OPTIONS"), 0u);
    // The answer frees the call; the next round comes a full period later.
    AnswerLast("INFO", 200);
    // The answer came at 95 s, so the next round is due at 185 s: nothing at 184.9 s, one request
    // by 185.1 s. Had the period run on from the skipped round, a request would have gone out at
    // 180 s already.
    RunForMs(89900);
    EXPECT_EQ(Distinct("OPTIONS"), 0u);
    RunForMs(200);
    EXPECT_EQ(Distinct("OPTIONS"), 1u);
    AnswerLast("OPTIONS", 200);
    HangUp(call);
}

// An active call holds back another of its own group: standard blocks standard and RDP blocks RDP,
// while a mixed pair does not interfere. When held back, InviteNoActiveCall() returns false and no
// INVITE is sent.
TEST_F(EndpointCallTest, GuardedOperationsWaitForOtherActiveCalls) {
    struct Case {
        SIPSubType self;
        SIPSubType other;
        bool goesAhead;
    };
    const Case cases[] = {
        {zor::sip::SIP_STANDARD, zor::sip::SIP_STANDARD, false},
        {zor::sip::SIP_STANDARD, zor::sip::SIP_RDP, true},
        {zor::sip::SIP_RDP, zor::sip::SIP_STANDARD, true},
        {zor::sip::SIP_RDP, zor::sip::SIP_RDP, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string id = std::to_string(n++);
        std::shared_ptr<SdpCall> other = Outgoing("other-" + id, c.other);
        std::shared_ptr<SdpCall> self = Outgoing("self-" + id, c.self);
        const std::size_t before = Sent("INVITE");
        OnLoop([&] {
            ep->registered = true;
            // The state is forced, with no SIP exchange behind it; being in ESTABLISHED is all the
            // guard needs to see.
            other->internalSetState(zor::sip::ESTABLISHED);
            EXPECT_EQ(self->InviteNoActiveCall(), c.goesAhead);
            // Refused in all rows, also where the invitation has just gone ahead.
            EXPECT_FALSE(self->ResumeNoActiveCall());
            // Put back by hand so that this call does not count as active in the next row.
            other->internalSetState(zor::sip::FINISHED);
        });
        EXPECT_EQ(Sent("INVITE") - before, c.goesAhead ? 1u : 0u);
        OnLoop([&] { self->Hangup(); });
        FinishTransactions();
    }
}

// Either kind of unfinished work is enough to hold the call back: running ICE checks with idle
// DTLS, or a running handshake with idle ICE. DTLS that has not started does not block.
TEST_F(EndpointCallTest, FullyEstablishedWaitsForIceChecksAndDtlsHandshakes) {
    struct Case {
        std::int32_t ice;
        zor::dtls::DtlsStreamState dtls;
        bool fully;
    };
    // ICE 3 and 4: provisional and final checks running.
    const Case cases[] = {
        {0, zor::dtls::IDLE, true}, {3, zor::dtls::IDLE, false},    {4, zor::dtls::IDLE, false},
        {5, zor::dtls::IDLE, true}, {0, zor::dtls::RUNNING, false}, {5, zor::dtls::COMPLETED, true},
    };
    std::shared_ptr<SdpCall> call = Outgoing("checks");
    OnLoop([&] {
        ep->registered = true;
        // Used because it brings both an ICE and a DTLS stream, whose states the loop can then set
        // directly without any network traffic.
        auto stream =
            std::make_shared<endpoint::DisabledStream>(zor::medialib::MEDIA_STREAM_AUDIO, 0);
        ASSERT_NE(stream->GetIceStream(), nullptr);
        ASSERT_NE(stream->GetDtlsStream(), nullptr);
        auto session = std::make_shared<endpoint::Session>();
        session->AddStream(stream);
        call->SetMediaSession(session);
        call->internalSetState(zor::sip::ESTABLISHED);
        // The mode stays on local hold for all rows, so IsLocalHeld() changes with the checks
        // alone. This shows that a hold is not reported before the call is fully established.
        call->setMode(zor::sip::KDCallMode_LocalHold);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.ice << " " << c.dtls);
            stream->GetIceStream()->state = c.ice;
            stream->GetDtlsStream()->state = c.dtls;
            EXPECT_EQ(call->isCallFullyEstablished(), c.fully);
            EXPECT_EQ(call->IsLocalHeld(), c.fully);
            EXPECT_EQ(call->isICEProbingInProgress(), c.ice == 3 || c.ice == 4);
            EXPECT_EQ(call->isDtlsHandshakingInProgress(), c.dtls == zor::dtls::RUNNING);
        }
        // Ends the forced state by hand, as there is no dialog that a hang-up could close.
        call->internalSetState(zor::sip::FINISHED);
    });
}

TEST_F(EndpointCallTest, TerminateDetachesEveryHandler) {
    // Counts the releases to show that Terminate() lets go of a handler exactly once.
    class Counted : public EndpointCallEventHandlerDefaultImpl {
    public:
        void Release() override { ++released; }
        int released = 0;
    };
    Counted handler;
    std::shared_ptr<SdpCall> call = Outgoing("terminated");
    OnLoop([&] {
        call->AddHandler(&handler);
        call->Terminate();
        EXPECT_EQ(handler.released, 1);
        // The recorder was added by Outgoing(), so this covers a second handler besides the
        // counted one.
        EXPECT_FALSE(call->GetEventsSource().HasHandler(&recorder));
        // Raised to nobody.
        call->FireOnNewState(zor::sip::RECV_RINGING);
        EXPECT_TRUE(recorder.events.empty());
    });
}

// Ownership means being the current call of the handler the call uses. The owner reports itself as
// not deletable; if it is destroyed all the same, its destructor gives the hardware back, so the
// handler is not left with a dangling pointer.
TEST_F(EndpointCallTest, CallThatOwnsTheHardwareIsKeptAndReleasesItWhenDestroyed) {
    zor::net::test::LogCapture log("endpoint.call.#desk", zor::log::Priority::Debug);
    std::unique_ptr<zor::mediaengine::test::ScriptedSessionHandler> handler;
    OnLoop([&] {
        handler = std::make_unique<zor::mediaengine::test::ScriptedSessionHandler>("endpoint.hw");
        // Set before the calls are created. The handler is owned by the test, so it is taken out
        // of the endpoint again before it is destroyed.
        ep->SetHardwareHandler(handler.get());
    });
    std::shared_ptr<SdpCall> call = Outgoing("owner");
    std::shared_ptr<SdpCall> rdp = Outgoing("rdp-owner", zor::sip::SIP_RDP);
    OnLoop([&] {
        // The RDP call's handler is the endpoint's RDP one, here none.
        EXPECT_EQ(rdp->GetCallHardwareHandler(), nullptr);
        EXPECT_NE(call->GetMediaChannelHolder(), nullptr);
        handler->SetCurrentCall(call.get());
        EXPECT_TRUE(call->ownsHardware());
        EXPECT_FALSE(rdp->ownsHardware());
        EXPECT_FALSE(call->isDeletable(true));
        EXPECT_TRUE(rdp->isDeletable(true));
        // Drops the endpoint's reference without asking isDeletable(); the reset that follows
        // drops the test's, and the destructor runs right here, on the loop.
        ep->RemoveCall("owner");
        call.reset();
        EXPECT_EQ(handler->GetCurrentCall(), nullptr);
    });
    // Both messages come from the destructor: first the complaint that the call still owned the
    // hardware, then the release.
    EXPECT_EQ(log.Count("Call destructor called while the call owns hardware\n"), 1u);
    EXPECT_EQ(log.Count("Releasing hardware"), 1u);
    OnLoop([&] {
        // Order of clean-up: the remaining call, the endpoint's pointer to the handler, and the
        // handler itself last.
        rdp.reset();
        ep->SetHardwareHandler(nullptr);
        handler.reset();
    });
}

// Plays the hardware's part while a call waits for its media: MediaActive lets the INVITE go out,
// whereas Inactive or MediaCleanup finishes the call before anything was sent.
TEST_F(EndpointCallTest, HardwareStatesMakeMediaActiveOrFailTheCall) {
    struct Case {
        HardwareHandler::State state;
        bool invites;
        KDCallState after;
    };
    const Case cases[] = {
        {HardwareHandler::State::MediaActive, true, zor::sip::CALL_INVITING},
        {HardwareHandler::State::Inactive, false, zor::sip::FINISHED},
        {HardwareHandler::State::MediaCleanup, false, zor::sip::FINISHED},
    };
    zor::net::test::LogCapture log("endpoint.call.#desk", zor::log::Priority::Notice);
    std::unique_ptr<zor::mediaengine::test::ScriptedSessionHandler> handler;
    OnLoop([&] {
        handler = std::make_unique<zor::mediaengine::test::ScriptedSessionHandler>("endpoint.hw");
        ep->SetHardwareHandler(handler.get());
    });
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(HardwareHandler::GetStateName(c.state));
        const std::string id = "media-" + std::to_string(n++);
        std::shared_ptr<SdpCall> call = Outgoing(id);
        const std::size_t before = Distinct("INVITE");
        OnLoop([&] {
            // Keeps the call from getting its media at once, so Invite() stops in CALL_PREPARING
            // until the handler reports a state.
            call->mediaAtOnce = false;
            EXPECT_TRUE(call->Invite());
            EXPECT_EQ(call->GetState(), zor::sip::CALL_PREPARING);
            // Has to precede SetState(), since the state change concerns the call that is current
            // at that moment.
            handler->SetCurrentCall(call.get());
            handler->SetState(c.state);
            EXPECT_EQ(call->GetState(), c.after);
            if (!c.invites) {
                // The call takes over the handler's error as its own, so the cause of the failure
                // is not lost.
                EXPECT_EQ(call->GetError(), handler->GetLastError());
            }
            // Returns the shared handler to its ready state and detaches the call, so the next row
            // starts afresh. The hang-up then ends the call that was invited; for the failed ones
            // it changes nothing.
            handler->SetState(HardwareHandler::State::HardwareReady);
            handler->SetCurrentCall(nullptr);
            call->Hangup();
        });
        // Counts distinct requests because the INVITE is left unanswered and may be retransmitted
        // while the transactions finish.
        EXPECT_EQ(Distinct("INVITE") - before, c.invites ? 1u : 0u);
        FinishTransactions();
    }
    // The id is that of the Inactive row, by its place in the table.
    EXPECT_EQ(log.Count("[media-1] Hardware failure detected\n"), 1u);
    OnLoop([&] {
        ep->SetHardwareHandler(nullptr);
        handler.reset();
    });
}

// The function checks and rewrites: it takes the string by reference and lowers the scheme in
// place, so "H323:room@host" becomes "h323:room@host".
TEST(EndpointCallUrls, H323UrlsAreRecognisedAndLowered) {
    const std::pair<std::string, std::string> accepted[] = {{"h323:1", "h323:1"},
                                                            {"H323:room@host", "h323:room@host"}};
    // Copies each pair, because the table is const and the function needs a string it may change.
    for (auto [text, lowered] : accepted) {
        EXPECT_TRUE(EndpointCall::IsH323Url(text));
        EXPECT_EQ(text, lowered);
    }
    // Refused in turn: nothing behind the colon, no colon at all, the scheme not at the start, a
    // longer scheme that merely begins alike, and an empty string.
    for (std::string text : {"h323:", "H323", "sip:h323:1", "h3231:x", ""}) {
        EXPECT_FALSE(EndpointCall::IsH323Url(text)) << text;
    }
}

}  // namespace
}  // namespace endpoint::test
