#include "TestCall.h"

namespace endpoint::test {

void TestCall::onNewState() {
    states.emplace_back(getStateName(state));
    EndpointCall::onNewState();
}

void TestCall::doHangup(bool local, int errorCode, const std::string& text) {
    zor::sip::PointCall::doHangup(local, errorCode, text);
}

}  // namespace endpoint::test
