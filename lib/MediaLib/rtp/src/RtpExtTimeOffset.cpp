#include "zor/base/Clock.h"
#include "zor/log/Category.h"
#include "zor/medialib/ByteOrder.h"
#include "zor/medialib/RtpOutput.h"

namespace zor::medialib {
namespace {

constexpr std::uint16_t kOneByteProfile = 0xBEDE;  // RFC 8285 section 4.2

}  // namespace

RtpExtTimeOffset::RtpExtTimeOffset(const std::string& filterName)
    : m_in(this),
      m_out(this),
      m_category(zor::log::Category::GetInstance("medialib.rtpext.toffset." + filterName)) {
    name = filterName + " RTP-EXT-TOFFSET";
    AddPin(IN_PIN_NAME, &m_in);
    AddPin(OUT_PIN_NAME, &m_out);
}

RtpExtTimeOffset::~RtpExtTimeOffset() = default;

void RtpExtTimeOffset::enable(std::uint8_t id) {
    m_id.store(id);
    m_category.Debug("%sable: id = %hhu", id != 0 ? "en" : "dis", id);
}

void RtpExtTimeOffset::on_sync_data(std::uint32_t stamp, zor::base::NtpTime time,
                                    std::uint32_t clockRate) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reference.initialize(stamp, time, clockRate);
    }
    if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
        m_category.Trace("sync data: stamp = %u ntp = %s clock rate = %u", stamp,
                         time.string().c_str(), clockRate);
    }
}

Error RtpExtTimeOffset::OnData(IDataPin*, void* data, std::size_t length,
                               const zor::net::ConnectionDesc& connection) {
    if (data != nullptr) {
        Stamp(static_cast<std::uint8_t*>(data), length);
    }
    return m_out.OnData(data, length, connection);
}

void RtpExtTimeOffset::Stamp(std::uint8_t* data, std::size_t length) {
    const std::uint8_t id = m_id.load();
    if (id == 0 || length < 12 || (data[0] & 0x90) != 0x90) {
        return;
    }
    rtp_ext_time_offset_stamp reference;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        reference = m_reference;
    }
    if (!reference.is_set()) {
        return;
    }
    // The extension follows the CSRC list (RFC 3550 section 5.3.1).
    const std::size_t start = 12 + 4u * (data[0] & 0x0F);
    if (start + 4 > length || read16(data + start) != kOneByteProfile) {
        return;
    }
    const std::size_t words = read16(data + start + 2);
    const std::size_t end = std::min(length, start + 4 + 4 * words);
    std::size_t pos = start + 4;
    for (std::size_t elements = 0; pos < end && elements < words;) {
        const std::uint8_t head = data[pos];
        if (head == 0) {
            ++pos;  // padding between elements
            continue;
        }
        const std::uint8_t elementId = head >> 4;
        const std::size_t size = (head & 0x0F) + 1u;
        if (elementId == 15) {
            return;  // reserved: the rest is not to be read
        }
        if (elementId == id && size == 3) {
            if (pos + 1 + 3 > end) {
                return;
            }
            const std::uint32_t stamp = read32(data + 4);
            if (stamp < reference.reference_stamp()) {
                return;
            }
            const zor::base::NtpTime nominal = reference.get_nominal_time(stamp);
            zor::base::NtpTime now;
            now.set_time(zor::base::MonotonicNow());
            if (now < nominal) {
                return;
            }
            const std::uint32_t offset = (now - nominal).GetTicks(reference.clock_rate());
            write24(data + pos + 1, offset);
            if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
                const double seconds =
                    static_cast<double>(offset) / static_cast<double>(reference.clock_rate());
                m_category.Trace(
                    "ptype[%hu] ssrc[%u] stamp[%u] seq_num[%hu] toffset = %u (%.3f sec)",
                    static_cast<unsigned short>(data[1] & 0x7F), read32(data + 8), stamp,
                    read16(data + 2), offset, seconds);
            }
            return;
        }
        pos += 1 + size;
        ++elements;
    }
}

}  // namespace zor::medialib
