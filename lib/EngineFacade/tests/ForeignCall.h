/*
 * Implements the whole ZVMECall interface with fixed answers, so that code given a ZVMECall can be
 * tried with one that is not its own implementation. The class holds no fields: nothing passed to
 * one method can show in another, and calls may come in any order. Operations and object getters
 * return null, numbers are 0, flags are false and identifiers are empty strings. Every method is
 * marked override, so a changed signature in ZVMECall stops the build here instead of leaving a
 * stray method behind.
 */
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
    // Answers false for every pointer, even null or this object's own address, so a comparison
    // with an engine object never matches. Code that looks for the engine call behind a ZVMECall
    // has to cope with that answer.
    bool isImplementedBy(const void*) const override { return false; }

    // A null ZVMEErrorPtr means that no error is reported, so to its caller each operation here
    // looks as if it had succeeded, though nothing happened and state() still gives 0.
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
    // The out pointer is not written. A caller that reads it after the null error sees whatever it
    // held before the call, so it must be initialised first.
    ZVMEErrorPtr acceptTransfer(std::shared_ptr<ZVMECall>*) override { return nullptr; }
    // Null here is the missing call, not a missing error. The error argument stays untouched, so a
    // caller cannot tell a reason from it.
    std::shared_ptr<ZVMECall> dualTransfer(const std::optional<std::string>&,
                                           const std::optional<std::string>&,
                                           const std::optional<std::string>&,
                                           const std::optional<std::string>&,
                                           ZVMEErrorPtr*) override {
        return nullptr;
    }
    // Two of these objects have the same empty identifiers, so they can be told apart by address
    // only, not by callID.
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
    // Null ends a walk back through earlier calls at the first step.
    std::shared_ptr<ZVMECall> previousCall() const override { return nullptr; }
    // The handler is taken by value and dropped on return. Registration therefore does not prolong
    // its life, no event is ever delivered, and removing a handler that was never added is
    // harmless.
    void addEventHandler(std::shared_ptr<ZVMECallEvents>) const override {}
    void removeEventHandler(const std::shared_ptr<ZVMECallEvents>&) const override {}
    bool hasAudio() const override { return false; }
    bool hasVideo() const override { return false; }
    std::int32_t audioMode() const override { return 0; }
    std::int32_t videoMode() const override { return 0; }
    std::int32_t presentationMode() const override { return 0; }
    std::int32_t textMode() const override { return 0; }
    bool allowAudio() const override { return false; }
    // The setters discard their value: after setAllowAudio(true), allowAudio() still answers
    // false. The same holds for the other setter and getter pairs below.
    void setAllowAudio(bool) override {}
    bool allowVideo() const override { return false; }
    void setAllowVideo(bool) override {}
    bool offerVideo() const override { return false; }
    void setOfferVideo(bool) override {}
    bool acceptVideo() const override { return false; }
    void setAcceptVideo(bool) override {}
    bool offerPresentation() const override { return false; }
    void setOfferPresentation(bool) override {}
    bool acceptPresentation() const override { return false; }
    void setAcceptPresentation(bool) override {}
    bool offerText() const override { return false; }
    void setOfferText(bool) override {}
    bool useDynamicBandwidth() const override { return false; }
    void setUseDynamicBandwidth(bool) override {}
    bool useRemoteOffer() const override { return false; }
    void setUseRemoteOffer(bool) override {}
    std::int32_t allowedAudioMode() const override { return 0; }
    void setAllowedAudioMode(std::int32_t) override {}
    std::int32_t allowedVideoMode() const override { return 0; }
    void setAllowedVideoMode(std::int32_t) override {}
    std::int32_t DTMFTransmitMode() const override { return 0; }
    void setDTMFTransmitMode(std::int32_t) override {}
    std::int64_t maximumReceiveBitrate() const override { return 0; }
    // Unlike the void setters, the bitrate setters have an error to return. They report none, yet
    // the matching getter stays at 0.
    ZVMEErrorPtr setMaximumReceiveBitrate(std::int64_t) override { return nullptr; }
    std::int64_t preferredReceiveBitrate() const override { return 0; }
    ZVMEErrorPtr setPreferredReceiveBitrate(std::int64_t) override { return nullptr; }
    std::int64_t maximumTransmitBitrate() const override { return 0; }
    ZVMEErrorPtr setMaximumTransmitBitrate(std::int64_t) override { return nullptr; }
    std::int64_t minimumTransmitBitrate() const override { return 0; }
    ZVMEErrorPtr setMinimumTransmitBitrate(std::int64_t) override { return nullptr; }
    std::int64_t negotiatedTransmitBitrate() const override { return 0; }
    std::int64_t negotiatedReceiveBitrate() const override { return 0; }
    std::shared_ptr<zor::medialib::VideoView> videoWindowHandle() const override { return nullptr; }
    void setVideoWindowHandle(std::shared_ptr<zor::medialib::VideoView>) override {}
    std::shared_ptr<ZVMECallInfo> callInfo() const override { return nullptr; }
    std::shared_ptr<ZVMECertificate> remoteCertificate() const override { return nullptr; }
    std::shared_ptr<ZVMEIncomingPresentation> incomingPresentation() const override {
        return nullptr;
    }
    std::shared_ptr<ZVMEOutgoingPresentation> outgoingPresentation() const override {
        return nullptr;
    }
    std::shared_ptr<ZVMEFECCManager> FECCManager() const override { return nullptr; }
    std::shared_ptr<ZVMETextManager> textManager() const override { return nullptr; }
};

}  // namespace facade::test
