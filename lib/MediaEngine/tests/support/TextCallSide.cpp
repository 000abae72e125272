/*
 * Runs one endpoint through a single text call and journals what its text manager raises. Endpoint
 * and call work runs on the shared dispatcher, through SyncCall for single steps and Poll for
 * waits, so that state needs no lock. The text callbacks go through Add into a journal guarded by
 * a mutex, which the event waits read from the test's thread. WaitReady comes first, then Dial or
 * AnswerIncoming, which hook up the text manager that Send and Edit need. The destructor undoes
 * the constructor's setup.
 */
#include "TextCallSide.h"

#include <thread>
#include <utility>

#include "KamailioEndpoint.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "MediaEngine/Endpoint.h"
#include "MediaEngineLib/DesktopSWEPHandler.h"
#include "endpoint/CallNetworkIODispatcherPool.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/NetworkingImpl.h"
#include "endpoint/NetworkingSettings.h"
#include "endpoint/TextHistorySettings.h"
#include "stats/CallStatsService.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipCore.h"

namespace mediaengine::test {

TextCallSide::TextCallSide(TextCallOptions options)
    : m_options(std::move(options)) {
    // This reference keeps the borrowed dispatcher pointer valid; the destructor gives it back as
    // its very last step.
    MediaEngine::DefaultDispatcher::AddRef();
    m_dispatcher = MediaEngine::DefaultDispatcher::Get();
    endpoint::CallNetworkIODispatcherPool::InitializeCallNetworkIOPool(1, 1);
    zor::base::SettingsIO store =
        zor::base::SettingsIO::CreateFileSettingsIO(m_options.dataDirectory + "/settings.conf");
    // No proxy: the sides call each other directly.
    endpoint::test::StoreNetworking(store, NW_SIP_PROXY_MODE, 0L);
    endpoint::test::StoreNetworking(store, NW_SIP_DISPLAY_NAME, m_options.displayName);
    endpoint::test::StoreNetworking(store, NW_SIP_PORT, static_cast<long>(m_options.sipPort));
    if (!m_options.interfaceName.empty()) {
        endpoint::test::StoreNetworking(store, NW_PREFERRED_INTERFACE, m_options.interfaceName);
    }
    zor::base::SettingsIO history =
        store.CreateSubkeySettingsIO(endpoint::TextHistorySettings::SETTINGS_KEY);
    long error = 0;
    history.WriteBoolean("AutosaveEnabled", m_options.autosave, error);
    if (!m_options.historyRoot.empty()) {
        history.WriteString("HistoryFolder", m_options.historyRoot, error);
    }
    // SyncCall returns only after the lambda has run, so capturing locals by reference is fine and
    // m_made is settled before the constructor ends.
    m_dispatcher->SyncCall([&] {
        m_handler = std::make_unique<DesktopSWEPHandler>(
            DesktopSWEPHandler::kName, zor::base::SettingsIO::CreateDummySettingsIO("handler"));
        m_endpoint = std::make_shared<Endpoint>(std::string(), m_options.dataDirectory, store,
                                                true, nullptr, false,
                                                std::make_shared<endpoint::test::KamailioParts>());
        m_made = m_endpoint->SetHardwareHandler(m_handler.get());
        // The networking instance is looked up only once the endpoint exists. Its draw becomes a
        // constant 0, so the outcome does not vary between runs.
        if (auto networking = endpoint::NetworkingImpl::getInstancePtr()) {
            networking->SetResetDraw([] { return 0u; });
        }
    });
}

// Teardown order matters. The manager holds a plain pointer to this object, so it is unhooked
// before being dropped; the endpoint was given a raw pointer to the hardware handler, so it is
// detached and released before that handler. The socket pool and the dispatcher go last, after
// everything that ran on them.
TextCallSide::~TextCallSide() {
    m_dispatcher->SyncCall([this] {
        if (auto call = Call(); call && call->GetState() != zor::sip::FINISHED) {
            call->Terminate();
        }
        if (m_manager) {
            m_manager->RemoveHandler(this);
            m_manager.reset();
        }
        if (m_endpoint) {
            m_endpoint->SetHardwareHandler(nullptr);
        }
        m_endpoint.reset();
        m_handler.reset();
        endpoint::test::ReleaseEndpointNetworking();
    });
    endpoint::CallNetworkIODispatcherPool::DestroyCallNetworkIOPool();
    MediaEngine::DefaultDispatcher::Release();
}

template <class F>
bool TextCallSide::Poll(F&& done, std::chrono::milliseconds limit) {
    return endpoint::test::WaitOnDispatcher(*m_dispatcher, std::forward<F>(done), limit);
}

// Looked up afresh on each use, so the result may be null before a call exists; callers check for
// that.
std::shared_ptr<EndpointCall> TextCallSide::Call() const {
    return m_endpoint ? m_endpoint->GetCall(std::size_t{0}) : nullptr;
}

std::shared_ptr<endpoint::DesktopTextManager> TextCallSide::Manager() const {
    const auto call = Call();
    return call ? std::dynamic_pointer_cast<endpoint::DesktopTextManager>(call->GetTextManager())
                : nullptr;
}

// When the hardware handler was not accepted, this returns false at once instead of using up the
// limit.
bool TextCallSide::WaitReady(std::chrono::milliseconds limit) {
    // The statistics service starts once SIP signalling is up.
    return m_made && Poll(
                         [this] {
                             return SipCore::g_pCore != nullptr &&
                                    m_endpoint->GetCallStatsService() != nullptr &&
                                    m_endpoint->IsDeviceEnumerationCompleted();
                         },
                         limit);
}

// True means the invitation was started, not that the far side answered; WaitEstablished tells
// that.
bool TextCallSide::Dial(const std::string& uri, const std::string& displayName) {
    return m_dispatcher->SyncCall([&] {
        auto call = m_endpoint->CreateCall(uri, zor::sip::SIP_STANDARD);
        if (!call) {
            return false;
        }
        // Text alone: no sound or video to send.
        call->SetOfferAudio(false);
        call->SetOfferVideo(false);
        call->setRemoteAddress(uri, displayName);
        m_manager = Manager();
        if (!m_manager) {
            return false;
        }
        // Listening starts before the invitation, so no early text event is missed.
        m_manager->AddHandler(this);
        return call->Invite();
    });
}

// The limit covers only the wait for ringing. The call may vanish between that wait and the
// answering step; Manager() is then null and the result is false.
bool TextCallSide::AnswerIncoming(std::chrono::milliseconds limit) {
    if (!Poll(
            [this] {
                const auto call = Call();
                return call && (call->GetState() == zor::sip::RECV_RINGING ||
                                call->GetState() == zor::sip::RECV_PREPARING);
            },
            limit)) {
        return false;
    }
    return m_dispatcher->SyncCall([this] {
        m_manager = Manager();
        if (!m_manager) {
            return false;
        }
        m_manager->AddHandler(this);
        return Call()->Answer();
    });
}

// Checks the call state alone; the text channel may start slightly later, which Send bridges by
// retrying.
bool TextCallSide::WaitEstablished(std::chrono::milliseconds limit) {
    return Poll(
        [this] {
            const auto call = Call();
            return call && call->GetState() == zor::sip::ESTABLISHED;
        },
        limit);
}

// An id of 0 means not sent yet, so the attempt repeats for up to 10 seconds and stops at the
// first other id. Results of 0, 0, 7 return 7, with the text sent once. Without a manager the
// whole wait passes before 0 is returned.
int TextCallSide::Send(const std::string& text) {
    // The channel transmits once its sending side has started, which may
    // follow the established state by a moment.
    int id = 0;
    Poll(
        [&] {
            id = m_manager ? m_manager->SendMsg(text) : 0;
            return id != 0;
        },
        std::chrono::seconds(10));
    return id;
}

bool TextCallSide::Edit(int id, const std::string& text) {
    return m_dispatcher->SyncCall([&] { return m_manager && m_manager->EditMsg(id, text); });
}

bool TextCallSide::Hangup(std::chrono::milliseconds limit) {
    m_dispatcher->SyncCall([this] {
        if (auto call = Call(); call && call->GetState() != zor::sip::FINISHED) {
            call->Hangup();
        }
    });
    return WaitFinished(limit);
}

// A missing call counts as finished, so this is also true when none was ever made.
bool TextCallSide::WaitFinished(std::chrono::milliseconds limit) {
    return Poll(
        [this] {
            const auto call = Call();
            return !call || call->GetState() == zor::sip::FINISHED;
        },
        limit);
}

std::vector<TextEvent> TextCallSide::Events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

// Counts all events since construction, not new ones: with two already journaled, a count of 3
// waits for one more.
bool TextCallSide::WaitEvents(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_events.size() >= count; });
}

void TextCallSide::Add(TextEvent event) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
    // Wakes every waiter, since each may be waiting for a different count.
    m_changed.notify_all();
}

void TextCallSide::OnIncomingMsg(const std::string& author, long id, const std::string& text) {
    Add({'n', author, id, text});
}

void TextCallSide::OnIncomingMsgEdited(long id, const std::string& text) {
    Add({'e', std::string(), id, text});
}

void TextCallSide::OnHistorySave(KDTextHistoryError result,
                                 const std::shared_ptr<endpoint::TextHistory>&) {
    Add({'s', std::string(), static_cast<long>(result), std::string()});
}

// Doubling the backslash keeps the form reversible: a line feed becomes backslash and n, while a
// typed backslash and n becomes two backslashes and n.
std::string Escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the end has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        // Consuming the escaped character here stops it from opening another escape: two
        // backslashes and n give one backslash and n, not a line feed. An unknown escape yields
        // its character without the backslash.
        const char c = text[++i];
        out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
    }
    return out;
}

}  // namespace mediaengine::test
