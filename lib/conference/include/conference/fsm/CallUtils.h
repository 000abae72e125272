#pragma once

// Hang-up, resume and hold of a call as the add operations need them, each
// a no-op where the call's state makes it one. On the engine's dispatcher.

#include <memory>

class EndpointCall;

namespace conference::fsm::CallUtils {

// True for no call and for a call that is not running.
bool Call_Hangup(const std::shared_ptr<EndpointCall>& call);
// Only an established call on local hold is resumed.
bool Call_Resume(const std::shared_ptr<EndpointCall>& call);
// A ringing call is answered on hold, an active one put on hold; one held
// already counts as held.
bool Call_Hold(const std::shared_ptr<EndpointCall>& call);

}  // namespace conference::fsm::CallUtils
