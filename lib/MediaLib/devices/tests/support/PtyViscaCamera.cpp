/*
 * Plays a VISCA camera on one end of a pseudo-terminal pair, while the engine under test uses the
 * other end by its path. Incoming bytes gather in a buffer and are cut into packets at 0xFF;
 * outgoing bytes are written without blocking, up to a deadline. On top of this, the answering
 * camera runs a thread that reads a packet, records it, and sends the reply that fits it. Tests
 * wait on or copy that record under a mutex.
 */
#include "PtyViscaCamera.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace fecc::test {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait forever". Less than one
// millisecond counts as 0.
int MillisLeft(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Writes all of `bytes` to fd, waiting for room until `end`.
bool WriteAllBefore(int fd, const Bytes& bytes, Clock::time_point end) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // A write that takes nothing, for instance on a full terminal buffer, ends up here and is
        // tried again once poll reports room.
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, MillisLeft(end)) <= 0) {
            return false;
        }
    }
    return true;
}

// Packets are binary. Without raw mode the terminal layer could echo them, translate carriage
// returns or hold bytes back until a line ends.
void MakeRaw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
}

}  // namespace

PtyViscaCamera::PtyViscaCamera() {
    char name[128] = {};
    if (::openpty(&m_camera, &m_engineSide, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    MakeRaw(m_engineSide);
    ::fcntl(m_camera, F_SETFL, ::fcntl(m_camera, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_camera, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_engineSide, F_SETFD, FD_CLOEXEC);
    m_path = name;
}

PtyViscaCamera::PtyViscaCamera(const std::string& cameraPath, const std::string& enginePath)
    : m_path(enginePath) {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    m_camera = ::open(cameraPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    m_engineSide = ::open(enginePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_camera < 0 || m_engineSide < 0) {
        throw std::runtime_error("cannot open the terminal pair " + cameraPath + ", " + enginePath);
    }
    MakeRaw(m_camera);
}

PtyViscaCamera::~PtyViscaCamera() {
    if (m_camera >= 0) {
        ::close(m_camera);
    }
    if (m_engineSide >= 0) {
        ::close(m_engineSide);
    }
}

// The buffer is searched before any wait, so a packet already received is returned even with a
// zero timeout. Bytes after the first 0xFF stay for the next call: from 88 30 01 FF 81 the caller
// gets four bytes and 81 remains.
std::optional<Bytes> PtyViscaCamera::ReadPacket(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    for (;;) {
        auto ff = std::find(m_buffer.begin(), m_buffer.end(), 0xFF);
        if (ff != m_buffer.end()) {
            Bytes packet(m_buffer.begin(), ff + 1);
            m_buffer.erase(m_buffer.begin(), ff + 1);
            return packet;
        }
        pollfd p{m_camera, POLLIN, 0};
        if (::poll(&p, 1, MillisLeft(end)) <= 0) {
            return std::nullopt;
        }
        std::uint8_t chunk[256];
        const ssize_t n = ::read(m_camera, chunk, sizeof chunk);
        if (n > 0) {
            m_buffer.insert(m_buffer.end(), chunk, chunk + n);
        } else if (Clock::now() >= end) {
            return std::nullopt;
        }
    }
}

bool PtyViscaCamera::Send(const Bytes& bytes, std::chrono::milliseconds timeout) {
    // Counted before writing, so that bytes already waiting are not taken for the new ones: with 3
    // waiting and 6 sent, the target is 9.
    const int before = PendingOnEngineSide();
    const auto end = Clock::now() + timeout;
    if (!WriteAllBefore(m_camera, bytes, end)) {
        return false;
    }
    // The terminal layer hands bytes over asynchronously; wait until the
    // engine's side holds them (or the engine has already taken them).
    const int want = before + static_cast<int>(bytes.size());
    while (PendingOnEngineSide() < want) {
        if (Clock::now() >= end) {
            return false;
        }
        if (PendingOnEngineSide() < before) {
            break;  // a reader took bytes meanwhile
        }
        pollfd p{m_engineSide, POLLIN, 0};
        ::poll(&p, 1, 1);
    }
    return true;
}

// Returns once the bytes are written, without checking as Send does that they have arrived on the
// engine's side. Gives up after 2 seconds.
bool PtyViscaCamera::Write(const Bytes& bytes) {
    return WriteAllBefore(m_camera, bytes, Clock::now() + std::chrono::seconds(2));
}

termios PtyViscaCamera::EngineSideSettings() const {
    termios tio{};
    ::tcgetattr(m_engineSide, &tio);
    return tio;
}

int PtyViscaCamera::PendingOnEngineSide() const {
    int n = 0;
    ::ioctl(m_engineSide, FIONREAD, &n);
    return n;
}

void PtyViscaCamera::HangUp() {
    if (m_camera >= 0) {
        ::close(m_camera);
        // Marks the end as closed, so that neither a second HangUp nor the destructor closes the
        // descriptor again.
        m_camera = -1;
    }
}

// Run starts as soon as m_thread is constructed, and members are constructed in the order of their
// declaration. Whatever Run uses must therefore be declared before m_thread.
AnsweringViscaCamera::AnsweringViscaCamera(unsigned cameras)
    : m_cameras(cameras), m_thread([this] { Run(); }) {}

AnsweringViscaCamera::~AnsweringViscaCamera() {
    // Run looks at the flag between packets and its read gives up after 20 ms, so an idle thread
    // ends quickly. The join must come before the members it uses are destroyed.
    m_stop = true;
    m_thread.join();
}

Bytes AnsweringViscaCamera::Answer(const Bytes& packet) const {
    if (packet.size() < 2) {
        return {};
    }
    if (packet[0] == 0x88) {
        if (packet[1] == 0x01) {
            return packet;  // the interface clear passes the chain
        }
        if (packet[1] == 0x30) {
            // Replies with the next free address, as a chain of cameras would: two cameras give 88
            // 30 03 FF.
            return {0x88, 0x30, static_cast<std::uint8_t>(m_cameras + 1), 0xFF};
        }
        return {};
    }
    const unsigned address = packet[0] & 0x0F;
    if ((packet[0] & 0xF0) != 0x80 || address < 1 || address > m_cameras) {
        return {};
    }
    // The sender's address goes into the high half with the top bit set: camera 1 answers as 0x90
    // and camera 7 as 0xF0.
    const auto from = static_cast<std::uint8_t>((address + 8) << 4);
    if (packet[1] == 0x09) {
        if (packet.size() >= 4 && packet[2] == 0x06 && packet[3] == 0x23) {
            return {from, 0x50, 0x02, 0xFF};
        }
        return {from, 0x50, 0xFF};
    }
    // Other commands get two packets in one write, the acknowledgement (41) and the completion
    // (51).
    return {from, 0x41, 0xFF, from, 0x51, 0xFF};
}

void AnsweringViscaCamera::Run() {
    while (!m_stop) {
        auto packet = m_pty.ReadPacket(std::chrono::milliseconds(20));
        if (!packet) {
            continue;
        }
        {
            // Recorded before the answer goes out, so a test that has seen the reply also finds
            // the packet. The lock ends before the write, which may take up to 2 seconds and would
            // otherwise hold up waiting tests.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_packets.push_back(*packet);
            m_changed.notify_all();
        }
        const Bytes answer = Answer(*packet);
        if (!answer.empty()) {
            m_pty.Write(answer);
        }
    }
}

bool AnsweringViscaCamera::WaitForPacket(const Bytes& packet, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        // Searches all recorded packets, so one that arrived before this call counts too.
        return std::find(m_packets.begin(), m_packets.end(), packet) != m_packets.end();
    });
}

std::vector<Bytes> AnsweringViscaCamera::Packets() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_packets;
}

// Two digits per byte with single spaces between: 81 09 FF. Empty input gives an empty string.
std::string Hex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace fecc::test
