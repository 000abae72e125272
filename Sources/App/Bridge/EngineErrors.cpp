/*
 * Translates engine errors into the application's two forms, AppError values and ZVException
 * objects, and builds the log texts for both. Both conversions word each rejected parameter
 * through the same helper, so an error's message list and an exception's description read alike.
 * The dump functions build a one-line text, append the current call stack and pass the result to
 * the application log. The remaining functions pack optional values into user-info maps and read
 * them back under the same keys. Nothing here keeps state between calls.
 */
#include "App/Bridge/EngineErrors.h"

#include <execinfo.h>

#include <QStringList>

#include <array>
#include <cstdlib>
#include <memory>

#include <ZVME/ZVMEError.h>

#include "App/Bridge/AppLog.h"

namespace orvo {
namespace {

// The position in the table is the numeric code, so reordering entries would give codes the wrong
// names. A larger array size needs a name for each new slot, since a slot without an initializer
// holds a null pointer.
constexpr std::array<const char*, 13> kCodeNames = {
    "KDVE_EmptyString",       "KDVE_StringTooLong",         "KDVE_InvalidSyntax",
    "KDVE_InvalidCharacter",  "KDVE_IntegerNegative",       "KDVE_IntegerNonPositive",
    "KDVE_IntegerOutOfRange", "KDVE_EnumerationOutOfRange", "KDVE_InvalidArgumentType",
    "KDVE_InvalidValue",      "KDVE_MissingArgument",       "KDVE_AlreadyExists",
    "KDVE_NullPointer",
};

QString fromStd(const std::string& s) {
    return QString::fromStdString(s);
}

// The parameter's name in the application's catalog, or the name itself.
QString localizedParameterName(const std::string& name) {
    // qtTrId returns the id itself when the catalog has no entry, so an unknown parameter already
    // appears under its own name; the test below covers an empty translation.
    const QString text = qtTrId(name.c_str());
    return text.isEmpty() ? fromStd(name) : text;
}

// Starts with the code text and parameter name, then lets the entry's dynamic type decide the
// ending. An entry that is neither a string nor an integer error keeps just that start, for
// example "KDVE_AlreadyExists(11). Parameter X".
QString validationMessage(const ZVMEValidationError& entry) {
    QString text = validationErrorCodeText(entry.errorCode()) + QStringLiteral(". Parameter ") +
                   localizedParameterName(entry.parameterName());
    if (const auto* s = dynamic_cast<const ZVMEStringValidationError*>(&entry)) {
        const QString value = fromStd(s->value());
        const qint64 maxLength = s->maxLength();
        // Emptiness is tested before length. With a limit of 10, a 12-character value gives
        // "KDVE_StringTooLong(1). Parameter X must be not more than 10 characters". The size
        // counts UTF-16 units, so a character outside the basic plane counts as two.
        if (value.isEmpty() && s->mustBeNonEmpty()) {
            text += QStringLiteral(" could not be empty");
        } else if (maxLength >= 0 && value.size() > maxLength) {
            // A negative limit is none: no text exceeds it.
            text += QStringLiteral(" must be not more than %1 characters").arg(maxLength);
        } else {
            // Reached when neither emptiness nor length explains the rejection. It wraps the text
            // built so far instead of extending it: "Invalid KDVE_InvalidCharacter(3). Parameter X
            // value".
            text = QStringLiteral("Invalid ") + text + QStringLiteral(" value");
        }
    } else if (const auto* i = dynamic_cast<const ZVMEIntegerValidationError*>(&entry)) {
        text +=
            QStringLiteral(" must be in range from %1 to %2").arg(i->minValue()).arg(i->maxValue());
    }
    return text;
}

// Lists at most 128 frames, one per line, between parentheses.
QString callStackSymbols() {
    std::array<void*, 128> frames{};
    const int n = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    // backtrace_symbols returns one malloc'd block holding both the pointer array and the strings,
    // so a single free releases everything and the strings must not be freed one by one. On
    // failure it returns null, and the loop below then adds no lines.
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames.data(), n),
                                                         &std::free);
    QStringList lines;
    for (int k = 0; symbols && k < n; ++k) {
        lines << QString::fromLocal8Bit(symbols.get()[k]);
    }
    return QStringLiteral("(\n    ") + lines.join(QStringLiteral(",\n    ")) +
           QStringLiteral("\n)");
}

// metaObject() is virtual, so the name is that of the most derived class declaring Q_OBJECT; a
// subclass without the macro is reported under its base's name.
const char* classNameOf(const QObject* sender) {
    return sender ? sender->metaObject()->className() : "(null)";
}

// Validity is the only test: a valid QVariant holding 0, false or an empty string is still stored.
void insertIfGiven(QVariantMap& map, const char* key, const QVariant& value) {
    if (value.isValid()) {
        map.insert(QString::fromLatin1(key), value);
    }
}

QVariant valueOf(const QVariantMap& info, const char* key) {
    return info.value(QString::fromLatin1(key));
}

}  // namespace

QString validationErrorCodeText(qint64 code) {
    // Both bounds are checked before the code is used as an index. Code 7 gives
    // "KDVE_EnumerationOutOfRange(7)", while 13 and -1 both fall through to the unknown text with
    // their number.
    if (code >= 0 && code < static_cast<qint64>(kCodeNames.size())) {
        return QStringLiteral("%1(%2)").arg(QLatin1String(kCodeNames[code])).arg(code);
    }
    return QStringLiteral("Unknown KDValidationErrorCode(%1)").arg(code);
}

QString localizedDescription(const AppError& error) {
    // A missing key and an empty description look the same here, and both lead to the generic
    // sentence.
    const QString text =
        error.userInfo.value(QString::fromLatin1(kLocalizedDescriptionKey)).toString();
    if (!text.isEmpty()) {
        return text;
    }
    return QStringLiteral("The operation couldn\u2019t be completed. (%1 error %2.)")
        .arg(error.domain)
        .arg(error.code);
}

AppError appErrorFromFacade(const ZVMEError& error) {
    AppError out{fromStd(error.domain()), error.code(), {}};
    // An empty description is left out, so localizedDescription() falls back to its generic text
    // with the domain and code.
    if (!error.description().empty()) {
        out.userInfo.insert(QString::fromLatin1(kLocalizedDescriptionKey),
                            fromStd(error.description()));
    }
    // Zero counts as no engine code and gets no key, so readers must allow for its absence.
    if (error.engineCode() != 0) {
        out.userInfo.insert(QStringLiteral("ZVMEEngineCode"), qint64(error.engineCode()));
    }
    // The key is set whenever the error has a validation list, even if that list yields no
    // messages. Null entries are skipped.
    if (const auto& entries = error.validationErrors()) {
        QStringList messages;
        for (const auto& entry : entries->allObjects()) {
            if (entry) {
                messages << validationMessage(*entry);
            }
        }
        out.userInfo.insert(QString::fromLatin1(ZVMEValidationErrorsKey), messages);
    }
    return out;
}

ZVException exceptionWithNameReasonDescription(const QString& name, const QString& reason,
                                               const std::optional<QString>& description) {
    QVariantMap info;
    // Without a description the key is absent, with an empty one it is present;
    // exceptionDescription() returns "" in both cases.
    if (description) {
        info.insert(QString::fromLatin1(kZVEngineValidationExceptionDescriptionKey), *description);
    }
    return ZVException(name, reason, info);
}

ZVException validationExceptionWithReason(const QString& reason) {
    return exceptionWithNameReasonDescription(QString::fromLatin1(kZVEngineValidationException),
                                              reason, std::nullopt);
}

ZVException validationException(const ZVMEError& error) {
    QStringList messages;
    if (const auto& entries = error.validationErrors()) {
        for (const auto& entry : entries->allObjects()) {
            if (entry) {
                messages << validationMessage(*entry);
            }
        }
    }
    const QString name = QString::fromLatin1(kZVEngineValidationException);
    // Two rejected parameters with messages A and B give the reason A and the description "A\nB",
    // so the first message appears in both.
    if (!messages.isEmpty()) {
        return exceptionWithNameReasonDescription(name, messages.first(),
                                                  messages.join(QLatin1Char('\n')));
    }
    // Also reached when a validation list exists but holds no usable entry. Domain D and code 5
    // give the reason "Error domain:D code:5", and the description is the error's own text or the
    // generic sentence.
    const AppError app = appErrorFromFacade(error);
    return exceptionWithNameReasonDescription(
        name, QStringLiteral("Error domain:%1 code:%2").arg(app.domain).arg(app.code),
        localizedDescription(app));
}

ZVException emptyParamException(const QString& parameterName) {
    // The parameter name is appended without a separator: "Name" gives the reason "EmptyName".
    return validationExceptionWithReason(QStringLiteral("Empty") + parameterName);
}

ZVException requiredFieldIsEmptyException() {
    return validationExceptionWithReason(QStringLiteral("RequiredFieldValidationErrorMessage"));
}

ZVException invalidFieldValueException() {
    return validationExceptionWithReason(QStringLiteral("ValueValidationErrorMessage"));
}

// The reason goes under the engine message key, which localizedDescription() does not read; for
// this error that function returns the generic text with code 0.
AppError errorWithReasonMessage(const ZVException& exception) {
    return AppError{QString::fromLatin1(kZVEngineErrorDomain),
                    0,
                    {{QString::fromLatin1(kZVEngineMessageKey), exception.reason()}}};
}

// Only an absent message is replaced; an empty string is kept as it is.
AppError engineErrorWithMessage(const std::optional<QString>& message) {
    return AppError{QString::fromLatin1(kZVEngineErrorDomain),
                    0,
                    {{QString::fromLatin1(kZVEngineMessageKey),
                      message ? *message : QStringLiteral("Unknown message")}}};
}

QString exceptionDumpText(const ZVException& exception, const QString& senderClass) {
    QString text = QStringLiteral("reason: ") + exception.reason();
    const QString description = exceptionDescription(exception.userInfo());
    if (!description.isEmpty()) {
        // The description may hold one message per line. Joining them with commas, so "A\nB"
        // becomes "A, B", keeps those line feeds out of the log line.
        QString oneLine = description;
        oneLine.replace(QLatin1Char('\n'), QStringLiteral(", "));
        text += QStringLiteral(", description: ") + oneLine;
    }
    return QStringLiteral("*** exception ") + senderClass + QStringLiteral(": ") +
           exception.name() + QLatin1Char(' ') + text;
}

QString errorDumpText(const AppError& error, const QString& senderClass) {
    return QStringLiteral("*** error in ") + senderClass + QStringLiteral(": ") +
           QStringLiteral("domain: %1, code: %2, description: %3")
               .arg(error.domain)
               .arg(error.code)
               .arg(localizedDescription(error));
}

// The stack is captured here, so it shows where the exception was dumped, not where it was thrown.
void dump(const ZVException& exception, const char* senderClass) {
    const QString cls = QString::fromLatin1(senderClass);
    appLogMessage(
        2, cls,
        exceptionDumpText(exception, cls) + QStringLiteral("\nCall Stack:") + callStackSymbols());
}

void dump(const AppError& error, const char* senderClass) {
    const QString cls = QString::fromLatin1(senderClass);
    appLogMessage(2, cls,
                  errorDumpText(error, cls) + QStringLiteral("\nCall Stack:") + callStackSymbols());
}

void dump(const ZVException& exception, const QObject* sender) {
    dump(exception, classNameOf(sender));
}

void dump(const AppError& error, const QObject* sender) {
    dump(error, classNameOf(sender));
}

// All eight parameters share one type, so swapped arguments compile and end up under the wrong
// keys; keep callers in this order.
QVariantMap dictionaryWithCall(const QVariant& call, const QVariant& callState,
                               const QVariant& callMode, const QVariant& callNextMode,
                               const QVariant& callReasonCode, const QVariant& callSipResultCode,
                               const QVariant& sipInviteWarningCode,
                               const QVariant& sipInviteWarningMessage) {
    QVariantMap map;
    insertIfGiven(map, kCallKey, call);
    insertIfGiven(map, kCallStateKey, callState);
    insertIfGiven(map, kCallModeKey, callMode);
    insertIfGiven(map, kCallNextModeKey, callNextMode);
    insertIfGiven(map, kCallReasonCodeKey, callReasonCode);
    insertIfGiven(map, kCallSipResultCodeKey, callSipResultCode);
    insertIfGiven(map, kSIPInviteWarningCodeKey, sipInviteWarningCode);
    insertIfGiven(map, kSIPInviteWarningMessageKey, sipInviteWarningMessage);
    return map;
}

QVariantMap dictionaryWithNewCallAllowedState(const QVariant& state, const QVariant& reasonCode) {
    QVariantMap map;
    insertIfGiven(map, kNewCallAllowedStateKey, state);
    insertIfGiven(map, kNewCallAllowedReasonKey, reasonCode);
    return map;
}

QVariantMap dictionaryWithOutgoingPresentationReasonCode(const QVariant& reasonCode) {
    QVariantMap map;
    insertIfGiven(map, kOutgoingPresentationReasonCodeKey, reasonCode);
    return map;
}

// This and the accessors below return an invalid QVariant for a missing key. Converting that to a
// number gives 0, so test isValid() where 0 is also a real value.
QVariant call(const QVariantMap& info) {
    return valueOf(info, kCallKey);
}
QVariant callState(const QVariantMap& info) {
    return valueOf(info, kCallStateKey);
}
QVariant callMode(const QVariantMap& info) {
    return valueOf(info, kCallModeKey);
}
QVariant callNextMode(const QVariantMap& info) {
    return valueOf(info, kCallNextModeKey);
}
QVariant callReasonCode(const QVariantMap& info) {
    return valueOf(info, kCallReasonCodeKey);
}
QVariant callSipResultCode(const QVariantMap& info) {
    return valueOf(info, kCallSipResultCodeKey);
}
QVariant sipInviteWarningCode(const QVariantMap& info) {
    return valueOf(info, kSIPInviteWarningCodeKey);
}
QVariant sipInviteWarningMessage(const QVariantMap& info) {
    return valueOf(info, kSIPInviteWarningMessageKey);
}
QVariant newCallAllowedState(const QVariantMap& info) {
    return valueOf(info, kNewCallAllowedStateKey);
}
QVariant newCallAllowedReasonCode(const QVariantMap& info) {
    return valueOf(info, kNewCallAllowedReasonKey);
}
QVariant outgoingPresentationReasonCode(const QVariantMap& info) {
    return valueOf(info, kOutgoingPresentationReasonCodeKey);
}

QString exceptionDescription(const QVariantMap& info) {
    return valueOf(info, kZVEngineValidationExceptionDescriptionKey).toString();
}

}  // namespace orvo
