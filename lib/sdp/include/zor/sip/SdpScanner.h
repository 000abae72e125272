#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zor/base/RegExp.h"
#include "zor/sip/SdpScannerData.h"

namespace zor::sip {

// The captures of a value read by a hand-written matcher instead of its
// pattern: occurrences of each group in text order, as offsets into the value.
class SdpLineCaptures {
public:
    struct Span {
        std::uint32_t group;
        std::uint32_t offset;
        std::uint32_t length;
    };

    SdpLineCaptures() { m_Spans.reserve(24); }

    void Clear() {
        m_Spans.clear();
        m_Counts.fill(0);
    }
    void Add(std::size_t group, std::size_t offset, std::size_t length) {
        if (group < kIndexedGroups) {
            if (m_Counts[group] == 0) {
                m_First[group] = static_cast<std::uint32_t>(m_Spans.size());
            }
            ++m_Counts[group];
        }
        m_Spans.push_back({static_cast<std::uint32_t>(group), static_cast<std::uint32_t>(offset),
                           static_cast<std::uint32_t>(length)});
    }
    std::size_t Spans(std::size_t group) const {
        return group < kIndexedGroups ? m_Counts[group] : CountSpans(group);
    }
    // Null when the group has no such occurrence.
    const Span* Find(std::size_t group, std::size_t span) const {
        if (group < kIndexedGroups && span == 0) {
            return m_Counts[group] == 0 ? nullptr : &m_Spans[m_First[group]];
        }
        return FindLater(group, span);
    }

private:
    std::size_t CountSpans(std::size_t group) const;
    const Span* FindLater(std::size_t group, std::size_t span) const;

    // Groups whose count and first occurrence are kept beside the list.
    static constexpr std::size_t kIndexedGroups = 16;

    std::vector<Span> m_Spans;
    std::array<std::uint32_t, kIndexedGroups> m_Counts{};
    std::array<std::uint32_t, kIndexedGroups> m_First{};
};

// Reads an SDP body line by line for the SDP readers. Each reader offers
// itself the current line with MatchLine (or ScanLine when the line must be
// there); a line not taken stays current for the next reader.
class SdpScanner : public SdpScannerData {
public:
    explicit SdpScanner(std::string text);
    // Reads `*text` in place, without a copy: it must outlive the scanner.
    explicit SdpScanner(const std::string* text);
    SdpScanner(const SdpScanner&) = delete;
    SdpScanner& operator=(const SdpScanner&) = delete;

    // Reads the next line. A text that is no line ends the readable text; a
    // final line without CR LF or LF still counts as a line.
    void FetchLine();

    // True, and the line consumed, when the current line has letter `type`
    // and `pattern` (when given) matches its whole value. The captures are
    // then in GetValuePattern().
    bool MatchLine(char type, const char* pattern = nullptr) {
        // A line of another letter stays current: most offers end here.
        if (!m_bConsumed && m_cLineType != type) {
            return false;
        }
        return Offer(type, pattern);
    }
    // As MatchLine for a line that must be present: throws
    // SipParsingException (SdpEndOfMessage when nothing could be read,
    // SdpUnexpectedLine otherwise).
    void ScanLine(char type, const char* pattern = nullptr);

    // '?' when no line could be read.
    char GetLineType() const { return m_cLineType; }
    bool IsConsumed() const { return m_bConsumed; }
    const zor::base::SubString& GetValue() const { return m_Value; }
    std::string GetValueText() const { return m_Value.ToString(); }
    const std::string& GetText() const { return *m_pText; }
    // Characters not yet read.
    std::size_t GetRemaining() const { return m_nRemaining; }

    // Text of one occurrence of a capture of the last match; empty when the
    // group took no part.
    std::string Capture(std::size_t group, std::size_t span = 0) const {
        return std::string(CaptureView(group, span));
    }
    std::string_view CaptureView(std::size_t group, std::size_t span = 0) const {
        if (m_bHandCaptures) {
            const SdpLineCaptures::Span* found = m_LineCaptures.Find(group, span);
            return found == nullptr ? std::string_view()
                                    : m_Value.view().substr(found->offset, found->length);
        }
        return PatternCaptureView(group, span);
    }
    std::size_t CaptureSpans(std::size_t group) const {
        return m_bHandCaptures ? m_LineCaptures.Spans(group) : PatternCaptureSpans(group);
    }

    char GetSdpLineType() const override { return m_cLineType; }
    const char* GetSdpLineText() const override;
    const char* GetSdpPattern() const override;

private:
    bool Offer(char type, const char* pattern);
    zor::base::RegExp* PatternFor(const char* pattern);
    std::string_view PatternCaptureView(std::size_t group, std::size_t span) const;
    std::size_t PatternCaptureSpans(std::size_t group) const;

    // Empty when the text is read in place.
    std::string m_sOwnText;
    const std::string* m_pText;
    std::size_t m_nPosition = 0;
    std::size_t m_nRemaining = 0;
    bool m_bConsumed = true;
    char m_cLineType = '?';
    zor::base::SubString m_Value;
    // One matcher per pattern offered, kept for the whole text: a pattern
    // met on many lines (candidates, rtpmaps) keeps its match state instead
    // of building it again on every line.
    struct PatternSlot {
        const char* pattern;
        std::unique_ptr<zor::base::RegExp> regExp;
    };
    std::vector<PatternSlot> m_Patterns;
    // Null until a pattern is run.
    zor::base::RegExp* m_ValuePattern = nullptr;
    // Common patterns are read by hand: their captures are kept here.
    SdpLineCaptures m_LineCaptures;
    bool m_bHandCaptures = false;
    const char* m_pLastPattern = "";
    mutable std::string m_sLineText;
};

}  // namespace zor::sip
