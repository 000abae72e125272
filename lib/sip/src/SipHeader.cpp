#include "zor/sip/SipHeader.h"

#include <algorithm>
#include <cstring>

#include "HeaderRegistry.h"
#include "zor/base/Ascii.h"
#include "zor/sip/LineScanner.h"
#include "zor/sip/SipPrinter.h"
#include "zor/sip/SipUtils.h"

namespace ascii = zor::base::ascii;

SipHeader::~SipHeader() = default;

std::shared_ptr<SipHeader> SipHeader::Match(zor::sip::LineScanner& scanner) {
    scanner.m_bAutoSkipLWS = false;
    const zor::base::SubString token = scanner.nextToken();
    const std::string_view name(token.view());
    static const zor::sip::ScanPattern kNameEnd("[ \t]*:");
    scanner.skip(kNameEnd);

    std::shared_ptr<SipHeader> header;
    if (const SipHeader* sample = SipHeaderSamples::FindSample(name)) {
        header = sample->CloneShared();
    } else {
        header = std::make_shared<SipExtensionHeader>(std::string(name), std::string());
    }
    // One space after the colon belongs to the separator; from here on every
    // read skips one space around what it matches.
    if (!scanner.m_bAutoSkipLWS) {
        scanner.skipLWS();
    }
    scanner.m_bAutoSkipLWS = true;
    header->ResetContents();
    header->ScanContents(scanner);
    return header;
}

void SipHeader::Print(SipPrinter& printer, bool compact) const {
    const char* name = compact && GetCompactName() ? GetCompactName() : GetName();
    printer << name << ": ";
    PrintContents(printer);
}

std::string SipHeader::ToString(bool compact) const {
    SipStringPrinter printer;
    printer.Reserve(4096);
    Print(printer, compact);
    return printer.TakeText();
}

std::string SipHeader::ContentsToString() const {
    SipStringPrinter printer;
    printer.Reserve(4096);
    PrintContents(printer);
    return printer.TakeText();
}

const SipHeader* SipHeader::Find(Type type, const HeaderVector& headers) {
    for (const auto& h : headers) {
        if (h && h->GetType() == type) {
            return h.get();
        }
    }
    return nullptr;
}

SipHeader* SipHeader::Find(Type type, HeaderVector& headers) {
    for (auto& h : headers) {
        if (h && h->GetType() == type) {
            return h.get();
        }
    }
    return nullptr;
}

SipHeader::HeaderVector SipHeader::FindAll(Type type, const HeaderVector& headers) {
    HeaderVector found;
    for (const auto& h : headers) {
        if (h && h->GetType() == type) {
            found.push_back(h);
        }
    }
    return found;
}

unsigned SipHeader::CountAll(Type type, const HeaderVector& headers) {
    unsigned n = 0;
    for (const auto& h : headers) {
        if (h && h->GetType() == type) {
            ++n;
        }
    }
    return n;
}

// --- trace masking ---

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

bool IsTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("-.!%*_+`'~", c) != nullptr;
}

bool IsAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// RFC 3261 §25.1: unreserved and escaped characters, and those a password
// may carry besides.
bool IsPasswordChar(char c) {
    return IsAlnum(c) || std::strchr("-_.!~*'()%&=+$,", c) != nullptr;
}

bool IsUserChar(char c) {
    return IsPasswordChar(c) || c == ';' || c == '?' || c == '/';
}

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// RFC 3986 §3.2.1: what an authority's userinfo may hold besides ':'.
bool IsUserinfoChar(char c) {
    return IsPasswordChar(c) || c == ';';
}

// Replaces the password of every URI's userinfo ("sip:user:password@host",
// "tel:...", "https://user:password@host") with MASK; a URI without one
// ("sip:host:5060") is left as it is.
std::string MaskUriPasswords(std::string_view line) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (!IsAlpha(line[i]) ||
            (i > 0 && (IsAlnum(line[i - 1]) || std::strchr("+-./@", line[i - 1]) != nullptr))) {
            continue;  // inside another word, scheme, path or host
        }
        // RFC 3986 §3.1: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
        std::size_t scheme = i + 1;
        while (scheme < line.size() && (IsAlnum(line[scheme]) || line[scheme] == '+' ||
                                        line[scheme] == '-' || line[scheme] == '.')) {
            ++scheme;
        }
        if (scheme >= line.size() || line[scheme] != ':') {
            i = scheme - 1;
            continue;
        }
        std::size_t user = scheme + 1;
        const bool authority = line.substr(user).substr(0, 2) == "//";
        if (authority) {
            user += 2;
        }
        std::size_t colon = user;
        while (colon < line.size() &&
               (authority ? IsUserinfoChar(line[colon]) : IsUserChar(line[colon]))) {
            ++colon;
        }
        if (colon == user || colon >= line.size() || line[colon] != ':') {
            continue;
        }
        std::size_t at = colon + 1;
        while (at < line.size() && (authority ? IsUserinfoChar(line[at]) || line[at] == ':'
                                              : IsPasswordChar(line[at]))) {
            ++at;
        }
        if (at >= line.size() || line[at] != '@' || at == colon + 1) {
            continue;
        }
        out.append(line.substr(copied, colon + 1 - copied));
        out += SipHeader::MASK;
        copied = at;
        i = at;
    }
    if (copied == 0) {
        return std::string(line);
    }
    out.append(line.substr(copied));
    return out;
}

}  // namespace

bool SipHeader::IsMaskedInTrace(std::string_view name) {
    return ascii::EqualsIgnoreCase(name, "Authorization") ||
           ascii::EqualsIgnoreCase(name, "Proxy-Authorization");
}

std::string SipHeader::MaskForTrace(std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return std::string(line);
    }
    const std::string_view name = ascii::TrimRight(line.substr(0, colon));
    if (IsMaskedInTrace(name)) {
        std::string out(line.substr(0, colon + 1));
        out += ' ';
        out += MASK;
        return out;
    }

    // Any other header: mask the value of every gssapi-data parameter (the
    // challenges carry the server's security tokens there).
    const std::string_view param = MASKED_PARAM;
    std::string out;
    out.reserve(line.size());
    size_t i = 0;
    size_t copied = 0;
    while (i + param.size() <= line.size()) {
        bool boundary = i == 0 || !IsTokenChar(line[i - 1]);
        if (!boundary || !ascii::EqualsIgnoreCase(line.substr(i, param.size()), param)) {
            ++i;
            continue;
        }
        size_t j = i + param.size();
        while (j < line.size() && IsSpace(line[j])) {
            ++j;
        }
        if (j >= line.size() || line[j] != '=') {
            i = j;
            continue;
        }
        ++j;
        while (j < line.size() && IsSpace(line[j])) {
            ++j;
        }
        size_t end = j;
        if (j < line.size() && line[j] == '"') {
            // To the closing quote, or the end of a line that has none.
            size_t close = line.find('"', j + 1);
            end = close == std::string_view::npos ? line.size() : close + 1;
        } else {
            while (end < line.size() && line[end] != ',' && line[end] != ';' &&
                   !IsSpace(line[end])) {
                ++end;
            }
        }
        out.append(line.substr(copied, j - copied));
        out += '"';
        out += MASK;
        out += '"';
        copied = end;
        i = end;
    }
    out.append(line.substr(copied));
    return MaskUriPasswords(out);
}

std::string SipHeader::MaskMessageForTrace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    bool inHeaders = true;
    // A CSTA body is logged by its length alone.
    bool cstaBody = false;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) {
            end = text.size();
        }
        std::size_t lineEnd = end;
        if (lineEnd > start && text[lineEnd - 1] == '\r') {
            --lineEnd;
        }
        const std::string_view line = text.substr(start, lineEnd - start);
        if (line.empty()) {
            if (inHeaders && cstaBody) {
                out += text.substr(lineEnd, end - lineEnd);
                const std::size_t body = last ? text.size() : end + 1;
                if (!last) {
                    out += '\n';
                }
                out += "[" + std::to_string(text.size() - body) + " bytes]";
                return out;
            }
            inHeaders = false;
            out += line;
        } else if (ascii::StartsWithIgnoreCase(line, "a=crypto:")) {
            // RFC 4568: tag, suite, then the key parameters.
            std::size_t cut = line.find(' ');
            cut = cut == std::string_view::npos ? std::string_view::npos : line.find(' ', cut + 1);
            if (cut == std::string_view::npos) {
                out += line;
            } else {
                out += line.substr(0, cut + 1);
                out += MASK;
            }
        } else if (ascii::StartsWithIgnoreCase(line, "a=ice-pwd:")) {
            out += std::string("a=ice-pwd:") + MASK;
        } else if (inHeaders || line.find(':') != std::string_view::npos) {
            // Header lines, also those of body parts and folded ones.
            if (inHeaders &&
                (ascii::StartsWithIgnoreCase(line, "Content-Type:") ||
                 ascii::StartsWithIgnoreCase(line, "c:")) &&
                ascii::FindIgnoreCase(line, "application/csta+xml") != std::string_view::npos) {
                cstaBody = true;
            }
            out += MaskForTrace(line);
        } else {
            out += MaskUriPasswords(line);
        }
        out += text.substr(lineEnd, end - lineEnd);
        if (!last) {
            out += '\n';
        }
        start = end + 1;
    }
    return out;
}

// --- list grammar ---

void SipMultipleHeader::ScanContents(zor::sip::LineScanner& scanner) {
    ScanItem(scanner);
    while (scanner.match(",")) {
        ScanItem(scanner);
    }
}

void SipMultipleHeader::PrintContents(SipPrinter& printer) const {
    const unsigned n = GetItemCount();
    for (unsigned i = 0; i < n; ++i) {
        if (i > 0) {
            printer << ", ";
        }
        PrintItem(printer, i);
    }
}

// --- extension header ---

void SipExtensionHeader::ScanContents(zor::sip::LineScanner& scanner) {
    m_sValue = scanner.nextText().ToString();
}

void SipExtensionHeader::PrintContents(SipPrinter& printer) const {
    printer << m_sValue;
}

// --- registry ---

SipHeaderSamples* SipHeaderSamples::m_pHeaderSamples = nullptr;

bool SipHeaderSamples::NameLess::operator()(const char* a, const char* b) const {
    return SipUtils::CompareIgnoreCase(a, b) < 0;
}

namespace {

// Owns the registry for the life of the process; clears the pointer at exit.
struct RegistryHolder {
    SipHeaderSamples samples;
    RegistryHolder() {
        SipHeaderSamples::m_pHeaderSamples = &samples;
        zor::sip::RegisterStandardHeaders(samples);
    }
    ~RegistryHolder() { SipHeaderSamples::m_pHeaderSamples = nullptr; }
};

}  // namespace

SipHeaderSamples& SipHeaderSamples::Instance() {
    // Filled on first use rather than by a static initializer of its own, so
    // a header read during another unit's static initialisation still finds
    // every prototype.
    static RegistryHolder holder;
    return holder.samples;
}

const SipHeader* SipHeaderSamples::FindSample(const char* name) {
    return name != nullptr ? Instance().DoFindSample(name) : nullptr;
}

const SipHeader* SipHeaderSamples::FindSample(std::string_view name) {
    return Instance().DoFindSample(name);
}

void SipHeaderSamples::AddSample(SipHeader* prototype) {
    Instance().DoAddSample(prototype);
}

namespace {

// FNV-1a over the lowered bytes.
constexpr std::uint32_t kHashStart = 2166136261u;
constexpr std::uint32_t kHashFactor = 16777619u;

std::uint32_t HashStep(std::uint32_t hash, char c) {
    return (hash ^ static_cast<unsigned char>(c)) * kHashFactor;
}

}  // namespace

std::size_t SipHeaderSamples::SlotOf(std::string_view lower, std::uint32_t hash) const {
    const std::size_t mask = m_Slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const NameSlot& slot = m_Slots[at];
        if (slot.byLong == nullptr && slot.byCompact == nullptr) {
            return at;
        }
        if (slot.hash == hash && slot.name == lower) {
            return at;
        }
    }
}

const SipHeader* SipHeaderSamples::DoFindSample(std::string_view name) const {
    // No registered name is longer than m_nLongestName: longer ones are not
    // lowered at all.
    const std::size_t n = name.size();
    if (n > m_nLongestName || m_Slots.empty()) {
        return nullptr;
    }
    char buffer[64];
    std::string longer;
    char* lower = buffer;
    if (n > sizeof buffer) {
        longer.resize(n);
        lower = longer.data();
    }
    std::uint32_t hash = kHashStart;
    for (std::size_t i = 0; i < n; ++i) {
        lower[i] = ascii::ToLower(name[i]);
        hash = HashStep(hash, lower[i]);
    }
    const NameSlot& slot = m_Slots[SlotOf(std::string_view(lower, n), hash)];
    return slot.byLong != nullptr ? slot.byLong : slot.byCompact;
}

void SipHeaderSamples::Index(const std::string& name, const SipHeader* sample, bool compact) {
    if ((m_nNames + 1) * 2 > m_Slots.size()) {
        // At most half full: probe sequences stay short.
        std::vector<NameSlot> old(std::max<std::size_t>(64, m_Slots.size() * 2));
        old.swap(m_Slots);
        for (NameSlot& slot : old) {
            if (slot.byLong != nullptr || slot.byCompact != nullptr) {
                const std::uint32_t hash = slot.hash;
                const std::size_t at = SlotOf(slot.name, hash);
                m_Slots[at] = std::move(slot);
            }
        }
    }
    std::uint32_t hash = kHashStart;
    for (const char c : name) {
        hash = HashStep(hash, c);
    }
    NameSlot& slot = m_Slots[SlotOf(name, hash)];
    if (slot.byLong == nullptr && slot.byCompact == nullptr) {
        slot.name = name;
        slot.hash = hash;
        ++m_nNames;
        m_nLongestName = std::max(m_nLongestName, name.size());
    }
    (compact ? slot.byCompact : slot.byLong) = sample;
}

void SipHeaderSamples::DoAddSample(SipHeader* prototype) {
    std::shared_ptr<SipHeader> sample(prototype);
    if (m_LongNames.emplace(sample->GetName(), sample).second) {
        Index(ascii::ToLower(sample->GetName()), sample.get(), false);
    }
    if (const char* compact = sample->GetCompactName()) {
        if (m_CompactNames.emplace(compact, sample).second) {
            Index(ascii::ToLower(compact), sample.get(), true);
        }
    }
}
