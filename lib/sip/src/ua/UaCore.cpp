#include "zor/sip/UaCore.h"

#include "zor/sip/Hop.h"
#include "zor/sip/SipCore.h"

namespace zor::sip {

namespace {

// The process's SIP core, SipCore::g_pCore.
class ProcessUaCore final : public UaCore {
public:
    bool Exists() const override { return SipCore::g_pCore != nullptr; }
    Settings GetSettings() const override {
        Settings settings;
        if (const SipCore* core = SipCore::g_pCore) {
            settings.m_nTransports = core->m_nTransports;
            settings.m_nSecureTransport = core->m_nSecureTransport;
            settings.m_bBestEffortOutgoingTLS = core->m_bBestEffortOutgoingTLS;
            settings.m_nLyncServerMode = core->m_nLyncServerMode;
            settings.m_bLooseDialogMatching = core->m_bLooseDialogMatching;
        }
        return settings;
    }

    std::string GenerateRandom() override { return SipCore::GenerateRandom(); }
    std::string GenerateTag() override {
        return SipCore::g_pCore ? SipCore::g_pCore->GenerateTag() : SipCore::GenerateRandom();
    }
    std::string GenerateCallID() override {
        return SipCore::g_pCore ? SipCore::g_pCore->GenerateCallID() : SipCore::GenerateRandom();
    }
    std::uint32_t GenerateCSeq() override {
        return SipCore::g_pCore ? SipCore::g_pCore->GenerateCSeq() : 1;
    }

    bool GetChannel(Locator* locator, Hop& hop, bool& pending, bool create) override {
        pending = false;
        return SipCore::g_pCore && SipCore::g_pCore->GetChannel(locator, hop, pending, create);
    }
    void RemoveClientLocator(Locator* locator) override {
        if (SipCore::g_pCore) {
            SipCore::g_pCore->RemoveClientLocator(locator);
        }
    }
    bool GetRemoteCertificateForSecuredChannel(
        const Hop& hop, std::shared_ptr<zor::net::Certificate>& certificate) override {
        return SipCore::g_pCore &&
               SipCore::g_pCore->GetRemoteCertificateForSecuredChannel(hop, certificate);
    }
    void DispatchCleanupChannelCommand(const Hop& hop) override {
        if (SipCore::g_pCore) {
            SipCore::g_pCore->DispatchCleanupChannelCommand(hop);
        }
    }
    void enableKeepAlive(const std::shared_ptr<SipResponse>& response, bool enable) override {
        if (SipCore::g_pCore) {
            SipCore::g_pCore->enableKeepAlive(response, enable);
        }
    }
    void enableKeepAlive(const Hop& hop, bool enable, unsigned intervalMs) override {
        if (SipCore::g_pCore) {
            SipCore::g_pCore->enableKeepAlive(hop, enable, intervalMs);
        }
    }

    bool Transmit(const Hop& hop, const std::shared_ptr<SipMessage>& message,
                  bool isRequest) override {
        return SipCore::g_pCore && SipCore::g_pCore->Transmit(hop, message, isRequest);
    }

    void AddServer(SipRequestHandler* handler) override {
        if (SipCore::g_pCore) {
            SipCore::g_pCore->AddServer(handler);
        }
    }
    void AddDialogServer(SipRequestHandler* handler) override {
        if (SipCore::g_pCore) {
            SipCore::g_pCore->AddDialogServer(handler);
        }
    }
    void AddDialogSetupServer(SipRequestHandler* handler) override {
        if (SipCore::g_pCore) {
            SipCore::g_pCore->AddDialogSetupServer(handler);
        }
    }
    void RemoveServer(SipRequestHandler* handler) override {
        if (SipCore::g_pCore) {
            SipCore::g_pCore->RemoveServer(handler);
        }
    }
};

ProcessUaCore g_processUaCore;
UaCore* g_pTestUaCore = nullptr;

}  // namespace

UaCore& UaCore::Get() {
    return g_pTestUaCore ? *g_pTestUaCore : g_processUaCore;
}

void UaCore::SetForTest(UaCore* core) {
    g_pTestUaCore = core;
}

}  // namespace zor::sip
