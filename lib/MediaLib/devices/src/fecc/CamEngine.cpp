#include "fecc/CamEngine.h"

#include <cstdio>
#include <sstream>

#include "zor/log/Category.h"

namespace fecc {

namespace {

struct NamedCommand {
    const char* name;
    std::uint32_t bits;
};

// The order matters: names are appended in this order.
constexpr NamedCommand kCommandNames[] = {
    {"CG_Pan", CG_Pan},
    {"CG_Tilt", CG_Tilt},
    {"CG_Zoom", CG_Zoom},
    {"CG_Focus", CG_Focus},
    {"CG_Preset", CG_Preset},
    {"CG_RunAfterComplete", CG_RunAfterComplete},
    {"CG_Service", CG_Service},
    {"CG_Inq", CG_Inq},
    {"CG_Stop", CG_Stop},
    {"CG_Range", CG_Range},
    {"CG_Relative", CG_Relative},
    {"CG_UserDefined", CG_UserDefined},
    {"CMD_MoveUpLeft", CMD_MoveUpLeft},
    {"CMD_MoveUpRight", CMD_MoveUpRight},
    {"CMD_MoveDownLeft", CMD_MoveDownLeft},
    {"CMD_MoveDownRight", CMD_MoveDownRight},
    {"CMD_MoveUp", CMD_MoveUp},
    {"CMD_MoveDown", CMD_MoveDown},
    {"CMD_MoveLeft", CMD_MoveLeft},
    {"CMD_MoveRight", CMD_MoveRight},
    {"CMD_ZoomTele", CMD_ZoomTele},
    {"CMD_ZoomWide", CMD_ZoomWide},
    {"CMD_FocusFar", CMD_FocusFar},
    {"CMD_FocusNear", CMD_FocusNear},
};

struct NamedResult {
    std::int32_t code;
    const char* name;
};

constexpr NamedResult kResultNames[] = {
    {RC_Success, "RC_Success"},
    {RC_Ack, "RC_Ack"},
    {RC_Completed, "RC_Completed"},
    {RC_Reply, "RC_Reply"},
    {RC_PartialSuccess, "RC_PartialSuccess"},
    {RC_Accepted, "RC_Accepted"},
    {RC_ResetTimer, "RC_ResetTimer"},
    {RC_Error, "RC_Error"},
    {RC_TimeoutExpired, "RC_TimeoutExpired"},
    {RC_CmdSyntaxError, "RC_CmdSyntaxError"},
    {RC_CmdBufferFull, "RC_CmdBufferFull"},
    {RC_CmdCancelled, "RC_CmdCancelled"},
    {RC_CmdNoSocket, "RC_CmdNoSocket"},
    {RC_CmdNotExecutable, "RC_CmdNotExecutable"},
    {RC_ReplyMsgError, "RC_ReplyMsgError"},
    {RC_CmdUnsupported, "RC_CmdUnsupported"},
    {RC_InvalidCameraId, "RC_InvalidCameraId"},
    {RC_InvalidParameter, "RC_InvalidParameter"},
    {RC_CmdCacheIsFull, "RC_CmdCacheIsFull"},
};

}  // namespace

const char* const CamEngine::CamDeviceIdKey = "DeviceId";
const char* const CamEngine::SettingsSubkey = "FECC";

CamEngine::CamEngine(std::shared_ptr<CamInfo> info, Callback* callback, zor::log::Category& log,
                     const zor::base::SettingsIO& settings)
    : settings(settings.CreateSubkeySettingsIO(SettingsSubkey)),
      mainCam(std::move(info)),
      callback(callback),
      log(log),
      current(mainCam.get()) {
    if (callback != nullptr) {
        callback->engine = this;
    }
    if (mainCam) {
        cams[mainCam->camId] = mainCam;
    }
}

CamEngine::~CamEngine() {
    // The owner may outlive the engine; leave it no dangling back pointer.
    if (callback != nullptr && callback->engine == this) {
        callback->engine = nullptr;
    }
}

bool CamEngine::IsCommandAcceptable(unsigned command, const CamInfo* camera) const {
    if (camera == nullptr) {
        return true;
    }
    return camera->IsCommandSupported(static_cast<int>(command), 0);
}

bool CamEngine::Succeeded(int result) const {
    return IsSuccess(result);
}

const char* CamEngine::GetResultCodeName(int result) const {
    for (const auto& row : kResultNames) {
        if (row.code == result) {
            return row.name;
        }
    }
    return nullptr;
}

std::string CamEngine::GetCommandName(unsigned command) const {
    std::string names;
    for (const auto& row : kCommandNames) {
        if ((row.bits & command) == row.bits) {
            if (!names.empty()) {
                names += '|';
            }
            names += row.name;
        }
    }
    return names;
}

std::uint32_t CamEngine::HashDeviceId(const std::string& id) {
    std::uint32_t h = 0;
    for (char c : id) {
        // Each byte as a signed 8-bit value, sign-extended into the sum.
        h += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

std::string CamEngine::MakePresetKeyName(const CamInfo& camera, unsigned preset) {
    std::string id;
    if (!camera.GetProperty(id, CamDeviceIdKey)) {
        return {};
    }
    char key[64];
    std::snprintf(key, sizeof key, "Preset.%u.%u", HashDeviceId(id), preset);
    return key;
}

bool CamEngine::StorePreset(const CamInfo& camera, unsigned preset,
                            const std::vector<const CamInfo::Range*>* ranges) {
    const std::string key = MakePresetKeyName(camera, preset);
    if (key.empty()) {
        // Without a device id every camera would share one slot.
        return false;
    }
    long error = 0;
    if (ranges == nullptr) {
        return settings.DeleteValue(key, error);
    }
    std::string text;
    bool first = true;
    for (const CamInfo::Range* range : *ranges) {
        if (range == nullptr) {
            continue;
        }
        if (!first) {
            text += ';';
        }
        first = false;
        text += range->ToString();
    }
    return settings.WriteString(key, text, error);
}

bool CamEngine::LoadPreset(std::vector<CamInfo::Range>& out, const CamInfo& camera,
                           unsigned preset) {
    const std::string key = MakePresetKeyName(camera, preset);
    if (key.empty()) {
        out.clear();
        return true;
    }
    std::istringstream text(settings.ReadString(key, std::string()));
    std::vector<CamInfo::Range> parsed;
    std::string part;
    while (std::getline(text, part, ';')) {
        CamInfo::Range range;
        if (!range.FromString(part)) {
            return false;
        }
        parsed.push_back(range);
    }
    out = std::move(parsed);
    return true;
}

std::string CamEngine::GenerateCamName(unsigned number) const {
    switch (number) {
        case 1:
            return "Main Camera";
        case 2:
            return "Auxiliary Camera";
        case 3:
            return "Document Camera";
        case 4:
            return "Auxiliary Document Camera";
        case 5:
            return "Video Playback Source";
        default:
            return "Camera " + std::to_string(number);
    }
}

CamInfo* CamEngine::GetCam(unsigned camId) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (camId == BROADCAST_CAM_ID) {
        return nullptr;
    }
    if (camId == UNDEFINED_CAM_ID) {
        return current;
    }
    auto it = cams.find(camId);
    return it == cams.end() ? nullptr : it->second.get();
}

int CamEngine::RunCmd(unsigned command, unsigned camId) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    CamInfo* record = nullptr;
    if (camId != BROADCAST_CAM_ID) {
        record = GetCam(camId);
        if (record == nullptr) {
            return RC_InvalidCameraId;
        }
    }
    const int result = Cmd(command, record);
    if (result == RC_Accepted) {
        return result;
    }
    if (Succeeded(result)) {
        CamInfo* target = record != nullptr ? record : mainCam.get();
        if (target != nullptr) {
            target->lastCommand = command;
        }
    }
    return result;
}

SimpleCamEngine::SimpleCamEngine(std::shared_ptr<CamInfo> info, Callback* callback,
                                 zor::log::Category& log, const zor::base::SettingsIO& settings)
    : CamEngine(std::move(info), callback, log, settings) {}

SimpleCamEngine::~SimpleCamEngine() = default;

bool SimpleCamEngine::Poll() {
    return false;
}

bool SimpleCamEngine::IsRunningAfterReturn(unsigned command) const {
    return (command & kPanTiltGroups) != 0;
}

int SimpleCamEngine::Cmd(unsigned command, CamInfo* camera) {
    if (callback != nullptr) {
        const unsigned reported =
            (command & kPanTiltGroups) != 0 ? command | CG_RunAfterComplete : command;
        callback->OnCmdError(camera != nullptr ? camera->camId : UNDEFINED_CAM_ID, reported,
                             RC_CmdUnsupported, std::string());
    }
    return RC_CmdUnsupported;
}

}  // namespace fecc
