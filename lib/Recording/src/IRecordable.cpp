/*
 * Default behaviour for recordables: a failure listener is accepted and dropped.
 */
#include "recording/IRecordable.h"

namespace recording {

IRecordable::~IRecordable() = default;

void IRecordable::set_failure_listener(FailureListener) {}

}  // namespace recording
