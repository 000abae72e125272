#pragma once

// One side of a call between two engines, driven through the facade alone:
// an engine root on its own profile with SIP on a chosen interface and port,
// no proxy and the simulated camera. It places or answers one call and records, on the main
// queue that the driving thread runs, what the call's, its camera control's
// and its text manager's events bring. The two-engine tests run one side in
// the test process and one in facade-pair-peer.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZVME/ZVME.h"

namespace facade::test {

struct FacadeCallSideOptions {
    std::string profile;
    std::string displayName;
    // The interface whose address SIP and media use.
    std::string interfaceName;
    std::int64_t sipPort = 5060;
};

class FacadeCallSide {
public:
    explicit FacadeCallSide(FacadeCallSideOptions options) : m_options(std::move(options)) {}
    ~FacadeCallSide() { Stop(); }
    FacadeCallSide(const FacadeCallSide&) = delete;
    FacadeCallSide& operator=(const FacadeCallSide&) = delete;

    // The root initialised on the profile and its SIP set; new calls allowed.
    bool Start(std::chrono::milliseconds limit) {
        m_root = newZVMEMediaEngine(m_queue);
        if (!m_root || m_root->initialize(m_options.profile)) {
            return false;
        }
        m_endpoint = m_root->endpoint();
        if (!m_endpoint) {
            return false;
        }
        m_calls = m_endpoint->calls();
        auto networking = m_endpoint->networking();
        if (!m_calls || !networking) {
            return false;
        }
        if (networking->setSIPProxy(0, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt) ||
            networking->setPreferredInterface(m_options.interfaceName, false) ||
            networking->setSIPSettings(m_options.displayName, m_options.sipPort, std::nullopt,
                                       std::nullopt)) {
            return false;
        }
        // No camera here: the simulated one sends the call's video.
        auto media = m_endpoint->mediaControls();
        if (!media || media->simulateVideoInputDevice(true)) {
            return false;
        }
        m_calls->addEventHandler(m_events);
        return m_queue->RunUntil(
            [&] {
                return m_calls->isNewCallAllowed() &&
                       networking->activeInterface() == m_options.interfaceName;
            },
            limit);
    }

    void Stop() {
        if (!m_root) {
            return;
        }
        if (m_call) {
            m_call->removeEventHandler(m_events);
        }
        if (m_text) {
            m_text->removeEventHandler(m_events);
        }
        m_calls->removeEventHandler(m_events);
        m_text.reset();
        m_call.reset();
        m_calls.reset();
        m_endpoint.reset();
        m_root.reset();
        m_queue->RunPending();
    }

    bool Dial(const std::string& uri, const std::string& displayName) {
        ZVMEErrorPtr error;
        m_call = m_calls->createNewCall(uri, displayName, &error);
        if (!m_call) {
            return false;
        }
        Listen();
        return m_call->invite() == nullptr;
    }

    bool Answer(std::chrono::milliseconds limit) {
        if (!m_queue->RunUntil([&] { return !m_events->created.empty(); }, limit)) {
            return false;
        }
        m_call = m_events->created.front();
        Listen();
        // 7 RECV_RINGING.
        return m_queue->RunUntil([&] { return m_call->state() == 7; }, limit) &&
               m_call->answer() == nullptr;
    }

    // 10 ESTABLISHED.
    bool WaitEstablished(std::chrono::milliseconds limit) {
        return m_call && m_queue->RunUntil([&] { return m_call->state() == 10; }, limit);
    }
    bool Hangup(std::chrono::milliseconds limit) {
        if (!m_call) {
            return false;
        }
        if (m_call->state() != 17) {
            (void)m_call->hangup();
        }
        return WaitFinished(limit);
    }
    // 17 FINISHED.
    bool WaitFinished(std::chrono::milliseconds limit) {
        return m_call && m_queue->RunUntil([&] { return m_call->state() == 17; }, limit);
    }

    // Lines of the events so far, after running the main queue until there
    // are `count` (at most `limit`).
    std::vector<std::string> Events(std::size_t count, std::chrono::milliseconds limit) {
        m_queue->RunUntil([&] { return m_events->lines.size() >= count; }, limit);
        return m_events->lines;
    }
    // Runs the main queue until `done` (at most `limit`).
    template <class F>
    bool RunUntil(F&& done, std::chrono::milliseconds limit) {
        return m_queue->RunUntil(std::forward<F>(done), limit);
    }

    const std::shared_ptr<ZVMECall>& Call() const { return m_call; }
    const std::shared_ptr<ZVMETextManager>& Text() const { return m_text; }
    std::shared_ptr<ZVMETextHistorySettings> HistorySettings() const {
        return m_endpoint ? m_endpoint->textHistorySettings() : nullptr;
    }
    std::shared_ptr<ZVMEFECCManager> FECC() const {
        return m_call ? m_call->FECCManager() : nullptr;
    }
    // How many times the far end's camera-control state changed.
    int FECCStateChanges() const { return m_events->feccStates; }
    const std::vector<std::shared_ptr<ZVMETextHistory>>& Histories() const {
        return m_events->histories;
    }

private:
    struct Journal : ZVMECallsEvents, ZVMECallEvents, ZVMETextManagerEvents {
        void OnCallCreated(const std::shared_ptr<ZVMECall>& call) override {
            created.push_back(call);
        }
        void OnUpdatedFECCState(const std::shared_ptr<ZVMECall>&) override { ++feccStates; }
        void OnIncomingMsg(const std::string& author, std::int64_t id,
                           const std::string& text) override {
            lines.push_back("new " + author + " " + std::to_string(id) + " " + text);
        }
        void OnIncomingMsgEdited(std::int64_t id, const std::string& text) override {
            lines.push_back("edited " + std::to_string(id) + " " + text);
        }
        void OnHistorySave(std::int32_t result,
                           const std::shared_ptr<ZVMETextHistory>& history) override {
            lines.push_back("saved " + std::to_string(result));
            histories.push_back(history);
        }
        std::vector<std::shared_ptr<ZVMECall>> created;
        std::vector<std::string> lines;
        std::vector<std::shared_ptr<ZVMETextHistory>> histories;
        int feccStates = 0;
    };

    void Listen() {
        m_call->addEventHandler(m_events);
        m_text = m_call->textManager();
        if (m_text) {
            m_text->addEventHandler(m_events);
        }
    }

    const FacadeCallSideOptions m_options;
    std::shared_ptr<ZVMEMainQueue> m_queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<Journal> m_events = std::make_shared<Journal>();
    std::shared_ptr<ZVMEMediaEngine> m_root;
    std::shared_ptr<ZVMEEndpoint> m_endpoint;
    std::shared_ptr<ZVMECalls> m_calls;
    std::shared_ptr<ZVMECall> m_call;
    std::shared_ptr<ZVMETextManager> m_text;
};

// Line form of a text for the one-line protocol: backslash, tab, CR and LF
// escaped; Unescape reverses it.
inline std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

inline std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
    }
    return out;
}

}  // namespace facade::test
