/*
 * Stores account secrets as encrypted strings in one JSON file, reread for each read, write or
 * remove and rewritten whole on a change. A read goes from the file through a strict parser to the
 * decryption of one value; a write loads all entries, encrypts the new value, puts it in the map
 * and saves the map again. The store caches no entries, and the process-wide protection key is set
 * up before a value is encrypted or decrypted. A change is load, modify and save without a lock,
 * so callers must run changes one at a time, or a later save drops an earlier one.
 */
#include "SignIn/KeychainFile.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <zor/base/ProtectionKey.h>
#include <zor/base/ZvCrypt.h>

namespace orvo::keychainfile {
namespace {

constexpr std::size_t kMaxFileSize = 1 << 20;
constexpr char kProtectedPrefix[] = "zv1:";

// explicit_bzero is used because a compiler may drop a plain memset on memory that is not read
// again. Zeroing comes before clear(), after which size() is 0 and nothing would be overwritten.
void wipe(std::string& text) {
    explicit_bzero(text.data(), text.size());
    text.clear();
}

void wipe(std::vector<char>& buffer) {
    explicit_bzero(buffer.data(), buffer.size());
}

// Single-pass reader: pos_ only moves forward and a failed step is not rolled back, so an instance
// serves one object() call. It holds a view, so the text must outlive it.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<Entries> object() {
        Entries entries;
        space();
        if (!take('{')) {
            return std::nullopt;
        }
        space();
        if (!take('}')) {
            for (;;) {
                std::string key;
                std::string value;
                space();
                if (!string(key)) {
                    return std::nullopt;
                }
                space();
                if (!take(':')) {
                    return std::nullopt;
                }
                space();
                // emplace() keeps an existing key, so a repeated one shows as second being false
                // and rejects the whole text.
                if (!string(value) || !entries.emplace(std::move(key), std::move(value)).second) {
                    return std::nullopt;
                }
                space();
                if (take('}')) {
                    break;
                }
                if (!take(',')) {
                    return std::nullopt;
                }
            }
        }
        space();
        if (pos_ != text_.size()) {
            return std::nullopt;
        }
        return entries;
    }

private:
    void space() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
                text_[pos_] == '\r')) {
            ++pos_;
        }
    }
    bool take(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool hex4(std::uint32_t& out) {
        // pos_ never passes the end of the text, so this subtraction cannot wrap below zero.
        if (text_.size() - pos_ < 4) {
            return false;
        }
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            out <<= 4;
            if (c >= '0' && c <= '9') {
                out |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                out |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                out |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }
    // Expects a code point up to 0x10FFFF that is no surrogate. Each trailing byte takes six bits:
    // 0xE9 gives C3 A9.
    static void utf8(std::uint32_t cp, std::string& out) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // Appends to out, so the caller hands in an empty string; after a failure out may hold part of
    // a value.
    bool string(std::string& out) {
        if (!take('"')) {
            return false;
        }
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') {
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) {
                return false;
            }
            const char e = text_[pos_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t cp = 0;
                if (!hex4(cp)) {
                    return false;
                }
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    std::uint32_t low = 0;
                    if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                        return false;
                    }
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return false;
                }
                utf8(cp, out);
                break;
            }
            default: return false;
            }
        }
        return false;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

void quote(const std::string& text, std::string& out) {
    static const char digits[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += digits[u >> 4];
            out += digits[u & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

// write() may take only part of the data, so the loop goes on from the bytes done. A return of 0
// counts as failure, since retrying it could loop forever.
bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Creates each level in turn: for /a/b it makes /a, then the whole path once find() returns npos.
// The search starts at 1 because a leading slash would give an empty first part. A level that
// already exists is accepted and keeps its mode.
bool makeDirectories(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

}  // namespace

std::optional<Entries> parse(std::string_view text) {
    return Parser(text).object();
}

std::string serialize(const Entries& entries) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : entries) {
        out += first ? "\n  " : ",\n  ";
        first = false;
        quote(key, out);
        out += ": ";
        quote(value, out);
    }
    out += first ? "}\n" : "\n}\n";
    return out;
}

Store::Store(std::string directory, std::string keyProfile)
    : directory_(std::move(directory)), keyProfile_(std::move(keyProfile)) {}

// The key file setting belongs to the process, so the first store to set it decides for later
// ones, whatever their own directory.
void Store::ensureProtectionKey() const {
    if (zor::base::GetProtectionKeyFile().empty()) {
        zor::base::SetProtectionKeyFile(directory_ + "/Protection.key", keyProfile_);
    }
}

Result Store::load(Entries& entries) const {
    // O_NOFOLLOW makes a symbolic link at this path fail to open, which is reported as Failed, not
    // NotFound.
    const int fd = ::open(path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return errno == ENOENT ? Result::NotFound : Result::Failed;
    }
    std::string text;
    char chunk[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Checked before appending, so text never grows past the limit; a file of exactly 1048576
        // bytes is still accepted.
        if (n < 0 || text.size() + static_cast<std::size_t>(n) > kMaxFileSize) {
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    explicit_bzero(chunk, sizeof(chunk));
    ::close(fd);
    std::optional<Entries> parsed = ok ? parse(text) : std::nullopt;
    wipe(text);
    if (!parsed) {
        return Result::Failed;
    }
    // Assigned only after a full parse, so on any other result the caller's map is untouched.
    entries = std::move(*parsed);
    return Result::Ok;
}

bool Store::save(const Entries& entries) const {
    if (!makeDirectories(directory_)) {
        return false;
    }
    // The temporary sits beside the target so that rename() stays within one file system and
    // replaces the file in one step. mkostemp() puts the chosen name into temp itself, which the
    // rename and unlink below rely on.
    std::string temp = path() + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) {
        return false;
    }
    std::string text = serialize(entries);
    // The data is synced before the rename; otherwise a crash could leave the final name on an
    // incomplete file.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    wipe(text);
    // close() stands on the left so that it runs even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path().c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
    }
    return ok;
}

Result Store::read(const std::string& account, std::string& secret) const {
    Entries entries;
    const Result loaded = load(entries);
    if (loaded != Result::Ok) {
        return loaded;
    }
    const auto it = entries.find(account);
    if (it == entries.end()) {
        return Result::NotFound;
    }
    if (it->second.rfind(kProtectedPrefix, 0) != 0) {
        return Result::Failed;  // only protected values are read
    }
    ensureProtectionKey();
    std::vector<char> buffer(it->second.size() + 1);
    auto size = static_cast<std::int32_t>(buffer.size());
    const int status = ZvDecryptString(it->second.c_str(), nullptr, 1, buffer.data(), &size);
    if (status != ZV_CRYPT_OK) {
        wipe(buffer);
        return Result::Failed;
    }
    // Copies up to the first zero byte. secret is assigned on this path alone, so after NotFound
    // or Failed it keeps its earlier content.
    secret.assign(buffer.data());
    wipe(buffer);
    return Result::Ok;
}

Result Store::write(const std::string& account, const std::string& secret) const {
    if (secret.empty()) {
        return remove(account);
    }
    Entries entries;
    const Result loaded = load(entries);
    // NotFound passes on with an empty map, so the first write creates the file. After Failed the
    // map is empty too, and the new file holds just this account.
    if (loaded == Result::Failed) {
        // Kept aside, not overwritten: what it held is not ours to drop.
        const std::string aside = path() + ".bad";
        if (::rename(path().c_str(), aside.c_str()) != 0) {
            return Result::Failed;
        }
    }
    // The key file is made beside the credentials on first use.
    if (!makeDirectories(directory_)) {
        return Result::Failed;
    }
    ensureProtectionKey();
    std::int32_t algorithm = 1;
    std::int32_t size = 0;
    // The first call passes no buffer and must report it as too small, leaving the needed length
    // in size; any other status ends the write. The second call fills a buffer of that length.
    if (ZvEncryptString(secret.c_str(), nullptr, &algorithm, nullptr, &size) !=
        ZV_CRYPT_BUFFER_TOO_SMALL) {
        return Result::Failed;
    }
    std::vector<char> buffer(static_cast<std::size_t>(size));
    if (ZvEncryptString(secret.c_str(), nullptr, &algorithm, buffer.data(), &size) !=
        ZV_CRYPT_OK) {
        return Result::Failed;
    }
    entries[account] = std::string(buffer.data());
    return save(entries) ? Result::Ok : Result::Failed;
}

// Removing what is not there succeeds without touching the file. A file that fails to load stays
// in place here, unlike in write(). Taking out the last account leaves a file with an empty
// object.
Result Store::remove(const std::string& account) const {
    Entries entries;
    const Result loaded = load(entries);
    if (loaded == Result::NotFound) {
        return Result::Ok;
    }
    if (loaded == Result::Failed) {
        return Result::Failed;
    }
    if (entries.erase(account) == 0) {
        return Result::Ok;
    }
    return save(entries) ? Result::Ok : Result::Failed;
}

}  // namespace orvo::keychainfile
