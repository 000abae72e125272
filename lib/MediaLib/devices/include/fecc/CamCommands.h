#pragma once

// Command masks and result codes of the camera engines. A command is an
// unsigned 32-bit mask: group bits name the kind of action, the low bits the
// direction or argument. A result code with bit 0x10000 set is an error.

#include <cstdint>

namespace fecc {

enum CamCommand : std::uint32_t {
    CG_Pan = 0x00020000,
    CG_Tilt = 0x00010000,
    CG_Zoom = 0x00040000,
    CG_Focus = 0x00080000,
    CG_Preset = 0x00100000,
    CG_RunAfterComplete = 0x00200000,
    CG_Service = 0x00800000,
    CG_Inq = 0x00400000,
    CG_Stop = 0x01000000,
    CG_Range = 0x02000000,
    CG_Relative = 0x04000000,
    CG_UserDefined = 0x10000000,

    CMD_MoveUpLeft = 0x02030005,
    CMD_MoveUpRight = 0x02030009,
    CMD_MoveDownLeft = 0x02030006,
    CMD_MoveDownRight = 0x0203000A,
    CMD_MoveUp = 0x02010001,
    CMD_MoveDown = 0x02010002,
    CMD_MoveLeft = 0x02020004,
    CMD_MoveRight = 0x02020008,
    CMD_ZoomTele = 0x02040010,
    CMD_ZoomWide = 0x02040020,
    CMD_FocusFar = 0x02080040,
    CMD_FocusNear = 0x02080080,

    // Preset actions: CG_Preset | action | preset number (low 4 bits).
    PresetReset = 0x00000100,
    PresetStore = 0x00000200,
    PresetRecall = 0x00000400,

    // Focus mode: CMD_FocusSetType | mode (1 automatic, 2 manual, 3 toggle).
    CMD_FocusSetType = 0x00801000,

    // VISCA housekeeping.
    ViscaCMD_IF_Clear = 0x10000002,
    ViscaCMD_VideoSystemInq = 0x10000003,
    ViscaCMD_AddressSet = 0x10000010,
};

// Pan, tilt, zoom and focus group bits together.
inline constexpr std::uint32_t kMovementGroups = 0x000F0000;
// Pan and tilt group bits.
inline constexpr std::uint32_t kPanTiltGroups = 0x00030000;

enum ResultCode : std::int32_t {
    RC_Success = 0,
    RC_Ack = 1,
    RC_Completed = 2,
    RC_Reply = 3,
    RC_PartialSuccess = 4,
    RC_Accepted = 5,
    RC_ResetTimer = 6,

    RC_Error = 0x10000,
    RC_TimeoutExpired = 0x10001,
    RC_CmdSyntaxError = 0x10002,
    RC_CmdBufferFull = 0x10003,
    RC_CmdCancelled = 0x10004,
    RC_CmdNoSocket = 0x10005,
    RC_CmdNotExecutable = 0x10006,
    RC_ReplyMsgError = 0x10007,
    RC_CmdUnsupported = 0x10008,
    RC_InvalidCameraId = 0x10009,
    RC_InvalidParameter = 0x1000A,
    RC_CmdCacheIsFull = 0x1000B,
};

// Bit of a result code that marks an error.
inline constexpr std::int32_t kResultErrorBit = 0x10000;

enum class FocusType : int {
    Auto = 1,
    Manual = 2,
    Toggle = 3,
};

}  // namespace fecc
