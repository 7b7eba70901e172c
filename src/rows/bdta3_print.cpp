/* Text forms of batch cells and value nodes by type code. The single-row
   form shortens texts over 48 bytes and prints DOUBLE with "%f"; the table
   and node forms show texts whole and DOUBLE with all its digits. */
#include "rows/bdta3_print.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "batch/bdta3_funs.h"
#include "datefmt/dfm_default.h"
#include "scalar/hex_text.h"
#include "scalar/interval_print.h"
#include "scalar/xdec_conv.h"
#include "types/ntype.h"

namespace {

// Size of the buffer each caller must bring: render gets no capacity and lets snprintf write up to
// this many bytes.
constexpr uint32_t kBufSize = 8192;
constexpr uint32_t kShortText = 48;
constexpr uint32_t kTableRowidBuf = 100;
constexpr uint32_t kRowidTextLen = 18;

// kRow replaces long texts, prints DOUBLE briefly and passes the session to the time conversion;
// kTable and kNode differ only in the capacity given for a ROWID.
enum class Form { kRow, kTable, kNode };

/* A cell's text: either bytes of the value itself (strings) or text made
   in the caller's buffer. */
struct Text {
    // Not necessarily zero-terminated, and good only until buf is filled again or the batch
    // changes.
    const char* p;
    uint32_t len;
};

// Copies the bytes out, so the value may lie at any alignment; T must be trivially copyable.
template <typename T>
T load(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// snprintf returns the length it wanted, not what it wrote, so 9000 is cut to 8191; a negative
// result becomes an empty text.
Text in_buf(char* buf, int n)
{
    return Text{buf, n < 0 ? 0u : static_cast<uint32_t>(std::min<int>(n, kBufSize - 1))};
}

/* Codes whose values print as their bytes. */
bool is_text_code(uint16_t code)
{
    return code == NTYPE_CHAR || code == NTYPE_VARCHAR2 || code == NTYPE_VARCHAR ||
           code == NTYPE_BINARY || code == NTYPE_VARBINARY;
}

Text made(const char* buf) { return Text{buf, static_cast<uint32_t>(std::strlen(buf))}; }

/* The text of a value of type code `code`: `value` points at the value
   (the batch element or the node's value field), `str` holds a string
   value's bytes. */
Text render(void* session, uint16_t code, const void* value, Text str, Form form, char* buf)
{
    // Keeps the text of the cell before from showing if a conversion writes nothing.
    buf[0] = '\0';
    if (is_text_code(code)) {
        // The text is replaced, not cut: 48 bytes are shown whole, 49 give the notice.
        if (form == Form::kRow && str.len > kShortText)
            return made("too long to show");
        return str;
    }
    switch (code) {
    // Four bytes are read for each of these codes, so the narrower types must be held as int32_t
    // as well.
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT:
        return in_buf(buf, std::snprintf(buf, kBufSize, "%d", load<int32_t>(value)));
    case NTYPE_BIGINT:
        return in_buf(buf, std::snprintf(buf, kBufSize, "%lld",
                                         static_cast<long long>(load<int64_t>(value))));
    // The length of the text is taken from the terminating zero in buf; len is just there for the
    // call.
    case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64: {
        const xdec x = load<xdec>(value);
        uint32_t len = 0;
        xdec_to_char(&x, buf, 100, &len);
        return made(buf);
    }
    case NTYPE_REAL:
        return in_buf(buf, std::snprintf(buf, kBufSize, "%f",
                                         static_cast<double>(load<float>(value))));
    // The long form has 52 decimals and a width of at least 63, so 0.5 comes out as 54 characters
    // behind 9 blanks.
    case NTYPE_DOUBLE:
        return in_buf(buf, std::snprintf(buf, kBufSize, form == Form::kRow ? "%f" : "%63.52lf",
                                         load<double>(value)));
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_DATETIME: case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ: case NTYPE_DATETIME2: case NTYPE_DATETIME2_TZ: {
        const zqtime t = load<zqtime>(value);
        zqtime_to_char(form == Form::kRow ? session : nullptr, &t, code, -1, buf);
        return made(buf);
    }
    case NTYPE_INTERVAL_YM: {
        const interval_ym v = load<interval_ym>(value);
        zq_interval_ym_to_char(&v, buf, 0);
        return made(buf);
    }
    case NTYPE_INTERVAL_DT: {
        const interval_dt v = load<interval_dt>(value);
        zq_interval_dt_to_char(&v, buf, 0);
        return made(buf);
    }
    case NTYPE_ROWID: {
        const zqrd rd = load<zqrd>(value);
        const uint32_t cap = form == Form::kTable ? kTableRowidBuf : kBufSize;
        // Any result but the full 18 characters counts as an error, which is why the length below
        // can be the constant.
        if (zqrd_base64_from_zqrd(&rd, buf, cap) != int32_t{kRowidTextLen})
            return made("ROWID data error");
        return Text{buf, kRowidTextLen};
    }
    // LOBs end up here too, as is_text_code leaves them out.
    default:
        return made("-");
    }
}

/* The text of a batch cell; null when the cell has no value. */
bool cell_text(void* session, bdta* batch, uint32_t row, uint16_t col, Form form, char* buf,
               Text* out)
{
    const void* cell = bdta3_get_fld_ptr(batch, row, col);
    if (cell == nullptr)
        return false;
    Text str{nullptr, 0};
    const uint16_t code = batch->types[col];
    if (is_text_code(code)) {
        const auto* e = static_cast<const colstr*>(cell);
        str = Text{reinterpret_cast<const char*>(e->data), e->len};
    }
    *out = render(session, code, cell, str, form, buf);
    return true;
}

}  // namespace

extern "C" {

// Cells 1, absent and ab give 1|NULL|ab and the result 9: the newline and the zero are written
// behind it but not counted.
int32_t bdta3_print_single_row(void* session, char* out, bdta* batch, uint32_t row)
{
    char buf[kBufSize];
    uint32_t at = 0;
    for (uint16_t c = 0; c < batch->n_cols; ++c) {
        // Preset because cell_text leaves t alone for an absent cell; its result is therefore not
        // looked at.
        Text t{"NULL", 4};
        cell_text(session, batch, row, c, Form::kRow, buf, &t);
        // memcpy must not get a null pointer even for zero bytes, so an empty text is passed over.
        if (t.len > 0)
            std::memcpy(out + at, t.p, t.len);
        at += t.len;
        if (c + 1 < batch->n_cols)
            out[at++] = '|';
    }
    out[at] = '\n';
    out[at + 1] = '\0';
    return static_cast<int32_t>(at);
}

// first_no only shifts the printed numbers: with 100, rows 0 and 1 are labelled 100 and 101.
void bdta3_print_ex(FILE* file, bdta* batch, uint32_t first_no)
{
    aq_fprintf_inner(file, "rows: %d, cols: %d\n", static_cast<int32_t>(batch->n_rows),
                     int32_t{batch->n_cols});
    char buf[kBufSize];
    for (uint32_t r = 0; r < batch->n_rows; ++r) {
        aq_fprintf_inner(file, "%3d  ", static_cast<int32_t>(first_no + r));
        for (uint16_t c = 0; c < batch->n_cols; ++c) {
            Text t{};
            if (cell_text(nullptr, batch, r, c, Form::kTable, buf, &t))
                aq_fprintf_inner(file, "%.*s\t", static_cast<int>(t.len), t.p);
            else
                aq_fprintf_inner(file, "NULL\t");
        }
        aq_fprintf_inner(file, "\n");
    }
}

void bdta3_print(FILE* file, bdta* batch) { bdta3_print_ex(file, batch, 0); }

// The node's flag is not read, so a node without a value has to be dealt with before the call.
void dop_data_print(FILE* file, uint16_t type, dop_data* node)
{
    char buf[kBufSize];
    const auto* base = reinterpret_cast<const uint8_t*>(node);
    // render wants the address of the value itself, and where val lies depends on the node's
    // struct.
    size_t off = 0;
    Text str{nullptr, 0};
    if (is_text_code(type)) {
        const auto* n = reinterpret_cast<const dop_nstr*>(node);
        str = Text{reinterpret_cast<const char*>(n->data), n->len};
    }
    switch (type) {
    case NTYPE_BIGINT: off = offsetof(dop_bigint, val); break;
    case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64: off = offsetof(dop_dec, val); break;
    case NTYPE_REAL: off = offsetof(dop_real, val); break;
    case NTYPE_DOUBLE: off = offsetof(dop_double, val); break;
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_DATETIME: case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ: case NTYPE_DATETIME2: case NTYPE_DATETIME2_TZ:
        off = offsetof(dop_time, val);
        break;
    case NTYPE_INTERVAL_YM: off = offsetof(dop_ivym, val); break;
    case NTYPE_INTERVAL_DT: off = offsetof(dop_ivdt, val); break;
    case NTYPE_ROWID: off = offsetof(dop_rowid, val); break;
    // Also reached for strings and unknown codes, for which render never reads the value pointer.
    default: off = offsetof(dop_int, val); break;
    }
    const Text t = render(nullptr, type, base + off, str, Form::kNode, buf);
    aq_fprintf_inner(file, "%.*s ", static_cast<int>(t.len), t.p);
}

}  // extern "C"
