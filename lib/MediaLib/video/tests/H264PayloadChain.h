#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zor/medialib/RFC6184.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib::test {

// A chain of blocks over payloads it owns, one NAL unit or RTP payload each,
// with the given sequence numbers and SSRC; the marker on the last when asked.
class H264PayloadChain {
public:
    H264PayloadChain(std::vector<byte_string> payloads, const std::vector<std::uint16_t>& seqs,
                     std::uint32_t ssrc, bool marker = true)
        : m_payloads(std::move(payloads)) {
        for (std::size_t i = 0; i < m_payloads.size(); ++i) {
            auto b = std::make_unique<mem_block>(7);
            b->data = m_payloads[i].data();
            b->length = static_cast<std::uint32_t>(m_payloads[i].size());
            b->sequence_number = seqs[i];
            b->ssrc = ssrc;
            if (marker && i + 1 == m_payloads.size()) {
                b->flags |= MEMBLK_FLAG_MARKER;
            }
            if (!m_blocks.empty()) {
                m_blocks.back()->next = b.get();
            }
            m_blocks.push_back(std::move(b));
        }
    }
    // n sequence numbers from first on.
    static std::vector<std::uint16_t> Consecutive(std::uint16_t first, std::size_t n) {
        std::vector<std::uint16_t> seqs(n);
        for (std::size_t i = 0; i < n; ++i) {
            seqs[i] = static_cast<std::uint16_t>(first + i);
        }
        return seqs;
    }
    mem_block* head() { return m_blocks.front().get(); }
    mem_block& block(std::size_t i) { return *m_blocks[i]; }
    std::size_t size() const { return m_blocks.size(); }

private:
    std::vector<byte_string> m_payloads;
    std::vector<std::unique_ptr<mem_block>> m_blocks;
};

}  // namespace zor::medialib::test
