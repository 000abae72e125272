#pragma once

namespace zor::net {
struct ConnectionDesc;
}  // namespace zor::net

namespace zor::medialib {

// Told of a remote source whose traffic proved itself on this path: an ICE
// connectivity check the STUN receive filter verified with the local password,
// or a packet the SRTP/SRTCP decrypter authenticated. `connection` is the
// received datagram's description (remote = its source). Called on the
// receiving thread; implementations must not block.
class AuthenticatedSourceListener {
public:
    virtual void OnAuthenticatedSource(const zor::net::ConnectionDesc& connection) = 0;

protected:
    ~AuthenticatedSourceListener() = default;
};

}  // namespace zor::medialib
