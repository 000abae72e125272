#pragma once

// A simulated VISCA camera on the controller side of a pseudo-terminal: the
// engine under test opens Path() (the terminal side) as its serial port; the
// camera reads what the engine writes and answers. Waits are bounded and
// event-driven (poll(2) on the descriptors), in real time.

#include <termios.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fecc::test {

using Bytes = std::vector<std::uint8_t>;

class PtyViscaCamera {
public:
    // Throws std::runtime_error when no pseudo-terminal can be made.
    PtyViscaCamera();
    // Drives a terminal pair made elsewhere (socat): `cameraPath` is the side
    // the camera talks on, `enginePath` the one handed to the engine.
    PtyViscaCamera(const std::string& cameraPath, const std::string& enginePath);
    ~PtyViscaCamera();
    PtyViscaCamera(const PtyViscaCamera&) = delete;
    PtyViscaCamera& operator=(const PtyViscaCamera&) = delete;

    // The path the engine opens.
    const std::string& Path() const { return m_path; }

    // The next packet the engine wrote (through the terminator), or nothing
    // when none came within `timeout`.
    std::optional<Bytes> ReadPacket(std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // Writes bytes toward the engine and waits until they can be read on
    // the engine's side, so that they count as arrived. Only for an engine
    // that reads when the test polls it: a reader on its own thread can take
    // the bytes before they are seen waiting, and the wait then times out.
    bool Send(const Bytes& bytes, std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // Writes bytes toward the engine without waiting for them to arrive
    // (for a camera that answers while the engine reads).
    bool Write(const Bytes& bytes);
    // The terminal settings of the engine's side, as any user of it sees them.
    termios EngineSideSettings() const;
    // Bytes waiting, unread, on the engine's side.
    int PendingOnEngineSide() const;
    // Closes the camera's end: the engine's reads and writes fail from now on.
    void HangUp();

private:
    int m_camera = -1;      // the camera's end
    int m_engineSide = -1;  // kept open for tcgetattr and FIONREAD only
    std::string m_path;
    Bytes m_buffer;
};

// A chain of cameras answering on a thread of its own: the broadcast
// interface clear comes back, the address set reports `cameras` cameras,
// the video system inquiry answers code 2, and every other command to a
// camera gets an acknowledgement and a completion. Records what the engine
// wrote.
class AnsweringViscaCamera {
public:
    explicit AnsweringViscaCamera(unsigned cameras = 1);
    ~AnsweringViscaCamera();
    AnsweringViscaCamera(const AnsweringViscaCamera&) = delete;
    AnsweringViscaCamera& operator=(const AnsweringViscaCamera&) = delete;

    const std::string& Path() const { return m_pty.Path(); }
    // Waits (real time, bounded) until the engine has written `packet`
    // (at any point since the camera was made).
    bool WaitForPacket(const Bytes& packet,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Every packet written so far, in order.
    std::vector<Bytes> Packets() const;

private:
    void Run();
    Bytes Answer(const Bytes& packet) const;

    PtyViscaCamera m_pty;
    const unsigned m_cameras;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Bytes> m_packets;  // guarded by m_mutex
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Writes the bytes as upper-case hexadecimal pairs separated by spaces.
std::string Hex(const Bytes& bytes);

}  // namespace fecc::test
