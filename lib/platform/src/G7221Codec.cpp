/*
 * Encodes and decodes audio frames of 320 or 640 samples with a lapped transform. The encoder
 * folds the previous and current frame together, applies a DST-IV, sends region powers as
 * Huffman-coded differences and spends the remaining bits on quantised coefficients. A control
 * value tells how coarsely the regions were coded; the decoder repeats Categorize() on the same
 * inputs to reach the same choice, then fills empty bins with noise and overlap-adds the inverse
 * transform. Both objects keep state between frames, so a stream must pass through one object in
 * order. Transforms and code tables are built on first use and shared.
 */
#include "zor/platform/G7221Codec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "G7221Tables.h"

namespace zor::platform {
namespace {

using namespace g7221;

constexpr int kMinRegionPower = -8;
constexpr int kMaxRegionPower = 31;
// This range has exactly 64 values, so power + 24 stays within 0..63, the index range of
// StandardDeviations().
constexpr int kDecoderPowerFloor = -24;
constexpr int kDecoderPowerCeiling = 39;

// Ties each frame length to its region count and caps the frame at two bits per sample, 640 or
// 1280 bits. The fixed-size arrays in EncodeFrame() and DecodeFrame() rely on this check having
// passed.
bool SupportedShape(unsigned samples, unsigned regions, unsigned bits) {
    const bool shape = (samples == 320 && regions == 14) || (samples == 640 && regions == 28);
    return shape && bits >= 32 && bits <= 2 * samples;
}

// The field width also sets how many allocations Categorize() prepares: 16 for 14 regions, 32 for
// 28.
unsigned ControlBits(unsigned regions) {
    return regions > 14 ? 5 : 4;
}

// Standard deviation 2^(index / 2) of a region power index, for indices -24..39.
const std::array<float, 64>& StandardDeviations() {
    static const std::array<float, 64> table = [] {
        std::array<float, 64> t{};
        for (int i = 0; i < 64; ++i) {
            // The constant is log10(2), so the power of ten equals 2^(i - 24) and its root is the
            // deviation. Entry 24 is 1.0 and entry 26 is 2.0.
            t[i] = std::sqrt(std::pow(10.0f, static_cast<float>(i - 24) * 0.3010299957f));
        }
        return t;
    }();
    return table;
}

struct Complex {
    float re;
    float im;
};

inline Complex Mul(Complex a, Complex b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

Complex Unit(double angle) {
    return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
}

// The transform of one frame length n (320 or 640): a DST-IV through a complex FFT of n / 2
// points, which is five radix-2 FFTs of n / 10 points joined by one radix-5 step.
struct Transform {
    unsigned n = 0;
    unsigned m = 0;                 // n / 10, a power of two
    std::vector<float> window;      // n: sin((i + 1/2) pi / 2n)
    std::vector<Complex> pre;       // n / 2: exp(-i pi (4j + 1) / 4n)
    std::vector<Complex> post;      // n / 2: exp(-i pi k / n)
    std::vector<Complex> radix2;    // m / 2: exp(-2 pi i k / m)
    std::vector<unsigned> reverse;  // m: bit reversal
    std::vector<Complex> radix5;    // 5 x n / 2: exp(-2 pi i r k / (n / 2))

    explicit Transform(unsigned len) : n(len), m(len / 10) {
        const unsigned half = n / 2;
        window.resize(n);
        for (unsigned i = 0; i < n; ++i) {
            window[i] = static_cast<float>(std::sin((i + 0.5) * M_PI / (2.0 * n)));
        }
        for (unsigned j = 0; j < half; ++j) {
            pre.push_back(Unit(-M_PI * (4.0 * j + 1) / (4.0 * n)));
            post.push_back(Unit(-M_PI * j / n));
        }
        for (unsigned k = 0; k < m / 2; ++k) {
            radix2.push_back(Unit(-2 * M_PI * k / m));
        }
        unsigned bits = 0;
        while ((1u << bits) < m) {
            ++bits;
        }
        // The reversal covers exactly log2(m) bits: 5 for m = 32 and 6 for m = 64. With m = 32,
        // index 1 maps to 16.
        for (unsigned i = 0; i < m; ++i) {
            unsigned r = 0;
            for (unsigned b = 0; b < bits; ++b) {
                r |= ((i >> b) & 1) << (bits - 1 - b);
            }
            reverse.push_back(r);
        }
        for (unsigned r = 0; r < 5; ++r) {
            for (unsigned k = 0; k < half; ++k) {
                // These factors repeat every half steps, so reducing r * k first leaves the value
                // unchanged and keeps the angle within one turn.
                radix5.push_back(Unit(-2 * M_PI * ((r * k) % half) / half));
            }
        }
    }

    // Forward FFT of n / 2 points, in place.
    void Fft(Complex* data) const {
        const unsigned half = n / 2;
        // Room for the larger m, 64. Working in a copy is also what lets the radix-5 step write
        // its results over data.
        Complex parts[5][64];
        for (unsigned r = 0; r < 5; ++r) {
            Complex* a = parts[r];
            for (unsigned j = 0; j < m; ++j) {
                // Input 5j + r goes to sub-transform r, already in bit-reversed order, so the
                // butterflies below can run in place and finish in natural order.
                a[reverse[j]] = data[5 * j + r];
            }
            for (unsigned size = 2; size <= m; size *= 2) {
                // The table holds factors for the full size m, and smaller stages use every
                // step-th one: with m = 64, size 8 reads entries 0, 8, 16 and 24.
                const unsigned step = m / size;
                for (unsigned start = 0; start < m; start += size) {
                    for (unsigned k = 0; k < size / 2; ++k) {
                        const Complex t = Mul(a[start + k + size / 2], radix2[k * step]);
                        const Complex u = a[start + k];
                        a[start + k] = {u.re + t.re, u.im + t.im};
                        a[start + k + size / 2] = {u.re - t.re, u.im - t.im};
                    }
                }
            }
        }
        // Each sub-spectrum has period m, so the outputs k, k + m up to k + 4m reuse the same five
        // inputs and differ only in their radix-5 factors.
        for (unsigned q = 0; q < 5; ++q) {
            for (unsigned k = 0; k < m; ++k) {
                const unsigned out = k + q * m;
                Complex sum = parts[0][k];
                for (unsigned r = 1; r < 5; ++r) {
                    const Complex t = Mul(parts[r][k], radix5[r * half + out]);
                    sum.re += t.re;
                    sum.im += t.im;
                }
                data[out] = sum;
            }
        }
    }

    // y[k] = scale * sum_j x[j] sin(pi / n (j + 1/2)(k + 1/2)); the DST-IV is its own inverse
    // up to 2 / n. It is (-1)^k times the DCT-IV of x reversed.
    void Dst4(const float* x, float* y, float scale) const {
        const unsigned half = n / 2;
        // Two real inputs share one complex value, so n samples need n / 2 points, at most 320.
        // The rotations before and after the FFT turn its result into the real transform.
        Complex t[320];
        for (unsigned j = 0; j < half; ++j) {
            // DCT-IV input r[i] = x[n - 1 - i]: r[2j] and r[n - 1 - 2j].
            t[j] = Mul({x[n - 1 - 2 * j], x[2 * j]}, pre[j]);
        }
        Fft(t);
        for (unsigned k = 0; k < half; ++k) {
            const Complex u = Mul(t[k], post[k]);
            // Even index 2k keeps its sign, odd index n - 1 - 2k flips it.
            y[2 * k] = scale * u.re;
            y[n - 1 - 2 * k] = scale * u.im;
        }
    }
};

// Function-local statics build a transform only when its length is first needed, and C++ makes
// that initialisation happen once even with several threads. Lengths other than 640 get the 320
// transform, so n must already be validated.
const Transform& TransformFor(unsigned n) {
    if (n == 640) {
        static const Transform t640(640);
        return t640;
    }
    static const Transform t320(320);
    return t320;
}

// Encoder-side tables: code and length per quantised vector value (length 0: no code).
struct VectorEncodeTable {
    std::vector<std::uint16_t> code;
    std::vector<std::uint8_t> length;
};

// Decoder-side trees: child > 0 is a node, child < 0 a leaf of value -child - 1, 0 no code.
struct DecodeTree {
    std::vector<std::array<std::int32_t, 2>> nodes;

    // Inserts a codeword from its highest bit down. Code 10 with value 5 makes node 1 under the
    // root's 1 branch and stores -6 in that node's 0 branch. The extra -1 keeps value 0 apart from
    // the 0 that marks an empty branch; the root is no node's child, so index 0 is free for that
    // meaning.
    void Add(std::uint32_t code, unsigned length, int value) {
        if (nodes.empty()) {
            nodes.push_back({0, 0});
        }
        std::size_t at = 0;
        for (unsigned i = length; i-- > 0;) {
            const unsigned bit = (code >> i) & 1;
            if (i == 0) {
                nodes[at][bit] = -value - 1;
            } else {
                if (nodes[at][bit] <= 0) {
                    // The current size is the index the new node will get, so it must be stored
                    // before push_back(). Nodes are addressed by index because growth may move the
                    // vector's storage.
                    nodes[at][bit] = static_cast<std::int32_t>(nodes.size());
                    nodes.push_back({0, 0});
                }
                at = static_cast<std::size_t>(nodes[at][bit]);
            }
        }
    }
};

struct CodeTables {
    VectorEncodeTable vector_encode[kCodedCategories];
    DecodeTree vector_decode[kCodedCategories];
    DecodeTree diff_decode[kMaxRegions - 1];
};

const CodeTables& Tables() {
    static const CodeTables tables = [] {
        CodeTables t;
        for (unsigned c = 0; c < kCodedCategories; ++c) {
            // A vector value packs its bins side by side, so the table needs one entry per bit
            // pattern. Patterns without a codeword keep length 0, which QuantizeRegion() tests
            // for.
            const std::size_t size = std::size_t{1} << (kVectorDimension[c] * kBinBits[c]);
            t.vector_encode[c].code.assign(size, 0);
            t.vector_encode[c].length.assign(size, 0);
            for (std::size_t i = 0; i < kVectorCodes[c].count; ++i) {
                const VectorCode& v = kVectorCodes[c].codes[i];
                t.vector_encode[c].code[v.value] = v.code;
                t.vector_encode[c].length[v.value] = v.length;
                t.vector_decode[c].Add(v.code, v.length, v.value);
            }
        }
        // Region 0 is sent as an absolute index, hence one tree fewer than regions; tree r decodes
        // the step from region r to r + 1.
        for (unsigned r = 0; r < kMaxRegions - 1; ++r) {
            for (unsigned s = 0; s < kDiffLevels; ++s) {
                const HuffCode& h = kDiffRegionPowerCodes[r][s];
                t.diff_decode[r].Add(h.code, h.length, static_cast<int>(s));
            }
        }
        return t;
    }();
    return tables;
}

// Packs bits into 16-bit words from the highest bit down. Bits beyond the limit are dropped
// without an error, so used() cannot exceed the limit and an over-budget frame is cut at its end.
class BitWriter {
public:
    BitWriter(std::int16_t* words, unsigned limit) : m_words(words), m_limit(limit) {}

    void Put(std::uint32_t value, unsigned count) {
        for (unsigned i = count; i-- > 0;) {
            PutBit((value >> i) & 1);
        }
    }
    void PutBit(unsigned bit) {
        if (m_used >= m_limit) {
            return;
        }
        const unsigned word = m_used / 16;
        const unsigned shift = 15 - m_used % 16;
        auto w = static_cast<std::uint16_t>(m_words[word]);
        // Clearing the target bit first means the caller's buffer need not be zeroed.
        w = static_cast<std::uint16_t>((w & ~(1u << shift)) | (bit << shift));
        m_words[word] = static_cast<std::int16_t>(w);
        ++m_used;
    }
    unsigned used() const { return m_used; }

private:
    std::int16_t* m_words;
    unsigned m_limit;
    unsigned m_used = 0;
};

// Reads bits in the order BitWriter stores them, highest bit of each word first. A failed read
// still consumes the bits it got before the end, so callers must treat failure as final for that
// field.
class BitReader {
public:
    BitReader(const std::int16_t* words, unsigned limit) : m_words(words), m_limit(limit) {}

    unsigned left() const { return m_limit - m_used; }
    // Reads one bit; false when none is left.
    bool Get(unsigned& bit) {
        if (m_used >= m_limit) {
            return false;
        }
        const auto w = static_cast<std::uint16_t>(m_words[m_used / 16]);
        bit = (w >> (15 - m_used % 16)) & 1;
        ++m_used;
        return true;
    }
    bool Get(unsigned count, unsigned& value) {
        value = 0;
        for (unsigned i = 0; i < count; ++i) {
            unsigned bit = 0;
            if (!Get(bit)) {
                return false;
            }
            value = (value << 1) | bit;
        }
        return true;
    }
    // Walks a code tree; false when the bits run out or reach no code.
    bool Decode(const DecodeTree& tree, int& value) {
        std::size_t at = 0;
        for (;;) {
            unsigned bit = 0;
            if (tree.nodes.empty() || !Get(bit)) {
                return false;
            }
            const std::int32_t next = tree.nodes[at][bit];
            if (next == 0) {
                return false;
            }
            if (next < 0) {
                value = -next - 1;
                return true;
            }
            at = static_cast<std::size_t>(next);
        }
    }
    unsigned used() const { return m_used; }

private:
    const std::int16_t* m_words;
    unsigned m_limit;
    unsigned m_used = 0;
};

// The categorisation shared by encoder and decoder: the initial categories and the order in
// which the category-control value raises single regions' categories. A balance of -1 names
// no region.
void Categorize(unsigned regions, int available_bits, unsigned frame_length, const int* power,
                int* categories, int* balances) {
    const int possibilities = 1 << ControlBits(regions);
    // Above one bit per sample the categories use more bits than expected.
    const int frame = static_cast<int>(frame_length);
    if (available_bits > frame) {
        // Only five eighths of the excess counts. With a frame length of 320, 400 available bits
        // become 320 + (80 * 5 >> 3) = 370.
        available_bits = frame + (((available_bits - frame) * 5) >> 3);
    }
    // Binary search with steps 32, 16, 8, 4, 2 and 1 for the largest offset in -32..31 whose
    // expected bits still reach available_bits - 32. A larger offset raises the categories and so
    // lowers the bit count.
    int offset = -32;
    for (int delta = 32; delta > 0; delta /= 2) {
        int expected = 0;
        for (unsigned r = 0; r < regions; ++r) {
            // Stronger regions get lower, finer categories, one category per two power steps. With
            // a sum of 10, power 4 gives category 3 and power 8 gives category 1.
            const int c = std::clamp((delta + offset - power[r]) >> 1, 0, 7);
            expected += kExpectedBits[c];
        }
        if (expected >= available_bits - 32) {
            offset += delta;
        }
    }
    int max_rate[kMaxRegions];
    int min_rate[kMaxRegions];
    int expected = 0;
    for (unsigned r = 0; r < regions; ++r) {
        const int c = std::clamp((offset - power[r]) >> 1, 0, 7);
        max_rate[r] = min_rate[r] = c;
        expected += kExpectedBits[c];
    }
    // Balances are laid out around the middle: cheaper steps are appended upwards, richer ones
    // prepended downwards. Each pass writes one entry, so with at most 31 passes both pointers
    // stay inside the 64 slots, and entries not reached remain -1.
    int temp[2 * 32];
    std::fill(std::begin(temp), std::end(temp), -1);
    int* min_ptr = temp + possibilities;
    int* max_ptr = temp + possibilities;
    int min_bits = expected;
    int max_bits = expected;
    for (int i = 0; i < possibilities - 1; ++i) {
        // Two allocations grow apart from one start. If their average exceeds the budget, the
        // cheaper one gives up bits; otherwise the richer one gains some, so the pair spreads
        // around the budget.
        if (min_bits + max_bits > 2 * available_bits) {
            int best = -99;
            int at = -1;
            // Scanning downwards with a strict comparison lets the highest region win a tie, while
            // the other branch favours the lowest. Encoder and decoder must break ties alike, or
            // the control value would name different regions.
            for (int r = static_cast<int>(regions) - 1; r >= 0; --r) {
                if (min_rate[r] < 7) {
                    // Measures how far the category lies below what the power calls for; the
                    // region with the largest gap is coarsened first. Offset 10, power 5 and
                    // category 2 give 1.
                    const int t = offset - power[r] - 2 * min_rate[r];
                    if (t > best) {
                        best = t;
                        at = r;
                    }
                }
            }
            if (at < 0) {
                break;
            }
            *min_ptr++ = at;
            min_bits += kExpectedBits[min_rate[at] + 1] - kExpectedBits[min_rate[at]];
            ++min_rate[at];
        } else {
            int best = 99;
            int at = -1;
            for (unsigned r = 0; r < regions; ++r) {
                if (max_rate[r] > 0) {
                    const int t = offset - power[r] - 2 * max_rate[r];
                    if (t < best) {
                        best = t;
                        at = static_cast<int>(r);
                    }
                }
            }
            if (at < 0) {
                break;
            }
            *--max_ptr = at;
            max_bits += kExpectedBits[max_rate[at] - 1] - kExpectedBits[max_rate[at]];
            --max_rate[at];
        }
    }
    // The result starts from the richest allocation. Applying the first balances undoes its
    // refinements, latest first, and later ones continue into the cheaper allocation.
    for (unsigned r = 0; r < regions; ++r) {
        categories[r] = max_rate[r];
    }
    for (int i = 0; i < possibilities - 1; ++i) {
        balances[i] = max_ptr[i];
    }
}

// One region quantised at one category: the vectors' values with their sign bits.
struct RegionCode {
    unsigned bits = 0;
    unsigned vectors = 0;
    std::uint16_t value[kRegionSize];
    std::uint16_t signs[kRegionSize];
    std::uint8_t sign_count[kRegionSize];
};

void QuantizeRegion(const float* coefs, float sigma, int category, RegionCode& out) {
    out.bits = 0;
    out.vectors = 0;
    // Category 7 sends no bits at all; the decoder fills such a region with noise.
    if (category >= 7) {
        return;
    }
    const VectorEncodeTable& table = Tables().vector_encode[category];
    const unsigned dim = kVectorDimension[category];
    const unsigned bin_bits = kBinBits[category];
    const float scale = 1.0f / (sigma * kStepSize[category]);
    const int max_bin = kMaxBin[category];
    for (unsigned v = 0; v < kNumberOfVectors[category]; ++v) {
        int bins[5];
        for (unsigned j = 0; j < dim; ++j) {
            // The dead-zone value is added before truncation, so it decides how large a fraction
            // must be to move up a bin.
            const float q = std::fabs(coefs[v * dim + j]) * scale + kDeadZone[category];
            // Capping the float at 64 comes before the cast, because converting a float too large
            // for int is undefined.
            bins[j] = std::min(static_cast<int>(std::min(q, 64.0f)), max_bin);
        }
        // A few improbable vectors have no code: lower the largest bin until one fits.
        for (;;) {
            unsigned value = 0;
            for (unsigned j = 0; j < dim; ++j) {
                value |= static_cast<unsigned>(bins[j]) << (j * bin_bits);
            }
            // The all-zero vector needs a code in each table, or lowering would push a bin below
            // 0.
            if (table.length[value] != 0) {
                out.value[v] = static_cast<std::uint16_t>(value);
                break;
            }
            *std::max_element(bins, bins + dim) -= 1;
        }
        unsigned signs = 0;
        unsigned count = 0;
        for (unsigned j = 0; j < dim; ++j) {
            if (bins[j] != 0) {
                // Only non-zero bins carry a sign, 1 for positive, and the first one ends up in
                // the highest bit. Put() therefore sends them in the order the decoder asks for
                // them.
                signs = (signs << 1) | (coefs[v * dim + j] > 0.0f ? 1u : 0u);
                ++count;
            }
        }
        out.signs[v] = static_cast<std::uint16_t>(signs);
        out.sign_count[v] = static_cast<std::uint8_t>(count);
        out.bits += table.length[out.value[v]] + count;
        ++out.vectors;
    }
}

void WriteRegion(BitWriter& writer, int category, const RegionCode& code) {
    if (category >= 7) {
        return;
    }
    const VectorEncodeTable& table = Tables().vector_encode[category];
    for (unsigned v = 0; v < code.vectors; ++v) {
        // The codeword must come before its signs, since the decoder learns from it which bins
        // have one.
        writer.Put(table.code[code.value[v]], table.length[code.value[v]]);
        writer.Put(code.signs[v], code.sign_count[v]);
    }
}

std::int16_t Saturate(float v) {
    // Rounding follows the current floating-point mode, by default to even on ties, so 2.5 becomes
    // 2. Clamping before the cast keeps loud peaks at the limit where they would otherwise wrap.
    const float r = std::nearbyint(v);
    return static_cast<std::int16_t>(std::clamp(r, -32768.0f, 32767.0f));
}

unsigned ValidSamples(unsigned samples) {
    return samples == 640 ? 640u : 320u;
}

}  // namespace

G7221FrameEncoder::G7221FrameEncoder(unsigned samples_per_frame)
    : m_samples_per_frame(ValidSamples(samples_per_frame)) {
    Reset();
}

void G7221FrameEncoder::Reset() {
    // With a silent previous frame, the first encoded block overlaps with zeros.
    std::fill(std::begin(m_previous), std::end(m_previous), 0.0f);
}

bool G7221FrameEncoder::EncodeFrame(const std::int16_t* samples, std::size_t sample_count,
                                    unsigned bits_per_frame, unsigned regions, std::int16_t* words,
                                    std::size_t word_room) {
    const unsigned n = m_samples_per_frame;
    const unsigned word_count = (bits_per_frame + 15) / 16;
    // Rejected calls return before the history or the output is touched, so the stream can
    // continue with the next valid frame.
    if (!SupportedShape(n, regions, bits_per_frame) || samples == nullptr || words == nullptr ||
        sample_count < n || word_room < word_count) {
        return false;
    }
    const Transform& t = TransformFor(n);
    const unsigned half = n / 2;

    // Fold the previous and the current frame into one block and transform it.
    float folded[kMaxSamplesPerFrame];
    float current[kMaxSamplesPerFrame];
    for (unsigned i = 0; i < n; ++i) {
        current[i] = samples[i];
    }
    const float* w = t.window.data();
    // Two windowed frames of n samples fold into n values: the previous frame fills the lower
    // half, the current one the upper. The aliasing this creates cancels when the decoder overlaps
    // neighbouring blocks.
    for (unsigned i = 0; i < half; ++i) {
        folded[half - 1 - i] = -w[i] * m_previous[i] + w[n - 1 - i] * m_previous[n - 1 - i];
        folded[half + i] = w[n - 1 - i] * current[i] + w[i] * current[n - 1 - i];
    }
    // The history may change only after folding, or the frame would overlap with itself.
    std::copy(current, current + n, m_previous);
    float coefs[kMaxSamplesPerFrame];
    // This scale times the decoder's -1 is 2 / n, exactly what the self-inverse DST-IV needs; the
    // two minus signs cancel.
    t.Dst4(folded, coefs, -2.0f / static_cast<float>(n));

    // Region powers, limited to what the differential code can carry.
    int power[kMaxRegions];
    for (unsigned r = 0; r < regions; ++r) {
        double sum = 0;
        for (unsigned j = 0; j < kRegionSize; ++j) {
            sum += double{coefs[r * kRegionSize + j]} * coefs[r * kRegionSize + j];
        }
        const double mean = sum / kRegionSize;
        int index = kMinRegionPower;
        if (mean > 0) {
            // Rounds the base-2 logarithm of the mean energy to the nearest integer: a mean of 100
            // has logarithm 6.64 and gives 7. Silent regions skip this, as log2(0) has no finite
            // value.
            index = static_cast<int>(std::floor(std::log2(mean) + 0.5));
        }
        power[r] = std::clamp(index, kMinRegionPower, kMaxRegionPower);
    }
    power[0] = std::clamp(power[0], 1 - kEsfAdjustment, 31 - kEsfAdjustment);
    // The backward pass limits rises between neighbours to 11, the forward pass limits falls to
    // 12, both by raising the weaker region. Powers 2, 20 become 9, 20, and 20, 2 become 20, 8.
    // The forward pass cannot create a larger rise, so the difference plus 12 stays in 0..23 as a
    // table index.
    for (int r = static_cast<int>(regions) - 2; r >= 0; --r) {
        power[r] = std::max(power[r], power[r + 1] - 11);
    }
    for (unsigned r = 1; r < regions; ++r) {
        power[r] = std::max(power[r], power[r - 1] - 12);
    }

    BitWriter writer(words, bits_per_frame);
    writer.Put(static_cast<unsigned>(power[0] + kEsfAdjustment), 5);
    for (unsigned r = 1; r < regions; ++r) {
        const HuffCode& h = kDiffRegionPowerCodes[r - 1][power[r] - power[r - 1] + 12];
        writer.Put(h.code, h.length);
    }
    const unsigned control_bits = ControlBits(regions);
    const int possibilities = 1 << control_bits;
    // The control field is subtracted before it is written, so this equals what the decoder has
    // left after reading it. Categorize() must get the same number on both sides.
    const int available = static_cast<int>(bits_per_frame - writer.used() - control_bits);

    int categories[kMaxRegions];
    int balances[32];
    Categorize(regions, available, n, power, categories, balances);

    const auto& sigma = StandardDeviations();
    RegionCode codes[kMaxRegions];
    auto quantize = [&](unsigned r) {
        QuantizeRegion(coefs + r * kRegionSize, sigma[power[r] + 24], categories[r], codes[r]);
    };
    // Start in the middle of the control range, then step towards the budget.
    int control = 0;
    for (; control < possibilities / 2 - 1; ++control) {
        if (balances[control] >= 0) {
            categories[balances[control]] = std::min(categories[balances[control]] + 1, 7);
        }
    }
    int total = 0;
    for (unsigned r = 0; r < regions; ++r) {
        quantize(r);
        total += static_cast<int>(codes[r].bits);
    }
    // Moving down undoes one balance at a time, so control is lowered before it is used as an
    // index. Only the changed region is quantised again. The loop may stop slightly over budget,
    // which the next loop corrects.
    while (total < available && control > 0) {
        --control;
        const int r = balances[control];
        if (r >= 0) {
            categories[r] = std::max(categories[r] - 1, 0);
            total -= static_cast<int>(codes[r].bits);
            quantize(static_cast<unsigned>(r));
            total += static_cast<int>(codes[r].bits);
        }
    }
    // Each step coarsens one region until the frame fits. If the top control value is reached
    // first, the writer cuts the surplus, and the decoder accepts running out of bits only at that
    // value.
    while (total > available && control < possibilities - 1) {
        const int r = balances[control];
        if (r >= 0) {
            categories[r] = std::min(categories[r] + 1, 7);
            total -= static_cast<int>(codes[r].bits);
            quantize(static_cast<unsigned>(r));
            total += static_cast<int>(codes[r].bits);
        }
        ++control;
    }

    writer.Put(static_cast<unsigned>(control), control_bits);
    for (unsigned r = 0; r < regions; ++r) {
        WriteRegion(writer, categories[r], codes[r]);
    }
    // Padding must be ones, because the decoder takes a zero among the leftover bits as a sign of
    // a damaged frame.
    while (writer.used() < bits_per_frame) {
        writer.PutBit(1);
    }
    // The bits of the last word past the frame are set as well.
    if (bits_per_frame % 16 != 0) {
        const unsigned spare = 16 - bits_per_frame % 16;
        auto last = static_cast<std::uint16_t>(words[word_count - 1]);
        last = static_cast<std::uint16_t>(last | ((1u << spare) - 1));
        words[word_count - 1] = static_cast<std::int16_t>(last);
    }
    return true;
}

G7221FrameDecoder::G7221FrameDecoder(unsigned samples_per_frame)
    : m_samples_per_frame(ValidSamples(samples_per_frame)) {
    Reset();
}

void G7221FrameDecoder::Reset() {
    std::fill(std::begin(m_backup), std::end(m_backup), 0.0f);
    std::fill(std::begin(m_overlap), std::end(m_overlap), 0.0f);
    // A fixed seed makes the noise repeatable: after a reset, the same frames decode to the same
    // samples.
    std::fill(std::begin(m_random), std::end(m_random), std::uint16_t{1});
}

bool G7221FrameDecoder::DecodeFrame(const std::int16_t* words, std::size_t word_count,
                                    unsigned bits_per_frame, unsigned regions, bool frame_lost,
                                    std::int16_t* samples, std::size_t sample_room) {
    const unsigned n = m_samples_per_frame;
    // False is returned for unusable arguments only. Lost, short or damaged frames still succeed
    // and produce concealed output, so the caller's timing is kept.
    if (!SupportedShape(n, regions, bits_per_frame) || samples == nullptr || sample_room < n) {
        return false;
    }
    // A missing buffer counts as zero bits and a short one as damage. The reader then gets a limit
    // of 0 and does not touch the pointer.
    const auto limit = static_cast<unsigned>(
        std::min<std::size_t>(bits_per_frame, words == nullptr ? 0 : word_count * 16));
    const CodeTables& tables = Tables();
    const auto& sigma_table = StandardDeviations();

    float coefs[kMaxSamplesPerFrame] = {};
    bool frame_error = frame_lost || limit < bits_per_frame;
    int power[kMaxRegions] = {};
    float sigma[kMaxRegions] = {};
    BitReader reader(words, frame_error ? 0 : limit);
    unsigned value = 0;
    if (!frame_error && reader.Get(5, value)) {
        power[0] = std::clamp(static_cast<int>(value) - kEsfAdjustment, kDecoderPowerFloor,
                              kDecoderPowerCeiling);
        for (unsigned r = 1; r < regions && !frame_error; ++r) {
            int symbol = 0;
            if (!reader.Decode(tables.diff_decode[r - 1], symbol)) {
                frame_error = true;
                break;
            }
            // Symbol 12 means no change, mirroring the encoder's offset. Clamping keeps a damaged
            // difference from indexing outside the deviation table.
            power[r] =
                std::clamp(power[r - 1] + symbol - 12, kDecoderPowerFloor, kDecoderPowerCeiling);
        }
    } else {
        frame_error = true;
    }
    const unsigned control_bits = ControlBits(regions);
    const int possibilities = 1 << control_bits;
    unsigned control = 0;
    if (!frame_error && !reader.Get(control_bits, control)) {
        frame_error = true;
    }

    if (!frame_error) {
        for (unsigned r = 0; r < regions; ++r) {
            sigma[r] = sigma_table[power[r] + 24];
        }
        int categories[kMaxRegions];
        int balances[32];
        Categorize(regions, static_cast<int>(reader.left()), n, power, categories, balances);
        // Replays the first control balances, which leads to the categories the encoder finished
        // with.
        for (unsigned i = 0; i < control; ++i) {
            if (balances[i] >= 0) {
                categories[balances[i]] = std::min(categories[balances[i]] + 1, 7);
            }
        }
        bool ran_out = false;
        for (unsigned r = 0; r < regions; ++r) {
            // Once the bits run out, the region concerned and those after it are treated as
            // category 7, and noise replaces any bins already decoded there.
            int category = ran_out ? 7 : categories[r];
            float* region = coefs + r * kRegionSize;
            if (category < 7) {
                const unsigned dim = kVectorDimension[category];
                const unsigned bin_bits = kBinBits[category];
                const unsigned mask = (1u << bin_bits) - 1;
                float* out = region;
                for (unsigned v = 0; v < kNumberOfVectors[category] && !ran_out; ++v) {
                    int index = 0;
                    if (!reader.Decode(tables.vector_decode[category], index)) {
                        ran_out = true;
                        break;
                    }
                    auto bins = static_cast<unsigned>(index);
                    for (unsigned j = 0; j < dim; ++j) {
                        // Bins are unpacked from the low end, as QuantizeRegion() packed them, and
                        // capped to stay inside the centroid row.
                        const unsigned bin = std::min<unsigned>(bins & mask, kMaxBin[category]);
                        bins >>= bin_bits;
                        float decoded = kCentroids[category][bin];
                        if (decoded != 0.0f) {
                            unsigned sign = 0;
                            if (!reader.Get(sign)) {
                                ran_out = true;
                                break;
                            }
                            decoded *= sign ? sigma[r] : -sigma[r];
                        }
                        *out++ = decoded;
                    }
                }
                if (ran_out) {
                    category = 7;
                }
            }
            float noise = 0.0f;
            // The number of decoded bins picks the noise level for the empty ones in these two
            // sparse categories.
            if (category == 5 || category == 6) {
                unsigned nonzero = 0;
                for (unsigned j = 0; j < kRegionSize; ++j) {
                    nonzero += region[j] != 0.0f ? 1 : 0;
                }
                noise = sigma[r] *
                        (category == 5 ? kNoiseCategory5[nonzero] : kNoiseCategory6[nonzero]);
            } else if (category == 7) {
                noise = sigma[r] * kNoiseCategory7;
            }
            if (category >= 5) {
                unsigned random[2];
                for (unsigned& word : random) {
                    // A four-word additive generator: the oldest and newest words are summed in 16
                    // bits, and a result with its top bit set gets one added. It advances twice
                    // per region of category 5 and up, so its state depends on the frames decoded
                    // before.
                    auto next = static_cast<std::uint16_t>(m_random[0] + m_random[3]);
                    if (next & 0x8000) {
                        next = static_cast<std::uint16_t>(next + 1);
                    }
                    m_random[0] = m_random[1];
                    m_random[1] = m_random[2];
                    m_random[2] = m_random[3];
                    m_random[3] = next;
                    word = next;
                }
                for (unsigned j = 0; j < kRegionSize; ++j) {
                    // The two words alternate over the bins, one bit each.
                    const unsigned bit = (random[j % 2] >> (j / 2)) & 1;
                    if (category == 7 || region[j] == 0.0f) {
                        region[j] = bit ? noise : -noise;
                    }
                }
            }
        }
        // Bits left over are set in a sound frame; running out is only allowed at the top
        // of the control range.
        unsigned bit = 0;
        while (reader.Get(bit)) {
            if (bit == 0) {
                frame_error = true;
            }
        }
        if (ran_out && static_cast<int>(control) + 1 < possibilities) {
            frame_error = true;
        }
        for (unsigned r = 0; r < regions; ++r) {
            // Indices 34..39 pass the earlier clamp but mark the frame as damaged.
            if (power[r] > 33 || power[r] < -31) {
                frame_error = true;
            }
        }
    }

    const unsigned coded = regions * kRegionSize;
    // A bad frame replays the last good spectrum once. Clearing the backup afterwards makes a
    // second bad frame in a row use an all-zero spectrum, so a long gap fades to silence and does
    // not buzz.
    if (frame_error) {
        std::copy(m_backup, m_backup + coded, coefs);
        std::fill(coefs + coded, coefs + n, 0.0f);
        std::fill(m_backup, m_backup + coded, 0.0f);
    } else {
        // Only good frames refresh the backup, and the noise-filled bins are included.
        std::copy(coefs, coefs + coded, m_backup);
    }

    const Transform& t = TransformFor(n);
    const unsigned half = n / 2;
    float current[kMaxSamplesPerFrame];
    t.Dst4(coefs, current, -1.0f);
    const float* w = t.window.data();
    // The previous block's upper half meets this block's lower half, both describing the same n
    // samples. The squares of w[i] and w[n - 1 - i] sum to 1, so the aliasing cancels and the
    // signal returns at its original level. The output is therefore one frame behind the encoder's
    // input.
    for (unsigned i = 0; i < half; ++i) {
        const float a = m_overlap[half + i];
        const float b = current[half - 1 - i];
        samples[i] = Saturate(a * w[n - 1 - i] - b * w[i]);
        samples[n - 1 - i] = Saturate(a * w[i] + b * w[n - 1 - i]);
    }
    // Stored after the loop, which still needs the older block, and also for concealed frames, so
    // that the next frame joins smoothly.
    std::copy(current, current + n, m_overlap);
    return true;
}

}  // namespace zor::platform
