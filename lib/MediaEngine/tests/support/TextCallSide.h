#pragma once

// One side of a real-time text call between two desktop endpoints: a desktop
// endpoint on the engine's "DefDisp" (with what its first reference brings
// up) and the pool of call socket dispatchers, as the engine root sets them
// up, over the real networking and SIP core, on its own profile folder, with
// a desktop hardware handler. One side per process.
// The side dials or answers one call, sends and edits text through the
// call's text manager and journals what that manager raises. The test
// process runs one side itself; engine-peer runs the other.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "endpoint/DesktopTextManager.h"

class DesktopSWEPHandler;
class Endpoint;
class EndpointCall;
namespace zor::net {
class IOChannelDispatcher;
}

namespace mediaengine::test {

struct TextCallOptions {
    // The profile folder (settings.conf, the call log); its last component
    // is the profile name.
    std::string dataDirectory;
    // The SIP display name, which the far side shows as the author.
    std::string displayName;
    // The interface whose address SIP and media use; empty for the default.
    std::string interfaceName;
    std::uint16_t sipPort = 5060;
    bool autosave = true;
    // "HistoryFolder"; empty keeps the default root.
    std::string historyRoot;
};

// What the call's text manager raised: 'n' OnIncomingMsg, 'e'
// OnIncomingMsgEdited (no author), 's' OnHistorySave (the result as id).
struct TextEvent {
    char kind = 0;
    std::string author;
    long id = 0;
    std::string text;
    friend bool operator==(const TextEvent&, const TextEvent&) = default;
};

class TextCallSide : public endpoint::DesktopTextManagerEventHandler {
public:
    explicit TextCallSide(TextCallOptions options);
    ~TextCallSide() override;
    TextCallSide(const TextCallSide&) = delete;
    TextCallSide& operator=(const TextCallSide&) = delete;

    // Whether the endpoint was made and its SIP signalling is up.
    bool WaitReady(std::chrono::milliseconds limit);
    // Places the call to `uri`, naming the far side `displayName`.
    bool Dial(const std::string& uri, const std::string& displayName);
    // Answers the first incoming call once it rings.
    bool AnswerIncoming(std::chrono::milliseconds limit);
    // Until the call is established and its text can be sent.
    bool WaitEstablished(std::chrono::milliseconds limit);
    // The sent message's id, 0 when nothing was sent.
    int Send(const std::string& text);
    bool Edit(int id, const std::string& text);
    // Hangs up (when the call is still on) and waits until it has finished
    // and its text channel is gone.
    bool Hangup(std::chrono::milliseconds limit);
    bool WaitFinished(std::chrono::milliseconds limit);

    std::vector<TextEvent> Events() const;
    bool WaitEvents(std::size_t count, std::chrono::milliseconds limit) const;

    // On the text service's thread (messages) and the media session's
    // (saves).
    void OnIncomingMsg(const std::string& author, long id, const std::string& text) override;
    void OnIncomingMsgEdited(long id, const std::string& text) override;
    void OnHistorySave(KDTextHistoryError result,
                       const std::shared_ptr<endpoint::TextHistory>& history) override;

private:
    template <class F>
    bool Poll(F&& done, std::chrono::milliseconds limit);
    std::shared_ptr<EndpointCall> Call() const;
    std::shared_ptr<endpoint::DesktopTextManager> Manager() const;
    void Add(TextEvent event);

    const TextCallOptions m_options;
    zor::net::IOChannelDispatcher* m_dispatcher = nullptr;
    std::unique_ptr<DesktopSWEPHandler> m_handler;
    std::shared_ptr<Endpoint> m_endpoint;
    // The call's manager, once this side listens to it (dispatcher only).
    std::shared_ptr<endpoint::DesktopTextManager> m_manager;
    bool m_made = false;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<TextEvent> m_events;
};

// Line form of a text for one-line protocols: backslash, tab, CR and LF
// escaped; Unescape reverses it.
std::string Escape(const std::string& text);
std::string Unescape(const std::string& text);

}  // namespace mediaengine::test
