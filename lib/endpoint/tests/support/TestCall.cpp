#include "TestCall.h"

namespace endpoint::test {

void TestCall::onNewState() {
    states.emplace_back(getStateName(state));
    EndpointCall::onNewState();
}

void TestCall::doHangup(bool local, int errorCode, const std::string& text) {
    EndpointCall::doHangup(local, errorCode, text);
}

}  // namespace endpoint::test
