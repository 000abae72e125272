#pragma once

// A lossy network between the two sides of a LoopbackCall: per stream
// component a pair of UDP sockets on 127.0.0.1, one facing each side, and a
// thread forwarding between them. Each side takes its socket as the far
// side's address, so symmetric RTP sees one peer.
//
// RTP is dropped with probability `loss` (and, when `dropEvery` is set,
// every dropEvery-th packet of a direction) and a share `reorder` of what is
// kept is held back until 1 to `maxHold` later packets of its direction went
// ahead. RTCP (its own component, or a multiplexed packet by RFC 5761's type
// range) and anything not RTP pass untouched. What is forwarded leaves after
// the one-way `delay`. Every decision comes from a generator seeded by (seed,
// component, direction) and is taken in arrival order, so a given packet
// sequence always meets the same fate. The forwarding threads run in the
// round-robin class above the engine's threads where the system allows it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zor/net/inet_address.h"

namespace FilterGraphs::test {

class LossyRelay {
public:
    struct Settings {
        std::uint32_t seed = 1;
        double loss = 0.0;     // of RTP packets, 0..1
        double reorder = 0.0;  // of the kept ones, 0..1
        unsigned maxHold = 3;  // later packets a held one waits for, at most
        // Every datagram, RTP or not, leaves this long after it came in (on
        // the engine clock, which a test's simulated clock moves), in
        // arrival order: the one-way delay.
        std::chrono::milliseconds delay{0};
        // Every dropEvery-th RTP packet of a direction, counted in arrival
        // order, is dropped besides `loss`; 0: none.
        std::uint32_t dropEvery = 0;
        // The IPv4 address the relay's sockets bind.
        std::string address = "127.0.0.1";
    };

    // What one direction did to RTP (RTCP is not counted).
    struct Counts {
        std::uint32_t received = 0;
        std::uint32_t dropped = 0;
        std::uint32_t reordered = 0;
        // Packets whose (SSRC, sequence number) came before: re-sent ones.
        std::uint32_t repeated = 0;
        // Received packets of this payload type (all when unset).
        std::uint32_t ofPayloadType = 0;
        // Dropped packets of that payload type.
        std::uint32_t droppedOfPayloadType = 0;

        double LossRate() const { return received == 0 ? 0.0 : double(dropped) / received; }
    };

    // Side i's socket of a component: the address side i sends to.
    struct Ends {
        zor::net::inet_address toward[2];
    };

    explicit LossyRelay(const Settings& settings);
    ~LossyRelay();
    LossyRelay(const LossyRelay&) = delete;
    LossyRelay& operator=(const LossyRelay&) = delete;

    // A component between side 0 at `side0` and side 1 at `side1`;
    // `rtcpOnly` passes everything. Its sockets facing side 0 and side 1
    // bind `port0` and `port1` (0: free ones), so a side can be told the
    // relay's address beforehand. Starts forwarding at once. Throws
    // std::runtime_error when a socket cannot be bound.
    Ends AddComponent(const zor::net::inet_address& side0, const zor::net::inet_address& side1,
                      bool rtcpOnly, std::uint16_t port0 = 0, std::uint16_t port1 = 0);

    // Packets of this payload type are counted apart (e.g. FEC).
    void CountPayloadType(std::uint8_t payloadType);

    // Direction 0 is side 0 to side 1; summed over the components.
    Counts Direction(int from) const;

    const Settings& settings() const { return m_settings; }

    // Classifies one datagram as RFC 5761 demultiplexing does.
    static bool IsRtp(const std::uint8_t* data, std::size_t length);

private:
    class Component;

    const Settings m_settings;
    mutable std::mutex m_mutex;
    Counts m_counts[2];  // under m_mutex
    std::atomic<int> m_countedType{-1};
    std::mutex m_componentsMutex;
    std::vector<std::unique_ptr<Component>> m_components;
};

}  // namespace FilterGraphs::test
