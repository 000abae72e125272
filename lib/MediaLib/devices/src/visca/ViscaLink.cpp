/*
 * Keeps at most one framed command on the serial line and pairs each packet that comes back with
 * the command in flight. Queue frames a message and writes it when the line is idle; otherwise it
 * waits until CompleteCommand reaches it. A write starts the response timer, and a reply, an error
 * or an expiry then leads to CompleteCommand, which retires the head and sends the next one.
 * Handlers run only while Run drives the private loop, so the queues, `current` and the generation
 * counters need no lock. ProcessMsg may reset the queues in the middle of a read, which OnRead
 * detects through `resets`.
 */
#include "ViscaLink.h"

#include <sys/ioctl.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <cstring>

#include "zor/log/Category.h"
#include "zor/net/DeadlineTimer.h"
#include "zor/platform/SerialPortOpen.h"

namespace fecc {

namespace asio = boost::asio;
using boost::system::error_code;
using zor::net::EngineClock;

// The loop is declared first so that it is destroyed last, after the port and the timers that
// refer to it. The buffer limit of 64 bytes is what makes a read without a terminator end with
// not_found in OnRead.
struct ViscaCamEngine::Impl::Io {
    asio::io_context loop;
    asio::serial_port port{loop};
    asio::streambuf readBuffer{kMaxReadBytes};
    zor::net::DeadlineTimer timer{loop};
    // Due at once: arming it makes the reactor take every due timer in one
    // pass (the simulated clock does not wake a private loop).
    zor::net::DeadlineTimer kick{loop};
};

namespace {

// Handlers may bind this many completions per Run at most, so a line that
// fails at once on every read cannot hold the caller.
constexpr int kMaxHandlersPerRun = 256;

}  // namespace

// The engine is held by reference and must outlive the link. The first read is armed here, but
// nothing is received until Run is called.
ViscaCamEngine::Impl::Impl(ViscaCamEngine& engine, const std::string& path, unsigned baudRate)
    : engine(engine), io(std::make_unique<Io>()) {
    int fd = -1;
    try {
        fd = zor::platform::OpenSerialPortExclusive(path);
    } catch (const std::system_error& e) {
        // Rethrown as the Boost type with the same error number, so a failed open reaches the
        // caller as the same exception type as a failed set_option below.
        throw boost::system::system_error(e.code().value(), boost::system::system_category(),
                                          "open");
    }
    io->port.assign(fd);
    io->port.set_option(asio::serial_port_base::baud_rate(baudRate));
    io->port.set_option(asio::serial_port_base::character_size(8));
    io->port.set_option(asio::serial_port_base::parity(asio::serial_port_base::parity::none));
    StartRead();
}

ViscaCamEngine::Impl::~Impl() {
    // Pending handlers are destroyed with the loop, never run: no report
    // leaves a link being destroyed.
    error_code ignored;
    io->timer.cancel(ignored);
    io->port.close(ignored);
}

// High digit first and no separators: the bytes 0x81 0x01 0xFF become "8101FF".
std::string ViscaCamEngine::Impl::ToHexString(const std::uint8_t* bytes, std::size_t length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

// A head whose cmd is 0 counts as no head, because 0 is also what error reports and ProcessMsg
// receive when nothing is in flight.
ViscaCamEngine::Impl::QueuedCmd* ViscaCamEngine::Impl::CurrentHead() {
    if (current < 0 || current >= static_cast<int>(kQueues)) {
        return nullptr;
    }
    QueuedCmd* head = queues[current].Head();
    return head != nullptr && head->cmd != 0 ? head : nullptr;
}

ViscaCamEngine::Impl::QueuedCmd* ViscaCamEngine::Impl::HeadOf(unsigned address) {
    return address < kQueues ? queues[address].Head() : nullptr;
}

// The response timer is left alone here, and so is camMask. Raising `resets` tells an OnRead
// further up the stack that its copy of the head no longer describes the line.
void ViscaCamEngine::Impl::ResetQueues() {
    current = -1;
    for (auto& q : queues) {
        q.Clear();
    }
    ++resets;
}

void ViscaCamEngine::Impl::CancelTimer() {
    // The number moves on before the cancel, so a handler that already carries the old generation
    // returns at once in OnTimeout, whatever its error code.
    ++timerGeneration;
    error_code ignored;
    io->timer.cancel(ignored);
}

void ViscaCamEngine::Impl::StartTimer(std::uint32_t ms) {
    const std::uint64_t generation = ++timerGeneration;
    io->timer.expires_at(EngineClock::now() + std::chrono::milliseconds(ms));
    io->timer.async_wait(
        [this, generation](const error_code& error) { OnTimeout(error, generation); });
}

void ViscaCamEngine::Impl::StartRead() {
    readPending = true;
    asio::async_read_until(io->port, io->readBuffer, static_cast<char>(TERMINATOR),
                           [this](const error_code& error, std::size_t count) {
                               // Cleared before OnRead, which normally starts the next read
                               // itself. Clearing it afterwards would wipe out that new mark, and
                               // Run would start a second read on the same buffer.
                               readPending = false;
                               OnRead(error, count);
                           });
}

int ViscaCamEngine::Impl::Queue(unsigned address, unsigned command, const std::uint8_t* message,
                                std::size_t length, unsigned timeoutMs) {
    if (address >= kQueues) {
        return RC_InvalidCameraId;
    }
    if (message == nullptr) {
        length = 0;
    }
    if (length > kMaxMessage) {
        engine.log.Error("Message too long (%zu bytes). Cam: %u, cmd: 0x%X", length, address,
                         command);
        return RC_InvalidParameter;
    }
    QueuedCmd framed;
    // Address 0 is the broadcast header 0x88; address 3 gives 0x83.
    framed.bytes[0] = static_cast<std::uint8_t>(address == 0 ? 0x88 : 0x80 + address);
    if (length > 0) {
        std::memcpy(framed.bytes + 1, message, length);
    }
    framed.len = static_cast<std::uint8_t>(1 + length);
    framed.cmd = command;
    framed.timeout = timeoutMs;
    framed.cam = static_cast<std::uint8_t>(address);
    if (engine.log.IsEnabledFor(zor::log::Priority::Debug)) {
        engine.log.Debug("PUSH cmd: %s, Data: [%s]", engine.GetCommandName(command).c_str(),
                         ToHexString(framed.bytes, framed.len).c_str());
    }

    CamQueue& q = queues[address];
    // Only the newest entry is compared, so A, A is stored once while A, B, A is stored as three.
    // If the repeated command is the one on the line, its wait restarts from now; if it is still
    // queued, the new timeout applies once it is written.
    if (QueuedCmd* last = q.Last(); last != nullptr && last->cmd == framed.cmd &&
                                    last->len == framed.len && last->cam == framed.cam &&
                                    std::memcmp(last->bytes, framed.bytes, framed.len) == 0) {
        last->timeout = timeoutMs;
        if (q.count == 1 && q.busy) {
            StartTimer(timeoutMs);
            return RC_ResetTimer;
        }
        return RC_Accepted;
    }
    if (q.count >= kSlots) {
        engine.log.Warn("The queue is full. Skip message. Cam: %u, cmd: 0x%X", address, command);
        return RC_CmdCacheIsFull;
    }
    unsigned slot = 0;
    // A set bit in `used` matches one entry in `order`, so with count below kSlots a clear bit
    // exists and the scan ends. With used = 0b0101 it picks slot 1.
    while ((q.used & (1u << slot)) != 0) {
        ++slot;
    }
    q.entries[slot] = framed;
    q.used = static_cast<std::uint16_t>(q.used | (1u << slot));
    q.order[q.count++] = static_cast<std::uint8_t>(slot);

    // A busy line is never interrupted, even for a broadcast.
    if (current < 0 || !queues[current].busy) {
        current = static_cast<int>(address);
        WriteCommand();
    }
    return RC_Accepted;
}

// The head stays in its queue after being sent, since replies are matched against it;
// CompleteCommand removes it.
void ViscaCamEngine::Impl::WriteCommand() {
    if (current < 0) {
        return;
    }
    CamQueue& q = queues[current];
    QueuedCmd* head = q.Head();
    if (head == nullptr) {
        return;
    }
    if (engine.log.IsEnabledFor(zor::log::Priority::Debug)) {
        engine.log.Debug("WRITE cmd: %s, Data: [%s]", engine.GetCommandName(head->cmd).c_str(),
                         ToHexString(head->bytes, head->len).c_str());
    }
    q.busy = true;
    // Started together with the write, so the timeout covers the sending as well as the wait for a
    // reply.
    StartTimer(head->timeout);
    // The slot may be retired or reused before the write completes.
    auto bytes = std::make_shared<std::array<std::uint8_t, kPacketBytes>>();
    std::memcpy(bytes->data(), head->bytes, head->len);
    asio::async_write(
        io->port, asio::buffer(bytes->data(), head->len),
        [this, bytes](const error_code& error, std::size_t count) { OnWrite(error, count); });
}

void ViscaCamEngine::Impl::ReportError(const QueuedCmd* head, int result,
                                       const std::string& message) {
    if (engine.callback == nullptr) {
        return;
    }
    engine.callback->OnCmdError(head != nullptr ? head->cam : UNDEFINED_CAM_ID,
                                head != nullptr ? head->cmd : 0, result, message);
}

// A successful write finishes nothing: the command ends with its reply or its timeout.
void ViscaCamEngine::Impl::OnWrite(const error_code& error, std::size_t) {
    if (!error) {
        return;
    }
    if (error == asio::error::operation_aborted) {
        ResetQueues();
        return;
    }
    CancelTimer();
    QueuedCmd* head = CurrentHead();
    // Copied so that the reported command and address hold even if the callback changes the queue.
    const QueuedCmd copy = head != nullptr ? *head : QueuedCmd{};
    ReportError(head != nullptr ? &copy : nullptr, RC_Error, error.message());
    CompleteCommand();
}

void ViscaCamEngine::Impl::OnRead(const error_code& error, std::size_t count) {
    // From here on, a path that leaves the command in flight has to start the timer again, or a
    // silent camera would block the line for good.
    CancelTimer();
    if (error == asio::error::operation_aborted) {
        ResetQueues();
        return;
    }
    QueuedCmd* headPtr = CurrentHead();
    const bool hasHead = headPtr != nullptr;
    const QueuedCmd head = hasHead ? *headPtr : QueuedCmd{};
    bool done = true;

    if (error == asio::error::not_found) {
        // The read buffer filled up without a terminator: line noise. Drop it;
        // what is in flight keeps waiting.
        engine.log.Warn("Dropped %zu bytes without terminator", io->readBuffer.size());
        io->readBuffer.consume(io->readBuffer.size());
        if (hasHead) {
            StartTimer(head.timeout);
        }
        StartRead();
        return;
    }
    if (error) {
        ReportError(hasHead ? &head : nullptr, RC_Error, error.message());
        CompleteCommand();
        // The next read starts at the next Run: a line that fails at once
        // (a hung-up peer) must not spin inside one poll.
        return;
    }

    packetLength = count <= kMaxReadBytes ? count : kMaxReadBytes;
    asio::buffer_copy(asio::buffer(packet, packetLength), io->readBuffer.data());
    // Bytes behind the terminator stay in the buffer and are searched first by the next read.
    io->readBuffer.consume(count);
    if (engine.log.IsEnabledFor(zor::log::Priority::Debug)) {
        engine.log.Debug("OnRead data: [%s]", ToHexString(packet, packetLength).c_str());
    }
    const int high = packet[0] >> 4;
    // 0x90 has the high digit 9 and so comes from address 1. A high digit below 8 gives 0xFF,
    // which matches no queue.
    const unsigned address = high >= 8 ? static_cast<unsigned>(high - 8) : 0xFFu;
    const std::uint64_t resetsBefore = resets;

    if (hasHead) {
        engine.ProcessMsg(address, head.cmd, packet, packetLength, done);
        // After a reset the head on the line is a new command. Completing here would retire it
        // before its reply arrived.
        if (resets != resetsBefore) {
            // Discovery started again; its interface clear is in flight.
        } else if (address != head.cam) {
            engine.log.Warn("Unexpected data: [%s]", ToHexString(packet, packetLength).c_str());
            StartTimer(head.timeout);
        } else if (done) {
            CompleteCommand();
        } else {
            // ProcessMsg cleared `done`, so the command stays in flight with a full new timeout.
            StartTimer(head.timeout);
        }
    } else {
        engine.log.Warn("Unexpected data: [%s]", ToHexString(packet, packetLength).c_str());
        engine.ProcessMsg(address, 0, packet, packetLength, done);
        if (resets == resetsBefore && done) {
            CompleteCommand();
        }
    }
    StartRead();
}

// Looks first at bytes already read but not yet ended by a terminator, then asks the driver how
// many are still unread.
bool ViscaCamEngine::Impl::PendingInput() const {
    if (io->readBuffer.size() > 0) {
        return true;
    }
    int waiting = 0;
    auto& port = const_cast<asio::serial_port&>(io->port);
    return port.is_open() && ::ioctl(port.native_handle(), FIONREAD, &waiting) == 0 && waiting > 0;
}

void ViscaCamEngine::Impl::OnTimeout(const error_code& error, std::uint64_t generation) {
    if (error == asio::error::operation_aborted || generation != timerGeneration) {
        return;
    }
    if (!error && PendingInput() && deferredGeneration != generation) {
        // Bytes are waiting that may answer the command: let the reactor take
        // them first (it reports descriptors before timers in one pass), and
        // decide then.
        deferredGeneration = generation;
        io->timer.expires_at(EngineClock::time_point::min());
        io->timer.async_wait([this, generation](const error_code& e) { OnTimeout(e, generation); });
        return;
    }
    ++timerGeneration;
    QueuedCmd* headPtr = CurrentHead();
    // With at least one camera in camMask, running out of time is the normal end of discovery and
    // is not reported. With none, it is reported as RC_TimeoutExpired below.
    if (headPtr != nullptr && headPtr->cmd == ViscaCMD_AddressSet && camMask != 0) {
        // Discovery collected its replies until now.
        CompleteCommand();
        return;
    }
    const QueuedCmd head = headPtr != nullptr ? *headPtr : QueuedCmd{};
    ReportError(headPtr != nullptr ? &head : nullptr, error ? RC_Error : RC_TimeoutExpired,
                error ? error.message() : std::string());
    CompleteCommand();
}

// Retires the head and picks what goes out next. The same queue is emptied first, then the
// broadcast queue, then the lowest address whose camMask bit is set.
void ViscaCamEngine::Impl::CompleteCommand() {
    if (current >= 0) {
        CamQueue& q = queues[current];
        if (q.count > 0) {
            const unsigned slot = q.order[0];
            q.used = static_cast<std::uint16_t>(q.used & ~(1u << slot));
            // Only the order moves, the entries stay in their slots: {2, 0, 1} becomes {0, 1}.
            std::memmove(q.order, q.order + 1, kSlots - 1);
            --q.count;
            if (q.count > 0) {
                q.busy = true;
                WriteCommand();
                return;
            }
            q.busy = false;
        }
    }
    int next = -1;
    if (queues[0].count > 0) {
        next = 0;
    } else {
        for (unsigned t = 1; t < kQueues; ++t) {
            if ((camMask & (1u << t)) != 0 && queues[t].count > 0) {
                next = static_cast<int>(t);
                break;
            }
        }
    }
    // With nothing to send, `current` keeps its value but its queue is not busy, so the next Queue
    // call writes at once.
    if (next >= 0) {
        current = next;
        WriteCommand();
    }
}

bool ViscaCamEngine::Impl::Run() {
    if (!readPending && io->port.is_open()) {
        StartRead();
    }
    // Wait (briefly: it is due) for the kick so that this pass sees every
    // timer the clock has reached; completions it runs on the way count.
    if (!kickPending) {
        kickPending = true;
        io->kick.expires_at(EngineClock::time_point::min());
        io->kick.async_wait([this](const error_code&) { kickPending = false; });
    }
    // A loop that ran out of work stays stopped, and run_one would return 0 until it is restarted.
    if (io->loop.stopped()) {
        io->loop.restart();
    }
    int ran = 0;
    while (kickPending && ran < kMaxHandlersPerRun) {
        if (io->loop.run_one() == 0) {
            break;
        }
        // The kick's own handler clears the flag and so is not counted; Run returns true only when
        // some other handler ran.
        if (kickPending) {
            ++ran;
        }
    }
    while (ran < kMaxHandlersPerRun && io->loop.poll_one() != 0) {
        ++ran;
    }
    return ran > 0;
}

}  // namespace fecc
