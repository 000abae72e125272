/*
 * Maps between device categories and device types, and reads and edits the stored lists of
 * excluded devices. A device type leads to two setting keys, one for ids and one for names, and
 * each list is one string of escaped entries joined by DELIMITER. Entries are escaped when
 * appended and unescaped just before they are compared, so a separator inside a device name does
 * not split it. The functions keep no state: callers read the strings, pass them in for editing
 * and write them back.
 */
#include "MediaEngineLib/MediaDeviceHelper.h"

#include "zor/base/StringUtils.h"

#include <vector>

namespace {

// These names are the keys under which exclusions are stored; changing one would lose the lists
// users already have.
const std::string kIdsVideo = "IdsExcludedVideoInputDev";
const std::string kNamesVideo = "NamesExcludedVideoInputDev";
const std::string kIdsAudioIn = "IdsExcludedAudioInputDev";
const std::string kNamesAudioIn = "NamesExcludedAudioInputDev";
const std::string kIdsAudioOut = "IdsExcludedAudioOutputDev";
const std::string kNamesAudioOut = "NamesExcludedAudioOutputDev";
const std::string kIdsHid = "IdsExcludedHID";
const std::string kNamesHid = "NamesExcludedHID";

// Every entry between separators, empty ones included, still escaped.
std::vector<std::string> rawEntries(const std::string& list) {
    // Yields one entry more than there are separators: "a;;b" gives "a", "" and "b", and an empty
    // string gives one empty entry. The result is therefore never empty.
    std::vector<std::string> entries;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = list.find(MediaDeviceHelper::DELIMITER, start);
        if (end == std::string::npos) {
            entries.push_back(list.substr(start));
            return entries;
        }
        entries.push_back(list.substr(start, end - start));
        start = end + 1;
    }
}

template <typename Match>
bool anyEntry(const std::string& list, Match match) {
    if (list.empty())
        return false;
    for (const auto& entry : rawEntries(list)) {
        // Unescaped only after splitting; the other way round, a separator inside a name would cut
        // the entry in two. Empty entries never match.
        if (!entry.empty() && match(MediaDeviceHelper::UnescapeEntry(entry)))
            return true;
    }
    return false;
}

// Removes each matching entry with the separator after it, or before it for
// the last entry; everything else stays as it was.
template <typename Match>
bool removeEntries(std::string& list, Match match) {
    if (list.empty())
        return false;
    const auto entries = rawEntries(list);
    const std::size_t n = entries.size();
    std::vector<bool> keepEntry(n, true);
    // At least one entry exists, so n - 1 cannot wrap. From "a;b;c", dropping b also drops
    // separator 1 and gives "a;c"; dropping c drops that same separator and gives "a;b".
    std::vector<bool> keepSeparator(n - 1, true);  // separator i follows entry i
    bool removed = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (entries[i].empty() || !match(MediaDeviceHelper::UnescapeEntry(entries[i])))
            continue;
        removed = true;
        keepEntry[i] = false;
        if (i + 1 < n)
            keepSeparator[i] = false;
        else if (i > 0)
            keepSeparator[i - 1] = false;
    }
    if (!removed)
        return false;
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (keepEntry[i])
            out += entries[i];
        if (i + 1 < n && keepSeparator[i])
            out += MediaDeviceHelper::DELIMITER;
    }
    list = std::move(out);
    return true;
}

// The separator goes in front and only when the list has content: "a" plus the name "x;y" becomes
// "a;x%3By".
void append(std::string& list, const std::string& entry) {
    if (!list.empty())
        list += MediaDeviceHelper::DELIMITER;
    list += MediaDeviceHelper::EscapeEntry(entry);
}

}  // namespace

KDDeviceType MediaDeviceHelper::ToDeviceType(std::int32_t category) {
    // The cast relies on both enums using 1 to 4 for the same kinds of device; anything outside
    // that range becomes undefined.
    return category >= 1 && category <= 4 ? static_cast<KDDeviceType>(category)
                                          : KDDeviceType_Undefined;
}

ZvDevice::DeviceCategory MediaDeviceHelper::ToDeviceCategory(std::int32_t type) {
    return type >= 1 && type <= 4 ? static_cast<ZvDevice::DeviceCategory>(type)
                                  : ZvDevice::UNDEFINED;
}

// Returns references to objects with static lifetime. Types outside the four get EMPTY_STRING,
// which callers check before they write.
const std::string& MediaDeviceHelper::GetIdsExcludedDevicesRegistryKey(std::int32_t type) {
    switch (type) {
        case KDDeviceType_VideoCapture:
            return kIdsVideo;
        case KDDeviceType_AudioCapture:
            return kIdsAudioIn;
        case KDDeviceType_AudioRender:
            return kIdsAudioOut;
        case KDDeviceType_HumanInterface:
            return kIdsHid;
        default:
            return zor::base::EMPTY_STRING;
    }
}

const std::string& MediaDeviceHelper::GetNamesExcludedDevicesRegistryKey(std::int32_t type) {
    switch (type) {
        case KDDeviceType_VideoCapture:
            return kNamesVideo;
        case KDDeviceType_AudioCapture:
            return kNamesAudioIn;
        case KDDeviceType_AudioRender:
            return kNamesAudioOut;
        case KDDeviceType_HumanInterface:
            return kNamesHid;
        default:
            return zor::base::EMPTY_STRING;
    }
}

// The device must not be null. The two lists are searched independently, so positions are not
// compared. The lambdas run only when needed: with FIND_BY_ID_AND_NAME, a missing id skips the
// names.
bool MediaDeviceHelper::IsDeviceInIDsAndOrNames(const std::shared_ptr<ZvDevice>& device,
                                                const std::string& ids, const std::string& names,
                                                DEVICE_NAME_ID_FIND_DISPOSITION disposition) {
    auto idMatch = [&] {
        return anyEntry(ids, [&](const std::string& e) { return device->IsSameUniqueId(e); });
    };
    auto nameMatch = [&] {
        return anyEntry(names, [&](const std::string& e) { return device->IsSameName(e); });
    };
    switch (disposition) {
        case FIND_BY_ID:
            return idMatch();
        case FIND_BY_NAME:
            return nameMatch();
        case FIND_BY_ID_AND_NAME:
            return idMatch() && nameMatch();
        case FIND_BY_ID_OR_NAME:
            return idMatch() || nameMatch();
    }
    return false;
}

bool MediaDeviceHelper::AddDeviceToIDsAndNames(const std::shared_ptr<ZvDevice>& device,
                                               std::string& ids, std::string& names) {
    // Only a device found in both lists is left alone. If just its id is listed, both are appended
    // and the id then appears twice, which the removal below copes with because it takes out all
    // matches.
    if (IsDeviceInIDsAndOrNames(device, ids, names, FIND_BY_ID_AND_NAME))
        return false;
    append(ids, device->GetUniqueId());
    append(names, device->GetName());
    return true;
}

bool MediaDeviceHelper::RemoveDeviceFromIDsOrNames(const std::shared_ptr<ZvDevice>& device,
                                                   std::string& ids, std::string& names) {
    // One match in either list is enough, so a device of which only the name was stored can be
    // removed as well.
    if (!IsDeviceInIDsAndOrNames(device, ids, names, FIND_BY_ID_OR_NAME))
        return false;
    removeEntries(ids, [&](const std::string& e) { return device->IsSameUniqueId(e); });
    removeEntries(names, [&](const std::string& e) { return device->IsSameName(e); });
    return true;
}

std::string MediaDeviceHelper::EscapeEntry(const std::string& entry) {
    std::string out;
    out.reserve(entry.size());
    for (char c : entry) {
        // The percent sign must be escaped too, or a name that really contains "%3B" would come
        // back as a separator. "50%;A" becomes "50%25%3BA".
        if (c == '%')
            out += "%25";
        else if (c == DELIMITER)
            out += "%3B";
        else
            out += c;
    }
    return out;
}

// Decodes in a single pass, so "%253B" gives "%3B" and is not decoded again. Other percent signs
// are kept as they are: "100%" stays "100%", which lets entries stored without escaping still be
// read.
std::string MediaDeviceHelper::UnescapeEntry(const std::string& entry) {
    std::string out;
    out.reserve(entry.size());
    for (std::size_t i = 0; i < entry.size(); ++i) {
        // Both characters after the sign must exist; in "%25" the last index is 2, which is still
        // below the size of 3.
        if (entry[i] == '%' && i + 2 < entry.size()) {
            const char a = entry[i + 1], b = entry[i + 2];
            if (a == '2' && b == '5') {
                out += '%';
                i += 2;
                continue;
            }
            if (a == '3' && (b == 'B' || b == 'b')) {
                out += DELIMITER;
                i += 2;
                continue;
            }
        }
        out += entry[i];
    }
    return out;
}
