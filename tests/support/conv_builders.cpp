/* Builders of the records that value converters read and write. */
#include "conv_builders.h"

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "base/code_page_ids.h"
#include <zizorevu/zpi.h>
#include "client/zpi_handle.h"
#include "client/zpi_dtfmt.h"
#include "client/zpi_type_maps.h"
#include "scalar/xdec.h"
#include "scalar/xdec_conv.h"

namespace ziz_test {

// The zone points into the builder: cnvt_info at its cnvt_, and the format slots at what its
// holders_ own. A zone taken from it is usable only while the builder lives.
ZoneBuilder::ZoneBuilder()
{
    std::memset(&cnvt_, 0, sizeof cnvt_);
    cnvt_.client_code = PG_UTF8;
    cnvt_.lang_id = 1;
    cnvt_.dfm_lang_id = 1;
    std::memset(&zone_, 0, sizeof zone_);
    std::memcpy(zone_.nls_chars, ".,", 3);
    zone_.client_kind = 1;
    zone_.cnvt_info = &cnvt_;
    zone_.local_code = PG_UTF8;
    zone_.owner_id = -1;
    zone_.nul_term = 1;
    zone_.space_trunc = 1;
    // Every holder is initialised, parsed into or not, because the destructor releases all of
    // them.
    for (zpi_dtfmt& h : holders_)
        zpi_init_dtfmt(&h);
}

ZoneBuilder::~ZoneBuilder()
{
    for (zpi_dtfmt& h : holders_)
        zpi_deinit_dtfmt(&h);
}

// kind selects both the holder and the slot, 0 for date up to 4 for time with zone. A bad kind or
// text fails the test and leaves the slot as it was. The decimal character is the one set at this
// moment, so nls() has to be called before format() to have an effect on parsing.
ZoneBuilder& ZoneBuilder::format(int32_t kind, const char* text)
{
    // The order must follow the kind numbers handed to the parser, or a format would land in
    // another type's slot.
    static constexpr zpi_zone_fmt zpi_zone_info::*kSlots[5] = {
        &zpi_zone_info::date_fmt, &zpi_zone_info::time_fmt, &zpi_zone_info::timestamp_fmt,
        &zpi_zone_info::timestamp_tz_fmt, &zpi_zone_info::time_tz_fmt};
    if (kind < 0 || kind > 4) {
        ADD_FAILURE() << "format slot " << kind;
        return *this;
    }
    zpi_dtfmt& holder = holders_[kind];
    int32_t rc = zpi_parse_dtfmt(text, &holder, zone_.nls_chars[0], kind);
    // The parser answers 70000 for success, not 0.
    if (rc != 70000 || holder.fmt == nullptr) {
        ADD_FAILURE() << "format '" << text << "' answered " << rc;
        return *this;
    }
    zpi_zone_fmt& slot = zone_.*kSlots[kind];
    slot.present = 1;
    // The slot only borrows the parsed format; the holder keeps it and releases it.
    slot.fmt = holder.fmt;
    return *this;
}

ZoneBuilder& ZoneBuilder::zones(int16_t session_tz, int16_t db_tz)
{
    zone_.session_tz = session_tz;
    zone_.db_tz = db_tz;
    return *this;
}

zqtime make_zqtime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                   int32_t second, int32_t fraction_ns, int32_t tz)
{
    zqtime t;
    // Cleared first, so that no byte the encoder leaves alone is indeterminate.
    std::memset(&t, 0, sizeof t);
    zqtime_encode_without_check(&t, year, month, day, hour, minute, second, fraction_ns, tz);
    return t;
}

ZoneBuilder& ZoneBuilder::nls(char decimal, char group)
{
    zone_.nls_chars[0] = decimal;
    zone_.nls_chars[1] = group;
    zone_.nls_chars[2] = '\0';
    return *this;
}

ZoneBuilder& ZoneBuilder::client_kind(int32_t kind)
{
    zone_.client_kind = kind;
    return *this;
}

ZoneBuilder& ZoneBuilder::compat_mode(int32_t mode)
{
    zone_.svr_compat_mode = mode;
    return *this;
}

ZoneBuilder& ZoneBuilder::space_trunc(uint8_t on)
{
    zone_.space_trunc = on;
    return *this;
}

ZoneBuilder& ZoneBuilder::bin_as_hex(uint8_t on)
{
    zone_.bin_as_hex = on;
    return *this;
}

ZoneBuilder& ZoneBuilder::char_trunc(uint8_t on)
{
    zone_.char_trunc = on;
    return *this;
}

ZoneBuilder& ZoneBuilder::char_chk(uint8_t on)
{
    zone_.char_chk = on;
    return *this;
}

ZoneBuilder& ZoneBuilder::fnum2char_mode(uint8_t mode)
{
    zone_.fnum2char_mode = mode;
    return *this;
}

ZoneBuilder& ZoneBuilder::dec_with_zero(uint8_t on)
{
    zone_.dec_with_zero = on;
    return *this;
}

ZoneBuilder& ZoneBuilder::local_code(int32_t code)
{
    // Changes the zone's code page only; the client code in cnvt_ stays, unlike with code_pages().
    zone_.local_code = code;
    return *this;
}

ZoneBuilder& ZoneBuilder::nul_term(uint8_t on)
{
    zone_.nul_term = on;
    return *this;
}

ZoneBuilder& ZoneBuilder::fetch_mode(int32_t mode)
{
    // Overrides the mode that code_pages() works out; of the two calls the later one wins.
    cnvt_.cnvt_from_svr = mode;
    return *this;
}

ZoneBuilder& ZoneBuilder::owner_id(int32_t id)
{
    zone_.owner_id = id;
    return *this;
}

ZoneBuilder& ZoneBuilder::protocol_version(uint16_t version)
{
    zone_.svr_version = version;
    return *this;
}

ZoneBuilder& ZoneBuilder::rowid_layout(int32_t max_hpno, uint16_t max_epno, uint16_t epno_bits,
                                       uint16_t real_bits)
{
    zone_.rowid_max_hpno = max_hpno;
    zone_.rowid_max_epno = max_epno;
    zone_.rowid_epno_bits = epno_bits;
    zone_.rowid_real_bits = real_bits;
    return *this;
}

// Both codes are stored before zpi_need_cnvt reads them to work out the two conversion modes. A
// fetch_mode() or local_code() set earlier is overwritten.
ZoneBuilder& ZoneBuilder::code_pages(int32_t local, int32_t server)
{
    cnvt_.client_code = local;
    cnvt_.server_code = server;
    cnvt_.cnvt_to_svr = zpi_need_cnvt(&cnvt_, ZPI_CNVT_DIR_TO_SVR);
    cnvt_.cnvt_from_svr = zpi_need_cnvt(&cnvt_, ZPI_CNVT_DIR_FROM_SVR);
    zone_.local_code = local;
    return *this;
}

std::vector<uint8_t> from_hex(const std::string& hex)
{
    std::vector<uint8_t> out;
    // An odd last digit is dropped: "0A1" gives the single byte 0x0A. A pair that does not start
    // as a number makes std::stoul throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<uint8_t> dec_record(const std::string& text)
{
    xdec x;
    EXPECT_EQ(xdec_from_char(&x, text.data(), static_cast<uint32_t>(text.size())), 0) << text;
    // The buffer starts at the largest size a value can take and is cut to the length written. A
    // failed step is reported, but a record is still returned, since a function with a result
    // cannot use the ASSERT macros.
    std::vector<uint8_t> rec(XDEC_VALUE_SIZE);
    uint32_t len = 0;
    EXPECT_EQ(xdec_write_to_rec(nullptr, &x, rec.data(), &len), 0) << text;
    rec.resize(len);
    return rec;
}

zpi_dtype_info dtype(uint32_t type, uint32_t length, uint32_t scale)
{
    return zpi_dtype_info{type, length, scale, nullptr, 0};
}

zpi_dtype_info dtype_dec(uint32_t precision, uint32_t scale)
{
    return dtype(9, precision, scale);
}

zpi_dtype_info dtype_varchar(uint32_t length)
{
    return dtype(2, length, 0);
}

zpi_dtype_info dtype_bfile()
{
    // The type number is that of dtype_varchar; length 512 with scale 6 is what sets a BFILE apart
    // from a plain string.
    return dtype(2, 512, 6);
}

// Everything starts as the unwritten pattern, so a test can tell which elements a converter
// reached. The pointers in buf lead into these vectors, which must not be resized afterwards.
BoundArrays::BoundArrays(uint32_t rows, uint64_t elem_size, Ind ind_kind, bool with_len)
    : data(rows * elem_size, kUnwritten),
      ind(ind_kind == Ind::none ? 0 : rows, kUnwrittenI64),
      oct(ind_kind == Ind::separate ? rows : 0, kUnwrittenI64),
      len(with_len ? rows : 0, kUnwrittenI64)
{
    buf.data = data.data();
    buf.elem_size = elem_size;
    buf.ind = ind_kind == Ind::none ? nullptr : ind.data();
    // Needs buf.ind set first: unless the kind is separate, lengths and indicators share one
    // array, or are both null for none.
    buf.oct_len = ind_kind == Ind::separate ? oct.data() : buf.ind;
    buf.len = with_len ? len.data() : nullptr;
}

bool BoundArrays::untouched(uint32_t i) const
{
    // With elements of 4 bytes, row 2 is bytes 8 to 11. A write of the very pattern value goes
    // unnoticed.
    for (uint64_t b = 0; b < buf.elem_size; ++b)
        if (data[i * buf.elem_size + b] != kUnwritten)
            return false;
    return true;
}

// info_ refers to this object's own diagnostics, flags and statuses, so it must not outlive it.
// Statuses start at 0xA5A5, which shows the rows left alone; without them row_status is null.
RowErrors::RowErrors(uint32_t rows, bool with_status, uint64_t row_base, int16_t col_no)
    : flags_(rows, 0), status_(with_status ? rows : 0, 0xA5A5)
{
    zpi_init_diag(&diag_, ZSQL_HANDLE_STMT, nullptr);
    info_.diag = &diag_;
    info_.row_base = row_base;
    info_.col_no = col_no;
    info_.err_flags = flags_.data();
    info_.err_flags_cap = rows;
    info_.row_status = with_status ? status_.data() : nullptr;
    info_.lang_id = 1;
    info_.local_code = PG_UTF8;
}

RowErrors::~RowErrors()
{
    zpi_deinit_diag(&diag_);
}

std::vector<RowErrors::Rec> RowErrors::records() const
{
    std::vector<Rec> out;
    // The lookup takes a non-const pointer; nothing is changed through it here.
    zpi_diag* d = const_cast<zpi_diag*>(&diag_);
    for (int32_t n = 1; n <= d->count; ++n) {
        const zpi_diag_rec* r = zpi_get_diag_nth_rec(d, n);
        if (r == nullptr)
            break;
        out.push_back(Rec{r->code, r->column, r->row, r->text != nullptr ? r->text : ""});
    }
    return out;
}

BatchColumn::BatchColumn(uint32_t elem_size,
                         const std::vector<std::optional<std::vector<uint8_t>>>& rows)
{
    const uint32_t n = static_cast<uint32_t>(rows.size());
    // The extra byte and the extra state keep both vectors non-empty even for a column of no rows.
    values_.assign(static_cast<size_t>(n) * elem_size + 1, kUnwritten);
    states_.assign(n + 1, BDTA_STATE_NULL);
    for (uint32_t i = 0; i < n; ++i) {
        // A null row keeps the unwritten pattern as its value, so a converter that reads it in
        // spite of its state gives itself away.
        if (!rows[i])
            continue;
        states_[i] = BDTA_STATE_VALUE;
        // Exactly elem_size bytes are read, so each value present must hold at least that many.
        std::memcpy(values_.data() + static_cast<size_t>(i) * elem_size, rows[i]->data(),
                    elem_size);
    }
    finish(n);
}

BatchColumn BatchColumn::strings(const std::vector<std::optional<std::string>>& rows,
                                 bool split_blanks)
{
    BatchColumn c;
    const uint32_t n = static_cast<uint32_t>(rows.size());
    // The entries below point at the characters of these strings. Growing the vector would move
    // short strings, whose characters lie inside the object, and leave those pointers stale.
    c.texts_.reserve(n);
    c.values_.assign(static_cast<size_t>(n) * sizeof(colstr) + 1, 0);
    c.states_.assign(n + 1, BDTA_STATE_NULL);
    for (uint32_t i = 0; i < n; ++i) {
        c.texts_.push_back(rows[i].value_or(std::string()));
        if (!rows[i])
            continue;
        c.states_[i] = BDTA_STATE_VALUE;
        const std::string& t = c.texts_.back();
        uint32_t len = static_cast<uint32_t>(t.size());
        uint32_t blanks = 0;
        // "ab  " gives length 2 and 2 blanks, and a text of three blanks gives length 0 and 3.
        // Without split_blanks they stay part of the length.
        while (split_blanks && len > 0 && t[len - 1] == ' ') {
            --len;
            ++blanks;
        }
        const colstr e{len, blanks, reinterpret_cast<const uint8_t*>(t.data())};
        std::memcpy(c.values_.data() + static_cast<size_t>(i) * sizeof(colstr), &e, sizeof e);
    }
    c.finish(n);
    return c;
}

// Runs last, once states_ and values_ have their final size, as it stores their addresses. A
// column without rows counts as all present.
void BatchColumn::finish(uint32_t rows)
{
    data_ = std::make_unique<coldata>();
    std::memset(data_.get(), 0, sizeof(coldata));
    data_->capacity = rows;
    data_->states = states_.data();
    data_->values = values_.data();
    col_ = std::make_unique<bdta_col>();
    std::memset(col_.get(), 0, sizeof(bdta_col));
    bool all = true;
    for (uint32_t i = 0; i < rows; ++i)
        all = all && states_[i] == BDTA_STATE_VALUE;
    col_->all_present = all ? 1 : 0;
    col_->data = data_.get();
}

BfileBuilder::BfileBuilder() : loc_(std::make_unique<zpi_bfile_locator>())
{
    zpi_init_bfile(nullptr, loc_.get());
    ptr_ = loc_.get();
}

// The delegated constructor prepares the locator first. Names too long for their fields are cut by
// snprintf and stay terminated.
BfileBuilder::BfileBuilder(const std::string& dir, const std::string& file, int32_t id)
    : BfileBuilder()
{
    std::snprintf(loc_->dir_name, sizeof loc_->dir_name, "%s", dir.c_str());
    std::snprintf(loc_->file_name, sizeof loc_->file_name, "%s", file.c_str());
    loc_->bfile_id = id;
}

BfileBuilder::~BfileBuilder()
{
    // The diagnostics have to be released while the locator still exists; loc_ frees its memory
    // only after this body.
    zpi_deinit_diag(&loc_->diag);
    hhead_bzero(loc_.get());
}

}  // namespace ziz_test
