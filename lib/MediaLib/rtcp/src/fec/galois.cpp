#include "zor/medialib/galois.h"

#include <isa-l/erasure_code.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace galois {

namespace detail {
std::uint8_t mul_table[256 * 256];
std::uint8_t inv_table[256];
}  // namespace detail

namespace {

constexpr unsigned kPolynomial = 0x11D;
constexpr std::uint32_t kTableBytes = 32;  // isa-l's coding table of one coefficient

// SfBEncodingTables(k) starts at sfb_tables + sfb_offset[k].
std::uint8_t sfb_tables[kTableBytes * kSfBTableMaxM * kSfBTableMaxK * (kSfBTableMaxK + 1) / 2];
std::uint32_t sfb_offset[kSfBTableMaxK + 1];

std::uint32_t RoundStride(std::uint32_t columns) {
    return (columns + 31u) & ~31u;
}

// Through exp/log tables of the generator 2, which is primitive for 0x11D.
void BuildTables() {
    std::uint8_t exp[510];
    std::uint8_t log[256] = {};
    unsigned x = 1;
    for (unsigned i = 0; i < 255; ++i) {
        exp[i] = static_cast<std::uint8_t>(x);
        exp[i + 255] = static_cast<std::uint8_t>(x);
        log[x] = static_cast<std::uint8_t>(i);
        x <<= 1;
        if (x & 0x100u) {
            x ^= kPolynomial;
        }
    }
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned b = 0; b < 256; ++b) {
            detail::mul_table[a * 256 + b] =
                (a == 0 || b == 0) ? std::uint8_t{0} : exp[log[a] + log[b]];
        }
    }
    detail::inv_table[0] = 0;
    for (unsigned a = 1; a < 256; ++a) {
        detail::inv_table[a] = exp[255 - log[a]];
    }
    std::uint32_t at = 0;
    for (std::uint32_t k = 1; k <= kSfBTableMaxK; ++k) {
        const Matrix g = RSCodesCreateSfBEncodingMatrix(k, kSfBTableMaxM);
        std::uint8_t rows[kSfBTableMaxM * kSfBTableMaxK];
        for (std::uint32_t i = 0; i < kSfBTableMaxM; ++i) {
            std::memcpy(rows + i * k, g.getRow(k + i), k);
        }
        sfb_offset[k] = at;
        ec_init_tables(static_cast<int>(k), static_cast<int>(kSfBTableMaxM), rows, sfb_tables + at);
        at += kTableBytes * kSfBTableMaxM * k;
    }
}

// Coding tables of `rows` coefficient rows of k entries each.
std::vector<std::uint8_t> Tables(const std::uint8_t* coefficients, std::uint32_t k,
                                 std::uint32_t rows) {
    std::vector<std::uint8_t> tables(std::max<std::size_t>(std::size_t{kTableBytes} * k * rows, 1));
    ec_init_tables(static_cast<int>(k), static_cast<int>(rows),
                   const_cast<std::uint8_t*>(coefficients), tables.data());
    return tables;
}

std::once_flag g_tablesOnce;

// The inverse of the top k rows of g after the decoder's row replacement.
Matrix DecodingInverse(const Matrix& g, const std::vector<std::uint32_t>& missing,
                       const std::vector<std::uint32_t>& received) {
    const std::uint32_t k = g.columns();
    Matrix top = g.getSubMatrix(0, 0, k, k);
    const std::size_t n = std::min(missing.size(), received.size());
    for (std::size_t i = 0; i < n; ++i) {
        top.setRow(missing[i], g.getRow(k + received[i]), k);
    }
    Matrix augmented(k, 2 * k);
    augmented.setSubMatrix(0, 0, top);
    augmented.setSubMatrix(0, k, Identity(k));
    augmented.createIdentity();
    return augmented.getSubMatrix(0, k, k, k);
}

}  // namespace

void Init() {
    std::call_once(g_tablesOnce, BuildTables);
}

const std::uint8_t* SfBEncodingTables(std::uint32_t k) {
    return sfb_tables + sfb_offset[k];
}

void EncodeRuns(std::size_t n, std::uint32_t k, std::uint32_t rows, const std::uint8_t* tables,
                const std::uint8_t* const* data, std::uint8_t* const* coding) {
    if (n == 0 || k == 0 || rows == 0) {
        return;
    }
    ec_encode_data(static_cast<int>(n), static_cast<int>(k), static_cast<int>(rows),
                   const_cast<std::uint8_t*>(tables), const_cast<std::uint8_t**>(data),
                   const_cast<std::uint8_t**>(coding));
}

void XorBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        to[i] ^= from[i];
    }
}

void MulXorBytes(std::uint8_t* to, const std::uint8_t* from, std::uint8_t v, std::size_t n) {
    if (v == 0) {
        return;
    }
    if (v == 1) {
        XorBytes(to, from, n);
        return;
    }
    const std::uint8_t* t = detail::mul_table + v * 256u;
    for (std::size_t i = 0; i < n; ++i) {
        to[i] ^= t[from[i]];
    }
}

// --- Matrix ---

Matrix::Matrix(std::uint32_t rows, std::uint32_t columns)
    : m_rows(rows),
      m_columns(columns),
      m_stride(RoundStride(columns)),
      // At least one byte, so that a row of an empty matrix is a valid pointer
      // for a zero-length copy.
      m_data(std::max<std::size_t>(std::size_t{rows} * m_stride, 1), 0) {}

void Matrix::clear() {
    if (!m_data.empty()) {
        std::memset(m_data.data(), 0, m_data.size());
    }
}

void Matrix::copyRow(std::uint32_t to, std::uint32_t from) {
    if (to != from) {
        std::memcpy(row(to), getRow(from), m_columns);
    }
}

void Matrix::setRow(std::uint32_t r, const std::uint8_t* bytes, std::size_t n) {
    std::memcpy(row(r), bytes, n);
}

void Matrix::mulRow(std::uint32_t r, std::uint8_t v) {
    const std::uint8_t* t = detail::mul_table + v * 256u;
    std::uint8_t* p = row(r);
    for (std::uint32_t c = 0; c < m_columns; ++c) {
        p[c] = t[p[c]];
    }
}

void Matrix::mulCol(std::uint32_t c, std::uint8_t v) {
    for (std::uint32_t r = 0; r < m_rows; ++r) {
        at(r, c) = Mul(at(r, c), v);
    }
}

void Matrix::xorRow(std::uint32_t r, const std::uint8_t* bytes, std::size_t n) {
    XorBytes(row(r), bytes, n);
}

Matrix Matrix::xorAll() const {
    Matrix out(1, m_columns);
    for (std::uint32_t r = 0; r < m_rows; ++r) {
        XorBytes(out.row(0), getRow(r), m_columns);
    }
    return out;
}

void Matrix::createIdentity() {
    if (m_rows < m_columns) {
        for (std::uint32_t i = 0; i < m_rows; ++i) {
            const std::uint8_t pivot = at(i, i);
            for (std::uint32_t j = 0; j < m_rows; ++j) {
                if (j != i) {
                    MulXorBytes(row(j), getRow(i), Div(at(j, i), pivot), m_columns);
                }
            }
        }
        for (std::uint32_t i = 0; i < m_rows; ++i) {
            mulRow(i, Inv(at(i, i)));
        }
        return;
    }
    for (std::uint32_t i = 0; i < m_columns; ++i) {
        const std::uint8_t pivot = at(i, i);
        for (std::uint32_t j = 0; j < m_columns; ++j) {
            if (j == i) {
                continue;
            }
            const std::uint8_t f = Div(at(i, j), pivot);
            if (f == 0) {
                continue;
            }
            for (std::uint32_t r = 0; r < m_rows; ++r) {
                at(r, j) ^= Mul(f, at(r, i));
            }
        }
    }
    for (std::uint32_t i = 0; i < m_columns; ++i) {
        mulCol(i, Inv(at(i, i)));
    }
}

Matrix Matrix::multiply(const Matrix& b) const {
    Matrix out(m_rows, b.m_columns);
    for (std::uint32_t i = 0; i < m_rows; ++i) {
        for (std::uint32_t l = 0; l < m_columns; ++l) {
            MulXorBytes(out.row(i), b.getRow(l), at(i, l), b.m_columns);
        }
    }
    return out;
}

void Matrix::setSubMatrix(std::uint32_t r, std::uint32_t c, const Matrix& s) {
    for (std::uint32_t i = 0; i < s.m_rows; ++i) {
        std::memcpy(row(r + i) + c, s.getRow(i), s.m_columns);
    }
}

Matrix Matrix::getSubMatrix(std::uint32_t r, std::uint32_t c, std::uint32_t rows,
                            std::uint32_t columns) const {
    Matrix out(rows, columns);
    for (std::uint32_t i = 0; i < rows; ++i) {
        std::memcpy(out.row(i), getRow(r + i) + c, columns);
    }
    return out;
}

// --- constructions ---

Identity::Identity(std::uint32_t n) : Matrix(n, n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        at(i, i) = 1;
    }
}

Vandermonde::Vandermonde(const std::vector<std::uint8_t>& x, std::uint32_t columns)
    : Matrix(static_cast<std::uint32_t>(x.size()), columns) {
    for (std::uint32_t i = 0; i < m_rows; ++i) {
        std::uint8_t power = 1;
        for (std::uint32_t j = 0; j < columns; ++j) {
            at(i, j) = power;
            power = Mul(power, x[i]);
        }
    }
}

Cauchy::Cauchy(const std::vector<std::uint8_t>& x, const std::vector<std::uint8_t>& y)
    : Matrix(static_cast<std::uint32_t>(x.size()), static_cast<std::uint32_t>(y.size())) {
    for (std::uint32_t i = 0; i < m_rows; ++i) {
        for (std::uint32_t j = 0; j < m_columns; ++j) {
            at(i, j) = Inv(static_cast<std::uint8_t>(y[j] ^ x[i]));
        }
    }
}

Matrix RSCodesCreateSfBEncodingMatrix(std::uint32_t k, std::uint32_t m) {
    Matrix g(k + m, k);
    for (std::uint32_t i = 0; i < k; ++i) {
        g.at(i, i) = 1;
        g.at(k, i) = 1;
    }
    for (std::uint32_t r = k + 1; r < k + m; ++r) {
        for (std::uint32_t j = 0; j < k; ++j) {
            g.at(r, j) = Div(static_cast<std::uint8_t>((k + 1) ^ (j + 1)),
                             static_cast<std::uint8_t>((r + 1) ^ (j + 1)));
        }
    }
    return g;
}

Matrix RSCodesCreateEncodingMatrix(const Matrix& g, std::uint32_t /*count*/,
                                   bool normaliseParityRow, bool normaliseFirstColumn) {
    Matrix out = g;
    out.createIdentity();
    const std::uint32_t k = out.columns();
    const std::uint32_t n = out.rows();
    if (normaliseParityRow && n > k) {
        for (std::uint32_t i = 0; i < k; ++i) {
            out.mulCol(i, Inv(out.at(k, i)));
            out.mulRow(i, Inv(out.at(i, i)));
        }
    }
    if (normaliseFirstColumn) {
        for (std::uint32_t r = k; r < n; ++r) {
            if (out.at(r, 0) != 1) {
                out.mulRow(r, Inv(out.at(r, 0)));
            }
        }
    }
    return out;
}

Matrix RSCodesEncode(const Matrix& d, const Matrix& g, std::uint32_t m) {
    const std::uint32_t k = g.columns();
    Matrix out(m, d.columns());
    std::vector<std::uint8_t> coefficients(std::size_t{m} * k);
    std::vector<const std::uint8_t*> data(k);
    std::vector<std::uint8_t*> coding(m);
    for (std::uint32_t i = 0; i < m; ++i) {
        std::memcpy(coefficients.data() + i * k, g.getRow(k + i), k);
        coding[i] = out.row(i);
    }
    for (std::uint32_t l = 0; l < k; ++l) {
        data[l] = d.getRow(l);
    }
    EncodeRuns(d.columns(), k, m, Tables(coefficients.data(), k, m).data(), data.data(),
               coding.data());
    return out;
}

bool RSCodesDecode(Matrix& d, const Matrix& g, std::uint32_t /*m*/,
                   const std::vector<std::uint32_t>& missing,
                   const std::vector<std::uint32_t>& received) {
    if (received.size() < missing.size()) {
        return false;
    }
    if (missing.empty()) {
        return true;
    }
    const Matrix b = DecodingInverse(g, missing, received);
    const std::uint32_t k = g.columns();
    const auto rows = static_cast<std::uint32_t>(missing.size());
    // Every product reads d as it came, so all are made before any is written.
    Matrix rebuilt(rows, d.columns());
    std::vector<std::uint8_t> coefficients(std::size_t{rows} * k);
    std::vector<const std::uint8_t*> data(k);
    std::vector<std::uint8_t*> coding(rows);
    for (std::uint32_t i = 0; i < rows; ++i) {
        std::memcpy(coefficients.data() + i * k, b.getRow(missing[i]), k);
        coding[i] = rebuilt.row(i);
    }
    for (std::uint32_t l = 0; l < k; ++l) {
        data[l] = d.getRow(l);
    }
    EncodeRuns(d.columns(), k, rows, Tables(coefficients.data(), k, rows).data(), data.data(),
               coding.data());
    for (std::uint32_t i = 0; i < rebuilt.rows(); ++i) {
        d.setRow(missing[i], rebuilt.getRow(i), d.columns());
    }
    return true;
}

Matrix RSCodesDecode(const Matrix& d, const Matrix& g, std::uint32_t /*m*/,
                     const std::vector<std::uint32_t>& missing,
                     const std::vector<std::uint32_t>& received) {
    return DecodingInverse(g, missing, received).multiply(d);
}

}  // namespace galois
