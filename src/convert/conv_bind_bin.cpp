/* Bound application values into server BINARY, VARBINARY and ROWID values.
   Hexadecimal text and binary images fill the binary types (BINARY padded
   with zero bytes to its declared length); text, integers and 12-byte
   images become ROWIDs, in the 12-byte form for servers of protocol 9 and
   above and in the old 8-byte packed word below. */
#include "convert/conv_bind_bin.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "client/zpi_zone_info.h"
#include "convert/cnvt_bytes.h"
#include "convert/cnvt_frame.h"
#include "convert/cnvt_funcs.h"
#include "scalar/code_page.h"
#include "scalar/code_utf16.h"
#include "scalar/hex_text.h"

namespace {

using ziz_convert::bind_done;
using ziz_convert::load;

/* Servers from this protocol version take the 12-byte ROWID. */
constexpr uint16_t kRowidBinVersion = 9;
constexpr uint64_t kOldRowidLen = 8;

// Decides the reported length: fixed gives the declared length, var the number of source bytes.
enum class Bin { fixed, var };

/* Decoded bytes are placed at the start of dst: a BINARY column is cleared
   to its declared length first. */
int32_t place_binary(Bin kind, uint64_t count, const zpi_dtype_info* type, uint64_t dst_size,
                     uint64_t* out)
{
    // Two separate limits: the value must fit the column, and the bytes to be reported must fit
    // dst. With a declared length of 8, dst_size 5 and 3 source bytes, fixed is refused because it
    // needs 8, while var passes with 3.
    if (count > type->length)
        return ZPI_CNVT_STR_TRUNCATED;
    *out = kind == Bin::fixed ? type->length : count;
    return *out > dst_size ? ZPI_CNVT_STR_TRUNCATED : ZPI_CNVT_OK;
}

// Runs in the order convert, check digits, check room, write. Every refusal returns before the
// memset, so a failed value leaves dst and the three output counters untouched.
int32_t hex_to_binary(Bin kind, const void* src, int64_t src_len, void* dst, uint64_t dst_size,
                      const zpi_dtype_info* type, const zpi_zone_info* zone, uint64_t* written,
                      uint64_t* src_used, uint64_t* src_taken)
{
    if (src_len < 0)
        return ZPI_CNVT_BAD_LENGTH;
    ziz_convert::HexText text;
    const int32_t rc =
        ziz_convert::app_hex_text(src, src_len, zone, ziz_convert::kHexTextMax, &text);
    if (rc != ZPI_CNVT_OK)
        return rc;
    // The digit limit and the digit test apply to what follows the prefix. A bare "0x" has no
    // prefix by this rule, so its 'x' is tested as a digit.
    const uint32_t prefix = ziz_convert::hex_prefix_len(text.text, text.len);
    const uint32_t digits = text.len - prefix;
    if (digits > NBIN_MAX_DIGITS || !ziz_convert::all_hex(text.text + prefix, digits))
        return ZPI_CNVT_FAILURE;
    // Rounds an odd digit count up to a whole byte: "0xABC" has 3 digits and needs (3 + 1) / 2 = 2
    // bytes.
    const uint64_t count = (uint64_t{digits} + 1) / 2;
    uint64_t out = 0;
    const int32_t fit = place_binary(kind, count, type, dst_size, &out);
    if (fit != ZPI_CNVT_OK)
        return fit;
    auto* bytes = static_cast<uint8_t*>(dst);
    std::memset(bytes, 0, static_cast<size_t>(out));
    uint32_t n = 0;
    // Empty text skips decoding: fixed then yields its declared length in zero bytes, var a value
    // of length 0.
    if (digits != 0)
        nbin_from_char_ex2(text.text + prefix, digits, 0, bytes, 0, &n);
    // Reports the length as bound, so UTF-16 text counts its original bytes and not the converted
    // ones.
    return bind_done(written, src_used, src_taken, out, static_cast<uint64_t>(src_len));
}

/* ROWIDs of the session layout. */
uint32_t epno_bits(const zpi_zone_info* z) { return z->rowid_epno_bits; }
uint32_t real_bits(const zpi_zone_info* z) { return z->rowid_real_bits; }
uint32_t max_hpno(const zpi_zone_info* z) { return static_cast<uint32_t>(z->rowid_max_hpno); }
uint32_t max_epno(const zpi_zone_info* z) { return z->rowid_max_epno; }

/* The 12-byte form for the server: itself from protocol 9, else packed
   into the old word, which must hold each part whole. */
int32_t put_rowid(const uint8_t* bin, void* dst, uint64_t dst_size, const zpi_zone_info* zone,
                  uint64_t* out)
{
    // Here the 12 bytes go out as they are, with no check against the session layout; only the old
    // form below depends on it.
    if (zone->svr_version >= kRowidBinVersion) {
        if (dst_size < ZQRD_BIN_LEN)
            return ZPI_CNVT_STR_TRUNCATED;
        std::memcpy(dst, bin, ZQRD_BIN_LEN);
        *out = ZQRD_BIN_LEN;
        return ZPI_CNVT_OK;
    }
    if (dst_size < kOldRowidLen)
        return ZPI_CNVT_STR_TRUNCATED;
    uint64_t word = 0;
    if (zqrd_bin_to_old_rowid(epno_bits(zone), real_bits(zone), max_hpno(zone), max_epno(zone),
                              bin, &word) != 0)
        return ZPI_CNVT_ROWID_VERSION;
    /* A row number wider than the layout's row bits would spill into the
       second part: the word must unpack to the same ROWID. */
    uint8_t back[ZQRD_BIN_LEN];
    zqrd_bin_from_old_rowid(epno_bits(zone), real_bits(zone), max_hpno(zone), max_epno(zone), word,
                            back);
    if (std::memcmp(back, bin, ZQRD_BIN_LEN) != 0)
        return ZPI_CNVT_ROWID_VERSION;
    // dst is written only after the round trip has matched, so a refused ROWID leaves it
    // unchanged.
    ziz_convert::store(dst, word);
    *out = kOldRowidLen;
    return ZPI_CNVT_OK;
}

/* An integer taken as an old ROWID word. */
int32_t word_to_rowid(uint64_t word, int64_t src_len, void* dst, uint64_t dst_size,
                      const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used,
                      uint64_t* src_taken)
{
    uint64_t out = 0;
    // An old server takes the word unchanged, so the layout is consulted only in the other branch,
    // where the word must be unpacked.
    if (zone->svr_version < kRowidBinVersion) {
        if (dst_size < kOldRowidLen)
            return ZPI_CNVT_STR_TRUNCATED;
        ziz_convert::store(dst, word);
        out = kOldRowidLen;
    } else {
        if (dst_size < ZQRD_BIN_LEN)
            return ZPI_CNVT_STR_TRUNCATED;
        /* The word must be one that the layout packs back to itself: parts
           beyond the layout's limits are no ROWID of this session. */
        uint8_t bin[ZQRD_BIN_LEN];
        // Unpacks into a local buffer first, so that a word refused below never reaches dst.
        zqrd_bin_from_old_rowid(epno_bits(zone), real_bits(zone), max_hpno(zone), max_epno(zone),
                                word, bin);
        uint64_t again = 0;
        if (zqrd_bin_to_old_rowid(epno_bits(zone), real_bits(zone), max_hpno(zone),
                                  max_epno(zone), bin, &again) != 0 ||
            again != word)
            return ZPI_CNVT_RANGE;
        std::memcpy(dst, bin, ZQRD_BIN_LEN);
        out = ZQRD_BIN_LEN;
    }
    return bind_done(written, src_used, src_taken, out, static_cast<uint64_t>(src_len));
}

}  // namespace

namespace ziz_convert {

// len must not be negative; the callers here test that first. The result either borrows src or
// owns a converted copy, so src and the HexText must both outlive any use of out->text.
int32_t app_hex_text(const void* src, int64_t len, const zpi_zone_info* zone, uint64_t limit,
                     HexText* out)
{
    if (zone->local_code != PG_UTF16) {
        if (static_cast<uint64_t>(len) > limit)
            return ZPI_CNVT_STR_TRUNCATED;
        // No copy is made and work stays null. This text carries no terminating NUL, so readers
        // must go by len.
        out->text = static_cast<const char*>(src);
        out->len = static_cast<uint32_t>(len);
        return ZPI_CNVT_OK;
    }
    /* Hexadecimal text has fewer 8-bit bytes than UTF-16 ones. */
    const uint64_t room = std::min(limit, static_cast<uint64_t>(len));
    // One byte beyond room is for the NUL, which the size passed to the converter leaves out. The
    // nothrow form turns a failed allocation into a return code instead of an exception.
    out->work.reset(new (std::nothrow) char[room + 1]);
    if (!out->work)
        return ZPI_CNVT_NO_MEMORY;
    uint64_t chars = 0;
    int64_t used = 0;
    int64_t n = 0;
    // Success alone is not enough: all len bytes must have been consumed, or a value converted
    // only in part would be bound as if whole.
    if (zq_Utf16ToLocal(static_cast<const char*>(src), len, zone->cnvt_info->client_code,
                        out->work.get(), static_cast<int64_t>(room), &chars, &used, &n) !=
            ZQ_CVT_OK ||
        used != len)
        return ZPI_CNVT_FAILURE;
    out->work[n] = '\0';
    out->text = out->work.get();
    out->len = static_cast<uint32_t>(n);
    return ZPI_CNVT_OK;
}

uint32_t hex_prefix_len(const char* text, uint32_t len)
{
    // The length test comes first, so text[0] and text[1] are read only when present. "0x1" gives
    // 2, "0x" gives 0.
    return len > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
}

bool all_hex(const char* text, uint32_t len)
{
    // Empty text passes, which is why hex_to_binary handles zero digits itself.
    for (uint32_t i = 0; i < len; ++i) {
        if (convert_hex(text[i]) == 0xFFFF)
            return false;
    }
    return true;
}

}  // namespace ziz_convert

// One parameter list for all the converters below. The three output counters are set only through
// bind_done, so they hold new values only after ZPI_CNVT_OK.
#define BIND_BIN_ARGS                                                                            \
    const void *src, int64_t src_len, void *dst, uint64_t dst_size, const zpi_dtype_info *type,   \
        const zpi_zone_info *zone, uint64_t *written, uint64_t *src_used, uint64_t *src_taken

// Six digits, "0x010203", bound to a column of declared length 5 decode to 3 bytes and report 5,
// the last two being zero.
int32_t zpi_cchr2dbin(BIND_BIN_ARGS)
{
    return hex_to_binary(Bin::fixed, src, src_len, dst, dst_size, type, zone, written, src_used,
                         src_taken);
}

int32_t zpi_cchr2dvbin(BIND_BIN_ARGS)
{
    return hex_to_binary(Bin::var, src, src_len, dst, dst_size, type, zone, written, src_used,
                         src_taken);
}

int32_t zpi_cbin2dbin(BIND_BIN_ARGS)
{
    (void)zone;
    if (src_len < 0)
        return ZPI_CNVT_BAD_LENGTH;
    uint64_t out = 0;
    const int32_t fit = place_binary(Bin::fixed, static_cast<uint64_t>(src_len), type, dst_size,
                                     &out);
    if (fit != ZPI_CNVT_OK)
        return fit;
    // Clearing precedes the copy, so the bytes after the source stay zero as padding. The buffers
    // must not overlap, or the source would be wiped before it is read.
    std::memset(dst, 0, static_cast<size_t>(out));
    // memcpy must not be given a null pointer even for zero bytes, so an empty value skips the
    // call.
    if (src_len != 0)
        std::memcpy(dst, src, static_cast<size_t>(src_len));
    return bind_done(written, src_used, src_taken, out, static_cast<uint64_t>(src_len));
}

// Unlike the fixed form it clears nothing: bytes of dst beyond the reported length keep their old
// content.
int32_t zpi_cbin2dvbin(BIND_BIN_ARGS)
{
    (void)zone;
    if (src_len < 0)
        return ZPI_CNVT_BAD_LENGTH;
    uint64_t out = 0;
    const int32_t fit = place_binary(Bin::var, static_cast<uint64_t>(src_len), type, dst_size,
                                     &out);
    if (fit != ZPI_CNVT_OK)
        return fit;
    if (src_len != 0)
        std::memcpy(dst, src, static_cast<size_t>(src_len));
    return bind_done(written, src_used, src_taken, out, static_cast<uint64_t>(src_len));
}

// Decodes the text to the 12-byte form, then lets put_rowid choose the form for the server. The
// length is tested after conversion, so UTF-16 and 8-bit text meet the same rule.
int32_t zpi_cchr2drd(BIND_BIN_ARGS)
{
    (void)type;
    if (src_len < 0)
        return ZPI_CNVT_BAD_LENGTH;
    ziz_convert::HexText text;
    const int32_t rc =
        ziz_convert::app_hex_text(src, src_len, zone, ziz_convert::kHexTextMax, &text);
    // Only a memory failure keeps its own code; any other answer from app_hex_text becomes
    // ZPI_CNVT_BAD_STRING, as does a wrong length.
    if (rc == ZPI_CNVT_NO_MEMORY)
        return rc;
    if (rc != ZPI_CNVT_OK || text.len != ZQRD_TEXT_LEN)
        return ZPI_CNVT_BAD_STRING;
    uint8_t bin[ZQRD_BIN_LEN];
    if (zqrd_base64_to_zqrd_bin(text.text, text.len, bin, sizeof bin) != ZQRD_BIN_LEN)
        return ZPI_CNVT_BAD_STRING;
    uint64_t out = 0;
    const int32_t put = put_rowid(bin, dst, dst_size, zone, &out);
    return put != ZPI_CNVT_OK ? put
                              : bind_done(written, src_used, src_taken, out,
                                          static_cast<uint64_t>(src_len));
}

int32_t zpi_cbin2drd(BIND_BIN_ARGS)
{
    (void)type;
    // The exact length is required because put_rowid reads ZQRD_BIN_LEN bytes from src without
    // knowing its size.
    if (src_len != ZQRD_BIN_LEN)
        return ZPI_CNVT_BAD_STRING;
    uint64_t out = 0;
    const int32_t put = put_rowid(static_cast<const uint8_t*>(src), dst, dst_size, zone, &out);
    return put != ZPI_CNVT_OK ? put : bind_done(written, src_used, src_taken, out, ZQRD_BIN_LEN);
}

int32_t zpi_cslong2drd(BIND_BIN_ARGS)
{
    (void)type;
    // Widened with its sign: -1 becomes the word 0xFFFFFFFFFFFFFFFF, the same word zpi_csbint2drd
    // makes of -1.
    const auto word = static_cast<uint64_t>(static_cast<int64_t>(load<int32_t>(src)));
    return word_to_rowid(word, src_len, dst, dst_size, zone, written, src_used, src_taken);
}

int32_t zpi_culong2drd(BIND_BIN_ARGS)
{
    (void)type;
    // Widened with zeros, so 0xFFFFFFFF stays 4294967295. Four bytes are read whatever src_len
    // says; it is only passed on to be reported.
    return word_to_rowid(load<uint32_t>(src), src_len, dst, dst_size, zone, written, src_used,
                         src_taken);
}

int32_t zpi_csbint2drd(BIND_BIN_ARGS)
{
    (void)type;
    // The cast keeps the bit pattern, so a negative value becomes a word with its top bit set, and
    // for protocol 9 and above the round trip decides whether it is accepted.
    return word_to_rowid(static_cast<uint64_t>(load<int64_t>(src)), src_len, dst, dst_size, zone,
                         written, src_used, src_taken);
}

int32_t zpi_cubint2drd(BIND_BIN_ARGS)
{
    (void)type;
    return word_to_rowid(load<uint64_t>(src), src_len, dst, dst_size, zone, written, src_used,
                         src_taken);
}

#undef BIND_BIN_ARGS
