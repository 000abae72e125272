/*
 * Backs the user agent and the locator with one set of channels and settings. The constructor
 * points the locator fake's callbacks at this object, so a channel opened from either side is
 * found by the other. Requests, removals and transmissions are recorded, while public flags decide
 * whether creating and sending succeed.
 */
#include "FakeUaCore.h"

#include "zor/sip/SipHeaders.h"
#include "zor/sip/SipMessage.h"

namespace zor::sip::test {

namespace {

std::vector<std::shared_ptr<SipProduct>> Products() {
    return {std::make_shared<SipProduct>("Velmora", "1.0")};
}

}  // namespace

FakeUaCore::FakeUaCore() {
    UaCore::SetForTest(this);
    SipHdrUserAgent::SetProductSource(&Products);
    // Removes the locator fake's initial UDP entry of 5062, which would otherwise win over the
    // default port of 5070.
    locator.ports.clear();
    locator.defaultPort = 5070;
    locator.existsFrom = [this] { return exists; };
    // Copied on each call, so a test may change `settings` after construction and the locator sees
    // it at its next query.
    locator.settingsFrom = [this] {
        LocatorCore::Settings s;
        s.m_nTransports = settings.m_nTransports;
        s.m_nSecureTransport = settings.m_nSecureTransport;
        s.m_bBestEffortOutgoingTLS = settings.m_bBestEffortOutgoingTLS;
        s.m_nLyncServerMode = settings.m_nLyncServerMode;
        return s;
    };
    locator.channelsFrom = [this](Locator* l, Hop& hop, bool& created) {
        // The locator's `created` receives this core's `pending`: a new channel reports true only
        // while `connectPending` is set.
        return GetChannel(l, hop, created, true);
    };
    locator.removedFrom = [this](Locator* l) { RemoveClientLocator(l); };
}

FakeUaCore::~FakeUaCore() {
    SipHdrUserAgent::SetProductSource(nullptr);
    UaCore::SetForTest(nullptr);
}

bool FakeUaCore::GetChannel(Locator* l, Hop& hop, bool& pending, bool create) {
    pending = false;
    channelRequests.push_back({hop, create});
    // An existing channel is returned before `createFails` and `connectPending` are considered,
    // with `pending` false even if its connection was first reported as pending.
    if (HasChannel(hop)) {
        return true;
    }
    if (!create || createFails) {
        return false;
    }
    channels.push_back(hop);
    pending = connectPending;
    if (pending) {
        // One hop per locator: a second pending hop replaces the first here, though both stay in
        // `channels`.
        connecting[l] = hop;
    }
    return true;
}

void FakeUaCore::RemoveClientLocator(Locator* l) {
    removedLocators.push_back(l);
    connecting.erase(l);
}

bool FakeUaCore::GetRemoteCertificateForSecuredChannel(
    const Hop& /*hop*/, std::shared_ptr<zor::net::Certificate>& certificate) {
    certificate = remoteCertificate;
    return remoteCertificate != nullptr;
}

bool FakeUaCore::Transmit(const Hop& hop, const std::shared_ptr<SipMessage>& message,
                          bool isRequest) {
    // Recorded even when `transmitResult` is false. The message is shared and may change later, so
    // the text printed now preserves what was sent.
    transmitted.push_back({0, hop, message, isRequest, message->ToString()});
    return transmitResult;
}

void FakeUaCore::RemoveServer(SipRequestHandler* handler) {
    // The caller doesn't say how the handler was registered, so all three sets are tried; erasing
    // an absent one does nothing.
    servers.erase(handler);
    dialogServers.erase(handler);
    dialogSetupServers.erase(handler);
    removedServers.push_back(handler);
}

bool FakeUaCore::HasChannel(const Hop& hop) const {
    for (const Hop& channel : channels) {
        if (channel == hop) {
            return true;
        }
    }
    return false;
}

void FakeUaCore::DropChannel(const Hop& hop) {
    for (auto it = channels.begin(); it != channels.end(); ++it) {
        if (*it == hop) {
            // Removes the first match only and leaves `connecting` untouched, so a locator waiting
            // for this hop is still listed by Connecting().
            channels.erase(it);
            return;
        }
    }
}

std::vector<Locator*> FakeUaCore::Connecting() const {
    std::vector<Locator*> out;
    // The map is ordered by pointer, so the result does not show which locator asked first.
    for (const auto& [l, hop] : connecting) {
        out.push_back(l);
    }
    return out;
}

}  // namespace zor::sip::test
