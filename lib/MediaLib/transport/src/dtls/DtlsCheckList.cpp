#include "zor/dtls/DtlsCheckList.h"

#include <algorithm>

#include "zor/log/Category.h"

namespace zor::dtls {

DtlsCheckList::DtlsCheckList(bool client)
    : _client(client), _log(zor::log::Category::GetInstance("ice.dtls.checklist")) {}

DtlsCheckList::~DtlsCheckList() {
    for (const auto& entry : _ordinary) {
        entry->state = DTLS_STATE_FAILED;
    }
}

void DtlsCheckList::AddPacketIOState(DtlsPacketIOState* state) {
    AddPacketIOState(std::shared_ptr<DtlsPacketIOState>(state));
}

void DtlsCheckList::AddPacketIOState(std::shared_ptr<DtlsPacketIOState> state) {
    if (!state) {
        return;
    }
    if (IsPacketIOStateInCheckList(*state)) {
        _log.Warn("Attempting to add IO state %s, but it already exists in the checklist",
                  state->toString().c_str());
        return;
    }
    _ordinary.push_back(std::move(state));
}

std::shared_ptr<DtlsPacketIOState> DtlsCheckList::Find(const DtlsPacketIOState& state) {
    for (const auto& entry : _ordinary) {
        if (entry->SamePath(state)) {
            return entry;
        }
    }
    return {};
}

std::shared_ptr<const DtlsPacketIOState> DtlsCheckList::Find(const DtlsPacketIOState& state) const {
    for (const auto& entry : _ordinary) {
        if (entry->SamePath(state)) {
            return entry;
        }
    }
    return {};
}

std::shared_ptr<DtlsPacketIOState> DtlsCheckList::FindFromKnownIos(const DtlsPacketIOState& state) {
    return Find(state);
}

bool DtlsCheckList::IsPacketIOStateInCheckList(const DtlsPacketIOState& state) const {
    return Find(state) != nullptr;
}

bool DtlsCheckList::isInCheckList(const std::shared_ptr<DtlsPacketIOState>& state) const {
    return std::find(_ordinary.begin(), _ordinary.end(), state) != _ordinary.end();
}

void DtlsCheckList::ErasePacketIO(const std::shared_ptr<DtlsPacketIOState>& state) {
    if (!state) {
        return;
    }
    SetPacketIOState(*state, DTLS_STATE_FAILED);
    _ordinary.erase(std::remove(_ordinary.begin(), _ordinary.end(), state), _ordinary.end());
}

void DtlsCheckList::SetPacketIOState(DtlsPacketIOState& state, DtlsHandshakeState to) {
    _log.Trace("Transitioning from %s to %s - io state %s", dtlsHandshakeState2str(state.state),
               dtlsHandshakeState2str(to), state.toString().c_str());
    state.state = to;
}

bool DtlsCheckList::IsActive() const {
    return std::any_of(_ordinary.begin(), _ordinary.end(),
                       [](const auto& e) { return e->state == DTLS_STATE_WAITING; });
}

bool DtlsCheckList::IsAnyState(DtlsHandshakeState state) const {
    if (_ordinary.empty()) {
        return state == DTLS_STATE_WAITING;
    }
    return std::any_of(_ordinary.begin(), _ordinary.end(),
                       [state](const auto& e) { return e->state == state; });
}

bool DtlsCheckList::AreAllStates(DtlsHandshakeState state) const {
    if (_ordinary.empty()) {
        return state == DTLS_STATE_WAITING;
    }
    return std::all_of(_ordinary.begin(), _ordinary.end(),
                       [state](const auto& e) { return e->state == state; });
}

bool DtlsCheckList::IsAlive() const {
    return !_ordinary.empty() && !IsAnyState(DTLS_STATE_FAILED);
}

std::shared_ptr<DtlsPacketIOState> DtlsCheckList::GetNextTriggeredPacketIO() {
    while (!_triggered.empty()) {
        auto entry = std::move(_triggered.front());
        _triggered.pop_front();
        switch (entry->state) {
            case DTLS_STATE_IN_PROGRESS:
            case DTLS_STATE_VALIDATED:
            case DTLS_STATE_COMPLETED:
            case DTLS_STATE_FAILED:
                continue;
            case DTLS_STATE_NOMINATING:
                return entry;
            default:
                SetPacketIOState(*entry, DTLS_STATE_IN_PROGRESS);
                return entry;
        }
    }
    return {};
}

std::shared_ptr<DtlsPacketIOState> DtlsCheckList::GetNextOrdinaryPacketIO() {
    for (const auto& entry : _ordinary) {
        if (entry->state == DTLS_STATE_WAITING) {
            SetPacketIOState(*entry, DTLS_STATE_IN_PROGRESS);
            return entry;
        }
    }
    return {};
}

std::shared_ptr<DtlsPacketIOState> DtlsCheckList::GetNextPacketIO() {
    if (auto triggered = GetNextTriggeredPacketIO()) {
        return triggered;
    }
    return GetNextOrdinaryPacketIO();
}

bool DtlsCheckList::PacketIOStateProbed(const DtlsPacketIOState& probe) {
    if (auto entry = Find(probe)) {
        switch (entry->state) {
            case DTLS_STATE_WAITING:
                if (!_client) {
                    SetPacketIOState(*entry, DTLS_STATE_NOMINATING);
                }
                _triggered.push_back(entry);
                break;
            case DTLS_STATE_IN_PROGRESS:
                if (!_client) {
                    SetPacketIOState(*entry, DTLS_STATE_NOMINATING);
                }
                break;
            default:
                break;
        }
        return true;
    }
    for (const auto& entry : _ordinary) {
        if (entry->state != DTLS_STATE_FAILED && entry->component == probe.component) {
            _log.Debug("Didn't find a match for remote handshaking %s", probe.toString().c_str());
            _log.Debug("... but it duplicates existing ios %s, possible break-in attempt?",
                       entry->toString().c_str());
        }
    }
    return false;
}

void DtlsCheckList::PacketIOStateSucceeded(const std::shared_ptr<DtlsPacketIOState>& state) {
    if (!isInCheckList(state)) {
        return;
    }
    switch (state->state) {
        case DTLS_STATE_WAITING:
            _log.Trace("DTLS IO %s got probe success while in %s state.", state->toString().c_str(),
                       dtlsHandshakeState2str(DTLS_STATE_WAITING));
            SetPacketIOState(*state, DTLS_STATE_COMPLETED);
            break;
        case DTLS_STATE_IN_PROGRESS:
        case DTLS_STATE_NOMINATING:
            SetPacketIOState(*state, DTLS_STATE_COMPLETED);
            break;
        case DTLS_STATE_FAILED:
            _log.Trace("DTLS IO State %s is marked as failed... do not resurrect",
                       state->toString().c_str());
            break;
        default:
            break;
    }
    if (state->state == DTLS_STATE_COMPLETED) {
        ProcessCompletedPacketIO(state);
    }
}

void DtlsCheckList::ProcessCompletedPacketIO(const std::shared_ptr<DtlsPacketIOState>& state) {
    _log.Trace("Processing completed DTLS IO %s.", state->toString().c_str());
    if (!_ordinary.empty() && AreAllStates(DTLS_STATE_COMPLETED)) {
        _state = COMPLETED;
    }
}

void DtlsCheckList::PacketIOStateFailed(const std::shared_ptr<DtlsPacketIOState>&, DtlsError) {
    for (const auto& entry : _ordinary) {
        entry->state = DTLS_STATE_FAILED;
    }
    _state = FAILED;
}

void DtlsCheckList::print(const char* label, zor::log::Category& category) const {
    for (const auto& entry : _ordinary) {
        category.Debug("%s %s %s", label, dtlsHandshakeState2str(entry->state),
                       entry->toString().c_str());
    }
}

}  // namespace zor::dtls
