// Facade errors as application errors and validation exceptions, the texts of
// the validation codes, the notification user-info dictionaries, and dumps.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

#include "Core/Base/AppError.h"
#include "Core/Base/ZVException.h"

class ZVMEError;

namespace orvo {

inline constexpr const char* kZVEngineValidationException = "ZVEngineValidationException";
inline constexpr const char* kZVEngineValidationExceptionDescriptionKey =
    "ZVEngineValidationExceptionDescriptionKey";
inline constexpr const char* kZVEngineErrorDomain = "ZVEngineErrorDomain";
inline constexpr const char* kZVEngineMessageKey = "ZVEngineMessage";
// An AppError's readable description.
inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";

inline constexpr const char* kCallKey = "CallKey";
inline constexpr const char* kCallStateKey = "CallStateKey";
inline constexpr const char* kCallModeKey = "CallModeKey";
inline constexpr const char* kCallNextModeKey = "CallNextModeKey";
inline constexpr const char* kCallReasonCodeKey = "CallReasonCodeKey";
inline constexpr const char* kCallSipResultCodeKey = "CallSipResultCodeKey";
inline constexpr const char* kSIPInviteWarningCodeKey = "SIPInviteWarningCodeKey";
inline constexpr const char* kSIPInviteWarningMessageKey = "SIPInviteWarningMessageKey";
inline constexpr const char* kNewCallAllowedStateKey = "NewCallAllowedStateKey";
inline constexpr const char* kNewCallAllowedReasonKey = "NewCallAllowedReasonKey";
inline constexpr const char* kOutgoingPresentationReasonCodeKey =
    "OutgoingPresentationReasonCodeKey";

// "KDVE_EmptyString(0)" ... "KDVE_NullPointer(12)", else
// "Unknown KDValidationErrorCode(n)".
QString validationErrorCodeText(qint64 code);

// The error's description, or the generic text naming domain and code.
QString localizedDescription(const AppError& error);
AppError appErrorFromFacade(const ZVMEError& error);

ZVException exceptionWithNameReasonDescription(const QString& name, const QString& reason,
                                               const std::optional<QString>& description);
ZVException validationExceptionWithReason(const QString& reason);
// One message per rejected parameter: the first is the reason, all of them
// joined by line feeds the description; without entries the reason names the
// error's domain and code.
ZVException validationException(const ZVMEError& error);
ZVException emptyParamException(const QString& parameterName);
ZVException requiredFieldIsEmptyException();
ZVException invalidFieldValueException();

// An engine-bridge error carrying the exception's reason.
AppError errorWithReasonMessage(const ZVException& exception);
// No message: "Unknown message".
AppError engineErrorWithMessage(const std::optional<QString>& message);

// Logged at error level under the sender's class name, with the call stack.
void dump(const ZVException& exception, const QObject* sender);
void dump(const AppError& error, const QObject* sender);
// The same with the class name given (senders that are not QObjects).
void dump(const ZVException& exception, const char* senderClass);
void dump(const AppError& error, const char* senderClass);
// The texts the dumps log, without the call stack.
QString exceptionDumpText(const ZVException& exception, const QString& senderClass);
QString errorDumpText(const AppError& error, const QString& senderClass);

// User info of call, new-call and presentation notifications. An invalid
// QVariant is no value: it drops its own key only.
QVariantMap dictionaryWithCall(const QVariant& call, const QVariant& callState,
                               const QVariant& callMode, const QVariant& callNextMode,
                               const QVariant& callReasonCode, const QVariant& callSipResultCode,
                               const QVariant& sipInviteWarningCode,
                               const QVariant& sipInviteWarningMessage);
QVariantMap dictionaryWithNewCallAllowedState(const QVariant& state, const QVariant& reasonCode);
QVariantMap dictionaryWithOutgoingPresentationReasonCode(const QVariant& reasonCode);

// Accessors: the value under the key, or an invalid QVariant.
QVariant call(const QVariantMap& info);
QVariant callState(const QVariantMap& info);
QVariant callMode(const QVariantMap& info);
QVariant callNextMode(const QVariantMap& info);
QVariant callReasonCode(const QVariantMap& info);
QVariant callSipResultCode(const QVariantMap& info);
QVariant sipInviteWarningCode(const QVariantMap& info);
QVariant sipInviteWarningMessage(const QVariantMap& info);
QVariant newCallAllowedState(const QVariantMap& info);
QVariant newCallAllowedReasonCode(const QVariantMap& info);
QVariant outgoingPresentationReasonCode(const QVariantMap& info);
// The description under its key, or "".
QString exceptionDescription(const QVariantMap& info);

}  // namespace orvo
