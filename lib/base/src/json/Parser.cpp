#include "Parser.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

#include "ReleaseBatch.h"
#include "zor/base/Ascii.h"
#include "zor/base/json/Reader.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOR_JSON_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZOR_JSON_ASAN 1
#endif
#ifdef ZOR_JSON_ASAN
#include <sanitizer/asan_interface.h>
#define ZOR_JSON_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ZOR_JSON_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ZOR_JSON_POISON(p, n) ((void)(p), (void)(n))
#define ZOR_JSON_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace zor::base::json {

namespace {

using Type = ValueImpl::Type;

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

inline bool isIdentifierStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

inline bool isIdentifierPart(char c) {
    return isIdentifierStart(c) || isDigit(c);
}

inline int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Whether a decimal number whose conversion is out of range is huge (rather
// than tiny): the decimal exponent of its first significant digit is positive.
bool decimalIsHuge(const char* begin, const char* end) {
    const char* p = begin;
    if (p < end && *p == '-') {
        ++p;
    }
    std::int64_t leading = 0;  // exponent of the first significant digit, before the exponent part
    bool found = false;
    std::int64_t intDigits = 0;
    for (; p < end && isDigit(*p); ++p) {
        if (found || *p != '0') {
            found = true;
            ++intDigits;
        }
    }
    if (found) {
        leading = intDigits - 1;
    } else if (p < end && *p == '.') {
        ++p;
        std::int64_t zeros = 0;
        for (; p < end && *p == '0'; ++p) {
            ++zeros;
        }
        leading = -(zeros + 1);
    }
    while (p < end && (isDigit(*p) || *p == '.')) {
        ++p;
    }
    std::int64_t exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-')) {
            negative = *p == '-';
            ++p;
        }
        for (; p < end && isDigit(*p); ++p) {
            if (exponent < 1000000000) {
                exponent = exponent * 10 + (*p - '0');
            }
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    return leading + exponent > 0;
}

// Decimal text to the nearest double, whatever the locale. Beyond the range
// of doubles: the largest finite one (so that the value prints as a number
// and reads back), or zero.
double toDouble(const char* begin, const char* end) {
    double value = 0.0;
    auto result = std::from_chars(begin, end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        value = decimalIsHuge(begin, end) ? DBL_MAX : 0.0;
        if (*begin == '-') {
            value = -value;
        }
    }
    return value;
}

// The first position from p on that holds a quote, a backslash or a control
// byte, or size. Eight bytes at a time: in each test the lowest flagged byte
// is a true match (a false flag only follows a true one), so the lowest flag
// of all three is the answer.
std::size_t plainEnd(const char* text, std::size_t p, std::size_t size) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ull;
        constexpr std::uint64_t kHighs = 0x8080808080808080ull;
        for (; p + 8 <= size; p += 8) {
            std::uint64_t word;
            std::memcpy(&word, text + p, 8);
            const std::uint64_t quote = word ^ (kOnes * '"');
            const std::uint64_t backslash = word ^ (kOnes * '\\');
            const std::uint64_t flags =
                (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                 ((word - kOnes * 0x20) & ~word)) &
                kHighs;
            if (flags != 0) {
                return p + static_cast<std::size_t>(std::countr_zero(flags) >> 3);
            }
        }
    }
    for (; p < size; ++p) {
        auto c = static_cast<unsigned char>(text[p]);
        if (c == '"' || c == '\\' || c < 0x20) {
            break;
        }
    }
    return p;
}

// Matches a keyword whose letters may each be in either case.
bool matchesKeyword(std::string_view text, std::size_t pos, std::string_view lower) {
    return ascii::StartsWithIgnoreCase(text.substr(pos), lower);
}

}  // namespace

// The nodes of one read are made in blocks of this arena: making one is a
// pointer bump, they lie in reading order, and releasing one costs the heap
// nothing. Each node holds a count on the arena, as does the parser while it
// reads; the blocks go when the last count does, on whatever thread that is.
// A node that outlives the rest of its tree keeps the blocks alive. Under
// AddressSanitizer, memory that is not a live node stays poisoned.
class NodeArena {
public:
    NodeArena() = default;
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    // Memory that takes no count: it goes with the arena.
    void* allocateBytes(std::size_t size) {
        size = (size + kAlignment - 1) & ~(kAlignment - 1);
        if (static_cast<std::size_t>(m_end - m_cursor) < size) {
            grow(size);
        }
        void* memory = m_cursor;
        m_cursor += size;
        ZOR_JSON_UNPOISON(memory, size);
        return memory;
    }

    // Whether the read is still making nodes (only its thread makes them).
    bool reading() const { return m_reading; }

    void* allocate(std::size_t size) {
        void* memory = allocateBytes(size);
        // Counts are taken from the shared count in batches: one atomic
        // operation per kCountBatch nodes instead of one per node.
        if (m_reserved == 0) {
            m_live.fetch_add(kCountBatch, std::memory_order_relaxed);
            m_reserved = kCountBatch;
        }
        --m_reserved;
        return memory;
    }

    // The reader is done making nodes: hands back the unused counts and the
    // reader's own.
    void finish() {
        m_reading = false;
        const std::size_t unused = m_reserved + 1;
        m_reserved = 0;
        if (m_live.fetch_sub(unused, std::memory_order_acq_rel) == unused) {
            delete this;
        }
    }

    void release(void* memory, std::size_t size) {
        ZOR_JSON_POISON(memory, size);
        if (!ReleaseBatch::take(this)) {
            release(1);
        }
    }

    void release(std::size_t counts) {
        if (m_live.fetch_sub(counts, std::memory_order_acq_rel) == counts) {
            delete this;
        }
    }

private:
    static constexpr std::size_t kAlignment = 16;
    static constexpr std::size_t kFirstBlock = 4096;
    // Below the C library's default mmap threshold: big blocks would be
    // mapped and faulted in afresh by every read.
    static constexpr std::size_t kLargestBlock = 64 << 10;
    static constexpr std::size_t kCountBatch = 256;

    struct alignas(kAlignment) Block {
        Block* next;
        std::size_t size;
    };

    // Blocks of arenas that went on this thread, for the next reads, the
    // last one taken back handed out first: handing a document's blocks back
    // to the C library costs a heap call per block, and for a big document
    // the heap is trimmed and the next read faults the pages in again. The
    // cache is plain data; a closer empties it when the thread ends, after
    // which blocks go straight back.
    struct BlockCache {
        static constexpr std::size_t kMaxBlocks = 32;
        Block* blocks;
        std::size_t count;
        bool closed;
    };
    struct CacheCloser {
        ~CacheCloser() {
            BlockCache& cache = t_cache;
            cache.closed = true;
            while (cache.blocks) {
                Block* next = cache.blocks->next;
                ZOR_JSON_UNPOISON(cache.blocks, cache.blocks->size);
                ::operator delete(cache.blocks);
                cache.blocks = next;
            }
            cache.count = 0;
        }
    };
    static inline constinit thread_local BlockCache t_cache{};
    static inline thread_local CacheCloser t_closer;

    ~NodeArena() {
        BlockCache& cache = t_cache;
        while (m_blocks) {
            Block* next = m_blocks->next;
            if (m_blocks->size <= kLargestBlock && !cache.closed &&
                cache.count < BlockCache::kMaxBlocks) {
                if (cache.count == 0) {
                    static_cast<void>(&t_closer);  // arms the closer of this thread
                }
                m_blocks->next = cache.blocks;
                cache.blocks = m_blocks;
                ++cache.count;
            } else {
                ZOR_JSON_UNPOISON(m_blocks, m_blocks->size);
                ::operator delete(m_blocks);
            }
            m_blocks = next;
        }
    }

    void grow(std::size_t size) {
        std::size_t bytes = std::max(m_nextBlock, size + sizeof(Block));
        m_nextBlock = std::min(m_nextBlock * 2, kLargestBlock);
        Block* block;
        BlockCache& cache = t_cache;
        if (cache.blocks != nullptr && cache.blocks->size >= size + sizeof(Block)) {
            block = cache.blocks;
            cache.blocks = block->next;
            --cache.count;
            bytes = block->size;
        } else {
            block = static_cast<Block*>(::operator new(bytes));
        }
        block->next = m_blocks;
        block->size = bytes;
        m_blocks = block;
        m_cursor = reinterpret_cast<char*>(block) + sizeof(Block);
        m_end = reinterpret_cast<char*>(block) + bytes;
        ZOR_JSON_POISON(m_cursor, static_cast<std::size_t>(m_end - m_cursor));
    }

    std::atomic<std::size_t> m_live{1};
    bool m_reading = true;       // written by the reader's thread before any node is handed out
    std::size_t m_reserved = 0;  // counts taken for nodes not made yet (reader's thread only)
    Block* m_blocks = nullptr;
    char* m_cursor = nullptr;
    char* m_end = nullptr;
    std::size_t m_nextBlock = kFirstBlock;
};

namespace {

// Ahead of each list block: where it came from.
constexpr std::size_t kListHeader = 16;
constexpr std::uintptr_t kHeapList = 0;
constexpr std::uintptr_t kArenaList = 1;

}  // namespace

void* allocateList(NodeArena* arena, std::size_t bytes) {
    char* block;
    std::uintptr_t origin;
    if (arena != nullptr && arena->reading()) {
        block = static_cast<char*>(arena->allocateBytes(bytes + kListHeader));
        origin = kArenaList;
    } else {
        block = static_cast<char*>(::operator new(bytes + kListHeader));
        origin = kHeapList;
    }
    std::memcpy(block, &origin, sizeof origin);
    return block + kListHeader;
}

void deallocateList(void* memory, std::size_t bytes) noexcept {
    char* block = static_cast<char*>(memory) - kListHeader;
    std::uintptr_t origin;
    std::memcpy(&origin, block, sizeof origin);
    if (origin == kHeapList) {
        ::operator delete(block);
    } else {
        // Arena memory goes with the arena.
        ZOR_JSON_POISON(block, bytes + kListHeader);
    }
}

ReleaseBatch::~ReleaseBatch() {
    if (m_open) {
        t_open = nullptr;
        if (m_arena != nullptr) {
            m_arena->release(m_count);
        }
    }
}

namespace {

template <class T>
class ArenaAllocator {
public:
    using value_type = T;

    explicit ArenaAllocator(NodeArena* arena) noexcept : m_arena(arena) {}
    template <class U>
    ArenaAllocator(const ArenaAllocator<U>& other) noexcept : m_arena(other.arena()) {}

    T* allocate(std::size_t n) { return static_cast<T*>(m_arena->allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { m_arena->release(p, n * sizeof(T)); }
    NodeArena* arena() const noexcept { return m_arena; }

    friend bool operator==(const ArenaAllocator& a, const ArenaAllocator& b) {
        return a.m_arena == b.m_arena;
    }

private:
    NodeArena* m_arena;
};

}  // namespace

template <class... Args>
ValueImplPtr Parser::makeNode(Args&&... args) {
    return std::allocate_shared<ValueImpl>(ArenaAllocator<ValueImpl>(m_arena),
                                           std::forward<Args>(args)...);
}

struct Parser::Frame {
    ValueImpl* node;
    bool isObject;
    bool direct;          // members go straight into the node (a big object)
    std::string comment;  // the current comment: for the next property or element object
};

Parser::~Parser() = default;

void Parser::record(ErrorLog::ErrorCode code, std::size_t pos) {
    auto position = static_cast<std::int32_t>(
        std::min<std::size_t>(pos, std::numeric_limits<std::int32_t>::max()));
    if (m_line < 0) {
        m_log.addShared(code, m_line, position, nullptr);
        return;
    }
    if (!m_lineContext) {
        m_lineContext = std::make_shared<const std::string>(m_text);
    }
    m_log.addShared(code, m_line, position, m_lineContext);
}

bool Parser::fetch() {
    if (m_final) {
        return false;
    }
    if (!fill()) {
        // The last block stays in place: the current line may still point
        // into it.
        m_final = true;
        return false;
    }
    m_offset = 0;
    return true;
}

bool Parser::moreInput() {
    return m_offset < m_size || fetch();
}

void Parser::nextLine() {
    ++m_line;
    m_pos = 0;
    m_mark = 0;
    m_lineContext.reset();
    m_text = {};
    bool stored = false;
    bool carriageReturnAlone = false;
    for (;;) {
        if (m_offset == m_size) {
            if (m_final) {
                break;
            }
            if (!stored) {
                m_lineStore.assign(m_text);
                stored = true;
            }
            if (!fetch()) {
                break;
            }
        }
        const char* begin = m_data + m_offset;
        std::size_t available = m_size - m_offset;
        const char* lf = static_cast<const char*>(std::memchr(begin, '\n', available));
        std::size_t length = lf ? static_cast<std::size_t>(lf - begin) : available;
        const char* cr = static_cast<const char*>(std::memchr(begin, '\r', length));
        if (cr) {
            length = static_cast<std::size_t>(cr - begin);
        }
        if (stored) {
            m_lineStore.append(begin, length);
        } else {
            m_text = std::string_view(begin, length);
        }
        m_offset += length;
        if (cr) {
            ++m_offset;
            if (m_offset == m_size) {
                if (m_final) {
                    break;  // a carriage return that ends the input ends the line
                }
                if (!stored) {
                    m_lineStore.assign(m_text);
                    stored = true;
                }
                if (!fetch()) {
                    break;
                }
            }
            if (m_data[m_offset] == '\n') {
                ++m_offset;
            } else {
                carriageReturnAlone = true;
            }
            break;
        }
        if (lf) {
            ++m_offset;
            break;
        }
    }
    if (stored) {
        m_text = m_lineStore;
    }
    if (carriageReturnAlone) {
        record(ErrorLog::MissingLf, 0);
    }
}

// The comment gathered by the last skip into target; m_pending is left with
// target's old text.
inline void Parser::takePending(std::string& target) {
    if (!target.empty() || !m_pending.empty()) {
        target.swap(m_pending);
    }
}

inline void Parser::skip() {
    m_pending.clear();
    const std::size_t size = m_text.size();
    std::size_t p = m_pos;
    while (p < size && (m_text[p] == ' ' || m_text[p] == '\t')) {
        ++p;
    }
    m_pos = p;
    if (p < size && m_text[p] != '/') {
        m_mark = p;
        return;
    }
    skipSlow();
}

// Passes over blanks, line ends and comments up to the first byte of the
// next token, gathering comment text into m_pending:
// - "//" comments on consecutive lines join with a line feed; blanks right
//   after "//" are dropped;
// - a block comment replaces what was gathered before it; blanks after "/*"
//   and at the start of each continuation line are dropped, the blanks before
//   "*/" are kept.
void Parser::skipSlow() {
    enum class State { Between, Slash, LineBlanks, LineText, BlockBlanks, BlockText, Star };
    State state = State::Between;
    bool afterLineComment = false;  // the previous line ended inside a "//" comment
    for (;;) {
        const std::size_t size = m_text.size();
        while (m_pos < size) {
            const char c = m_text[m_pos];
            switch (state) {
                case State::Between:
                    if (c == ' ' || c == '\t') {
                        ++m_pos;
                    } else if (c == '/') {
                        ++m_pos;
                        state = State::Slash;
                    } else {
                        m_mark = m_pos;
                        return;
                    }
                    break;
                case State::Slash:
                    if (c == '/') {
                        ++m_pos;
                        if (afterLineComment) {
                            m_pending += '\n';
                        } else {
                            m_pending.clear();
                        }
                        state = State::LineBlanks;
                    } else if (c == '*') {
                        ++m_pos;
                        m_pending.clear();
                        state = State::BlockBlanks;
                    } else {
                        // Not a comment: the token starts at the "/".
                        --m_pos;
                        m_mark = m_pos;
                        return;
                    }
                    break;
                case State::LineBlanks:
                    if (c == ' ' || c == '\t') {
                        ++m_pos;
                        break;
                    }
                    state = State::LineText;
                    [[fallthrough]];
                case State::LineText:
                    m_pending.append(m_text.substr(m_pos));
                    m_pos = size;
                    break;
                case State::BlockBlanks:
                    if (c == ' ' || c == '\t') {
                        ++m_pos;
                        break;
                    }
                    if (c == '*') {
                        ++m_pos;
                        state = State::Star;
                        break;
                    }
                    state = State::BlockText;
                    [[fallthrough]];
                case State::BlockText: {
                    const char* begin = m_text.data() + m_pos;
                    const char* star =
                        static_cast<const char*>(std::memchr(begin, '*', size - m_pos));
                    std::size_t length =
                        star ? static_cast<std::size_t>(star - begin) : size - m_pos;
                    m_pending.append(begin, length);
                    m_pos += length;
                    if (star) {
                        ++m_pos;
                        state = State::Star;
                    }
                    break;
                }
                case State::Star:
                    ++m_pos;
                    if (c == '/') {
                        state = State::Between;
                    } else if (c == '*') {
                        m_pending += '*';
                    } else {
                        m_pending += '*';
                        m_pending += c;
                        state = State::BlockText;
                    }
                    break;
            }
        }

        // End of the line.
        m_mark = m_pos;
        bool endedInLineComment = false;
        switch (state) {
            case State::Between:
                break;
            case State::Slash:
                record(ErrorLog::MalformedComment, size);
                state = State::Between;
                break;
            case State::LineBlanks:
            case State::LineText:
                endedInLineComment = true;
                state = State::Between;
                break;
            case State::BlockBlanks:
            case State::BlockText:
                m_pending += '\n';
                state = State::BlockBlanks;
                break;
            case State::Star:
                m_pending += "*\n";
                state = State::BlockBlanks;
                break;
        }
        afterLineComment = endedInLineComment;
        if (!moreInput()) {
            if (state != State::Between) {
                record(ErrorLog::MalformedComment, m_text.size());
            }
            return;
        }
        nextLine();
    }
}

Object Parser::parse() {
    struct ArenaHold {
        NodeArena*& arena;
        explicit ArenaHold(NodeArena*& a) : arena(a) { arena = new NodeArena; }
        ~ArenaHold() {
            arena->finish();
            arena = nullptr;
        }
    } hold(m_arena);
    m_line = -1;
    m_mark = 0;
    m_pos = 0;
    m_text = {};
    m_pending.clear();
    m_lineContext.reset();
    m_data = nullptr;
    m_size = 0;
    m_offset = 0;
    m_final = true;
    open();
    m_offset = 0;
    if (m_size == 0) {
        fetch();
    }
    // A UTF-8 byte-order mark is not part of the text.
    if (m_size - m_offset >= 3 && std::memcmp(m_data + m_offset, "\xEF\xBB\xBF", 3) == 0) {
        m_offset += 3;
    }

    skip();
    std::string rootComment;
    rootComment.swap(m_pending);
    skip();
    if (m_pos >= m_text.size() || m_text[m_pos] != '{') {
        record(ErrorLog::OpenBraceExpected, m_mark);
        return Object(ValueImplPtr());
    }
    ++m_pos;
    ValueImplPtr root = makeNode(Type::Object, m_arena);
    parseBody(root.get());
    root->setCommentUnchecked(std::move(rootComment));
    skip();
    if (m_pos < m_text.size()) {
        record(ErrorLog::GarbageAtEndOfFile, m_mark);
    }
    root->setModified(false);
    return Object(std::move(root));
}

// The bodies of the root object and of every container inside it, after the
// opening bracket. A member that fails stops its container, which still
// counts as a value: the enclosing container stored it already and goes on
// from where the failure was found.
void Parser::parseBody(ValueImpl* root) {
    enum class Step { Open, After };
    // The members of each open container gather here, one level per depth,
    // and move into the node in one piece when the container ends (or, for a
    // big object, once it would keep a name index).
    struct Level {
        std::vector<Property> properties;
        std::vector<ValueImplPtr> elements;
    };
    std::vector<Level> levels;
    std::vector<Frame> stack;
    auto store = [&] {
        Frame& top = stack.back();
        Level& level = levels[stack.size() - 1];
        if (top.isObject) {
            top.node->appendPropertiesUnchecked(level.properties);
        } else {
            top.node->appendElementsUnchecked(level.elements);
        }
    };
    auto finish = [&] {
        store();
        stack.pop_back();
    };
    // Room for usual depths and widths up front, so that the scratch lists
    // grow in few steps.
    stack.reserve(32);
    levels.reserve(32);
    stack.push_back(Frame{root, true, false, {}});
    levels.emplace_back();
    Step step = Step::Open;
    std::string name;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        Level& level = levels[stack.size() - 1];
        const char close = frame.isObject ? '}' : ']';
        if (step == Step::Open) {
            skip();
            takePending(frame.comment);
            skip();
            if (m_pos < m_text.size() && m_text[m_pos] == close) {
                ++m_pos;
                finish();
                step = Step::After;
                continue;
            }
            step = Step::After;
        } else {
            skip();
            if (m_pos < m_text.size() && m_text[m_pos] == ',') {
                ++m_pos;
            }
            skip();
            if (m_pos < m_text.size() && m_text[m_pos] == close) {
                ++m_pos;
                finish();
                continue;
            }
            // A comment after the comma belongs to the next member.
            takePending(frame.comment);
        }

        // A property of a small object is read in place at the end of its
        // level; a member that fails takes it out again before the container
        // ends.
        bool staged = false;
        auto fail = [&](ErrorLog::ErrorCode code, std::size_t pos) {
            record(code, pos);
            if (staged) {
                level.properties.pop_back();
            }
            finish();
        };
        if (frame.isObject) {
            std::string* slot = &name;
            if (!frame.direct) {
                if (level.properties.capacity() == 0) {
                    level.properties.reserve(ValueImpl::kIndexThreshold);
                }
                level.properties.emplace_back(std::string(), nullptr, std::string());
                slot = &level.properties.back().name;
                staged = true;
            }
            skip();
            if (!readName(*slot)) {
                fail(ErrorLog::NameExpected, m_mark);
                continue;
            }
            bool duplicate = false;
            if (frame.direct) {
                duplicate = frame.node->containsProperty(name);
            } else {
                // Names read here hold no zero byte: only names of one
                // length can match.
                const std::size_t count = level.properties.size() - 1;
                for (std::size_t i = 0; i < count; ++i) {
                    const std::string& other = level.properties[i].name;
                    if (other.size() == slot->size() && ValueImpl::namesMatch(other, *slot)) {
                        duplicate = true;
                        break;
                    }
                }
            }
            if (duplicate) {
                fail(ErrorLog::PropertyAlreadyDefined, m_pos);
                continue;
            }
            skip();
            if (m_pos >= m_text.size() || m_text[m_pos] != ':') {
                fail(ErrorLog::ColonExpected, m_mark);
                continue;
            }
            ++m_pos;
        }

        skip();
        ValueImplPtr value;
        bool opened = false;
        if (m_pos < m_text.size() && (m_text[m_pos] == '{' || m_text[m_pos] == '[')) {
            if (stack.size() >= Reader::kMaxDepth) {
                fail(ErrorLog::ValueExpected, m_mark);
                continue;
            }
            opened = true;
            value = makeNode(m_text[m_pos] == '{' ? Type::Object : Type::Array, m_arena);
            ++m_pos;
        } else {
            value = readScalar();
            if (!value) {
                fail(ErrorLog::ValueExpected, m_mark);
                continue;
            }
        }
        // Children are stored before their own content is read; a partial
        // container is a value like any other.
        ValueImpl* child = value.get();
        if (frame.isObject) {
            if (frame.direct) {
                frame.node->appendPropertyUnchecked(std::move(name), std::move(value),
                                                    std::move(frame.comment));
                name.clear();
            } else {
                Property& property = level.properties.back();
                property.value = std::move(value);
                if (!frame.comment.empty()) {
                    property.comment.swap(frame.comment);
                }
                if (level.properties.size() >= ValueImpl::kIndexThreshold) {
                    store();
                    frame.direct = true;
                }
            }
        } else {
            if (child->getType() == Type::Object) {
                child->setCommentUnchecked(std::move(frame.comment));
            }
            if (level.elements.capacity() == 0) {
                level.elements.reserve(16);
            }
            level.elements.push_back(std::move(value));
        }
        frame.comment.clear();
        if (opened) {
            stack.push_back(Frame{child, child->getType() == Type::Object, false, {}});
            if (levels.size() < stack.size()) {
                levels.emplace_back();
            }
            step = Step::Open;
        }
    }
}

bool Parser::readName(std::string& name) {
    if (m_pos >= m_text.size()) {
        return false;
    }
    char c = m_text[m_pos];
    if (isIdentifierStart(c)) {
        std::size_t end = m_pos + 1;
        while (end < m_text.size() && isIdentifierPart(m_text[end])) {
            ++end;
        }
        name.assign(m_text.data() + m_pos, end - m_pos);
        m_pos = end;
        return true;
    }
    if (c == '"') {
        return readQuoted(name);
    }
    return false;
}

// A quoted string at m_pos, on this line. On an error the error is recorded,
// the position stays at the opening quote and false is returned.
bool Parser::readQuoted(std::string& out) {
    const char* text = m_text.data();
    const std::size_t size = m_text.size();
    std::size_t p = m_pos + 1;
    out.clear();
    for (;;) {
        std::size_t start = p;
        p = plainEnd(text, p, size);
        out.append(text + start, p - start);
        if (p >= size) {
            record(ErrorLog::MissingClosingQuote, size);
            return false;
        }
        auto c = static_cast<unsigned char>(text[p]);
        if (c == '"') {
            m_pos = p + 1;
            return true;
        }
        if (c < 0x20) {
            record(ErrorLog::ControlCharacterInString, p);
            return false;
        }
        ++p;  // the backslash
        if (p >= size) {
            record(ErrorLog::BrokenEscapeSequence, size);
            return false;
        }
        c = static_cast<unsigned char>(text[p]);
        switch (c) {
            case 'b':
                out += '\b';
                ++p;
                break;
            case 'f':
                out += '\f';
                ++p;
                break;
            case 'n':
                out += '\n';
                ++p;
                break;
            case 'r':
                out += '\r';
                ++p;
                break;
            case 't':
                out += '\t';
                ++p;
                break;
            case 'u':
                if (!readUnicodeEscape(p, out)) {
                    return false;
                }
                break;
            default:
                // Any other byte stands for itself, as if there were no
                // backslash; so a control byte is still refused.
                if (c < 0x20) {
                    record(ErrorLog::ControlCharacterInString, p);
                    return false;
                }
                out += static_cast<char>(c);
                ++p;
                break;
        }
    }
}

// "\uXXXX" with p at the "u". A surrogate pair written as two escapes gives
// one character; a surrogate without its partner gives U+FFFD. The value 0 is
// refused (strings are also handled as zero-terminated text).
bool Parser::readUnicodeEscape(std::size_t& p, std::string& out) {
    const char* text = m_text.data();
    const std::size_t size = m_text.size();
    std::uint32_t value = 0;
    for (std::size_t i = p + 1; i < p + 5; ++i) {
        if (i >= size) {
            record(ErrorLog::BrokenEscapeSequence, size);
            return false;
        }
        int digit = hexValue(text[i]);
        if (digit < 0) {
            record(ErrorLog::BrokenEscapeSequence, i);
            return false;
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    if (value == 0) {
        record(ErrorLog::BrokenEscapeSequence, p + 5);
        return false;
    }
    p += 5;
    if (value >= 0xD800 && value < 0xDC00) {
        std::uint32_t low = 0;
        bool paired = p + 6 <= size && text[p] == '\\' && text[p + 1] == 'u';
        for (std::size_t i = p + 2; paired && i < p + 6; ++i) {
            int digit = hexValue(text[i]);
            paired = digit >= 0;
            low = low * 16 + static_cast<std::uint32_t>(digit);
        }
        if (paired && low >= 0xDC00 && low < 0xE000) {
            value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
            p += 6;
        } else {
            value = 0xFFFD;
        }
    } else if (value >= 0xDC00 && value < 0xE000) {
        value = 0xFFFD;
    }
    appendUtf8(out, value);
    return true;
}

ValueImplPtr Parser::readScalar() {
    if (m_pos >= m_text.size()) {
        return nullptr;
    }
    char c = m_text[m_pos];
    if (c == '"') {
        // Without escapes the node's text is made straight from the line.
        const char* text = m_text.data();
        const std::size_t size = m_text.size();
        const std::size_t p = plainEnd(text, m_pos + 1, size);
        if (p < size && text[p] == '"') {
            const std::size_t begin = m_pos + 1;
            m_pos = p + 1;
            return makeNode(std::string_view(text + begin, p - begin));
        }
        if (readQuoted(m_scratch)) {
            return makeNode(std::string_view(m_scratch));
        }
        return nullptr;
    }
    if (c == '-' || isDigit(c)) {
        return readNumber();
    }
    return readKeyword();
}

// In this order: a double (a fraction, or an exponent with digits), a
// hexadecimal number ("0x", 1 to 16 significant digits), a decimal integer
// (Integer within 64-bit signed range, else Unsigned up to 2^64-1, else the
// nearest double). Bytes after the number are left for the next token.
ValueImplPtr Parser::readNumber() {
    const char* text = m_text.data();
    const std::size_t size = m_text.size();
    const std::size_t start = m_pos;
    std::size_t p = start;
    bool negative = false;
    if (text[p] == '-') {
        negative = true;
        ++p;
    }
    const std::size_t digits = p;
    while (p < size && isDigit(text[p])) {
        ++p;
    }
    if (p == digits) {
        return nullptr;
    }
    const std::size_t integerEnd = p;

    std::size_t convertEnd = 0;
    std::size_t end = p;
    if (p < size && text[p] == '.') {
        ++p;
        while (p < size && isDigit(text[p])) {
            ++p;
        }
        convertEnd = p;
        if (p < size && (text[p] == 'e' || text[p] == 'E')) {
            std::size_t q = p + 1;
            if (q < size && (text[q] == '+' || text[q] == '-')) {
                ++q;
            }
            std::size_t exponentDigits = q;
            while (q < size && isDigit(text[q])) {
                ++q;
            }
            if (q > exponentDigits) {
                convertEnd = q;
            }
            p = q;  // after a fraction, a marker without digits is taken and ignored
        }
        end = p;
    } else if (p < size && (text[p] == 'e' || text[p] == 'E')) {
        std::size_t q = p + 1;
        if (q < size && (text[q] == '+' || text[q] == '-')) {
            ++q;
        }
        std::size_t exponentDigits = q;
        while (q < size && isDigit(text[q])) {
            ++q;
        }
        if (q > exponentDigits) {
            convertEnd = q;
            end = q;
        }
    }
    if (convertEnd != 0) {
        m_pos = end;
        return makeNode(toDouble(text + start, text + convertEnd));
    }

    if (!negative && integerEnd - digits == 1 && text[digits] == '0' && integerEnd + 1 < size &&
        (text[integerEnd] == 'x' || text[integerEnd] == 'X') &&
        hexValue(text[integerEnd + 1]) >= 0) {
        std::size_t q = integerEnd + 1;
        std::uint64_t value = 0;
        int significant = 0;
        for (; q < size; ++q) {
            int digit = hexValue(text[q]);
            if (digit < 0 || significant == 16) {
                break;
            }
            if (value != 0 || digit != 0) {
                value = value * 16 + static_cast<std::uint64_t>(digit);
                ++significant;
            }
        }
        m_pos = q;
        return makeNode(value, true);
    }

    std::uint64_t magnitude = 0;
    bool overflow = false;
    // Up to 19 digits fit in 64 bits whatever they are.
    const std::size_t safeEnd = std::min(integerEnd, digits + 19);
    std::size_t i = digits;
    for (; i < safeEnd; ++i) {
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    for (; i < integerEnd; ++i) {
        auto digit = static_cast<std::uint64_t>(text[i] - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            overflow = true;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    m_pos = integerEnd;
    constexpr auto kMaxSigned =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!overflow) {
        if (!negative) {
            if (magnitude <= kMaxSigned) {
                return makeNode(static_cast<std::int64_t>(magnitude));
            }
            return makeNode(magnitude, false);
        }
        if (magnitude <= kMaxSigned + 1) {
            // -2^63 included: negate in unsigned arithmetic, then reinterpret.
            return makeNode(static_cast<std::int64_t>(0 - magnitude));
        }
    }
    return makeNode(toDouble(text + start, text + integerEnd));
}

// true, false or null, each letter in either case; what follows is left for
// the next token.
ValueImplPtr Parser::readKeyword() {
    if (matchesKeyword(m_text, m_pos, "true")) {
        m_pos += 4;
        return makeNode(true);
    }
    if (matchesKeyword(m_text, m_pos, "false")) {
        m_pos += 5;
        return makeNode(false);
    }
    if (matchesKeyword(m_text, m_pos, "null")) {
        m_pos += 4;
        return makeNode(Type::Null);
    }
    return nullptr;
}

// StringParser

void StringParser::open() {
    m_data = m_source.data();
    m_size = m_source.size();
    m_final = true;
}

// FileParser

FileParser::~FileParser() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void FileParser::open() {
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        log().add(ErrorLog::CannotOpenFile, -1, 0, m_path);
        m_final = true;
        return;
    }
    m_final = false;
}

bool FileParser::fill() {
    if (m_fd < 0 || m_failed) {
        return false;
    }
    std::size_t got = 0;
    while (got < kBufferSize) {
        ssize_t n = ::read(m_fd, m_buffer + got, kBufferSize - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            log().add(ErrorLog::ErrorReadingFile, lineNumber(),
                      static_cast<std::int32_t>(markPosition()), std::string());
            m_failed = true;
            break;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got == 0) {
        return false;
    }
    m_data = m_buffer;
    m_size = got;
    return true;
}

}  // namespace zor::base::json
