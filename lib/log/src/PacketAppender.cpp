/*
 * Writes binary events to numbered dump files, one file per event. The factory and later updates
 * both pass the prefix through IsUsablePrefix, since DoAppend hands it to snprintf as the format
 * string. GetLock guards the prefix and the counter, so an update can't change the name while a
 * dump is being written.
 */
#include "zor/log/PacketAppender.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "FormatCheck.h"
#include "PrivateFiles.h"
#include "zor/base/json/Value.h"

namespace zor::log {

namespace json = base::json;

PacketAppender::Factory PacketAppender::m_Factory;

namespace {

// Dump file names are formatted into this many bytes, the NUL included.
constexpr std::size_t kNameBuffer = 264;

}  // namespace

bool PacketAppender::IsUsablePrefix(const std::string& prefix) {
    std::string reason;
    if (!detail::IsSafeIntegerFormat(prefix, 1, reason)) {
        std::fprintf(stderr, "Refusing packet prefix \"%s\": %s\n", prefix.c_str(), reason.c_str());
        return false;
    }
    return true;
}

std::unique_ptr<Appender> PacketAppender::Factory::createAppender(
    const Priority& priority, const json::Object& config) const {
    std::string prefix = config.get("prefix").asString().get();
    if (prefix.empty() || !IsUsablePrefix(prefix)) {
        return nullptr;
    }
    return std::make_unique<PacketAppender>(priority, prefix);
}

PacketAppender::PacketAppender(const Priority& priority, const std::string& prefix)
    : Appender(priority), m_prefix(prefix) {}

json::Object PacketAppender::getConfiguration() const {
    json::Object config = Appender::getConfiguration();
    std::lock_guard lock(GetLock());
    config.put("prefix", json::String(m_prefix));
    return config;
}

void PacketAppender::UpdateConfiguration(const json::Object& config) {
    std::lock_guard lock(GetLock());
    std::string prefix = config.get("prefix").asString().get();
    // An empty or refused prefix leaves the old one in force; the rest of the update still goes to
    // the base class.
    if (!prefix.empty() && IsUsablePrefix(prefix)) {
        m_prefix = prefix;
    }
    Appender::UpdateConfiguration(config);
}

void PacketAppender::DoAppend(const EventPtr& event) {
    if (!event->isBinaryData()) {
        return;
    }
    std::lock_guard lock(GetLock());
    // Counted only after the binary check, so text events use up no number; a dump that fails
    // below still does.
    ++m_counter;
    char name[kNameBuffer];
    // The prefix holds at most one integer conversion (IsUsablePrefix).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int length = std::snprintf(name, sizeof name, m_prefix.c_str(), m_counter);
#pragma GCC diagnostic pop
    // snprintf returns the full length wanted: 263 characters fit with the NUL, 264 do not.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof name) {
        return;  // a longer name is refused, not cut
    }
    // A fresh file every time: never follow a link planted under the name.
    int fd = detail::OpenPrivateFile(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
    if (fd < 0) {
        return;
    }
    const char* data = event->data();
    std::size_t left = event->size();
    while (left > 0) {
        // A write may take fewer bytes than asked: if 400 of 1000 go out, the next turn starts at
        // byte 400 with 600 left.
        ssize_t n = ::write(fd, data, left);
        if (n <= 0) {
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace zor::log
