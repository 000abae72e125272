#include "conference/ConferenceError.h"

#include "conference/ConferenceException.h"
#include "zor/log/Category.h"

namespace conference {

void ThrowRecorded(ConferenceError& error, const ConferenceException& exception) {
    error.code = exception.GetCode();
    error.description = exception.GetMessage();
    error.category.Error("Exception: Error code = %d. Error description = %s",
                         static_cast<int>(error.code), error.description.c_str());
    exception.Throw();
}

}  // namespace conference
