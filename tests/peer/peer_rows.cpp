/* The peer's own writers of result rows, in row-buffer form and as packed
   batch blocks (written from the block's field tables: integer, floating,
   string, decimal and date-time columns in the plain layout with the
   extended forms, zlib on request), and its
   answer to FETCH: a block of the scripted result from the asked row, the
   result's total at byte 20, and -7036 for a row past the end or a
   request for the total alone. */
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

#include "batch/bdta3.h"
#include "batch/bdta3_pack.h"
#include "peer_session.h"
#include "peer_sql.h"
#include "protocol/msg_hdr.h"

namespace ziz_peer {

/* The adaptive packer's learning for one cursor's result, and the memory
   its buffers come from. */
struct PackHolder {
    PackHolder()
    {
        mem.alloc = [](mem_ctx*, void*, uint64_t n, const char*, uint32_t) -> void* {
            return std::malloc(n > 0 ? n : 1);
        };
        mem.free = [](mem_ctx*, void*, void* p) { std::free(p); };
        mem.target = this;
        mem.kind = RT_MEMOBJ_POOL;
    }
    ~PackHolder()
    {
        std::free(holder.buf);
        std::free(holder.col_bitmap);
    }
    PackHolder(const PackHolder&) = delete;
    PackHolder& operator=(const PackHolder&) = delete;
    rt_memobj mem{};
    bdta_pkg_buf holder{};
};

namespace {

constexpr int32_t kNoMoreRows = -7036;
constexpr uint16_t kRowidType = 28;

void put16(Bytes* out, uint16_t v)
{
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

void put32(Bytes* out, uint32_t v)
{
    for (int k = 0; k < 4; k++)
        out->push_back(static_cast<uint8_t>(v >> (8 * k)));
}

uint16_t block_type(const Result& result, size_t c)
{
    return c < result.types.size() ? result.types[c] : 2; /* VARCHAR */
}

/* The little-endian number in n bytes of v from byte at (0 past its end). */
uint64_t bits_at(const std::string& v, size_t at, size_t n)
{
    uint64_t x = 0;
    for (size_t k = 0; k < n && at + k < v.size(); k++)
        x |= static_cast<uint64_t>(static_cast<uint8_t>(v[at + k])) << (8 * k);
    return x;
}

/* A DATE (3 bytes), TIME (5) or TIMESTAMP (8) in its packed bit form,
   rewritten in the 12-byte element layout: year, month, day, hour,
   minute, second, microseconds in 24 bits, zone (1000: none). A DATE
   is at midnight, a TIME on 1900-01-01. */
void put_datetime12(Bytes* out, uint16_t type, const std::string& v)
{
    uint64_t date = (1900u & 0x7FFF) | 1u << 15 | 1u << 19;
    uint64_t time = 0;
    if (type != 15)
        date = bits_at(v, 0, 3);
    if (type != 14)
        time = bits_at(v, type == 15 ? 0 : 3, 5);
    int32_t year = static_cast<int32_t>(date & 0x7FFF);
    if (year > 9999)
        year -= 32768;
    put16(out, static_cast<uint16_t>(static_cast<int16_t>(year)));
    out->push_back(static_cast<uint8_t>(date >> 15 & 0x0F));
    out->push_back(static_cast<uint8_t>(date >> 19 & 0x1F));
    out->push_back(static_cast<uint8_t>(time & 0x1F));
    out->push_back(static_cast<uint8_t>(time >> 5 & 0x3F));
    out->push_back(static_cast<uint8_t>(time >> 11 & 0x3F));
    const auto micros = static_cast<uint32_t>(time >> 17 & 0xFFFFF);
    out->push_back(static_cast<uint8_t>(micros));
    out->push_back(static_cast<uint8_t>(micros >> 8));
    out->push_back(static_cast<uint8_t>(micros >> 16));
    put16(out, 1000);
}

/* One value in the plain element form of its type code: 32-bit integers
   from the server's 1-, 2- or 4-byte form, sign-extended; BIGINT, REAL
   and DOUBLE as they are; strings as trailing-blank count, length and
   bytes; a decimal's stored form behind its length (the extended form);
   dates and times in 12 bytes. */
void put_element(Bytes* out, uint16_t type, const std::string& v)
{
    switch (type) {
    case 3:
    case 5:
    case 6:
    case 7: {
        uint32_t x = 0;
        for (size_t k = 0; k < v.size() && k < 4; k++)
            x |= static_cast<uint32_t>(static_cast<uint8_t>(v[k])) << (8 * k);
        const size_t bits = 8 * (v.size() < 4 ? v.size() : 4);
        if (bits < 32 && bits > 0 && (x >> (bits - 1)) & 1)
            x |= ~0u << bits;
        put32(out, x);
        return;
    }
    case 8:
    case 10:
    case 11:
        out->insert(out->end(), v.begin(), v.end());
        return;
    case 9:
        put32(out, static_cast<uint32_t>(v.size()));
        out->insert(out->end(), v.begin(), v.end());
        return;
    case 14:
    case 15:
    case 16:
        put_datetime12(out, type, v);
        return;
    case 0: {
        /* CHAR keeps its trailing blanks as a count, not as bytes. */
        size_t len = v.size();
        while (len > 0 && v[len - 1] == ' ')
            --len;
        put32(out, static_cast<uint32_t>(v.size() - len));
        put32(out, static_cast<uint32_t>(len));
        out->insert(out->end(), v.begin(), v.begin() + static_cast<long>(len));
        return;
    }
    default:
        put32(out, 0);
        put32(out, static_cast<uint32_t>(v.size()));
        out->insert(out->end(), v.begin(), v.end());
        return;
    }
}

/* The ROWID of a result row: row number rowno in the 12-byte big-endian
   form (first part, second part, 48-bit row number). */
void put_rowid(uint8_t* out, int64_t rowno)
{
    std::memset(out, 0, 6);
    for (size_t k = 0; k < 6; k++)
        out[11 - k] = static_cast<uint8_t>(static_cast<uint64_t>(rowno) >> (8 * k));
}

int64_t rowno_of(const Result& result, size_t r)
{
    return r < result.rowids.size() ? result.rowids[r] : static_cast<int64_t>(r + 1);
}

/* One packed batch block of rows first..first+n-1; rows with ROWIDs
   carry them in a last column of type ROWID. */
Bytes result_block(const Result& result, size_t first, size_t n)
{
    Bytes payload;
    const bool ids = !result.rowids.empty();
    const size_t cols = result.cols + (ids ? 1u : 0u);
    for (size_t c = 0; c < result.cols; c++)
        put16(&payload, block_type(result, c));
    if (ids)
        put16(&payload, kRowidType);
    for (size_t c = 0; c < cols; c++)
        put32(&payload, 0); /* column offsets, which readers skip */
    for (size_t c = 0; c < result.cols; c++) {
        bool all = true;
        for (size_t r = first; r < first + n; r++)
            all = all && result.rows[r][c].has_value();
        put32(&payload, all ? 1 : 0);
        if (!all)
            for (size_t r = first; r < first + n; r++)
                payload.push_back(result.rows[r][c].has_value() ? 1 : 0);
        for (size_t r = first; r < first + n; r++) {
            const std::optional<std::string>& v = result.rows[r][c];
            if (v)
                put_element(&payload, block_type(result, c), *v);
        }
    }
    if (ids) {
        put32(&payload, 1);
        for (size_t r = first; r < first + n; r++) {
            uint8_t id[12];
            put_rowid(id, rowno_of(result, r));
            payload.insert(payload.end(), id, id + sizeof id);
        }
    }
    Bytes body = payload;
    if (result.zlib) {
        uLongf size = compressBound(payload.size());
        body.assign(size, 0);
        compress(body.data(), &size, payload.data(), payload.size());
        body.resize(size);
    }
    Bytes out;
    put32(&out, static_cast<uint32_t>(n));
    put16(&out, static_cast<uint16_t>(cols));
    put32(&out, static_cast<uint32_t>(15 + body.size()));
    put32(&out, static_cast<uint32_t>(result.zlib ? payload.size() : 15 + body.size()));
    out.push_back(result.zlib ? 1 : 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

/* The value of a cell of the block's type, from the server's form. */
void put_cell(bdta_col* col, uint16_t type, uint32_t r, const std::string& v, rt_memobj* mem)
{
    coldata* d = col->data;
    auto* cell = static_cast<uint8_t*>(d->values) + uint64_t{r} * d->funs->step_len;
    Bytes wire;
    put_element(&wire, type, v);
    switch (type) {
    case 3:
    case 5:
    case 6:
    case 7:
    case 8:
    case 10:
    case 11:
        std::memcpy(cell, wire.data(), wire.size());
        return;
    default: {
        uint32_t blanks = 0;
        uint32_t len = 0;
        std::memcpy(&blanks, wire.data(), 4);
        std::memcpy(&len, wire.data() + 4, 4);
        uint8_t* bytes = bdta3_col_space_alloc(nullptr, mem, d, len);
        if (len > 0)
            std::memcpy(bytes, wire.data() + 8, len);
        *reinterpret_cast<colstr*>(cell) = colstr{len, blanks, bytes};
        return;
    }
    }
}

/* Rows first..first+n-1 as a batch, packed by the library's packers. */
Bytes library_block(const Result& result, size_t first, size_t n)
{
    static PackHolder scratch;
    PackHolder& h = result.adaptive != nullptr ? *result.adaptive : scratch;
    const bool ids = !result.rowids.empty();
    std::vector<uint16_t> types;
    for (size_t c = 0; c < result.cols; c++)
        types.push_back(block_type(result, c));
    if (ids)
        types.push_back(kRowidType);
    bdta* b = bdta3_create_with_col_data(nullptr, &h.mem, static_cast<uint16_t>(types.size()),
                                         types.data(), static_cast<uint32_t>(std::max<size_t>(n, 1)));
    if (b == nullptr)
        return {};
    b->n_rows = static_cast<uint32_t>(n);
    for (size_t c = 0; c < result.cols; c++) {
        bdta_col* col = &b->cols[c];
        col->all_present = 1;
        for (size_t r = 0; r < n; r++) {
            const std::optional<std::string>& v = result.rows[first + r][c];
            col->data->states[r] = v ? 1 : 0;
            if (v)
                put_cell(col, types[c], static_cast<uint32_t>(r), *v, &h.mem);
            else
                col->all_present = 0;
        }
    }
    if (ids) {
        bdta_col* col = &b->cols[result.cols];
        col->all_present = 1;
        for (size_t r = 0; r < n; r++) {
            col->data->states[r] = 1;
            static_cast<zqrd*>(col->data->values)[r] = zqrd{0, 0, rowno_of(result, first + r)};
        }
    }
    const uint32_t rows = static_cast<uint32_t>(n);
    uint32_t len = bdta3_get_byte_len_low_ex(b, 0, rows, nullptr, 1, BDTA_ROWID_FORM_FULL);
    Bytes out(len);
    int32_t code = 0;
    if (result.pack == 3)
        code = bdta3_package_with_buf(nullptr, &h.mem, b, 0, rows, out.data(), &len, rows, 2,
                                      &h.holder);
    else
        bdta3_package_with_space_low(nullptr, &h.mem, b, 0, rows, out.data(), &len,
                                     result.pack == 2 ? 1 : 0, nullptr, 1, &code);
    bdta3_free2(nullptr, &h.mem, b);
    out.resize(code == 0 ? len : 0);
    return out;
}

}  // namespace

std::shared_ptr<PackHolder> make_pack_holder() { return std::make_shared<PackHolder>(); }

Bytes result_blocks(const Result& result, size_t first, size_t n)
{
    Bytes out;
    const size_t step = result.pkg_rows != 0 ? result.pkg_rows : n;
    for (size_t r = first; r < first + n; r += step) {
        const size_t k = std::min(step, first + n - r);
        const Bytes b = result.pack != 0 ? library_block(result, r, k) : result_block(result, r, k);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

Bytes result_rows(const Result& result, uint16_t protocol, size_t first, size_t n)
{
    Bytes out;
    const size_t head = protocol >= 9 ? 14 : 10;
    for (size_t r = first; r < first + n && r < result.rows.size(); r++) {
        Bytes row(head + 2u * result.cols, 0);
        /* Row id: the row's ROWID row number in the last bytes,
           big-endian. */
        const auto id = static_cast<uint64_t>(rowno_of(result, r));
        for (size_t k = 0; k < 6; k++)
            row[head - 1 - k] = static_cast<uint8_t>(id >> (8 * k));
        for (size_t c = 0; c < result.cols; c++) {
            const uint16_t at = static_cast<uint16_t>(row.size());
            row[head + 2 * c] = static_cast<uint8_t>(at);
            row[head + 2 * c + 1] = static_cast<uint8_t>(at >> 8);
            const std::optional<std::string>& v = result.rows[r][c];
            if (!v) {
                put16(&row, 0xFFFE);
            } else if (v->size() >= 0xFFFE) {
                put16(&row, 0xFFFF);
                for (int k = 0; k < 4; k++)
                    row.push_back(static_cast<uint8_t>(v->size() >> (8 * k)));
                row.insert(row.end(), v->begin(), v->end());
            } else {
                put16(&row, static_cast<uint16_t>(v->size()));
                row.insert(row.end(), v->begin(), v->end());
            }
        }
        if (result.give_lengths && row.size() <= 0xFFFF) {
            row[0] = static_cast<uint8_t>(row.size());
            row[1] = static_cast<uint8_t>(row.size() >> 8);
        } else {
            /* Offsets mean nothing in a row without its length. */
            std::fill(row.begin() + static_cast<long>(head),
                      row.begin() + static_cast<long>(head + 2u * result.cols), 0);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

Bytes Session::fetch(const uint8_t* msg, size_t len)
{
    const std::string head = "conn=" + std::to_string(id_) + " CMD_FETCH";
    if (len < kHdrLen) {
        log_.add(head + " malformed");
        return error_answer(0, -6001, "malformed");
    }
    const auto pos = static_cast<int64_t>(msg_get_u64(msg + 20));
    const auto count = static_cast<int64_t>(msg_get_u64(msg + 28));
    const Result* sql_rows = sql_->result_of(static_cast<int32_t>(msg_get_u32(msg + MSG_HDR_STMT_ID)));
    const Result& res = sql_rows != nullptr ? *sql_rows : script_.result;
    const auto total = static_cast<int64_t>(res.rows.size());
    std::string line = head + " pos=" + std::to_string(pos) + " count=" + std::to_string(count) +
                       " pkg=" + std::to_string(msg_get_u32(msg + 38));
    if (pos < 0 || pos >= total || count <= 0) {
        log_.add(line + " none");
        Answer a(0, kNoMoreRows, static_cast<int32_t>(msg_get_u32(msg + MSG_HDR_STMT_ID)));
        msg_put_u64(a.hdr() + 20, static_cast<uint64_t>(total));
        return a.finish();
    }
    int64_t n = count < total - pos ? count : total - pos;
    if (res.rows_per_answer != 0 && n > res.rows_per_answer)
        n = res.rows_per_answer;
    if (sql_rows != nullptr && res.rows_per_answer == 0 && n > static_cast<int64_t>(SqlSession::kBatchRows))
        n = SqlSession::kBatchRows;
    /* Rows in row-buffer form stay within the package size the request
       names (KiB; 0 none), one row at least. */
    const uint64_t pkg = 1024ull * msg_get_u32(msg + 38);
    if (pkg != 0 && res.form != 2) {
        uint64_t bytes = 0;
        int64_t fit = 0;
        for (; fit < n; ++fit) {
            const uint64_t one =
                result_rows(res, script_.protocol, static_cast<size_t>(pos + fit), 1).size();
            if (fit > 0 && bytes + one > pkg)
                break;
            bytes += one;
        }
        n = fit;
    }
    log_.add(line + " rows=" + std::to_string(n));
    Answer a(0, 0, static_cast<int32_t>(msg_get_u32(msg + MSG_HDR_STMT_ID)));
    msg_put_u64(a.hdr() + 20, res.held_total && pos + n < total ? static_cast<uint64_t>(INT64_MAX)
                                                                : static_cast<uint64_t>(total));
    msg_put_u32(a.hdr() + 28, static_cast<uint32_t>(n));
    const Bytes rows = res.form == 2 ? result_blocks(res, static_cast<size_t>(pos), static_cast<size_t>(n))
                                     : result_rows(res, script_.protocol, static_cast<size_t>(pos),
                                                   static_cast<size_t>(n));
    a.bytes(rows.data(), rows.size());
    return a.finish();
}

}  // namespace ziz_peer
