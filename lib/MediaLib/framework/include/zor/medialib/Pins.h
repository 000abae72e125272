#pragma once

#include "zor/medialib/Error.h"
#include "zor/medialib/Filter.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

class mem_block;

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::net {
struct ConnectionDesc;
}  // namespace zor::net

namespace zor::medialib {

class Media;
class CompressedMedia;
class Packet;
class Frame;

// A received datagram's receive time and retransmission flag.
struct packet_ext_info {
    std::chrono::steady_clock::time_point receive_time{};
    bool retransmitted = false;
    // Set by the SRTP/SRTCP decrypter for a datagram that passed its
    // authentication check.
    bool authenticated = false;
};

enum PinKind : unsigned {
    PIN_KIND_OUTPUT = 0,
    PIN_KIND_PUT_BUFFER = 1,
    PIN_KIND_STATISTICS = 3,
    PIN_KIND_SKIP_CONTROL = 4,
    PIN_KIND_PACKET = 6,
    PIN_KIND_FRAME = 7,
    PIN_KIND_DATA = 8,
    PIN_KIND_RECEIVED_DATA = 9,
    PIN_KIND_RTP_INPUT_QUEUE = 10,
    PIN_KIND_MEDIA = 11,
};

class IPin {
public:
    virtual ~IPin() = default;
    virtual unsigned pin_kind() const = 0;
    virtual bool is_input_pin() const = 0;
    virtual bool is_connected() const = 0;
    // Connects to `peer`, or disconnects with null.
    virtual Error connect(IPin* peer) = 0;
    virtual Filter* filter() const = 0;

    // The owning filter's class name, or null.
    const char* filter_name() const;
    // The instance name when set, else the class name; empty without a filter.
    std::string get_filter_name() const;
    std::string get_pin_name() const;

protected:
    IPin() = default;
    IPin(const IPin&) = delete;
    IPin& operator=(const IPin&) = delete;
};

class IInputPinOwner {
public:
    virtual ~IInputPinOwner() = default;
};

class IOutputPin;

class IInputPin : public IPin {
public:
    ~IInputPin() override;
    bool is_input_pin() const final { return true; }
    bool is_connected() const final { return m_peer != nullptr; }
    Error connect(IPin* peer) final;
    Filter* filter() const final;
    // The connected output pin, or null.
    IPin* peer() const { return m_peer; }

    // While set, every frame, packet or datagram arriving here would leave
    // unchanged, with the same result, through `out` (an output of the same
    // kind that outlives this pin): the sending output hands it on past the
    // owner. Starts, stops and media changes still reach the owner. Any
    // thread.
    void pass_through(IOutputPin* out) noexcept;
    IOutputPin* passes_to() const noexcept { return m_passTo.load(std::memory_order_acquire); }

protected:
    virtual IInputPinOwner* input_owner() const = 0;

    IPin* m_peer = nullptr;

private:
    std::atomic<IOutputPin*> m_passTo{nullptr};
};

class IOutputPin : public IPin {
public:
    explicit IOutputPin(Filter* owner) : m_filter(owner) {}
    ~IOutputPin() override;
    unsigned pin_kind() const final { return PIN_KIND_OUTPUT; }
    bool is_input_pin() const final { return false; }
    bool is_connected() const final { return m_peer != nullptr; }
    Error connect(IPin* peer) final;
    Filter* filter() const final { return m_filter; }
    virtual unsigned accepted_pin_kind() const = 0;

protected:
    template <class T>
    T* peer_as() const {
        return static_cast<T*>(m_peer);
    }

    // The input that takes the next frame, packet or datagram: the peer or,
    // past every input passing through to a connected output, the first
    // that does not.
    template <class T>
    T* receiver_as() const noexcept {
        IPin* in = m_peer;
        while (in != nullptr) {
            const IOutputPin* out = static_cast<IInputPin*>(in)->passes_to();
            IPin* next = out != nullptr ? out->m_peer : nullptr;
            if (next == nullptr) {
                break;
            }
            in = next;
        }
        return static_cast<T*>(in);
    }

    Filter* m_filter;
    IPin* m_peer = nullptr;
};

// Input pins that hand every call to an owner of interface `Owner`.
template <class Interface, class Owner>
class owned_input_pin : public Interface {
public:
    explicit owned_input_pin(Owner* owner = nullptr) : m_owner(owner) {}
    void set_owner(Owner* owner) { m_owner = owner; }
    Owner* owner() const { return m_owner; }

protected:
    IInputPinOwner* input_owner() const override { return m_owner; }
    Owner* m_owner;
};

// --- media (11) and put-buffer (1) ---

class IMediaPin;

class IMediaPinOwner : public IInputPinOwner {
public:
    virtual Error OnMediaChange(IMediaPin* pin, const Media& media) = 0;
    virtual Error OnStart(IMediaPin* pin) = 0;
    virtual void OnStop(IMediaPin* pin) = 0;
};

class IMediaPin : public IInputPin {
public:
    unsigned pin_kind() const override { return PIN_KIND_MEDIA; }
    virtual Error OnMediaChange(const Media& media) = 0;
    virtual Error OnStart() = 0;
    virtual void OnStop() = 0;
};

class MediaPin : public owned_input_pin<IMediaPin, IMediaPinOwner> {
public:
    using owned_input_pin::owned_input_pin;
    ~MediaPin() override = default;
    Error OnMediaChange(const Media& media) override;
    Error OnStart() override;
    void OnStop() override;
};

class MediaOutputPin : public IOutputPin {
public:
    explicit MediaOutputPin(Filter* owner);
    unsigned accepted_pin_kind() const override { return PIN_KIND_MEDIA; }
    Error OnMediaChange(const Media& media);
    Error OnStart();
    void OnStop();

protected:
    void WarnNotConnected(const char* call) const;
    void TraceDelivery(const char* call) const;

    zor::log::Category& m_category;
};

class IPutBufferPin;

class IPutBufferPinOwner : public IMediaPinOwner {
public:
    virtual Error OnFrame(IPutBufferPin* pin, mem_block* block) = 0;
};

class IPutBufferPin : public IMediaPin {
public:
    unsigned pin_kind() const override { return PIN_KIND_PUT_BUFFER; }
    virtual Error OnFrame(mem_block* block) = 0;
};

class PutBufferPin : public owned_input_pin<IPutBufferPin, IPutBufferPinOwner> {
public:
    using owned_input_pin::owned_input_pin;
    ~PutBufferPin() override = default;
    Error OnMediaChange(const Media& media) override;
    Error OnStart() override;
    void OnStop() override;
    Error OnFrame(mem_block* block) override;
};

class PutBufferOutputPin : public MediaOutputPin {
public:
    explicit PutBufferOutputPin(Filter* owner) : MediaOutputPin(owner) {}
    unsigned accepted_pin_kind() const override { return PIN_KIND_PUT_BUFFER; }
    Error OnFrame(mem_block* block);
};

// --- statistics (3) ---

class IStatisticsPin;

class IStatisticsPinOwner : public IInputPinOwner {
public:
    virtual void OnFrame(IStatisticsPin* pin) = 0;
    virtual void OnPacket(IStatisticsPin* pin, std::uint32_t size, std::uint32_t network_size,
                          bool retransmitted, std::chrono::nanoseconds delay,
                          std::chrono::nanoseconds jitter) = 0;
    virtual void OnLostPackets(IStatisticsPin* pin, std::uint32_t count) = 0;
    virtual void OnLatePacket(IStatisticsPin* pin) = 0;
    virtual void OnDroppedPackets(IStatisticsPin* pin, std::uint32_t count) = 0;
    virtual void OnDroppedEncryptedPackets(IStatisticsPin* pin, std::uint32_t count) = 0;
    virtual void OnDroppedFrame(IStatisticsPin* pin) = 0;
    virtual void OnSkippedFrames(IStatisticsPin* pin, std::uint32_t count) = 0;
    virtual void OnReceiverReport(IStatisticsPin* pin, double fraction_lost,
                                  std::uint32_t cumulative_lost, std::chrono::nanoseconds jitter,
                                  std::uint32_t rtt_ms) = 0;
    virtual void OnProtectedData(IStatisticsPin* pin, std::uint32_t bytes) = 0;
};

class IStatisticsPin : public IInputPin {
public:
    unsigned pin_kind() const override { return PIN_KIND_STATISTICS; }
    virtual void OnFrame() = 0;
    virtual void OnPacket(std::uint32_t size, std::uint32_t network_size, bool retransmitted,
                          std::chrono::nanoseconds delay, std::chrono::nanoseconds jitter) = 0;
    virtual void OnLostPackets(std::uint32_t count) = 0;
    virtual void OnLatePacket() = 0;
    virtual void OnDroppedPackets(std::uint32_t count) = 0;
    virtual void OnDroppedEncryptedPackets(std::uint32_t count) = 0;
    virtual void OnDroppedFrame() = 0;
    virtual void OnSkippedFrames(std::uint32_t count) = 0;
    virtual void OnReceiverReport(double fraction_lost, std::uint32_t cumulative_lost,
                                  std::chrono::nanoseconds jitter, std::uint32_t rtt_ms) = 0;
    virtual void OnProtectedData(std::uint32_t bytes) = 0;
};

class StatisticsPin : public owned_input_pin<IStatisticsPin, IStatisticsPinOwner> {
public:
    using owned_input_pin::owned_input_pin;
    ~StatisticsPin() override = default;
    void OnFrame() override;
    void OnPacket(std::uint32_t size, std::uint32_t network_size, bool retransmitted,
                  std::chrono::nanoseconds delay, std::chrono::nanoseconds jitter) override;
    void OnLostPackets(std::uint32_t count) override;
    void OnLatePacket() override;
    void OnDroppedPackets(std::uint32_t count) override;
    void OnDroppedEncryptedPackets(std::uint32_t count) override;
    void OnDroppedFrame() override;
    void OnSkippedFrames(std::uint32_t count) override;
    void OnReceiverReport(double fraction_lost, std::uint32_t cumulative_lost,
                          std::chrono::nanoseconds jitter, std::uint32_t rtt_ms) override;
    void OnProtectedData(std::uint32_t bytes) override;
};

class StatisticsOutputPin : public IOutputPin {
public:
    using IOutputPin::IOutputPin;
    unsigned accepted_pin_kind() const override { return PIN_KIND_STATISTICS; }
    void OnFrame();
    void OnPacket(std::uint32_t size, std::uint32_t network_size, bool retransmitted,
                  std::chrono::nanoseconds delay, std::chrono::nanoseconds jitter);
    void OnLostPackets(std::uint32_t count);
    void OnLatePacket();
    void OnDroppedPackets(std::uint32_t count);
    void OnDroppedEncryptedPackets(std::uint32_t count);
    void OnDroppedFrame();
    void OnSkippedFrames(std::uint32_t count);
    // The figures of a report block the peer sent about a stream of ours;
    // the statistics filter takes them on its "rtcp_in" pin.
    void OnReceiverReport(double fraction_lost, std::uint32_t cumulative_lost,
                          std::chrono::nanoseconds jitter, std::uint32_t rtt_ms);
    void OnProtectedData(std::uint32_t bytes);
};

// --- skip control (4) ---

class ISkipControlPin;

class ISkipControlPinOwner : public IInputPinOwner {
public:
    virtual void OnSkipping(ISkipControlPin* pin, bool skipping) = 0;
};

class ISkipControlPin : public IInputPin {
public:
    unsigned pin_kind() const override { return PIN_KIND_SKIP_CONTROL; }
    virtual bool is_skipping() const = 0;
    virtual void SetSkipping(bool skipping) = 0;
};

class SkipControlPin : public owned_input_pin<ISkipControlPin, ISkipControlPinOwner> {
public:
    using owned_input_pin::owned_input_pin;
    ~SkipControlPin() override = default;
    bool is_skipping() const override { return m_skipping; }
    void SetSkipping(bool skipping) override;

private:
    bool m_skipping = false;
};

class SkipControlOutputPin : public IOutputPin {
public:
    using IOutputPin::IOutputPin;
    unsigned accepted_pin_kind() const override { return PIN_KIND_SKIP_CONTROL; }
    void SetSkipping(bool skipping);
};

// --- packet (6) and frame (7) ---

class packet_pin;

class packet_pin_owner : public IInputPinOwner {
public:
    virtual Error on_packet(packet_pin* pin, const std::shared_ptr<Packet>& packet,
                            const zor::net::ConnectionDesc& connection,
                            const std::shared_ptr<const CompressedMedia>& media) = 0;
};

class packet_pin : public IInputPin {
public:
    unsigned pin_kind() const override { return PIN_KIND_PACKET; }
    virtual Error on_packet(const std::shared_ptr<Packet>& packet,
                            const zor::net::ConnectionDesc& connection,
                            const std::shared_ptr<const CompressedMedia>& media) = 0;
};

// Holds the owner of a filter pin.
template <class Owner>
class filter_pin_owner {
public:
    explicit filter_pin_owner(Owner* owner = nullptr) : m_owner(owner) {}
    void set_owner(Owner* owner) { m_owner = owner; }
    Owner* owner() const { return m_owner; }

protected:
    Owner* m_owner;
};

class packet_filter_pin : public packet_pin, public filter_pin_owner<packet_pin_owner> {
public:
    explicit packet_filter_pin(packet_pin_owner* owner = nullptr)
        : filter_pin_owner<packet_pin_owner>(owner) {}
    ~packet_filter_pin() override = default;
    Error on_packet(const std::shared_ptr<Packet>& packet,
                    const zor::net::ConnectionDesc& connection,
                    const std::shared_ptr<const CompressedMedia>& media) override;

protected:
    IInputPinOwner* input_owner() const override { return m_owner; }
};

class packet_output_pin : public IOutputPin {
public:
    using IOutputPin::IOutputPin;
    unsigned accepted_pin_kind() const override { return PIN_KIND_PACKET; }
    Error on_packet(const std::shared_ptr<Packet>& packet,
                    const zor::net::ConnectionDesc& connection,
                    const std::shared_ptr<const CompressedMedia>& media);
};

class frame_pin;

class frame_pin_owner : public IInputPinOwner {
public:
    virtual Error on_frame(frame_pin* pin, const std::shared_ptr<Frame>& frame) = 0;
};

class frame_pin : public IInputPin {
public:
    unsigned pin_kind() const override { return PIN_KIND_FRAME; }
    virtual Error on_frame(const std::shared_ptr<Frame>& frame) = 0;
};

class frame_filter_pin : public frame_pin, public filter_pin_owner<frame_pin_owner> {
public:
    explicit frame_filter_pin(frame_pin_owner* owner = nullptr)
        : filter_pin_owner<frame_pin_owner>(owner) {}
    ~frame_filter_pin() override = default;
    Error on_frame(const std::shared_ptr<Frame>& frame) override;

protected:
    IInputPinOwner* input_owner() const override { return m_owner; }
};

class frame_output_pin : public IOutputPin {
public:
    explicit frame_output_pin(Filter* owner, bool isOptional = false)
        : IOutputPin(owner), optional(isOptional) {}
    unsigned accepted_pin_kind() const override { return PIN_KIND_FRAME; }
    Error on_frame(const std::shared_ptr<Frame>& frame);

    bool optional;  // unconnected delivery is then a silent success
};

// --- data (8) and received data (9) ---

class IDataPin;

class IDataPinOwner : public IInputPinOwner {
public:
    virtual Error OnData(IDataPin* pin, void* data, std::size_t length,
                         const zor::net::ConnectionDesc& connection) = 0;
};

class IDataPin : public IInputPin {
public:
    unsigned pin_kind() const override { return PIN_KIND_DATA; }
    virtual Error OnData(void* data, std::size_t length,
                         const zor::net::ConnectionDesc& connection) = 0;
};

class DataPin : public owned_input_pin<IDataPin, IDataPinOwner> {
public:
    using owned_input_pin::owned_input_pin;
    ~DataPin() override = default;
    Error OnData(void* data, std::size_t length,
                 const zor::net::ConnectionDesc& connection) override;
};

class DataOutputPin : public IOutputPin {
public:
    using IOutputPin::IOutputPin;
    unsigned accepted_pin_kind() const override { return PIN_KIND_DATA; }
    Error OnData(void* data, std::size_t length, const zor::net::ConnectionDesc& connection);
};

class IReceivedDataPin;

class IReceivedDataPinOwner : public IInputPinOwner {
public:
    virtual Error OnData(IReceivedDataPin* pin, void* data, std::size_t length,
                         const packet_ext_info& info,
                         const zor::net::ConnectionDesc& connection) = 0;
};

class IReceivedDataPin : public IInputPin {
public:
    unsigned pin_kind() const override { return PIN_KIND_RECEIVED_DATA; }
    virtual Error OnData(void* data, std::size_t length, const packet_ext_info& info,
                         const zor::net::ConnectionDesc& connection) = 0;
};

class ReceivedDataPin : public owned_input_pin<IReceivedDataPin, IReceivedDataPinOwner> {
public:
    using owned_input_pin::owned_input_pin;
    ~ReceivedDataPin() override = default;
    Error OnData(void* data, std::size_t length, const packet_ext_info& info,
                 const zor::net::ConnectionDesc& connection) override;
};

class ReceivedDataOutputPin : public IOutputPin {
public:
    using IOutputPin::IOutputPin;
    unsigned accepted_pin_kind() const override { return PIN_KIND_RECEIVED_DATA; }
    Error OnData(void* data, std::size_t length, const packet_ext_info& info,
                 const zor::net::ConnectionDesc& connection);
};

// --- RTP input queue (10) ---

class IRtpInputQueuePin;

class IRtpInputQueuePinOwner : public IInputPinOwner {
public:
    virtual void on_frame_dequeued(IRtpInputQueuePin* pin, std::uint8_t a, std::uint32_t b,
                                   std::uint32_t c, std::uint16_t d, std::uint16_t e) = 0;
};

class IRtpInputQueuePin : public IInputPin {
public:
    unsigned pin_kind() const override { return PIN_KIND_RTP_INPUT_QUEUE; }
    virtual void on_frame_dequeued(std::uint8_t a, std::uint32_t b, std::uint32_t c,
                                   std::uint16_t d, std::uint16_t e) = 0;
};

class RtpInputQueuePin : public owned_input_pin<IRtpInputQueuePin, IRtpInputQueuePinOwner> {
public:
    using owned_input_pin::owned_input_pin;
    ~RtpInputQueuePin() override = default;
    void on_frame_dequeued(std::uint8_t a, std::uint32_t b, std::uint32_t c, std::uint16_t d,
                           std::uint16_t e) override;
};

class RtpInputQueueOutputPin : public IOutputPin {
public:
    using IOutputPin::IOutputPin;
    unsigned accepted_pin_kind() const override { return PIN_KIND_RTP_INPUT_QUEUE; }
    void on_frame_dequeued(std::uint8_t a, std::uint32_t b, std::uint32_t c, std::uint16_t d,
                           std::uint16_t e);
};

}  // namespace zor::medialib
