#include "fecc/ViscaCamEngine.h"

#include <stdexcept>

#include "ViscaLink.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"

namespace fecc {

namespace {

constexpr unsigned kMoveTimeoutMs = 200;
constexpr unsigned kRecallTimeoutMs = 30000;
constexpr unsigned kBroadcastTimeoutMs = 400;

constexpr int kVideoSystemTable[16] = {4, 1, 2, 1, 0, 0, 0, 4, 4, 1, 2, 1, 0, 0, 0, 4};

struct MoveRow {
    std::uint32_t bits;
    std::uint8_t pan;
    std::uint8_t tilt;
};

// Tested in order; the first row whose bits are all in the command wins.
constexpr MoveRow kMoveRows[] = {
    {CG_Stop, 0x03, 0x03},          {CMD_MoveUpLeft, 0x01, 0x01},    {CMD_MoveUpRight, 0x02, 0x01},
    {CMD_MoveDownLeft, 0x01, 0x02}, {CMD_MoveDownRight, 0x02, 0x02}, {CMD_MoveUp, 0x03, 0x01},
    {CMD_MoveDown, 0x03, 0x02},     {CMD_MoveLeft, 0x01, 0x03},      {CMD_MoveRight, 0x02, 0x03},
};

bool HasAll(unsigned value, unsigned bits) {
    return (value & bits) == bits;
}

[[noreturn]] void ThrowBadAttribute(const char* key) {
    throw std::runtime_error(std::string("\"") + key + "\" attribute value not found or invalid!");
}

}  // namespace

const char* const ViscaCamEngine::ComPortKey = "COM_Port";
const char* const ViscaCamEngine::BaudRateKey = "COM_BaudRate";

ViscaCamEngine::ViscaCamEngine(std::shared_ptr<CamInfo> info, Callback* callback,
                               zor::log::Category& log, const zor::base::SettingsIO& settings)
    : CamEngine(std::move(info), callback, log, settings) {
    cams.clear();
    current = nullptr;
    std::string path;
    if (!mainCam || !mainCam->GetProperty(path, ComPortKey) || path.empty()) {
        ThrowBadAttribute(ComPortKey);
    }
    int baud = 0;
    if (!mainCam->GetProperty(baud, BaudRateKey) || baud <= 0) {
        ThrowBadAttribute(BaudRateKey);
    }
    impl = std::make_unique<Impl>(*this, path, static_cast<unsigned>(baud));
}

ViscaCamEngine::~ViscaCamEngine() {
    // The link first: it closes the port without further reports.
    impl.reset();
}

int ViscaCamEngine::VideoSystemFor(unsigned code) {
    return code < 16 ? kVideoSystemTable[code] : 0;
}

bool ViscaCamEngine::Poll() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!impl->initialised) {
        impl->initialised = true;
        ResetCameras();
    }
    return impl->Run();
}

bool ViscaCamEngine::IsRunningAfterReturn(unsigned command) const {
    return (command & kMovementGroups) != 0;
}

std::string ViscaCamEngine::GetCommandName(unsigned command) const {
    if (command == ViscaCMD_VideoSystemInq) {
        return "ViscaCMD_VideoSystemInq";
    }
    if (command == ViscaCMD_AddressSet) {
        return "ViscaCMD_AddressSet";
    }
    if (HasAll(command, CMD_FocusSetType)) {
        return "CMD_FocusSetType";
    }
    if (HasAll(command, ViscaCMD_IF_Clear)) {
        return "ViscaCMD_IF_Clear";
    }
    return CamEngine::GetCommandName(command);
}

int ViscaCamEngine::cmd(unsigned address, unsigned command, const std::uint8_t* message,
                        std::size_t length, unsigned timeoutMs) {
    return impl->Queue(address, command, message, length, timeoutMs);
}

int ViscaCamEngine::Cmd(unsigned command, CamInfo* camera) {
    zor::log::FlfTrace trace(log, "Cmd");
    if (camera == nullptr) {
        return RC_InvalidCameraId;
    }
    if ((command & CG_UserDefined) != 0) {
        return UserDefinedAction(command, camera);
    }
    if ((command & CG_Preset) != 0) {
        return PresetAction(command, camera);
    }
    if ((command & CG_Service) != 0) {
        return ServiceAction(command, camera);
    }
    const unsigned run = (command & kMovementGroups) != 0 ? command | CG_RunAfterComplete : command;
    int result = RC_CmdUnsupported;
    const auto combine = [&result](int x) {
        if (result == RC_PartialSuccess || result == x) {
            return;
        }
        result = result == RC_CmdUnsupported ? x : RC_PartialSuccess;
    };
    if ((command & kPanTiltGroups) != 0) {
        result = MoveAction(run, camera);
    }
    if ((command & CG_Zoom) != 0) {
        combine(ZoomAction(run, camera));
    }
    if ((command & CG_Focus) != 0) {
        combine(FocusAction(run, camera));
    }
    return result;
}

int ViscaCamEngine::MoveAction(unsigned command, const CamInfo* camera) {
    if (camera == nullptr) {
        return RC_InvalidCameraId;
    }
    const bool tilt = (command & CG_Tilt) != 0;
    const CamInfo::Range* range = camera->GetRange(tilt ? CG_Tilt : CG_Pan, 0);
    if (range == nullptr) {
        log.Error("Can't found Range for command: 0x%X", command);
        return RC_InvalidParameter;
    }
    const auto vv = static_cast<std::uint8_t>(tilt ? 7 : range->value);
    const auto ww = static_cast<std::uint8_t>(tilt ? range->value : 9);
    for (const auto& row : kMoveRows) {
        if (!HasAll(command, row.bits)) {
            continue;
        }
        const unsigned id = row.bits == CG_Stop ? command : row.bits;
        const std::uint8_t message[] = {0x01, 0x06, 0x01, vv, ww, row.pan, row.tilt, TERMINATOR};
        return cmd(camera->camId, id, message, sizeof message, kMoveTimeoutMs);
    }
    log.Error("Invalid Move Action: 0x%X", command);
    return RC_InvalidParameter;
}

namespace {

struct LensAction {
    std::uint8_t category;  // 07 zoom, 08 focus
    int rangeKey;
    std::uint32_t plus;   // tele / far
    std::uint32_t minus;  // wide / near
};

}  // namespace

static int LensMessage(ViscaCamEngine& engine, const LensAction& lens, unsigned command,
                       const CamInfo* camera) {
    if (camera == nullptr) {
        return RC_InvalidCameraId;
    }
    std::uint8_t zz = 0x00;
    unsigned id = command;
    if ((command & CG_Stop) == 0) {
        const CamInfo::Range* range = camera->GetRange(lens.rangeKey, 0);
        const int v = range != nullptr ? range->value : -1;
        if (HasAll(command, lens.plus)) {
            id = lens.plus;
            zz = static_cast<std::uint8_t>(v >= 0 ? 0x20 | (v & 0x0F) : 0x02);
        } else if (HasAll(command, lens.minus)) {
            id = lens.minus;
            zz = static_cast<std::uint8_t>(v >= 0 ? 0x30 | (v & 0x0F) : 0x03);
        } else {
            if (lens.category == 0x07) {
                engine.log.Error("Invalid Zoom Action: 0x%X", command);
            } else {
                engine.log.Error("Invalid Focus Action: 0x%X", command);
            }
            return RC_InvalidParameter;
        }
    }
    const std::uint8_t message[] = {0x01, 0x04, lens.category, zz, ViscaCamEngine::TERMINATOR};
    return engine.cmd(camera->camId, id, message, sizeof message, kMoveTimeoutMs);
}

int ViscaCamEngine::ZoomAction(unsigned command, const CamInfo* camera) {
    static constexpr LensAction kZoom{0x07, 0x02040030, CMD_ZoomTele, CMD_ZoomWide};
    return LensMessage(*this, kZoom, command, camera);
}

int ViscaCamEngine::FocusAction(unsigned command, const CamInfo* camera) {
    static constexpr LensAction kFocus{0x08, 0x020800C0, CMD_FocusFar, CMD_FocusNear};
    return LensMessage(*this, kFocus, command, camera);
}

int ViscaCamEngine::PresetAction(unsigned command, const CamInfo* camera) {
    if (camera == nullptr) {
        return RC_InvalidCameraId;
    }
    std::uint8_t action = 0;
    unsigned timeout = kMoveTimeoutMs;
    if (HasAll(command, CG_Preset | PresetStore)) {
        action = 0x01;
    } else if (HasAll(command, CG_Preset | PresetRecall)) {
        action = 0x02;
        timeout = kRecallTimeoutMs;
    } else if (HasAll(command, CG_Preset | PresetReset)) {
        action = 0x00;
    } else {
        log.Error("Invalid Preset Action: 0x%X", command);
        return RC_InvalidParameter;
    }
    const std::uint8_t message[] = {
        0x01, 0x04, 0x3F, action, static_cast<std::uint8_t>(command & 0x0F), TERMINATOR};
    return cmd(camera->camId, command, message, sizeof message, timeout);
}

int ViscaCamEngine::FocusModeMessage(const CamInfo& camera, std::uint8_t mode) {
    const std::uint8_t message[] = {0x01, 0x04, 0x38, mode, TERMINATOR};
    return cmd(camera.camId, CMD_FocusSetType, message, sizeof message, kMoveTimeoutMs);
}

int ViscaCamEngine::ServiceAction(unsigned command, const CamInfo* camera) {
    if (camera == nullptr) {
        return RC_InvalidCameraId;
    }
    if (!HasAll(command, CMD_FocusSetType)) {
        return RC_CmdUnsupported;
    }
    switch (command & 0x0F) {
        case 1:
            return FocusModeMessage(*camera, 0x02);
        case 2:
            return FocusModeMessage(*camera, 0x03);
        case 3:
            return FocusModeMessage(*camera, 0x10);
        default:
            return RC_InvalidParameter;
    }
}

int ViscaCamEngine::FocusSetType(FocusType type, const CamInfo& camera) {
    switch (type) {
        case FocusType::Auto:
            return FocusModeMessage(camera, 0x02);
        case FocusType::Manual:
            return FocusModeMessage(camera, 0x03);
        default:
            return FocusModeMessage(camera, 0x10);
    }
}

int ViscaCamEngine::UserDefinedAction(unsigned command, const CamInfo* camera) {
    if (command == ViscaCMD_VideoSystemInq && camera != nullptr) {
        return InqVideoSystem(*camera);
    }
    if (command == ViscaCMD_IF_Clear) {
        return IF_Clear(camera);
    }
    return RC_CmdUnsupported;
}

int ViscaCamEngine::InqVideoSystem(const CamInfo& camera) {
    static constexpr std::uint8_t kMessage[] = {0x09, 0x06, 0x23, TERMINATOR};
    return cmd(camera.camId, ViscaCMD_VideoSystemInq, kMessage, sizeof kMessage, kMoveTimeoutMs);
}

int ViscaCamEngine::IF_Clear(const CamInfo* camera) {
    static constexpr std::uint8_t kMessage[] = {0x01, 0x00, 0x01, TERMINATOR};
    if (camera == nullptr) {
        return cmd(0, ViscaCMD_IF_Clear, kMessage, sizeof kMessage, kBroadcastTimeoutMs);
    }
    return cmd(camera->camId, ViscaCMD_IF_Clear, kMessage, sizeof kMessage, kMoveTimeoutMs);
}

void ViscaCamEngine::ResetCameras() {
    zor::log::FlfTrace trace(log, "ResetCameras");
    impl->CancelTimer();
    impl->ResetQueues();
    cams.clear();
    current = nullptr;
    impl->camMask = 0;
    IF_Clear(nullptr);
    static constexpr std::uint8_t kAddressSet[] = {0x30, 0x01, TERMINATOR};
    const int result =
        cmd(0, ViscaCMD_AddressSet, kAddressSet, sizeof kAddressSet, kBroadcastTimeoutMs);
    if (!Succeeded(result)) {
        log.Error("Can't execute the command 0x%X, error=0x%X", ViscaCMD_AddressSet,
                  static_cast<unsigned>(result));
    }
}

bool ViscaCamEngine::ProcessMsg(unsigned address, unsigned command, const std::uint8_t* packet,
                                std::size_t length, bool& done) {
    if (packet == nullptr || length < 2) {
        return false;
    }
    const std::uint8_t m = packet[1];
    if (address == 0) {
        if (m == 0x01) {
            if (callback != nullptr) {
                callback->OnCmdResult(BROADCAST_CAM_ID, ViscaCMD_IF_Clear, RC_Reply, packet,
                                      length);
            }
            return true;
        }
        if ((m & 0xF0) == 0x30) {
            done = false;
            if (length < 3) {
                return true;
            }
            const auto n = static_cast<std::uint8_t>(packet[2] - 1);
            // Only a chain of 1..7 cameras is believable; anything else makes
            // neither records nor reports.
            if (n < 1 || n > 7) {
                return true;
            }
            for (unsigned t = 1; t <= n; ++t) {
                impl->camMask |= 1u << t;
                std::shared_ptr<CamInfo>& record = cams[t];
                if (!record) {
                    record = std::make_shared<CamInfo>(CamInfo::TypeVisca);
                }
                FillCamInfo(*record, t, GenerateCamName(t), std::string());
                if (current == nullptr) {
                    current = record.get();
                }
            }
            if (callback != nullptr) {
                for (unsigned t = 1; t <= n; ++t) {
                    callback->OnCmdResult(t, ViscaCMD_AddressSet, RC_Reply, packet, length);
                }
            }
            return true;
        }
        return false;
    }
    if (address > 7) {
        return false;
    }
    auto it = cams.find(address);
    CamInfo* record = it != cams.end() ? it->second.get() : nullptr;
    switch (m & 0xF0) {
        case 0x40:
            if (length == 3) {
                if (callback != nullptr) {
                    callback->OnCmdResult(address, command, RC_Ack, packet, 3);
                }
                done = false;
                return true;
            }
            break;
        case 0x50:
            if (length == 3) {
                if (record != nullptr) {
                    ProcessCompletedMsg(*record, command);
                }
                if (callback != nullptr) {
                    callback->OnCmdResult(address, command, RC_Completed, packet, 3);
                }
                return true;
            }
            break;
        case 0x60:
            if (length == 4) {
                int code = RC_Error;
                switch (packet[2]) {
                    case 0x02:
                        code = RC_CmdSyntaxError;
                        break;
                    case 0x03:
                        code = RC_CmdBufferFull;
                        break;
                    case 0x04:
                        if (callback != nullptr) {
                            callback->OnCmdResult(address, command, RC_Completed, packet, 4);
                        }
                        return true;
                    case 0x05:
                        code = RC_CmdNoSocket;
                        break;
                    case 0x41:
                        code = RC_CmdNotExecutable;
                        break;
                    default:
                        break;
                }
                if (callback != nullptr) {
                    callback->OnCmdError(address, command, code, std::string());
                }
                return true;
            }
            break;
        default:
            break;
    }
    if (length == 3 && m == 0x38) {
        ResetCameras();
        return false;
    }
    if (record != nullptr) {
        return ProcessReplyMsg(*record, command, packet, length, done);
    }
    return false;
}

bool ViscaCamEngine::ProcessReplyMsg(CamInfo& camera, unsigned command, const std::uint8_t* packet,
                                     std::size_t length, bool&) {
    if (command != ViscaCMD_VideoSystemInq) {
        return false;
    }
    ProcessInqVideoSystem(camera, packet, length);
    if (callback != nullptr) {
        callback->OnCmdResult(camera.camId, ViscaCMD_VideoSystemInq, RC_Reply, packet, length);
    }
    return true;
}

bool ViscaCamEngine::ProcessInqVideoSystem(CamInfo& camera, const std::uint8_t* packet,
                                           std::size_t length) {
    camera.videoSystem = length >= 3 ? VideoSystemFor(packet[2]) : 0;
    return true;
}

bool ViscaCamEngine::ProcessCompletedMsg(CamInfo& camera, unsigned command) {
    if (camera.camId > 7 || (command & CG_Preset) == 0) {
        return false;
    }
    const Impl::QueuedCmd* head = impl->HeadOf(camera.camId);
    if (head == nullptr || head->cmd == 0 || head->len < 5) {
        return false;
    }
    camera.lastPresetAction = head->bytes[4];
    return true;
}

void ViscaCamEngine::FillCamInfo(CamInfo& camera, unsigned address, const std::string& name,
                                 const std::string& path) {
    if (!path.empty()) {
        camera.properties[ComPortKey] = path;
        camera.properties[BaudRateKey] = "9600";
    }
    camera.camId = address;
    camera.name = name;
    camera.devicePath = path;
    camera.filled = true;
    camera.presetsCount = 10;
    camera.qualityCaps |= 0x7;
    for (int c :
         {0x00100000, 0x030E0000, 0x030D0000, 0x00801000, 0x10000010, 0x10000002, 0x10000003}) {
        camera.commands.insert(c);
    }
    const auto put = [&camera](int id, int minimum, int maximum, int value) {
        CamInfo::Range r;
        r.id = id;
        r.minimum = minimum;
        r.maximum = maximum;
        r.delta = 1;
        r.defValue = value;
        r.value = value;
        r.flag = false;
        camera.ranges[id] = r;
    };
    put(CG_Tilt, 1, 24, 9);
    put(CG_Pan, 1, 20, 7);
    put(CG_Focus, 0, 7, 3);
    put(CG_Zoom, 0, 7, 3);
}

}  // namespace fecc
