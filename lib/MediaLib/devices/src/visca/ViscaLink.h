#pragma once

// The serial link of the VISCA engine: the port, one response timer and eight
// command queues (0 broadcast, 1..7 camera addresses), with at most one
// packet on the line. It starts no thread; its completions run only inside
// the engine's Poll. The Asio parts live in ViscaLink.cpp only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fecc/ViscaCamEngine.h"

namespace boost::system {
class error_code;
}

namespace fecc {

class ViscaCamEngine::Impl {
public:
    static constexpr std::size_t kQueues = 8;
    static constexpr std::size_t kSlots = 16;
    static constexpr std::size_t kPacketBytes = 16;
    // Received packets longer than this without a terminator are dropped.
    static constexpr std::size_t kMaxReadBytes = 64;

    struct QueuedCmd {
        std::uint8_t bytes[kPacketBytes] = {0x88};
        std::uint32_t cmd = 0;
        std::uint32_t timeout = 0;
        std::uint8_t len = 1;
        std::uint8_t cam = 0;
    };

    struct CamQueue {
        QueuedCmd entries[kSlots];
        std::uint8_t order[kSlots] = {};
        std::uint16_t used = 0;
        std::uint8_t count = 0;
        bool busy = false;

        QueuedCmd* Head() { return count > 0 ? &entries[order[0]] : nullptr; }
        QueuedCmd* Last() { return count > 0 ? &entries[order[count - 1]] : nullptr; }
        void Clear() {
            used = 0;
            count = 0;
            busy = false;
        }
    };

    // Opens and configures the port (throws the system error) and starts
    // reading.
    Impl(ViscaCamEngine& engine, const std::string& path, unsigned baudRate);
    ~Impl();

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Frames and queues one message (ViscaCamEngine::cmd).
    int Queue(unsigned address, unsigned command, const std::uint8_t* message, std::size_t length,
              unsigned timeoutMs);
    // Runs every ready completion; true when one ran.
    bool Run();

    // The head of the current queue when it is present (current 0..7, cmd != 0).
    QueuedCmd* CurrentHead();
    QueuedCmd* HeadOf(unsigned address);
    const CamQueue& QueueAt(unsigned address) const { return queues[address]; }

    void CancelTimer();
    // current = -1, every queue emptied; counts as a reset for OnRead.
    void ResetQueues();

    std::uint32_t camMask = 0;
    int current = -1;
    bool initialised = false;

    static std::string ToHexString(const std::uint8_t* bytes, std::size_t length);

private:
    struct Io;

    void StartRead();
    void StartTimer(std::uint32_t ms);
    void WriteCommand();
    void CompleteCommand();
    void OnRead(const boost::system::error_code& error, std::size_t count);
    void OnWrite(const boost::system::error_code& error, std::size_t count);
    void OnTimeout(const boost::system::error_code& error, std::uint64_t generation);
    void ReportError(const QueuedCmd* head, int result, const std::string& message);
    bool PendingInput() const;

    ViscaCamEngine& engine;
    CamQueue queues[kQueues];
    std::uint8_t packet[kMaxReadBytes] = {};
    std::size_t packetLength = 0;
    // Each arming of the response timer gets a new generation; an expiry of
    // an older arming (a command answered meanwhile) is ignored.
    std::uint64_t timerGeneration = 0;
    // The generation whose expiry was put off once because input was waiting.
    std::uint64_t deferredGeneration = 0;
    std::uint64_t resets = 0;
    bool readPending = false;
    bool kickPending = false;
    std::unique_ptr<Io> io;
};

}  // namespace fecc
