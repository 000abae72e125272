// The call-information, signalling, media and RTP facades over engine
// records made here, and over records the call log reads back.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "EngineFacade/ZVMECallInfoImpl.h"
#include "EngineFacade/ZVMECallLogImpl.h"
#include "EngineFacade/ZVMECallMediaInfoImpl.h"
#include "EngineFacade/ZVMECallRTPInfoImpl.h"
#include "EngineFacade/ZVMEEndpointImpl.h"
#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "FacadeTraces.h"
#include "RootCapture.h"
#include "SqliteCli.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"
#include "calllog/CallLog.h"
#include "endpoint/EndpointObject.h"
#include "zor/base/Exception.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Event.h"

namespace {

using EndpointObject::CallInfo;
using EndpointObject::RTPInfo;
using EndpointObject::RTPStreamInfo;
using facade::test::Describe;
using zor::base::NtpTime;

// 70 years of 365 days plus 17 leap days make 25567 days, and 25567 * 86400 is this number.
constexpr std::uint32_t kNtpOffset = 2208988800u;  // seconds from 1900 to 1970

// Builds an NtpTime from Unix seconds. The sum is 32-bit and wraps without notice, so seconds must
// stay at or below 2085978495; the largest used here, 1700000060, gives 3908988860. `fraction`
// counts in units of 2^-32 second: 0xC0000000 is 0.75 s.
NtpTime At1970(std::uint32_t seconds, std::uint32_t fraction = 0) {
    return NtpTime(seconds + kNtpOffset, fraction);
}

// Turns an optional date into text, so that one string comparison covers both the value and its
// absence: 1700000000 s gives "1700000000", no date gives "none".
std::string Date(const std::optional<std::chrono::sys_seconds>& date) {
    return date ? std::to_string(date->time_since_epoch().count()) : "none";
}

// The cases of these classes: their records never fail a read, so only the
// call-log operations meet "engine false" and the two exceptions.
enum Case { Normal, NoEngine, EngineFalse, ParameterThrows, OtherThrows, RootGone, kCases };
// Same order as `Case`, since the test indexes it by that enum. A new case needs a name here and
// one more answer in each `expected` row; a missing entry would be a null pointer, which the trace
// text must not be built from.
const char* const kCaseNames[kCases] = {"normal",           "no engine object", "engine false",
                                        "parameter throws", "other throws",     "root gone"};

// A call log that answers as the case says.
struct FakeCallLog : calllog::ICallLog {
    // The case is fixed for the object's life; `Touch` and the two deletions look at it.
    explicit FakeCallLog(Case c) : mode(c) {}
    // Drops the record and never calls the completion, so code that waits for a save to finish
    // must not run over this fake.
    void SaveOrUpdate(const std::shared_ptr<CallInfo>&, std::int64_t, Completion) override {}
    // `Touch` comes first, so in the throwing cases nothing is added to `log`: an entry there
    // means the change went through.
    void UpdateMetaData(long long id, const std::string& text) override {
        Touch();
        log += "meta " + std::to_string(id) + " " + text + ";";
    }
    void UpdateSynchronizationPending(long long id, bool pending) override {
        Touch();
        log += "sync " + std::to_string(id) + " " + std::to_string(pending) + ";";
    }
    // Returns false in the EngineFalse case alone, and still notes the request, so a refusal can
    // be told from a call that never arrived.
    bool DeleteCallLog(long long id) override {
        Touch();
        log += "delete " + std::to_string(id) + ";";
        return mode != EngineFalse;
    }
    // The overload for records without a row number. Its entry carries the Call-ID in place of the
    // number, which shows which of the two deletions was chosen.
    bool DeleteCallLog(const std::string& callID) override {
        Touch();
        log += "delete " + callID + ";";
        return mode != EngineFalse;
    }
    // Raises the exception the case asks for and does nothing in the others. The 1, "id", 7 and
    // the range 0, 0 given here come back in the text of PARAM, so the two must change together.
    void Touch() const {
        if (mode == ParameterThrows) {
            throw zor::base::InvalidIntegerParameterException(
                zor::base::InvalidParameterException::IntegerOutOfRange, 1, "id", 7, 0, 0);
        }
        // An exception outside the engine's own parameter type. Its text is expected back inside
        // the error: error 0 "disk gone".
        if (mode == OtherThrows) {
            throw std::runtime_error("disk gone");
        }
    }
    Case mode;
    // Requests in order of arrival, each ended by a semicolon, so a single comparison checks their
    // number, order and arguments.
    std::string log;
};

// An outgoing call, answered and ended, with every field the facade reads.
std::shared_ptr<CallInfo> FullRecord(calllog::ICallLog* log) {
    // The record keeps `log` as a bare pointer and does not own it, so the log must outlive every
    // use of the record through the facade. Null is allowed and means a record of no call log.
    auto record = std::make_shared<CallInfo>();
    record->outbound = true;
    record->callId = "a84b4c76e66710@pc33";
    record->previousCallId = "prev@pc33";
    record->localUrl = "sip:alice@example.org";
    record->localDisplayName = "Alice";
    record->remoteUrl = "sip:bob@example.org";
    // The literal is split because a hex escape takes all hex digits that follow: "\xB6b" would be
    // read as one escape. The byte 0xFF can't occur in UTF-8, and the facade is expected to give
    // U+FFFD (EF BF BD) in its place.
    record->remoteDisplayName =
        "B\xC3\xB6"
        "b \xFF";  // a stray byte from the peer
    record->remoteContact = "<sip:bob@192.0.2.4:5060>";
    // The fraction is 0.75 s, yet the table expects 1700000000 for startTime: the part of a second
    // is dropped, not rounded up.
    record->startTime = At1970(1700000000, 0xC0000000u);
    record->acceptTime = At1970(1700000003);
    record->endTime = At1970(1700000060);
    record->reasonCode = 2;
    record->secured = true;
    record->remoteSupportsTransfer = true;
    record->metaData = "note";
    record->callLog = log;
    // A row number other than 0 makes the facade address the call log by row; with 0 it falls back
    // to the Call-ID.
    record->callLogRowId = 7;
    return record;
}

// One row of the table: how to run an operation on a fresh object and the text it must give in
// each case. The lambdas capture nothing, which is what lets them convert to the plain function
// pointer `run`.
struct Operation {
    const char* name;
    const char* traced;  // the getter's trace record, or null
    std::string (*run)(ZVMECallInfo&);
    // Indexed by `Case`: normal, no engine object, engine false, parameter throws, other throws,
    // root gone.
    const char* expected[kCases];
};

// What `Describe` gives for an operation that reports errors once the root is no longer alive. A
// missing record gives the bare "error 0" instead, so the two causes stay distinct.
#define GONE "error 0 \"engine terminated\""
// The parameter exception as the facade reports it: the name of the failed operation, then the
// exception's own figures, with 7 as the value and 0-0 as the range passed in `Touch`.
#define PARAM "error -1 ZVMECallInfo deleteFromCallLog [1 id 6 7 0-0]"

// Getters read the record alone, so their answers for the three call-log failures equal the normal
// one. They fall to the empty value, 0, "", "none" or "null", when the record is missing or the
// root is gone. Only deleteFromCallLog tells its caller about a failure.
const Operation kOperations[] = {
    {"callID",
     "-[ZVMECallInfoImpl callID]",
     [](ZVMECallInfo& o) { return o.callID(); },
     {"a84b4c76e66710@pc33", "", "a84b4c76e66710@pc33", "a84b4c76e66710@pc33",
      "a84b4c76e66710@pc33", ""}},
    {"type",
     "-[ZVMECallInfoImpl type]",
     [](ZVMECallInfo& o) { return std::to_string(o.type()); },
     {"1", "0", "1", "1", "1", "0"}},
    {"remoteDisplayName",
     "-[ZVMECallInfoImpl remoteDisplayName]",
     [](ZVMECallInfo& o) { return o.remoteDisplayName(); },
     {"B\xC3\xB6"
      "b \xEF\xBF\xBD",
      "",
      "B\xC3\xB6"
      "b \xEF\xBF\xBD",
      "B\xC3\xB6"
      "b \xEF\xBF\xBD",
      "B\xC3\xB6"
      "b \xEF\xBF\xBD",
      ""}},
    {"startTime",
     "-[ZVMECallInfoImpl startTime]",
     [](ZVMECallInfo& o) { return Date(o.startTime()); },
     {"1700000000", "none", "1700000000", "1700000000", "1700000000", "none"}},
    {"endReasonCode",
     "-[ZVMECallInfoImpl endReasonCode]",
     [](ZVMECallInfo& o) { return std::to_string(o.endReasonCode()); },
     {"2", "0", "2", "2", "2", "0"}},
    {"signalingInfo",
     "-[ZVMECallInfoImpl signalingInfo]",
     [](ZVMECallInfo& o) { return std::string(o.signalingInfo() ? "object" : "null"); },
     {"object", "null", "object", "object", "object", "null"}},
    {"RTPInfo",
     "-[ZVMECallInfoImpl RTPInfo]",
     [](ZVMECallInfo& o) { return std::string(o.RTPInfo() ? "object" : "null"); },
     {"object", "null", "object", "object", "object", "null"}},
    {"mediaInfo",
     "-[ZVMECallInfoImpl mediaInfo]",
     [](ZVMECallInfo& o) { return std::string(o.mediaInfo() ? "object" : "null"); },
     {"object", "null", "object", "object", "object", "null"}},
    {"secured",
     "-[ZVMECallInfoImpl secured]",
     [](ZVMECallInfo& o) { return std::to_string(o.secured()); },
     {"1", "0", "1", "1", "1", "0"}},
    // The record keeps the text before the call log is asked.
    {"setMetaData:",
     nullptr,
     [](ZVMECallInfo& o) {
         // Setting and reading back in one step. In the two throwing cases the answer is still
         // "x", so the setter must keep the call log's exception to itself; one that escaped would
         // end the test here.
         o.setMetaData(std::string("x"));
         return o.metaData();
     },
     {"x", "", "x", "x", "x", ""}},
    {"setMetaData: nil",
     nullptr,
     [](ZVMECallInfo& o) {
         // No text is stored as empty text, so reading back gives "" in all six cases, over the
         // "note" that FullRecord put there.
         o.setMetaData(std::nullopt);
         return o.metaData();
     },
     {"", "", "", "", "", ""}},
    {"setSynchronizationPending:",
     nullptr,
     [](ZVMECallInfo& o) {
         // As with the metadata, the flag reads back as 1 even when the call log throws, and as 0
         // when there is no record or no live root to hold it.
         o.setSynchronizationPending(true);
         return std::to_string(o.synchronizationPending());
     },
     {"1", "0", "1", "1", "1", "0"}},
    {"deleteFromCallLog",
     nullptr,
     [](ZVMECallInfo& o) { return Describe(o.deleteFromCallLog()); },
     {"ok", "error 0", "error 0", PARAM, "error 0 \"disk gone\"", GONE}},
};

// Adds nothing to the base; it gives these tests a suite name of their own over the `queue` and
// `context` they inherit.
struct CallInfoFacadeTest : facade::test::ContextTest {};

// Runs 13 operations in 6 cases, 78 runs in all, each with its own context, call log, record and
// facade object, so no run sees what another left behind.
TEST_F(CallInfoFacadeTest, EveryOperationAnswersEveryCase) {
    for (const Operation& operation : kOperations) {
        for (int c = 0; c < kCases; ++c) {
            SCOPED_TRACE(std::string(operation.name) + ", " + kCaseNames[c]);
            // Made anew for each run because RootGone marks its root as not alive, which would
            // spoil the runs after it.
            facade::test::CaseContext each(queue);
            // Declared before the record, which points at it without owning it, so it is destroyed
            // after the record.
            FakeCallLog log(static_cast<Case>(c));
            // NoEngine hands the constructor a null record directly. CreateFromCallInfo can't be
            // used for that, since it answers null with null.
            std::shared_ptr<CallInfo> record = c == NoEngine ? nullptr : FullRecord(&log);
            auto object = std::make_shared<ZVMECallInfoImpl>(record, each.context);
            // Done after the object is built: the case is an object the application still holds
            // when its root goes away.
            if (c == RootGone) {
                each.root.SetNotAlive();
            }
            std::vector<std::string> traces;
            std::string result;
            {
                // The capture covers the operation and nothing else, so building and releasing the
                // object adds no trace to compare.
                zor::log::test::RootCapture capture("facade-callinfo");
                result = operation.run(*object);
                traces = facade::test::MethodTraces(capture, "EndpointObject::CallInfo");
            }
            EXPECT_EQ(result, operation.expected[c]);
            // The whole list must equal this one entry, so a getter traces exactly once, and it
            // does so even when it finds no record or no live root.
            if (operation.traced) {
                EXPECT_EQ(traces, std::vector<std::string>{operation.traced});
            }
            object.reset();
            // Waits for the engine's dispatcher to run an empty job after the object is released,
            // before the log, the record and the context of this run go out of scope.
            context->Dispatcher()->SyncCall([] {});
        }
    }
}

// Checks which key reaches the call log: the row number while it isn't 0, the Call-ID otherwise.
TEST_F(CallInfoFacadeTest, CallLogChangesGoToTheRecordsRow) {
    FakeCallLog log(Normal);
    auto record = FullRecord(&log);
    auto info = ZVMECallInfoImpl::CreateFromCallInfo(record, context);
    info->setMetaData(std::string("m"));
    info->setSynchronizationPending(true);
    EXPECT_EQ(info->deleteFromCallLog(), nullptr);
    // Changed in the record behind the facade object's back; the next deletion must see it, so the
    // row number can't have been kept from creation.
    record->callLogRowId = 0;  // not stored yet: by Call-ID
    EXPECT_EQ(info->deleteFromCallLog(), nullptr);
    // Four requests in order. The pending flag appears as 1 because std::to_string takes a bool as
    // an int.
    EXPECT_EQ(log.log, "meta 7 m;sync 7 1;delete 7;delete a84b4c76e66710@pc33;");

    // A record of no call log has nothing to delete.
    record->callLog = nullptr;
    EXPECT_EQ(info->deleteFromCallLog(), nullptr);
}

// The type comes from three fields at the time of the read: 1 for outgoing whatever happened, 2
// for incoming that ended without being accepted, 0 for other incoming calls. An incoming call
// thus changes from 0 to 2 when it ends unanswered.
TEST_F(CallInfoFacadeTest, TypesAndDatesFollowTheCall) {
    auto record = std::make_shared<CallInfo>();
    auto info = ZVMECallInfoImpl::CreateFromCallInfo(record, context);
    struct Step {
        const char* name;
        bool outbound;
        // A default NtpTime stands for an event that hasn't happened and must read as no date, not
        // as 1970.
        NtpTime accept;
        NtpTime end;
        int type;
        const char* acceptTime;
        const char* endTime;
    };
    const Step steps[] = {
        {"outgoing, ringing", true, {}, {}, 1, "none", "none"},
        {"outgoing, ended unanswered", true, {}, At1970(100), 1, "none", "100"},
        {"incoming, ringing", false, {}, {}, 0, "none", "none"},
        {"incoming, answered", false, At1970(50), {}, 0, "50", "none"},
        {"incoming, answered and ended", false, At1970(50), At1970(100), 0, "50", "100"},
        {"incoming, ended unanswered", false, {}, At1970(100), 2, "none", "100"},
    };
    // One record and one facade object serve all the steps. Each step sets all three fields, so
    // nothing carries over from the step before.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        record->outbound = step.outbound;
        record->acceptTime = step.accept;
        record->endTime = step.end;
        EXPECT_EQ(info->type(), step.type);
        EXPECT_EQ(Date(info->acceptTime()), step.acceptTime);
        EXPECT_EQ(Date(info->endTime()), step.endTime);
    }
    // Whole seconds; a time below the NTP offset counts from 1970.
    record->startTime = At1970(1700000000, 0xFFFFFFFFu);
    EXPECT_EQ(Date(info->startTime()), "1700000000");
    // 86400 is less than 2208988800, so nothing is subtracted and it is read as Unix seconds.
    // At1970(100) is 2208988900, above the offset, and reads as 100.
    record->startTime = NtpTime(86400, 0);
    EXPECT_EQ(Date(info->startTime()), "86400");

    // The factory turns a null record into a null object, unlike the constructor, which builds an
    // object that gives empty answers.
    EXPECT_EQ(ZVMECallInfoImpl::CreateFromCallInfo(nullptr, context), nullptr);
    // Compares the address of the engine record, so the bare pointer is enough; null never
    // matches.
    EXPECT_TRUE(info->isImplementedBy(record.get()));
    EXPECT_FALSE(info->isImplementedBy(nullptr));
    // rfind with position 0 can match at the start alone, so this is a prefix test. The text goes
    // on with the record's address, which differs between runs.
    EXPECT_EQ(info->description().rfind("Class: ZVMECallInfoImpl, Superclass: ZVMEObject, "
                                        "Implementor: name=EndpointObject::CallInfo, ptr=",
                                        0),
              0u);
}

// Both objects are made while the record is still blank and the values are filled in afterwards,
// so a facade that copied them at creation would fail.
TEST_F(CallInfoFacadeTest, SignalingValuesAreTheRecordsOnEachRead) {
    auto record = std::make_shared<CallInfo>();
    auto info = ZVMECallInfoImpl::CreateFromCallInfo(record, context);
    auto first = info->signalingInfo();
    auto second = info->signalingInfo();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);  // new objects over one sub-record
    EXPECT_TRUE(first->isImplementedBy(record->signalingInfo.get()));
    EXPECT_EQ(first->SIPInviteWarningCode(), 0);

    // A reference into the record itself: the writes below change what `first` and `second` read.
    auto& s = *record->signalingInfo;
    s.inviteResponseCode = 488;
    s.inviteResponseMessage = "Not Acceptable Here";
    s.warningCode = 399;
    s.warningHost = "gw.example.org";
    // C3 A9 is a valid two-byte character and must pass unchanged. 80 is a continuation byte with
    // nothing before it, so U+FFFD takes its place.
    s.warningMessage = "No \xC3\xA9 codec \x80";
    // Several header values share one string, parted by CR LF, and the getter must hand it over
    // whole.
    s.sipRoute = "<sip:p1.example.org;lr>\r\n<sip:p2.example.org;lr>";
    s.sipVias = "SIP/2.0/UDP a\r\nSIP/2.0/UDP b";
    s.remoteSipServer = "Acme/1.0";
    s.remoteSipUserAgent = "baresip\r\nlibre";
    s.iceIsControlling = true;
    s.iceIsActive = true;
    for (const auto& object : {first, second}) {
        EXPECT_EQ(object->SIPInviteResponseCode(), 488);
        EXPECT_EQ(object->SIPInviteResponseMessage(), "Not Acceptable Here");
        EXPECT_EQ(object->SIPInviteWarningCode(), 399);
        EXPECT_EQ(object->SIPInviteWarningHost(), "gw.example.org");
        EXPECT_EQ(object->SIPInviteWarningMessage(), "No \xC3\xA9 codec \xEF\xBF\xBD");
        EXPECT_EQ(object->SIPRoute(), "<sip:p1.example.org;lr>\r\n<sip:p2.example.org;lr>");
        EXPECT_EQ(object->SIPVias(), "SIP/2.0/UDP a\r\nSIP/2.0/UDP b");
        EXPECT_EQ(object->remoteSIPServer(), "Acme/1.0");
        EXPECT_EQ(object->remoteSIPUserAgent(), "baresip\r\nlibre");
        EXPECT_TRUE(object->iceIsControlling());
        EXPECT_TRUE(object->iceIsActive());
    }
    // Codes are unsigned 32-bit values widened.
    s.warningCode = -1;
    EXPECT_EQ(first->SIPInviteWarningCode(), 4294967295);

    // An object over no record is a valid object: each getter gives its empty value and none may
    // dereference the null.
    auto gone = std::make_shared<ZVMECallSignalingInfoImpl>(nullptr, context);
    EXPECT_EQ(gone->SIPInviteResponseCode(), 0);
    EXPECT_EQ(gone->SIPRoute(), "");
    EXPECT_FALSE(gone->iceIsActive());
}

// ---- media

TEST_F(CallInfoFacadeTest, MediaGettersReadTheirFieldsLive) {
    // Checks that each getter reads its own field and reads it anew each time. Neighbouring fields
    // get different values, such as capture width 1280 and playback width 640, so a mix-up would
    // show.
    auto record = std::make_shared<CallInfo>();
    // The call's facade object is a temporary that dies at the end of this statement; the media
    // object must go on working without it.
    auto media = ZVMECallInfoImpl::CreateFromCallInfo(record, context)->mediaInfo();
    ASSERT_NE(media, nullptr);
    // A call without video.
    EXPECT_EQ(media->videoCaptureDevice(), "");
    EXPECT_EQ(media->videoPlaybackWidth(), 0);
    EXPECT_EQ(media->videoCaptureCurrentRate(), 0);

    auto& m = *record->mediaInfo;
    m.audioCaptureDevice = "Null Input";
    m.audioTransmitSamplingRate = 48000;
    m.AECResets = 3;
    m.micAudioLevel = -12.5;
    m.videoCaptureDeviceStatus = 3;
    m.videoCaptureFormat = "YUY2";
    m.videoCaptureWidth = 1280;
    m.videoPlaybackWidth = 640;
    m.videoTransmitHeight = -1;  // the largest unsigned 32-bit value
    // 29.97 has no exact binary form, so the exact comparison below holds only if the value stays
    // a double all the way.
    m.videoPlaybackAverageRate = 29.97;
    m.presentationVideoPlaybackMethod = "GL";
    m.presentationVideoTransmitWidth = 1920;
    m.transmitResolutionConstraint = 2;
    m.receiveResolutionConstraint = 5;
    // Set by enumerator but compared as 5 and 4 below, which pins the numbers the application
    // sees. Reordering the engine's enums would break that.
    m.videoReceptionStatus = MEVRS_IntraFrameMissing;
    m.audioReceptionStatus = MEARS_HighPacketLoss;
    EXPECT_EQ(media->audioCaptureDevice(), "Null Input");
    EXPECT_EQ(media->audioTransmitSamplingRate(), 48000);
    EXPECT_EQ(media->AECResets(), 3);
    EXPECT_EQ(media->micAudioLevel(), -12.5);
    EXPECT_EQ(media->videoCaptureDeviceStatus(), 3);
    EXPECT_EQ(media->videoCaptureFormat(), "YUY2");
    EXPECT_EQ(media->videoCaptureWidth(), 1280);
    EXPECT_EQ(media->videoPlaybackWidth(), 640);
    EXPECT_EQ(media->videoTransmitHeight(), 4294967295);
    EXPECT_EQ(media->videoPlaybackAverageRate(), 29.97);
    EXPECT_EQ(media->presentationVideoPlaybackMethod(), "GL");
    EXPECT_EQ(media->presentationVideoTransmitWidth(), 1920);
    EXPECT_EQ(media->transmitResolutionConstraint(), 2);
    EXPECT_EQ(media->receiveResolutionConstraint(), 5);
    // The presentation getters give the same 2 and 5 as the two above, though no presentation
    // constraint was set: both pairs answer from the same two fields.
    EXPECT_EQ(media->presentationTransmitResolutionConstraint(), 2);
    EXPECT_EQ(media->presentationReceiveResolutionConstraint(), 5);
    EXPECT_EQ(media->videoReceptionStatus(), 5);
    EXPECT_EQ(media->audioReceptionStatus(), 4);
    // The next collection's values, on the same object.
    m.videoPlaybackWidth = 1280;
    EXPECT_EQ(media->videoPlaybackWidth(), 1280);

    // Without a record the width that read 4294967295 above is 0, text is empty and the level is
    // 0.
    auto none = std::make_shared<ZVMECallMediaInfoImpl>(nullptr, context);
    EXPECT_EQ(none->audioCaptureDevice(), "");
    EXPECT_EQ(none->videoTransmitHeight(), 0);
    EXPECT_EQ(none->micAudioLevel(), 0);
    EXPECT_EQ(ZVMECallMediaInfoImpl::CreateFromCallMediaInfo(nullptr, context), nullptr);
}

TEST_F(CallInfoFacadeTest, MediaGettersTraceTheirNames) {
    auto media = ZVMECallMediaInfoImpl::CreateFromCallMediaInfo(
        std::make_shared<EndpointObject::MediaInfo>(), context);
    // Opened after the object exists, so the two reads below are what it is there to record.
    zor::log::test::RootCapture capture("facade-mediainfo");
    (void)media->videoTransmitWidth();
    (void)media->presentationReceiveResolutionConstraint();
    const std::vector<std::string> traces =
        facade::test::TraceRecords(capture, "EndpointObject::MediaInfo");
    // The list is compared whole, so it checks order as well: one trace for each read, in the
    // order of the calls, with the getter's own name in it.
    EXPECT_EQ(traces, (std::vector<std::string>{
                          "-[ZVMECallMediaInfoImpl videoTransmitWidth]",
                          "-[ZVMECallMediaInfoImpl presentationReceiveResolutionConstraint]"}));
}

// ---- RTP

// Audio, an uninitialized video, two multistream videos, FECC, BFCP, text.
std::shared_ptr<RTPInfo> Streams() {
    // The rows are out of order on purpose, text first and multistream index 1 before index 0, so
    // a walk that merely kept the order of insertion would fail.
    auto info = std::make_shared<RTPInfo>();
    const struct {
        zor::medialib::MediaStreamType type;
        int index;
        bool initialized;
    } rows[] = {{zor::medialib::MEDIA_STREAM_TEXT, 0, true},
                {zor::medialib::MEDIA_STREAM_AUDIO, 0, true},
                {zor::medialib::MEDIA_STREAM_VIDEO, 0, false},
                {zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO, 1, true},
                {zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO, 0, true},
                {zor::medialib::MEDIA_STREAM_FECC, 0, true},
                {zor::medialib::MEDIA_STREAM_BFCP, 0, true}};
    for (const auto& row : rows) {
        auto stream = std::make_shared<RTPStreamInfo>(row.type, row.index);
        stream->initialized = row.initialized;
        // Gives each row a port that identifies it in the expected texts: 20000 plus twice the
        // kind's number plus 10 for each index. The two multistream videos get 20010 and 20020.
        // All values fit 16 bits, so the cast loses nothing.
        stream->localRTPPort = static_cast<std::uint16_t>(20000 + 2 * row.type + row.index * 10);
        info->SetItem(row.type, row.index, stream);
    }
    return info;
}

// Joins kind and local port of each stream with commas, so one string shows both which streams
// came and in what order. Entries must not be null.
std::string Kinds(const std::vector<std::shared_ptr<ZVMECallRTPStreamInfo>>& streams) {
    std::string text;
    for (const auto& stream : streams) {
        text += (text.empty() ? "" : ",") + stream->mediaType() + ":" +
                std::to_string(stream->localRTPPort());
    }
    return text;
}

// Counting, the walk, the index and the key must agree on one set of streams: the initialized
// ones, ordered by kind and then by index.
TEST_F(CallInfoFacadeTest, StreamsAreCountedFoundAndWalkedInKindOrder) {
    auto record = std::make_shared<CallInfo>();
    record->rtpInfo = Streams();
    auto rtp = ZVMECallInfoImpl::CreateFromCallInfo(record, context)->RTPInfo();
    ASSERT_NE(rtp, nullptr);
    // Seven rows less the video that isn't initialized.
    EXPECT_EQ(rtp->count(), 6u);
    EXPECT_EQ(Kinds(rtp->allObjects()),
              "audio:20002,FECC:20008,multistream video:20010,multistream video:20020,"
              "BFCP:20014,text:20016");
    std::vector<std::shared_ptr<ZVMECallRTPStreamInfo>> byIndex;
    for (std::uint64_t i = 0; i < rtp->count(); ++i) {
        // An old error is put in first, to show that a successful call sets it back to null. A
        // caller may then test the error alone, even with a variable used before.
        ZVMEErrorPtr error = std::make_shared<const ZVMEError>(5, nullptr, 0, "stale");
        byIndex.push_back(rtp->objectAtIndex(i, &error));
        EXPECT_EQ(error, nullptr);
    }
    // Index i must mean the same stream as place i of allObjects, or the two ways of looping would
    // differ.
    EXPECT_EQ(Kinds(byIndex), Kinds(rtp->allObjects()));

    const struct {
        std::optional<std::string> key;
        const char* found;
        const char* error;
    } keys[] = {
        {"audio", "audio:20002", "ok"},
        {"AUDIO", "audio:20002", "ok"},
        {"Multistream Video", "multistream video:20010", "ok"},
        {"fecc", "FECC:20008", "ok"},
        {"bfcp", "BFCP:20014", "ok"},
        {"TEXT", "text:20016", "ok"},
        {"video", "", "ok"},            // not initialized
        {"secondary video", "", "ok"},  // no row
        {"speech", "", "ok"},           // no kind
        {"", "", "ok"},
        {std::nullopt, "", "error 0"},
    };
    // A key that matches nothing gives a null stream with no error; only an absent key is an
    // error. When a kind has several streams, the one with index 0 is found: port 20010 rather
    // than 20020.
    for (const auto& key : keys) {
        SCOPED_TRACE(key.key.value_or("nil"));
        ZVMEErrorPtr error = std::make_shared<const ZVMEError>(5, nullptr, 0, "stale");
        auto stream = rtp->objectForKey(key.key, &error);
        EXPECT_EQ(stream ? Kinds({stream}) : "", key.found);
        EXPECT_EQ(Describe(error), key.error);
    }
    ZVMEErrorPtr error;
    EXPECT_EQ(rtp->objectForKey(std::nullopt, &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->description(), "no key was given");
    // With six streams the valid indexes are 0 to 5, so 6 is the first to be refused. `Describe`
    // shows the bare "error 0"; the reason has to be read from description().
    EXPECT_EQ(rtp->objectAtIndex(6, &error), nullptr);
    EXPECT_EQ(Describe(error), "error 0");
    EXPECT_EQ(error->description(), "the index is not below the count");
    // 2^32 has all its low 32 bits clear. Narrowed to 32 bits it would become index 0 and return
    // the audio stream.
    EXPECT_EQ(rtp->objectAtIndex(1ull << 32, &error), nullptr);  // not cut to 0
    EXPECT_EQ(Describe(error), "error 0");

    // A loop walks one snapshot: a stream added meanwhile is not in it.
    auto snapshot = rtp->allObjects();
    auto video = std::make_shared<RTPStreamInfo>(zor::medialib::MEDIA_STREAM_VIDEO, 0);
    // Without this flag the new row would stay uncounted, as the video in `Streams` was. It takes
    // that row's place at index 0, and the count goes from 6 to 7.
    video->initialized = true;
    record->rtpInfo->SetItem(zor::medialib::MEDIA_STREAM_VIDEO, 0, video);
    EXPECT_EQ(snapshot.size(), 6u);
    EXPECT_EQ(rtp->count(), 7u);
    // Passing no error pointer is allowed. The same kind found nothing earlier, so the lookup
    // reads the table as it stands now.
    EXPECT_NE(rtp->objectForKey(std::string("VIDEO"), nullptr), nullptr);

    // A renegotiation resets records in place: objects keep working.
    record->rtpInfo->Reset();
    EXPECT_EQ(rtp->count(), 0u);
    // The kind survives the reset while the figures go back to 0, so an object held by the
    // application still says what it is but no longer has a port.
    EXPECT_EQ(snapshot[0]->mediaType(), "audio");
    EXPECT_EQ(snapshot[0]->localRTPPort(), 0);

    // Over no table at all even a valid key is an error, whereas a live table that lacks the kind
    // answers null without one.
    auto none = std::make_shared<ZVMECallRTPInfoImpl>(nullptr, context);
    EXPECT_EQ(none->count(), 0u);
    EXPECT_TRUE(none->allObjects().empty());
    EXPECT_EQ(none->objectForKey(std::string("audio"), &error), nullptr);
    EXPECT_EQ(Describe(error), "error 0");
    EXPECT_EQ(none->objectAtIndex(0, &error), nullptr);
    EXPECT_EQ(Describe(error), "error 0");
    EXPECT_EQ(none->callQuality(), 0);
}

// Each name serves both as the key that finds the stream and as the text mediaType gives back, so
// it has to match in both directions.
TEST_F(CallInfoFacadeTest, StreamKindNamesAndTheirMediaTOS) {
    // Without process networking every TOS is 0.
    const struct {
        zor::medialib::MediaStreamType type;
        const char* name;
    } kinds[] = {
        {zor::medialib::MEDIA_STREAM_AUDIO, "audio"},
        {zor::medialib::MEDIA_STREAM_VIDEO, "video"},
        {zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, "secondary video"},
        {zor::medialib::MEDIA_STREAM_FECC, "FECC"},
        {zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO, "multistream video"},
        {zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO, "multistream outgoing video"},
        {zor::medialib::MEDIA_STREAM_BFCP, "BFCP"},
        {zor::medialib::MEDIA_STREAM_TEXT, "text"}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // A table of its own for each kind, so the lookup can't succeed by finding a stream from
        // an earlier turn.
        auto info = std::make_shared<RTPInfo>();
        auto record = std::make_shared<RTPStreamInfo>(kind.type, 0);
        record->initialized = true;
        info->SetItem(kind.type, 0, record);
        auto rtp = ZVMECallRTPInfoImpl::CreateFromCallRTPInfo(info, context);
        auto stream = rtp->objectForKey(std::string(kind.name), nullptr);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->mediaType(), kind.name);
        EXPECT_EQ(stream->sendingMediaTOS(), 0);
        EXPECT_EQ(stream->sendingControlTOS(), 0);
    }
}

// Follows the figures from one stream record into its statistics objects, with the units and
// limits each total has to keep.
TEST_F(CallInfoFacadeTest, StreamFiguresAsTheRecordHoldsThem) {
    auto record = std::make_shared<RTPStreamInfo>(zor::medialib::MEDIA_STREAM_AUDIO, 0);
    record->remoteIP = "192.0.2.4";
    record->localRTCPPort = 40001;
    // The highest port. It would come out as -1 if the 16 bits were taken as signed.
    record->remoteRTPPort = 65535;
    record->remoteRTCPPort = 30001;
    record->currentSending->codec = "opus";
    record->currentSending->packetRate = 50;
    record->currentSending->wireDataRate = 36;
    record->currentReceiving->packetLossFraction = 0.25;
    record->currentReceiving->jitterBufferDelay = 12.5;
    auto stream = ZVMECallRTPStreamInfoImpl::CreateFromCallRTPStreamInfo(record, context);
    EXPECT_EQ(stream->remoteIP(), "192.0.2.4");
    EXPECT_EQ(stream->localRTCPPort(), 40001);
    EXPECT_EQ(stream->remoteRTPPort(), 65535);
    EXPECT_EQ(stream->remoteRTCPPort(), 30001);
    auto sending = stream->currentSending();
    ASSERT_NE(sending, nullptr);
    // Each call makes a new object over the same statistics record, so pointers can't be compared
    // to tell whether two objects show the same figures.
    EXPECT_NE(sending, stream->currentSending());
    EXPECT_EQ(sending->codec(), "opus");
    EXPECT_EQ(sending->packetRate(), 50);
    EXPECT_EQ(sending->wireDataRate(), 36);
    EXPECT_EQ(stream->currentReceiving()->packetLossFraction(), 0.25);
    EXPECT_EQ(stream->currentReceiving()->jitterBufferDelay(), 12.5);

    // Totals: the byte totals in whole KiB, never cut at 4 GiB.
    const struct {
        // 5000 is 4 * 1024 + 904 and reads as 4096; 1023 doesn't fill one KiB and reads as 0. 2^45
        // bytes are 2^35 KiB, so even the count of KiB must not be held in 32 bits.
        std::uint64_t bytes;
        std::uint64_t reported;
    } totals[] = {{0, 0},
                  {1023, 0},
                  {5000, 4096},
                  {(1ull << 32) + 5000, (1ull << 32) + 4096},
                  {1ull << 45, 1ull << 45}};
    for (const auto& total : totals) {
        SCOPED_TRACE(total.bytes);
        // Wire bytes are checked on the sending side and payload bytes on the receiving side, so
        // both byte totals go through the rounding.
        record->totalSending->SetWireByteTotal(total.bytes);
        record->totalReceiving->SetPayloadByteTotal(total.bytes);
        EXPECT_EQ(stream->totalSending()->wireBytes(), total.reported);
        EXPECT_EQ(stream->totalReceiving()->payloadBytes(), total.reported);
    }
    const struct {
        // A duration is a length of time, so the 1900 offset plays no part: 0x80000000 is half of
        // 2^32, which makes the first one 1.5 s.
        NtpTime time;
        double seconds;
    } durations[] = {{NtpTime(1, 0x80000000u), 1.5}, {NtpTime(0, 0), 0}, {NtpTime(3600, 0), 3600}};
    for (const auto& d : durations) {
        record->totalSending->duration = d.time;
        EXPECT_EQ(stream->totalSending()->duration(), d.seconds);
    }
    // The largest 32-bit count must come through as 4294967295 and not turn negative.
    record->totalSending->packets = 0xFFFFFFFFu;
    record->totalSending->droppedFrames = 7;
    record->totalSending->averageJitter = 3.25;
    EXPECT_EQ(stream->totalSending()->packets(), 4294967295u);
    EXPECT_EQ(stream->totalSending()->droppedFrames(), 7u);
    EXPECT_EQ(stream->totalSending()->averageJitter(), 3.25);

    // Absent statistics records give no object; objects over none answer 0.
    record->totalReceiving.reset();
    EXPECT_EQ(stream->totalReceiving(), nullptr);
    auto none = std::make_shared<ZVMECallRTPTotalInfoImpl>(nullptr, context);
    EXPECT_EQ(none->wireBytes(), 0u);
    EXPECT_EQ(none->duration(), 0);
    EXPECT_EQ(none->codec(), "");
    auto noStream = std::make_shared<ZVMECallRTPStreamInfoImpl>(nullptr, context);
    EXPECT_EQ(noStream->mediaType(), "");
    EXPECT_EQ(noStream->currentSending(), nullptr);
}

// The part records and the stream table: their reads cannot fail, so
// "engine false" and the exceptions have no case; each answers its record's
// value, and its empty value without a record or once the root is gone.
TEST_F(CallInfoFacadeTest, PartObjectsAnswerTheirEmptyValuesWithoutRecordOrRoot) {
    // Three cases in place of the file's six, in the order of `expected` below.
    enum { kNormal, kNoRecord, kRootGone };
    struct Row {
        const char* name;
        // Each function builds its object with the constructor, not the factory, because the
        // factories give null for a null record and there would be nothing left to ask.
        std::string (*run)(const std::shared_ptr<CallInfo>&,
                           const std::shared_ptr<const facade::FacadeContext>&);
        const char* expected[3];
    };
    using Context = std::shared_ptr<const facade::FacadeContext>;
    const Row rows[] = {
        {"SIPInviteResponseCode",
         [](const std::shared_ptr<CallInfo>& r, const Context& c) {
             return std::to_string(
                 std::make_shared<ZVMECallSignalingInfoImpl>(r ? r->signalingInfo : nullptr, c)
                     ->SIPInviteResponseCode());
         },
         {"486", "0", "0"}},
        {"SIPInviteResponseMessage",
         [](const std::shared_ptr<CallInfo>& r, const Context& c) {
             return std::make_shared<ZVMECallSignalingInfoImpl>(r ? r->signalingInfo : nullptr, c)
                 ->SIPInviteResponseMessage();
         },
         {"Busy Here", "", ""}},
        {"audioCaptureDevice",
         [](const std::shared_ptr<CallInfo>& r, const Context& c) {
             return std::make_shared<ZVMECallMediaInfoImpl>(r ? r->mediaInfo : nullptr, c)
                 ->audioCaptureDevice();
         },
         {"Null Input", "", ""}},
        {"videoCaptureWidth",
         [](const std::shared_ptr<CallInfo>& r, const Context& c) {
             return std::to_string(
                 std::make_shared<ZVMECallMediaInfoImpl>(r ? r->mediaInfo : nullptr, c)
                     ->videoCaptureWidth());
         },
         {"1280", "0", "0"}},
        {"count",
         [](const std::shared_ptr<CallInfo>& r, const Context& c) {
             return std::to_string(
                 std::make_shared<ZVMECallRTPInfoImpl>(r ? r->rtpInfo : nullptr, c)->count());
         },
         {"6", "0", "0"}},
        {"objectAtIndex:error:",
         [](const std::shared_ptr<CallInfo>& r, const Context& c) {
             // Starts as null, which `Describe` shows as "ok"; the answer thus carries both the
             // object and the error of one call.
             ZVMEErrorPtr error;
             auto found = std::make_shared<ZVMECallRTPInfoImpl>(r ? r->rtpInfo : nullptr, c)
                              ->objectAtIndex(0, &error);
             return std::string(found ? "object " : "null ") + Describe(error);
         },
         {"object ok", "null error 0", "null error 0 \"engine terminated\""}},
        {"objectForKey:error:",
         [](const std::shared_ptr<CallInfo>& r, const Context& c) {
             ZVMEErrorPtr error;
             auto found = std::make_shared<ZVMECallRTPInfoImpl>(r ? r->rtpInfo : nullptr, c)
                              ->objectForKey(std::string("Audio"), &error);
             return std::string(found ? "object " : "null ") + Describe(error);
         },
         {"object ok", "null error 0", "null error 0 \"engine terminated\""}},
        {"allObjects",
         [](const std::shared_ptr<CallInfo>& r, const Context& c) {
             return std::to_string(
                 std::make_shared<ZVMECallRTPInfoImpl>(r ? r->rtpInfo : nullptr, c)
                     ->allObjects()
                     .size());
         },
         {"6", "0", "0"}},
        {"callQuality",
         [](const std::shared_ptr<CallInfo>& r, const Context& c) {
             return std::to_string(
                 std::make_shared<ZVMECallRTPInfoImpl>(r ? r->rtpInfo : nullptr, c)->callQuality());
         },
         {"42", "0", "0"}},
        {"remoteIP",
         [](const std::shared_ptr<CallInfo>& r, const Context& c) {
             // Stays null when there is no call record, so the stream object is built over
             // nothing, which is the case wanted.
             std::shared_ptr<RTPStreamInfo> record;
             if (r) {
                 r->rtpInfo->GetItem(std::string("audio"), record);
             }
             return std::make_shared<ZVMECallRTPStreamInfoImpl>(record, c)->remoteIP();
         },
         {"192.0.2.4", "", ""}},
        {"totalSending",
         [](const std::shared_ptr<CallInfo>& r, const Context& c) {
             std::shared_ptr<RTPStreamInfo> record;
             if (r) {
                 r->rtpInfo->GetItem(std::string("audio"), record);
             }
             return std::string(
                 std::make_shared<ZVMECallRTPStreamInfoImpl>(record, c)->totalSending() ? "object"
                                                                                        : "null");
         },
         {"object", "null", "null"}},
        {"wireBytes",
         [](const std::shared_ptr<CallInfo>& r, const Context& c) {
             std::shared_ptr<RTPStreamInfo> record;
             if (r) {
                 r->rtpInfo->GetItem(std::string("audio"), record);
             }
             // The record was given 5000 bytes, which come back as four whole KiB, 4096.
             return std::to_string(std::make_shared<ZVMECallRTPTotalInfoImpl>(
                                       record ? record->totalSending : nullptr, c)
                                       ->wireBytes());
         },
         {"4096", "0", "0"}},
        {"packetRate",
         [](const std::shared_ptr<CallInfo>& r, const Context& c) {
             std::shared_ptr<RTPStreamInfo> record;
             if (r) {
                 r->rtpInfo->GetItem(std::string("audio"), record);
             }
             // std::to_string prints a double with six decimals, hence "50.000000" in the row.
             return std::to_string(std::make_shared<ZVMECallRTPCurrentInfoImpl>(
                                       record ? record->currentSending : nullptr, c)
                                       ->packetRate());
         },
         {"50.000000", "0.000000", "0.000000"}},
    };
    for (const Row& row : rows) {
        for (int c : {kNormal, kNoRecord, kRootGone}) {
            SCOPED_TRACE(std::string(row.name) + ", case " + std::to_string(c));
            // A new context for each turn, since the last case marks its root as not alive and
            // that can't be allowed to reach the next row.
            facade::test::CaseContext each(queue);
            std::shared_ptr<CallInfo> record;
            if (c != kNoRecord) {
                record = std::make_shared<CallInfo>();
                record->rtpInfo = Streams();
                record->rtpInfo->callQuality = 42;
                std::shared_ptr<RTPStreamInfo> audio;
                // Hands out a pointer shared with the table, so the writes through `audio` change
                // the stream that the rows look up later.
                record->rtpInfo->GetItem(std::string("audio"), audio);
                audio->remoteIP = "192.0.2.4";
                audio->totalSending->SetWireByteTotal(5000);
                audio->currentSending->packetRate = 50;
                record->signalingInfo->inviteResponseCode = 486;
                record->signalingInfo->inviteResponseMessage = "Busy Here";
                record->mediaInfo->audioCaptureDevice = "Null Input";
                record->mediaInfo->videoCaptureWidth = 1280;
            }
            // Here the root is gone before `run` builds its object, the reverse of the order used
            // for the call record above: the object must be just as harmless when born late.
            if (c == kRootGone) {
                each.root.SetNotAlive();
            }
            EXPECT_EQ(row.run(record, each.context), row.expected[c]);
            context->Dispatcher()->SyncCall([] {});
        }
    }
}

// Application threads read the stream table and its figures while "DefDisp"
// renegotiates (resets and refills) and updates the records, as a call does.
TEST_F(CallInfoFacadeTest, ReadersOnApplicationThreadsMeetUpdatesOnTheEngineThread) {
    // Four readers make 200 rounds each while one more thread keeps changing the same records
    // through the dispatcher. The loops have no pauses, so reads and updates overlap as much as
    // the machine allows.
    auto record = std::make_shared<CallInfo>();
    record->rtpInfo = Streams();
    auto info = ZVMECallInfoImpl::CreateFromCallInfo(record, context);
    std::atomic<bool> stop{false};
    // Counts the readers that are done. The updating thread runs until it reaches 4, so updates go
    // on for as long as someone is reading.
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto rtp = info->RTPInfo();
                for (const auto& stream : rtp->allObjects()) {
                    // A stream reset meanwhile reads 0: never a torn value.
                    const std::uint64_t bytes = stream->totalSending()->wireBytes();
                    // Whole KiB make a multiple of 1024 whatever total was set last, and so does
                    // the 0 of a reset stream. A remainder would mean a value that was never
                    // stored.
                    EXPECT_EQ(bytes % 1024, 0u);
                    (void)stream->mediaType();
                }
                // The index equal to the count must be refused. That needs the count to hold
                // between the two calls: if it were read as 0 and the table filled before the
                // second call, index 0 would be found and no error set.
                ZVMEErrorPtr error;
                (void)rtp->objectAtIndex(rtp->count(), &error);
                EXPECT_NE(error, nullptr);
                (void)rtp->objectForKey(std::string("AUDIO"), nullptr);
                (void)info->mediaInfo()->videoPlaybackWidth();
            }
            ++finished;
        });
    }
    std::thread engine([&] {
        for (std::uint64_t n = 0; finished.load() < 4; ++n) {
            // Reset, refill and new totals are one job, so other work on the dispatcher sees the
            // table before or after it, never half filled. `record` may be captured by reference
            // because the call waits for the job.
            context->Dispatcher()->SyncCall([&record, n] {
                // Every third round, from round 0 on, starts with a reset; the rounds between only
                // update figures on the streams in place.
                if (n % 3 == 0) {
                    record->rtpInfo->Reset();
                }
                std::vector<std::shared_ptr<RTPStreamInfo>> streams;
                record->rtpInfo->get_all_streams_info(streams);
                std::shared_ptr<RTPStreamInfo> audio;
                record->rtpInfo->GetItem(std::string("audio"), audio);
                if (!audio) {
                    // Refilled as a new session's streams are.
                    auto refill = Streams();
                    refill->get_all_streams_info(streams);
                    for (const auto& s : streams) {
                        // Puts new stream records into the same table under their own kind and
                        // index. Objects the readers still hold keep the old records, which shared
                        // ownership keeps alive.
                        record->rtpInfo->SetItem(
                            static_cast<zor::medialib::MediaStreamType>(s->mediaType), s->index, s);
                    }
                }
                for (const auto& s : streams) {
                    // Grows by one byte a round, so the total is hardly ever a multiple of 1024
                    // itself and the readers' check depends on the rounding.
                    s->totalSending->SetWireByteTotal(5000 + n);
                }
                record->mediaInfo->videoPlaybackWidth = static_cast<std::int32_t>(n);
            });
        }
    });
    // All five threads use locals of this function by reference, so they must be joined before it
    // returns. The readers end by themselves, and their end is what lets the updating thread stop.
    for (auto& thread : threads) {
        thread.join();
    }
    engine.join();
    EXPECT_EQ(finished.load(), 4);
}

// ---- records the call log read back

struct StoredCallsTest : facade::test::ContextTest {
    // By the time the rows are written the log must have made its tables, since the script holds
    // nothing but inserts; so the log is started first.
    void SetUp() override {
        log->Start();
        // Writes three calls past the facade: an outgoing and an incoming one that were answered,
        // and an incoming one with accept 0. Ports derive from the id, so call 1 has local 4001
        // and remote 5001. A single transaction keeps a half-written set from being read.
        calllog::test::WriteCli(
            database,
            "BEGIN;"
            "INSERT INTO CallInfo(id, outbound, callID, start, accept, finish) VALUES "
            "(1, 1, 'out-1', 100.0, 103.0, 160.0), (2, 0, 'in-2', 200.0, 203.0, 260.0), "
            "(3, 0, 'in-3', 300.0, 0, 360.0);"
            "INSERT INTO SignalingInfo(call_id) SELECT id FROM CallInfo;"
            "INSERT INTO MediaInfo(call_id) SELECT id FROM CallInfo;"
            "INSERT INTO StreamInfo(call_id, stream_type, initialized, localPort, remoteHost, "
            "remotePort) SELECT id, 1, 1, 4000 + id, '192.0.2.9', 5000 + id FROM CallInfo;"
            // The audio stream's four statistics rows (current receiving and
            // sending, total receiving and sending).
            "INSERT INTO StatisticsInfo(call_id, type) SELECT id, 1 FROM CallInfo;"
            "INSERT INTO StatisticsInfo(call_id, type) SELECT id, 16777217 FROM CallInfo;"
            "INSERT INTO TotalStatisticsInfo(call_id, type) SELECT id, 65537 FROM CallInfo;"
            "INSERT INTO TotalStatisticsInfo(call_id, type, WireKBytes) SELECT id, 16842753, 5 "
            "FROM CallInfo;"
            "COMMIT;");
    }
    // Stops whichever log the member holds at that moment, so a test that replaces it has to leave
    // a started one behind.
    void TearDown() override {
        log->Terminate();
        facade::test::ContextTest::TearDown();
    }
    // Reads the file from outside the log, so it shows what was really stored. Trailing newlines
    // are cut to let the result compare with a plain literal.
    std::string Sql(const std::string& sql) const {
        std::string text = calllog::test::ReadOnlyCli(database, sql);
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return text;
    }
    // Saves a marker behind the jobs queued so far and waits for it.
    void Drain() {
        // The marker is a real call and stays in the table, so later queries over CallInfo return
        // it as an extra row.
        auto marker = std::make_shared<CallInfo>();
        marker->callId = "marker";
        std::promise<bool> saved;
        // The completion refers to the local promise, which is valid because the next line waits
        // for it. A failed assertion there leaves this helper alone, not the test that called it.
        log->SaveOrUpdate(marker, 0, [&saved](bool ok, std::int64_t) { saved.set_value(ok); });
        ASSERT_TRUE(saved.get_future().get());
    }
    // Must stay the first member: the database path and the settings are made from it, and the log
    // from those. Destruction runs the other way, so the log is gone before the directory.
    zor::test::TempDir dir;
    std::string database = dir.Path("CallLog.db");
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.json"))
            .CreateSubkeySettingsIO("CallLog");
    std::shared_ptr<calllog::CallLog> log =
        std::make_shared<calllog::CallLog>(database, settings, false);
};

// Goes the whole way round: rows written by hand are read through the facade, changed through it,
// and read again from the file.
TEST_F(StoredCallsTest, MetadataAndDeletionReachTheRows) {
    auto callLog = ZVMECallLogImpl::CreateFromCallLog(log, context);
    const auto calls = callLog->query(0, 0, nullptr);
    ASSERT_EQ(calls.size(), 3u);
    std::string types;
    for (const auto& call : calls) {
        types += std::to_string(call->type());
    }
    // In order of id: outgoing is 1, incoming and answered is 0, incoming and never accepted is 2.
    EXPECT_EQ(types, "102");
    // The stored accept time 0 must read as no date rather than as 1970.
    EXPECT_EQ(Date(calls[2]->acceptTime()), "none");
    EXPECT_EQ(calls[0]->RTPInfo()->count(), 1u);
    auto audio = calls[0]->RTPInfo()->objectForKey(std::string("Audio"), nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->mediaType(), "audio");
    EXPECT_EQ(audio->localRTPPort(), 4001);
    EXPECT_EQ(audio->remoteIP(), "192.0.2.9");
    EXPECT_EQ(audio->remoteRTPPort(), 5001);
    // The row holds 5 in WireKBytes, and 5 * 1024 is 5120.
    EXPECT_EQ(audio->totalSending()->wireBytes(), 5120u);

    // The literal is split before the e, which is a hex digit and would otherwise join the escape
    // \x9F.
    calls[0]->setMetaData(
        std::string("Gr\xC3\xBC\xC3\x9F"
                    "e"));
    calls[1]->setSynchronizationPending(true);
    ASSERT_EQ(calls[2]->deleteFromCallLog(), nullptr);
    // The changes above may still be queued in the log. Reading the file before the marker is
    // saved could show the old rows.
    Drain();
    // Call 3 is gone, call 2 has no text but its pending flag, and the last row is the one `Drain`
    // saved.
    EXPECT_EQ(Sql("select callID, metaData, synchronizationPending from CallInfo order by id;"),
              "out-1|Gr\xC3\xBC\xC3\x9F"
              "e|0\nin-2||1\nmarker||0");
    // The deletion must take the call's stream rows along, or they would stay behind with no call
    // to belong to.
    EXPECT_EQ(Sql("select count(*) from StreamInfo where call_id = 3;"), "0");
    EXPECT_EQ(calls[0]->metaData(),
              "Gr\xC3\xBC\xC3\x9F"
              "e");

    // A closed call log refuses the deletion.
    log->Terminate();
    // Never started, so it turns the deletion down, and the facade reports this with the same bare
    // "error 0" as the fake's false answer. It outlives `record`, which points at it without
    // owning it.
    auto closed = std::make_shared<calllog::CallLog>(database, settings, true);
    auto record = FullRecord(closed.get());
    EXPECT_EQ(Describe(ZVMECallInfoImpl::CreateFromCallInfo(record, context)->deleteFromCallLog()),
              "error 0");
    // Puts a running log back in the member for `TearDown`, which terminates it.
    log = std::make_shared<calllog::CallLog>(database, settings, false);
    log->Start();
}

// ---- with the engine's networking

TEST(CallRTPStreamTOSTest, MediaAndControlTOSFollowTheNetworkingSettings) {
    // Builds a whole engine instead of using the fixture, because the TOS values come from the
    // engine's networking; over the fixture's context each of them reads 0.
    auto queue = std::make_shared<ZVMEMainQueue>();
    auto root = newZVMEMediaEngine(queue);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->initialize("CallRTPStreamTOS"), nullptr);
    auto endpoint = root->endpoint();
    ASSERT_NE(endpoint, nullptr);
    auto networking = endpoint->networking();
    ASSERT_NE(networking, nullptr);
    // Three different numbers for audio, video and control, so the checks below can tell which
    // setting each kind of stream uses.
    ASSERT_EQ(networking->setRTP(std::nullopt, std::nullopt, std::nullopt, 184, 136, 46), nullptr);
    // Taken from the real endpoint, so that stream objects made by hand still reach this engine's
    // networking.
    auto context = std::dynamic_pointer_cast<ZVMEEndpointImpl>(endpoint)->Context();
    const struct {
        zor::medialib::MediaStreamType type;
        std::int64_t media;
    } kinds[] = {{zor::medialib::MEDIA_STREAM_AUDIO, 184},
                 {zor::medialib::MEDIA_STREAM_VIDEO, 136},
                 {zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, 136},
                 {zor::medialib::MEDIA_STREAM_FECC, 0},
                 {zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO, 136},
                 {zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO, 136},
                 {zor::medialib::MEDIA_STREAM_BFCP, 0},
                 {zor::medialib::MEDIA_STREAM_TEXT, 0}};
    // The four video kinds share the video value. FECC, BFCP and text have no media value and give
    // 0, yet their control TOS is 46 like the others'.
    for (const auto& kind : kinds) {
        SCOPED_TRACE(EndpointObject::StreamName(kind.type));
        auto stream = ZVMECallRTPStreamInfoImpl::CreateFromCallRTPStreamInfo(
            std::make_shared<RTPStreamInfo>(kind.type, 0), context);
        EXPECT_EQ(stream->sendingMediaTOS(), kind.media);
        EXPECT_EQ(stream->sendingControlTOS(), 46);
    }
    // Read again on each call: a new setting shows at once.
    auto audio = ZVMECallRTPStreamInfoImpl::CreateFromCallRTPStreamInfo(
        std::make_shared<RTPStreamInfo>(zor::medialib::MEDIA_STREAM_AUDIO, 0), context);
    ASSERT_EQ(networking->setRTP(std::nullopt, std::nullopt, std::nullopt, 46, std::nullopt,
                                 std::nullopt),
              nullptr);
    // Compared with the networking object as well as with the number, so the two facades are shown
    // to agree on the new setting. The same stream object read 184 as its source before the
    // change.
    EXPECT_EQ(audio->sendingMediaTOS(), networking->audioTOS());
    EXPECT_EQ(audio->sendingMediaTOS(), 46);
    // The objects that lead to the engine are let go before the root itself. One kept back, the
    // context included, could hold parts of the engine alive past this point.
    audio.reset();
    context.reset();
    networking.reset();
    endpoint.reset();
    root.reset();
    // Runs what the release left on the main queue, which nobody else serves here, before the wait
    // for the engine's threads to end; a thread left over could disturb the tests that follow.
    queue->RunPending();
    EXPECT_TRUE(facade::test::WaitForNoEngineThread(std::chrono::seconds(20)));
}

}  // namespace
