#include "ProtectionKey.h"

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "SecureRandom.h"
#include "zor/base/ProtectionKey.h"
#include "zor/base/SecureWipe.h"
#include "zor/platform/FileDescriptor.h"

namespace zor::base {
namespace {

std::mutex g_mutex;
std::string g_keyFile;    // guarded by g_mutex
std::string g_legacyKey;  // guarded by g_mutex

// Domain separation of the derived key; changing either breaks stored values.
constexpr char kHkdfSalt[] = "zv1 secret settings";
constexpr char kHkdfInfo[] = "AES-256-GCM key";

bool ReadAll(int fd, unsigned char* out, std::size_t length) {
    while (length > 0) {
        const ssize_t got = ::read(fd, out, length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        out += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

// 0: read; ENOENT: no such file; other errno: unusable.
int ReadKeyFile(const std::string& path, detail::SealingKey& key) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? ENOENT : EIO;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              st.st_size == static_cast<off_t>(sizeof(key.bytes));
    ok = ok && ReadAll(fd, key.bytes, sizeof(key.bytes));
    ::close(fd);
    key.present = ok;
    if (!ok) {
        SecureWipe(key.bytes);
        return EIO;
    }
    return 0;
}

// Writes a fresh key to a private temporary file and links it into place, so
// the key file is never seen half-written and an existing one is never
// replaced.
int CreateKeyFile(const std::string& path) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) {
        return errno;
    }
    detail::SealingKey fresh;
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
              detail::FillSecureRandom(fresh.bytes, sizeof(fresh.bytes)) &&
              zor::platform::WriteAll(fd, fresh.bytes, sizeof(fresh.bytes)) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    int result = EIO;
    if (ok) {
        result = ::link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    }
    ::unlink(temp.c_str());
    return result == EEXIST ? 0 : result;  // someone else made it first: use theirs
}

}  // namespace

void SetProtectionKeyFile(std::string path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_keyFile = std::move(path);
}

std::string GetProtectionKeyFile() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_keyFile;
}

void SetLegacyProtectionKey(std::string_view key) {
    std::lock_guard<std::mutex> lock(g_mutex);
    SecureWipe(g_legacyKey);
    g_legacyKey.assign(key.data(), key.size());
}

namespace detail {

SealingKey::~SealingKey() {
    SecureWipe(bytes);
}

bool DeriveSealingKey(std::string_view keyText, SealingKey& key) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr);
    EVP_KDF_CTX* ctx = kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
    EVP_KDF_free(kdf);
    if (ctx == nullptr) {
        return false;
    }
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(keyText.data()),
                                          keyText.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(kHkdfSalt),
                                          sizeof(kHkdfSalt) - 1),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(kHkdfInfo),
                                          sizeof(kHkdfInfo) - 1),
        OSSL_PARAM_construct_end(),
    };
    key.present = EVP_KDF_derive(ctx, key.bytes, sizeof(key.bytes), params) == 1;
    EVP_KDF_CTX_free(ctx);
    return key.present;
}

bool LoadKeyFile(bool create, SealingKey& key) {
    // Held across creation so threads of this process make at most one file.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_keyFile.empty()) {
        return false;
    }
    int status = ReadKeyFile(g_keyFile, key);
    if (status == ENOENT && create && CreateKeyFile(g_keyFile) == 0) {
        status = ReadKeyFile(g_keyFile, key);
    }
    return status == 0;
}

std::string GetLegacyProtectionKey() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_legacyKey;
}

}  // namespace detail
}  // namespace zor::base
