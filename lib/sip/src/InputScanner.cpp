#include "zor/sip/InputScanner.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>

#include <boost/asio/buffer.hpp>

#include "zor/sip/LineScanner.h"
#include "zor/sip/SipParsingException.h"

namespace zor::sip {

namespace {

// Actions of the line assembly.
enum : unsigned char { kNone = 0, kAppend = 1, kSpaceAppend = 2, kDeliver = 3, kDeliverAgain = 4 };
constexpr signed char kError = -1;

// Line storage up to this size is kept for the next line.
constexpr std::size_t kReusedLineCapacity = 4096;

// Bytes that may continue a text run without a table step: not CR, LF, SP,
// HT or NUL. A table: the run loop is the framer's innermost one.
struct RunBytes {
    bool table[256];
    constexpr RunBytes() : table() {
        for (int b = 0; b < 256; ++b) {
            table[b] = b != '\r' && b != '\n' && b != ' ' && b != '\t' && b != '\0';
        }
    }
};
constexpr RunBytes kRunBytes;

bool IsRunByte(char c) {
    return kRunBytes.table[static_cast<unsigned char>(c)];
}

#ifdef __SSE2__
__m128i Load16(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// All ones in the bytes of `v` that are `c`.
__m128i Is(__m128i v, char c) {
    return _mm_cmpeq_epi8(v, _mm_set1_epi8(c));
}
#endif

// How many of the bytes are run bytes, from the first on.
std::size_t RunLength(const char* data, std::size_t length) {
    std::size_t n = 0;
#ifdef __SSE2__
    // Sixteen bytes at a time while they are all run bytes.
    for (; n + 16 <= length; n += 16) {
        const __m128i v = Load16(data + n);
        const __m128i stop = _mm_or_si128(_mm_or_si128(Is(v, '\r'), Is(v, '\n')),
                                          _mm_or_si128(_mm_or_si128(Is(v, ' '), Is(v, '\t')),
                                                       Is(v, '\0')));
        const int mask = _mm_movemask_epi8(stop);
        if (mask != 0) {
            return n + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        }
    }
#endif
    while (n < length && IsRunByte(data[n])) {
        ++n;
    }
    return n;
}

// The length of a line at the start of `data` that the byte steps of MULTI
// would assemble unchanged: it starts with a run byte, holds run bytes and
// single SPs between them, and ends at CR LF followed by a byte other than
// SP and HT (no fold) or NUL (skipped before a fold) within `length`. 0 for
// any other line.
std::size_t PlainLineLength(const char* data, std::size_t length) {
    if (length == 0 || !IsRunByte(data[0])) {
        return 0;
    }
    std::size_t n = 0;
    bool lastSpace = false;
#ifdef __SSE2__
    for (; n + 16 <= length; n += 16) {
        const __m128i v = Load16(data + n);
        const auto stops = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(Is(v, '\r'), Is(v, '\n')),
                                           _mm_or_si128(Is(v, '\t'), Is(v, '\0')))));
        auto spaces = static_cast<unsigned>(_mm_movemask_epi8(Is(v, ' ')));
        if (stops != 0) {
            // Only the bytes before the first stop belong to the line.
            spaces &= (stops & (0u - stops)) - 1;
        }
        if ((spaces & (spaces << 1)) != 0 || (lastSpace && (spaces & 1) != 0)) {
            return 0;
        }
        if (stops != 0) {
            n += static_cast<std::size_t>(__builtin_ctz(stops));
            break;
        }
        lastSpace = (spaces & 0x8000) != 0;
    }
#endif
    for (; n < length; ++n) {
        const char c = data[n];
        if (c == ' ') {
            if (lastSpace) {
                return 0;
            }
            lastSpace = true;
        } else if (c == '\r' || c == '\n' || c == '\t' || c == '\0') {
            break;
        } else {
            lastSpace = false;
        }
    }
    if (n + 2 >= length || data[n - 1] == ' ' || data[n] != '\r' || data[n + 1] != '\n' ||
        data[n + 2] == ' ' || data[n + 2] == '\t' || data[n + 2] == '\0') {
        return 0;
    }
    return n;
}

}  // namespace

// [SINGLE, MULTI][state][CR, LF, SP/HT, end, other]
const signed char InputScanner::g_nNextState[2][7][5] = {
    {
        {0, 0, 0, 0, 1},
        {2, 2, 2, 0, 1},
        {2, 2, 2, 0, 1},
        {kError, kError, kError, kError, kError},
        {kError, kError, kError, kError, kError},
        {kError, kError, kError, kError, kError},
        {kError, kError, kError, kError, kError},
    },
    {
        {3, 0, kError, 0, 1},
        {4, 5, 2, kError, 1},
        {4, 5, 2, kError, 1},
        {0, 0, kError, 0, 0},
        {0, 6, 2, 0, 0},
        {0, 0, 2, 0, 0},
        {0, 0, 2, 0, 0},
    },
};

const unsigned char InputScanner::g_nAction[2][7][5] = {
    {
        {kNone, kNone, kNone, kDeliver, kAppend},
        {kNone, kNone, kNone, kDeliver, kAppend},
        {kNone, kNone, kNone, kDeliver, kSpaceAppend},
        {kNone, kNone, kNone, kNone, kNone},
        {kNone, kNone, kNone, kNone, kNone},
        {kNone, kNone, kNone, kNone, kNone},
        {kNone, kNone, kNone, kNone, kNone},
    },
    {
        {kNone, kDeliver, kNone, kNone, kAppend},
        {kNone, kNone, kNone, kNone, kAppend},
        {kNone, kNone, kNone, kNone, kSpaceAppend},
        {kDeliverAgain, kDeliver, kNone, kDeliver, kDeliverAgain},
        {kDeliverAgain, kNone, kNone, kDeliver, kDeliverAgain},
        {kDeliverAgain, kDeliverAgain, kNone, kDeliver, kDeliverAgain},
        {kDeliverAgain, kDeliverAgain, kNone, kDeliver, kDeliverAgain},
    },
};

InputScanner::InputScanner(ScannerCallback* callback) : m_pCallback(callback) {}

InputScanner::~InputScanner() = default;

InputScanner::CharClass InputScanner::getCharClass(char c) {
    switch (c) {
        case '\r':
            return CR;
        case '\n':
            return LF;
        case ' ':
        case '\t':
            return WSP;
        default:
            return OTHER;
    }
}

void InputScanner::reset() {
    if (m_bInBufferedStep) {
        // Bytes of the buffer after the line being delivered are input not
        // yet scanned: they are scanned as new input once the callback is
        // done, as unbuffered input would be.
        const std::size_t from = std::min(m_nResume, m_Data.size());
        m_sPending.assign(m_Data.begin() + static_cast<std::ptrdiff_t>(from), m_Data.end());
        m_bInBufferedStep = false;
    }
    m_nMode = MULTI;
    m_nLineCount = 0;
    m_sLine.clear();
    m_nState = 0;
    m_bBuffering = false;
    m_sDelimiter.clear();
    m_Data.clear();
    m_nPartStart.reset();
    m_nCandidate = std::string::npos;
    m_sPartData.clear();
    m_bPartFinished = false;
    m_bLineTooLong = false;
    m_nScan = 0;
    ++m_nGeneration;
}

void InputScanner::setDataParsingParam(const char* delimiter) {
    m_sDelimiter = delimiter ? delimiter : "";
    m_bBuffering = false;
    m_nPartStart.reset();
    m_nCandidate = std::string::npos;
}

std::string InputScanner::extract_part_payload(std::size_t n) {
    n = std::min(n, m_Data.size());
    std::string out(m_Data.begin(), m_Data.begin() + static_cast<std::ptrdiff_t>(n));
    m_Data.erase(m_Data.begin(), m_Data.begin() + static_cast<std::ptrdiff_t>(n));
    // Keep the positions of a buffered scan inside the shortened buffer.
    auto shift = [n](std::size_t& v) { v = v >= n ? v - n : 0; };
    shift(m_nScan);
    shift(m_nResume);
    shift(m_nSearchFrom);
    if (m_nPartStart) {
        shift(*m_nPartStart);
    }
    m_nCandidate = std::string::npos;
    return out;
}

void InputScanner::appendToLine(char c) {
    if (m_bLineTooLong) {
        return;
    }
    if (m_nMaxLineLength != 0 && m_sLine.size() >= m_nMaxLineLength) {
        m_bLineTooLong = true;
        m_pCallback->onException(
            SipParsingException(SipParsingException::IncorrectEndOfLine, *this));
        m_sLine.clear();
        m_nState = 0;
        return;
    }
    m_sLine += c;
}

// Inline (used in this file only): it runs once per word of the input.
inline std::size_t InputScanner::appendRun(const char* data, std::size_t length) {
    // Inside text (state 1) an ordinary byte only appends and stays in
    // state 1, so a run of them is appended at once.
    if (m_nState != 1 || m_bLineTooLong) {
        return 0;
    }
    const std::size_t n = RunLength(data, length);
    if (m_nMaxLineLength != 0 && m_sLine.size() + n > m_nMaxLineLength) {
        // The byte steps report the overflow.
        return 0;
    }
    m_sLine.append(data, n);
    return n;
}

void InputScanner::reportLineError() {
    m_nState = 0;
    if (m_bInBufferedStep && m_nResume == std::string::npos) {
        // The byte is dropped; a reset resumes after it.
        m_nResume = m_nScan + 1;
    }
    const unsigned generation = m_nGeneration;
    m_pCallback->onException(SipParsingException(SipParsingException::IncorrectEndOfLine, *this));
    if (generation == m_nGeneration) {
        m_sLine.clear();
    }
}

void InputScanner::step(char c, CharClass cls) {
    m_bAgain = false;
    const int table = m_nMode == SINGLE ? 0 : 1;
    const signed char next = g_nNextState[table][m_nState][cls];
    if (next < 0) {
        reportLineError();
        return;
    }
    const unsigned char action = g_nAction[table][m_nState][cls];
    m_nState = next;
    switch (action) {
        case kAppend:
            appendToLine(c);
            break;
        case kSpaceAppend:
            appendToLine(' ');
            appendToLine(c);
            break;
        case kDeliver:
            deliverLine();
            break;
        case kDeliverAgain:
            m_bAgain = true;
            deliverLine();
            break;
        default:
            break;
    }
}

void InputScanner::onNextChar(char c, CharClass cls) {
    step(c, cls);
    if (m_bAgain) {
        m_bAgain = false;
        onInput(&c, 1);
    }
}

void InputScanner::deliverLine() {
    const bool closing = !m_sDelimiter.empty() && m_sLine.size() == m_sDelimiter.size() + 2 &&
                         m_sLine.compare(0, m_sDelimiter.size(), m_sDelimiter) == 0 &&
                         m_sLine.compare(m_sDelimiter.size(), 2, "--") == 0;
    LineScanner scanner(std::move(m_sLine), this);
    m_sLine.clear();
    if (m_bInBufferedStep && m_nResume == std::string::npos) {
        m_nResume = m_nScan + (m_bAgain ? 0 : 1);
    }
    const unsigned generation = m_nGeneration;
    m_pCallback->onNewLine(scanner);
    if (m_sLine.empty() && scanner.GetLine().capacity() <= kReusedLineCapacity) {
        // The next line is assembled in this one's storage: no allocation
        // for it while it grows.
        m_sLine = scanner.TakeLine();
        m_sLine.clear();
    }
    if (generation != m_nGeneration) {
        return;
    }
    ++m_nLineCount;
    if (closing && !m_sDelimiter.empty()) {
        finishMultipart();
    }
}

void InputScanner::finishMultipart() {
    m_nState = 0;
    m_sLine.clear();
    if (m_bBuffering) {
        // The body's bytes go; what follows the closing line stays at the
        // front of the buffer and is scanned as new input.
        const std::size_t from = std::min(m_nResume, m_Data.size());
        m_Data.erase(m_Data.begin(), m_Data.begin() + static_cast<std::ptrdiff_t>(from));
        m_nScan = 0;
    }
    m_bBuffering = false;
    m_sDelimiter.clear();
    m_nPartStart.reset();
    m_nCandidate = std::string::npos;
}

void InputScanner::onInput(const boost::asio::const_buffer& buffer) {
    m_bSkipNul = true;
    const char* data = static_cast<const char*>(buffer.data());
    const std::size_t length = buffer.size();
    if (m_bLineTooLong) {
        return;
    }
    if (m_bBuffering) {
        m_Data.insert(m_Data.end(), data, data + length);
        runBuffered();
    } else {
        runPlain(data, length);
    }
    drain();
    deliverPendingClose();
}

void InputScanner::onInput(const char* data, std::size_t length) {
    m_bSkipNul = false;
    if (m_bLineTooLong || data == nullptr) {
        return;
    }
    if (m_bBuffering) {
        m_Data.insert(m_Data.end(), data, data + length);
        runBuffered();
    } else {
        runPlain(data, length);
    }
    drain();
    deliverPendingClose();
    m_bSkipNul = true;
}

void InputScanner::onEndOfInput() {
    if (m_bLineTooLong || m_nMode == DATA) {
        return;
    }
    m_bInBufferedStep = m_bBuffering;
    m_nResume = m_Data.size();
    step('\0', END);
    m_bInBufferedStep = false;
    drain();
}

void InputScanner::deliverPendingClose() {
    if (m_bLineTooLong || m_nMode != MULTI || m_sDelimiter.empty() || m_nState == 0 ||
        m_sLine.size() != m_sDelimiter.size() + 2 ||
        m_sLine.compare(0, m_sDelimiter.size(), m_sDelimiter) != 0 ||
        m_sLine.compare(m_sDelimiter.size(), 2, "--") != 0) {
        return;
    }
    m_nState = 0;
    m_bAgain = false;
    m_bInBufferedStep = m_bBuffering;
    m_nResume = m_Data.size();
    deliverLine();
    m_bInBufferedStep = false;
    drain();
}

void InputScanner::runPlain(const char* data, std::size_t length) {
    std::size_t i = 0;
    while (i < length && !m_bLineTooLong) {
        switch (m_nMode) {
            case SINGLE:
            case MULTI: {
                if (m_nState == 0 && m_nMode == MULTI && m_sLine.empty()) {
                    // A whole line the byte steps would not change: copied at
                    // once, and delivered as the steps do at the next line's
                    // first byte, which is then read in state 0.
                    const std::size_t n = PlainLineLength(data + i, length - i);
                    if (n != 0 && (m_nMaxLineLength == 0 || n <= m_nMaxLineLength)) {
                        m_sLine.assign(data + i, n);
                        i += n + 2;
                        m_bAgain = true;
                        deliverLine();
                        m_bAgain = false;
                        break;
                    }
                }
                if (const std::size_t run = appendRun(data + i, length - i)) {
                    i += run;
                    break;
                }
                const char c = data[i];
                if (c == '\0' && m_bSkipNul) {
                    ++i;
                    break;
                }
                // The table steps of white space inside text, done in place
                // (both tables: SP/HT leads from text to state 2, the next
                // ordinary byte appends one SP and itself).
                if ((c == ' ' || c == '\t') && (m_nState == 1 || m_nState == 2)) {
                    m_bAgain = false;
                    m_nState = 2;
                    ++i;
                    break;
                }
                if (m_nState == 2 && IsRunByte(c) &&
                    (m_nMaxLineLength == 0 || m_sLine.size() < m_nMaxLineLength)) {
                    // The SP here; the byte goes with the run that follows.
                    m_bAgain = false;
                    m_sLine.push_back(' ');
                    m_nState = 1;
                    break;
                }
                step(c, getCharClass(c));
                if (!m_bAgain) {
                    ++i;
                }
                break;
            }
            case DATA:
                m_Data.insert(m_Data.end(), data + i, data + length);
                m_pCallback->onMoreData();
                return;
            case MULTIPART_DATA:
            case PART_DATA:
                if (m_nMode == MULTIPART_DATA) {
                    m_nMode = MULTI;
                }
                m_bBuffering = true;
                m_nScan = m_Data.size();
                m_Data.insert(m_Data.end(), data + i, data + length);
                runBuffered();
                return;
            default:
                // No mode of ours: the rest of the input is dropped.
                return;
        }
    }
}

void InputScanner::runBuffered() {
    while (!m_bLineTooLong) {
        if (!m_bBuffering) {
            // Buffering ended (closing line, or the owner's reset): what
            // follows is scanned as new input by drain().
            return;
        }
        switch (m_nMode) {
            case MULTIPART_DATA:
                m_nMode = MULTI;
                break;
            case SINGLE:
            case MULTI: {
                if (m_nScan >= m_Data.size()) {
                    return;
                }
                if (const std::size_t run =
                        appendRun(m_Data.data() + m_nScan, m_Data.size() - m_nScan)) {
                    m_nScan += run;
                    break;
                }
                const char c = m_Data[m_nScan];
                if (c == '\0' && m_bSkipNul) {
                    ++m_nScan;
                    break;
                }
                const unsigned generation = m_nGeneration;
                m_bInBufferedStep = true;
                m_nResume = std::string::npos;
                step(c, getCharClass(c));
                m_bInBufferedStep = false;
                if (generation != m_nGeneration || !m_bBuffering) {
                    return;
                }
                if (!m_bAgain) {
                    ++m_nScan;
                }
                break;
            }
            case PART_DATA: {
                if (!m_nPartStart) {
                    m_nPartStart = std::min(m_nScan, m_Data.size());
                    m_nSearchFrom = *m_nPartStart;
                    m_nCandidate = std::string::npos;
                }
                const std::size_t end = findPartEnd();
                const unsigned generation = m_nGeneration;
                if (end == std::string::npos) {
                    m_bInBufferedStep = true;
                    m_nResume = m_Data.size();
                    m_pCallback->onMoreData();
                    m_bInBufferedStep = false;
                    return;
                }
                const std::size_t start = std::min(*m_nPartStart, end);
                m_sPartData.assign(m_Data.begin() + static_cast<std::ptrdiff_t>(start),
                                   m_Data.begin() + static_cast<std::ptrdiff_t>(end));
                m_bPartFinished = true;
                m_bInBufferedStep = true;
                m_nResume = end;
                m_pCallback->onMoreData();
                m_bInBufferedStep = false;
                if (generation != m_nGeneration) {
                    return;
                }
                m_sPartData.clear();
                m_bPartFinished = false;
                m_nPartStart.reset();
                m_nCandidate = std::string::npos;
                if (m_nMode == PART_DATA) {
                    m_nMode = MULTI;
                }
                // The delimiter line is scanned as a line.
                m_nScan = std::min(end, m_Data.size());
                break;
            }
            case DATA: {
                // A body inside a buffered body: the unscanned rest is data.
                m_bBuffering = false;
                const std::size_t from = std::min(m_nScan, m_Data.size());
                m_Data.erase(m_Data.begin(), m_Data.begin() + static_cast<std::ptrdiff_t>(from));
                m_nScan = 0;
                m_pCallback->onMoreData();
                return;
            }
            default:
                return;
        }
    }
}

std::size_t InputScanner::findPartEnd() {
    // The needle is CR LF and the delimiter; NUL bytes in the buffer are
    // skipped. A delimiter comes from a header line, which holds neither CR
    // nor NUL, so partial matches never overlap and one pass is linear.
    const std::size_t needleLength = 2 + m_sDelimiter.size();
    auto needleAt = [&](std::size_t k) -> char {
        return k == 0 ? '\r' : k == 1 ? '\n' : m_sDelimiter[k - 2];
    };
    const std::size_t size = m_Data.size();
    for (;;) {
        if (m_nCandidate == std::string::npos) {
            std::size_t p = m_nSearchFrom;
            while (p < size && m_Data[p] != '\r') {
                ++p;
            }
            m_nSearchFrom = p;
            if (p == size) {
                return std::string::npos;
            }
            m_nCandidate = p;
            m_nCandidatePos = p + 1;
            m_nCandidateMatched = 1;
        }
        while (m_nCandidateMatched < needleLength && m_nCandidatePos < size) {
            const char c = m_Data[m_nCandidatePos];
            if (c == '\0') {
                ++m_nCandidatePos;
                continue;
            }
            if (c != needleAt(m_nCandidateMatched)) {
                break;
            }
            ++m_nCandidatePos;
            ++m_nCandidateMatched;
        }
        if (m_nCandidateMatched == needleLength) {
            const std::size_t found = m_nCandidate;
            m_nCandidate = std::string::npos;
            m_nSearchFrom = found + 1;
            return found;
        }
        if (m_nCandidatePos >= size) {
            // Undecided until more bytes arrive.
            return std::string::npos;
        }
        // Mismatch: the next candidate CR cannot lie inside the matched
        // span (see above), except at the mismatching byte itself.
        m_nSearchFrom = m_nCandidatePos;
        m_nCandidate = std::string::npos;
    }
}

void InputScanner::drain() {
    while (!m_bLineTooLong && !m_bBuffering) {
        if (!m_sPending.empty()) {
            std::string pending;
            pending.swap(m_sPending);
            runPlain(pending.data(), pending.size());
            continue;
        }
        if (isLineMode() && !m_Data.empty()) {
            std::vector<char> tail;
            tail.swap(m_Data);
            runPlain(tail.data(), tail.size());
            continue;
        }
        return;
    }
}

}  // namespace zor::sip
