#pragma once

#include <memory>
#include <vector>

#include "zor/base/SafetyFlag.h"
#include "zor/base/SequenceGuard.h"
#include "zor/dtls/DtlsHandshakingHandlers.h"
#include "zor/dtls/DtlsStream.h"
#include "zor/medialib/MediaStreamType.h"

namespace endpoint {
class Session;
class Stream;
}  // namespace endpoint
namespace zor::log {
class Category;
}
namespace zor::base {
class Timer;
}

namespace zor::dtls {

class DtlsCheckList;

// The call's media channels by kind and index; the filter graphs implement it.
class DtlsMediaChannelHolder {
public:
    virtual ~DtlsMediaChannelHolder() = default;
    // Empty when the call has no such channel.
    virtual std::shared_ptr<DtlsMediaChannel> GetMediaChannel(zor::medialib::MediaStreamType kind,
                                                              int index) = 0;
};

// What the DTLS manager needs of the call that owns it.
class DtlsCall {
public:
    virtual ~DtlsCall() = default;
    // Whether the call belongs to an endpoint; nothing is handshaken without.
    virtual bool HasEndpoint() const = 0;
    virtual DtlsMediaChannelHolder& GetMediaChannelHolder() = 0;
    // Every started stream has its keys: apply the updated session.
    virtual void OnDtlsHandshakeCompleted() = 0;
    // A stream failed or the handshakes timed out: the call ends.
    virtual void OnDtlsHandshakingFailure(DtlsError error) = 0;
};

// Runs the DTLS-SRTP key agreement of one call, stream by stream, on the
// call's dispatcher (every entry is called there; nothing is locked). Owned
// by a shared reference.
class DtlsManager : public std::enable_shared_from_this<DtlsManager> {
public:
    // Time since the last start within which a handshake must finish.
    static constexpr unsigned kHandshakingTimeoutMs = 15000;

    class DtlsEventHandler : public DtlsHandshakingHandlers {
    public:
        DtlsEventHandler(const std::shared_ptr<DtlsManager>& manager,
                         const std::shared_ptr<DtlsMediaChannel>& channel,
                         const std::shared_ptr<endpoint::Stream>& stream);
        ~DtlsEventHandler() override;

        void OnHandshaked(const DtlsPacketIOState& probe) override;
        void OnHandshakeSucceded(std::shared_ptr<DtlsPacketIOState> state,
                                 const std::string& profile, const zor::sip::SRTPKey& our,
                                 const zor::sip::SRTPKey& peer) override;
        void OnHandshakingFailed(std::shared_ptr<DtlsPacketIOState> state,
                                 DtlsError error) override;
        bool IsOutgoingMultistream() const override;

        void OnCompletedCheckList();

        const std::shared_ptr<DtlsCheckList>& check_list() const { return _check_list; }
        void DetachManager() { _manager.reset(); }

    private:
        std::weak_ptr<DtlsManager> _manager;
        std::shared_ptr<DtlsCheckList> _check_list;
    };

    DtlsManager(DtlsCall& call, bool client);
    ~DtlsManager();

    DtlsManager(const DtlsManager&) = delete;
    DtlsManager& operator=(const DtlsManager&) = delete;

    void DoHandshaking(const std::shared_ptr<endpoint::Session>& session);
    // Some stream of the session, disabled or not, is in that state.
    static bool IsAnyState(const endpoint::Session& session, DtlsStreamState state);
    // The stream's DTLS addresses from its completed ICE pairs, else any.
    static void PrepareStream(const std::shared_ptr<endpoint::Stream>& stream);
    void DoNextPacketIOState(const std::shared_ptr<endpoint::Stream>& stream);

    void OnHandshakeSucceeded(const std::shared_ptr<DtlsEventHandler>& handler);
    void OnHandshakingFailure(const std::shared_ptr<endpoint::Stream>& stream, DtlsError error);
    void OnHandshakingTimerExpired();

    std::shared_ptr<DtlsEventHandler> FindEventHandlerByStream(
        const std::shared_ptr<endpoint::Stream>& stream) const;
    std::shared_ptr<DtlsEventHandler> FindEventHandlerByState(DtlsStreamState state) const;
    void EraseHandler(const std::shared_ptr<DtlsEventHandler>& handler);

    bool client() const { return _client; }
    std::size_t handler_count() const { return _handlers.size(); }
    bool timer_running() const;

private:
    void TerminateAll();

    DtlsCall& _call;
    zor::log::Category& _log;
    std::vector<std::shared_ptr<DtlsEventHandler>> _handlers;
    std::unique_ptr<zor::base::Timer> _handshaking_timer;
    const bool _client;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace zor::dtls
