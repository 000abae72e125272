#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Bounded walks over raw USB descriptors of a video-class camera.
namespace zor::medialib::uvc_descriptors {

using Bytes = std::vector<std::uint8_t>;

// bNumConfigurations of the leading device descriptor; 0 without one.
int ConfigurationCount(const Bytes& raw);
// The index-th configuration block behind the device descriptor (its
// wTotalLength bytes, cut to what is there); empty when there is none.
Bytes ConfigurationBlock(const Bytes& raw, int index);
// The class-specific descriptors (each whole) behind the first video-control
// interface (class 0x0E, subclass 1) of any configuration.
std::vector<Bytes> ControlInterfaceDescriptors(const Bytes& raw);
// "%8.8x-%4.4x-%4.4x-%4.4x-%12.12x" of a 16-byte GUID as USB stores it.
std::string GuidText(const std::uint8_t* guid);
// The unit id of the extension unit with this GUID text; nothing when none.
std::optional<std::uint8_t> FindExtensionUnit(const std::vector<Bytes>& descriptors,
                                              const std::string& guid);

}  // namespace zor::medialib::uvc_descriptors
