/* ROWIDs at the call-level interface without a server exchange: the
   12-byte binary form built from its three parts, and its 18-character
   base64 text in both directions, with the argument and buffer checks and
   the diagnostics on the connection. */
#include <cstring>

#include "client/zpi_con.h"
#include "client/zpi_handle.h"
#include "client/zpi_stmt.h"
#include "scalar/hex_text.h"
#include "statement/stmt_codes.h"
#include "statement/stmt_trace.h"
#include "statement/zpi_rowid.h"

namespace {

// The row number fills six bytes of the binary form, so its largest value is 281474976710655.
constexpr int64_t kMaxRowNo = (int64_t{1} << 48) - 1;

/* -2 for a handle that is no connection; else the connection with its
   diagnostics cleared. */
zpi_con* clear_con(zhcont handle)
{
    // The magic is checked before the cast, so diagnostics are cleared only on a real connection.
    // A bad handle leaves the callers nowhere to put a record, and they answer with the code
    // alone.
    if (!hhead_magic_valid(handle, ZSQL_HANDLE_DBC))
        return nullptr;
    auto* con = static_cast<zpi_con*>(handle);
    zpi_con_diag_clear(con);
    return con;
}

zreturn fail_on_con(zpi_con* con, int32_t code)
{
    zpi_con_diag_add(con, code, nullptr);
    return ZSQL_ERROR;
}

// Reads the layout that zpi_build_rowid_inner writes, high byte first: bytes 0 and 1 are epno, 2
// to 5 hpno, 6 to 11 the row number.
zqrd read_bin(const uint8_t* b)
{
    zqrd rd;
    rd.epno = static_cast<uint16_t>(b[0] << 8 | b[1]);
    rd.hpno = uint32_t{b[2]} << 24 | uint32_t{b[3]} << 16 | uint32_t{b[4]} << 8 | b[5];
    uint64_t row = 0;
    for (int i = 6; i < 12; i++)
        row = row << 8 | b[i];
    rd.rowno = static_cast<int64_t>(row);
    // Twelve 0xFF bytes would read as row number 281474976710655. Taking the row number from
    // zqrd_undef_create instead lets zpi_rowid_to_char_inner compare the result with the undefined
    // ROWID.
    static const uint8_t all_ff[12] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (std::memcmp(b, all_ff, sizeof all_ff) == 0)
        rd.rowno = zqrd_undef_create().rowno;
    return rd;
}

} // namespace

extern "C" {

// Packs the three parts high byte first into 12 bytes without a terminator. Parts 1, 2 and 3 give
// 00 01, 00 00 00 02, 00 00 00 00 00 03.
zreturn zpi_build_rowid_inner(zhcont handle, szint4 first, szint8 second, uzint8 rowno,
                              szbyte* buf, uzint4 buf_len, uzint4* len_out)
{
    zpi_con* con = clear_con(handle);
    if (con == nullptr)
        return ZSQL_INVALID_HANDLE;
    // All arguments are checked before the first write, so a refused call leaves the buffer and
    // the length untouched. Row number 0 is refused, and here the length pointer is required.
    if (first < -1 || first > 65535 || rowno < 1 || rowno > static_cast<uzint8>(kMaxRowNo) ||
        second > 65534 || buf == nullptr || len_out == nullptr || buf_len < ZQRD_BIN_LEN)
        return fail_on_con(con, ZPI_E_INVALID_ARGUMENT);
    // A first or second part of -1 is stored as 0, so both spellings give the same bytes.
    const auto epno = static_cast<uint16_t>(first == -1 ? 0 : first);
    const auto hpno = static_cast<uint32_t>(second == -1 ? 0 : second);
    auto* b = reinterpret_cast<uint8_t*>(buf);
    b[0] = static_cast<uint8_t>(epno >> 8);
    b[1] = static_cast<uint8_t>(epno);
    for (int i = 0; i < 4; i++)
        b[2 + i] = static_cast<uint8_t>(hpno >> (24 - 8 * i));
    for (int i = 0; i < 6; i++)
        b[6 + i] = static_cast<uint8_t>(rowno >> (40 - 8 * i));
    *len_out = ZQRD_BIN_LEN;
    return ZSQL_SUCCESS;
}

// A ROWID equal to the zero or the undefined one becomes an empty string of length 0; any other
// gives 18 characters. The input must be exactly 12 bytes, even when only the length is asked for.
zreturn zpi_rowid_to_char_inner(zhcont handle, szbyte* bin, uzint4 bin_len, szbyte* buf,
                                uzint4 buf_len, uzint4* len_out)
{
    zpi_con* con = clear_con(handle);
    if (con == nullptr)
        return ZSQL_INVALID_HANDLE;
    if (bin == nullptr || bin_len != ZQRD_BIN_LEN)
        return fail_on_con(con, ZPI_E_INVALID_ARGUMENT);
    const zqrd rd = read_bin(reinterpret_cast<const uint8_t*>(bin));
    const zqrd zero = zqrd_zero_create();
    const zqrd undef = zqrd_undef_create();
    const bool empty = zqrd_is_equal(&rd, &zero) || zqrd_is_equal(&rd, &undef);
    const uzint4 need = empty ? 0 : ZQRD_TEXT_LEN;
    // A null buffer turns the call into a length query, which then needs the length pointer. The
    // length excludes the terminator, so an answer of 18 calls for a buffer of 19 bytes.
    if (buf == nullptr) {
        if (len_out == nullptr)
            return fail_on_con(con, ZPI_E_INDICATOR_PTR);
        *len_out = need;
        return ZSQL_SUCCESS;
    }
    // The 19 bytes are required for an empty result too, so the check does not depend on the
    // value.
    if (buf_len <= ZQRD_TEXT_LEN)
        return fail_on_con(con, ZPI_E_STR_BUF_LEN);
    if (!empty)
        zqrd_base64_from_zqrd_bin(reinterpret_cast<const uint8_t*>(bin), ZQRD_BIN_LEN, buf,
                                  buf_len);
    // Ends the text at 18 characters, or at 0 when the conversion was skipped.
    buf[need] = '\0';
    if (len_out != nullptr)
        *len_out = need;
    return ZSQL_SUCCESS;
}

// The reverse of zpi_rowid_to_char_inner: exactly 18 characters in, 12 bytes out, with no
// terminator counted or written. Since an empty text is refused, the empty result of the other
// direction cannot be converted back.
zreturn zpi_char_to_rowid_inner(zhcont handle, szbyte* text, uzint4 text_len, szbyte* buf,
                                uzint4 buf_len, uzint4* len_out)
{
    zpi_con* con = clear_con(handle);
    if (con == nullptr)
        return ZSQL_INVALID_HANDLE;
    if (text == nullptr || text_len != ZQRD_TEXT_LEN)
        return fail_on_con(con, ZPI_E_INVALID_ARGUMENT);
    // The length query comes after the check of the text, so it also needs a non-null text of
    // length 18, though the characters are not looked at.
    if (buf == nullptr) {
        if (len_out == nullptr)
            return fail_on_con(con, ZPI_E_INDICATOR_PTR);
        *len_out = ZQRD_BIN_LEN;
        return ZSQL_SUCCESS;
    }
    if (buf_len < ZQRD_BIN_LEN)
        return fail_on_con(con, ZPI_E_INVALID_ARGUMENT);
    // A negative answer means the text could not be converted; the length is then left unwritten.
    if (zqrd_base64_to_zqrd_bin(text, text_len, reinterpret_cast<uint8_t*>(buf), buf_len) < 0)
        return fail_on_con(con, ZPI_E_CONVERT_STR);
    if (len_out != nullptr)
        *len_out = ZQRD_BIN_LEN;
    return ZSQL_SUCCESS;
}

// Shared by the two text calls because their parameter types agree. The order must match the
// values passed after the worker call, as each format consumes one of them.
#define ROWID_TEXT_ARGS                                                                        \
    ZPI_TRC_ARG("zhcont", "%p") ZPI_TRC_ARG("szbyte*", "%p") ZPI_TRC_ARG("uzint4", "%u")         \
        ZPI_TRC_ARG("szbyte*", "%p") ZPI_TRC_ARG("uzint4", "%u") ZPI_TRC_ARG("uzint4*", "%p")

// The 64-bit parts are cast to the long long types that %lld and %llu expect, whatever type the
// platform uses for szint8 and uzint8.
zreturn zpi_build_rowid(zhcont con, szint4 first, szint8 second, uzint8 rowno, szbyte* buf,
                        uzint4 buf_len, uzint4* len_out)
{
    return ZPI_STMT_TRACED(
        "zpi_build_rowid",
        ZPI_TRC_ARG("zhcont", "%p") ZPI_TRC_ARG("szint4", "%d") ZPI_TRC_ARG("szint8", "%lld")
            ZPI_TRC_ARG("uzint8", "%llu") ZPI_TRC_ARG("szbyte*", "%p") ZPI_TRC_ARG("uzint4", "%u")
                ZPI_TRC_ARG("uzint4*", "%p"),
        zpi_build_rowid_inner(con, first, second, rowno, buf, buf_len, len_out), con, first,
        static_cast<long long>(second), static_cast<unsigned long long>(rowno),
        static_cast<void*>(buf), buf_len, static_cast<void*>(len_out));
}

zreturn zpi_rowid_to_char(zhcont con, szbyte* bin, uzint4 bin_len, szbyte* buf, uzint4 buf_len,
                          uzint4* len_out)
{
    return ZPI_STMT_TRACED("zpi_rowid_to_char", ROWID_TEXT_ARGS,
                           zpi_rowid_to_char_inner(con, bin, bin_len, buf, buf_len, len_out), con,
                           static_cast<void*>(bin), bin_len, static_cast<void*>(buf), buf_len,
                           static_cast<void*>(len_out));
}

zreturn zpi_char_to_rowid(zhcont con, szbyte* text, uzint4 text_len, szbyte* buf, uzint4 buf_len,
                          uzint4* len_out)
{
    return ZPI_STMT_TRACED("zpi_char_to_rowid", ROWID_TEXT_ARGS,
                           zpi_char_to_rowid_inner(con, text, text_len, buf, buf_len, len_out),
                           con, static_cast<void*>(text), text_len, static_cast<void*>(buf),
                           buf_len, static_cast<void*>(len_out));
}

} // extern "C"

#undef ROWID_TEXT_ARGS
