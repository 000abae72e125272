#pragma once

// The broken rules the conference model reports to its callers: a family of
// exceptions, each kind with its fixed code and description.

#include <cstdint>

#include "zor/base/Exception.h"

namespace conference {

class ConferenceException : public zor::base::ExceptionTemplate<ConferenceException> {
public:
    // The description is not copied: it must be of static storage.
    ConferenceException(const char* description, long code)
        : ExceptionTemplate(description, code) {}

    const char* GetMessage() const { return GetDescription(); }
};

// Kinds with a fixed code and text; each copies as its own kind.
#define ZOR_CONFERENCE_EXCEPTION_KIND(Kind, Base, kCode)                         \
    class Kind : public Base {                                                   \
    public:                                                                      \
        static const char* const g_strErrorMessage;                              \
        Kind() : Base(g_strErrorMessage, kCode) {}                               \
        zor::base::Exception* Clone() const override { return new Kind(*this); } \
        [[noreturn]] void Throw() const override { throw Kind(*this); }          \
    }

ZOR_CONFERENCE_EXCEPTION_KIND(IncompatibleConferenceServiceTypeException, ConferenceException, 1);
ZOR_CONFERENCE_EXCEPTION_KIND(IllegalConferenceStateException, ConferenceException, 2);
ZOR_CONFERENCE_EXCEPTION_KIND(ParticipantAlreadyExistsException, ConferenceException, 3);
ZOR_CONFERENCE_EXCEPTION_KIND(ItemNotFoundInCollectionException, ConferenceException, 4);
ZOR_CONFERENCE_EXCEPTION_KIND(IllegalParticipantStateException, ConferenceException, 5);
ZOR_CONFERENCE_EXCEPTION_KIND(OtherConferenceInCreatingStateException, ConferenceException, 6);
ZOR_CONFERENCE_EXCEPTION_KIND(UnsupportedServiceTypeException, ConferenceException, 7);
ZOR_CONFERENCE_EXCEPTION_KIND(IllegalCallStateForEscalationException, ConferenceException, 8);
ZOR_CONFERENCE_EXCEPTION_KIND(IllegalCallState, ConferenceException, 9);
ZOR_CONFERENCE_EXCEPTION_KIND(PrivilegeViolationException, ConferenceException, 10);
ZOR_CONFERENCE_EXCEPTION_KIND(ParticipantIsAConferenceException, ConferenceException, 13);
ZOR_CONFERENCE_EXCEPTION_KIND(ConferenceURINotFoundException, ConferenceException, 14);

#undef ZOR_CONFERENCE_EXCEPTION_KIND

// The parent's code and text, as its own kind.
class SelfNotFoundInCollectionException : public ItemNotFoundInCollectionException {
public:
    SelfNotFoundInCollectionException() = default;
    zor::base::Exception* Clone() const override {
        return new SelfNotFoundInCollectionException(*this);
    }
    [[noreturn]] void Throw() const override { throw SelfNotFoundInCollectionException(*this); }
};

}  // namespace conference
