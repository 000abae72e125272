/*
 * Drives one engine through a single SIP call. start() sets up networking and the simulated camera
 * and stores the endpoint, dial() gets the calls object from it and leaves the new call in call_,
 * and waitState() and hangup() watch that call while GUI events run. Without a successful start()
 * there is nothing to dial on, and without a dial both waits answer false at once.
 */
#include "BridgeCallSide.h"

#include <optional>

namespace orvo::test {

BridgeCallSide::BridgeCallSide(const std::string& profile, std::string displayName,
                               std::string interfaceName, std::int64_t sipPort)
    : engine_(profile),
      displayName_(std::move(displayName)),
      interfaceName_(std::move(interfaceName)),
      sipPort_(sipPort) {}

BridgeCallSide::~BridgeCallSide() {
    // The call goes before the endpoint, and both before engine_ terminates the engine in its own
    // destructor.
    call_.reset();
    endpoint_.reset();
}

bool BridgeCallSide::start(int ms) {
    if (engine_.error() || !engine_.root()) {
        return false;
    }
    endpoint_ = engine_.root()->endpoint();
    const auto calls = endpoint_ ? endpoint_->calls() : nullptr;
    const auto networking = endpoint_ ? endpoint_->networking() : nullptr;
    const auto media = endpoint_ ? endpoint_->mediaControls() : nullptr;
    if (!calls || !networking || !media) {
        return false;
    }
    // A setter answers null on success, so the first error ends the chain and later settings are
    // not tried.
    if (networking->setSIPProxy(0, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt) ||
        networking->setPreferredInterface(interfaceName_, false) ||
        networking->setSIPSettings(displayName_, sipPort_, std::nullopt, std::nullopt) ||
        media->simulateVideoInputDevice(true)) {
        return false;
    }
    // Accepted settings are not enough: the engine must also have moved to the chosen interface
    // before a call is placed.
    return waitUntil(
        [&] {
            return calls->isNewCallAllowed() && networking->activeInterface() == interfaceName_;
        },
        ms);
}

bool BridgeCallSide::dial(const std::string& uri, const std::string& displayName) {
    const auto calls = endpoint_ ? endpoint_->calls() : nullptr;
    if (!calls) {
        return false;
    }
    ZVMEErrorPtr error;
    call_ = calls->createNewCall(uri, displayName, &error);
    return call_ && call_->invite() == nullptr;
}

bool BridgeCallSide::waitState(std::int32_t state, int ms) {
    return call_ && waitUntil([&] { return call_->state() == state; }, ms);
}

bool BridgeCallSide::hangup(int ms) {
    if (!call_) {
        return false;
    }
    // A call already at 17 is not hung up again, and the wait below then succeeds at once.
    if (call_->state() != 17) {
        (void)call_->hangup();
    }
    return waitState(17, ms);
}

}  // namespace orvo::test
