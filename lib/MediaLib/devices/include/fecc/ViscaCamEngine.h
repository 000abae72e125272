#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fecc/CamEngine.h"
#include "fecc/FECC.h"

namespace fecc {

// Steers the cameras at VISCA addresses 1..7 on one serial line. `cams`
// holds only the cameras found by discovery (address set), keyed by address;
// `mainCam` (address 0) stays outside. The line, its per-address queues and
// the response timer belong to the link (Impl), which runs only inside Poll.
class ViscaCamEngine : public CamEngine {
public:
    class Impl;

    static const char* const ComPortKey;   // "COM_Port"
    static const char* const BaudRateKey;  // "COM_BaudRate"
    static constexpr std::uint8_t TERMINATOR = 0xFF;
    // Longest message the link frames (the header makes the packet 16 bytes).
    static constexpr std::size_t kMaxMessage = 15;

    // Throws std::runtime_error for a missing port or rate property, and the
    // port's std::system_error (boost::system::system_error) when it cannot be
    // opened, locked or configured.
    ViscaCamEngine(std::shared_ptr<CamInfo> info, Callback* callback, zor::log::Category& log,
                   const zor::base::SettingsIO& settings);
    ~ViscaCamEngine() override;

    bool Poll() override;
    bool IsRunningAfterReturn(unsigned command) const override;
    std::string GetCommandName(unsigned command) const override;
    int Cmd(unsigned command, CamInfo* camera) override;

    // Interprets one received packet. `command` is the head of the link's
    // current queue (0: none); `done` enters true and is cleared when that
    // command must stay and wait.
    virtual bool ProcessMsg(unsigned address, unsigned command, const std::uint8_t* packet,
                            std::size_t length, bool& done);
    virtual bool ProcessReplyMsg(CamInfo& camera, unsigned command, const std::uint8_t* packet,
                                 std::size_t length, bool& done);
    virtual bool ProcessCompletedMsg(CamInfo& camera, unsigned command);
    bool ProcessInqVideoSystem(CamInfo& camera, const std::uint8_t* packet, std::size_t length);

    // Forgets every camera and starts discovery again.
    void ResetCameras();

    int MoveAction(unsigned command, const CamInfo* camera);
    int ZoomAction(unsigned command, const CamInfo* camera);
    int FocusAction(unsigned command, const CamInfo* camera);
    int PresetAction(unsigned command, const CamInfo* camera);
    int ServiceAction(unsigned command, const CamInfo* camera);
    int UserDefinedAction(unsigned command, const CamInfo* camera);
    int FocusSetType(FocusType type, const CamInfo& camera);
    int InqVideoSystem(const CamInfo& camera);
    // Null: broadcast with 400 ms.
    int IF_Clear(const CamInfo* camera);

    // Frames one message for `address` (0 broadcast, 1..7) and queues it.
    int cmd(unsigned address, unsigned command, const std::uint8_t* message, std::size_t length,
            unsigned timeoutMs);

    static void FillCamInfo(CamInfo& camera, unsigned address, const std::string& name,
                            const std::string& path);
    static std::shared_ptr<CamInfo> CreateCamInfo(const CaptureDeviceInfo& device,
                                                  const zor::platform::SysfsTree& sysfs);
    // "/dev/<tty>" of a usb-serial or cdc_acm tty on the camera's USB hub;
    // empty when there is none.
    static std::string GetSerialDevicePath(const CaptureDeviceInfo& device,
                                           const zor::platform::SysfsTree& sysfs);

    // Video system class for a reply code 0..15; 0 for any other code.
    static int VideoSystemFor(unsigned code);

    // The link, for tests.
    Impl& GetImplForTest() { return *impl; }

private:
    int FocusModeMessage(const CamInfo& camera, std::uint8_t mode);

    std::unique_ptr<Impl> impl;
};

}  // namespace fecc
