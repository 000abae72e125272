#pragma once

#include "zor/medialib/FilterTemplates.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace t140 {
class message;
}  // namespace t140

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// Parses the archive text of one message (as T140Serializer writes it) and
// pushes a block whose data designates the parsed t140::message (length 0,
// user flags cleared) for the duration of the push. A block of length 0 is
// dropped with success; text that does not parse is logged and answered with
// DeserializationFailed. Media changes, starts and stops pass through.
class T140Deserializator : public source_filter_impl<put_buffer_filter> {
public:
    // Archive library versions read, all with the same item order.
    static constexpr unsigned kMinLibraryVersion = 4;
    static constexpr unsigned kMaxLibraryVersion = 20;
    static constexpr std::size_t kMaxMessageBytes = 64 * 1024;
    static constexpr std::size_t kMaxTargets = 256;

    // How a parse ended. `ok`, or: `malformed` with its reason (a layout or
    // limit this reader refuses), or the input ran out (`eof`, with `fail`
    // when an item could not be read whole).
    struct ParseResult {
        bool ok = false;
        std::string malformed;
        bool eof = false;
        bool bad = false;
        bool fail = false;
    };

    T140Deserializator();
    ~T140Deserializator() override = default;

    const char* GetFilterName() const override { return "T140Deserializator"; }
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // Reads one message from `text`; `out` is complete only when ok.
    static ParseResult Parse(std::string_view text, t140::message& out);

private:
    zor::log::Category& category;
};

}  // namespace zor::medialib
