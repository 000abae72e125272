#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

#include "EngineFacade/ValidationErrorsBase.h"
#include "RootCapture.h"
#include "zor/base/Exception.h"
#include "zor/log/Event.h"

namespace {

using facade::ValidationErrorsBase;
using zor::base::InvalidIntegerParameterException;
using zor::base::InvalidParameterException;
using zor::base::InvalidStringParameterException;

TEST(ValidationErrorsTest, EveryCodeCarriesItsTextAndOthersNone) {
    const struct {
        std::int32_t code;
        const char* text;
    } rows[] = {
        {KDVE_EmptyString, "Empty string"},
        {KDVE_StringTooLong, "String too long"},
        {KDVE_InvalidSyntax, "Invalid syntax"},
        {KDVE_InvalidCharacter, "Invalid character"},
        {KDVE_IntegerNegative, "Integer negative"},
        {KDVE_IntegerNonPositive, "Integer non positive"},
        {KDVE_IntegerOutOfRange, "Integer out of range"},
        {KDVE_EnumerationOutOfRange, "Enumeration out of range"},
        {KDVE_InvalidArgumentType, "Invalid argument type"},
        {KDVE_InvalidValue, "Invalid value"},
        {KDVE_MissingArgument, "Missing argument"},
        {KDVE_AlreadyExists, "Already exists"},
        {KDVE_NullPointer, "Null Pointer"},
        {13, ""},
        {-1, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        ValidationErrorsBase errors("07A6F7E9-3463-4BBC-95D6-15FC09ED45CA", "ZVMEEndpoint");
        errors.AddInvalidArg(1, "targetURL", row.code);
        ZVMEErrorPtr error = errors.InvalidArgs("transfer:targetDisplayName:");
        ASSERT_NE(error, nullptr);
        ASSERT_NE(error->validationErrors(), nullptr);
        auto entry = error->validationErrors()->objectAtIndex(0, nullptr);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->errorCode(), row.code);
        EXPECT_EQ(entry->errorDescription(), row.text);
    }
    // The engine's own parameter exception knows code 12 as well.
    EXPECT_EQ(InvalidParameterException(InvalidParameterException::NullPointer, 1, "view")
                  .GetDescription(),
              std::string("Null Pointer"));
}

TEST(ValidationErrorsTest, EntriesKeepArgumentOrderKindAndTheCollectorStartsEmptyAgain) {
    ValidationErrorsBase errors("07A6F7E9-3463-4BBC-95D6-15FC09ED45CA", "ZVMEEndpoint");
    EXPECT_EQ(errors.ErrorCount(), 0u);
    errors.AddInvalidArg(nullptr);
    EXPECT_EQ(errors.ErrorCount(), 0u);

    InvalidStringParameterException text(InvalidParameterException::InvalidCharacter, 1,
                                         "targetURL", "sip:a b", nullptr, 64, 5);
    InvalidIntegerParameterException number(InvalidParameterException::IntegerOutOfRange, 2,
                                            "timeout", 299, 300, 86400);
    InvalidStringParameterException unlimited(InvalidParameterException::EmptyString, 4, "name",
                                              "");
    errors.AddInvalidArg(&text);
    errors.AddInvalidArg(&number);
    errors.AddInvalidArg(3, "view", KDVE_NullPointer);
    errors.AddInvalidArg(&unlimited);
    ZVMEErrorPtr first = errors.InvalidArgs("transfer:targetDisplayName:");
    EXPECT_EQ(errors.ErrorCount(), 0u);

    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->domain(), "ZVMEErrorDomain");
    EXPECT_EQ(first->code(), -1);
    // The main description names each rejected parameter and its cause.
    EXPECT_EQ(first->description(),
              "transfer:targetDisplayName: parameter 1 \"targetURL\": Invalid character; "
              "parameter 2 \"timeout\": Integer out of range; parameter 3 \"view\": Null "
              "Pointer; parameter 4 \"name\": Empty string");
    const auto& collection = *first->validationErrors();
    EXPECT_EQ(collection.interfaceName(), "ZVMEEndpoint");
    EXPECT_EQ(collection.interfaceID(), "07A6F7E9-3463-4BBC-95D6-15FC09ED45CA");
    EXPECT_EQ(collection.methodName(), "transfer:targetDisplayName:");
    EXPECT_EQ(collection.methodID(), 0);
    auto all = collection.allObjects();
    ASSERT_EQ(all.size(), 4u);
    ASSERT_EQ(collection.count(), 4u);

    auto s = std::dynamic_pointer_cast<ZVMEStringValidationError>(all[0]);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->parameterIndex(), 1);
    EXPECT_EQ(s->parameterName(), "targetURL");
    EXPECT_EQ(s->errorCode(), KDVE_InvalidCharacter);
    EXPECT_EQ(s->value(), "sip:a b");
    EXPECT_EQ(s->offset(), 5);
    EXPECT_EQ(s->maxLength(), 64);

    auto n = std::dynamic_pointer_cast<ZVMEIntegerValidationError>(all[1]);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->parameterIndex(), 2);
    EXPECT_EQ(n->value(), 299);
    EXPECT_EQ(n->minValue(), 300);
    EXPECT_EQ(n->maxValue(), 86400);

    EXPECT_EQ(std::dynamic_pointer_cast<ZVMEStringValidationError>(all[2]), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<ZVMEIntegerValidationError>(all[2]), nullptr);
    EXPECT_EQ(all[2]->parameterName(), "view");
    EXPECT_EQ(all[2]->errorDescription(), "Null Pointer");

    auto u = std::dynamic_pointer_cast<ZVMEStringValidationError>(all[3]);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->maxLength(), -1);

    ZVMEErrorPtr outOfRange;
    EXPECT_EQ(collection.objectAtIndex(collection.count(), &outOfRange), nullptr);
    ASSERT_NE(outOfRange, nullptr);
    EXPECT_EQ(outOfRange->code(), 0);
    EXPECT_EQ(outOfRange->description(), "the index is not below the count");
    EXPECT_EQ(outOfRange->validationErrors(), nullptr);
    ZVMEErrorPtr none = outOfRange;
    EXPECT_NE(collection.objectAtIndex(0, &none), nullptr);
    EXPECT_EQ(none, nullptr);

    // A later failure leaves the earlier error's collection as it was.
    errors.AddInvalidArg(1, "targetDisplayName", KDVE_EmptyString);
    ZVMEErrorPtr second = errors.InvalidArgs("redirect:");
    EXPECT_EQ(second->validationErrors()->count(), 1u);
    EXPECT_EQ(collection.count(), 4u);
    EXPECT_EQ(collection.methodName(), "transfer:targetDisplayName:");
    EXPECT_EQ(errors.MethodName(), "redirect:");
}

TEST(ValidationErrorsTest, AnEmptyCollectionAnswersNoIdentity) {
    ValidationErrorsBase errors("07A6F7E9-3463-4BBC-95D6-15FC09ED45CA", "ZVMEEndpoint");
    ZVMEErrorPtr error = errors.InvalidArgs("calls");
    const auto& collection = *error->validationErrors();
    EXPECT_EQ(collection.count(), 0u);
    EXPECT_EQ(collection.interfaceID(), "");
    EXPECT_EQ(collection.interfaceName(), "");
    EXPECT_EQ(collection.methodName(), "");
    EXPECT_EQ(collection.methodID(), 0);
}

// Every getter of a collection and of its entries writes its full name, at
// trace, to the class's category.
TEST(ValidationErrorsTest, GettersTraceTheirFullNames) {
    ValidationErrorsBase errors("07A6F7E9-3463-4BBC-95D6-15FC09ED45CA", "ZVMEEndpoint");
    const InvalidStringParameterException text(InvalidParameterException::InvalidSyntax, 1,
                                               "targetURL", "sip:@", nullptr, 255, 4);
    const InvalidIntegerParameterException number(InvalidParameterException::IntegerOutOfRange, 2,
                                                  "timeout", 10, 300, 86400);
    errors.AddInvalidArg(&text);
    errors.AddInvalidArg(&number);
    ZVMEErrorPtr error = errors.InvalidArgs("register:timeout:");
    const auto& collection = *error->validationErrors();
    auto entries = collection.allObjects();
    ASSERT_EQ(entries.size(), 2u);
    auto string = std::dynamic_pointer_cast<ZVMEStringValidationError>(entries[0]);
    auto integer = std::dynamic_pointer_cast<ZVMEIntegerValidationError>(entries[1]);
    ASSERT_TRUE(string && integer);

    zor::log::test::RootCapture capture("validation-trace");
    const struct {
        const char* category;
        const char* name;
        void (*call)(const ZVMEValidationErrors&, const ZVMEStringValidationError&,
                     const ZVMEIntegerValidationError&);
    } rows[] = {
        {"ValidationErrors", "-[ZVMEValidationErrorsImpl interfaceID]",
         [](auto& c, auto&, auto&) { (void)c.interfaceID(); }},
        {"ValidationErrors", "-[ZVMEValidationErrorsImpl interfaceName]",
         [](auto& c, auto&, auto&) { (void)c.interfaceName(); }},
        {"ValidationErrors", "-[ZVMEValidationErrorsImpl methodID]",
         [](auto& c, auto&, auto&) { (void)c.methodID(); }},
        {"ValidationErrors", "-[ZVMEValidationErrorsImpl methodName]",
         [](auto& c, auto&, auto&) { (void)c.methodName(); }},
        {"zor::base::InvalidParameterException", "-[ZVMEValidationErrorImpl parameterIndex]",
         [](auto&, auto& s, auto&) { (void)s.parameterIndex(); }},
        {"zor::base::InvalidParameterException", "-[ZVMEValidationErrorImpl parameterName]",
         [](auto&, auto&, auto& i) { (void)i.parameterName(); }},
        {"zor::base::InvalidParameterException", "-[ZVMEValidationErrorImpl errorCode]",
         [](auto&, auto& s, auto&) { (void)s.errorCode(); }},
        {"zor::base::InvalidParameterException", "-[ZVMEStringValidationErrorImpl value]",
         [](auto&, auto& s, auto&) { (void)s.value(); }},
        {"zor::base::InvalidParameterException", "-[ZVMEStringValidationErrorImpl offset]",
         [](auto&, auto& s, auto&) { (void)s.offset(); }},
        {"zor::base::InvalidParameterException", "-[ZVMEStringValidationErrorImpl mustBeNonEmpty]",
         [](auto&, auto& s, auto&) { (void)s.mustBeNonEmpty(); }},
        {"zor::base::InvalidParameterException", "-[ZVMEStringValidationErrorImpl maxLength]",
         [](auto&, auto& s, auto&) { (void)s.maxLength(); }},
        {"zor::base::InvalidParameterException", "-[ZVMEIntegerValidationErrorImpl value]",
         [](auto&, auto&, auto& i) { (void)i.value(); }},
        {"zor::base::InvalidParameterException", "-[ZVMEIntegerValidationErrorImpl minValue]",
         [](auto&, auto&, auto& i) { (void)i.minValue(); }},
        {"zor::base::InvalidParameterException", "-[ZVMEIntegerValidationErrorImpl maxValue]",
         [](auto&, auto&, auto& i) { (void)i.maxValue(); }},
    };
    for (const auto& row : rows) {
        row.call(collection, *string, *integer);
    }
    const auto events = capture.Events();
    ASSERT_EQ(events.size(), std::size(rows));
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i]->GetCategoryName(), rows[i].category);
        EXPECT_EQ(events[i]->GetPriority(), zor::log::Priority::Trace);
        EXPECT_EQ(std::string(events[i]->data(), events[i]->size()), rows[i].name);
    }
}

}  // namespace
