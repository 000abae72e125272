#include "conference/ConferenceError.h"

#include "zor/base/Exception.h"
#include "zor/log/Category.h"

namespace conference {

void ThrowRecorded(ConferenceError& error, const zor::base::Exception& exception) {
    error.code = exception.GetCode();
    error.description = exception.GetDescription();
    error.category.Error("Exception: Error code = %d. Error description = %s",
                         static_cast<int>(error.code), error.description.c_str());
    exception.Throw();
}

}  // namespace conference
