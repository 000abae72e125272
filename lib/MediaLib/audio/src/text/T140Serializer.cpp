/*
 * Writes a t140::message as a Boost text archive and sends the text on as a block. OnFrame takes
 * the block's data as a pointer to the message object, Serialize puts its items through an
 * ArchiveWriter in a fixed order, and the result goes out within the same call.
 */
#include "zor/medialib/T140Serializer.h"

#include "zor/log/Category.h"
#include "zor/medialib/mem_block.h"
#include "zor/t140/message.h"

#include <exception>
#include <string_view>

namespace zor::medialib {

namespace {

// The layout of a Boost text archive: items separated by one blank, numbers
// in decimal, a string as its length, one blank and its bytes.
class ArchiveWriter {
public:
    explicit ArchiveWriter(std::string& out) : m_out(out) {}

    void Number(long long value) {
        Separate();
        m_out += std::to_string(value);
    }
    void String(std::string_view text) {
        Number(static_cast<long long>(text.size()));
        // The blank is written even for an empty text, so the next number then follows two blanks.
        m_out += ' ';
        m_out += text;
    }

private:
    void Separate() {
        // Only the very first item has no blank before it.
        if (!m_out.empty()) {
            m_out += ' ';
        }
    }

    std::string& m_out;
};

constexpr std::string_view kSignature = "serialization::archive";

}  // namespace

T140Serializer::T140Serializer()
    : category(zor::log::Category::GetInstance("medialib.t140.serializator")) {}

std::string T140Serializer::Serialize(const t140::message& message) {
    std::string text;
    ArchiveWriter out(text);
    out.String(kSignature);
    out.Number(kArchiveLibraryVersion);
    // t140::message: tracking off, class version 1.
    out.Number(0);
    out.Number(1);
    out.Number(message.id());
    out.Number(static_cast<std::int32_t>(message.type()));
    out.String(message.source());
    // t140::target_group, then its list of names: tracking off, version 0.
    out.Number(0);
    out.Number(0);
    out.Number(0);
    out.Number(0);
    out.Number(static_cast<long long>(message.targets().size()));
    out.Number(0);  // item version
    for (const std::string& name : message.targets()) {
        out.String(name);
    }
    out.Number(message.flags());
    out.String(message.payload());
    // The line end keeps the last number off the end of the text when the payload is empty; a
    // reader that meets the end right after a number sees eof.
    text += '\n';
    return text;
}

Error T140Serializer::OnFrame(IPutBufferPin*, mem_block* block) {
    // Without a message there is nothing to convert, so the block passes through unchanged.
    if (block == nullptr || block->data == nullptr) {
        return out_pin.OnFrame(block);
    }
    std::string text;
    try {
        const auto& message = *reinterpret_cast<const t140::message*>(block->data);
        text = Serialize(message);
    } catch (const std::exception& e) {
        // The text stays empty after a failure, and a block of length 0 is still sent.
        category.Error("An exception occurred during t140 serialization process: %s", e.what());
    }
    mem_block out(kTextBlockType);
    MemCopyUserFlags(&out, block);
    out.flags &= ~MEMBLK_FLAG_SHARED_DATA;
    // Points into the local string, so the receiver may use the bytes only until OnFrame returns.
    out.data = reinterpret_cast<std::uint8_t*>(text.data());
    out.length = static_cast<std::uint32_t>(text.size());
    return out_pin.OnFrame(&out);
}

}  // namespace zor::medialib
