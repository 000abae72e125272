// The VISCA engine reading a camera's byte stream from a pseudo-terminal.
//
// Input: one seed byte for the chunking, then the stream. The stream is
// written to the camera's end in chunks of 1..16 bytes (sizes from the
// seed); after each chunk the engine polls until it has taken every byte,
// and a chunk byte with the top bits set also moves the clock (time-outs)
// or runs a command on the current camera (queue work).
// Checks: every reported packet is 2..64 bytes and ends with the terminator,
// every camera record has an address 1..7, the current camera is one of the
// records, and result codes are known ones.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzClock.h"
#include "fecc/ViscaCamEngine.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"

namespace {

constexpr std::size_t kMaxInput = 4096;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct Pty {
    Pty() {
        char name[128] = {};
        Check(::openpty(&camera, &engineSide, name, nullptr, nullptr) == 0);
        termios tio{};
        ::tcgetattr(engineSide, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(engineSide, TCSANOW, &tio);
        ::fcntl(camera, F_SETFL, ::fcntl(camera, F_GETFL) | O_NONBLOCK);
        path = name;
    }
    int Pending() const {
        int n = 0;
        ::ioctl(engineSide, FIONREAD, &n);
        return n;
    }
    void DrainWrites() const {
        std::uint8_t sink[256];
        while (::read(camera, sink, sizeof sink) > 0) {
        }
    }
    int camera = -1;
    int engineSide = -1;
    std::string path;
};

struct Checker : fecc::CamEngine::Callback {
    void OnCmdResult(unsigned, unsigned, int result, const std::uint8_t* packet,
                     std::size_t length) override {
        Check(result == fecc::RC_Ack || result == fecc::RC_Completed || result == fecc::RC_Reply);
        Check(packet != nullptr && length >= 2 && length <= 64);
        Check(packet[length - 1] == 0xFF);
    }
    void OnCmdError(unsigned, unsigned, int result, const std::string&) override {
        Check((result & fecc::kResultErrorBit) != 0 && result <= fecc::RC_CmdCacheIsFull);
    }
};

void CheckRecords(const fecc::ViscaCamEngine& engine) {
    bool currentFound = engine.current == nullptr;
    for (const auto& [id, record] : engine.cams) {
        Check(id >= 1 && id <= 7 && record && record->camId == id);
        currentFound = currentFound || record.get() == engine.current;
    }
    Check(currentFound);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxInput) {
        return 0;
    }
    static Pty* pty = new Pty;
    auto& clock = zor::medialib::fuzz::TheClock();
    static auto& log = []() -> zor::log::Category& {
        auto& c = zor::log::Category::GetInstance("fuzz.visca");
        c.SetPriority(zor::log::Priority::Fatal);
        return c;
    }();
    auto info = std::make_shared<fecc::CamInfo>(fecc::CamInfo::TypeVisca);
    fecc::ViscaCamEngine::FillCamInfo(*info, 0, "Fuzz", pty->path);
    Checker checker;
    const auto settings = zor::base::SettingsIO::CreateDummySettingsIO("fuzz");
    {
        fecc::ViscaCamEngine engine(info, &checker, log, settings);
        engine.Poll();
        std::uint32_t seed = data[0] * 2654435761u + 1;
        std::size_t at = 1;
        while (at < size) {
            seed = seed * 1103515245u + 12345u;
            std::size_t chunk = 1 + (seed >> 16) % 16;
            if (chunk > size - at) {
                chunk = size - at;
            }
            std::size_t written = 0;
            while (written < chunk) {
                const ssize_t n = ::write(pty->camera, data + at + written, chunk - written);
                if (n <= 0) {
                    break;
                }
                written += static_cast<std::size_t>(n);
            }
            // Wait for the chunk to reach the engine's side, then let the
            // engine take it all.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (pty->Pending() < static_cast<int>(written) &&
                   std::chrono::steady_clock::now() < end) {
                pollfd p{pty->engineSide, POLLIN, 0};
                ::poll(&p, 1, 1);
            }
            for (int i = 0; i < 64 && pty->Pending() > 0; ++i) {
                engine.Poll();
            }
            engine.Poll();
            pty->DrainWrites();
            const std::uint8_t last = data[at + chunk - 1];
            if ((last & 0xC0) == 0xC0) {
                clock.now += std::chrono::milliseconds(50 * (last & 0x0F));
                engine.Poll();
            } else if ((last & 0xC0) == 0x40) {
                static constexpr unsigned kCommands[] = {fecc::CMD_MoveLeft,
                                                         fecc::CMD_ZoomTele,
                                                         fecc::CMD_FocusNear,
                                                         fecc::CG_Preset | fecc::PresetRecall | 2,
                                                         fecc::ViscaCMD_VideoSystemInq,
                                                         fecc::CMD_MoveUp | fecc::CG_Stop};
                engine.RunCmd(kCommands[last % 6], 0);
            }
            CheckRecords(engine);
            at += chunk;
        }
    }
    pty->DrainWrites();
    // Bytes the engine did not take stay for no later input.
    ::tcflush(pty->engineSide, TCIFLUSH);
    return 0;
}
