// One side of a direct call between two engines, for the bridge's tests: a
// real engine on the GUI executor (BridgeTestEngine) with SIP on a chosen
// interface and port, no proxy and the simulated camera. It places one call;
// the far side is facade-pair-peer (FacadePairPeerProcess.h of the facade's
// test support) on the other end of the isolated network's veth pair.
#pragma once

#include <memory>
#include <string>

#include <ZVME/ZVME.h>

#include "BridgeTestEngine.h"

namespace orvo::test {

class BridgeCallSide {
public:
    BridgeCallSide(const std::string& profile, std::string displayName, std::string interfaceName,
                   std::int64_t sipPort);
    ~BridgeCallSide();
    BridgeCallSide(const BridgeCallSide&) = delete;
    BridgeCallSide& operator=(const BridgeCallSide&) = delete;

    // The engine started and set; new calls allowed within `ms`.
    bool start(int ms);
    bool dial(const std::string& uri, const std::string& displayName);
    // 10 ESTABLISHED, 17 FINISHED.
    bool waitState(std::int32_t state, int ms);
    bool hangup(int ms);

    BridgeTestEngine& engine() { return engine_; }
    const std::shared_ptr<ZVMECall>& call() const { return call_; }
    const std::shared_ptr<ZVMEEndpoint>& endpoint() const { return endpoint_; }

private:
    BridgeTestEngine engine_;
    std::string displayName_;
    std::string interfaceName_;
    std::int64_t sipPort_;
    std::shared_ptr<ZVMEEndpoint> endpoint_;
    std::shared_ptr<ZVMECall> call_;
};

}  // namespace orvo::test
