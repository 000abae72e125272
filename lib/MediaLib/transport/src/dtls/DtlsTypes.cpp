/*
 * Turns DTLS error, component and handshake state codes into fixed text, formats a packet path for
 * the log, and compares connection descriptions.
 */
#include "zor/dtls/DtlsTypes.h"

#include <cstdio>

namespace zor::dtls {

// Has no default case, so a compiler can warn when a new enumerator lacks its text; values outside
// the enumeration reach the final return. The results are string literals, which callers must not
// free.
const char* dtlsError2str(DtlsError error) {
    switch (error) {
        case DTLS_SUCCEEDED:
            return "DTLS_SUCCEEDED";
        case DTLS_NOT_COMPLETED:
            return "DTLS_NOT_COMPLETED";
        case DTLS_NOT_SUPPORTED:
            return "DTLS_NOT_SUPPORTED";
        case DTLS_NO_CANDIDATES_AVAILABLE:
            return "DTLS_NO_CANDIDATES_AVAILABLE";
        case DTLS_HANDSHAKING_TIMEOUT:
            return "DTLS_HANDSHAKING_TIMEOUT";
        case DTLS_HANDSHAKING_UNAUTHORIZED:
            return "DTLS_HANDSHAKING_UNAUTHORIZED";
        case DTLS_NO_MEDIA_CHANNEL:
            return "DTLS_NO_MEDIA_CHANNEL";
        case DTLS_BAD_HANDSHAKING_TYPE:
            return "DTLS_BAD_HANDSHAKING_TYPE";
        case DTLS_IOCHAN_NOT_ATTACHED:
            return "DTLS_IOCHAN_NOT_ATTACHED";
        case DTLS_NO_REMOTE_FINGERPRINT:
            return "DTLS_NO_REMOTE_FINGERPRINT";
        case DTLS_HANDSHAKING_ERROR:
            return "DTLS_HANDSHAKING_ERROR";
        case DTLS_HANDSHAKING_DISABLED:
            return "DTLS_HANDSHAKING_DISABLED";
        case DTLS_NO_CANDIDATE_PAIRS:
            return "DTLS_NO_CANDIDATE_PAIRS";
    }
    return "DTLS_UNKNOWN_ERROR_CODE";
}

const char* dtlsComponent2str(DtlsComponentType component) {
    switch (component) {
        case DTLS_COMPONENT_RTP:
            return "RTP";
        case DTLS_COMPONENT_RTCP:
            return "RTCP";
    }
    return "???";
}

const char* dtlsHandshakeState2str(DtlsHandshakeState state) {
    switch (state) {
        case DTLS_STATE_WAITING:
            return "waiting";
        case DTLS_STATE_IN_PROGRESS:
            return "in-progress";
        case DTLS_STATE_VALIDATED:
            return "validated";
        case DTLS_STATE_NOMINATING:
            return "nominating";
        case DTLS_STATE_COMPLETED:
            return "completed";
        case DTLS_STATE_FAILED:
            return "failed";
    }
    return "???";
}

std::string DtlsPacketIOState::toString() const {
    // snprintf cuts longer text to fit and still terminates it. The to_string temporaries live
    // until the end of the full expression, so their c_str pointers stay valid during the call. A
    // result reads like "RTCP: {local} -> {remote}".
    char text[512];
    std::snprintf(text, sizeof text, "%s: {%s} -> {%s}", dtlsComponent2str(component),
                  connection.local.to_string().c_str(), connection.remote.to_string().c_str());
    return text;
}

// Compares the transport and the two endpoints only. Descriptions that differ in their other
// fields count as equal, so a new field that identifies a connection must be added here.
bool operator==(const zor::net::ConnectionDesc& a, const zor::net::ConnectionDesc& b) {
    return a.transport == b.transport && a.local == b.local && a.remote == b.remote;
}

}  // namespace zor::dtls
