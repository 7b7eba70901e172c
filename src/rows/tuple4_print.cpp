/* Debugging dumps of tuples: one value on the console, a tuple's values on
   one console line, and a multi-line dump to the console or appended to a
   file. Strings print by their length, so a zero byte inside a value or a
   value without one cannot cut or overrun the dump. */
#include "rows/tuple4_print.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/byte_order.h"
#include "base/console.h"
#include "base/sys_calls.h"
#include "datefmt/dfm_default.h"
#include "scalar/hex_text.h"
#include "scalar/interval_print.h"
#include "scalar/xdec_conv.h"
#include "types/dop_rec_fld.h"
#include "types/ntype.h"

using namespace ziz_rows;

namespace {

// Prints tuples for debugging in two styles. tuple4_print writes a framed block through DumpOut,
// which picks the console or an appended file, while tuple4_print_simple sends each shown slot
// through tuple4_dop_data_print to the console. Both ask last_shown_slot how far to go and
// slot_type what a slot holds, then pick a format from the type code with the print_is_* tests.
// The null flag is tested before a node is cast to its typed form.
constexpr uint32_t kDecText = 100;
constexpr const char* kRule = "=============================\n";

// Nothing here checks that the node really has this form. Callers must have matched the type code,
// and ruled out null, before they cast.
template <typename T>
const T* as(const dop_data* n)
{
    return reinterpret_cast<const T*>(n);
}

/* The last slot the dumps show: all but the 64-bit value, row-version and
   ROWID slots; -1 when the tuple has none to show. */
int32_t last_shown_slot(const tuple4* tuple, const nrec_desc* desc)
{
    // n_flds counts the hidden slots too: row version and ROWID, plus the 64-bit value when there
    // is one. Five slots with a tail value give 5 - 4 = 1, so slots 0 and 1 are shown. The signed
    // type matters: a tuple of just the two hidden slots gives -1 and the printing loops do not
    // run.
    return int32_t{tuple->n_flds} - (desc->has_tail_val ? 4 : 3);
}

/* A slot past the user fields of an object table is its OID (as a
   VARBINARY) when the records hold one, else its row information (a
   BLOB). */
ntype slot_type(const nrec_desc* desc, uint16_t slot)
{
    if (slot < desc->n_flds)
        return desc->flds[slot].type;
    ntype t{};
    // Only the first slot after the user fields can be the OID. When the OID is not stored, the
    // row information moves up into that slot, so the position alone does not decide the type.
    const bool oid = desc->is_objtab && desc->ext_rec && !desc->oid_not_stored &&
                     slot == desc->n_flds;
    t.code = oid ? NTYPE_VARBINARY : NTYPE_BLOB;
    return t;
}

/* Where a dump goes: standard output through the console switch, or a file
   that is always written. */
struct DumpOut {
    FILE* file = nullptr;

    void line(const char* format, ...) const __attribute__((format(printf, 2, 3)))
    {
        // A line is cut at 1023 characters, so values of unknown length go through value()
        // instead. The finished text is passed as an argument to "%s", which keeps percent signs
        // in it from being read as formats.
        char text[1024];
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
        if (file != nullptr)
            aq_fprintf_inner(file, "%s", text);
        else
            aq_printf_inner("%s", text);
    }

    /* The value line with the value given by length. */
    void value(uint16_t slot, const char* name, const char* text, uint32_t len) const
    {
        if (file != nullptr)
            aq_fprintf_inner(file, "-----tuple %d field type is %8s, value:  %.*s-------\n",
                             int32_t{slot}, name, static_cast<int>(len), text);
        else
            aq_printf_inner("-----tuple %d field type is %8s, value:  %.*s-------\n",
                            int32_t{slot}, name, static_cast<int>(len), text);
    }
};

/* Opens path for appending, creating it 0600; a symbolic link, a FIFO or
   any other non-regular file is refused. */
FILE* open_dump_file(const char* path)
{
    if (path == nullptr)
        return nullptr;
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps it from waiting on a
    // FIFO that has no reader. Other file kinds can still open and are turned away by the check
    // that follows.
    const int fd = ziz_sys.open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC |
                                          O_NONBLOCK,
                                0600);
    if (fd < 0)
        return nullptr;
    // The open descriptor is examined, not the path, so the file checked is the file that will be
    // written.
    struct stat st {};
    if (ziz_sys.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // On success the stream owns the descriptor and fclose in tuple4_print closes both. On failure
    // it still belongs to this function, which must close it.
    FILE* f = ::fdopen(fd, "a");
    if (f == nullptr)
        ::close(fd);
    return f;
}

void dump_lob(const DumpOut& out, uint16_t slot, const char* name, const dop_nstr* s)
{
    // The first byte tells the form: 1 is an in-record LOB, anything else is read as an
    // out-of-record one. An empty value counts as kind 0, prints the first line and stops at the
    // header length check, before any later byte is read.
    const uint8_t kind = s->len >= 1 ? s->data[0] : 0;
    out.line("-----tuple %d field type is %8s, row_flag: %d-------\n", int32_t{slot}, name,
             int32_t{kind});
    if (kind == 1) {
        if (s->len >= DOP_LOB_FLD_HDR_LEN)
            out.line("-----inrow lob, len: %d-------\n",
                     static_cast<int32_t>(zq_get_le32(s->data + 9)));
        return;
    }
    if (s->len < NBLOB_HDR_LEN)
        return;
    const uint32_t len32 = zq_get_le32(s->data + 9);
    // Kind 4 takes its length from the 64-bit value at byte 39. For the others a 32-bit length of
    // 0xFFFFFFFF is shown as -1 and not as 4294967295.
    const long long len = kind == 4 ? static_cast<long long>(zq_get_le64(s->data + 39))
                          : len32 == 0xFFFFFFFFu ? -1LL
                                                 : static_cast<long long>(len32);
    out.line("-----outrow lob, len: %lld, group_id: %d, file_id: %d, page_no: %d-------\n", len,
             int32_t{zq_get_le16(s->data + 13)}, int32_t{zq_get_le16(s->data + 15)},
             static_cast<int32_t>(zq_get_le32(s->data + 17)));
}

void dump_slot(void* session, const DumpOut& out, uint16_t slot, const dop_data* node,
               const ntype& type)
{
    const uint32_t code = type.code;
    // These types get no line at all, so a dump can have fewer lines than shown slots. The node
    // has not been touched yet, so it may be null for these codes.
    if (code == 4 || code == NTYPE_BOOLEAN || code > NTYPE_ROWID)
        return;
    const char* name = ntype_to_name(session, &type);
    if (name == nullptr)
        name = "";
    if (DOP_FLAG_IS_NULL(node->flag)) {
        out.line("-----tuple %d field type is %8s, value:  null-------\n", int32_t{slot}, name);
        return;
    }
    // The size is the sum of what the formatters need, so whichever one runs has room. The empty
    // string is what gets printed when no branch below writes a text.
    char buf[kDecText + IV_TEXT_SIZE + ZQTIME_TO_CHAR_BUF_SIZE + kPrintRowidBuf];
    buf[0] = '\0';
    if (print_is_text_code(code)) {
        const auto* s = as<dop_nstr>(node);
        out.value(slot, name, reinterpret_cast<const char*>(s->data), s->len);
        return;
    }
    if (code == NTYPE_BLOB || code == NTYPE_CLOB) {
        dump_lob(out, slot, name, as<dop_nstr>(node));
        return;
    }
    if (print_is_small_int_code(code)) {
        out.line("-----tuple %d field type is %8s, value:  %d-------\n", int32_t{slot}, name,
                 as<dop_int>(node)->val);
        return;
    }
    if (code == NTYPE_BIGINT) {
        out.line("-----tuple %d field type is %8s, value:  %lld-------\n", int32_t{slot}, name,
                 static_cast<long long>(as<dop_bigint>(node)->val));
        return;
    }
    double d = 0;
    // Decimals are converted to double and print with six places, unlike in tuple4_dop_data_print,
    // which prints the decimal's own text.
    if (print_is_dec_code(code))
        d = xdec_get_double(session, &as<dop_dec>(node)->val, nullptr, 0);
    else if (code == NTYPE_REAL)
        d = as<dop_real>(node)->val;
    else if (code == NTYPE_DOUBLE)
        d = as<dop_double>(node)->val;
    if (print_is_dec_code(code) || code == NTYPE_REAL || code == NTYPE_DOUBLE) {
        out.line("-----tuple %d field type is %8s, value:  %f-------\n", int32_t{slot}, name, d);
        return;
    }
    const char* text = buf;
    if (code == NTYPE_INTERVAL_YM)
        zq_interval_ym_to_char(&as<dop_ivym>(node)->val, buf, 0);
    else if (code == NTYPE_INTERVAL_DT)
        zq_interval_dt_to_char(&as<dop_ivdt>(node)->val, buf, 0);
    else if (code == NTYPE_ROWID)
        text = print_rowid_text(node, buf);
    else if (print_is_time_code(code))
        zqtime_to_char(session, &as<dop_time>(node)->val, int32_t{type.code},
                       int32_t{type.scale}, buf);
    // Only print_rowid_text can make text null; the message has to replace it before strlen runs.
    if (text == nullptr)
        text = "ROWID data error";
    out.value(slot, name, text, static_cast<uint32_t>(std::strlen(text)));
}

}  // namespace

namespace ziz_rows {

bool print_is_text_code(uint32_t code)
{
    // Binary types are in this family, so their bytes are printed as they stand. LOBs are not,
    // because their data starts with a header that dump_lob has to read.
    return code == NTYPE_CHAR || code == NTYPE_VARCHAR2 || code == NTYPE_VARCHAR ||
           code == NTYPE_BINARY || code == NTYPE_VARBINARY;
}

bool print_is_time_code(uint32_t code)
{
    return (code >= NTYPE_DATE && code <= NTYPE_DATETIME) ||
           (code >= NTYPE_TIME_TZ && code <= NTYPE_DATETIME_TZ) || code == NTYPE_DATETIME2 ||
           code == NTYPE_DATETIME2_TZ;
}

bool print_is_small_int_code(uint32_t code)
{
    return code == NTYPE_BIT || code == NTYPE_TINYINT || code == NTYPE_SMALLINT ||
           code == NTYPE_INT;
}

bool print_is_dec_code(uint32_t code)
{
    return code == NTYPE_DEC || code == NTYPE_DEC_INT32 || code == NTYPE_DEC_INT64;
}

const char* print_rowid_text(const dop_data* node, char* buf)
{
    const auto* r = reinterpret_cast<const dop_rowid*>(node);
    // Any other length counts as a failure. The terminator is added here, and the encoder is told
    // it has kPrintRowidBuf bytes, so buf must be at least that large.
    if (zqrd_base64_from_zqrd(&r->val, buf, kPrintRowidBuf) != ZQRD_TEXT_LEN)
        return nullptr;
    buf[ZQRD_TEXT_LEN] = '\0';
    return buf;
}

}  // namespace ziz_rows

extern "C" {

void tuple4_dop_data_print(dop_data* node, uint16_t code)
{
    const uint32_t flag = node->flag;
    if (DOP_FLAG_IS_NULL(flag)) {
        aq_printf_inner("NULL ");
        return;
    }
    // These flags print a name and return before the type code can choose a typed read of the
    // node.
    if (flag == DOP_FLAG_SPECIAL_NULL || flag == DOP_FLAG_MIN || flag == DOP_FLAG_MAX) {
        aq_printf_inner("%s ", flag == DOP_FLAG_SPECIAL_NULL ? "NULL2"
                               : flag == DOP_FLAG_MIN        ? "SQL_MIN"
                                                             : "SQL_MAX");
        return;
    }
    char buf[kDecText + ZQTIME_TO_CHAR_BUF_SIZE + kPrintRowidBuf];
    buf[0] = '\0';
    if (print_is_text_code(code)) {
        const auto* s = as<dop_nstr>(node);
        // An empty string shows as "-", which keeps it visible on the line and distinct from NULL.
        if (s->len == 0)
            aq_printf_inner("- ");
        else
            aq_printf_inner("%.*s  ", static_cast<int>(s->len),
                            reinterpret_cast<const char*>(s->data));
    } else if (print_is_small_int_code(code)) {
        aq_printf_inner("%d  ", as<dop_int>(node)->val);
    } else if (code == NTYPE_BIGINT) {
        aq_printf_inner("%lld  ", static_cast<long long>(as<dop_bigint>(node)->val));
    } else if (print_is_dec_code(code)) {
        uint32_t len = 0;
        xdec_to_char(&as<dop_dec>(node)->val, buf, kDecText, &len);
        aq_printf_inner("%s  ", buf);
    } else if (code == NTYPE_REAL) {
        aq_printf_inner("%f  ", static_cast<double>(as<dop_real>(node)->val));
    } else if (code == NTYPE_DOUBLE) {
        aq_printf_inner("%f  ", as<dop_double>(node)->val);
    } else if (print_is_time_code(code)) {
        // This function gets a type code but no session and no scale, so null and ZQTIME_PREC_AUTO
        // take their places; dump_slot passes the real ones.
        zqtime_to_char(nullptr, &as<dop_time>(node)->val, code, ZQTIME_PREC_AUTO, buf);
        aq_printf_inner("%s", buf);
    } else if (code == NTYPE_ROWID) {
        const char* text = print_rowid_text(node, buf);
        aq_printf_inner("%s  ", text != nullptr ? text : "ROWID data error");
    } else {
        // A placeholder keeps the values on the line in step with the slots for types that have no
        // short text here, such as LOBs.
        aq_printf_inner("--  ");
    }
}

void tuple4_print_simple(tuple4* tuple, nrec_desc* desc)
{
    const int32_t last = last_shown_slot(tuple, desc);
    for (int32_t i = 0; i <= last; ++i) {
        const auto slot = static_cast<uint16_t>(i);
        tuple4_dop_data_print(tuple->flds[slot], slot_type(desc, slot).code);
    }
    aq_printf_inner("\n");
}

void tuple4_print(void* session, tuple4* tuple, nrec_desc* desc, int32_t to_file,
                  const char* path)
{
    DumpOut out;
    if (to_file) {
        // When the file cannot be opened the dump is dropped without a report; it does not fall
        // back to the console.
        out.file = open_dump_file(path);
        if (out.file == nullptr)
            return;
    }
    out.line("%s", kRule);
    out.line("----tuple has %d fields-----\n", int32_t{tuple->n_flds});
    const int32_t last = last_shown_slot(tuple, desc);
    for (int32_t i = 0; i <= last; ++i) {
        const auto slot = static_cast<uint16_t>(i);
        dump_slot(session, out, slot, tuple->flds[slot], slot_type(desc, slot));
    }
    out.line("%s", kRule);
    if (out.file != nullptr)
        std::fclose(out.file);
}

}  // extern "C"
