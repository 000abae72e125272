// Fuzzes header reading: one header line (name, colon, value) is read into
// its header class, printed, read again and printed again. A clone must print
// as its original, and the item clones of a list must print as the list.
// Trace masking of the printed line is stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "zor/sip/LineScanner.h"
#include "zor/sip/SipHeaders.h"
#include "zor/sip/SipParsingException.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// Reads a line as a message part does; null when refused.
std::shared_ptr<SipHeader> Read(const std::string& line) {
    zor::sip::LineScanner scanner(line);
    try {
        auto header = SipHeader::Match(scanner);
        return scanner.AtEnd() ? header : nullptr;
    } catch (const SipParsingException&) {
        return nullptr;
    }
}

void Exercise(const SipHeader& header) {
    const std::string printed = header.ToString();
    const std::string compact = header.ToString(true);
    std::unique_ptr<SipHeader> clone(header.Clone());
    Check(clone->GetType() == header.GetType());
    Check(clone->ToString() == printed);
    Check(compact.size() <= printed.size() || header.GetType() == SipHeader::HDR_EXTENSION);

    if (const auto* list = dynamic_cast<const SipMultipleHeader*>(&header)) {
        std::string joined;
        for (unsigned i = 0; i < list->GetItemCount(); ++i) {
            std::unique_ptr<SipMultipleHeader> item(list->CloneItem(i));
            Check(item->GetType() == header.GetType());
            joined += (i ? ", " : "") + item->ContentsToString();
        }
        Check(joined == header.ContentsToString());
    }
    SipHeader::HeaderVector headers{std::shared_ptr<SipHeader>(header.Clone())};
    Check(SipHeader::CountAll(header.GetType(), headers) == 1);
    // Masking a masked line changes nothing, and a line masks alike alone
    // and as a message.
    const std::string masked = SipHeader::MaskForTrace(printed);
    Check(SipHeader::MaskForTrace(masked) == masked);
    if (printed.find_first_of("\r\n") == std::string::npos) {
        Check(SipHeader::MaskMessageForTrace(printed) == masked);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) {
        return 0;
    }
    // Lines come unfolded from the framing: every run of white space and
    // line breaks is one SP, and the line holds no CR or LF.
    std::string line;
    line.reserve(size);
    bool space = false;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            space = true;
            continue;
        }
        if (space && !line.empty()) {
            line += ' ';
        }
        space = false;
        line += c;
    }

    auto header = Read(line);
    if (!header) {
        return 0;
    }
    Exercise(*header);
    for (bool compact : {false, true}) {
        auto again = Read(header->ToString(compact));
        if (again) {
            Exercise(*again);
            auto third = Read(again->ToString());
            if (third) {
                Exercise(*third);
            }
        }
    }
    return 0;
}
