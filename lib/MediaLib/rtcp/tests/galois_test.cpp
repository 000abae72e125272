/*
 * Checks the galois field arithmetic, its matrices and the Reed-Solomon coding built on them
 * against isa-l and against plain scalar sums. The tests climb in layers: the element tables
 * first, then generator matrices and row operations, then encoding, and finally the repair of lost
 * rows. A repair follows one path: create a generator, encode the data into parity rows, copy
 * received parity into the places of the lost data rows, and decode in place. RSCodesInit has to
 * run before any of this, which the common fixture sees to.
 */
#include "zor/medialib/galois.h"

#include <gtest/gtest.h>
#include <isa-l/erasure_code.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

using galois::Matrix;

// isa-l's field is the independent reference: its own tables over 0x11D.
std::uint8_t OracleDiv(std::uint8_t a, std::uint8_t b) {
    // A zero divisor gives 0, the same convention the tests expect of galois::Div.
    return b == 0 ? 0 : gf_mul(a, gf_inv(b));
}

class GaloisTest : public ::testing::Test {
protected:
    // Runs before each test, and the parameterised fixtures inherit it, so RSCodesInit must
    // tolerate being called many times in one process.
    void SetUp() override { galois::RSCodesInit(); }
};

std::vector<std::uint8_t> RowBytes(const Matrix& m, std::uint32_t r) {
    // Copies columns() bytes and not stride() bytes, so the padding at the end of a row takes no
    // part in comparisons.
    return {m.getRow(r), m.getRow(r) + m.columns()};
}

// Takes one draw per element and keeps its low eight bits. The generator is passed by reference,
// so successive matrices differ while a fixed seed repeats the same data on each run.
Matrix RandomMatrix(std::uint32_t rows, std::uint32_t columns, std::mt19937& rng) {
    Matrix m(rows, columns);
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t c = 0; c < columns; ++c) {
            m.at(r, c) = static_cast<std::uint8_t>(rng());
        }
    }
    return m;
}

TEST_F(GaloisTest, OracleIsTheFieldOver0x11D) {
    // Proves that the reference uses the same polynomial, without which the comparisons below
    // would mean nothing. 2 * 128 is 0x100, and XOR with 0x11D leaves 0x1D; likewise 2 * 0x8E is
    // 0x11C, which reduces to 1.
    EXPECT_EQ(gf_mul(2, 128), 0x1D);
    EXPECT_EQ(gf_inv(2), 0x8E);
    EXPECT_EQ(gf_inv(3), 0xF4);
}

TEST_F(GaloisTest, WholeProductTableMatchesOracle) {
    // The counters are wider than a byte on purpose: a uint8_t would wrap from 255 to 0 and the
    // loop would not end.
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned b = 0; b < 256; ++b) {
            ASSERT_EQ(galois::Mul(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)),
                      gf_mul(static_cast<unsigned char>(a), static_cast<unsigned char>(b)))
                << a << " x " << b;
        }
    }
}

TEST_F(GaloisTest, InverseTableMatchesOracle) {
    // Zero has no inverse in a field. The table answers 0 for it by convention, so the loop that
    // checks real inverses starts at 1.
    EXPECT_EQ(galois::Inv(0), 0);
    for (unsigned a = 1; a < 256; ++a) {
        const auto x = static_cast<std::uint8_t>(a);
        ASSERT_EQ(galois::Inv(x), gf_inv(x)) << a;
        ASSERT_EQ(galois::Mul(galois::Inv(x), x), 1) << a;
        ASSERT_EQ(galois::Div(x, 0), 0) << a;
        ASSERT_EQ(galois::Div(x, x), 1) << a;
    }
    EXPECT_EQ(galois::Mul(2, 128), 0x1D);
    // Addition and subtraction are both XOR in a field of characteristic 2, so both give 0x53 ^
    // 0x7A = 0x29.
    EXPECT_EQ(galois::Add(0x53, 0x7A), 0x29);
    EXPECT_EQ(galois::Sub(0x53, 0x7A), 0x29);
}

// k counts data rows and m parity rows. The formula below turns row numbers plus one into bytes,
// so k + m may not exceed 255, which the largest code, 128 + 127, just reaches.
struct Code {
    std::uint32_t k;
    std::uint32_t m;
};

class GeneratorTest : public GaloisTest, public ::testing::WithParamInterface<Code> {};

// Identity, a row of ones, then the scaled Cauchy rows, recomputed with the
// oracle's division.
TEST_P(GeneratorTest, RowsFollowTheScaledCauchyFormula) {
    const auto [k, m] = GetParam();
    const Matrix g = galois::RSCodesCreateSfBEncodingMatrix(k, m);
    ASSERT_EQ(g.rows(), k + m);
    ASSERT_EQ(g.columns(), k);
    for (std::uint32_t r = 0; r < k + m; ++r) {
        for (std::uint32_t j = 0; j < k; ++j) {
            std::uint8_t expected;
            if (r < k) {
                expected = r == j ? 1 : 0;
            } else if (r == k) {
                expected = 1;
            } else {
                // The divisor cannot be zero, since a parity row number r is larger than any
                // column number j. For k = 2, r = 3, j = 0 this is (3 ^ 1) / (4 ^ 1) = 2 / 5 =
                // 0x53. At r = k both operands are equal, which is why the first parity row is all
                // ones.
                expected = OracleDiv(static_cast<std::uint8_t>((k + 1) ^ (j + 1)),
                                     static_cast<std::uint8_t>((r + 1) ^ (j + 1)));
            }
            ASSERT_EQ(g.at(r, j), expected) << "row " << r << " column " << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, GeneratorTest,
                         ::testing::Values(Code{1, 1}, Code{2, 2}, Code{3, 3}, Code{5, 1},
                                           Code{16, 8}, Code{48, 15}, Code{128, 127}));

TEST_F(GaloisTest, GeneratorExamples) {
    struct Case {
        std::uint32_t k, m;
        std::vector<std::vector<std::uint8_t>> parity;
    };
    // Fixed bytes guard against the formula and its recomputation drifting together. The last byte
    // for k = 2 is (3 ^ 2) / (4 ^ 2) = 1 / 6 = 0x7A.
    const Case cases[] = {
        {1, 1, {{1}}},
        {2, 2, {{1, 1}, {0x53, 0x7A}}},
        {3, 3, {{1, 1, 1}, {0x46, 0xBB, 0x7B}, {0x68, 0x8F, 0x52}}},
    };
    for (const auto& c : cases) {
        const Matrix g = galois::RSCodesCreateSfBEncodingMatrix(c.k, c.m);
        for (std::uint32_t i = 0; i < c.m; ++i) {
            EXPECT_EQ(RowBytes(g, c.k + i), c.parity[i]) << "k=" << c.k << " parity " << i;
        }
    }
}

TEST_F(GaloisTest, GaussJordanInvertsByRows) {
    // The left half is {1, 1}, {1, 0}; its last element is not assigned and relies on a new matrix
    // being zeroed. Adding row 0 to row 1 gives {0, 1, 1, 1}, and adding that back to row 0 gives
    // {1, 0, 0, 1}, so the right half ends as the inverse.
    Matrix a(2, 4);
    a.at(0, 0) = 1;
    a.at(0, 1) = 1;
    a.at(1, 0) = 1;
    a.setSubMatrix(0, 2, galois::Identity(2));
    a.createIdentity();
    EXPECT_EQ(RowBytes(a, 0), (std::vector<std::uint8_t>{1, 0, 0, 1}));
    EXPECT_EQ(RowBytes(a, 1), (std::vector<std::uint8_t>{0, 1, 1, 1}));
}

TEST_F(GaloisTest, CauchyTimesItsInverseIsIdentity) {
    // A Cauchy matrix is invertible and every leading minor is non-zero.
    const Matrix a = galois::Cauchy({1, 2, 3, 4, 5}, {6, 7, 8, 9, 10});
    // Non-zero leading minors mean that elimination meets no zero pivot, so no rows need to be
    // exchanged. What was the identity in columns 5 to 9 is then the inverse.
    Matrix augmented(5, 10);
    augmented.setSubMatrix(0, 0, a);
    augmented.setSubMatrix(0, 5, galois::Identity(5));
    augmented.createIdentity();
    const Matrix inverse = augmented.getSubMatrix(0, 5, 5, 5);
    const Matrix product = a.multiply(inverse);
    for (std::uint32_t r = 0; r < 5; ++r) {
        for (std::uint32_t c = 0; c < 5; ++c) {
            EXPECT_EQ(product.at(r, c), r == c ? 1 : 0);
        }
    }
}

TEST_F(GaloisTest, CauchyAndVandermondeElements) {
    // x and y share no value, so y[j] ^ x[i] is not zero and each Cauchy element has an inverse.
    // 0x80 is there because its powers overflow a byte at once and need reduction.
    const std::vector<std::uint8_t> x = {1, 2, 0x80};
    const std::vector<std::uint8_t> y = {3, 4};
    const galois::Cauchy c(x, y);
    const galois::Vandermonde v(x, 4);
    for (std::uint32_t i = 0; i < x.size(); ++i) {
        for (std::uint32_t j = 0; j < y.size(); ++j) {
            EXPECT_EQ(c.at(i, j), gf_inv(static_cast<unsigned char>(y[j] ^ x[i])));
        }
        std::uint8_t power = 1;
        for (std::uint32_t j = 0; j < 4; ++j) {
            EXPECT_EQ(v.at(i, j), power);
            power = gf_mul(power, x[i]);
        }
    }
}

TEST_F(GaloisTest, RowAndColumnOperations) {
    // 40 columns take 64 bytes per row, so code that walks raw rows must step by stride() and not
    // by columns().
    Matrix m(3, 40);
    EXPECT_EQ(m.stride(), 64u);
    const std::uint8_t bytes[3] = {1, 2, 3};
    m.setRow(0, bytes, 3);
    // The destination comes first: row 2 becomes a copy of row 0, {1, 2, 3}. The XOR after it
    // covers two bytes only and leaves {0, 0, 3}, which shows that the length is respected.
    m.copyRow(2, 0);
    m.xorRow(2, bytes, 2);
    EXPECT_EQ(RowBytes(m, 2)[0], 0);
    EXPECT_EQ(RowBytes(m, 2)[2], 3);
    m.mulRow(0, 2);
    EXPECT_EQ(m.at(0, 1), 4);
    // A column operation reaches every row: row 0 holds 6 there after its doubling and row 2 still
    // holds 3. Row 1 is zero and stays so.
    m.mulCol(2, 0x80);
    EXPECT_EQ(m.at(0, 2), gf_mul(6, 0x80));
    EXPECT_EQ(m.at(2, 2), gf_mul(3, 0x80));
    // Folds all rows into one. Column 0 holds 2, 0 and 0 by now, so the result is 2.
    const Matrix all = m.xorAll();
    ASSERT_EQ(all.rows(), 1u);
    EXPECT_EQ(all.at(0, 0), 2);
    const Matrix sub = m.getSubMatrix(0, 1, 1, 2);
    EXPECT_EQ(RowBytes(sub, 0), (std::vector<std::uint8_t>{4, gf_mul(6, 0x80)}));
    m.clear();
    EXPECT_EQ(RowBytes(m, 0), std::vector<std::uint8_t>(40, 0));
}

TEST_F(GaloisTest, SingleLossWithParityZeroIsXorRecovery) {
    std::mt19937 rng(5);
    const Matrix g = galois::RSCodesCreateSfBEncodingMatrix(5, 1);
    Matrix d = RandomMatrix(5, 33, rng);
    const Matrix original = d;
    // With a single parity row of ones, encoding is the plain XOR of the data rows, and so is the
    // recovery of one lost row.
    const Matrix parity = galois::RSCodesEncode(d, g, 1);
    EXPECT_EQ(RowBytes(parity, 0), RowBytes(d.xorAll(), 0));
    // Decoding works in place: the caller first puts the received parity bytes where the lost row
    // belongs.
    d.setRow(3, parity.getRow(0), 33);
    ASSERT_TRUE(galois::RSCodesDecode(d, g, 1, {3}, {0}));
    EXPECT_EQ(RowBytes(d, 3), RowBytes(original, 3));
}

TEST_F(GaloisTest, TwoLostRowsFromTheLaterParityRows) {
    std::mt19937 rng(3);
    const Matrix g = galois::RSCodesCreateSfBEncodingMatrix(3, 3);
    Matrix d = RandomMatrix(3, 50, rng);
    const Matrix original = d;
    const Matrix parity = galois::RSCodesEncode(d, g, 3);
    // Leaves out the row of ones, so both equations use the scaled Cauchy coefficients and a real
    // 2 x 2 system has to be solved.
    d.setRow(0, parity.getRow(1), 50);
    d.setRow(2, parity.getRow(2), 50);
    const Matrix received = d;
    // The cast selects the overload that returns a repaired copy. It must run before the decode in
    // place, which replaces the parity bytes in d with data.
    const Matrix whole = galois::RSCodesDecode(static_cast<const Matrix&>(d), g, 3, {0, 2}, {1, 2});
    ASSERT_TRUE(galois::RSCodesDecode(d, g, 3, {0, 2}, {1, 2}));
    for (std::uint32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(RowBytes(d, r), RowBytes(original, r)) << r;
        EXPECT_EQ(RowBytes(whole, r), RowBytes(original, r)) << r;
    }
    EXPECT_EQ(RowBytes(d, 1), RowBytes(received, 1));
}

TEST_F(GaloisTest, DecodeNeedsAParityRowPerMissingRow) {
    std::mt19937 rng(1);
    const Matrix g = galois::RSCodesCreateSfBEncodingMatrix(4, 2);
    Matrix d = RandomMatrix(4, 10, rng);
    const Matrix before = d;
    // Two rows are missing and one parity row is there, so decoding refuses. The comparison below
    // shows that neither this refusal nor the empty request changes the data.
    EXPECT_FALSE(galois::RSCodesDecode(d, g, 2, {0, 1}, {0}));
    EXPECT_TRUE(galois::RSCodesDecode(d, g, 2, {}, {}));
    for (std::uint32_t r = 0; r < 4; ++r) {
        EXPECT_EQ(RowBytes(d, r), RowBytes(before, r));
    }
}

TEST_F(GaloisTest, GeneralGeneratorIsSystematicAndNormalised) {
    std::vector<std::uint8_t> x;
    for (unsigned i = 0; i < 7; ++i) {
        x.push_back(static_cast<std::uint8_t>(i + 1));
    }
    // Seven distinct points give a 7 x 4 matrix in which any four rows are independent. Scaling
    // rows and columns by non-zero factors keeps that property, so the ones in row 4 and column 0
    // cost no repair strength.
    const galois::Vandermonde v(x, 4);
    const Matrix g = galois::RSCodesCreateEncodingMatrix(v, 0, true, true);
    for (std::uint32_t r = 0; r < 4; ++r) {
        for (std::uint32_t c = 0; c < 4; ++c) {
            EXPECT_EQ(g.at(r, c), r == c ? 1 : 0);
        }
    }
    for (std::uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(g.at(4, c), 1);
    }
    for (std::uint32_t r = 4; r < 7; ++r) {
        EXPECT_EQ(g.at(r, 0), 1);
    }
    // Still a code that survives three losses.
    std::mt19937 rng(11);
    Matrix d = RandomMatrix(4, 20, rng);
    const Matrix original = d;
    const Matrix parity = galois::RSCodesEncode(d, g, 3);
    // The lists are paired by position and need not ascend: row 1 holds parity 2 and row 3 holds
    // parity 0, hence {1, 3} with {2, 0}.
    d.setRow(1, parity.getRow(2), 20);
    d.setRow(3, parity.getRow(0), 20);
    ASSERT_TRUE(galois::RSCodesDecode(d, g, 3, {1, 3}, {2, 0}));
    EXPECT_EQ(RowBytes(d, 1), RowBytes(original, 1));
    EXPECT_EQ(RowBytes(d, 3), RowBytes(original, 3));
}

// Parity through the coding runs equals the scalar sum of table products, for
// widths below, at and beyond the runs' vector widths.
TEST_F(GaloisTest, EncodeEqualsTheScalarProduct) {
    std::mt19937 rng(113);
    for (const auto& [k, m] : {std::pair<std::uint32_t, std::uint32_t>{1, 1}, {3, 2}, {16, 8},
                               {48, 15}}) {
        const Matrix g = galois::RSCodesCreateSfBEncodingMatrix(k, m);
        // Width 0 must give empty rows and not fail. The values on either side of 32 and 64 catch
        // errors in the tail left after the last full vector.
        for (std::uint32_t width : {0u, 1u, 8u, 31u, 32u, 33u, 63u, 64u, 65u, 1208u, 1512u}) {
            const Matrix d = RandomMatrix(k, width, rng);
            const Matrix parity = galois::RSCodesEncode(d, g, m);
            for (std::uint32_t i = 0; i < m; ++i) {
                std::vector<std::uint8_t> want(width, 0);
                for (std::uint32_t l = 0; l < k; ++l) {
                    for (std::uint32_t c = 0; c < width; ++c) {
                        want[c] ^= galois::Mul(g.at(k + i, l), d.at(l, c));
                    }
                }
                ASSERT_EQ(RowBytes(parity, i), want) << "k=" << k << " m=" << m << " width=" << width;
            }
        }
    }
}

class LossTest : public GaloisTest, public ::testing::WithParamInterface<Code> {};

// Any loss of at most m of the k + m rows is repaired: every loss set for the
// small codes, seeded random sets for the large ones.
TEST_P(LossTest, RepairsAnyLossUpToParityCount) {
    const auto [k, m] = GetParam();
    const std::uint32_t n = k + m;
    const Matrix g = galois::RSCodesCreateSfBEncodingMatrix(k, m);
    std::mt19937 rng(k * 100 + m);
    const Matrix data = RandomMatrix(k, 37, rng);
    const Matrix parity = galois::RSCodesEncode(data, g, m);

    std::vector<std::vector<std::uint32_t>> lossSets;
    if (n <= 12) {
        // Each bit stands for one row, so 12 rows mean at most 4096 sets. Sets with more than m
        // bits are skipped as beyond repair, while the empty set stays in.
        for (std::uint32_t bits = 0; bits < (1u << n); ++bits) {
            if (static_cast<std::uint32_t>(__builtin_popcount(bits)) <= m) {
                std::vector<std::uint32_t> set;
                for (std::uint32_t i = 0; i < n; ++i) {
                    if (bits & (1u << i)) {
                        set.push_back(i);
                    }
                }
                lossSets.push_back(set);
            }
        }
    } else {
        std::vector<std::uint32_t> rows(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            rows[i] = i;
        }
        // The front of a shuffled list gives distinct rows, and the remainder by m + 1 gives 0 to
        // m losses, both ends included.
        for (int trial = 0; trial < 300; ++trial) {
            std::shuffle(rows.begin(), rows.end(), rng);
            const std::uint32_t lost = rng() % (m + 1);
            lossSets.emplace_back(rows.begin(), rows.begin() + lost);
        }
    }
    for (const auto& lost : lossSets) {
        std::vector<std::uint32_t> missing;
        std::vector<std::uint32_t> received;
        for (std::uint32_t r = 0; r < n; ++r) {
            const bool gone = std::find(lost.begin(), lost.end(), r) != lost.end();
            // Only data rows need repair; a lost parity row is just left out of `received`. For k
            // = 3, m = 3 and rows 0, 2 and 4 lost, missing is {0, 2} and received is {0, 2}.
            if (gone && r < k) {
                missing.push_back(r);
            } else if (!gone && r >= k) {
                received.push_back(r - k);
            }
        }
        Matrix d = data;
        // received[i] exists for each missing row: with at most m losses in all, the parity rows
        // left are at least as many as the data rows lost. Surplus parity numbers are still passed
        // to the decoder, which must cope with the longer list.
        for (std::size_t i = 0; i < missing.size(); ++i) {
            d.setRow(missing[i], parity.getRow(received[i]), d.columns());
        }
        ASSERT_TRUE(galois::RSCodesDecode(d, g, m, missing, received));
        for (std::uint32_t r = 0; r < k; ++r) {
            ASSERT_EQ(RowBytes(d, r), RowBytes(data, r)) << "k=" << k << " m=" << m;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, LossTest,
                         ::testing::Values(Code{1, 1}, Code{2, 2}, Code{3, 3}, Code{5, 2},
                                           Code{4, 4}, Code{8, 4}, Code{16, 8}, Code{48, 15}),
                         [](const ::testing::TestParamInfo<Code>& info) {
                             return "k" + std::to_string(info.param.k) + "m" +
                                    std::to_string(info.param.m);
                         });

}  // namespace
