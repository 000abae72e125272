#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ZVME/ZVMECall.h"

namespace facade::test {

// A call object this facade did not make: every operation answers nothing.
class ForeignCall : public ZVMECall {
public:
    std::string description() const override { return "foreign"; }
    bool isImplementedBy(const void*) const override { return false; }

    ZVMEErrorPtr invite() override { return nullptr; }
    ZVMEErrorPtr answer() override { return nullptr; }
    ZVMEErrorPtr refuse(std::int64_t) override { return nullptr; }
    ZVMEErrorPtr hangup() override { return nullptr; }
    ZVMEErrorPtr hold() override { return nullptr; }
    ZVMEErrorPtr resume() override { return nullptr; }
    ZVMEErrorPtr reinvite() override { return nullptr; }
    ZVMEErrorPtr sendDTMFTone(std::int32_t) override { return nullptr; }
    ZVMEErrorPtr remove() override { return nullptr; }
    ZVMEErrorPtr transfer(const std::optional<std::string>&,
                          const std::optional<std::string>&) override {
        return nullptr;
    }
    ZVMEErrorPtr rejectTransfer() override { return nullptr; }
    ZVMEErrorPtr redirect(const std::optional<std::string>&, const std::optional<bool>&) override {
        return nullptr;
    }
    ZVMEErrorPtr acceptTransfer(std::shared_ptr<ZVMECall>*) override { return nullptr; }
    std::shared_ptr<ZVMECall> dualTransfer(const std::optional<std::string>&,
                                           const std::optional<std::string>&,
                                           const std::optional<std::string>&,
                                           const std::optional<std::string>&,
                                           ZVMEErrorPtr*) override {
        return nullptr;
    }
    std::string callID() const override { return {}; }
    std::string conversationID() const override { return {}; }
    std::int32_t state() const override { return 0; }
    std::int32_t mode() const override { return 0; }
    std::int32_t nextMode() const override { return 0; }
    std::int32_t reasonCode() const override { return 0; }
    std::int64_t SIPResultCode() const override { return 0; }
    bool lyncEmergencyCall() const override { return false; }
    bool H323Call() const override { return false; }
    std::int32_t subType() const override { return 0; }
    std::int32_t remotePeerType() const override { return 0; }
    bool isChatEnabled() const override { return false; }
    std::string transferTargetURL() const override { return {}; }
    std::string transferTargetDisplayName() const override { return {}; }
    std::shared_ptr<ZVMECall> previousCall() const override { return nullptr; }
    void addEventHandler(std::shared_ptr<ZVMECallEvents>) const override {}
    void removeEventHandler(const std::shared_ptr<ZVMECallEvents>&) const override {}
    std::shared_ptr<ZVMECallInfo> callInfo() const override { return nullptr; }
    std::shared_ptr<ZVMECertificate> remoteCertificate() const override { return nullptr; }
    std::shared_ptr<ZVMEFECCManager> FECCManager() const override { return nullptr; }
    std::shared_ptr<ZVMETextManager> textManager() const override { return nullptr; }
};

}  // namespace facade::test
