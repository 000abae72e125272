/*
 * Checks that an engine exception can be copied out of a handler, kept, and thrown again without
 * losing its dynamic type or its members. The tests hold the copy through an Exception pointer and
 * get back to the real type by dynamic_cast or by a typed catch clause. Two local kinds, one
 * derived from the other, give them a hierarchy to lose type information in.
 */
#include "zor/base/Exception.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace zor::base {
namespace {

class FixedKind : public ExceptionTemplate<FixedKind> {
public:
    FixedKind(const char* d, std::int64_t c) : ExceptionTemplate(d, c) {}
};

class DerivedKind : public FixedKind {
public:
    DerivedKind() : FixedKind("derived kind", 42) {}
    // Both overrides name DerivedKind because new and throw build the static type they are given;
    // done at FixedKind level, the copy would be sliced.
    Exception* Clone() const override { return new DerivedKind(*this); }
    [[noreturn]] void Throw() const override { throw DerivedKind(*this); }
};

TEST(ExceptionTest, CloneKeepsDynamicTypeAndMembers) {
    std::unique_ptr<Exception> stored;
    try {
        throw InvalidIntegerParameterException(InvalidParameterException::IntegerOutOfRange, 3,
                                               "port", 70000, 1, 65535);
    } catch (const Exception& e) {
        // The caught object ends with its handler, so the checks below look at this heap copy,
        // which the unique_ptr owns.
        stored.reset(e.Clone());
    }
    auto* copy = dynamic_cast<InvalidIntegerParameterException*>(stored.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetPosition(), 3u);
    EXPECT_STREQ(copy->GetName(), "port");
    EXPECT_EQ(copy->GetValue(), 70000u);
    EXPECT_EQ(copy->GetMinimum(), 1u);
    EXPECT_EQ(copy->GetMaximum(), 65535u);
    EXPECT_STREQ(copy->GetDescription(), "Integer out of range");
    EXPECT_EQ(copy->GetCode(), 6);
}

TEST(ExceptionTest, ThrowRaisesStoredKindWithItsRealType) {
    std::unique_ptr<Exception> stored(DerivedKind().Clone());
    bool caughtAsKind = false;
    try {
        stored->Throw();
    } catch (const DerivedKind& e) {
        caughtAsKind = e.GetCode() == 42;
    } catch (const Exception&) {
    }
    EXPECT_TRUE(caughtAsKind);
}

TEST(ExceptionTest, StandardHandlerDoesNotCatchEngineException) {
    bool standard = false, engine = false;
    try {
        throw InvalidOperationException("not now", 2);
    } catch (const std::exception&) {
        standard = true;
    } catch (const Exception& e) {
        engine = std::string(e.GetDescription()) == "not now";
    }
    EXPECT_FALSE(standard);
    EXPECT_TRUE(engine);
}

TEST(ExceptionTest, StringParameterEmptyCodeSetsPositionOne) {
    InvalidStringParameterException e(InvalidParameterException::EmptyString, 0, "name", "");
    EXPECT_EQ(e.GetValuePosition(), 1u);
    EXPECT_STREQ(e.GetDescription(), "Empty string");
    EXPECT_EQ(e.GetMaxLength(), InvalidStringParameterException::NoMaximumLength);
}

}  // namespace
}  // namespace zor::base
