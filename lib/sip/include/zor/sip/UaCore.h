#pragma once

// What the user agent (dialogs, clients, servers, calls, registration) uses
// of the SIP core, behind one narrow interface so that its tests can run
// without channels. The process's implementation forwards to SipCore::g_pCore
// and does nothing (false, empty) while there is no core.

#include <cstdint>
#include <memory>
#include <string>

class SipMessage;
class SipResponse;
class SipRequestHandler;

namespace zor::net {
class Certificate;
}

namespace zor::sip {

class Hop;
class Locator;

class UaCore {
public:
    // The core's settings the user agent reads.
    struct Settings {
        int m_nTransports = 2;       // bit value 1 TCP, 2 UDP
        int m_nSecureTransport = 0;  // 0 no TLS, 1 and 2 the secure modes
        bool m_bBestEffortOutgoingTLS = false;
        int m_nLyncServerMode = 0;
        // Copied by outgoing call contexts into anyRequestUri.
        bool m_bLooseDialogMatching = false;
    };

    virtual ~UaCore() = default;

    virtual bool Exists() const = 0;
    virtual Settings GetSettings() const = 0;

    // ---- identifiers
    virtual std::string GenerateRandom() = 0;
    virtual std::string GenerateTag() = 0;
    virtual std::string GenerateCallID() = 0;
    virtual std::uint32_t GenerateCSeq() = 0;

    // ---- channels and locators
    // A usable channel to the hop; with `create` a new connection may be
    // started (then `pending` is set and the locator hears of it).
    virtual bool GetChannel(Locator* locator, Hop& hop, bool& pending, bool create) = 0;
    virtual void RemoveClientLocator(Locator* locator) = 0;
    virtual bool GetRemoteCertificateForSecuredChannel(
        const Hop& hop, std::shared_ptr<zor::net::Certificate>& certificate) = 0;
    virtual void DispatchCleanupChannelCommand(const Hop& hop) = 0;
    virtual void enableKeepAlive(const std::shared_ptr<SipResponse>& response, bool enable) = 0;
    virtual void enableKeepAlive(const Hop& hop, bool enable, unsigned intervalMs) = 0;

    // ---- sending outside transactions (the ACK of a 2xx)
    virtual bool Transmit(const Hop& hop, const std::shared_ptr<SipMessage>& message,
                          bool isRequest) = 0;

    // ---- request handlers
    virtual void AddServer(SipRequestHandler* handler) = 0;
    virtual void AddDialogServer(SipRequestHandler* handler) = 0;
    virtual void AddDialogSetupServer(SipRequestHandler* handler) = 0;
    // From whichever registry holds it; schedules the clean-up of its
    // TCP or TLS channel.
    virtual void RemoveServer(SipRequestHandler* handler) = 0;

    // The one in force: the process's SIP core unless a test replaced it.
    static UaCore& Get();
    // Null restores the SIP core.
    static void SetForTest(UaCore* core);
};

}  // namespace zor::sip
