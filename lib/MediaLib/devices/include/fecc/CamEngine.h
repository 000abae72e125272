#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fecc/CamCommands.h"
#include "fecc/CamInfo.h"
#include "zor/base/SequenceGuard.h"
#include "zor/base/SettingsIO.h"

namespace zor::log {
class Category;
}

namespace fecc {

// One engine steers the cameras of one control link. Commands (CamCommand
// masks) are answered with ResultCode values; outcomes of queued work reach
// the Callback. No locks: the owner calls every operation from one thread
// (the FECC media clock), and callbacks run on it from inside RunCmd or Poll.
class CamEngine {
public:
    static constexpr unsigned UNDEFINED_CAM_ID = 0;
    static constexpr unsigned BROADCAST_CAM_ID = 0xFFFFFFFF;
    // Property carrying the camera's stable device id (the preset key's hash).
    static const char* const CamDeviceIdKey;  // "DeviceId"
    // Settings sub-key the presets are stored under.
    static const char* const SettingsSubkey;  // "FECC"

    // Implemented by the engine's owner. The engine sets `engine` when it is
    // built and clears it when it is destroyed; it never destroys the callback.
    class Callback {
    public:
        CamEngine* engine = nullptr;

        // RC_Ack, RC_Completed or RC_Reply with the packet received.
        virtual void OnCmdResult(unsigned camId, unsigned command, int result,
                                 const std::uint8_t* packet, std::size_t length) = 0;
        // An error outcome; `message` is empty unless the system gave one.
        virtual void OnCmdError(unsigned camId, unsigned command, int result,
                                const std::string& message) = 0;

    protected:
        ~Callback() = default;
    };

    using CamMap = std::map<unsigned, std::shared_ptr<CamInfo>>;

    CamEngine(std::shared_ptr<CamInfo> info, Callback* callback, zor::log::Category& log,
              const zor::base::SettingsIO& settings);
    virtual ~CamEngine();

    CamEngine(const CamEngine&) = delete;
    CamEngine& operator=(const CamEngine&) = delete;

    // Does pending link work on the calling thread; true when work was done.
    virtual bool Poll() = 0;
    virtual bool IsCommandAcceptable(unsigned command, const CamInfo* camera) const;
    // The command starts a movement that goes on after the call and must be
    // stopped later.
    virtual bool IsRunningAfterReturn(unsigned command) const = 0;
    virtual bool Succeeded(int result) const;
    // Name of a ResultCode, null for any other value.
    virtual const char* GetResultCodeName(int result) const;
    // Names of every table row whose bits are all in the command, "|"-joined.
    virtual std::string GetCommandName(unsigned command) const;
    // A null `ranges` deletes the preset. A record without "DeviceId" has no
    // key and stores nothing (false).
    virtual bool StorePreset(const CamInfo& camera, unsigned preset,
                             const std::vector<const CamInfo::Range*>* ranges);
    // An absent preset (or a record without a key) loads as empty; a damaged
    // text returns false and leaves `out` as it was.
    virtual bool LoadPreset(std::vector<CamInfo::Range>& out, const CamInfo& camera,
                            unsigned preset);
    virtual std::string GenerateCamName(unsigned number) const;
    // Runs one command on one record (null: no record).
    virtual int Cmd(unsigned command, CamInfo* camera) = 0;

    // Entry point for callers: 0 is the current camera, BROADCAST_CAM_ID no
    // record, any other id a record of `cams`.
    int RunCmd(unsigned command, unsigned camId);
    CamInfo* GetCam(unsigned camId);

    // "Preset.<hash>.<n>", empty when the record has no "DeviceId".
    static std::string MakePresetKeyName(const CamInfo& camera, unsigned preset);
    // One-at-a-time hash over the bytes taken as signed 8-bit values.
    static std::uint32_t HashDeviceId(const std::string& id);
    static bool IsSuccess(int result) { return (result & kResultErrorBit) == 0; }

    zor::base::SettingsIO settings;
    CamMap cams;
    std::shared_ptr<CamInfo> mainCam;
    Callback* callback = nullptr;
    zor::log::Category& log;
    // The current camera record (one of `cams` or `mainCam`); may be null.
    CamInfo* current = nullptr;

protected:
    zor::base::SequenceGuard m_sequence;
};

// The engine of a camera without a control link: refuses every command.
class SimpleCamEngine : public CamEngine {
public:
    SimpleCamEngine(std::shared_ptr<CamInfo> info, Callback* callback, zor::log::Category& log,
                    const zor::base::SettingsIO& settings);
    ~SimpleCamEngine() override;

    bool Poll() override;
    bool IsRunningAfterReturn(unsigned command) const override;
    int Cmd(unsigned command, CamInfo* camera) override;
};

}  // namespace fecc
