#pragma once

#include "zor/medialib/FilterTemplates.h"

#include <cstdint>
#include <string>

namespace t140 {
class message;
}  // namespace t140

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// Replaces a block whose data designates a t140::message by a text block
// (type tag kTextBlockType, same user flags) carrying the message's archive:
// the text-archive layout of the real-time text stream, written with archive
// library version kArchiveLibraryVersion. A block without data passes
// unchanged. Media changes, starts and stops pass through.
class T140Serializer : public source_filter_impl<put_buffer_filter> {
public:
    static constexpr unsigned kArchiveLibraryVersion = 17;
    static constexpr std::uint16_t kTextBlockType = 3;

    T140Serializer();
    ~T140Serializer() override = default;

    const char* GetFilterName() const override { return "T140Serializer"; }
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // The archive of one message, closing line break included.
    static std::string Serialize(const t140::message& message);

private:
    zor::log::Category& category;
};

}  // namespace zor::medialib
