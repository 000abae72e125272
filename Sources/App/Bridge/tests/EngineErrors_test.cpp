/*
 * Checks how engine errors are turned into exceptions, app errors, log text and user info maps.
 * Small fakes implement the engine's validation interfaces, and facadeError() wraps a list of them
 * in a ZVMEError, which the tests pass to the conversion functions and compare with exact texts.
 * The same message travels a long way: built from one entry, it becomes the exception's reason,
 * part of its description and finally part of a dumped log line. The last test covers the maps
 * that carry call details, where a missing value leaves its key out.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include <ZVME/ZVMEError.h>

#include "App/Bridge/EngineErrors.h"
#include "Core/Base/Log.h"

namespace {

// The entry with nothing but a code and a parameter name. The virtual base lets the string and
// integer entries below, which add an engine interface, share a single ZVMEValidationError and
// convert to it without ambiguity.
struct PlainEntry : virtual ZVMEValidationError {
    PlainEntry(std::int32_t code, std::string name) : code(code), name(std::move(name)) {}
    std::int64_t parameterIndex() const override { return 1; }
    std::string parameterName() const override { return name; }
    std::int32_t errorCode() const override { return code; }
    // Left empty, so the expected messages have to come from the code, the name and the limits.
    std::string errorDescription() const override { return {}; }
    std::int32_t code;
    std::string name;
};

// Adds what the string messages depend on: the value, whether it may be empty, and its greatest
// length.
struct StringEntry : PlainEntry, ZVMEStringValidationError {
    StringEntry(std::int32_t code, std::string name, std::string value, bool required,
                std::int64_t maxLength)
        : PlainEntry(code, std::move(name)),
          text(std::move(value)),
          required(required),
          limit(maxLength) {}
    std::string value() const override { return text; }
    std::int64_t offset() const override { return 0; }
    bool mustBeNonEmpty() const override { return required; }
    std::int64_t maxLength() const override { return limit; }
    std::string text;
    bool required;
    // -1 means no limit.
    std::int64_t limit;
};

// Adds the range that the message quotes. The value is fixed at 0, as the expected texts name just
// the bounds.
struct IntegerEntry : PlainEntry, ZVMEIntegerValidationError {
    IntegerEntry(std::int32_t code, std::string name, std::int64_t min, std::int64_t max)
        : PlainEntry(code, std::move(name)), min(min), max(max) {}
    std::int64_t value() const override { return 0; }
    std::int64_t minValue() const override { return min; }
    std::int64_t maxValue() const override { return max; }
    std::int64_t min, max;
};

// A list in memory behind the engine's collection interface; `all` is open so that facadeError()
// can fill it.
struct Entries : ZVMEValidationErrors {
    std::vector<std::shared_ptr<ZVMEValidationError>> all;
    std::uint64_t count() const override { return all.size(); }
    std::shared_ptr<ZVMEValidationError> objectAtIndex(std::uint64_t i,
                                                       ZVMEErrorPtr*) const override {
        // An index past the end gives null and leaves the error argument untouched.
        return i < all.size() ? all[i] : nullptr;
    }
    std::vector<std::shared_ptr<ZVMEValidationError>> allObjects() const override { return all; }
    std::string interfaceID() const override { return {}; }
    std::string interfaceName() const override { return {}; }
    std::int64_t methodID() const override { return 0; }
    std::string methodName() const override { return {}; }
};

// Builds the error with code -1, engine code 0 and no message, so what is reported must come from
// the entries. An empty list still gives a collection that is not null, a case the tests use.
ZVMEError facadeError(std::vector<std::shared_ptr<ZVMEValidationError>> all) {
    auto entries = std::make_shared<Entries>();
    entries->all = std::move(all);
    return ZVMEError(-1, entries, 0, "");
}

// The known codes run from 0 to 12, so 13 is the first unknown one; 42 and -1 check values far
// above and below the range. Unknown codes still show their number.
TEST(ValidationCodeTextTest, NamesAndUnknownCodes) {
    const struct {
        qint64 code;
        const char* text;
    } cases[] = {
        {0, "KDVE_EmptyString(0)"},
        {1, "KDVE_StringTooLong(1)"},
        {2, "KDVE_InvalidSyntax(2)"},
        {3, "KDVE_InvalidCharacter(3)"},
        {4, "KDVE_IntegerNegative(4)"},
        {5, "KDVE_IntegerNonPositive(5)"},
        {6, "KDVE_IntegerOutOfRange(6)"},
        {7, "KDVE_EnumerationOutOfRange(7)"},
        {8, "KDVE_InvalidArgumentType(8)"},
        {9, "KDVE_InvalidValue(9)"},
        {10, "KDVE_MissingArgument(10)"},
        {11, "KDVE_AlreadyExists(11)"},
        {12, "KDVE_NullPointer(12)"},
        {13, "Unknown KDValidationErrorCode(13)"},
        {42, "Unknown KDValidationErrorCode(42)"},
        {-1, "Unknown KDValidationErrorCode(-1)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orvo::validationErrorCodeText(c.code), QString::fromUtf8(c.text)) << c.code;
    }
}

// One row for each form of message. An empty required string "could not be empty"; "abcdef" has 6
// characters against a limit of 5 and is too long; other strings read "Invalid ... value".
// Integers quote their range, and a plain entry ends after the parameter's name.
TEST(ValidationExceptionTest, OneEntryMessages) {
    const struct {
        std::shared_ptr<ZVMEValidationError> entry;
        const char* reason;
    } cases[] = {
        {std::make_shared<StringEntry>(0, "displayName", "", true, 10),
         "KDVE_EmptyString(0). Parameter displayName could not be empty"},
        {std::make_shared<StringEntry>(1, "user", "abcdef", true, 5),
         "KDVE_StringTooLong(1). Parameter user must be not more than 5 characters"},
        // Empty but not required, within the limit.
        {std::make_shared<StringEntry>(2, "uri", "", false, 5),
         "Invalid KDVE_InvalidSyntax(2). Parameter uri value"},
        {std::make_shared<StringEntry>(3, "uri", "a b", true, 5),
         "Invalid KDVE_InvalidCharacter(3). Parameter uri value"},
        // No limit (-1): a long value is not "too long".
        {std::make_shared<StringEntry>(9, "uri", "abcdef", true, -1),
         "Invalid KDVE_InvalidValue(9). Parameter uri value"},
        {std::make_shared<IntegerEntry>(6, "port", 1, 65535),
         "KDVE_IntegerOutOfRange(6). Parameter port must be in range from 1 to 65535"},
        {std::make_shared<PlainEntry>(42, "call"),
         "Unknown KDValidationErrorCode(42). Parameter call"},
        // A percent sign in a name is text.
        {std::make_shared<PlainEntry>(12, "a%1%s"), "KDVE_NullPointer(12). Parameter a%1%s"},
    };
    for (const auto& c : cases) {
        const orvo::ZVException e = orvo::validationException(facadeError({c.entry}));
        EXPECT_EQ(e.name(), "ZVEngineValidationException");
        EXPECT_EQ(e.reason(), QString::fromUtf8(c.reason));
        // With one entry the description equals the reason; they part when there are more.
        EXPECT_EQ(orvo::exceptionDescription(e.userInfo()), QString::fromUtf8(c.reason));
    }
}

// The reason is the first entry's message alone, while the description joins both with a line
// break.
TEST(ValidationExceptionTest, TwoEntriesJoinedAndDumpedOnOneLine) {
    const orvo::ZVException e = orvo::validationException(
        facadeError({std::make_shared<StringEntry>(0, "user", "", true, 5),
                     std::make_shared<IntegerEntry>(4, "port", 0, 9)}));
    const QString first = "KDVE_EmptyString(0). Parameter user could not be empty";
    const QString second = "KDVE_IntegerNegative(4). Parameter port must be in range from 0 to 9";
    EXPECT_EQ(e.reason(), first);
    EXPECT_EQ(e.userInfo().value("ZVEngineValidationExceptionDescriptionKey").toString(),
              first + "\n" + second);
    // The dump must stay on one line, so the line break in the description comes out as ", ". The
    // first message appears twice, as the reason and at the head of the description.
    EXPECT_EQ(orvo::exceptionDumpText(e, "HVNMainCoordinator"),
              "*** exception HVNMainCoordinator: ZVEngineValidationException reason: " + first +
                  ", description: " + first + ", " + second);
}

// A null collection and an empty one are treated alike: the reason gives domain and code. The
// description is the engine's message if there is one, such as "Profile is locked", and otherwise
// a general sentence built from the same domain and code. The engine code 80001 does not appear in
// the reason.
TEST(ValidationExceptionTest, WithoutEntriesTheReasonNamesDomainAndCode) {
    const struct {
        ZVMEError error;
        const char* reason;
        const char* description;
    } cases[] = {
        {ZVMEError(0, nullptr, 80001, "Profile is locked"), "Error domain:ZVMEErrorDomain code:0",
         "Profile is locked"},
        {ZVMEError(1, nullptr, 0, ""), "Error domain:ZVMEErrorDomain code:1",
         "The operation couldn\u2019t be completed. (ZVMEErrorDomain error 1.)"},
        {facadeError({}), "Error domain:ZVMEErrorDomain code:-1",
         "The operation couldn\u2019t be completed. (ZVMEErrorDomain error -1.)"},
    };
    for (const auto& c : cases) {
        const orvo::ZVException e = orvo::validationException(c.error);
        EXPECT_EQ(e.name(), "ZVEngineValidationException");
        EXPECT_EQ(e.reason(), QString::fromUtf8(c.reason));
        EXPECT_EQ(orvo::exceptionDescription(e.userInfo()), QString::fromUtf8(c.description));
    }
}

// These exceptions have a fixed name and an empty user info, unlike those made from entries.
// emptyParamException() puts "Empty" before its argument, so "Password" becomes "EmptyPassword".
TEST(EngineExceptionTest, FixedExceptionsAndErrors) {
    const struct {
        orvo::ZVException e;
        const char* reason;
    } cases[] = {
        {orvo::validationExceptionWithReason("why"), "why"},
        {orvo::emptyParamException("Password"), "EmptyPassword"},
        {orvo::requiredFieldIsEmptyException(), "RequiredFieldValidationErrorMessage"},
        {orvo::invalidFieldValueException(), "ValueValidationErrorMessage"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.e.name(), "ZVEngineValidationException");
        EXPECT_EQ(c.e.reason(), QString::fromUtf8(c.reason));
        EXPECT_TRUE(c.e.userInfo().isEmpty());
        // The conversion to an error keeps the reason under ZVEngineMessage and uses code 0; the
        // exception's name is not carried over.
        EXPECT_EQ(orvo::errorWithReasonMessage(c.e),
                  (orvo::AppError{"ZVEngineErrorDomain", 0, {{"ZVEngineMessage", c.e.reason()}}}));
    }
    const orvo::ZVException named = orvo::exceptionWithNameReasonDescription("N", "R", "D");
    EXPECT_EQ(named.name(), "N");
    EXPECT_EQ(named.userInfo(), (QVariantMap{{"ZVEngineValidationExceptionDescriptionKey", "D"}}));

    // No message at all is replaced by "Unknown message", so the key is present either way.
    EXPECT_EQ(orvo::engineErrorWithMessage(std::nullopt).userInfo,
              (QVariantMap{{"ZVEngineMessage", "Unknown message"}}));
    EXPECT_EQ(orvo::engineErrorWithMessage("m").userInfo, (QVariantMap{{"ZVEngineMessage", "m"}}));
    // The dumped description is the general sentence for domain and code; the message "m" does not
    // show up in it.
    EXPECT_EQ(orvo::errorDumpText(orvo::engineErrorWithMessage("m"), "ZVCall"),
              "*** error in ZVCall: domain: ZVEngineErrorDomain, code: 0, description: "
              "The operation couldn\u2019t be completed. (ZVEngineErrorDomain error 0.)");
}

TEST(EngineExceptionTest, DumpLogsAtErrorLevelWithTheSenderAndTheStack) {
    std::vector<std::pair<orvo::LogLevel, std::string>> lines;
    // The sink writes to `lines` by reference, so it has to be reset before this test returns.
    orvo::setLogSink([&](orvo::LogLevel level, std::string_view line) {
        lines.emplace_back(level, std::string(line));
    });
    QObject sender;
    // "100%s" would break or vanish if the text were used as a format string. The sender is given
    // as an object here and shows up by its class name; the next call passes a string, which is
    // used as it stands.
    orvo::dump(orvo::validationExceptionWithReason("100%s"), &sender);
    orvo::dump(orvo::engineErrorWithMessage("x"), "ZVCall");
    // Comes before the first ASSERT, which could leave the test early with the sink still pointing
    // at a dead vector.
    orvo::resetLogSink();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, orvo::LogLevel::Error);
    // rfind(text, 0) == 0 asks whether the line starts with the text. The rest of the line is the
    // call stack, which differs from run to run, so it is not compared.
    EXPECT_EQ(
        lines[0].second.rfind(
            "*** exception QObject: ZVEngineValidationException reason: 100%s\nCall Stack:(", 0),
        0u)
        << lines[0].second;
    EXPECT_EQ(lines[1].second.rfind("*** error in ZVCall: domain: ZVEngineErrorDomain", 0), 0u);
    EXPECT_NE(lines[1].second.find("\nCall Stack:("), std::string::npos);
}

// Two codes must not be mixed up: the error's own code, 0, becomes the AppError's code, while the
// engine's 80001 goes into the user info. The message is kept as the localized description.
TEST(AppErrorFromFacadeTest, CarriesDomainCodeAndTexts) {
    const orvo::AppError a = orvo::appErrorFromFacade(ZVMEError(0, nullptr, 80001, "locked"));
    EXPECT_EQ(a,
              (orvo::AppError{"ZVMEErrorDomain",
                              0,
                              {{"NSLocalizedDescription", "locked"}, {"ZVMEEngineCode", 80001}}}));
    const orvo::AppError b =
        orvo::appErrorFromFacade(facadeError({std::make_shared<PlainEntry>(10, "x")}));
    EXPECT_EQ(b.code, -1);
    // The entries are carried as ready text, in the wording used for exceptions, and not as engine
    // objects.
    EXPECT_EQ(b.userInfo.value("ZVMEValidationErrors").toStringList(),
              QStringList{"KDVE_MissingArgument(10). Parameter x"});
}

TEST(UserInfoTest, EachMissingValueDropsOnlyItsOwnKey) {
    // An invalid QVariant stands for a missing value.
    const QVariant none;
    // The arguments are all different, so two swapped keys would show up in the comparison.
    const QVariantMap full = orvo::dictionaryWithCall("c", 1, 2, 3, 4, 200, 399, "w");
    EXPECT_EQ(full, (QVariantMap{{"CallKey", "c"},
                                 {"CallStateKey", 1},
                                 {"CallModeKey", 2},
                                 {"CallNextModeKey", 3},
                                 {"CallReasonCodeKey", 4},
                                 {"CallSipResultCodeKey", 200},
                                 {"SIPInviteWarningCodeKey", 399},
                                 {"SIPInviteWarningMessageKey", "w"}}));
    // The warning's text stays although its code is missing: the two are dropped independently.
    const QVariantMap noWarningCode = orvo::dictionaryWithCall("c", 1, 2, 3, 4, 200, none, "w");
    QVariantMap expected = full;
    expected.remove("SIPInviteWarningCodeKey");
    EXPECT_EQ(noWarningCode, expected);
    EXPECT_EQ(orvo::dictionaryWithCall(none, none, none, none, none, none, none, none),
              QVariantMap{});

    // Function pointers let one loop read back each key of the full map. On an empty map the
    // accessors must return an invalid QVariant, so a caller can tell "missing" from a real 0.
    const struct {
        QVariant (*get)(const QVariantMap&);
        QVariant value;
    } accessors[] = {
        {orvo::call, "c"},
        {orvo::callState, 1},
        {orvo::callMode, 2},
        {orvo::callNextMode, 3},
        {orvo::callReasonCode, 4},
        {orvo::callSipResultCode, 200},
        {orvo::sipInviteWarningCode, 399},
        {orvo::sipInviteWarningMessage, "w"},
    };
    for (const auto& a : accessors) {
        EXPECT_EQ(a.get(full), a.value);
        EXPECT_FALSE(a.get(QVariantMap{}).isValid());
    }

    EXPECT_EQ(orvo::dictionaryWithNewCallAllowedState(true, 7),
              (QVariantMap{{"NewCallAllowedStateKey", true}, {"NewCallAllowedReasonKey", 7}}));
    EXPECT_EQ(orvo::dictionaryWithNewCallAllowedState(none, 7),
              (QVariantMap{{"NewCallAllowedReasonKey", 7}}));
    // false is a value and not a missing one, so it is stored and read back, unlike `none` above.
    const QVariantMap allowed = orvo::dictionaryWithNewCallAllowedState(false, 5);
    EXPECT_EQ(orvo::newCallAllowedState(allowed), false);
    EXPECT_EQ(orvo::newCallAllowedReasonCode(allowed), 5);
    EXPECT_EQ(orvo::dictionaryWithOutgoingPresentationReasonCode(none), QVariantMap{});
    EXPECT_EQ(
        orvo::outgoingPresentationReasonCode(orvo::dictionaryWithOutgoingPresentationReasonCode(3)),
        3);
    // A map without the description key gives an empty string.
    EXPECT_EQ(orvo::exceptionDescription({}), "");
}

}  // namespace
