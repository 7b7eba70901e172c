/* The diagnostic area of a handle and the client's message tables. The
   first record lives inline so that the usual single failure needs no
   allocation; further records come in chained blocks of three that stay
   until the area is cleared. The message tables are kept by hand in
   zpi_diag_texts.tsv; their Chinese texts are stored as GBK. */
#include "client/zpi_diag.h"

#include <string.h>

#include <array>
#include <utility>
#include <initializer_list>

#include "base/code_page_ids.h"
#include "client/mem_mgmt.h"
#include "client/zpi_con.h"
#include "client/zpi_handle.h"
#include "os/mutex.h"
#include "scalar/code_page.h"
#include <zizorevu/zpi.h>

namespace {

struct diag_text_row {
    int32_t code;
    const char* cn;  /* simplified Chinese, GBK */
    const char* cnt; /* traditional Chinese, GBK */
    const char* en;
};

#define ZPI_DIAG_ROW(code, cn, cnt, en) {code, cn, cnt, en},

constexpr diag_text_row zpi_err_info[] = {
#define ZPI_ROWS_ERR
#include "client/zpi_diag_texts.inc"
#undef ZPI_ROWS_ERR
};

constexpr diag_text_row zpi_warn_info[] = {
#define ZPI_ROWS_WARN
#include "client/zpi_diag_texts.inc"
#undef ZPI_ROWS_WARN
};

constexpr diag_text_row svr_warn_info[] = {
#define ZPI_ROWS_SVR_WARN
#include "client/zpi_diag_texts.inc"
#undef ZPI_ROWS_SVR_WARN
};

/* Indexed by the state class of a connection's primary server. */
constexpr diag_text_row zpi_svr_md_stat[] = {
#define ZPI_ROWS_SVR_STAT
#include "client/zpi_diag_texts.inc"
#undef ZPI_ROWS_SVR_STAT
};

#undef ZPI_DIAG_ROW

/* Each table is indexed by distance from its first code; a row out of place
   would give every later code its neighbour's text. */
template <size_t N>
constexpr bool rows_in_order(const diag_text_row (&rows)[N], int32_t first, int32_t step)
{
    for (size_t i = 0; i < N; i++)
        if (rows[i].code != first + step * static_cast<int32_t>(i))
            return false;
    return true;
}
static_assert(std::size(zpi_err_info) == 119 && rows_in_order(zpi_err_info, ZPI_ERR_FIRST, -1));
static_assert(std::size(zpi_warn_info) == 16 && rows_in_order(zpi_warn_info, 70000, 1));
static_assert(std::size(svr_warn_info) == 29 && rows_in_order(svr_warn_info, ZPI_SVR_WARN_FIRST, 1));
static_assert(std::size(zpi_svr_md_stat) == ZPI_SVR_STAT_CLASSES && rows_in_order(zpi_svr_md_stat, 0, 1));

const diag_text_row* table_row(int32_t code)
{
    if (code >= ZPI_WARN_FIRST && code <= ZPI_WARN_LAST)
        return &zpi_warn_info[code - 70000];
    if (code >= ZPI_SVR_WARN_FIRST && code <= ZPI_SVR_WARN_LAST)
        return &svr_warn_info[code - ZPI_SVR_WARN_FIRST];
    if (code <= ZPI_ERR_FIRST && code >= ZPI_ERR_LAST)
        return &zpi_err_info[ZPI_ERR_FIRST - code];
    return nullptr;
}

/* Copies whole characters of text (in code_page) into out of capacity
   bytes and ends it with a NUL. */
void copy_whole_chars(const char* text, int32_t code_page, char* out, size_t capacity)
{
    const auto len = static_cast<int64_t>(strlen(text));
    const auto room = static_cast<int64_t>(capacity) - 1;
    int64_t pos = 0;
    while (pos < len) {
        int64_t n = encoding_mblen(code_page, text, pos);
        if (n <= 0)
            n = 1;
        if (pos + n > len || pos + n > room)
            break;
        pos += n;
    }
    memcpy(out, text, static_cast<size_t>(pos));
    out[pos] = '\0';
}

/* Converts text through a converter into out of capacity bytes, ending on
   a whole character, and adds the NUL. */
using cvt_fn = int32_t (*)(const char*, int64_t, int32_t, char*, int64_t, uint64_t*, int64_t*,
                           int64_t*);
void convert_into(cvt_fn fn, const char* text, int32_t code_page, char* out, size_t capacity)
{
    uint64_t n_chars = 0;
    int64_t n_used = 0;
    int64_t n_written = 0;
    const auto room = static_cast<int64_t>(capacity) - 1;
    fn(text, static_cast<int64_t>(strlen(text)), code_page, out, room, &n_chars, &n_used,
       &n_written);
    if (n_written < 0 || n_written > room)
        n_written = 0;
    out[n_written] = '\0';
}

/* Bounded copy into the inline buffer: at most ZPI_DIAG_INLINE_MAX bytes. */
void copy_inline(zpi_diag_rec* rec, const char* text, size_t len)
{
    if (len > ZPI_DIAG_INLINE_MAX)
        len = ZPI_DIAG_INLINE_MAX;
    memcpy(rec->text_buf, text, len);
    rec->text_buf[len] = '\0';
    rec->text = rec->text_buf;
}

/* The table text of a record added without one, in the handle's language
   and code page. */
void fill_table_text(zpi_diag_rec* rec, int32_t code, int32_t lang, int32_t code_page)
{
    rec->text = rec->text_buf;
    rec->text_buf[0] = '\0';
    if (const diag_text_row* row = table_row(code); row != nullptr)
        zpi_diag_lang_text(lang, code_page, row->cn, row->cnt, row->en, rec->text_buf,
                           ZPI_DIAG_INLINE_MAX + 1);
}

/* Gives the record its text: inline up to 256 bytes, else a heap copy.
   False when the copy cannot be had. */
bool set_rec_text(zpi_diag_rec* rec, const char* text)
{
    size_t len = strlen(text);
    if (len <= ZPI_DIAG_INLINE_MAX) {
        copy_inline(rec, text, len);
        return true;
    }
    auto* copy = static_cast<char*>(di_malloc(&zpi_mem_mgmt, len + 1, __FILE__, __LINE__));
    if (copy == nullptr)
        return false;
    memcpy(copy, text, len + 1);
    rec->text = copy;
    return true;
}

void set_undefined_rowid(zpi_diag* diag)
{
    /* Every bit of every field is set in the undefined ROWID, so its binary
       form is all ones whatever the field order. */
    memset(diag->rowid, 0xFF, sizeof diag->rowid);
}

/* The lock of a connection's area: the connection's list lock, which
   exists exactly while the connection carries its kind tag. Other areas
   belong to one caller at a time and have none. */
os_mutex2* area_mutex(const zpi_diag* diag)
{
    if (diag->owner == nullptr)
        return nullptr;
    if (diag->kind == ZSQL_HANDLE_DBC && hhead_magic_valid(diag->owner, ZSQL_HANDLE_DBC))
        return &static_cast<zpi_con*>(diag->owner)->list_mutex;
    /* Threads that allocate and free connections on one environment all
       clear and fill its area; its list lock is never held around them. */
    if (diag->kind == ZSQL_HANDLE_ENV && hhead_magic_valid(diag->owner, ZSQL_HANDLE_ENV))
        return &static_cast<zpi_env*>(diag->owner)->mutex;
    return nullptr;
}

/* Holds the locks of up to two areas for a scope, in address order. */
class AreaLock {
public:
    explicit AreaLock(const zpi_diag* diag, const zpi_diag* other = nullptr)
        : first_(area_mutex(diag)), second_(other != nullptr ? area_mutex(other) : nullptr)
    {
        if (first_ == second_)
            second_ = nullptr;
        else if (first_ == nullptr || (second_ != nullptr && second_ < first_))
            std::swap(first_, second_);
        if (first_ != nullptr)
            os_mutex2_enter(first_);
        if (second_ != nullptr)
            os_mutex2_enter(second_);
    }
    ~AreaLock()
    {
        if (second_ != nullptr)
            os_mutex2_exit(second_);
        if (first_ != nullptr)
            os_mutex2_exit(first_);
    }
    AreaLock(const AreaLock&) = delete;
    AreaLock& operator=(const AreaLock&) = delete;

private:
    os_mutex2* first_;
    os_mutex2* second_;
};

/* Room for one more record; false when a block cannot be added. */
bool room_for_rec(zpi_diag* diag)
{
    if (diag->count + 1 <= diag->capacity)
        return true;
    return zpi_inc_diag_arr(&diag->capacity, &diag->blocks) == ZPI_DIAG_CODE_EMPTY;
}

const zpi_diag_rec* nth_rec(const zpi_diag* diag, int32_t n)
{
    if (n < 1)
        return nullptr;
    if (n == 1)
        return &diag->first;
    int32_t index = n - 2;
    const zpi_diag_block* block = diag->blocks;
    while (block != nullptr && index >= ZPI_DIAG_BLOCK_RECS) {
        block = block->next;
        index -= ZPI_DIAG_BLOCK_RECS;
    }
    return block != nullptr ? &block->recs[index] : nullptr;
}

template <typename T>
int32_t put_number(void* value, T number)
{
    if (value != nullptr)
        memcpy(value, &number, sizeof number);
    return ZSQL_SUCCESS;
}

/* Statement kind code 128 + i maps to entry i; 0 where none is given. */
constexpr std::array<uint8_t, 144> fcode_table = [] {
    std::array<uint8_t, 144> t{};
    constexpr uint16_t pairs[][2] = {
        {128, 5},   {129, 6},   {130, 7},   {131, 8},   {132, 9},   {133, 10},  {134, 11},
        {135, 12},  {136, 13},  {137, 14},  {138, 15},  {139, 21},  {140, 22},  {141, 23},
        {142, 24},  {143, 81},  {144, 26},  {145, 27},  {146, 29},  {147, 16},  {148, 17},
        {149, 18},  {150, 19},  {151, 20},  {152, 25},  {153, 68},  {154, 46},  {155, 31},
        {157, 2},   {158, 3},   {159, 4},   {160, 1},   {161, 33},  {162, 28},  {164, 69},
        {165, 70},  {166, 19},  {188, 30},  {190, 32},  {194, 36},  {195, 58},  {196, 37},
        {197, 1},   {200, 44},  {201, 43},  {204, 38},  {205, 39},  {206, 40},  {207, 41},
        {208, 42},  {209, 45},  {215, 47},  {216, 48},  {217, 49},  {218, 50},  {219, 51},
        {220, 52},  {221, 53},  {222, 54},  {223, 55},  {224, 56},  {225, 57},  {226, 59},
        {227, 60},  {233, 61},  {234, 62},  {235, 63},  {236, 64},  {237, 65},  {238, 66},
        {239, 67},  {240, 71},  {241, 72},  {242, 73},  {244, 74},  {245, 75},  {246, 76},
        {247, 77},  {248, 79},  {249, 78},  {250, 80},  {251, 85},  {252, 84},  {253, 82},
        {254, 83},  {255, 86},  {256, 87},  {257, 88},  {258, 89},  {259, 90},  {260, 91},
        {263, 92},  {264, 93},  {265, 94},  {266, 95},  {267, 96},  {271, 97},
    };
    for (const auto& p : pairs)
        t[p[0] - 128] = static_cast<uint8_t>(p[1]);
    return t;
}();

}  // namespace

/* The text rules of the field reader: the full length is reported; a text
   that does not fit is cut to buf_len - 1 bytes and answers 1. */
int32_t zpi_diag_copy_text(const char* text, void* value, int64_t buf_len, int64_t* length)
{
    int64_t len = static_cast<int64_t>(strlen(text));
    if (length != nullptr)
        *length = len;
    auto* out = static_cast<char*>(value);
    if (len < buf_len) {
        if (out != nullptr)
            memcpy(out, text, static_cast<size_t>(len) + 1);
        return ZSQL_SUCCESS;
    }
    if (buf_len == 0 || out == nullptr)
        return ZSQL_SUCCESS_WITH_INFO;
    memcpy(out, text, static_cast<size_t>(buf_len - 1));
    out[buf_len - 1] = '\0';
    return ZSQL_SUCCESS_WITH_INFO;
}

const char* zpi_diag_table_text(int32_t code, int32_t lang)
{
    const diag_text_row* row = table_row(code);
    if (row == nullptr)
        return nullptr;
    return lang == ZPI_LANG_CN ? row->cn : lang == ZPI_LANG_CNT ? row->cnt : row->en;
}

void zpi_diag_lang_text(int32_t lang, int32_t code_page, const char* cn_text,
                        const char* cnt_text, const char* en_text, char* out, size_t capacity)
{
    if (out == nullptr || capacity == 0)
        return;
    const bool utf8_client = code_page == PG_UTF8;
    if (lang == ZPI_LANG_CN) {
        if (utf8_client)
            convert_into(zq_LocalToUtf_ex, cn_text, PG_GB18030, out, capacity);
        else
            copy_whole_chars(cn_text, PG_GB18030, out, capacity);
    } else if (lang == ZPI_LANG_CNT) {
        char utf8[ZPI_LANG_TEXT_UTF8_MAX + 1];
        convert_into(zq_LocalToUtf_ex, cnt_text, PG_GB18030, utf8, sizeof utf8);
        if (utf8_client)
            copy_whole_chars(utf8, PG_UTF8, out, capacity);
        else
            convert_into(zq_UtfToLocal_ex, utf8, PG_BIG5, out, capacity);
    } else {
        copy_whole_chars(en_text, PG_SQL_ASCII, out, capacity);
    }
}

const char* zpi_diag_svr_stat_text(int32_t cls, int32_t lang)
{
    const diag_text_row& row =
        zpi_svr_md_stat[cls >= 0 && cls < ZPI_SVR_STAT_CLASSES ? cls : 0];
    return lang == ZPI_LANG_CN ? row.cn : lang == ZPI_LANG_CNT ? row.cnt : row.en;
}

void zpi_init_diag_rec(zpi_diag_rec* rec)
{
    rec->code = ZPI_DIAG_CODE_EMPTY;
    rec->text_buf[0] = '\0';
    rec->text = rec->text_buf;
    rec->column = -1;
    rec->row = -1;
}

void zpi_deinit_diag_rec(zpi_diag_rec* rec)
{
    if (rec->text != nullptr && rec->text != rec->text_buf)
        di_free(&zpi_mem_mgmt, rec->text);
    zpi_init_diag_rec(rec);
}

void zpi_init_diag(zpi_diag* diag, int16_t kind, void* owner)
{
    diag->owner = owner;
    diag->kind = kind;
    diag->capacity = 1;
    diag->count = 0;
    diag->row_count = ZPI_DIAG_NO_ROW_COUNT;
    diag->fcode = 0;
    diag->print_info = nullptr;
    diag->explain = nullptr;
    set_undefined_rowid(diag);
    diag->exec_id = -1;
    zpi_init_diag_rec(&diag->first);
    diag->blocks = nullptr;
}

int32_t zpi_deinit_diag(zpi_diag* diag)
{
    zpi_diag_block* block = diag->blocks;
    while (block != nullptr) {
        zpi_diag_block* next = block->next;
        for (zpi_diag_rec& rec : block->recs)
            zpi_deinit_diag_rec(&rec);
        di_free(&zpi_mem_mgmt, block);
        block = next;
    }
    diag->blocks = nullptr;
    zpi_deinit_diag_rec(&diag->first);
    diag->capacity = 1;
    return 1;
}

int32_t zpi_inc_diag_arr(int32_t* capacity, zpi_diag_block** chain)
{
    auto* block = static_cast<zpi_diag_block*>(
        di_malloc(&zpi_mem_mgmt, sizeof(zpi_diag_block), __FILE__, __LINE__));
    if (block == nullptr)
        return ZPI_EOUT_OF_MEMORY;
    for (zpi_diag_rec& rec : block->recs)
        zpi_init_diag_rec(&rec);
    block->next = nullptr;
    zpi_diag_block** tail = chain;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = block;
    *capacity += ZPI_DIAG_BLOCK_RECS;
    return ZPI_DIAG_CODE_EMPTY;
}

zpi_diag_rec* zpi_get_diag_nth_rec(zpi_diag* diag, int32_t n)
{
    return const_cast<zpi_diag_rec*>(nth_rec(diag, n));
}

void zpi_diag_add_rec(zpi_diag* diag, int32_t code, int32_t column, int64_t row,
                      const char* text, int32_t lang, int32_t code_page)
{
    const AreaLock hold(diag);
    if (!room_for_rec(diag))
        return;
    zpi_diag_rec* rec = zpi_get_diag_nth_rec(diag, diag->count + 1);
    rec->code = code;
    rec->column = column;
    rec->row = row;
    if (text != nullptr) {
        if (!set_rec_text(rec, text)) {
            zpi_init_diag_rec(rec);
            return;
        }
    } else {
        fill_table_text(rec, code, lang, code_page);
    }
    diag->count++;
}

void zpi_diag_clear(zpi_diag* diag)
{
    const AreaLock hold(diag);
    diag->exec_id = -1;
    for (char** text : {&diag->print_info, &diag->explain}) {
        if (*text != nullptr)
            di_free(&zpi_mem_mgmt, *text);
        *text = nullptr;
    }
    if (diag->count > 0) {
        zpi_deinit_diag(diag);
        diag->count = 0;
        set_undefined_rowid(diag);
    }
}

void zpi_copy_diag_info(zpi_diag* src, zpi_diag* dst)
{
    if (src == dst)
        return;
    const AreaLock hold(src, dst);
    /* The source's count is read once: records appended to the destination
       never change it, as the two areas differ. */
    int32_t n = src->count;
    for (int32_t i = 1; i <= n; i++) {
        const zpi_diag_rec* from = nth_rec(src, i);
        if (!room_for_rec(dst))
            return;
        zpi_diag_rec* to = zpi_get_diag_nth_rec(dst, dst->count + 1);
        to->code = from->code;
        to->column = from->column;
        to->row = from->row;
        bool copied = set_rec_text(to, from->text);
        if (!copied)
            copy_inline(to, "internal out of memory", strlen("internal out of memory"));
        dst->count++;
        if (!copied)
            return;
    }
}

uint16_t zpi_sqlret2fcode(uint16_t kind_code)
{
    if (kind_code < 128 || kind_code > 271)
        return 0;
    return fcode_table[kind_code - 128];
}

int32_t zpi_diag_read_rec(const zpi_diag* diag, int16_t rec_no, int32_t* code, char* text,
                          int16_t buf_len, int16_t* text_len)
{
    const AreaLock hold(diag);
    if (text != nullptr && buf_len > 0)
        text[0] = '\0';
    if (text_len != nullptr)
        *text_len = 0;
    if (rec_no <= 0)
        return ZSQL_ERROR;
    if (rec_no > diag->count)
        return ZSQL_NO_DATA;
    const zpi_diag_rec* rec = nth_rec(diag, rec_no);
    if (code != nullptr)
        *code = rec->code;
    if (text != nullptr && buf_len > 0) {
        size_t len = strlen(rec->text);
        if (len > static_cast<size_t>(buf_len - 1))
            len = static_cast<size_t>(buf_len - 1);
        memcpy(text, rec->text, len);
        text[len] = '\0';
        if (text_len != nullptr)
            *text_len = static_cast<int16_t>(len);
    }
    return ZSQL_SUCCESS;
}

int32_t zpi_diag_read_field(const zpi_diag* diag, int16_t rec_no, int16_t field, void* value,
                            int64_t buf_len, int64_t* length)
{
    const AreaLock hold(diag);
    bool stmt = diag->kind == ZSQL_HANDLE_STMT;
    switch (field) {
    case ZSQL_DIAG_NUMBER:
        return put_number<int32_t>(value, diag->count);
    case ZSQL_DIAG_DYNAMIC_FUNCTION_CODE:
        return stmt ? put_number<int32_t>(value, diag->fcode) : ZSQL_ERROR;
    case ZSQL_DIAG_PRINT_INFO:
    case ZSQL_DIAG_EXPLAIN: {
        if (!stmt || buf_len < 0)
            return ZSQL_ERROR;
        const char* text = field == ZSQL_DIAG_PRINT_INFO ? diag->print_info : diag->explain;
        if (text == nullptr)
            return ZSQL_NO_DATA;
        return zpi_diag_copy_text(text, value, buf_len, length);
    }
    case ZSQL_DIAG_ROWID:
        if (!stmt || (buf_len != 0 && buf_len < ZPI_DIAG_ROWID_LEN))
            return ZSQL_ERROR;
        if (length != nullptr)
            *length = ZPI_DIAG_ROWID_LEN;
        if (value != nullptr && buf_len != 0)
            memcpy(value, diag->rowid, ZPI_DIAG_ROWID_LEN);
        return ZSQL_SUCCESS;
    case ZSQL_DIAG_EXECID:
        return stmt ? put_number<int32_t>(value, diag->exec_id) : ZSQL_ERROR;
    case ZSQL_DIAG_COLUMN_NUMBER:
    case ZSQL_DIAG_MESSAGE_TEXT:
    case ZSQL_DIAG_ERROR_CODE:
    case ZSQL_DIAG_ROW_NUMBER: {
        if (rec_no < 1)
            return ZSQL_ERROR;
        if (rec_no > diag->count)
            return ZSQL_NO_DATA;
        const zpi_diag_rec* rec = nth_rec(diag, rec_no);
        if (field == ZSQL_DIAG_COLUMN_NUMBER)
            return put_number<int32_t>(value, rec->column);
        if (field == ZSQL_DIAG_ERROR_CODE)
            return put_number<int32_t>(value, rec->code);
        if (field == ZSQL_DIAG_ROW_NUMBER)
            return put_number<int64_t>(value, rec->row);
        if (buf_len < 0)
            return ZSQL_ERROR;
        return zpi_diag_copy_text(rec->text, value, buf_len, length);
    }
    default:
        return ZSQL_ERROR;
    }
}
