#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zor::platform {

// The three report kinds of a HID main item (values as hidraw/IOKit number them).
enum class HidReportKind : std::uint8_t { Input = 0, Output = 1, Feature = 2 };

// One data item of a report descriptor (one Input, Output or Feature main
// item): `count` slots of `bitSize` bits from `bitOffset`, counted from the
// first data byte of the report (after the report id byte when ids are used).
struct HidField {
    HidReportKind kind = HidReportKind::Input;
    std::uint8_t reportId = 0;
    std::uint32_t bitOffset = 0;
    std::uint16_t bitSize = 0;
    std::uint16_t count = 0;
    std::int32_t logicalMin = 0;
    std::int32_t logicalMax = 0;
    std::uint32_t flags = 0;  // the main item's data: bit 0 constant, 1 variable, 2 relative
    // Usages as page << 16 | usage. A variable field has one per slot (the
    // last repeated when the descriptor gave fewer); an array field lists the
    // usages that its values select, value logicalMin selecting the first.
    std::vector<std::uint32_t> usages;
    std::uint32_t firstElement = 0;  // its elements follow in Elements(), one per usage

    bool IsConstant() const { return (flags & 0x01) != 0; }
    bool IsVariable() const { return (flags & 0x02) != 0; }
    bool IsRelative() const { return (flags & 0x04) != 0; }
};

// One usage of a field: a variable slot, or one selectable usage of an array.
struct HidElement {
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    HidReportKind kind = HidReportKind::Input;
    std::uint8_t reportId = 0;
    std::uint32_t bitOffset = 0;  // of the slot; an array's first slot
    std::uint16_t bitSize = 0;
    bool isArray = false;
    bool isRelative = false;
    // A one-bit on/off variable or an array selector (what IOKit calls a button).
    bool isButton = false;
    std::uint32_t field = 0;  // index into the descriptor's fields
};

struct HidCollection {
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
};

// A parsed report descriptor. Parsing never throws; a malformed or oversized
// descriptor gives no result.
class HidReportDescriptor {
public:
    // Limits on what a descriptor may declare (a device is outside input).
    static constexpr std::size_t kMaxDescriptorBytes = 4096;  // HID_MAX_DESCRIPTOR_SIZE
    static constexpr std::size_t kMaxElements = 4096;
    static constexpr std::size_t kMaxReportBytes = 4096;
    static constexpr std::size_t kMaxStackDepth = 16;

    static std::optional<HidReportDescriptor> Parse(std::span<const std::uint8_t> bytes);

    const std::vector<HidField>& Fields() const { return m_fields; }
    const std::vector<HidElement>& Elements() const { return m_elements; }
    // Top-level application collections, in order.
    const std::vector<HidCollection>& Applications() const { return m_applications; }
    bool UsesReportIds() const { return m_usesReportIds; }

    // Whole report length in bytes including the report id byte when the
    // descriptor uses ids; 0 for a report it does not declare.
    std::size_t ReportLength(HidReportKind kind, std::uint8_t reportId) const;
    // Largest input report (with its id byte), for the read buffer.
    std::size_t MaxInputLength() const;

private:
    std::vector<HidField> m_fields;
    std::vector<HidElement> m_elements;
    std::vector<HidCollection> m_applications;
    struct ReportSize {
        HidReportKind kind;
        std::uint8_t id;
        std::uint32_t bits;
    };
    std::vector<ReportSize> m_sizes;
    bool m_usesReportIds = false;

    friend class HidDescriptorParser;
};

// Reads one field slot from report data (no id byte); sign-extended when the
// field's logical minimum is negative. Slots past the data read as 0.
std::int64_t HidReadSlot(std::span<const std::uint8_t> data, std::uint32_t bitOffset,
                         std::uint16_t bitSize, bool isSigned);
// Writes the low bits of a value into report data (no id byte); bits past
// the data are dropped.
void HidWriteSlot(std::span<std::uint8_t> data, std::uint32_t bitOffset, std::uint16_t bitSize,
                  std::int64_t value);

// One input change: absolute values when they change, relative values when
// non-zero, array usages as press (1) and release (0).
struct HidInputValue {
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    std::int64_t value = 0;
    bool isAbsolute = true;
    bool isButton = false;
};

// Turns input reports into changes, keeping the last state of each element.
// Allocation-free after construction.
class HidInputDecoder {
public:
    explicit HidInputDecoder(const HidReportDescriptor& descriptor);

    // Decodes one report as hidraw gives it (id byte first when ids are
    // used). Appends changes to `out` up to its capacity and returns how many
    // were written; a report of unknown id or short length gives none.
    std::size_t Decode(std::span<const std::uint8_t> report, std::span<HidInputValue> out);

private:
    const HidReportDescriptor* m_descriptor;
    std::vector<std::int64_t> m_last;           // per element: last value (variables)
    std::vector<std::uint32_t> m_arrayPressed;  // per element: 1 while its usage is selected
    std::vector<std::uint32_t> m_arraySeen;     // scratch per element
};

}  // namespace zor::platform
