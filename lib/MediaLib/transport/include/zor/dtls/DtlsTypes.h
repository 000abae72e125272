#pragma once

#include <string>

#include "zor/net/ConnectionDesc.h"

namespace zor::dtls {

// The outcome of one DTLS-SRTP handshake attempt.
enum DtlsError : int {
    DTLS_SUCCEEDED = 0,
    DTLS_NOT_COMPLETED = 1,
    DTLS_NOT_SUPPORTED = 2,
    DTLS_NO_CANDIDATES_AVAILABLE = 3,
    DTLS_HANDSHAKING_TIMEOUT = 4,
    DTLS_HANDSHAKING_UNAUTHORIZED = 5,
    DTLS_NO_MEDIA_CHANNEL = 6,
    DTLS_BAD_HANDSHAKING_TYPE = 7,
    DTLS_IOCHAN_NOT_ATTACHED = 8,
    DTLS_NO_REMOTE_FINGERPRINT = 9,
    DTLS_HANDSHAKING_ERROR = 10,
    DTLS_HANDSHAKING_DISABLED = 11,
    DTLS_NO_CANDIDATE_PAIRS = 12,
};

// The enumerator's name; "DTLS_UNKNOWN_ERROR_CODE" for any other value.
const char* dtlsError2str(DtlsError error);

// The stream component a handshake secures.
enum DtlsComponentType : int {
    DTLS_COMPONENT_RTP = 1,
    DTLS_COMPONENT_RTCP = 2,
};

// "RTP", "RTCP"; "???" for any other value.
const char* dtlsComponent2str(DtlsComponentType component);

// Progress of one transport path.
enum DtlsHandshakeState : int {
    DTLS_STATE_WAITING = 0,
    DTLS_STATE_IN_PROGRESS = 1,
    DTLS_STATE_VALIDATED = 2,  // never entered; kept for its text
    DTLS_STATE_NOMINATING = 3,
    DTLS_STATE_COMPLETED = 4,
    DTLS_STATE_FAILED = 5,
};

// "waiting", "in-progress", "validated", "nominating", "completed", "failed";
// "???" for any other value.
const char* dtlsHandshakeState2str(DtlsHandshakeState state);

// One transport path to secure: the full connection description records go
// out with, its component and its progress.
struct DtlsPacketIOState {
    DtlsPacketIOState(DtlsComponentType component, const zor::net::ConnectionDesc& connection)
        : connection(connection), component(component) {}

    zor::net::ConnectionDesc connection;
    DtlsComponentType component;
    DtlsHandshakeState state = DTLS_STATE_WAITING;

    // The same path: component, local and remote address equal.
    bool SamePath(const DtlsPacketIOState& other) const {
        return component == other.component && connection.local == other.connection.local &&
               connection.remote == other.connection.remote;
    }
    // "RTP: {local} -> {remote}", at most 511 characters.
    std::string toString() const;
};

// Transport, local and remote address equal.
bool operator==(const zor::net::ConnectionDesc& a, const zor::net::ConnectionDesc& b);

}  // namespace zor::dtls
