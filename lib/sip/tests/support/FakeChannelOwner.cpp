/*
 * Handles the owner calls that need more than a line: arriving messages are logged as printed
 * text, and connection channels are dropped from their lists by raw pointer. Teardown and polling
 * go through the dispatcher, so the channel lists are emptied and conditions evaluated there. A
 * recreate request is counted and the old channel removed, but no replacement is made.
 */
#include "FakeChannelOwner.h"

#include <thread>

#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

namespace zor::sip::test {

namespace {

template <class T>
void Remove(std::vector<std::shared_ptr<T>>& list, T* channel) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == channel) {
            // Destroyed after it left the list, as the core does.
            std::shared_ptr<T> keep = std::move(*it);
            list.erase(it);
            return;
        }
    }
}

}  // namespace

FakeChannelOwner::~FakeChannelOwner() {
    // Releases the channels through the dispatcher; left to the member destructors, they would be
    // released on whichever thread destroys the owner.
    m_dispatcher.SyncCall([this] {
        m_tcp.clear();
        m_tls.clear();
    });
}

bool FakeChannelOwner::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // With a limit of zero or less the loop body is skipped, so `done` is not evaluated at all.
    while (std::chrono::steady_clock::now() < end) {
        if (Sync(done)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void FakeChannelOwner::onRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) {
    received.push_back({hop, request->ToString(), true});
}

void FakeChannelOwner::onResponse(const Hop& hop, const std::shared_ptr<SipResponse>& response) {
    received.push_back({hop, response->ToString(), false});
}

void FakeChannelOwner::removeTCPChannel(SipTCPChannel* channel) {
    Remove(m_tcp, channel);
}

void FakeChannelOwner::removeTLSChannel(SipTLSChannel* channel) {
    Remove(m_tls, channel);
}

bool FakeChannelOwner::recreate_sip_tcp_channel(SipTCPChannel* channel) {
    ++recreated;
    Remove(m_tcp, channel);
    return false;
}

bool FakeChannelOwner::recreate_sip_tls_channel(SipTLSChannel* channel) {
    ++recreated;
    Remove(m_tls, channel);
    return false;
}

}  // namespace zor::sip::test
