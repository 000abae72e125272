#include "zor/endpoint/CodecSettings.h"

#include <boost/optional.hpp>

#include <set>

#include "zor/log/Category.h"

namespace endpoint {

const std::string CodecSettings::SETTINGS_KEY = "CodecSettings";

namespace {

constexpr const char* kOfferedAudioKey = "OfferedAudioCodecs";
constexpr const char* kOfferedVideoKey = "OfferedVideoCodecs";
constexpr const char* kOfferedG729AnnexBKey = "OfferedG729annexB";

struct Entry {
    const char* name;
    std::int32_t identifier;
};

constexpr Entry kAudio[] = {
    {"G722", CodecSettings::AUDIO_G722},
    {"PCMA", CodecSettings::AUDIO_PCMA},
    {"PCMU", CodecSettings::AUDIO_PCMU},
    {"G7221C (24 kbps)", CodecSettings::AUDIO_G7221C_24K},
    {"G7221C (32 kbps)", CodecSettings::AUDIO_G7221C_32K},
    {"G7221C (48 kbps)", CodecSettings::AUDIO_G7221C_48K},
    {"telephone-event", CodecSettings::AUDIO_TELEPHONE_EVENT},
    {"G7221 baseline (24 kbps)", CodecSettings::AUDIO_G7221_24K},
    {"G7221 baseline (32 kbps)", CodecSettings::AUDIO_G7221_32K},
    {"opus", CodecSettings::AUDIO_OPUS},
    {"CN 8k", CodecSettings::AUDIO_CN_8K},
    {"CN 16k", CodecSettings::AUDIO_CN_16K},
    {"CN 32k", CodecSettings::AUDIO_CN_32K},
    {"CN 48k", CodecSettings::AUDIO_CN_48K},
    {"SILK 8k", CodecSettings::AUDIO_SILK_8K},
    {"SILK 16k", CodecSettings::AUDIO_SILK_16K},
    {"SILK 24k", CodecSettings::AUDIO_SILK_24K},
};

constexpr Entry kVideo[] = {
    {"H264", CodecSettings::VIDEO_H264},
    {"H264-AVC-PM1", CodecSettings::VIDEO_H264_AVC_PM1},
    {"RDP", CodecSettings::VIDEO_RDP},
    {"H264UC", CodecSettings::VIDEO_H264UC},
    {"X-ULP FEC", CodecSettings::VIDEO_XULPFEC},
};

template <std::size_t N>
CodecSettings::CodecMap MakeTable(const Entry (&entries)[N]) {
    CodecSettings::CodecMap table;
    for (const Entry& e : entries) {
        table.emplace(e.name, CodecSettings::CodecInfo{e.identifier, false, true});
    }
    return table;
}

std::string JoinNames(const CodecSettings::CodecMap& table, bool offeredOnly) {
    std::string list;
    for (const auto& [name, info] : table) {
        if (offeredOnly && !info.offered) {
            continue;
        }
        if (!list.empty()) {
            list += ',';
        }
        list += name;
    }
    return list;
}

// Non-empty pieces between commas.
std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> names;
    std::string::size_type start = 0;
    while (start <= list.size()) {
        std::string::size_type end = list.find(',', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        if (end > start) {
            names.emplace_back(list, start, end - start);
        }
        start = end + 1;
    }
    return names;
}

}  // namespace

CodecSettings::CodecSettings(const zor::base::SettingsIO& settings)
    : m_settings(settings),
      m_log(zor::log::Category::GetInstance("endpoint.CodecSettings")),
      m_audio(MakeTable(kAudio)),
      m_video(MakeTable(kVideo)) {
    // Camera control has nothing to choose: it is always offered.
    m_application.emplace("H224", CodecInfo{APPLICATION_H224, true, true});

    for (const std::string& name : SplitList(GetOfferedAudioCodecs())) {
        m_audio[name].offered = true;
    }
    for (const std::string& name : SplitList(GetOfferedVideoCodecs())) {
        m_video[name].offered = true;
    }
    m_offeredG729AnnexB = m_settings.ReadBoolean(kOfferedG729AnnexBKey, false);
}

CodecSettings::CodecMap& CodecSettings::Table(CodecTable table) {
    switch (table) {
        case AUDIO_TABLE:
            return m_audio;
        case VIDEO_TABLE:
            return m_video;
        case APPLICATION_TABLE:
            break;
    }
    return m_application;
}

const CodecSettings::CodecMap& CodecSettings::Table(CodecTable table) const {
    return const_cast<CodecSettings*>(this)->Table(table);
}

std::string CodecSettings::GetOnlySupportedCodecs(const std::string& list,
                                                  const CodecMap& table) const {
    if (list.empty() || table.empty()) {
        return {};
    }
    std::set<std::string> taken;
    std::string result;
    for (const std::string& name : SplitList(list)) {
        if (taken.count(name) != 0) {
            m_log.Info("%s: duplicate codec: %s", "GetOnlySupportedCodecs", name.c_str());
            continue;
        }
        if (table.find(name) == table.end()) {
            m_log.Warn("%s: codec is not supported: %s", "GetOnlySupportedCodecs", name.c_str());
            continue;
        }
        taken.insert(name);
        if (!result.empty()) {
            result += ',';
        }
        result += name;
    }
    return result;
}

std::string CodecSettings::GetOfferedAudioCodecs() const {
    std::lock_guard lock(m_mutex);
    return GetOnlySupportedCodecs(
        m_settings.ReadString(kOfferedAudioKey, JoinNames(m_audio, false)), m_audio);
}

std::string CodecSettings::GetOfferedVideoCodecs() const {
    std::lock_guard lock(m_mutex);
    return GetOnlySupportedCodecs(
        m_settings.ReadString(kOfferedVideoKey, JoinNames(m_video, false)), m_video);
}

std::string CodecSettings::GetAvailableAudioCodecs() const {
    return JoinNames(m_audio, false);
}

std::string CodecSettings::GetAvailableVideoCodecs() const {
    return JoinNames(m_video, false);
}

std::string CodecSettings::GetAvailableApplicationCodecs() const {
    return JoinNames(m_application, false);
}

std::string CodecSettings::GetSupportedAudioCodecs(const std::string& list) const {
    return GetOnlySupportedCodecs(list, m_audio);
}

std::string CodecSettings::GetSupportedVideoCodecs(const std::string& list) const {
    return GetOnlySupportedCodecs(list, m_video);
}

bool CodecSettings::SetOffered(const char* operation, const char* key, CodecMap& table,
                               const std::string& list) {
    if (list.empty()) {
        return true;
    }
    std::lock_guard lock(m_mutex);
    std::string normalized = list;
    Normalize(normalized);
    std::vector<bool> before;
    before.reserve(table.size());
    for (auto& entry : table) {
        before.push_back(entry.second.offered);
        entry.second.offered = false;
    }
    // What streams offer keeps agreeing with what was stored.
    const auto restore = [&] {
        auto flag = before.begin();
        for (auto& entry : table) {
            entry.second.offered = *flag++;
        }
    };
    for (const std::string& name : SplitList(normalized)) {
        auto it = table.find(name);
        if (it != table.end()) {
            it->second.offered = true;
        }
    }
    long error = 0;
    bool written = false;
    try {
        written = m_settings.WriteString(key, JoinNames(table, true), error);
    } catch (...) {
        restore();
        throw;
    }
    if (!written) {
        m_log.Debug("%s: Failed! LastError : %d", operation, static_cast<int>(error));
        restore();
    }
    return written;
}

bool CodecSettings::SetOfferedAudioCodecs(const std::string& list) {
    return SetOffered("SetOfferedAudioCodecs", kOfferedAudioKey, m_audio, list);
}

bool CodecSettings::SetOfferedVideoCodecs(const std::string& list) {
    return SetOffered("SetOfferedVideoCodecs", kOfferedVideoKey, m_video, list);
}

bool CodecSettings::SetOfferedCodecs(const std::string& audio, const std::string& video) {
    const bool audioDone = SetOfferedAudioCodecs(audio);
    const bool videoDone = SetOfferedVideoCodecs(video);
    return audioDone && videoDone;
}

bool CodecSettings::SetOfferedCodecs(const boost::optional<std::string>& audio,
                                     const boost::optional<std::string>& video) {
    return SetOfferedCodecs(audio.value_or(std::string()), video.value_or(std::string()));
}

bool CodecSettings::GetCodecs(const CodecMap& table, std::vector<Codec>& codecs) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [name, info] : table) {
        if (info.enabled) {
            codecs.push_back(Codec{name, info.identifier, info.offered});
        }
    }
    return true;
}

bool CodecSettings::GetAudioCodecs(std::vector<Codec>& codecs) const {
    return GetCodecs(m_audio, codecs);
}

bool CodecSettings::GetVideoCodecs(std::vector<Codec>& codecs) const {
    return GetCodecs(m_video, codecs);
}

bool CodecSettings::GetApplicationCodecs(std::vector<Codec>& codecs) const {
    return GetCodecs(m_application, codecs);
}

bool CodecSettings::SetOfferedG729AnnexB(bool offered) {
    std::lock_guard lock(m_mutex);
    m_offeredG729AnnexB = offered;
    m_log.Debug("%s: Offered G729 annexB force data sending: %s", "SetOfferedG729AnnexB",
                offered ? "enabled" : "disabled");
    long error = 0;
    const bool written = m_settings.WriteBoolean(kOfferedG729AnnexBKey, offered, error);
    if (!written) {
        m_log.Debug("%s: Failed! LastError : %d", "SetOfferedG729AnnexB", static_cast<int>(error));
    }
    return written;
}

bool CodecSettings::GetOfferedG729AnnexB() const {
    std::lock_guard lock(m_mutex);
    return m_offeredG729AnnexB;
}

void CodecSettings::ResetOfferedFlag(CodecTable table) {
    std::lock_guard lock(m_mutex);
    for (auto& entry : Table(table)) {
        entry.second.offered = false;
    }
}

void CodecSettings::ResetEnabledCodecs(CodecTable table) {
    std::lock_guard lock(m_mutex);
    for (auto& entry : Table(table)) {
        entry.second.enabled = false;
    }
}

void CodecSettings::Normalize(std::string& list) {
    std::string result;
    result.reserve(list.size());
    for (char c : list) {
        if (c == ',' && (result.empty() || result.back() == ',')) {
            continue;
        }
        result += c;
    }
    if (!result.empty() && result.back() == ',') {
        result.pop_back();
    }
    list = std::move(result);
}

}  // namespace endpoint
