#include "zor/medialib/stun_packet_dropper.h"

#include "zor/base/DecimalReader.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/EngineClock.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace zor::medialib {

namespace {

const char* const kCategory = "medialib.stun.packet.dropper.incoming";

using time_point = std::chrono::steady_clock::time_point;

struct list_entry {
    std::chrono::nanoseconds duration{0};  // 0: unlimited
    std::optional<time_point> expiry;      // set by the first check
};

using drop_list = std::map<std::string, list_entry>;

// The runs between delimiters (empty ones skipped) and, with `keep`, each
// delimiter as a token of its own.
std::vector<std::string_view> Tokens(std::string_view text, std::string_view delimiters,
                                     bool keep) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || delimiters.find(text[i]) != std::string_view::npos) {
            if (i > start) {
                tokens.push_back(text.substr(start, i - start));
            }
            if (i < text.size() && keep) {
                tokens.push_back(text.substr(i, 1));
            }
            start = i + 1;
        }
    }
    return tokens;
}

}  // namespace

class stun_packet_dropper::impl {
public:
    explicit impl(MediaStreamType type)
        : media(packet_dropper_media_name(type)), log(zor::log::Category::GetInstance(kCategory)) {}

    // False (lists untouched) when the text is malformed.
    bool parse(const std::string& text, drop_list& white, drop_list& black) const;
    // Starts the clock of new entries and removes those that ran out.
    void update_list(bool white);

    const std::string media;
    drop_list black;
    drop_list white;
    std::mutex mutex;  // both lists
    zor::log::Category& log;
};

bool stun_packet_dropper::impl::parse(const std::string& text, drop_list& whiteOut,
                                      drop_list& blackOut) const {
    for (std::string_view entry : Tokens(text, ",", false)) {
        const std::vector<std::string_view> tokens = Tokens(entry, "!/~", true);
        std::size_t i = 0;
        const bool isWhite = tokens[0] == "!";
        if (isWhite && ++i >= tokens.size()) {
            return false;
        }
        const std::string_view address = tokens[i++];
        std::string_view transport;
        std::string_view durationText;
        while (i < tokens.size()) {
            const std::string_view token = tokens[i++];
            if (token == "/" || token == "~") {
                if (i >= tokens.size()) {
                    return false;
                }
                (token == "/" ? transport : durationText) = tokens[i++];
            }
        }
        std::chrono::nanoseconds duration{0};
        if (!durationText.empty()) {
            // Capped at ten years, far beyond any test.
            const auto ms = zor::base::ReadDecimal<std::uint64_t>(durationText, 315'360'000'000ull);
            if (!ms) {
                return false;
            }
            duration = std::chrono::milliseconds(*ms);
        }
        drop_list& list = isWhite ? whiteOut : blackOut;
        const char* listName = isWhite ? "white" : "black";
        const std::string shown = durationText.empty() ? "unlimited" : std::string(durationText);
        const std::string base(address);
        if (transport.empty() || transport == "udp" || transport == "UDP") {
            list.emplace(base + "/udp", list_entry{duration, std::nullopt});
            log.Info("[%s] %s listed: %s/udp %s ms", media.c_str(), listName, base.c_str(),
                     shown.c_str());
        }
        if (transport.empty() || transport == "tcp" || transport == "TCP") {
            list.emplace(base + "/tcp", list_entry{duration, std::nullopt});
            log.Info("[%s] %s listed: %s/tcp %s ms", media.c_str(), listName, base.c_str(),
                     shown.c_str());
        }
    }
    return true;
}

void stun_packet_dropper::impl::update_list(bool isWhite) {
    drop_list& list = isWhite ? white : black;
    const char* listName = isWhite ? "white" : "black";
    const auto now = zor::net::SteadyNow();
    for (auto it = list.begin(); it != list.end();) {
        list_entry& entry = it->second;
        if (!entry.expiry) {
            using days = std::chrono::duration<std::int64_t, std::ratio<86400>>;
            entry.expiry = now + (entry.duration.count() == 0 ? std::chrono::nanoseconds(days(365))
                                                              : entry.duration);
            log.Debug("[%s] start blocking by %s ip %s", media.c_str(), listName,
                      it->first.c_str());
        }
        if (*entry.expiry <= now) {
            log.Debug("[%s] %s ip %s timed out", media.c_str(), listName, it->first.c_str());
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

stun_packet_dropper::stun_packet_dropper(MediaStreamType type,
                                         std::shared_ptr<const stun_message_inspector> inspector)
    : abstract_packet_dropper(type, kCategory),
      m_inspector(std::move(inspector)),
      m_impl(std::make_unique<impl>(type)) {
    name = GetFilterName();
    set_active(false);
}

stun_packet_dropper::~stun_packet_dropper() = default;

void stun_packet_dropper::load_knowledge(const zor::base::SettingsIO& settings) {
    const std::string text =
        settings.ReadString(settingkeys::STUN_DROP_LIST_PREFIX + m_impl->media);
    drop_list white;
    drop_list black;
    if (!text.empty() && !m_impl->parse(text, white, black)) {
        m_impl->log.Error("invalid configuration: %s", text.c_str());
        white.clear();
        black.clear();
    }
    std::lock_guard lock(m_impl->mutex);
    m_impl->white = std::move(white);
    m_impl->black = std::move(black);
    set_active(!m_impl->white.empty() || !m_impl->black.empty());
}

void stun_packet_dropper::set_active(bool active) {
    const bool checks = active && m_inspector;
    if (checks) {
        in_pin.pass_through(nullptr);
    }
    m_active.store(active, std::memory_order_relaxed);
    if (!checks) {
        in_pin.pass_through(&out_pin);
    }
}

Error stun_packet_dropper::OnData(IReceivedDataPin*, void* data, std::size_t length,
                                  const packet_ext_info& info,
                                  const zor::net::ConnectionDesc& connection) {
    if (!m_active.load(std::memory_order_relaxed) || !m_inspector) {
        return out_pin.OnData(data, length, info, connection);
    }
    const std::optional<stun_message_inspector::message> message =
        m_inspector->inspect(data, length);
    if (!message) {
        return out_pin.OnData(data, length, info, connection);
    }
    const char* reason = nullptr;
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->update_list(true);
        m_impl->update_list(false);
        if (m_impl->white.empty() && m_impl->black.empty()) {
            set_active(false);
            m_impl->log.Info("[%s] no active lists, auto disable", m_impl->media.c_str());
        } else {
            // The address without the port, so IPv6 sources match as well.
            const std::string key = connection.remote.to_address_string() +
                                    (connection.transport == zor::net::ITT_UDP ? "/udp" : "/tcp");
            if (m_impl->black.count(key) != 0) {
                reason = "black listed";
            } else if (!m_impl->white.empty() && m_impl->white.count(key) == 0) {
                reason = "non-white listed";
            }
        }
    }
    if (reason == nullptr) {
        return out_pin.OnData(data, length, info, connection);
    }
    if (m_impl->log.IsEnabledFor(zor::log::Priority::Debug)) {
        const bool nominating =
            message->method == 1 && message->message_class == 0 && message->has_use_candidate;
        m_impl->log.Debug(
            "[%s] drop %s STUN %s%s from %s on %s %s, tid=%s", m_impl->media.c_str(), reason,
            message->type_name.c_str(), nominating ? "+" : "",
            connection.remote.to_string().c_str(), connection.local.to_string().c_str(),
            zor::net::ToString(connection.transport), message->transaction_id.c_str());
    }
    return Error::Success;
}

}  // namespace zor::medialib
