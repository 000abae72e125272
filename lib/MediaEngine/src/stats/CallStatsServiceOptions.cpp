/*
 * Builds the service options from the networking settings and creates, stores, removes and
 * compares the access token. The token is random hex text, kept in a file that only its owner can
 * read or write, and also carried in the options. The TLS context is added to the options only
 * when listening on the network is enabled and a certificate is given.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>

#include "stats/CallStatsService.h"
#include "zor/base/Random.h"
#include "zor/base/SecureWipe.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/Certificate.h"

namespace stats {

namespace {

// Gives a token of 64 characters, two hex digits for each byte.
constexpr std::size_t kTokenBytes = 32;

std::string TokenPath(const std::string& directory) {
    return directory + "/" + CallStatsToken::kFileName;
}

bool IsOriginSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',' || c == ';';
}

}  // namespace

CallStatsOptions CallStatsOptions::FromNetworkingSettings(const zor::base::SettingsIO& networking,
                                                          std::string token) {
    CallStatsOptions options;
    options.token = std::move(token);
    options.listenOnNetwork = networking.ReadBoolean("CallStatsListenOnNetwork", false);
    const std::string origins = networking.ReadString("CallStatsAllowedOrigins", std::string());
    std::string current;
    // The added space ends the last entry. For "a, b;c" the comma stores a, the space after it
    // finds current empty and stores nothing, the semicolon stores b and the added space stores c.
    for (const char c : origins + ' ') {
        if (IsOriginSeparator(c)) {
            if (!current.empty()) {
                options.allowedOrigins.push_back(current);
                current.clear();
            }
        } else {
            current += c;
        }
    }
    return options;
}

CallStatsOptions CallStatsOptions::FromNetworkingSettings(
    const zor::base::SettingsIO& networking, std::string token,
    const std::shared_ptr<zor::net::Certificate>& certificate) {
    CallStatsOptions options = FromNetworkingSettings(networking, std::move(token));
    // Only the opt-in serves TLS; loopback stays plain ws.
    if (options.listenOnNetwork && certificate != nullptr) {
        // May still be null if the certificate cannot be used; run() then refuses to listen.
        options.tls = ServerTls(*certificate);
    }
    return options;
}

std::string CallStatsToken::Generate() {
    std::array<std::uint8_t, kTokenBytes> bytes{};
    zor::base::Random::strong(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    token.reserve(2 * bytes.size());
    for (const std::uint8_t b : bytes) {
        // The high half comes first: 0x3f becomes "3f".
        token += kDigits[b >> 4];
        token += kDigits[b & 0x0f];
    }
    zor::base::SecureWipe(bytes.data(), bytes.size());
    return token;
}

bool CallStatsToken::Write(const std::string& directory, const std::string& token) {
    const std::string path = TokenPath(directory);
    // A fresh inode: whatever lay there (a file of another mode, a link)
    // is not written through.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return false;
    }
    // O_EXCL makes the open fail if something reappeared at the path after the unlink.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // The umask can take bits away from the mode given to open(), so the exact mode is set again
    // before any content is written.
    bool ok = ::fchmod(fd, 0600) == 0;
    std::size_t written = 0;
    while (ok && written < token.size()) {
        const ssize_t n = ::write(fd, token.data() + written, token.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A short write continues from the new offset. A result of 0 counts as failure, as the
        // loop might otherwise never end.
        ok = n > 0;
        if (ok) {
            written += static_cast<std::size_t>(n);
        }
    }
    // The descriptor is closed even after a failed write, and an error from close() also fails the
    // call.
    ok = (::close(fd) == 0) && ok;
    // No partly written token is left behind.
    if (!ok) {
        ::unlink(path.c_str());
    }
    return ok;
}

bool CallStatsToken::Remove(const std::string& directory) {
    const std::string path = TokenPath(directory);
    // A file that is already gone counts as removed.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool CallStatsToken::Matches(const std::string& presented, const std::string& token) {
    if (presented.size() != token.size()) {
        return false;
    }
    // Differences are collected over the full length instead of stopping at the first one, so the
    // time taken does not tell how many leading characters were right. '3' against '1' leaves
    // 0x02, which later equal characters cannot clear.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        difference |= static_cast<unsigned char>(presented[i] ^ token[i]);
    }
    return difference == 0;
}

}  // namespace stats
