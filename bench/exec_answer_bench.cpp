/* Execute answers that carry a query's first rows, from 100 to a million
   rows of an INT and a short VARCHAR in row-buffer form: validated and
   then read into the statement's cursor by the library's own validator and
   reader, beside one linear scan (a byte sum) of the same answer. */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_init.h"
#include "client/zpi_stmt.h"
#include "protocol/msg_exec.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_write.h"
#include "protocol/svr_writers.h"
#include "statement/zpi_cursor.h"

namespace {

constexpr uint16_t kAnsCols = 2;
constexpr uint16_t kAnsQueryKind = 160;
constexpr uint16_t kAnsProtocol = 21;

void ans_put16(std::vector<uint8_t>* out, uint16_t v)
{
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

/* One column's description as a server writes it. */
void ans_describe(std::vector<uint8_t>* out, uint16_t type, uint16_t prec, const char* name)
{
    ntype nt{};
    nt.type = type;
    nt.prec = prec;
    uint8_t desc[MSG_DESINFO_HEAD_LEN + 5 * 130];
    uint32_t len = 0;
    msg_set_desinfo(desc, &nt, nullptr, 1, 0, name, nullptr, "T", nullptr, 0, 1, &len, 0, nullptr);
    out->insert(out->end(), desc, desc + len);
}

/* The answer to a query whose result of rows rows all comes with it: the
   header, the two descriptions, then each row as its length, its row id,
   one offset per column and the values (4-byte INT, "name<i>"). */
std::vector<uint8_t> ans_with_rows(uint32_t rows)
{
    std::vector<uint8_t> m(MSG_HDR_SIZE, 0);
    msg_put_u16(m.data() + MSG_EXEC_ANS_KIND, kAnsQueryKind);
    msg_put_u16(m.data() + MSG_EXEC_ANS_COLS, kAnsCols);
    msg_put_u64(m.data() + MSG_EXEC_ANS_ROWS, rows);
    msg_put_u32(m.data() + MSG_EXEC_ANS_N_ROWS, rows);
    msg_put_u32(m.data() + MSG_EXEC_ANS_TRX, 32);
    ans_describe(&m, 7, 10, "ID");
    ans_describe(&m, 2, 20, "NAME");
    constexpr size_t head = 14;
    std::vector<uint8_t> row;
    for (uint32_t r = 0; r < rows; r++) {
        row.assign(head + 2u * kAnsCols, 0);
        const uint64_t id = r + 1;
        for (size_t k = 0; k < 6; k++)
            row[head - 1 - k] = static_cast<uint8_t>(id >> (8 * k));
        msg_put_u16(row.data() + head, static_cast<uint16_t>(row.size()));
        ans_put16(&row, 4);
        for (int k = 0; k < 4; k++)
            row.push_back(static_cast<uint8_t>(r >> (8 * k)));
        msg_put_u16(row.data() + head + 2, static_cast<uint16_t>(row.size()));
        char name[16];
        const int n = std::snprintf(name, sizeof name, "name%u", r);
        ans_put16(&row, static_cast<uint16_t>(n));
        row.insert(row.end(), name, name + n);
        msg_put_u16(row.data(), static_cast<uint16_t>(row.size()));
        m.insert(m.end(), row.begin(), row.end());
    }
    msg_put_u32(m.data() + MSG_HDR_BLEN, static_cast<uint32_t>(m.size() - MSG_HDR_SIZE));
    return m;
}

/* A connection made by hand (no server) at the current protocol, and one
   statement on it whose message buffer holds the answer. */
struct AnsLocal {
    zpi_env env{};
    zpi_con con{};
    zpi_con_svr primary{};
    zpi_stmt* stmt = nullptr;
    std::unique_ptr<msgbuf> buf = std::make_unique<msgbuf>();
    AnsLocal()
    {
        env.lang_id = 2;
        env.local_code = 1;
        env.login_hdr_value = 1;
        zpi_init_diag(&env.diag, 1, &env);
        zpi_init_con(&env, &con);
        con.sess_info.svr_version = kAnsProtocol;
        con.primary = &primary;
        stmt = zpi_alloc_stmt_low(&con);
        msgbuf_init(buf.get(), MSGBUF_ORIGIN_SPARE);
        buf->stmt = stmt;
        buf->svr_index = 0;
    }
    void hold(std::vector<uint8_t>* answer)
    {
        buf->recv = answer->data();
        buf->recv_len = static_cast<uint32_t>(answer->size());
    }
    ~AnsLocal()
    {
        buf->recv = buf->recv_area;
        msgbuf_free_tail(buf.get());
        zpi_clear_stmt_rt_info(stmt);
        zpi_free_stmt_low(stmt);
    }
};

/* Once, untimed: the answer passes and every row's two values are where
   they were written. */
bool ans_read_whole(AnsLocal& l, uint32_t rows)
{
    if (zpi_validate_exec(l.buf.get()) != 70000 || zpi_resp_exec(l.stmt, l.buf.get()) != 0 ||
        l.stmt->cursor == nullptr || l.stmt->cursor->rb.lengths == nullptr)
        return false;
    const zpi_rowbuf_rs& rb = l.stmt->cursor->rb;
    for (uint32_t r = 0; r < rows; r++) {
        char name[16];
        const int n = std::snprintf(name, sizeof name, "name%u", r);
        const uint8_t* row = rb.rows[r];
        if (rb.lengths[r][0] != 4 || rb.lengths[r][1] != n ||
            msg_get_u32(row + rb.offsets[r][0]) != r ||
            std::memcmp(row + rb.offsets[r][1], name, static_cast<size_t>(n)) != 0)
            return false;
    }
    return true;
}

void ans_shapes(benchmark::internal::Benchmark* b)
{
    for (int64_t rows : {100, 1000, 10000, 100000, 1000000})
        b->Arg(rows);
    b->Unit(benchmark::kMicrosecond);
}

void BM_ExecAnswerValidateRead(benchmark::State& state)
{
    const auto rows = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> answer = ans_with_rows(rows);
    AnsLocal l;
    l.hold(&answer);
    if (!ans_read_whole(l, rows)) {
        state.SkipWithError("the rows read are not the rows written");
        return;
    }
    for (auto _ : state) {
        if (zpi_validate_exec(l.buf.get()) != 70000) {
            state.SkipWithError("the answer was refused");
            break;
        }
        zpi_diag_clear(&l.stmt->diag);
        if (zpi_resp_exec(l.stmt, l.buf.get()) != 0 || l.stmt->cursor == nullptr ||
            l.stmt->cursor->rb.lengths == nullptr) {
            state.SkipWithError("the answer was not read");
            break;
        }
        benchmark::DoNotOptimize(l.stmt->cursor->rb.lengths[rows - 1][kAnsCols - 1]);
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(answer.size()));
}
BENCHMARK(BM_ExecAnswerValidateRead)->Apply(ans_shapes);

/* The validator alone, to show what the read adds. */
void BM_ExecAnswerValidate(benchmark::State& state)
{
    const auto rows = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> answer = ans_with_rows(rows);
    AnsLocal l;
    l.hold(&answer);
    for (auto _ : state) {
        if (zpi_validate_exec(l.buf.get()) != 70000) {
            state.SkipWithError("the answer was refused");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(answer.size()));
}
BENCHMARK(BM_ExecAnswerValidate)->Apply(ans_shapes);

void BM_ExecAnswerLinearScan(benchmark::State& state)
{
    const auto rows = static_cast<uint32_t>(state.range(0));
    const std::vector<uint8_t> answer = ans_with_rows(rows);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const uint8_t b : answer)
            sum += b;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(answer.size()));
}
BENCHMARK(BM_ExecAnswerLinearScan)->Apply(ans_shapes);

}  // namespace
