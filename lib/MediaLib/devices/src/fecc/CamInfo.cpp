#include "fecc/CamInfo.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace fecc {

namespace {

constexpr int kGroupMaskLow = 0xFFF;
constexpr int kUserDefined = 0x10000000;

// The group key of a command: all user-defined commands share one, the
// others drop their low 12 argument bits.
int GroupKey(int command) {
    if ((command & kUserDefined) != 0) {
        return kUserDefined;
    }
    return command & ~kGroupMaskLow;
}

bool HasAll(int value, int bits) {
    return (value & bits) == bits;
}

// Reads one scanf-style integer field: leading white space, optional sign,
// digits. Values outside the field's 32-bit range are refused rather than
// wrapped.
bool ReadField(const char*& p, long long minimum, long long maximum, long long& out) {
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)) != 0) {
        ++p;
    }
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p || errno == ERANGE || v < minimum || v > maximum) {
        return false;
    }
    p = end;
    out = v;
    return true;
}

}  // namespace

std::string CamInfo::Range::ToString() const {
    char text[96];
    std::snprintf(text, sizeof text, "%d:%d:%d:%u:%d:%d:%d", id, minimum, maximum, delta, defValue,
                  value, flag ? 1 : 0);
    return text;
}

bool CamInfo::Range::FromString(const std::string& text) {
    long long fields[7] = {};
    const char* p = text.c_str();
    for (int i = 0; i < 7; ++i) {
        if (i > 0) {
            if (*p != ':') {
                return false;
            }
            ++p;
        }
        // The delta is unsigned; like %u it takes a negative text as its
        // two's-complement value.
        const long long maximum = i == 3 ? static_cast<long long>(UINT_MAX) : INT_MAX;
        if (!ReadField(p, INT_MIN, maximum, fields[i])) {
            return false;
        }
    }
    id = static_cast<int>(fields[0]);
    minimum = static_cast<int>(fields[1]);
    maximum = static_cast<int>(fields[2]);
    delta = static_cast<unsigned>(fields[3]);
    defValue = static_cast<int>(fields[4]);
    value = static_cast<int>(fields[5]);
    flag = fields[6] != 0;
    return true;
}

CamInfo::CamInfo(int type) : type(type) {}

CamInfo::~CamInfo() = default;

bool CamInfo::IsCommandSupported(int command, int excluded) const {
    if (commands.count(command) != 0) {
        return true;
    }
    if (commands.empty()) {
        return false;
    }
    const auto allowed = [excluded](int member) {
        return excluded == 0 || !HasAll(member, excluded);
    };
    const int group = GroupKey(command);
    if (group != 0) {
        for (int member : commands) {
            if (HasAll(member, group) && (member & ~kGroupMaskLow) == member && allowed(member)) {
                return true;
            }
        }
    }
    for (int member : commands) {
        if (HasAll(member, command) && allowed(member)) {
            return true;
        }
    }
    return false;
}

const CamInfo::Range* CamInfo::GetRange(int command, int excluded) const {
    if (auto it = ranges.find(command); it != ranges.end()) {
        return &it->second;
    }
    const auto allowed = [excluded](int id) { return excluded == 0 || !HasAll(id, excluded); };
    const int group = GroupKey(command);
    if (group != 0) {
        if (auto it = ranges.find(group); it != ranges.end() && allowed(group)) {
            return &it->second;
        }
    }
    for (const auto& [id, range] : ranges) {
        if (HasAll(id, command) && allowed(id)) {
            return &range;
        }
    }
    return nullptr;
}

bool CamInfo::GetProperty(std::string& out, const std::string& key) const {
    auto it = properties.find(key);
    if (it == properties.end()) {
        return false;
    }
    out = it->second;
    return true;
}

bool CamInfo::GetProperty(int& out, const std::string& key) const {
    auto it = properties.find(key);
    if (it == properties.end()) {
        return false;
    }
    out = std::stoi(it->second);
    return true;
}

}  // namespace fecc
