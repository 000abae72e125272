#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "zor/dtls/DtlsTypes.h"

namespace zor::log {
class Category;
}

namespace zor::dtls {

// The paths of one stream to handshake, in the manner of an ICE check list:
// the starting side (client) works through the ordinary list in order; the
// waiting side handshakes the paths the peer probed, from the triggered queue.
// Used on the stream's handlers dispatcher only; no lock.
class DtlsCheckList {
public:
    enum ListState : int { RUNNING = 0, COMPLETED = 1, FAILED = 2 };

    explicit DtlsCheckList(bool client);
    // Every listed path reads as failed afterwards, also where an attempt in
    // flight still holds it.
    ~DtlsCheckList();

    DtlsCheckList(const DtlsCheckList&) = delete;
    DtlsCheckList& operator=(const DtlsCheckList&) = delete;

    // A second state for a listed path is logged and dropped.
    void AddPacketIOState(DtlsPacketIOState* state);
    void AddPacketIOState(std::shared_ptr<DtlsPacketIOState> state);

    // The first entry for the same path, or empty.
    std::shared_ptr<DtlsPacketIOState> Find(const DtlsPacketIOState& state);
    std::shared_ptr<const DtlsPacketIOState> Find(const DtlsPacketIOState& state) const;
    std::shared_ptr<DtlsPacketIOState> FindFromKnownIos(const DtlsPacketIOState& state);
    bool IsPacketIOStateInCheckList(const DtlsPacketIOState& state) const;
    // Whether that very object is listed.
    bool isInCheckList(const std::shared_ptr<DtlsPacketIOState>& state) const;
    // Fails the state, then unlists it.
    void ErasePacketIO(const std::shared_ptr<DtlsPacketIOState>& state);
    void SetPacketIOState(DtlsPacketIOState& state, DtlsHandshakeState to);

    // Some entry is waiting.
    bool IsActive() const;
    // On an empty list both are true only for "waiting".
    bool IsAnyState(DtlsHandshakeState state) const;
    bool AreAllStates(DtlsHandshakeState state) const;
    // Not empty and nothing failed.
    bool IsAlive() const;

    std::shared_ptr<DtlsPacketIOState> GetNextTriggeredPacketIO();
    std::shared_ptr<DtlsPacketIOState> GetNextOrdinaryPacketIO();
    std::shared_ptr<DtlsPacketIOState> GetNextPacketIO();
    // A probe built from the peer's first ClientHello; whether it matched a
    // listed path. An unmatched probe never creates one.
    bool PacketIOStateProbed(const DtlsPacketIOState& probe);
    void PacketIOStateSucceeded(const std::shared_ptr<DtlsPacketIOState>& state);
    void ProcessCompletedPacketIO(const std::shared_ptr<DtlsPacketIOState>& state);
    // One failed path fails the whole list.
    void PacketIOStateFailed(const std::shared_ptr<DtlsPacketIOState>& state, DtlsError error);

    // One debug line per entry: label, state text, path text.
    void print(const char* label, zor::log::Category& category) const;

    ListState state() const { return _state; }
    bool empty() const { return _ordinary.empty(); }
    std::size_t size() const { return _ordinary.size(); }
    std::size_t triggered_size() const { return _triggered.size(); }

private:
    std::deque<std::shared_ptr<DtlsPacketIOState>> _triggered;
    std::vector<std::shared_ptr<DtlsPacketIOState>> _ordinary;
    ListState _state = RUNNING;
    bool _client;
    zor::log::Category& _log;
};

}  // namespace zor::dtls
