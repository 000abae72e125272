/*
 * Gathers processor, cache and memory figures from the text files under a proc root and a sysfs
 * root named by the caller. ParseCpuInfo and ParseCacheSize work on text alone, while the Read
 * functions fetch the files and pass on or pick apart what they hold. Frequencies come out in
 * hertz and sizes in bytes. A value that is missing, malformed or too large yields an empty
 * optional, not zero.
 */
#include "zor/platform/Processor.h"

#include <dirent.h>

#include <charconv>
#include <cmath>
#include <set>
#include <utility>

#include "FileRead.h"

namespace zor::platform {

using detail::ParseUnsigned;
using detail::ReadValue;
using detail::TrimBlanks;

namespace {

// Splits "key<TAB>: value" into trimmed key and value; false without a colon.
bool SplitField(std::string_view line, std::string_view& key, std::string_view& value) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    key = TrimBlanks(line.substr(0, colon));
    value = TrimBlanks(line.substr(colon + 1));
    return true;
}

// The whole text must be a number: "2400.5" gives 2400500000, "2400.5x" gives nothing. from_chars
// also accepts "inf" and "nan", hence the isfinite test. The limit of 1e9 keeps the product at
// 1e15 or less, within the range of llround.
std::optional<std::uint64_t> ParseMHzAsHz(std::string_view text) {
    double mhz = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mhz);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(mhz) || mhz < 0 || mhz > 1e9) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(std::llround(mhz * 1e6));
}

}  // namespace

CpuInfoSummary ParseCpuInfo(std::string_view text) {
    CpuInfoSummary summary;
    // Hardware threads of one core share the pair of ids, so the set counts that core once.
    // Records (0,0), (0,0), (0,1), (0,1) make four logical processors and two cores. The physical
    // id keeps core 0 of two sockets apart.
    std::set<std::pair<std::string, std::string>> cores;
    // One record without both ids makes the set incomplete, and the core count then falls back to
    // the number of logical processors.
    bool everyRecordHasCoreId = true;

    // One record per processor, records separated by blank lines.
    bool inRecord = false;
    // Ids of the current record; flags rather than optionals keep GCC 12's
    // -Wmaybe-uninitialized quiet.
    std::string physicalId, coreId;
    bool hasPhysicalId = false, hasCoreId = false;
    auto closeRecord = [&] {
        if (inRecord) {
            if (hasPhysicalId && hasCoreId) {
                cores.emplace(physicalId, coreId);
            } else {
                everyRecordHasCoreId = false;
            }
        }
        // Resetting makes a repeated call harmless, as when several blank lines follow each other
        // or a "processor" line comes after a blank one. The id strings keep their old text, which
        // the cleared flags keep from being used.
        inRecord = false;
        hasPhysicalId = hasCoreId = false;
    };

    while (!text.empty()) {
        auto eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);

        std::string_view key, value;
        if (TrimBlanks(line).empty()) {
            closeRecord();
            continue;
        }
        if (!SplitField(line, key, value)) {
            continue;
        }
        if (key == "processor") {
            // A record without a blank line before it still starts anew.
            closeRecord();
            inRecord = true;
            ++summary.logicalProcessors;
        } else if (key == "physical id") {
            physicalId = std::string(value);
            hasPhysicalId = true;
        } else if (key == "core id") {
            coreId = std::string(value);
            hasCoreId = true;
        } else if (key == "model name" && summary.modelName.empty()) {
            summary.modelName = std::string(value);
        } else if (key == "cpu MHz" && !summary.clockHz) {
            // Later records are tried until one has a usable clock; after that the value stays.
            summary.clockHz = ParseMHzAsHz(value);
        }
    }
    // The text may end without a blank line, and the last record would then go uncounted.
    closeRecord();

    summary.physicalCores =
        everyRecordHasCoreId ? static_cast<unsigned>(cores.size()) : summary.logicalProcessors;
    return summary;
}

std::optional<CpuInfoSummary> ReadCpuInfo(const std::string& procRoot) {
    auto text = detail::ReadFile(procRoot + "/cpuinfo", 16 << 20);
    if (!text) {
        return std::nullopt;
    }
    return ParseCpuInfo(*text);
}

// Looks at cpu0 only. The cpufreq files hold kilohertz, so 2400000 becomes 2400000000. Current has
// a second file to try when the first cannot be read; the maximum has just one.
std::optional<std::uint64_t> ReadCpuFrequency(const std::string& sysRoot, CpuFrequency which) {
    const std::string dir = sysRoot + "/devices/system/cpu/cpu0/cpufreq/";
    std::optional<std::string> text;
    if (which == CpuFrequency::Current) {
        text = ReadValue(dir + "scaling_cur_freq");
        if (!text) {
            text = ReadValue(dir + "cpuinfo_cur_freq");
        }
    } else {
        text = ReadValue(dir + "cpuinfo_max_freq");
    }
    if (!text) {
        return std::nullopt;
    }
    auto khz = ParseUnsigned(*text);
    // Checked before multiplying, since the product would otherwise wrap around.
    if (!khz || *khz > UINT64_MAX / 1000) {
        return std::nullopt;
    }
    return *khz * 1000;
}

// The suffixes K, M and G are binary: "32K" gives 32768, and "512" is taken as plain bytes.
// Another last letter stays in the text for ParseUnsigned to judge.
std::optional<std::uint64_t> ParseCacheSize(std::string_view text) {
    text = TrimBlanks(text);
    std::uint64_t scale = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K':
                scale = 1024;
                break;
            case 'M':
                scale = 1024 * 1024;
                break;
            case 'G':
                scale = 1024 * 1024 * 1024;
                break;
            default:
                break;
        }
        if (scale != 1) {
            text.remove_suffix(1);
        }
    }
    auto value = ParseUnsigned(text);
    if (!value || *value > UINT64_MAX / scale) {
        return std::nullopt;
    }
    return *value * scale;
}

// Returns the first cache of cpu0 at this level that holds data. The type has to be checked too,
// because a level 1 instruction cache has the same level as the data cache beside it.
std::optional<std::uint64_t> ReadCacheSize(const std::string& sysRoot, unsigned level) {
    const std::string dir = sysRoot + "/devices/system/cpu/cpu0/cache";
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> result;
    while (dirent* entry = ::readdir(d)) {
        std::string_view name = entry->d_name;
        if (name.substr(0, 5) != "index") {
            continue;
        }
        const std::string index = dir + "/" + entry->d_name + "/";
        auto entryLevel = ReadValue(index + "level");
        auto type = ReadValue(index + "type");
        // A level that does not parse is an empty optional, which compares unequal to any number,
        // so that entry is skipped.
        if (!entryLevel || ParseUnsigned(*entryLevel) != level || !type ||
            (TrimBlanks(*type) != "Unified" && TrimBlanks(*type) != "Data")) {
            continue;
        }
        // An entry whose size cannot be read or parsed does not end the search; the next directory
        // entry gets its turn.
        if (auto size = ReadValue(index + "size")) {
            if (auto bytes = ParseCacheSize(*size)) {
                result = *bytes;
                break;
            }
        }
    }
    ::closedir(d);
    return result;
}

std::optional<std::uint64_t> ReadTotalMemory(const std::string& procRoot) {
    auto text = detail::ReadFile(procRoot + "/meminfo");
    if (!text) {
        return std::nullopt;
    }
    std::string_view rest = *text;
    while (!rest.empty()) {
        auto eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
        std::string_view key, value;
        if (!SplitField(line, key, value) || key != "MemTotal") {
            continue;
        }
        // Without the "kB" suffix the number counts as bytes. The first MemTotal line decides the
        // outcome: if its number is bad, the function gives up instead of reading on.
        std::uint64_t scale = 1;
        if (value.size() >= 2 && value.substr(value.size() - 2) == "kB") {
            value.remove_suffix(2);
            scale = 1024;
        }
        auto amount = ParseUnsigned(value);
        if (!amount || *amount > UINT64_MAX / scale) {
            return std::nullopt;
        }
        return *amount * scale;
    }
    return std::nullopt;
}

}  // namespace zor::platform
