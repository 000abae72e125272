#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zor::medialib {

// RFC 4571 framing: each packet on the byte stream is preceded by its length
// as a 16-bit big-endian number (0 allowed); frames follow each other with
// nothing in between.

// Reassembles frames from chunks cut anywhere. Not thread-safe: one stream,
// one thread.
class RFC4751_Depacketization {
public:
    static constexpr std::size_t kReserved = 1500;

    RFC4751_Depacketization();
    virtual ~RFC4751_Depacketization();

    // Consumes the chunk, calling onDataCompleted once per frame completed in
    // it, in stream order. Returns the bytes still missing from the frame in
    // progress (0 while its length is not known yet).
    virtual std::size_t depacketization(const void* data, std::size_t length, const void* context);
    // Forgets a partial frame.
    void reset();

    // Bytes of the frame in progress held so far (length bytes included).
    std::size_t buffered() const { return buffer.size(); }

protected:
    // `payload` is valid during the call only; `context` is the one passed to
    // the depacketization call that completed the frame. The result is the
    // deriving class's; the framing ignores it.
    virtual int onDataCompleted(std::uint8_t* payload, std::size_t length, const void* context) = 0;

    // Total length of the frame in progress with its two length bytes; -1
    // while not known.
    std::int64_t expected_length = -1;
    std::vector<std::uint8_t> buffer;
};

// Frames packets and hands the framed bytes on in pieces of at most
// `max_chunk` bytes. packetization is serialised, so any thread may call it.
class RFC4751_Packetization {
public:
    static constexpr std::size_t kMaxPacket = 65535;

    explicit RFC4751_Packetization(std::uint32_t maxChunk);
    virtual ~RFC4751_Packetization();

    // False, delivering nothing, for a packet longer than kMaxPacket (or a
    // null packet with a length).
    virtual bool packetization(const void* packet, std::size_t length, const void* context);

protected:
    virtual int onDataCompleted(const std::uint8_t* bytes, std::size_t length,
                                const void* context) = 0;

    const std::uint32_t max_chunk;

private:
    std::vector<std::uint8_t> m_frame;
    std::mutex m_mutex;
};

}  // namespace zor::medialib
