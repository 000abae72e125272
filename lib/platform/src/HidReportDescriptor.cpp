#include "zor/platform/HidReportDescriptor.h"

#include <algorithm>

namespace zor::platform {

namespace {

// Item prefix layout (HID 1.11 section 6.2.2.2): bSize in bits 0-1, bType in
// bits 2-3, bTag in bits 4-7; 0xFE starts a long item.
constexpr std::uint8_t kTypeMain = 0, kTypeGlobal = 1, kTypeLocal = 2;
constexpr std::uint8_t kLongItem = 0xFE;
constexpr std::uint32_t kMaxFieldBits = 256;  // the kernel's HID report size limit
constexpr std::uint32_t kMaxCount = 4096;

struct Globals {
    std::uint16_t usagePage = 0;
    std::int32_t logicalMin = 0;
    std::int32_t logicalMax = 0;
    std::uint32_t logicalMaxUnsigned = 0;
    std::uint32_t reportSize = 0;
    std::uint8_t reportId = 0;
    std::uint32_t reportCount = 0;
};

// A usage as written: extended (4-byte) usages carry their page.
struct LocalUsage {
    std::uint32_t value;
    bool extended;
};

struct Locals {
    std::vector<std::uint32_t> usages;  // resolved as page << 16 | usage
    std::optional<LocalUsage> min;
    std::optional<LocalUsage> max;
};

std::uint32_t resolve(LocalUsage u, std::uint16_t page) {
    return u.extended ? u.value : (static_cast<std::uint32_t>(page) << 16) | (u.value & 0xFFFF);
}

std::int32_t signedOf(std::uint32_t u, unsigned size) {
    switch (size) {
        case 1:
            return static_cast<std::int8_t>(u);
        case 2:
            return static_cast<std::int16_t>(u);
        default:
            return static_cast<std::int32_t>(u);
    }
}

}  // namespace

class HidDescriptorParser {
public:
    explicit HidDescriptorParser(HidReportDescriptor& d) : m_d(d) {}

    bool Run(std::span<const std::uint8_t> bytes) {
        if (bytes.size() > HidReportDescriptor::kMaxDescriptorBytes)
            return false;
        std::size_t i = 0;
        while (i < bytes.size()) {
            const std::uint8_t prefix = bytes[i];
            if (prefix == kLongItem) {
                if (i + 3 > bytes.size())
                    return false;
                const std::size_t len = bytes[i + 1];
                if (i + 3 + len > bytes.size())
                    return false;
                i += 3 + len;
                continue;
            }
            static constexpr unsigned kSizes[4] = {0, 1, 2, 4};
            const unsigned size = kSizes[prefix & 3];
            if (i + 1 + size > bytes.size())
                return false;
            std::uint32_t u = 0;
            for (unsigned k = 0; k < size; ++k)
                u |= static_cast<std::uint32_t>(bytes[i + 1 + k]) << (8 * k);
            const std::uint8_t type = (prefix >> 2) & 3;
            const std::uint8_t tag = prefix >> 4;
            bool ok = true;
            if (type == kTypeMain)
                ok = Main(tag, u);
            else if (type == kTypeGlobal)
                ok = Global(tag, u, size);
            else if (type == kTypeLocal)
                ok = Local(tag, u, size);
            if (!ok)
                return false;
            i += 1 + size;
        }
        return true;
    }

private:
    bool Global(std::uint8_t tag, std::uint32_t u, unsigned size) {
        switch (tag) {
            case 0x0:
                m_g.usagePage = static_cast<std::uint16_t>(u);
                return true;
            case 0x1:
                m_g.logicalMin = signedOf(u, size);
                return true;
            case 0x2:
                m_g.logicalMax = signedOf(u, size);
                m_g.logicalMaxUnsigned = u;
                return true;
            case 0x7:
                m_g.reportSize = u;
                return true;
            case 0x8:
                if (u == 0 || u > 0xFF)
                    return false;
                m_g.reportId = static_cast<std::uint8_t>(u);
                m_d.m_usesReportIds = true;
                return true;
            case 0x9:
                m_g.reportCount = u;
                return true;
            case 0xA:
                if (m_stack.size() >= HidReportDescriptor::kMaxStackDepth)
                    return false;
                m_stack.push_back(m_g);
                return true;
            case 0xB:
                if (m_stack.empty())
                    return false;
                m_g = m_stack.back();
                m_stack.pop_back();
                return true;
            default:  // physical extent, units: not needed for values
                return true;
        }
    }

    bool Local(std::uint8_t tag, std::uint32_t u, unsigned size) {
        const LocalUsage usage{u, size == 4};
        switch (tag) {
            case 0x0:
                if (m_l.usages.size() >= HidReportDescriptor::kMaxElements)
                    return false;
                m_l.usages.push_back(resolve(usage, m_g.usagePage));
                return true;
            case 0x1:
                m_l.min = usage;
                return RangeIfComplete();
            case 0x2:
                m_l.max = usage;
                return RangeIfComplete();
            default:  // designators, strings, delimiters
                return true;
        }
    }

    bool RangeIfComplete() {
        if (!m_l.min || !m_l.max)
            return true;
        const std::uint32_t lo = resolve(*m_l.min, m_g.usagePage);
        const std::uint32_t hi = resolve(*m_l.max, m_g.usagePage);
        m_l.min.reset();
        m_l.max.reset();
        if (hi < lo)
            return true;
        if (hi - lo >= HidReportDescriptor::kMaxElements - m_l.usages.size())
            return false;
        for (std::uint32_t x = lo;; ++x) {
            m_l.usages.push_back(x);
            if (x == hi)
                break;
        }
        return true;
    }

    bool Main(std::uint8_t tag, std::uint32_t u) {
        bool ok = true;
        switch (tag) {
            case 0x8:
                ok = Data(HidReportKind::Input, u);
                break;
            case 0x9:
                ok = Data(HidReportKind::Output, u);
                break;
            case 0xB:
                ok = Data(HidReportKind::Feature, u);
                break;
            case 0xA:
                if (m_depth >= 64)
                    return false;
                if (m_depth == 0 && (u & 0xFF) == 0x01) {
                    const std::uint32_t first =
                        m_l.usages.empty() ? (static_cast<std::uint32_t>(m_g.usagePage) << 16)
                                           : m_l.usages.front();
                    m_d.m_applications.push_back({static_cast<std::uint16_t>(first >> 16),
                                                  static_cast<std::uint16_t>(first)});
                }
                ++m_depth;
                break;
            case 0xC:
                if (m_depth > 0)
                    --m_depth;
                break;
            default:
                break;
        }
        m_l = Locals{};
        return ok;
    }

    bool Data(HidReportKind kind, std::uint32_t flags) {
        if (m_g.reportSize > kMaxFieldBits || m_g.reportCount > kMaxCount)
            return false;
        const std::uint32_t bits = m_g.reportSize * m_g.reportCount;
        auto& size = SizeOf(kind, m_g.reportId);
        const std::uint32_t offset = size.bits;
        if ((offset + bits + 7) / 8 + 1 > HidReportDescriptor::kMaxReportBytes)
            return false;
        size.bits = offset + bits;
        if (bits == 0 || m_l.usages.empty())
            return true;  // padding: room in the report, nothing to read

        HidField f;
        f.kind = kind;
        f.reportId = m_g.reportId;
        f.bitOffset = offset;
        f.bitSize = static_cast<std::uint16_t>(m_g.reportSize);
        f.count = static_cast<std::uint16_t>(m_g.reportCount);
        f.logicalMin = m_g.logicalMin;
        // A maximum written with its top bit set beside a non-negative
        // minimum is an unsigned number (common in real descriptors).
        f.logicalMax = (m_g.logicalMin >= 0 && m_g.logicalMax < m_g.logicalMin)
                           ? static_cast<std::int32_t>(
                                 std::min<std::uint32_t>(m_g.logicalMaxUnsigned, 0x7FFFFFFF))
                           : m_g.logicalMax;
        f.flags = flags;
        f.firstElement = static_cast<std::uint32_t>(m_d.m_elements.size());
        if (f.IsVariable()) {
            f.usages.reserve(f.count);
            for (std::uint32_t i = 0; i < f.count; ++i)
                f.usages.push_back(m_l.usages[std::min<std::size_t>(i, m_l.usages.size() - 1)]);
        } else {
            f.usages = m_l.usages;
        }
        if (m_d.m_elements.size() + f.usages.size() > HidReportDescriptor::kMaxElements)
            return false;
        const bool oneBit = f.IsVariable() && f.logicalMin == 0 && f.logicalMax == 1;
        for (std::size_t i = 0; i < f.usages.size(); ++i) {
            HidElement e;
            e.usagePage = static_cast<std::uint16_t>(f.usages[i] >> 16);
            e.usage = static_cast<std::uint16_t>(f.usages[i]);
            e.kind = kind;
            e.reportId = f.reportId;
            e.bitOffset = f.IsVariable() ? f.bitOffset + static_cast<std::uint32_t>(i) * f.bitSize
                                         : f.bitOffset;
            e.bitSize = f.bitSize;
            e.isArray = !f.IsVariable();
            e.isRelative = f.IsRelative();
            e.isButton = oneBit || e.isArray;
            e.field = static_cast<std::uint32_t>(m_d.m_fields.size());
            m_d.m_elements.push_back(e);
        }
        m_d.m_fields.push_back(std::move(f));
        return true;
    }

    HidReportDescriptor::ReportSize& SizeOf(HidReportKind kind, std::uint8_t id) {
        for (auto& s : m_d.m_sizes)
            if (s.kind == kind && s.id == id)
                return s;
        m_d.m_sizes.push_back({kind, id, 0});
        return m_d.m_sizes.back();
    }

    HidReportDescriptor& m_d;
    Globals m_g;
    std::vector<Globals> m_stack;
    Locals m_l;
    unsigned m_depth = 0;
};

std::optional<HidReportDescriptor> HidReportDescriptor::Parse(std::span<const std::uint8_t> bytes) {
    HidReportDescriptor d;
    HidDescriptorParser parser(d);
    if (!parser.Run(bytes))
        return std::nullopt;
    return d;
}

std::size_t HidReportDescriptor::ReportLength(HidReportKind kind, std::uint8_t reportId) const {
    for (const auto& s : m_sizes)
        if (s.kind == kind && s.id == reportId)
            return (s.bits + 7) / 8 + (m_usesReportIds ? 1 : 0);
    return 0;
}

std::size_t HidReportDescriptor::MaxInputLength() const {
    std::size_t n = 0;
    for (const auto& s : m_sizes)
        if (s.kind == HidReportKind::Input)
            n = std::max(n, ReportLength(s.kind, s.id));
    return n;
}

namespace {

// Walks the bits [bitOffset, bitOffset + n) a byte at a time, stopping at the
// end of a buffer of `size` bytes: fn(byte, shift in it, bits taken there,
// bits done before).
template <class Fn>
void ForEachSlotByte(std::size_t size, std::uint32_t bitOffset, std::uint32_t n, Fn&& fn) {
    for (std::uint32_t b = 0; b < n;) {
        const std::uint32_t pos = bitOffset + b;
        const std::size_t byte = pos >> 3;
        if (byte >= size)
            break;
        const std::uint32_t shift = pos & 7;
        const std::uint32_t take = std::min<std::uint32_t>(8 - shift, n - b);
        fn(byte, shift, take, b);
        b += take;
    }
}

}  // namespace

std::int64_t HidReadSlot(std::span<const std::uint8_t> data, std::uint32_t bitOffset,
                         std::uint16_t bitSize, bool isSigned) {
    const std::uint32_t n = std::min<std::uint32_t>(bitSize, 64);
    std::uint64_t v = 0;
    ForEachSlotByte(
        data.size(), bitOffset, n,
        [&](std::size_t byte, std::uint32_t shift, std::uint32_t take, std::uint32_t b) {
            const std::uint64_t bits = (data[byte] >> shift) & ((1u << take) - 1);
            v |= bits << b;
        });
    if (isSigned && n > 0 && n < 64 && ((v >> (n - 1)) & 1))
        v |= ~std::uint64_t{0} << n;
    return static_cast<std::int64_t>(v);
}

void HidWriteSlot(std::span<std::uint8_t> data, std::uint32_t bitOffset, std::uint16_t bitSize,
                  std::int64_t value) {
    const std::uint32_t n = std::min<std::uint32_t>(bitSize, 64);
    const auto v = static_cast<std::uint64_t>(value);
    ForEachSlotByte(
        data.size(), bitOffset, n,
        [&](std::size_t byte, std::uint32_t shift, std::uint32_t take, std::uint32_t b) {
            const auto mask = static_cast<std::uint8_t>(((1u << take) - 1) << shift);
            const auto bits = static_cast<std::uint8_t>(((v >> b) << shift) & mask);
            data[byte] = static_cast<std::uint8_t>((data[byte] & ~mask) | bits);
        });
}

HidInputDecoder::HidInputDecoder(const HidReportDescriptor& descriptor)
    : m_descriptor(&descriptor),
      m_last(descriptor.Elements().size(), 0),
      m_arrayPressed(descriptor.Elements().size(), 0),
      m_arraySeen(descriptor.Elements().size(), 0) {}

std::size_t HidInputDecoder::Decode(std::span<const std::uint8_t> report,
                                    std::span<HidInputValue> out) {
    std::uint8_t id = 0;
    std::span<const std::uint8_t> data = report;
    if (m_descriptor->UsesReportIds()) {
        if (report.empty())
            return 0;
        id = report[0];
        data = report.subspan(1);
    }
    const std::size_t length = m_descriptor->ReportLength(HidReportKind::Input, id);
    if (length == 0 || report.size() < length)
        return 0;

    std::size_t n = 0;
    auto emit = [&](const HidElement& e, std::int64_t value, bool absolute) {
        if (n < out.size())
            out[n++] = HidInputValue{e.usagePage, e.usage, value, absolute, e.isButton};
    };
    const auto& elements = m_descriptor->Elements();
    for (const HidField& f : m_descriptor->Fields()) {
        if (f.kind != HidReportKind::Input || f.reportId != id || f.IsConstant())
            continue;
        const bool isSigned = f.logicalMin < 0;
        if (f.IsVariable()) {
            for (std::uint32_t i = 0; i < f.count; ++i) {
                const std::uint32_t ei = f.firstElement + i;
                const HidElement& e = elements[ei];
                const std::int64_t v = HidReadSlot(data, e.bitOffset, e.bitSize, isSigned);
                if (f.IsRelative()) {
                    if (v != 0)
                        emit(e, v, false);
                } else if (v != m_last[ei]) {
                    m_last[ei] = v;
                    emit(e, v, true);
                }
            }
            continue;
        }
        const std::size_t usages = f.usages.size();
        std::fill_n(m_arraySeen.begin() + f.firstElement, usages, 0u);
        for (std::uint32_t slot = 0; slot < f.count; ++slot) {
            const std::int64_t v =
                HidReadSlot(data, f.bitOffset + slot * f.bitSize, f.bitSize, isSigned);
            if (v < f.logicalMin || v > f.logicalMax)
                continue;  // out of range: no selection
            const auto index = static_cast<std::uint64_t>(v - f.logicalMin);
            if (index >= usages || (f.usages[index] & 0xFFFF) == 0)
                continue;
            m_arraySeen[f.firstElement + index] = 1;
        }
        for (std::size_t k = 0; k < usages; ++k) {
            const std::uint32_t ei = f.firstElement + static_cast<std::uint32_t>(k);
            if (m_arraySeen[ei] == m_arrayPressed[ei])
                continue;
            m_arrayPressed[ei] = m_arraySeen[ei];
            emit(elements[ei], m_arraySeen[ei], !f.IsRelative());
        }
    }
    return n;
}

}  // namespace zor::platform
