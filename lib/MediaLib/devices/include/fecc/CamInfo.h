#pragma once

#include <map>
#include <set>
#include <string>

namespace fecc {

// The description of a controllable camera: the commands it takes, the value
// ranges of its command groups and its named properties. Shared between the
// camera's device record, its engine and the engine's owner.
class CamInfo {
public:
    static constexpr int UNKNOWN_RANGE_VALUE = 0x7FFFFFFF;
    static constexpr unsigned UNKNOWN_DELTA_VALUE = 0;

    enum Type : int {
        TypeSimple = 0,  // no control link
        TypeVisca = 1,
    };

    // One value range of a command group, keyed by `id`.
    struct Range {
        int id = 0;
        int minimum = UNKNOWN_RANGE_VALUE;
        int maximum = UNKNOWN_RANGE_VALUE;
        unsigned delta = UNKNOWN_DELTA_VALUE;
        int defValue = UNKNOWN_RANGE_VALUE;
        int value = UNKNOWN_RANGE_VALUE;
        bool flag = false;

        // "id:minimum:maximum:delta:defValue:value:flag", flag as 0 or 1.
        std::string ToString() const;
        // All seven fields or nothing changes; flag = (seventh field != 0).
        bool FromString(const std::string& text);

        bool operator==(const Range&) const = default;
    };

    explicit CamInfo(int type);
    virtual ~CamInfo();

    CamInfo(const CamInfo&) = default;
    CamInfo& operator=(const CamInfo&) = default;

    // Whether `command` is supported, not counting members that hold all the
    // bits of `excluded` (0: none excluded).
    bool IsCommandSupported(int command, int excluded) const;
    // The range that answers `command`, or null.
    const Range* GetRange(int command, int excluded) const;
    bool GetProperty(std::string& out, const std::string& key) const;
    // Reads the property as base-10 (std::stoi: trailing text ignored; text
    // without leading digits throws std::invalid_argument).
    bool GetProperty(int& out, const std::string& key) const;

    std::set<int> commands;
    std::map<int, Range> ranges;
    std::map<std::string, std::string> properties;
    std::string devicePath;
    std::string name;
    unsigned camId = 0;
    int videoSystem = 0;
    // Bit 0 motion video, bit 1 normal-resolution still, bit 2 double-resolution still.
    int qualityCaps = 0;
    int presetsCount = 0;
    int lastPresetAction = 0;
    unsigned lastCommand = 0;
    int type = 0;
    bool filled = false;
};

}  // namespace fecc
