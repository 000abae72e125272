// The conference exceptions: each kind's code and text, copies that keep the
// kind, the recording throw with its error line, and the error-info record.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "LogCapture.h"
#include "conference/ConferenceError.h"
#include "conference/ConferenceException.h"
#include "conference/UniErrorInfo.h"
#include "zor/log/Category.h"

namespace conference::test {
namespace {

using zor::log::Priority;
using Strings = std::vector<std::string>;

// A kind reports its code and text, and its Clone and Throw keep the kind,
// also through a base reference.
template <class Kind>
void ExpectKind(long code, const std::string& text) {
    // The helper serves many kinds from one test, so the trace puts the type's name into a
    // failure. Without it a failing line would not tell which kind broke.
    SCOPED_TRACE(typeid(Kind).name());
    const Kind original;
    // Reads through this reference see what a handler of the base type would see.
    const zor::base::Exception& base = original;
    EXPECT_EQ(base.GetCode(), code);
    EXPECT_EQ(original.GetMessage(), text);
    EXPECT_EQ(base.GetDescription(), text);

    std::unique_ptr<zor::base::Exception> copy(base.Clone());
    // typeid of a dereferenced polymorphic pointer gives the dynamic type. A clone cut down to a
    // parent kind fails here even when code and text agree, as they do for the two not-found kinds
    // that share code 4.
    EXPECT_EQ(typeid(*copy), typeid(Kind));
    EXPECT_EQ(copy->GetCode(), code);
    EXPECT_EQ(std::string(copy->GetDescription()), text);

    bool caught = false;
    try {
        // Throw is called through the base pointer. A plain throw of *copy would raise the static
        // type, the base, and the handler for Kind would not see it.
        copy->Throw();
    } catch (const Kind& thrown) {
        // A handler for Kind also takes types derived from Kind, so typeid asks for the exact one.
        // The flag stays false if Throw returns.
        caught = typeid(thrown) == typeid(Kind) && thrown.GetCode() == code;
    }
    EXPECT_TRUE(caught);
}

TEST(ConferenceException, EachKindHasItsCodeAndTextAndCopiesAsItself) {
    ExpectKind<IncompatibleConferenceServiceTypeException>(1,
                                                           "Incompatible conference service type");
    ExpectKind<IllegalConferenceStateException>(
        2, "The operation can not be executed in current state of the conference");
    ExpectKind<ParticipantAlreadyExistsException>(
        3, "The participant already exists in the conference collection");
    ExpectKind<ItemNotFoundInCollectionException>(4, "Item not found in the collection");
    // Has the same code and text as ItemNotFoundInCollectionException, from which it derives, so
    // only the type tells the two apart.
    ExpectKind<SelfNotFoundInCollectionException>(4, "Item not found in the collection");
    ExpectKind<IllegalParticipantStateException>(
        5, "The operation can not be executed in current state of the participant");
    ExpectKind<OtherConferenceInCreatingStateException>(6, "Other conference in creating state");
    ExpectKind<UnsupportedServiceTypeException>(7, "Unsupported service type");
    ExpectKind<IllegalCallStateForEscalationException>(
        8,
        "The call can not be escalated into conference in current state. The valid states is: "
        "ESTABLISHED, RECV_RINGING, RECV_ACCEPTING, RECV_PREPARING");
    ExpectKind<IllegalCallState>(
        9, "The operation can not be executed in current state of the conference call");
    ExpectKind<PrivilegeViolationException>(
        10, "The operation can not be executed due to privilege violation");
    ExpectKind<ParticipantIsAConferenceException>(
        13, "Operation is not allowed for remote conference call");
    ExpectKind<ConferenceURINotFoundException>(14, "Conference URI not found");
}

TEST(ConferenceException, HandlersOfParentsCatchTheKinds) {
    bool byParent = false;
    try {
        // The temporary is gone once the handler runs. The handler reads the exception object,
        // which the language keeps apart from the object that Throw was called on.
        SelfNotFoundInCollectionException().Throw();
    } catch (const ItemNotFoundInCollectionException& e) {
        // Caught by reference, the exception keeps its dynamic type; caught by value it would be
        // cut down to the parent and the comparison would fail.
        byParent = typeid(e) == typeid(SelfNotFoundInCollectionException);
    }
    EXPECT_TRUE(byParent);

    bool byRoot = false;
    try {
        PrivilegeViolationException().Throw();
    } catch (const zor::base::Exception& e) {
        byRoot = e.GetCode() == 10;
    }
    EXPECT_TRUE(byRoot);
}

TEST(ConferenceException, PlainExceptionKeepsAnyTextAndCode) {
    // The code and text come from the constructor here, so 206 need not belong to one of the fixed
    // kinds.
    const ConferenceException plain("Incorrect Remote Address", 206);
    std::unique_ptr<zor::base::Exception> copy(plain.Clone());
    // The casts give both pointers one type, which the braced list needs in order to deduce its
    // element type. The original and its clone then pass the same checks.
    for (const zor::base::Exception* e : {static_cast<const zor::base::Exception*>(&plain),
                                          static_cast<const zor::base::Exception*>(copy.get())}) {
        EXPECT_EQ(typeid(*e), typeid(ConferenceException));
        EXPECT_STREQ(e->GetDescription(), "Incorrect Remote Address");
        EXPECT_EQ(e->GetCode(), 206);
    }
}

// One call has three effects to prove: the code and description land in the record, one line goes
// to the log, and the same dynamic type is thrown. The rows cover a fixed kind, a plain exception
// and one from the base library.
TEST(ConferenceException, RecordingThrowRecordsLogsOnceAndThrowsTheKind) {
    const char* name = "conference.test.recording";
    // The capture and the category handed to the error record share this name, so the captured
    // lines are the ones the record logs.
    zor::net::test::LogCapture log(name);
    ConferenceError error(zor::log::Category::GetInstance(name));
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(error.description, "");

    struct Row {
        // Pointers to the base let exceptions of different types share a table without losing
        // their type. They point at locals declared before the rows, which therefore outlive them.
        const zor::base::Exception* exception;
        const std::type_info& kind;
        long code;
        std::string line;
    };
    const IllegalConferenceStateException illegal;
    const ConferenceException plain("Incorrect Remote Address", 206);
    const zor::base::InvalidParameterException parameter(
        zor::base::InvalidParameterException::InvalidCharacter, 1, "uri");
    const std::vector<Row> rows = {
        {&illegal, typeid(IllegalConferenceStateException), 2,
         "Exception: Error code = 2. Error description = The operation can not be executed in "
         "current state of the conference"},
        {&plain, typeid(ConferenceException), 206,
         "Exception: Error code = 206. Error description = Incorrect Remote Address"},
        {&parameter, typeid(zor::base::InvalidParameterException), 3,
         std::string("Exception: Error code = 3. Error description = ") +
             zor::base::InvalidParameterException::DescriptionOf(3)},
    };
    for (const auto& row : rows) {
        // Log and record are both emptied for each row, so nothing left by the previous row can
        // satisfy the checks of this one.
        log.Clear();
        error.Clear();
        Strings linesAtThrow;
        bool sameKind = false;
        try {
            ThrowRecorded(error, *row.exception);
        } catch (const zor::base::Exception& thrown) {
            sameKind = typeid(thrown) == row.kind;
            // Read inside the handler, so the line must already be logged when the exception
            // arrives, not at some later cleanup.
            linesAtThrow = log.Messages(Priority::Error);
        }
        EXPECT_TRUE(sameKind) << row.line;
        EXPECT_EQ(linesAtThrow, Strings{row.line});
        // Asked without a priority, so an extra line logged at another level fails here even if
        // the Error lines are right.
        EXPECT_EQ(log.Messages(), Strings{row.line});
        EXPECT_EQ(error.code, row.code);
        EXPECT_EQ(error.description, row.exception->GetDescription());
    }
    error.Clear();
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(error.description, "");
}

TEST(ConferenceException, ErrorInfoSetsInsertsOrReplaces) {
    UniErrorInfo info;
    EXPECT_TRUE(info.GetValues().empty());
    info.Set(UniErrorInfo::OperationKey, "addUser");
    info.Set(UniErrorInfo::ErrorCodeKey, "404");
    // The second Set of a key replaces the first: 404 gives way to 408, and three calls leave two
    // entries.
    info.Set(UniErrorInfo::ErrorCodeKey, "408");
    // Looking up by literal text, after setting by constant, also proves what text the constant
    // holds.
    EXPECT_EQ(info.Get("ERROR_CODE_KEY"), "408");
    EXPECT_EQ(info.Get("OPERATION_KEY"), "addUser");
    // Get answers an absent key with an empty string, so Has is what tells an absent key from one
    // stored with empty text.
    EXPECT_FALSE(info.Has(UniErrorInfo::TargetNameKey));
    EXPECT_EQ(info.Get(UniErrorInfo::TargetNameKey), "");
    // Counted after the Get of an absent key, so a lookup that inserted its key would show here as
    // 3.
    EXPECT_EQ(info.GetValues().size(), 2u);

    const Strings keys = {UniErrorInfo::TargetIdentityKey, UniErrorInfo::TargetNameKey,
                          UniErrorInfo::OperationKey, UniErrorInfo::ErrorCodeKey,
                          UniErrorInfo::ErrorDescriptionKey};
    // The texts are fixed as literals because they are the lookup keys: code that asks by text
    // breaks if a constant changes. The extra parentheses keep the commas inside the braces from
    // splitting the macro's arguments.
    EXPECT_EQ(keys, (Strings{"TARGET_IDENTITY_KEY", "TARGET_NAME_KEY", "OPERATION_KEY",
                             "ERROR_CODE_KEY", "ERROR_DESCRIPTION_KEY"}));
}

}  // namespace
}  // namespace conference::test
