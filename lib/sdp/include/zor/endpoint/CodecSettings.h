#pragma once

// The endpoint's known codecs per media table and the user's choice of
// which to offer, kept in the "CodecSettings" subkey of the endpoint's
// settings. One instance per endpoint, shared by its streams.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/optional/optional_fwd.hpp>

#include "zor/base/SettingsIO.h"

namespace zor::log {
class Category;
}

namespace endpoint {

// One codec-settings entry as handed to streams and the application.
struct Codec {
    std::string name;
    std::int32_t identifier = 0;
    bool offered = false;

    friend bool operator==(const Codec&, const Codec&) = default;
};

class CodecSettings {
public:
    static const std::string SETTINGS_KEY;  // "CodecSettings"

    enum CodecTable : int { AUDIO_TABLE = 0, VIDEO_TABLE = 1, APPLICATION_TABLE = 2 };

    // Identifiers the streams switch on to build payloads; a code space per
    // table, not bit masks.
    enum AudioCodecId : std::int32_t {
        AUDIO_G722 = 1,
        AUDIO_PCMA = 2,
        AUDIO_PCMU = 4,
        AUDIO_G7221C_24K = 8,
        AUDIO_G7221C_32K = 16,
        AUDIO_G7221C_48K = 32,
        AUDIO_TELEPHONE_EVENT = 128,
        AUDIO_G7221_24K = 256,
        AUDIO_G7221_32K = 512,
        AUDIO_OPUS = 2048,
        AUDIO_CN_8K = 0x1000,
        AUDIO_CN_16K = 0x1002,
        AUDIO_CN_32K = 0x1004,
        AUDIO_CN_48K = 0x1005,
        AUDIO_SILK_8K = 0x1010,
        AUDIO_SILK_16K = 0x1020,
        AUDIO_SILK_24K = 0x1040,
    };
    enum VideoCodecId : std::int32_t {
        VIDEO_H264 = 4,
        VIDEO_RDP = 32,
        VIDEO_H264_AVC_PM1 = 64,
        VIDEO_H264UC = 256,
        VIDEO_XULPFEC = 512,
    };
    enum ApplicationCodecId : std::int32_t { APPLICATION_H224 = 1 };

    struct CodecInfo {
        std::int32_t identifier = 0;
        bool offered = false;
        bool enabled = true;
    };
    // Ordered by the bytes of the name: alphabetical, upper case first.
    using CodecMap = std::map<std::string, CodecInfo>;

    explicit CodecSettings(const zor::base::SettingsIO& settings);
    CodecSettings(const CodecSettings&) = delete;
    CodecSettings& operator=(const CodecSettings&) = delete;

    // The stored list (every name of the table when unset), filtered.
    std::string GetOfferedAudioCodecs() const;
    std::string GetOfferedVideoCodecs() const;

    // Every name of the table, joined with "," in table order.
    std::string GetAvailableAudioCodecs() const;
    std::string GetAvailableVideoCodecs() const;
    std::string GetAvailableApplicationCodecs() const;

    // The list with unknown and repeated names dropped.
    std::string GetSupportedAudioCodecs(const std::string& list) const;
    std::string GetSupportedVideoCodecs(const std::string& list) const;

    // Offers exactly the known names of the list and stores them in table
    // order; an empty list changes nothing. False when the store write fails,
    // the offered flags then left as they were.
    bool SetOfferedAudioCodecs(const std::string& list);
    bool SetOfferedVideoCodecs(const std::string& list);
    // Audio first, then video; true when both succeed. An absent value
    // counts as empty (no change).
    bool SetOfferedCodecs(const std::string& audio, const std::string& video);
    bool SetOfferedCodecs(const boost::optional<std::string>& audio,
                          const boost::optional<std::string>& video);

    // Append one record per enabled entry, in table order; always true.
    bool GetAudioCodecs(std::vector<Codec>& codecs) const;
    bool GetVideoCodecs(std::vector<Codec>& codecs) const;
    bool GetApplicationCodecs(std::vector<Codec>& codecs) const;

    bool SetOfferedG729AnnexB(bool offered);
    bool GetOfferedG729AnnexB() const;

    void ResetOfferedFlag(CodecTable table);
    void ResetEnabledCodecs(CodecTable table);

    // Drops leading and trailing commas and folds runs of commas into one.
    static void Normalize(std::string& list);

    // The names of `list` found in `table`, in list order, each once.
    std::string GetOnlySupportedCodecs(const std::string& list, const CodecMap& table) const;

private:
    CodecMap& Table(CodecTable table);
    const CodecMap& Table(CodecTable table) const;
    bool SetOffered(const char* operation, const char* key, CodecMap& table,
                    const std::string& list);
    bool GetCodecs(const CodecMap& table, std::vector<Codec>& codecs) const;

    mutable std::recursive_mutex m_mutex;
    zor::base::SettingsIO m_settings;
    zor::log::Category& m_log;
    CodecMap m_audio;
    CodecMap m_video;
    CodecMap m_application;
    bool m_offeredG729AnnexB = false;
};

}  // namespace endpoint
