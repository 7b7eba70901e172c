/* The W entry points: each converts its UTF-16 texts into the code page
   its twin works in (SQL always to UTF-8), calls the twin, and converts
   the texts the twin hands back into the application's UTF-16 buffer,
   reporting the full UTF-16 byte length and a cut as the twin would. Every
   buffer taken here is given back, and wiped first when it held a
   secret, before the call returns. */
#include "statement/zpi_ucode.h"

#include <string.h>

#include <initializer_list>

#include "base/code_page_ids.h"
#include "base/text_util.h"
#include "client/mem_mgmt.h"
#include "client/zpi_con.h"
#include "client/zpi_handle.h"
#include "client/zpi_login.h"
#include "client/zpi_stmt.h"
#include "common/err_catalog.h"
#include "scalar/code_page.h"
#include "scalar/code_utf16.h"
#include "statement/stmt_codes.h"
#include "statement/zpi_get_data.h"
#include "statement/zpi_lob_lctr.h"

namespace ziz::ucode {

// Carries texts between the application's UTF-16 and the byte strings the twins take and return.
// Incoming text goes through WideIn once the handle's tag has been checked and its diagnostics
// cleared, because a failed conversion leaves its own record there. Outgoing text lands in an
// OutBuf and then passes through put_wide, usually by way of deliver, which turns a cut into a
// result code and a warning. Outside the SQL texts, the handle decides the code page through
// zpi_get_local_coding. The column-data and LOB entries convert nothing here and hand the caller's
// buffer to an inner function.
int64_t wide_len(const void* text, int64_t len)
{
    // A null text counts as empty even with ZSQL_NTS, so the length scan below never starts on a
    // null pointer.
    if (text == nullptr)
        return 0;
    if (len == ZSQL_NTS)
        return zq_mb_len(static_cast<const char*>(text), 1);
    if (len < 0)
        return 0;
    // An odd byte count is rounded down so that half a 16-bit unit is never read: 7 becomes 6, and
    // 1 becomes 0.
    return len & ~int64_t{1};
}

namespace {

// The caller has to leave two bytes of room at offset at. memcpy is used because the application's
// buffer need not be aligned for a 16-bit store.
void put_terminator(void* dst, int64_t at)
{
    static constexpr char kZero[2] = {0, 0};
    memcpy(static_cast<char*>(dst) + at, kZero, 2);
}

}  // namespace

// Measures first and converts second, so out.full is the length of the whole text even when only a
// part fits. len counts source bytes; size counts the bytes of dst, terminator included. With size
// below 2 nothing is written at all.
WideOut put_wide(const char* text, int64_t len, int32_t code, void* dst, int64_t size,
                 bool cut_only_when_full)
{
    WideOut out{0, false};
    // A text that cannot be measured comes back as an empty string with full 0, yet counts as cut,
    // so that a caller can tell it from a text that is really empty.
    if (zq_get_local_to_utf16_byte_num(text, len, code, &out.full) != ZQ_CVT_OK) {
        out.full = 0;
        if (size >= 2)
            put_terminator(dst, 0);
        out.cut = true;
        return out;
    }
    // Below three bytes there is room for the terminator at most. With size 2, a text of 4 UTF-16
    // bytes gives an empty string, full 4 and a cut; an empty text gives no cut.
    if (size < 3) {
        if (size >= 2)
            put_terminator(dst, 0);
        out.cut = out.full > 0;
        return out;
    }
    uint64_t chars = 0;
    int64_t used = 0;
    int64_t written = 0;
    // The converter is offered size - 2 bytes so that the terminator fits behind whatever it
    // writes: with size 10 the text ends at offset 8 at the latest. An empty text skips the call
    // and leaves written at 0.
    const int32_t rc =
        len > 0 ? zq_LocalToUtf16(text, len, code, static_cast<char*>(dst), size - 2, &chars, &used, &written)
                : ZQ_CVT_OK;
    put_terminator(dst, written);
    // With cut_only_when_full set, a conversion that stops for a reason other than lack of room is
    // not reported as a cut; without it, any result but ZQ_CVT_OK is.
    out.cut = cut_only_when_full ? rc == ZQ_CVT_OUTPUT_FULL : rc != ZQ_CVT_OK;
    return out;
}

}  // namespace ziz::ucode

namespace {

using ziz::ucode::put_wide;
using ziz::ucode::wide_len;
using ziz::ucode::WideOut;

// The two input limits count converted bytes without the NUL. This one also sizes the array inside
// WideIn, so no limit given to a WideIn may exceed it.
constexpr int64_t kInFixed = 1024;
constexpr int64_t kLoginFixed = 512;
// Counts the NUL, so 1,024 bytes of text fit. Several twins take the size as a szint2, which this
// value has to stay within.
constexpr int64_t kOutFixed = 1025;

constexpr int32_t kErrBufferSmall = -70018;

// WideIn::convert answers with these private codes because the error to record differs between
// entry points; in_failure translates them. This one also stands for a conversion that fails after
// a good measurement.
constexpr int32_t kMeasureFailed = -1;
constexpr int32_t kNoMemory = -2;
/* A text that is no UTF-16 (a surrogate without its partner) on its way
   to UTF-8. */
constexpr int32_t kBrokenUtf16 = -3;

/* A UTF-16 argument converted for a twin: in the fixed buffer when it
   fits, else in one of its converted length plus one, NUL-terminated. */
class WideIn {
public:
    // fixed is the longest converted text kept inside the object. An object serves one convert
    // call: a second could replace heap_ without freeing the first block.
    explicit WideIn(int64_t fixed) : fixed_(fixed) {}
    ~WideIn()
    {
        if (heap_ != nullptr)
            di_free(&zpi_mem_mgmt, heap_);
    }
    // A copy would free the same heap block a second time in its destructor.
    WideIn(const WideIn&) = delete;
    WideIn& operator=(const WideIn&) = delete;

    /* 0, kMeasureFailed, kBrokenUtf16 or kNoMemory. */
    int32_t convert(const void* text, int64_t len, int32_t code)
    {
        const int64_t bytes = wide_len(text, len);
        int64_t need = 0;
        const char* src = static_cast<const char*>(text);
        // Empty text skips both measuring and converting and ends as an empty string in the fixed
        // buffer, so text() is not null after success.
        if (bytes > 0) {
            const int32_t measured = zq_get_utf16_to_local_byte_num(src, bytes, code, &need);
            // A lone surrogate gets its own code only on the way to UTF-8; for other code pages
            // the same result falls through to kMeasureFailed.
            if (measured == ZQERR_STR_NOT_INTEGRATED && code == PG_UTF8)
                return kBrokenUtf16;
            if (measured != ZQ_CVT_OK)
                return kMeasureFailed;
        }
        char* buf = fixed_buf_;
        int64_t cap = fixed_ + 1;
        // need leaves out the NUL. With a limit of 1,024, a need of 1,024 stays in the object with
        // cap 1,025, while 1,025 moves to a heap block of 1,026 bytes.
        if (need > fixed_) {
            heap_ = static_cast<char*>(
                di_malloc(&zpi_mem_mgmt, static_cast<uint64_t>(need) + 1, __FILE__, __LINE__));
            if (heap_ == nullptr)
                return kNoMemory;
            buf = heap_;
            cap = need + 1;
        }
        int64_t written = 0;
        if (bytes > 0) {
            uint64_t chars = 0;
            int64_t used = 0;
            if (zq_Utf16ToLocal(src, bytes, code, buf, cap, &chars, &used, &written) != ZQ_CVT_OK)
                return kMeasureFailed;
        }
        // The terminator matters because some twins receive only the pointer. Both buffers have at
        // least one byte more than need, so it fits behind the text.
        zq_mb_set_end(buf, static_cast<uint32_t>(written), 0);
        text_ = buf;
        len_ = written;
        cap_ = cap;
        return 0;
    }
    char* text() const { return text_; }
    int64_t len() const { return len_; }
    /* For passwords and PINs: nothing of them stays in memory. */
    void wipe()
    {
        // A plain memset on a buffer that is about to be released may be optimised away;
        // explicit_bzero is not. The whole capacity is cleared, not just the length of the text.
        if (text_ != nullptr)
            explicit_bzero(text_, static_cast<size_t>(cap_));
    }

private:
    int64_t fixed_;
    char fixed_buf_[kInFixed + 1];
    char* heap_ = nullptr;
    char* text_ = nullptr;
    int64_t len_ = 0;
    int64_t cap_ = 0;
};

/* A buffer for a text coming back from a twin: 1,025 bytes, or more when
   the twin has said the text is longer. */
class OutBuf {
public:
    ~OutBuf()
    {
        if (heap_ != nullptr)
            di_free(&zpi_mem_mgmt, heap_);
    }
    // size includes the NUL. Call this before data() is handed out and at most once, since a
    // larger size moves data() from the inner array to a heap block. A request of 300 changes
    // nothing and size() stays 1,025; a request of 1,501 allocates exactly that.
    bool reserve(int64_t size)
    {
        if (size <= kOutFixed)
            return true;
        heap_ = static_cast<char*>(di_malloc(&zpi_mem_mgmt, static_cast<uint64_t>(size), __FILE__, __LINE__));
        if (heap_ == nullptr)
            return false;
        size_ = size;
        return true;
    }
    char* data() { return heap_ != nullptr ? heap_ : fixed_; }
    int64_t size() const { return size_; }
    /* The bytes of the NUL-terminated text the twin wrote. */
    int64_t text_len() { return static_cast<int64_t>(strnlen(data(), static_cast<size_t>(size_ - 1))); }

private:
    // Zeroed so that a twin that writes nothing leaves an empty text for text_len().
    char fixed_[kOutFixed] = {};
    char* heap_ = nullptr;
    int64_t size_ = kOutFixed;
};

// Finds the connection whose language and client code page apply to a handle. The casts rely on
// kind matching the handle. An environment yields null here, so callers that accept one deal with
// it beforehand.
zpi_con* handle_con(int32_t kind, zhandle handle)
{
    switch (kind) {
    case ZSQL_HANDLE_DBC:
        return static_cast<zpi_con*>(handle);
    case ZSQL_HANDLE_STMT:
        return static_cast<zpi_stmt*>(handle)->con;
    case ZSQL_HANDLE_DESC: {
        const auto* d = static_cast<zpi_desc*>(handle);
        // A descriptor's own connection comes first; failing that, its statement's connection is
        // used, and with neither the answer is null.
        if (d->con != nullptr)
            return d->con;
        return d->stmt != nullptr ? d->stmt->con : nullptr;
    }
    case ZSQL_HANDLE_LOB_LOCATOR:
        return static_cast<zpi_lob_locator*>(handle)->con;
    default:
        return nullptr;
    }
}

// The result points into the handle itself and is valid only as long as the handle is. An unknown
// kind gives null.
zpi_diag* diag_of(int32_t kind, zhandle handle)
{
    switch (kind) {
    case ZSQL_HANDLE_ENV:
        return &static_cast<zpi_env*>(handle)->diag;
    case ZSQL_HANDLE_DBC:
        return &static_cast<zpi_con*>(handle)->diag;
    case ZSQL_HANDLE_STMT:
        return &static_cast<zpi_stmt*>(handle)->diag;
    case ZSQL_HANDLE_DESC:
        return &static_cast<zpi_desc*>(handle)->diag;
    case ZSQL_HANDLE_LOB_LOCATOR:
        return &static_cast<zpi_lob_locator*>(handle)->diag;
    default:
        return nullptr;
    }
}

// The range of kind is tested before it is narrowed to 16 bits; otherwise 65,537 would shrink to 1
// and could match the tag of a handle of kind 1.
bool tagged(int32_t kind, zhandle handle)
{
    return handle != nullptr && kind >= ZSQL_HANDLE_ENV && kind <= ZSQL_HANDLE_LOB_LOCATOR &&
           hhead_magic_valid(handle, static_cast<int16_t>(kind)) != 0;
}

// Returns ZSQL_ERROR so that a caller can record the error and leave in one statement. The result
// is the same when no record could be added.
int32_t add_err(int32_t kind, zhandle handle, int32_t code)
{
    zpi_add_diag_info(kind, handle, code);
    return ZSQL_ERROR;
}

/* The error of a conversion into a twin's code page. */
int32_t in_failure(int32_t kind, zhandle handle, int32_t rc, int32_t measure_error)
{
    if (rc == kNoMemory)
        return add_err(kind, handle, ZPI_E_OUT_OF_MEMORY);
    // measure_error is the entry point's own choice for kMeasureFailed: the descriptor setter
    // passes ZPI_E_DESC_FIELD_ID, the other callers ZPI_E_INVALID_PARAM_VALUE.
    return add_err(kind, handle, rc == kBrokenUtf16 ? ZPI_E_UTF_NOT_INTEGRATED : measure_error);
}

bool is_one_of(int32_t v, std::initializer_list<int32_t> set)
{
    for (const int32_t s : set) {
        if (s == v)
            return true;
    }
    return false;
}

constexpr int32_t kAttrProxyClient = 12429;
constexpr int32_t kAttrDecimalGroup = 12430;

// An attribute missing from this list reaches the twin with its value untouched, so a text
// attribute added to the twin has to be added here too or it would arrive as raw UTF-16.
bool set_con_text_attr(int32_t id)
{
    return is_one_of(id, {ZSQL_ATTR_CURRENT_SCHEMA, ZSQL_ATTR_APP_NAME, ZSQL_ATTR_SSL_PATH,
                          ZSQL_ATTR_SSL_PWD, ZSQL_ATTR_UKEY_NAME, ZSQL_ATTR_UKEY_PIN,
                          ZSQL_ATTR_LOGIN_CERTIFICATE, kAttrProxyClient});
}

// Differs from the setter's list, so the two cannot be merged: the current catalog, login user and
// server version are listed only here, the SSL password and UKEY PIN only there.
bool get_con_text_attr(int32_t id)
{
    return is_one_of(id, {ZSQL_ATTR_CURRENT_CATALOG, ZSQL_ATTR_LOGIN_USER, ZSQL_ATTR_CURRENT_SCHEMA,
                          ZSQL_ATTR_INSTANCE_NAME, ZSQL_ATTR_LOGIN_SERVER, ZSQL_ATTR_APP_NAME,
                          ZSQL_ATTR_SERVER_VERSION, ZSQL_ATTR_SSL_PATH, ZSQL_ATTR_UKEY_NAME,
                          ZSQL_ATTR_LAST_LOGIN_IP, ZSQL_ATTR_LAST_LOGIN_DT, kAttrDecimalGroup});
}

/* Text fields of column attributes and descriptor records. */
bool text_field(int32_t id)
{
    return is_one_of(id, {14, 15, 16, 17, 18, 22, 23, 27, 28, 29, 1011});
}

constexpr int32_t kDescDatetimeFormat = 1000;
constexpr int32_t kDescName = 1011;

bool wide_diag_field(int32_t id)
{
    return is_one_of(id, {ZSQL_DIAG_PRINT_INFO, ZSQL_DIAG_EXPLAIN, ZSQL_DIAG_SERVER_STAT,
                          ZSQL_DIAG_MESSAGE_TEXT});
}

/* The rest of a text coming back: into the application's buffer, its
   full UTF-16 length to *len, and a cut as result 1, with warning 70004 on
   the handle when warn is set. */
template <typename Len>
zreturn deliver(int32_t kind, zhandle handle, zreturn rc, OutBuf* out, void* dst, int64_t size, Len* len,
                bool warn)
{
    // The source length is taken from the buffer's NUL rather than from the length the twin
    // reported, so only bytes really present in the buffer are converted.
    const WideOut w = put_wide(out->data(), out->text_len(), zpi_get_local_coding(kind, handle), dst, size, false);
    if (len != nullptr)
        *len = static_cast<Len>(w.full);
    // Without a cut the twin's own result stands, including a ZSQL_SUCCESS_WITH_INFO it gave for
    // its own reasons.
    if (!w.cut)
        return rc;
    if (warn)
        zpi_add_diag_info(kind, handle, ZPI_W_STRING_TRUNCATE);
    return ZSQL_SUCCESS_WITH_INFO;
}

/* The SQL texts go to the twin as UTF-8, with the statement's SQL
   character set switched for the call. */
template <typename Twin>
zreturn sql_w(zhstmt handle, const uzint2* sql, szint4 len, Twin twin)
{
    // This also proves the handle to be a statement, which the cast further down depends on.
    if (zpi_clear_diag_info(ZSQL_HANDLE_STMT, handle) != 0)
        return ZSQL_INVALID_HANDLE;
    if (sql == nullptr)
        return twin(handle, nullptr);
    // len is in bytes. Zero and negative lengths other than ZSQL_NTS are refused here, because
    // wide_len would quietly read them as empty text.
    if (len < 1 && len != ZSQL_NTS)
        return add_err(ZSQL_HANDLE_STMT, handle, ZPI_E_STR_BUF_LEN);
    WideIn in(kInFixed);
    if (const int32_t rc = in.convert(sql, len, PG_UTF8); rc != 0)
        return in_failure(ZSQL_HANDLE_STMT, handle, rc, ZPI_E_INVALID_PARAM_VALUE);
    auto* stmt = static_cast<zpi_stmt*>(handle);
    // The old character set is put back whatever the twin returns; left at UTF-8, it would affect
    // later calls on the same statement.
    const int32_t saved = stmt->code_page;
    stmt->code_page = PG_UTF8;
    const zreturn rc = twin(handle, in.text());
    stmt->code_page = saved;
    return rc;
}

}  // namespace

extern "C" {

int32_t zpi_clear_diag_info(int32_t kind, zhandle handle)
{
    if (!tagged(kind, handle))
        return ZSQL_INVALID_HANDLE;
    // tagged has limited kind to the five that diag_of knows, so the pointer is not null here.
    zpi_diag_clear(diag_of(kind, handle));
    return 0;
}

void zpi_add_diag_info(int32_t kind, zhandle handle, int32_t code)
{
    if (handle == nullptr)
        return;
    zpi_diag* diag = diag_of(kind, handle);
    if (diag == nullptr)
        return;
    // An environment carries its language and code page itself, with no connection behind it.
    if (kind == ZSQL_HANDLE_ENV) {
        const auto* env = static_cast<zpi_env*>(handle);
        zpi_diag_add_rec(diag, code, -1, -1, nullptr, env->lang_id, env->local_code);
        return;
    }
    const zpi_con* con = handle_con(kind, handle);
    // Without a connection there is no language or code page for the message, so the record is
    // silently dropped.
    if (con == nullptr)
        return;
    zpi_diag_add_rec(diag, code, -1, -1, nullptr, con->cnvt_info.lang_id, con->cnvt_info.client_code);
}

int32_t zpi_get_local_coding(int32_t kind, zhandle handle)
{
    if (handle == nullptr)
        return 0;
    if (kind == ZSQL_HANDLE_ENV)
        return static_cast<zpi_env*>(handle)->local_code;
    // zpi_obj_desc_con_of is a hook that may be unset; the answer is then 0, as it is when the
    // hook finds no connection.
    if (kind == ZPI_HANDLE_OBJ_DESC) {
        // Object descriptors belong to the object layer above this one.
        const zpi_con* con = zpi_obj_desc_con_of != nullptr ? zpi_obj_desc_con_of(handle) : nullptr;
        return con != nullptr ? con->cnvt_info.client_code : 0;
    }
    const zpi_con* con = handle_con(kind, handle);
    return con != nullptr ? con->cnvt_info.client_code : 0;
}

zreturn zpi_set_con_attrW(zhcon con, szint4 attr_id, zpointer val, szint4 val_len)
{
    if (zpi_clear_diag_info(ZSQL_HANDLE_DBC, con) != 0)
        return ZSQL_INVALID_HANDLE;
    if (!set_con_text_attr(attr_id))
        return zpi_set_con_attr(con, attr_id, val, val_len);
    WideIn in(kInFixed);
    if (const int32_t rc = in.convert(val, val_len, zpi_get_local_coding(ZSQL_HANDLE_DBC, con)); rc != 0)
        return in_failure(ZSQL_HANDLE_DBC, con, rc, ZPI_E_INVALID_PARAM_VALUE);
    // The length passed on is that of the converted text, not val_len: five ASCII letters arrive
    // as 10 bytes and leave as 5.
    const zreturn rc = zpi_set_con_attr(con, attr_id, in.text(), static_cast<szint4>(in.len()));
    // The wipe has to wait until the twin has returned, since the twin reads from this very
    // buffer.
    if (attr_id == ZSQL_ATTR_SSL_PWD || attr_id == ZSQL_ATTR_UKEY_PIN)
        in.wipe();
    return rc;
}

zreturn zpi_get_con_attrW(zhcon con, szint4 attr_id, zpointer val, szint4 buf_len, szint4* val_len)
{
    if (zpi_clear_diag_info(ZSQL_HANDLE_DBC, con) != 0)
        return ZSQL_INVALID_HANDLE;
    if (!get_con_text_attr(attr_id))
        return zpi_get_con_attr(con, attr_id, val, buf_len, val_len);
    // Six bytes are two UTF-16 units and the terminator. A smaller buffer is refused before the
    // twin is called instead of being answered with a cut.
    if (attr_id == kAttrDecimalGroup && buf_len < 6)
        return add_err(ZSQL_HANDLE_DBC, con, kErrBufferSmall);
    OutBuf out;
    szint4 got = 0;
    const zreturn rc = zpi_get_con_attr(con, attr_id, out.data(), static_cast<szint4>(out.size()), &got);
    if ((rc != ZSQL_SUCCESS && rc != ZSQL_SUCCESS_WITH_INFO) || val == nullptr)
        return rc;
    return deliver(ZSQL_HANDLE_DBC, con, rc, &out, val, buf_len, val_len, true);
}

zreturn zpi_loginW(zhcon con, uzint2* server, uzint2* user, uzint2* password)
{
    // If one of the three is null, none is converted: all go on as they stand, without the handle
    // check below.
    if (server == nullptr || user == nullptr || password == nullptr)
        return zpi_login_inner(static_cast<zpi_con*>(con), reinterpret_cast<const char*>(server),
                               reinterpret_cast<const char*>(user),
                               reinterpret_cast<const char*>(password));
    if (zpi_clear_diag_info(ZSQL_HANDLE_DBC, con) != 0)
        return ZSQL_INVALID_HANDLE;
    const int32_t code = zpi_get_local_coding(ZSQL_HANDLE_DBC, con);
    WideIn s(kLoginFixed);
    WideIn u(kLoginFixed);
    WideIn p(kLoginFixed);
    // Each conversion runs only when the one before succeeded, so rc keeps the first failure.
    int32_t rc = s.convert(server, ZSQL_NTS, code);
    if (rc == 0)
        rc = u.convert(user, ZSQL_NTS, code);
    if (rc == 0)
        rc = p.convert(password, ZSQL_NTS, code);
    if (rc != 0) {
        p.wipe();
        return in_failure(ZSQL_HANDLE_DBC, con, rc, ZPI_E_INVALID_PARAM_VALUE);
    }
    const zreturn result = zpi_login(con, s.text(), u.text(), p.text());
    p.wipe();
    return result;
}

zreturn zpi_exec_directW(zhstmt stmt, uzint2* sql, szint4 sql_len)
{
    // The twin gets no length and depends on the NUL that WideIn sets.
    return sql_w(stmt, sql, sql_len, [](zhstmt h, char* text) { return zpi_exec_direct(h, text); });
}

zreturn zpi_prepareW(zhstmt stmt, uzint2* sql, szint4 sql_len)
{
    return sql_w(stmt, sql, sql_len, [](zhstmt h, char* text) { return zpi_prepare(h, text); });
}

zreturn zpi_set_cursor_nameW(zhstmt stmt, uzint2* name, szint2 len)
{
    /* An empty name goes to the twin as it is, which names the fault. */
    if (name == nullptr || len == 0 || (len == ZSQL_NTS && name[0] == 0))
        return zpi_set_cursor_name(stmt, nullptr, 0);
    if (zpi_clear_diag_info(ZSQL_HANDLE_STMT, stmt) != 0)
        return ZSQL_INVALID_HANDLE;
    WideIn in(kInFixed);
    if (const int32_t rc = in.convert(name, len, zpi_get_local_coding(ZSQL_HANDLE_STMT, stmt)); rc != 0)
        return in_failure(ZSQL_HANDLE_STMT, stmt, rc, ZPI_E_INVALID_PARAM_VALUE);
    /* A name past 16 bits is far past the twin's limit: it refuses it
       whole rather than a wrapped length. */
    const int64_t n = in.len() < INT16_MAX ? in.len() : INT16_MAX;
    // Without the limit, a converted length of 70,000 would wrap to 4,464 in 16 bits and could
    // pass for a shorter name.
    return zpi_set_cursor_name(stmt, in.text(), static_cast<szint2>(n));
}

zreturn zpi_get_cursor_nameW(zhstmt stmt, uzint2* buf, szint2 buf_len, szint2* name_len)
{
    if (buf == nullptr)
        return zpi_get_cursor_name(stmt, nullptr, buf_len, name_len);
    OutBuf out;
    szint2 got = 0;
    const zreturn rc = zpi_get_cursor_name(stmt, out.data(), static_cast<szint2>(out.size()), &got);
    if ((rc != ZSQL_SUCCESS && rc != ZSQL_SUCCESS_WITH_INFO) || buf_len < 1)
        return rc;
    return deliver(ZSQL_HANDLE_STMT, stmt, rc, &out, buf, buf_len, name_len, true);
}

zreturn zpi_desc_columnW(zhstmt stmt, szint2 column, uzint2* name, szint2 buf_len, szint2* name_len,
                         szint2* sql_type, ulength* size, szint2* digits, szint2* nullable)
{
    OutBuf out;
    szint2 got = 0;
    // Only the name takes the detour through out; the twin writes the type, size, digits and
    // nullability straight to the caller.
    const zreturn rc = zpi_desc_column(stmt, column, out.data(), static_cast<szint2>(out.size()), &got,
                                       sql_type, size, digits, nullable);
    if ((rc != ZSQL_SUCCESS && rc != ZSQL_SUCCESS_WITH_INFO) || name == nullptr)
        return rc;
    const WideOut w = put_wide(out.data(), out.text_len(), zpi_get_local_coding(ZSQL_HANDLE_STMT, stmt),
                               name, buf_len, false);
    if (name_len != nullptr)
        *name_len = static_cast<szint2>(w.full);
    // The cut is judged by length alone, with two bytes set aside for the terminator: a name of 10
    // UTF-16 bytes needs buf_len 12, and 11 brings the warning.
    if (buf_len - 2 >= w.full)
        return rc;
    zpi_add_diag_info(ZSQL_HANDLE_STMT, stmt, ZPI_W_STRING_TRUNCATE);
    return ZSQL_SUCCESS_WITH_INFO;
}

zreturn zpi_col_attrW(zhstmt stmt, uzint2 column, uzint2 id, zpointer buf, szint2 buf_len,
                      szint2* length, slength* value)
{
    if (!text_field(id))
        return zpi_col_attr(stmt, column, id, buf, buf_len, length, value);
    OutBuf out;
    szint2 got = 0;
    // value goes directly to the caller because it is a number and needs no conversion.
    const zreturn rc =
        zpi_col_attr(stmt, column, id, out.data(), static_cast<szint2>(out.size()), &got, value);
    if ((rc != ZSQL_SUCCESS && rc != ZSQL_SUCCESS_WITH_INFO) || buf == nullptr)
        return rc;
    return deliver(ZSQL_HANDLE_STMT, stmt, rc, &out, buf, buf_len, length, true);
}

zreturn zpi_set_desc_fieldW(zhdesc desc, uzint2 rec_num, szint2 field_id, zpointer value, szint4 length)
{
    if (zpi_clear_diag_info(ZSQL_HANDLE_DESC, desc) != 0)
        return ZSQL_INVALID_HANDLE;
    if (field_id != kDescDatetimeFormat && field_id != kDescName)
        return zpi_set_desc_field(desc, rec_num, field_id, value, length);
    WideIn in(kInFixed);
    if (const int32_t rc = in.convert(value, length, zpi_get_local_coding(ZSQL_HANDLE_DESC, desc)); rc != 0)
        return in_failure(ZSQL_HANDLE_DESC, desc, rc, ZPI_E_DESC_FIELD_ID);
    return zpi_set_desc_field(desc, rec_num, field_id, in.text(), static_cast<szint4>(in.len()));
}

zreturn zpi_get_desc_fieldW(zhdesc desc, uzint2 rec_num, szint2 field_id, zpointer value,
                            szint4 buf_len, szint4* length)
{
    // The datetime format is tested separately because text_field, shared with the column
    // attributes, does not list it.
    if (!text_field(field_id) && field_id != kDescDatetimeFormat)
        return zpi_get_desc_field(desc, rec_num, field_id, value, buf_len, length);
    OutBuf out;
    szint4 got = 0;
    const zreturn rc =
        zpi_get_desc_field(desc, rec_num, field_id, out.data(), static_cast<szint4>(out.size()), &got);
    if ((rc != ZSQL_SUCCESS && rc != ZSQL_SUCCESS_WITH_INFO) || value == nullptr)
        return rc;
    return deliver(ZSQL_HANDLE_DESC, desc, rc, &out, value, buf_len, length, true);
}

zreturn zpi_get_desc_recW(zhdesc desc, uzint2 rec_num, uzint2* name, szint2 buf_len, szint2* name_len,
                          szint2* type, szint2* sub_type, slength* length, szint2* precision,
                          szint2* scale, szint2* nullable)
{
    OutBuf out;
    szint2 got = 0;
    const zreturn rc = zpi_get_desc_rec(desc, rec_num, out.data(), static_cast<szint2>(out.size()), &got,
                                        type, sub_type, length, precision, scale, nullable);
    if ((rc != ZSQL_SUCCESS && rc != ZSQL_SUCCESS_WITH_INFO) || name == nullptr)
        return rc;
    return deliver(ZSQL_HANDLE_DESC, desc, rc, &out, name, buf_len, name_len, true);
}

zreturn zpi_get_diag_recW(szint2 hndl_type, zhandle hndl, szint2 rec_num, szint4* err_code,
                          uzint2* err_msg, szint2 buf_sz, szint2* msg_len)
{
    // Asking without a buffer first settles whether the record can be read at all and fills
    // err_code; a caller without err_msg is finished here.
    zreturn rc = zpi_get_diag_rec(hndl_type, hndl, rec_num, err_code, nullptr, 0, nullptr);
    if ((rc != ZSQL_SUCCESS && rc != ZSQL_SUCCESS_WITH_INFO) || err_msg == nullptr)
        return rc;
    /* The record tells no length beyond what it copies: the text's field
       does, so that a long message comes back whole. */
    slength full = 0;
    if (zpi_get_diag_field(hndl_type, hndl, rec_num, ZSQL_DIAG_MESSAGE_TEXT, nullptr, 0, &full) < 0)
        full = 0;
    OutBuf out;
    /* The record's buffer length is 16 bits wide. */
    if (!out.reserve(full < INT16_MAX ? full + 1 : INT16_MAX))
        return add_err(hndl_type, hndl, ZPI_E_OUT_OF_MEMORY);
    szint2 got = 0;
    rc = zpi_get_diag_rec(hndl_type, hndl, rec_num, err_code, out.data(), static_cast<szint2>(out.size()),
                          &got);
    if (rc != ZSQL_SUCCESS && rc != ZSQL_SUCCESS_WITH_INFO)
        return rc;
    /* A cut adds no record: the area being read stays as it is. */
    return deliver(hndl_type, hndl, rc, &out, err_msg, buf_sz, msg_len, false);
}

zreturn zpi_get_diag_fieldW(szint2 hndl_type, zhandle hndl, szint2 rec_num, szint2 diag_id,
                            zpointer diag_info, slength buf_len, slength* info_len)
{
    // Only the tag is tested. zpi_clear_diag_info would erase the very records the caller is
    // asking for.
    if (!tagged(hndl_type, hndl))
        return ZSQL_INVALID_HANDLE;
    if (!wide_diag_field(diag_id))
        return zpi_get_diag_field(hndl_type, hndl, rec_num, diag_id, diag_info, buf_len, info_len);
    slength full = 0;
    // A null buffer makes this a length query. full leaves out the NUL, hence the extra byte
    // reserved below: a text of 2,000 bytes needs 2,001.
    zreturn rc = zpi_get_diag_field(hndl_type, hndl, rec_num, diag_id, nullptr, 0, &full);
    if ((rc != ZSQL_SUCCESS && rc != ZSQL_SUCCESS_WITH_INFO) || diag_info == nullptr)
        return rc;
    OutBuf out;
    if (!out.reserve(full + 1))
        return add_err(hndl_type, hndl, ZPI_E_OUT_OF_MEMORY);
    slength got = 0;
    rc = zpi_get_diag_field(hndl_type, hndl, rec_num, diag_id, out.data(), out.size(), &got);
    if (rc != ZSQL_SUCCESS && rc != ZSQL_SUCCESS_WITH_INFO)
        return rc;
    return deliver(hndl_type, hndl, rc, &out, diag_info, buf_len, info_len, true);
}

zreturn zpi_get_dataW(zhstmt stmt, uzint2 column, szint2 ctype, zpointer buf, slength buf_len,
                      slength* len_ind)
{
    // The caller's buffer and length go through unchanged; the closing 1 is passed by the wide LOB
    // entries as well.
    return zpi_get_data_inner(stmt, column, ctype, buf, buf_len, len_ind, nullptr, 1);
}

zreturn zpi_lob_readW(zhloblctr loc, ulength start, szint2 ctype, slength amount, zpointer buf,
                      slength buf_len, slength* amount_read)
{
    // The null takes the place of the written count that zpi_lob_readW3 lets its caller receive.
    return zpi_lob_read_inner(loc, start, ctype, amount, buf, buf_len, amount_read, nullptr, 1);
}

zreturn zpi_lob_readW2(zhloblctr loc, uzint8 start, szint2 ctype, slength amount, zpointer buf,
                       slength buf_len, slength* amount_read)
{
    // Differs from zpi_lob_readW only in the type of start, uzint8 instead of ulength.
    return zpi_lob_read_inner(loc, start, ctype, amount, buf, buf_len, amount_read, nullptr, 1);
}

zreturn zpi_lob_readW3(zhloblctr loc, uzint8 start, szint2 ctype, slength amount, zpointer buf,
                       slength buf_len, slength* amount_read, slength* written)
{
    return zpi_lob_read_inner(loc, start, ctype, amount, buf, buf_len, amount_read, written, 1);
}

zreturn zpi_lob_writeW(zhloblctr loc, ulength start, szint2 ctype, zpointer data, ulength data_len,
                       ulength* amount_written)
{
    // Data travels inward here, yet it is not converted at this level: the inner function gets
    // data and data_len as the caller gave them.
    return zpi_lob_write_inner(loc, start, ctype, data, data_len, amount_written, 1);
}

zreturn zpi_lob_writeW2(zhloblctr loc, uzint8 start, szint2 ctype, zpointer data, ulength data_len,
                        ulength* amount_written)
{
    return zpi_lob_write_inner(loc, start, ctype, data, data_len, amount_written, 1);
}

}  // extern "C"
