#pragma once

#include <srtp2/srtp.h>

namespace zor::encryption {

// AES-128 counter mode (RFC 3711 4.1.1) and HMAC-SHA1 (RFC 3711 4.2.1)
// through OpenSSL, put in place of libsrtp's own AES_ICM_128 and HMAC_SHA1
// types: no context is made per packet. Call after srtp_init(); libsrtp
// checks each type against its test vectors before it takes it. Returns
// the first failure, or srtp_err_status_ok.
srtp_err_status_t InstallOpenSslSrtpTypes();

}  // namespace zor::encryption
