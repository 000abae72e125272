/* Protection of secret settings: turns a secret text into printable protected
 * text and back. C linkage; usable from C and C++. */
#ifndef ZOR_BASE_ZVCRYPT_H
#define ZOR_BASE_ZVCRYPT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status of every protection call. */
enum ZvCryptStatus {
    ZV_CRYPT_OK = 0,
    ZV_CRYPT_INVALID_ARGUMENT = 1,     /* null pointer, empty key or nothing to protect */
    ZV_CRYPT_BUFFER_TOO_SMALL = 2,     /* *outputSize now holds the size needed */
    ZV_CRYPT_NO_PROVIDER = 3,          /* unknown algorithm, or none could be initialised */
    ZV_CRYPT_NO_KEY = 4,               /* the provider has no key */
    ZV_CRYPT_AUTHENTICATION_FAILED = 5 /* wrong key, altered value, or unreadable legacy form */
};

/* Protects `text` as "zv1:" + Base64(nonce | AES-256-GCM ciphertext | tag).
 * key: NUL-terminated key text (stretched with HKDF-SHA256), or null for the
 * process key file (see zor/base/ProtectionKey.h; created on first use).
 * *algorithm: 1 or 6, or 0 for an automatic choice; receives the number used.
 * *outputSize: the capacity of `output`; on success and on status 2 it
 * receives the protected text's length plus one. `output` is written only on
 * success. */
int ZvEncryptString(const char* text, const char* key, int32_t* algorithm, char* output,
                    int32_t* outputSize);

/* Reverses ZvEncryptString. A "zv1:" value is authenticated with the given key
 * (or the key file); an unmarked value is the older scrambled form and is read
 * only with the configured legacy key. On success `output` holds the text, a
 * NUL and zero padding (the text ends at the first zero byte) and *outputSize
 * the block length plus one. `output` is written only on success. */
int ZvDecryptString(const char* protectedText, const char* key, int32_t algorithm, char* output,
                    int32_t* outputSize);

#ifdef __cplusplus
}
#endif

#endif /* ZOR_BASE_ZVCRYPT_H */
