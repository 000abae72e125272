// The call-center controller's tables without an engine: the error texts of
// call-state events by reason code, SIP result and warning, the errors of the
// engine's other notifications and of failed sessions, the registration and
// new-call states, placing a call, and the waiting incoming call's answers.
// Texts are compared by key (no catalog installed) except in the catalog row.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/ZVCall.h"
#include "App/Bridge/ZVCallCenter.h"
#include "App/Bridge/ZVCallSession.h"
#include "App/Bridge/ZVEngineNotifications.h"
#include "App/Bridge/ZVSIPService.h"
#include "BridgeTestEngine.h"
#include "Call/CallCenterController.h"
#include "Call/CallSessionController.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/NotificationCenter.h"
#include "EnglishCatalog.h"

namespace orvo {
namespace {

using test::drainPosted;
using Strings = std::vector<std::string>;

// Sorts what the controller tells into separate lists, so that a table can compare one kind and
// ignore the rest. The table loops either empty a list before each row or use a new observer for
// it, so a count of one means this row's cause was told exactly once.
struct Heard final : CallCenterObserver {
    void callCenterDidReceiveError(CallCenterController&, const AppError& error) override {
        errors.push_back(error);
    }
    void callCenterSipRegistrationStateDidChange(CallCenterController&, int state, int reason,
                                                 long response) override {
        registrations.push_back({state, reason, response});
    }
    void callCenterDidStartWaitingForIncomingCallAnswer(CallCenterController&,
                                                        const IncomingCallInfo& info) override {
        events.push_back("waiting");
        infos.push_back(info);
    }
    void callCenterDidFailWaitingForIncomingCallAnswer(CallCenterController&) override {
        events.push_back("failed");
    }
    void callCenterWillOpenSession(CallCenterController& c) override {
        // Asks the controller back during the call, which checks an order: the session's
        // controller must already be there when observers hear of the opening. If it came later,
        // the event would read "open without controller" and the tables expecting "open" would
        // fail.
        events.push_back(c.callSessionController() ? "open" : "open without controller");
    }
    struct Registration {
        int state;
        int reason;
        long response;
        // The defaulted comparison lets whole lists of registrations be compared at once, which
        // checks their number and order too.
        bool operator==(const Registration&) const = default;
    };
    std::vector<AppError> errors;
    std::vector<Registration> registrations;
    std::vector<IncomingCallInfo> infos;
    Strings events;
};

// Posts to the shared center, so each controller that is set up at that moment can hear it. The
// sender matters for call-state changes, which are matched by the call object that sent them; the
// other notifications here leave it null, apart from a session's change of state.
void post(const char* name, const QVariantMap& info = {}, QObject* sender = nullptr) {
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name), sender, info);
}

// The short heading of an error. A missing entry gives an empty string, so it shows up as a
// mismatch in the comparison.
QString caption(const AppError& e) {
    return e.userInfo.value(QString::fromLatin1(kLocalizedDescriptionKey)).toString();
}

// The longer explanation of an error, kept under another key than the heading. The tables check
// both, since one heading is shared by many explanations.
QString text(const AppError& e) {
    return e.userInfo.value(QStringLiteral("NSLocalizedFailureReason")).toString();
}

// A room in a call whose call never reports an end of its own.
struct OpenRoom final : ZVCallRoom {
    // Returns the same object each time. That matters because tests post with this pointer as the
    // sender, and it has to equal the one reached through the session.
    std::shared_ptr<ZVCall> call() const override { return call_; }
    std::shared_ptr<ZVConference> conference() const override { return nullptr; }
    bool inCall() const override { return true; }
    // Held weakly, so the room does not keep its delegate alive; once the delegate is gone,
    // delegate() gives null.
    void setDelegate(std::weak_ptr<ZVCallRoomDelegate> d) override { delegate_ = std::move(d); }
    std::shared_ptr<ZVCallRoomDelegate> delegate() const override { return delegate_.lock(); }
    // Each room makes its own call, so two sessions on two rooms have different senders.
    std::shared_ptr<ZVCall> call_ = std::make_shared<ZVCall>(nullptr);
    std::weak_ptr<ZVCallRoomDelegate> delegate_;
};

// A controller set up with no engine behind it. Tests drive it by posting notifications or by
// calling the methods a call center would call, then drain the posted work and read what the
// observer kept.
class CallCenterTables : public ::testing::Test {
protected:
    void SetUp() override {
        controller_.setupWithEngine(nullptr);
        controller_.addObserver(heard_);
    }

    // Declared before the controller because members are built in this order and the controller is
    // constructed from the clock.
    ManualAppClock clock_;
    CallCenterController controller_{clock_};
    std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
};

// The two headings the reason tables choose between, as translation keys. With no catalog
// installed, looking up a key gives the key itself, so the expected values are these names and not
// English sentences.
constexpr const char* W = "Warning_Caption_Text";
constexpr const char* A = "AbnormalCallTermination_Caption_Text";

// Every reason code, and reason 4 by SIP result code and warning.
TEST_F(CallCenterTables, CallStateErrorsByReasonAndSipCode) {
    // One event and the error it must give. The SIP code counts for reason 4: reason 1 with 486
    // stays silent, reason 4 with 486 is a rejected call. The warning then refines it: 486 with
    // warning 399 and "Conference is locked" gives the locked text, while 398 with the same words
    // falls back to the rejected one. For 403 the words "Presentation not allowed" count even with
    // warning code 0, and they win over the PIN text of a presentation-only session.
    const struct Row {
        int reason;
        qint64 sip;
        qint64 warningCode;
        const char* warning;
        bool presentationOnly;
        const char* caption;  // null: no error
        const char* text;
    } rows[] = {
        {0, 0, 0, "", false, nullptr, nullptr},
        {1, 486, 0, "", false, nullptr, nullptr},
        {2, 0, 0, "", false, nullptr, nullptr},
        {3, 0, 0, "", false, W, "KDCRC_InviteTimeout_Text"},
        {5, 0, 0, "", false, W, "KDCRC_NoConnection_Text"},
        {6, 0, 0, "", false, A, "KDCRC_InsufficientBandwidth_Text"},
        {7, 0, 0, "", false, W, "KDCRC_CallToSelfRefused_Text"},
        {8, 0, 0, "", false, W, "KDCRC_DNSLookupFailed_Text"},
        {9, 0, 0, "", false, W, "KDCRC_TransferReferTimeout_Text"},
        {10, 0, 0, "", false, A, "KDCRC_TransferReferFailed_Text"},
        {11, 0, 0, "", false, W, "KDCRC_TransferReferDeclined_Text"},
        {12, 0, 0, "", false, W, "KDCRC_TransferBusy_Text"},
        {13, 0, 0, "", false, W, "KDCRC_TransferNoAnswer_Text"},
        {14, 0, 0, "", false, A, "KDCRC_TransferHoldFailed_Text"},
        {15, 0, 0, "", false, A, "KDCRC_TransferResumeFailed_Text"},
        {16, 0, 0, "", false, A, "KDCRC_NoMediaFlow_Text"},
        {17, 0, 0, "", false, A, "KDCRC_AudioDeviceFailed_Text"},
        {18, 0, 0, "", false, A, "KDCRC_ProxyIsNotSecure_Text"},
        {19, 0, 0, "", false, W, "KDCRC_SecureConnectionDisabled_Text"},
        {20, 0, 0, "", false, A, "KDCRC_SetupFailed_Text"},
        {21, 0, 0, "", false, A, "KDCRC_InvalidTransportType_Text"},
        {22, 0, 0, "", false, W, "KDCRC_HardwareEncoderLost_Text"},
        {23, 0, 0, "", false, W, "KDCRC_ICEProbingFailed_Text"},
        {24, 0, 0, "", false, nullptr, nullptr},
        {33, 0, 0, "", false, nullptr, nullptr},
        {4, 0, 0, "", false, nullptr, nullptr},
        {4, 401, 0, "", false, W, "SipResultCode_CallRejected_Text"},
        {4, 486, 0, "", false, W, "SipResultCode_CallRejected_Text"},
        {4, 486, 399, "Conference is locked", false, W, "SipResultCode_ConferenceIsLocked_Text"},
        {4, 401, 399, "No free resources", false, W,
         "SipResultCode_ConferenceNoFreeResources_DataSharing_Text"},
        {4, 401, 399, "Busy here", false, W, "SipResultCode_CallRejected_Text"},
        // Only warning code 399 names the meeting's state.
        {4, 486, 398, "Conference is locked", false, W, "SipResultCode_CallRejected_Text"},
        {4, 403, 0, "Presentation not allowed", false, W,
         "SipResultCode_CallRejectedPresentationNotAllowed_Text"},
        {4, 403, 399, "Presentation not allowed", true, W,
         "SipResultCode_CallRejectedPresentationNotAllowed_Text"},
        {4, 403, 0, "", true, W, "SipResultCode_CallRejectedIncorrectPIN_DataSharing_Text"},
        // A refused call is never silent.
        {4, 403, 0, "", false, W, "SipResultCode_CallRejected_Text"},
        {4, 404, 0, "", false, W, "SipResultCode_WrongRoomId_Text"},
        {4, 604, 0, "", false, W, "SipResultCode_WrongRoomId_Text"},
        {4, 408, 0, "", false, W, "KDCRC_InviteTimeout_Text"},
        {4, 420, 0, "", false, W, "KDCRC_InviteFailed_Text"},
        {4, 600, 0, "", false, W, "KDCRC_InviteFailed_Text"},
        {4, 603, 0, "", false, W, "KDCRC_InviteFailed_Text"},
        {4, 402, 0, "", false, A, "KDCRC_InviteFailed_Text"},
        {4, 405, 0, "", false, A, "KDCRC_InviteFailed_Text"},
        {4, 406, 0, "", false, A, "KDCRC_InviteFailed_Text"},
        {4, 407, 0, "", false, A, "KDCRC_InviteFailed_Text"},
        {4, 500, 0, "", false, A, "KDCRC_InviteFailed_Text"},
    };
    // The open session, presentation-only or not.
    const auto session = ZVCallSession::create(nullptr, std::make_shared<OpenRoom>());
    // Makes this the current session. Without it each row would be silent, because call-state
    // errors are told for the current session's call.
    controller_.callCenterWillOpenSession(session);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.reason) + " " + std::to_string(row.sip) + " " +
                     row.warning);
        // One session serves every row, so its mode is set each time and not left from the row
        // before. Mode 2 makes it presentation-only, which turns a bare 403 from the rejected text
        // into the PIN text.
        session->setCompatibilityMode(row.presentationOnly ? 2 : 0);
        heard_->errors.clear();
        // The reason goes in as a plain number, the SIP and warning codes as long values inside
        // variants, and the sender is the current session's call.
        post(kZVCallStateChangedNotification,
             dictionaryWithCall({}, 10, 0, 0, row.reason, QVariant::fromValue<long>(row.sip),
                                QVariant::fromValue<long>(row.warningCode),
                                QString::fromLatin1(row.warning)),
             session->call().get());
        // Observers are told on a later turn of the event loop, so nothing can be checked before
        // the posted work has run.
        drainPosted();
        if (!row.caption) {
            EXPECT_TRUE(heard_->errors.empty());
            continue;
        }
        // An ASSERT, because front() on an empty list is undefined; a wrong count ends the test
        // here.
        ASSERT_EQ(heard_->errors.size(), 1u);
        const AppError& e = heard_->errors.front();
        EXPECT_EQ(e.domain, "KDCallReasonCode");
        // The code is the reason, not the SIP result: a 404 gives code 4, and the 404 itself
        // travels in the user info.
        EXPECT_EQ(e.code, row.reason);
        EXPECT_EQ(caption(e), row.caption);
        EXPECT_EQ(text(e), row.text);
        // The SIP code is attached for the two wrong-room results and must be absent otherwise, so
        // the check below works in both directions.
        const bool wrongRoom = row.sip == 404 || row.sip == 604;
        EXPECT_EQ(e.userInfo.contains(QStringLiteral("SipResultErrorKey")), wrongRoom);
        if (wrongRoom) {
            EXPECT_EQ(e.userInfo.value(QStringLiteral("SipResultErrorKey")).toLongLong(), row.sip);
        }
    }
    // While notifications are ignored nothing is told.
    heard_->errors.clear();
    controller_.setIgnoreNotifications(true);
    // Reason 3 gave an error in the table above, so the silence here comes from the ignore flag
    // and not from the event.
    post(kZVCallStateChangedNotification, dictionaryWithCall({}, 10, 0, 0, 3, {}, {}, {}),
         session->call().get());
    drainPosted();
    EXPECT_TRUE(heard_->errors.empty());
}

// With two calls, a call-state error is told only for the current session's
// call, in that session's context.
TEST_F(CallCenterTables, CallStateErrorsOfTheCurrentCallOnly) {
    // Two sessions over two rooms, hence two different call objects that can send the same
    // refusal.
    const auto current = ZVCallSession::create(nullptr, std::make_shared<OpenRoom>());
    const auto other = ZVCallSession::create(nullptr, std::make_shared<OpenRoom>());
    // A 403 without a warning is the event that tells sessions apart: it reads as a rejected call
    // in general and as a wrong PIN for a presentation-only session. The PIN text in the last row
    // therefore shows that the current session's mode was looked at.
    const QVariantMap refused = dictionaryWithCall({}, 10, 0, 0, 4, QVariant::fromValue<long>(403),
                                                   QVariant::fromValue<long>(0), QString());
    // The sender and the open session vary while the event stays the same. The first row sends
    // from a call whose session was not opened in this controller, so a known call alone is not
    // enough. The third has an open session but no sender, which must not be taken to mean the
    // current call.
    const struct Row {
        const char* name;
        bool open;
        QObject* sender;
        const char* text;  // null: no error
    } rows[] = {
        {"no session", false, current->call().get(), nullptr},
        {"other call", true, other->call().get(), nullptr},
        {"no sender", true, nullptr, nullptr},
        {"current call", true, current->call().get(),
         "SipResultCode_CallRejectedIncorrectPIN_DataSharing_Text"},
    };
    current->setCompatibilityMode(2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new controller for each row, so that a session opened in one row is not still current
        // in the next. The fixture's own controller hears the same posts, but it reports to
        // another observer and cannot disturb the counts.
        ManualAppClock clock;
        CallCenterController controller(clock);
        controller.setupWithEngine(nullptr);
        const auto heard = std::make_shared<Heard>();
        controller.addObserver(heard);
        if (row.open) {
            controller.callCenterWillOpenSession(current);
        }
        post(kZVCallStateChangedNotification, refused, row.sender);
        drainPosted();
        if (!row.text) {
            EXPECT_TRUE(heard->errors.empty());
            continue;
        }
        ASSERT_EQ(heard->errors.size(), 1u);
        EXPECT_EQ(text(heard->errors.front()), row.text);
    }
}

// The errors of the engine's other notifications and of failed sessions.
TEST_F(CallCenterTables, OtherErrors) {
    // Never opened in the controller, only handed over as the one that failed: these errors do not
    // need a current session.
    const auto session = ZVCallSession::create(nullptr, std::make_shared<OpenRoom>());
    // Each row carries its cause as a function, since some errors start from a notification and
    // others from a direct call. The loop can then treat them alike.
    const struct Row {
        const char* name;
        std::function<void()> cause;
        const char* domain;
        qint64 code;
        const char* caption;
        const char* text;
    } rows[] = {
        {"room does not exist", [] { post(kZVP2PCallRoomVideoNumberDoesNotExistNotification); },
         "ZVEngineErrorDomain", 0, W, "SipResultCode_WrongRoomId_Text"},
        {"number refused", [] { post(kZVCallCenterVideoNumberIncorrectNotification); },
         "ZVAppErrorDomain", 5, W, "KDCRC_InviteFailed_Text"},
        {"no connection for new calls",
         [] {
             // New calls are marked as allowed here and the error is told all the same: reason 3
             // decides, not the flag.
             post(ZVEngineNewCallAllowedStateChangedNotification,
                  dictionaryWithNewCallAllowedState(true, QVariant::fromValue<long>(3)));
         },
         "ZVAppErrorDomain", 6, W, "KDCRC_NoConnection_Text"},
        {"session failed with a reason code",
         [&] {
             // A reason code with a text of its own keeps its domain and code, and gets the same
             // heading and text as reason 16 in the call-state table.
             controller_.callCenterSessionFailed(session,
                                                 AppError{QStringLiteral("KDCallReasonCode"), 16, {}});
         },
         "KDCallReasonCode", 16, A, "KDCRC_NoMediaFlow_Text"},
        {"session failed otherwise",
         [&] {
             // An error from another domain is told as application error 4, with the engine's own
             // message as its text, so the user still reads what went wrong.
             controller_.callCenterSessionFailed(
                 session, AppError{QString::fromLatin1(kZVEngineErrorDomain),
                                   0,
                                   {{QString::fromLatin1(kZVEngineMessageKey),
                                     QStringLiteral("Session already opened")}}});
         },
         "ZVAppErrorDomain", 4, A, "Session already opened"},
        {"failed with a reason code without a text",
         [&] {
             // Reason 1 is silent as a call-state event, but a failure must not be. With no text
             // for the reason, the error becomes application error 4 and shows the message "gone".
             controller_.callCenterFailedWithError(
                 AppError{QStringLiteral("KDCallReasonCode"),
                          1,
                          {{QString::fromLatin1(kZVEngineMessageKey), QStringLiteral("gone")}}});
         },
         "ZVAppErrorDomain", 4, A, "gone"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        heard_->errors.clear();
        row.cause();
        // Drained for the direct calls too, so that a row does not depend on whether its cause
        // tells observers at once or on a later turn.
        drainPosted();
        ASSERT_EQ(heard_->errors.size(), 1u);
        const AppError& e = heard_->errors.front();
        EXPECT_EQ(e.domain, row.domain);
        EXPECT_EQ(e.code, row.code);
        EXPECT_EQ(caption(e), row.caption);
        EXPECT_EQ(text(e), row.text);
    }
}

// The flag and the reason are stored as they arrive, and the reason alone decides on an error: 2,
// 3 and 4 give one, 0, 1 and 5 do not. So {true, 3} is an error although calls are allowed, and
// {false, 1} is none although they are not.
TEST_F(CallCenterTables, NewCallAllowedStates) {
    const struct Row {
        bool allowed;
        long reason;
        bool error;
    } rows[] = {
        {true, 0, false}, {false, 1, false}, {false, 2, true},
        {true, 3, true},  {false, 4, true},  {false, 5, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        heard_->errors.clear();
        post(ZVEngineNewCallAllowedStateChangedNotification,
             dictionaryWithNewCallAllowedState(row.allowed, QVariant::fromValue(row.reason)));
        drainPosted();
        // The getters are read after the drain and must agree with this row even when no error was
        // told.
        EXPECT_EQ(controller_.isNewCallAllowed(), row.allowed);
        EXPECT_EQ(controller_.newCallAllowedReasonCode(), row.reason);
        EXPECT_EQ(heard_->errors.size(), row.error ? 1u : 0u);
    }
}

// Engine states outside 1 to 3 are told as 0; reason and response pass.
TEST_F(CallCenterTables, RegistrationStates) {
    // The engine's state and the one observers hear. Both sides of the range are tried: -1 and 0
    // below it, 4 and 7 above it.
    const struct Row {
        int engine;
        int told;
    } rows[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {7, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.engine);
        heard_->registrations.clear();
        // The reason 9 and response 403 stay the same in each row, which shows that they pass
        // unchanged even when the state is turned into 0.
        post(kZVSIPServiceRegistrationStateNotification,
             {{QString::fromLatin1(kZVSIPServiceStateKey), row.engine},
              {QString::fromLatin1(kZVSIPServiceReasonCodeKey), 9},
              {QString::fromLatin1(kZVSIPServiceResponseCodeKey), qint64{403}}});
        drainPosted();
        // Compares the whole list, so exactly one report is expected per post. The rows -1 and 0
        // follow each other and are both told as 0, so a repeated state is told again and not held
        // back as unchanged.
        EXPECT_EQ(heard_->registrations, (std::vector<Heard::Registration>{{row.told, 9, 403}}));
    }
    // Without the engine: disabled, the application's name, no account.
    EXPECT_EQ(controller_.sipRegistrationState(), 0);
    EXPECT_EQ(controller_.sipServiceDisplayName(), "Orvo");
    EXPECT_EQ(controller_.sipServiceAccountName(), "");
}

// A call that waits for the network the whole 60 s is told as no connection.
TEST(CallCenterCalls, PlacingValidatesDefersAndExpires) {
    // The clock moves by hand, so the minute passes without waiting. It is declared first and thus
    // outlives the center and the controller built from it, just as the center outlives the
    // controller that was given its address.
    ManualAppClock clock;
    ZVCallCenter center(nullptr, nullptr, clock);
    CallCenterController controller(clock);
    auto heard = std::make_shared<Heard>();
    controller.addObserver(heard);
    controller.setupWithCallCenter(&center, nullptr);

    AppError error;
    // The address is refused before anything is placed: the call returns false and fills the error
    // at once. The observers hear nothing of it, as the empty list further down confirms.
    EXPECT_FALSE(controller.startCallWithUsername(QStringLiteral("Ann"), QStringLiteral("<"), {}, 0,
                                                  false, false, false, &error));
    EXPECT_EQ(error.domain, "ZVAppErrorDomain");
    EXPECT_EQ(error.code, 3);
    EXPECT_EQ(caption(error), "Validation Error");
    EXPECT_EQ(text(error), "Invalid parameters");
    // The bad address marks both fields with the same message, although the name "Ann" is accepted
    // in the next call. A form reading this map will flag the name as well.
    const QVariantMap fields =
        error.userInfo.value(QStringLiteral("ParamValidationErrorsKey")).toMap();
    EXPECT_EQ(
        fields,
        (QVariantMap{{"UserNameParamValidationErrorMessageKey", "Invalid input address string"},
                     {"AddressParamValidationErrorMessageKey", "Invalid input address string"}}));
    // A refused call leaves nothing waiting, so it cannot expire later and tell a second error.
    EXPECT_FALSE(center.pendingCallParameters().has_value());

    // New calls are not allowed yet: the call waits, with the PIN inserted.
    ASSERT_TRUE(
        controller.startCallWithUsername(QStringLiteral("Ann"), QStringLiteral("77@h.example"),
                                         QStringLiteral("4321"), 0, true, false, true, &error));
    // An ASSERT, since the next lines read the value and an empty optional must not be
    // dereferenced.
    ASSERT_TRUE(center.pendingCallParameters().has_value());
    EXPECT_EQ(center.pendingCallParameters()->contact->url(), "77:4321@h.example");
    EXPECT_TRUE(center.pendingCallParameters()->audioOnly);
    // One millisecond short of the limit. The drain that follows gives an early expiry the chance
    // to show itself.
    clock.advance(std::chrono::milliseconds(59999));
    drainPosted();
    EXPECT_TRUE(heard->errors.empty());
    // Reaches exactly 60000 ms, so the limit itself already counts as expired.
    clock.advance(std::chrono::milliseconds(1));
    drainPosted();
    ASSERT_EQ(heard->errors.size(), 1u);
    EXPECT_EQ(heard->errors[0].domain, "ZVAppErrorDomain");
    // The text is the same as for the engine's no-connection notice, but that one has code 6; the
    // code tells an expired wait from a reported loss.
    EXPECT_EQ(heard->errors[0].code, 8);
    EXPECT_EQ(caption(heard->errors[0]), W);
    EXPECT_EQ(text(heard->errors[0]), "KDCRC_NoConnection_Text");
}

// Mended fault: the name and the address were joined as "name<address>" and
// split at the last "<", so an address holding "<" dialled another URI under
// a name holding the rest.
TEST(CallCenterCalls, NameAndAddressStayApart) {
    // What is typed and what must be dialled. The empty braces in the refused rows make both
    // optionals hold nothing, which is not the same as an empty string. The two are set or left
    // out together, and the loop looks at the address alone to decide which outcome is due.
    struct Case {
        const char* what;
        QString name, address;
        std::optional<QString> displayName, url;  // nullopt: refused
    };
    // The same brackets are refused in an address and kept in a name, and quotes and the backslash
    // stay as typed. Spaces are cut at both ends: "  Ann " becomes "Ann".
    const Case cases[] = {
        {"address with an angle bracket", QStringLiteral("Ann"), QStringLiteral("r<x@h.example"),
         {}, {}},
        {"address with a closing bracket", QStringLiteral("Ann"), QStringLiteral("r@h>x"), {}, {}},
        {"quotes, brackets and a backslash are the name",
         QStringLiteral("Ann \"The <Boss>\" \\"), QStringLiteral("77@h.example"),
         QStringLiteral("Ann \"The <Boss>\" \\"), QStringLiteral("77@h.example")},
        {"spaces around", QStringLiteral("  Ann "), QStringLiteral(" 77@h.example "),
         QStringLiteral("Ann"), QStringLiteral("77@h.example")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ManualAppClock clock;
        // A new center for each case, because a call left waiting by one case would make the check
        // for a pending call meaningless in the next.
        ZVCallCenter center(nullptr, nullptr, clock);
        CallCenterController controller(clock);
        controller.setupWithCallCenter(&center, nullptr);
        AppError error;
        const bool placed = controller.startCallWithUsername(c.name, c.address, {}, 0, false,
                                                             false, false, &error);
        EXPECT_EQ(placed, c.url.has_value());
        if (!c.url) {
            // Code 3 is the validation error, so the refusal comes from the input and not from the
            // missing network.
            EXPECT_EQ(error.code, 3);
            EXPECT_FALSE(center.pendingCallParameters().has_value());
            continue;
        }
        ASSERT_TRUE(center.pendingCallParameters().has_value());
        // Compared as a whole, so a name cut at a bracket or joined with part of the address would
        // be seen.
        EXPECT_EQ(center.pendingCallParameters()->contact->displayName(), *c.displayName);
        EXPECT_EQ(center.pendingCallParameters()->contact->url(), *c.url);
    }
}

// Collects the code of each answer at the moment it is given. In the table below 0 stands for an
// accepted call and 1 for a rejected one, and an empty list means the caller has not been
// answered.
struct Answers final : ZVCallCenterAnswerDelegate {
    void callCenterAnswerDidAnswer(ZVCallCenterAnswer* answer) override {
        codes.push_back(answer->code());
    }
    std::vector<int> codes;
};

struct Caller final : ZVSimpleContact {
    QString displayName() const override { return {}; }
    QString url() const override { return QStringLiteral("sip:ann@h.example"); }
    // Contacts are equal when their addresses are, and a null contact equals none.
    bool isEqualToContact(const ZVSimpleContact* other) const override {
        return other && other->url() == url();
    }
};

// The waiting incoming call through its states; the session controller is
// held by the test as the call screen holds it.
TEST(CallCenterCalls, PendingAnswerTable) {
    // The last two both end a session but by different ways. Finish posts the session's change of
    // state, as after a hang-up the controller asked for; FarEndCloses closes the session itself
    // while no accept is pending.
    enum Step { Open, Wait, Accept, Reject, GiveUp, Finish, FarEndCloses };
    // The steps and what must hold after the last of them. Accepting over an open session gives no
    // answer yet and the call still waits; the finish of the old session then gives the 0. That
    // row finishes twice and still expects a single 0, so an answer is not repeated. When the
    // session closes without an accept, "waiting" is told a second time, so the caller rings
    // again.
    const struct Row {
        const char* name;
        std::vector<Step> steps;
        std::vector<int> answers;
        Strings events;
        bool waiting;
    } rows[] = {
        {"accept, no open session", {Wait, Accept}, {0}, {"waiting"}, false},
        {"accept while a session is open", {Open, Wait, Accept}, {}, {"open", "waiting"}, true},
        {"the old session finishes",
         {Open, Wait, Accept, Finish, Finish},
         {0},
         {"open", "waiting"},
         false},
        {"reject", {Wait, Reject}, {1}, {"waiting"}, false},
        {"the caller gives up", {Wait, GiveUp}, {}, {"waiting", "failed"}, false},
        {"a session the user did not hang up closes",
         {Open, Wait, FarEndCloses},
         {},
         {"open", "waiting", "waiting"},
         true},
        {"nothing waits", {Accept, Reject, Finish}, {}, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManualAppClock clock;
        CallCenterController controller(clock);
        controller.setupWithEngine(nullptr);
        auto heard = std::make_shared<Heard>();
        controller.addObserver(heard);
        auto answers = std::make_shared<Answers>();
        // The answer is marked as audio-only, and the details told to observers must repeat that.
        // The test keeps the delegate alive, as it reads the codes at the end.
        const auto answer = std::make_shared<ZVCallCenterAnswer>(
            QStringLiteral("1"), QString(), std::make_shared<Caller>(), true, answers);
        // Kept outside the switch because later steps act on the session that Open made. In a row
        // without Open it stays null, and Finish then posts with no sender.
        ZVCallSessionPtr session;
        std::shared_ptr<CallSessionController> screen;
        for (const Step step : row.steps) {
            switch (step) {
                case Open:
                    session = ZVCallSession::create(nullptr, std::make_shared<OpenRoom>());
                    controller.callCenterWillOpenSession(session);
                    screen = controller.callSessionController();
                    break;
                case Wait:
                    controller.callCenterWaitAnswer(answer);
                    break;
                case Accept:
                    // Without a waiting call this must do nothing, as the last row checks by
                    // accepting first.
                    controller.acceptIncomingCallWithAudioOnly(false);
                    break;
                case Reject:
                    controller.rejectIncomingCall();
                    break;
                case GiveUp:
                    controller.callCenterWaitAnswerFailed(answer);
                    break;
                case Finish:
                    // Sent in the session's name, which is how the controller can tell whose state
                    // has changed.
                    post(kZVCallSessionDidChangeStateNotification,
                         {{QString::fromLatin1(kZVCallSessionCallStatusKey), 8}}, session.get());
                    break;
                case FarEndCloses:
                    // Goes past the controller, so no accept lies behind this ending and the
                    // waiting caller must not be answered by it.
                    session->hangup();
                    break;
            }
            // Drained after each step, since an accept hangs up or answers through posted work.
            // Without this the steps would overlap and the order in the table would mean nothing.
            drainPosted();
        }
        EXPECT_EQ(answers->codes, row.answers);
        EXPECT_EQ(heard->events, row.events);
        EXPECT_EQ(controller.isHasIncomingCall(), row.waiting);
        // Runs for each time a waiting call was told, so a second ringing must carry the same
        // details. They come from the answer: it is audio-only even though Accept passes false.
        for (const auto& info : heard->infos) {
            EXPECT_EQ(info.sipIdentifier, "ann@h.example");
            EXPECT_TRUE(info.audioOnly);
        }
    }
}

// Each key the controllers use has an English text.
TEST(CallCenterCalls, EveryKeyHasAnEnglishText) {
    const test::EnglishCatalog english;
    // Checked first, because with no catalog each key below would fail and hide the real cause.
    ASSERT_TRUE(english.installed());
    // The list is kept by hand and nothing ties it to the controllers. A key added there has to be
    // added here as well, or a missing translation goes unnoticed.
    for (const char* key : {"Warning_Caption_Text",
                            "AbnormalCallTermination_Caption_Text",
                            "Invalid input address string",
                            "KDCRC_InviteTimeout_Text",
                            "KDCRC_NoConnection_Text",
                            "KDCRC_InsufficientBandwidth_Text",
                            "KDCRC_CallToSelfRefused_Text",
                            "KDCRC_DNSLookupFailed_Text",
                            "KDCRC_TransferReferTimeout_Text",
                            "KDCRC_TransferReferFailed_Text",
                            "KDCRC_TransferReferDeclined_Text",
                            "KDCRC_TransferBusy_Text",
                            "KDCRC_TransferNoAnswer_Text",
                            "KDCRC_TransferHoldFailed_Text",
                            "KDCRC_TransferResumeFailed_Text",
                            "KDCRC_NoMediaFlow_Text",
                            "KDCRC_AudioDeviceFailed_Text",
                            "KDCRC_ProxyIsNotSecure_Text",
                            "KDCRC_SecureConnectionDisabled_Text",
                            "KDCRC_SetupFailed_Text",
                            "KDCRC_InvalidTransportType_Text",
                            "KDCRC_HardwareEncoderLost_Text",
                            "KDCRC_ICEProbingFailed_Text",
                            "KDCRC_InviteFailed_Text",
                            "SipResultCode_CallRejected_Text",
                            "SipResultCode_ConferenceIsLocked_Text",
                            "SipResultCode_ConferenceNoFreeResources_DataSharing_Text",
                            "SipResultCode_CallRejectedPresentationNotAllowed_Text",
                            "SipResultCode_CallRejectedIncorrectPIN_DataSharing_Text",
                            "SipResultCode_WrongRoomId_Text",
                            "Recording_StoppedNoFreeSpace_Error",
                            "Recording_Filesystem_Error",
                            "Recording_Start_Error"}) {
        SCOPED_TRACE(key);
        // A key without a translation comes back as itself and not as an empty string, so the
        // second check is the one that catches a missing text. The name hides the catalog object
        // of the outer scope, which stays alive.
        const QString english = qtTrId(key);
        EXPECT_FALSE(english.isEmpty());
        EXPECT_NE(english, QString::fromLatin1(key));
    }
}

}  // namespace
}  // namespace orvo
