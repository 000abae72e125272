#pragma once

#include <string>

#include "zor/net/inet_address.h"

namespace zor::dtls {

// Per-stream DTLS-SRTP state: our half and the peer's, each with its
// certificate fingerprint text and transport address. Streams create it empty;
// the DTLS handshake fills it.
struct DtlsStream {
    struct Half {
        std::string fingerprint;  // RFC 4572 text form
        std::string hash;         // hash function name, e.g. "sha-256"
        zor::net::inet_address address = zor::net::inet_address::default_any();
    };

    Half local;
    Half remote;
};

}  // namespace zor::dtls
