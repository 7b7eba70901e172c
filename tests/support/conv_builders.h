/* What the value conversion tests build around a converter: a conversion
   context like a connection's, server type descriptions, bound arrays
   preset to 0xA5 so that untouched bytes show, a row-error context over a
   real diagnostic area, and column batches of fixed-size and string
   values with chosen NULL rows. */
#ifndef ZIZ_TESTS_SUPPORT_CONV_BUILDERS_H
#define ZIZ_TESTS_SUPPORT_CONV_BUILDERS_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_stmt.h"
#include "convert/cnvt_frame.h"
#include "scalar/calc_var.h"
#include "scalar/zqtime.h"

namespace ziz_test {

/* Byte that bound arrays and destinations are preset to. */
constexpr uint8_t kUnwritten = 0xA5;
constexpr int64_t kUnwrittenI64 = static_cast<int64_t>(0xA5A5A5A5A5A5A5A5ull);

/* A conversion context as zpi_init_zone_info fills it from a fresh
   connection (UTF-8 application, server code page 0, modes 0), over its own
   code-page record, but with the text settings that the module would lend
   the connection (CHAR_TRUNC, CHAR_CHK, FNUM2CHAR_MODE) at 0, so that a
   test states each one it relies on; setters change one switch each. */
class ZoneBuilder {
public:
    ZoneBuilder();
    ~ZoneBuilder();
    ZoneBuilder(const ZoneBuilder&) = delete;
    ZoneBuilder& operator=(const ZoneBuilder&) = delete;

    ZoneBuilder& nls(char decimal, char group);
    ZoneBuilder& client_kind(int32_t kind);
    ZoneBuilder& compat_mode(int32_t mode);
    ZoneBuilder& space_trunc(uint8_t on);
    ZoneBuilder& bin_as_hex(uint8_t on);
    ZoneBuilder& char_trunc(uint8_t on);
    ZoneBuilder& char_chk(uint8_t on);
    ZoneBuilder& fnum2char_mode(uint8_t mode);
    ZoneBuilder& dec_with_zero(uint8_t on);
    ZoneBuilder& local_code(int32_t code);
    /* Output without the terminating NUL when 0. */
    ZoneBuilder& nul_term(uint8_t on);
    /* The answer-direction conversion mode alone, whatever the code pages
       say (code_pages sets it from them). */
    ZoneBuilder& fetch_mode(int32_t mode);
    /* The owner of the values converted: a connection's server index,
       which BFILE locators carry unchanged (-1 by default). */
    ZoneBuilder& owner_id(int32_t id);
    /* The server's protocol version. */
    ZoneBuilder& protocol_version(uint16_t version);
    /* The server's ROWID layout: highest partition and extent numbers and
       the bit widths of the extent and row fields. */
    ZoneBuilder& rowid_layout(int32_t max_hpno, uint16_t max_epno, uint16_t epno_bits,
                              uint16_t real_bits);
    /* Application and server code pages; the modes follow zpi_need_cnvt. */
    ZoneBuilder& code_pages(int32_t local, int32_t server);
    /* A session date-time format compiled into slot `kind` (0 DATE, 1 TIME,
       2 TIMESTAMP, 3 TIMESTAMP WITH TIME ZONE, 4 TIME WITH TIME ZONE) with
       the context's decimal character; a test failure when it does not
       compile. The compiled nodes live as long as the builder. */
    ZoneBuilder& format(int32_t kind, const char* text);
    /* The session's and the server's time zones, minutes east of UTC. */
    ZoneBuilder& zones(int16_t session_tz, int16_t db_tz);

    const zpi_zone_info* get() const { return &zone_; }
    zpi_zone_info* mut() { return &zone_; }
    const zpi_cnvt_info& cnvt() const { return cnvt_; }

private:
    zpi_cnvt_info cnvt_;
    zpi_zone_info zone_;
    zpi_dtfmt holders_[5]{};
};

/* Keeps global_calc_var as it was when made and puts it back on leaving,
   so that a test may change the process-wide calculation settings that
   converters without a session parse under. */
class CalcVarGuard {
public:
    CalcVarGuard() : saved_(global_calc_var) {}
    ~CalcVarGuard() { global_calc_var = saved_; }
    CalcVarGuard(const CalcVarGuard&) = delete;
    CalcVarGuard& operator=(const CalcVarGuard&) = delete;

private:
    calc_var_t saved_;
};

/* A date-time value from its fields, unchecked; zone in minutes. */
zqtime make_zqtime(int32_t year, int32_t month, int32_t day, int32_t hour = 0,
                   int32_t minute = 0, int32_t second = 0, int32_t fraction_ns = 0,
                   int32_t tz = 0);

/* Bytes from hexadecimal digits (either case), two a byte. */
std::vector<uint8_t> from_hex(const std::string& hex);

/* The stored form of a decimal text (a test failure when it is none). */
std::vector<uint8_t> dec_record(const std::string& text);

/* The bytes of a value as this machine stores it. */
template <typename T>
std::vector<uint8_t> raw_bytes(const T& v)
{
    std::vector<uint8_t> b(sizeof v);
    __builtin_memcpy(b.data(), &v, sizeof v);
    return b;
}

/* Server type descriptions. */
zpi_dtype_info dtype(uint32_t type, uint32_t length = 0, uint32_t scale = 0);
zpi_dtype_info dtype_dec(uint32_t precision, uint32_t scale);
zpi_dtype_info dtype_varchar(uint32_t length);
zpi_dtype_info dtype_bfile();

/* Bound arrays of a batch conversion, every byte preset to kUnwritten.
   Shared: the indicator and octet-length arrays are one array. */
struct BoundArrays {
    enum class Ind { none, separate, shared };
    BoundArrays(uint32_t rows, uint64_t elem_size, Ind ind = Ind::separate, bool with_len = true);

    zpi_bind_buf buf{};
    std::vector<uint8_t> data;
    std::vector<int64_t> ind;
    std::vector<int64_t> oct;
    std::vector<int64_t> len;

    uint8_t* element(uint32_t i) { return data.data() + i * buf.elem_size; }
    /* Element i read as T (memcpy, any alignment). */
    template <typename T>
    T value(uint32_t i) const;
    bool untouched(uint32_t i) const;
};

/* A row-error context over a real diagnostic area, sized for `rows`, with
   optional row statuses preset to 0xA5A5. */
class RowErrors {
public:
    explicit RowErrors(uint32_t rows, bool with_status = true, uint64_t row_base = 0,
                       int16_t col_no = 1);
    ~RowErrors();
    RowErrors(const RowErrors&) = delete;
    RowErrors& operator=(const RowErrors&) = delete;

    zpi_row_err_info* get() { return &info_; }
    const zpi_diag& diag() const { return diag_; }
    /* Diagnostic records as they were added: code, column, row. */
    struct Rec {
        int32_t code;
        int32_t column;
        int64_t row;
        std::string text;
    };
    std::vector<Rec> records() const;
    uint8_t flag(uint32_t row) const { return flags_[row]; }
    uint16_t status(uint32_t row) const { return status_[row]; }

private:
    zpi_diag diag_;
    std::vector<uint8_t> flags_;
    std::vector<uint16_t> status_;
    zpi_row_err_info info_{};
};

/* A BFILE locator handle (kind tag 8) as a connection initialises it,
   without a connection, then given names and an id as a fetched value or
   zpi_bfile_construct leaves them; freed with the builder. */
class BfileBuilder {
public:
    BfileBuilder();
    BfileBuilder(const std::string& dir, const std::string& file, int32_t id = 0);
    ~BfileBuilder();
    BfileBuilder(const BfileBuilder&) = delete;
    BfileBuilder& operator=(const BfileBuilder&) = delete;

    zpi_bfile_locator* get() { return loc_.get(); }
    /* The application's buffer of a locator: the handle pointer. */
    zpi_bfile_locator** slot() { return &ptr_; }

private:
    std::unique_ptr<zpi_bfile_locator> loc_;
    zpi_bfile_locator* ptr_;
};

/* A column batch of one column: fixed-size elements or string entries, a
   state byte per row (nullopt = NULL), and the all-present flag set when
   no row is NULL (unless forced off). */
class BatchColumn {
public:
    /* Fixed-size elements of `elem_size` bytes each. */
    BatchColumn(uint32_t elem_size, const std::vector<std::optional<std::vector<uint8_t>>>& rows);
    /* String entries; trailing blanks of text are kept out of the bytes and
       counted, as the batch holds them, when `split_blanks` is set. */
    static BatchColumn strings(const std::vector<std::optional<std::string>>& rows,
                               bool split_blanks = true);
    template <typename T>
    static BatchColumn of(const std::vector<std::optional<T>>& rows);
    /* Date-time values as the batch holds them: 13-byte records. */
    static BatchColumn zqtimes(const std::vector<std::optional<zqtime>>& rows)
    {
        return of<zqtime>(rows);
    }

    BatchColumn(BatchColumn&&) = default;
    BatchColumn& operator=(BatchColumn&&) = default;

    const bdta_col* get() const { return col_.get(); }
    bdta_col* mut() { return col_.get(); }

private:
    BatchColumn() = default;
    void finish(uint32_t rows);

    std::unique_ptr<bdta_col> col_;
    std::unique_ptr<coldata> data_;
    std::vector<uint8_t> states_;
    std::vector<uint8_t> values_;
    std::vector<std::string> texts_;
};

template <typename T>
T BoundArrays::value(uint32_t i) const
{
    T v;
    __builtin_memcpy(&v, data.data() + i * buf.elem_size, sizeof v);
    return v;
}

template <typename T>
BatchColumn BatchColumn::of(const std::vector<std::optional<T>>& rows)
{
    std::vector<std::optional<std::vector<uint8_t>>> bytes;
    for (const std::optional<T>& r : rows) {
        if (!r) {
            bytes.emplace_back(std::nullopt);
            continue;
        }
        std::vector<uint8_t> b(sizeof(T));
        __builtin_memcpy(b.data(), &*r, sizeof(T));
        bytes.emplace_back(std::move(b));
    }
    return BatchColumn(sizeof(T), bytes);
}

}  // namespace ziz_test

#endif
