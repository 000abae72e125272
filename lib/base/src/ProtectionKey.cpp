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
#include "zor/base/LogSink.h"
#include "zor/base/ProtectionKey.h"
#include "zor/base/SecureWipe.h"
#include "zor/platform/FileDescriptor.h"
#include "zor/platform/ProtectedStore.h"

namespace zor::base {
namespace {

constexpr const char* kLogCategory = "base.protection";

// What the Secret Service gave for the current setting. Unresolved until the
// service was asked and gave a key or could not serve; then either the keys
// below (Service) or the file alone (File).
enum class ServiceState { Unresolved, Service, File };

using detail::SealingKey;

void SetKey(SealingKey& key, const unsigned char* from) {
    std::memcpy(key.bytes, from, sizeof(key.bytes));
    key.present = true;
}

void ClearKey(SealingKey& key) {
    SecureWipe(key.bytes);
    key.present = false;
}

std::mutex g_mutex;
std::string g_keyFile;         // guarded by g_mutex
std::string g_serviceProfile;  // guarded by g_mutex
ServiceState g_serviceState = ServiceState::Unresolved;  // guarded by g_mutex
SealingKey g_serviceKey;  // guarded by g_mutex: the service's, which seals
SealingKey g_otherKey;    // guarded by g_mutex: a key file's other key
std::string g_legacyKey;  // guarded by g_mutex

void ResetServiceLocked() {
    g_serviceState = ServiceState::Unresolved;
    ClearKey(g_serviceKey);
    ClearKey(g_otherKey);
}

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

// Writes `key` (a fresh one when null) to a private temporary file and links
// it into place, so the key file is never seen half-written and an existing
// one is never replaced.
int CreateKeyFile(const std::string& path, const detail::SealingKey* key = nullptr) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) {
        return errno;
    }
    detail::SealingKey fresh;
    bool ok = true;
    if (key != nullptr) {
        std::memcpy(fresh.bytes, key->bytes, sizeof(fresh.bytes));
    } else {
        ok = detail::FillSecureRandom(fresh.bytes, sizeof(fresh.bytes));
    }
    ok = ok && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
         zor::platform::WriteAll(fd, fresh.bytes, sizeof(fresh.bytes)) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    int result = EIO;
    if (ok) {
        result = ::link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    }
    ::unlink(temp.c_str());
    return result == EEXIST ? 0 : result;  // someone else made it first: use theirs
}

// The service item's text: the key in lower-case hex (the store keeps text).
std::string ToHex(const unsigned char* bytes, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xf];
    }
    return text;
}

bool FromHex(const std::string& text, SealingKey& key) {
    if (text.size() != sizeof(key.bytes) * 2) {
        return false;
    }
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    unsigned char bytes[sizeof(key.bytes)];
    for (std::size_t i = 0; i < sizeof(bytes); ++i) {
        const int high = digit(text[2 * i]);
        const int low = digit(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            SecureWipe(bytes);
            return false;
        }
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    SetKey(key, bytes);
    SecureWipe(bytes);
    return true;
}

// Asks the service to keep `key`; true with the key it then holds in `kept`
// (the lookup after the store decides, so a key another process filed
// meanwhile wins).
bool StoreInService(const zor::platform::ProtectedStore& store, const unsigned char* key,
                    SealingKey& kept) {
    std::string text = ToHex(key, 32);
    const bool stored = store.Store(kProtectionKeyItem, text) ==
                        zor::platform::ProtectedStore::Where::Service;
    SecureWipe(text);
    if (!stored) {
        return false;
    }
    auto answer = store.LookupInService(kProtectionKeyItem);
    const bool found =
        answer.kind == zor::platform::ProtectedStore::ServiceAnswer::Kind::Found &&
        FromHex(answer.secret, kept);
    SecureWipe(answer.secret);
    return found;
}

// Asks the Secret Service for the key of the current setting, moving a key
// file into it or making the key there (with `create`). Leaves the state
// Unresolved only when the service holds no key, no file exists and nothing
// may be made. Returns a line for the log ("" for none).
std::string ResolveServiceLocked(bool create) {
    using Kind = zor::platform::ProtectedStore::ServiceAnswer::Kind;
    if (!zor::platform::ProtectedStore::SessionBusConfigured()) {
        g_serviceState = ServiceState::File;
        return std::string();
    }
    const std::size_t slash = g_keyFile.rfind('/');
    // The store's own fallback files are not used: it is given no sealing.
    const zor::platform::ProtectedStore store(
        g_serviceProfile, slash == std::string::npos ? "." : g_keyFile.substr(0, slash), {});
    auto answer = store.LookupInService(kProtectionKeyItem);
    SealingKey found;
    const bool foundKey = answer.kind == Kind::Found && FromHex(answer.secret, found);
    SecureWipe(answer.secret);
    if (answer.kind == Kind::NoAnswer || (answer.kind == Kind::Found && !foundKey)) {
        // No answer, or an item of another form: the file alone, as
        // without a service.
        g_serviceState = ServiceState::File;
        return answer.kind == Kind::Found
                   ? "the Secret Service holds no usable key: the key file serves"
                   : "the Secret Service did not answer: the key file serves";
    }
    SealingKey file;
    const int fileStatus = ReadKeyFile(g_keyFile, file);
    if (foundKey) {
        SetKey(g_serviceKey, found.bytes);
        g_serviceState = ServiceState::Service;
        if (fileStatus != 0) {
            return std::string();
        }
        if (std::memcmp(file.bytes, g_serviceKey.bytes, sizeof(file.bytes)) == 0) {
            ::unlink(g_keyFile.c_str());  // the service holds it
            return "removed the key file the Secret Service holds";
        }
        SetKey(g_otherKey, file.bytes);
        return "the key file holds another key than the Secret Service: both open values";
    }
    // The service answered that it holds none.
    if (fileStatus != 0 && fileStatus != ENOENT) {
        // A damaged file is neither used nor replaced.
        g_serviceState = ServiceState::File;
        return std::string();
    }
    if (fileStatus == 0) {
        if (!StoreInService(store, file.bytes, g_serviceKey)) {
            g_serviceState = ServiceState::File;
            return "the Secret Service did not take the key: the key file stays";
        }
        g_serviceState = ServiceState::Service;
        if (std::memcmp(file.bytes, g_serviceKey.bytes, sizeof(file.bytes)) != 0) {
            SetKey(g_otherKey, file.bytes);
            return "the key file holds another key than the Secret Service: both open values";
        }
        ::unlink(g_keyFile.c_str());
        return "moved the key file into the Secret Service";
    }
    if (!create) {
        return std::string();
    }
    SealingKey fresh;
    if (!detail::FillSecureRandom(fresh.bytes, sizeof(fresh.bytes))) {
        return std::string();
    }
    fresh.present = true;
    if (StoreInService(store, fresh.bytes, g_serviceKey)) {
        g_serviceState = ServiceState::Service;
        return std::string();
    }
    // The same key in the file, so a store the service still carries out
    // later agrees with it.
    CreateKeyFile(g_keyFile, &fresh);
    g_serviceState = ServiceState::File;
    return "the Secret Service did not take a new key: it is in the key file";
}

}  // namespace

void SetProtectionKeyFile(std::string path) {
    SetProtectionKeyFile(std::move(path), std::string());
}

void SetProtectionKeyFile(std::string path, std::string serviceProfile) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_keyFile = std::move(path);
    g_serviceProfile = std::move(serviceProfile);
    ResetServiceLocked();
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

bool LoadDefaultKey(bool create, SealingKey& key, SealingKey* other) {
    std::string line;
    bool loaded = false;
    {
        // Held across creation so threads of this process make at most one
        // key, and across the service's calls so they are made once.
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_keyFile.empty()) {
            return false;
        }
        if (!g_serviceProfile.empty() && g_serviceState == ServiceState::Unresolved) {
            line = ResolveServiceLocked(create);
        }
        if (g_serviceState == ServiceState::Service) {
            std::memcpy(key.bytes, g_serviceKey.bytes, sizeof(key.bytes));
            key.present = true;
            if (other != nullptr && g_otherKey.present) {
                std::memcpy(other->bytes, g_otherKey.bytes, sizeof(other->bytes));
                other->present = true;
            }
            loaded = true;
        } else if (g_serviceProfile.empty() || g_serviceState == ServiceState::File) {
            int status = ReadKeyFile(g_keyFile, key);
            if (status == ENOENT && create && CreateKeyFile(g_keyFile) == 0) {
                status = ReadKeyFile(g_keyFile, key);
            }
            loaded = status == 0;
        }
    }
    // Outside the lock: a sink may protect what it writes.
    if (!line.empty()) {
        LogLine(kLogCategory, LogLevel::Info, "%s", line.c_str());
    }
    return loaded;
}

std::string GetLegacyProtectionKey() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_legacyKey;
}

}  // namespace detail
}  // namespace zor::base
