#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Systematic Reed-Solomon erasure codes over GF(2^8), reduction polynomial
// x^8 + x^4 + x^3 + x^2 + 1 (0x11D). A code has k data rows and m parity rows;
// its generator is a (k + m) x k matrix whose top k x k block is the identity.
// Every byte column is coded independently.
namespace galois {

namespace detail {
// Filled once by Init(); read-only afterwards.
extern std::uint8_t mul_table[256 * 256];  // a * b at a * 256 + b
extern std::uint8_t inv_table[256];        // inv_table[0] == 0
}  // namespace detail

// Builds the field tables the first time; every caller returns only once they
// are complete.
void Init();
inline void RSCodesInit() {
    Init();
}

inline std::uint8_t Add(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(a ^ b);
}
inline std::uint8_t Sub(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(a ^ b);
}
inline std::uint8_t Mul(std::uint8_t a, std::uint8_t b) {
    return detail::mul_table[a * 256u + b];
}
// 0 for 0.
inline std::uint8_t Inv(std::uint8_t a) {
    return detail::inv_table[a];
}
// 0 when b is 0.
inline std::uint8_t Div(std::uint8_t a, std::uint8_t b) {
    return Mul(a, Inv(b));
}

// A byte matrix whose rows are padded to a multiple of 32 bytes. The caller
// keeps row and column numbers and byte counts inside the matrix.
class Matrix {
public:
    Matrix() = default;
    Matrix(std::uint32_t rows, std::uint32_t columns);
    Matrix(const Matrix&) = default;
    Matrix(Matrix&&) noexcept = default;
    Matrix& operator=(const Matrix&) = default;
    Matrix& operator=(Matrix&&) noexcept = default;
    virtual ~Matrix() = default;

    std::uint32_t rows() const { return m_rows; }
    std::uint32_t columns() const { return m_columns; }
    std::uint32_t stride() const { return m_stride; }

    std::uint8_t at(std::uint32_t r, std::uint32_t c) const { return m_data[r * m_stride + c]; }
    std::uint8_t& at(std::uint32_t r, std::uint32_t c) { return m_data[r * m_stride + c]; }
    const std::uint8_t* getRow(std::uint32_t r) const { return m_data.data() + r * m_stride; }
    std::uint8_t* row(std::uint32_t r) { return m_data.data() + r * m_stride; }

    void clear();
    void copyRow(std::uint32_t to, std::uint32_t from);
    // n must not exceed the stride.
    void setRow(std::uint32_t r, const std::uint8_t* bytes, std::size_t n);
    void mulRow(std::uint32_t r, std::uint8_t v);
    void mulCol(std::uint32_t c, std::uint8_t v);
    void xorRow(std::uint32_t r, const std::uint8_t* bytes, std::size_t n);
    // 1 x columns: the XOR of all rows.
    Matrix xorAll() const;
    // Gauss-Jordan elimination in place without pivoting: by rows when
    // rows < columns ([A | I] becomes [I | A^-1]), else by columns (an n x k
    // generator becomes G x (top block)^-1). A zero pivot is not detected.
    void createIdentity();
    Matrix multiply(const Matrix& b) const;
    void setSubMatrix(std::uint32_t r, std::uint32_t c, const Matrix& s);
    Matrix getSubMatrix(std::uint32_t r, std::uint32_t c, std::uint32_t rows,
                        std::uint32_t columns) const;

protected:
    std::uint32_t m_rows = 0;
    std::uint32_t m_columns = 0;
    std::uint32_t m_stride = 0;
    std::vector<std::uint8_t> m_data;
};

class Identity : public Matrix {
public:
    explicit Identity(std::uint32_t n);
};

// Row i: 1, x_i, x_i^2, ... (columns entries).
class Vandermonde : public Matrix {
public:
    Vandermonde(const std::vector<std::uint8_t>& x, std::uint32_t columns);
};

// Element (i, j) = Inv(y_j XOR x_i); x and y disjoint for a proper Cauchy matrix.
class Cauchy : public Matrix {
public:
    Cauchy(const std::vector<std::uint8_t>& x, const std::vector<std::uint8_t>& y);
};

// The (k + m) x k generator of the FEC filters: identity, a row of ones, then
// the Cauchy rows 1 / ((r + 1) XOR (j + 1)) with column j scaled by
// (k + 1) XOR (j + 1). Any k of its rows are invertible. k >= 1, m >= 1,
// k + m <= 255.
Matrix RSCodesCreateSfBEncodingMatrix(std::uint32_t k, std::uint32_t m);

// A systematic generator from an n x k matrix whose top k x k block is
// invertible; `count` is not used.
Matrix RSCodesCreateEncodingMatrix(const Matrix& g, std::uint32_t count, bool normaliseParityRow,
                                   bool normaliseFirstColumn);

// m x L parity: rows k .. k + m - 1 of g times the k x L data d.
Matrix RSCodesEncode(const Matrix& d, const Matrix& g, std::uint32_t m);

// In d, row missing[i] holds parity row received[i] (generator row
// k + received[i]). Rebuilds those data rows in place; false, d unchanged,
// when fewer parity rows than missing rows are given.
bool RSCodesDecode(Matrix& d, const Matrix& g, std::uint32_t m,
                   const std::vector<std::uint32_t>& missing,
                   const std::vector<std::uint32_t>& received);

// The same rows given, all k data rows as a new matrix (no count check).
Matrix RSCodesDecode(const Matrix& d, const Matrix& g, std::uint32_t m,
                     const std::vector<std::uint32_t>& missing,
                     const std::vector<std::uint32_t>& received);

// The parity rows of RSCodesCreateSfBEncodingMatrix(k, m) for k <= 16 and
// m <= 8 as coding tables of isa-l's ec_init_tables (32 bytes a coefficient,
// parity row after parity row), built by Init. A row does not depend on m, so
// the tables of k serve every m.
constexpr std::uint32_t kSfBTableMaxK = 16;
constexpr std::uint32_t kSfBTableMaxM = 8;
const std::uint8_t* SfBEncodingTables(std::uint32_t k);

// coding[i] = the coefficient rows i (0 .. rows - 1) of the tables times the k
// data runs, n bytes each (isa-l's ec_encode_data).
void EncodeRuns(std::size_t n, std::uint32_t k, std::uint32_t rows, const std::uint8_t* tables,
                const std::uint8_t* const* data, std::uint8_t* const* coding);

// Byte-run helpers of the coders.
void XorBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t n);
// to ^= v * from, byte-wise.
void MulXorBytes(std::uint8_t* to, const std::uint8_t* from, std::uint8_t v, std::size_t n);

}  // namespace galois
