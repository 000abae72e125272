/*
 * Implements the allocation interface with empty bodies and fixed answers: operations that return
 * a result report success, and the state queries answer true. No call changes what a later one
 * returns, even after terminate().
 */
#pragma once

// An allocation that does nothing, for harnesses that drive a TCP de-framer
// alone: they override the calls the de-framer makes to record them.

#include <cstddef>
#include <memory>
#include <set>

#include "zor/medialib/turn/Allocation.h"
#include "zor/net/ConnectionDesc.h"

namespace zor::medialib::turn {

class StubAllocation : public Allocation {
public:
    StubAllocation() : Allocation(nullptr) {}

    void loadKnowledge(const zor::base::SettingsIO&) override {}
    void onCommand(TURN_Command::Code) override {}
    void localBwCommit(bool) override {}
    void setBandwidth(const zor::fwt::MsBWMReservationAmount&) override {}
    void onSetBandwidth(const zor::fwt::MsBWMReservationAmount&) override {}
    void setPermissions(const std::set<zor::net::inet_address>&) override {}
    void setDestination(const zor::net::inet_address&, bool) override {}
    Error sendTURNData(void*, std::size_t, const zor::net::ConnectionDesc&) override {
        return Error::Success;
    }
    Error OnData(void*, std::size_t, const packet_ext_info&,
                 const zor::net::ConnectionDesc&) override {
        return Error::Success;
    }
    void onTcpFailed(TCP*) override {}
    void onTcpConnected(TCP*) override {}
    void onTcpHangup(TCP*) override {}
    bool isTCP() const override { return true; }
    // The error code is ignored, so a message handed over with a parse error is accepted like a
    // good one.
    bool gotMessage(zor::fwt::STUN_Message&, zor::fwt::STUN_ErrorCode,
                    const zor::net::inet_address&, const zor::net::inet_address&) override {
        return true;
    }
    // Const in the interface, so an override that records payloads must cast constness away or
    // keep its store mutable.
    Error userDataOut(void*, std::size_t, const zor::net::inet_address&) const override {
        return Error::Success;
    }
    bool IsOperative() const override { return true; }
    bool isAllocated() const override { return true; }
    void terminate() override {}
    // Drops the caller's reference at once. If it was the last one, this object is destroyed
    // inside the call, so nothing may touch a member after the reset.
    void terminate_blocking(std::shared_ptr<Allocation>& holder) override { holder.reset(); }
    void onSocketClosed() override {}
};

}  // namespace zor::medialib::turn
