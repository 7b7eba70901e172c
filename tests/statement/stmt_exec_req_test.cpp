/* Execute requests from bound parameter arrays: the header and the
   description block against a hand-written message, the command by server
   version, rows that fail conversion with and without IGN_BP_ERR, ignored
   rows, and the variants that carry SQL text. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/code_page_ids.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_write.h"
#include "statement/zpi_bind.h"
#include "statement/zpi_c2p.h"
#include "statement/zpi_exec_req.h"
#include "statement/zpi_pre_exec.h"
#include "statement/zpi_stmt_state.h"
#include "statement/stmt_codes.h"
#include "client/zpi_bind_buf.h"
#include "hex_fixture.h"
#include "stmt_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds execute requests into a message buffer for a statement with bound parameter arrays and
// checks the bytes, the per-row status arrays and the diagnostics that result. A test sets the
// parameter count, binds arrays, has the request built into buf and, for the row-carrying calls,
// completed by zpi_req_exec_final, then reads the block chain back as one byte vector. The
// messages share one shape: a 64-byte header, SQL text where the command carries it, 13 bytes of
// description per parameter, then the rows. Bound arrays are read when the request is built, so
// they must stay alive until then.
class ExecRequest : public ziz_test::StmtFixture {
protected:
    void SetUp() override
    {
        StmtFixture::SetUp();
        buf = std::make_unique<msgbuf>();
        msgbuf_init(buf.get(), MSGBUF_ORIGIN_SPARE);
        con->cnvt_info.server_code = PG_UTF8;
        con->autocommit = 1;
        con->sess_info.svr_version = 21;
        // The lowest version in this suite that gets CMD_EXECUTE2; one less, 0x07010280, gives
        // CMD_EXECUTE.
        primary.key.svr_version_no = 0x07010281;
        con->primary = &primary;
    }
    void TearDown() override
    {
        // primary belongs to this fixture, so the connection must let go of it before the base
        // tear-down works on that connection.
        con->primary = nullptr;
        // The unique_ptr releases only the msgbuf itself; blocks chained behind the first have to
        // be freed separately, and while buf still exists.
        msgbuf_free_tail(buf.get());
        StmtFixture::TearDown();
    }
    /* n parameters counted as the statement's, as a prepare leaves them. */
    void params(uint16_t n)
    {
        // A failed ASSERT in a helper leaves only that helper, so the calling test would still run
        // on. With n = 0 the count is reset and the loop marks nothing.
        ASSERT_GE(zpi_set_desc_count(&s->ipd, n), 0);
        for (uint16_t i = 1; i <= n; ++i)
            zpi_desc_ipd_rec(&s->ipd, i)->in_use = 1;
    }
    void bind(uint16_t no, int16_t dir, int16_t ctype, int16_t sqltype, uint64_t prec, void* data,
              int64_t len, int64_t* ind)
    {
        // Pointers are bound here while the rows are read later: callers set array_size after this
        // call, and the build then walks data in steps of len.
        ASSERT_EQ(zpi_bind_param_inner(s, no, dir, ctype, sqltype, prec, 0, data, len, ind, nullptr, 0),
                  0);
    }
    /* Every block of the message. */
    Bytes request() const
    {
        Bytes out;
        // The first block is embedded in the msgbuf and the others hang off its next pointer; only
        // the used part of each counts.
        for (const msgbuf_block* b = &buf->first; b != nullptr; b = b->next)
            out.insert(out.end(), b->data, b->data + b->used);
        return out;
    }
    /* Rows 1..n of one INT parameter bound as text. */
    void text_ints(const std::vector<const char*>& values)
    {
        params(1);
        // Each row gets 8 bytes, so a value may have at most 7 characters plus its terminator. The
        // arrays are members because the bindings point into them after this helper returns.
        texts.assign(values.size() * 8, 0);
        inds.assign(values.size(), ZSQL_NTS);
        for (size_t i = 0; i < values.size(); ++i)
            std::strcpy(&texts[i * 8], values[i]);
        bind(1, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, 7, 0, texts.data(), 8, inds.data());
        s->cur_apd->array_size = values.size();
        // 0xEEEE and 99 are markers no build is expected to write, so a test can tell an entry
        // left alone from one set to 0.
        statuses.assign(values.size(), 0xEEEE);
        affected.assign(values.size(), 99);
        s->ipd.array_status_ptr = statuses.data();
        s->ipd.rows_processed_ptr = &processed;
        s->cur_apd->param_affect_rows_ptr = affected.data();
    }

    zpi_con_svr primary{};
    std::unique_ptr<msgbuf> buf;
    std::vector<char> texts;
    std::vector<int64_t> inds;
    std::vector<uint16_t> statuses;
    std::vector<int64_t> affected;
    uint64_t processed = 0;
};

TEST_F(ExecRequest, RowsAndDescriptionsMatchTheHandWrittenMessage)
{
    params(4);
    // The second row's value is made NULL by its indicator; the 0 stored here is not what marks
    // it.
    int32_t ints[2] = {7, 0};
    int64_t int_ind[2] = {0, ZPI_NULL_DATA};
    char strs[2][8] = {"ab", "xyz"};
    int64_t str_ind[2] = {ZSQL_NTS, ZSQL_NTS};
    char nums[2][8] = {"12", ""};
    int64_t num_ind[2] = {ZSQL_NTS, ZSQL_NTS};
    int32_t outs[2] = {0, 0};
    int64_t out_ind[2] = {0, 0};
    bind(1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 0, ints, 4, int_ind);
    bind(2, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, 2, 10, strs, 8, str_ind);
    bind(3, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, 7, 0, nums, 8, num_ind);
    bind(4, ZSQL_PARAM_OUTPUT, ZSQL_C_SLONG, 7, 0, outs, 4, out_ind);
    s->cur_apd->array_size = 2;

    ASSERT_EQ(zpi_req_exec(s, buf.get(), 0), 0);
    ASSERT_EQ(zpi_req_exec_final(s, buf.get()), 0);
    const Bytes want = ziz_test::protocol_fixture("exec_req_p4_rows2.hex");
    const Bytes got = request();
    // Sizes must agree before the loop indexes both vectors with the same i.
    ASSERT_EQ(got.size(), want.size());
    // Bytes 0 to 3 are left out as well as 14 to 19; everything else in the header, such as the
    // body length at offset 6, must match the fixture.
    for (size_t i = 4; i < got.size(); ++i) {
        if (i >= 14 && i < 20)
            continue; /* the transport's */
        EXPECT_EQ(got[i], want[i]) << "byte " << i;
    }
    // Counts rows, not parameters: two rows of four parameters give 2.
    EXPECT_EQ(s->sent_count, 2u);
    EXPECT_EQ(s->diag.count, 0);
}

/* A parameter whose description came with the result (state 2) goes with
   the server's type, not the one the application's binding would give. */
TEST_F(ExecRequest, AServerDescribedParameterCarriesTheServersType)
{
    params(1);
    zpi_ipd_rec* rec = zpi_desc_ipd_rec(&s->ipd, 1);
    // Set before the bind, so the test also shows that binding does not replace the server's
    // description.
    rec->id.state = 2;
    rec->id.dtype.type = 7;
    rec->id.dtype.length = 4;
    char text[8] = "12";
    int64_t ind = ZSQL_NTS;
    bind(1, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, 2, 10, text, 8, &ind);
    ASSERT_EQ(zpi_req_exec(s, buf.get(), 0), 0);
    ASSERT_EQ(zpi_req_exec_final(s, buf.get()), 0);
    const Bytes got = request();
    // 64 bytes of header, 13 of description and 6 of row (a 2-byte length and a 4-byte INT) make
    // 83.
    ASSERT_GE(got.size(), 83u);
    /* INT of 4 bytes (not VARCHAR 8188), then '12' as INT. */
    EXPECT_EQ(Bytes(got.begin() + 64, got.begin() + 83),
              (Bytes{0x00, 0x07, 0, 0, 0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x00, 0x0c, 0, 0, 0}));
}

// The header is rewritten in place on each call, so one buffer serves all the versions and then
// the settings.
TEST_F(ExecRequest, CommandFollowsThePrimaryServerVersion)
{
    struct Case {
        uint32_t version;
        uint16_t cmd;
    } const cases[] = {{0x07010280, CMD_EXECUTE}, {0x07010281, CMD_EXECUTE2}, {0x08000000, CMD_EXECUTE2}};
    for (const Case& c : cases) {
        primary.key.svr_version_no = c.version;
        zpi_set_req_exec_head(buf.get(), s);
        EXPECT_EQ(msg_hdr_cmd(buf->send_area), c.cmd) << std::hex << c.version;
    }
    /* The statement's settings land in their fields. */
    con->autocommit = 0;
    // Not copied across as it stands: cursor_type 1 comes out as 0 in the forward-only byte.
    s->cursor_type = 1;
    s->ign_bp_err = 1;
    // The numeric settings all differ, so a value landing in another's field would show.
    s->row_limit = 9;
    s->query_timeout = 30;
    s->bp_max_errs = 4;
    s->internal = 1;
    zpi_set_req_exec_head(buf.get(), s);
    const uint8_t* h = buf->send_area;
    EXPECT_EQ(h[MSG_EXEC_AUTOCOMMIT], 0);
    EXPECT_EQ(h[MSG_EXEC_FWD_ONLY], 0);
    EXPECT_EQ(h[MSG_EXEC_IGN_BP_ERR], 1);
    EXPECT_EQ(msg_get_u64(h + MSG_EXEC_MAX_ROWS), 9u);
    EXPECT_EQ(msg_get_u32(h + MSG_EXEC_TIMEOUT), 30u);
    EXPECT_EQ(msg_get_u32(h + MSG_EXEC_BP_MAX_ERRS), 4u);
    EXPECT_EQ(h[MSG_EXEC_INTERNAL], 1);
}

TEST_F(ExecRequest, FailedRowsAreSkippedOnlyUnderIgnoreBatchErrors)
{
    text_ints({"1", "x", "3", "y", "5"});
    s->ign_bp_err = 1;
    // 1 means that some rows failed and others remain to be sent; 0 is a clean build and -1 leaves
    // no usable request.
    ASSERT_EQ(zpi_req_exec(s, buf.get(), 0), 1);
    ASSERT_EQ(zpi_req_exec_final(s, buf.get()), 0);
    const Bytes got = request();
    EXPECT_EQ(msg_get_u64(got.data() + MSG_EXEC_N_ROWS), 3u);
    EXPECT_EQ(got[MSG_EXEC_IGN_BP_ERR], 1);
    /* Description, then rows 1, 3 and 5 only. */
    const Bytes rows(got.begin() + 64 + 13, got.end());
    // Each row is a 2-byte length, 4, followed by the INT, low byte first.
    const Bytes want = {4, 0, 1, 0, 0, 0, 4, 0, 3, 0, 0, 0, 4, 0, 5, 0, 0, 0};
    EXPECT_EQ(rows, want);
    // 0 marks a row that was converted, 5 one that failed; a row the application ignores gets 7.
    EXPECT_EQ(statuses, (std::vector<uint16_t>{0, 5, 0, 5, 0}));
    EXPECT_EQ(affected[1], 0);
    EXPECT_EQ(affected[3], 0);
    EXPECT_EQ(affected[0], 99); /* a sent row's count is the answer's */
    // Failed rows count as processed, so this is 5 although only 3 are sent.
    EXPECT_EQ(processed, 5u);
    ASSERT_EQ(s->sent_count, 3u);
    // sent_rows holds zero-based positions: the second row sent is row 3, hence 2. Diagnostic
    // records number rows from 1, so the failed "x" at position 1 is reported as row 2.
    EXPECT_EQ(s->sent_rows[1], 2u);
    /* One record per failed row, with its row and parameter. */
    ASSERT_EQ(s->diag.count, 2);
    EXPECT_EQ(zpi_get_diag_nth_rec(&s->diag, 1)->row, 2);
    EXPECT_EQ(zpi_get_diag_nth_rec(&s->diag, 1)->column, 1);
    EXPECT_EQ(zpi_get_diag_nth_rec(&s->diag, 2)->row, 4);
    EXPECT_LT(zpi_get_diag_nth_rec(&s->diag, 1)->code, 0);
}

TEST_F(ExecRequest, FirstFailedRowEndsTheRequestWithoutIgnoreBatchErrors)
{
    text_ints({"1", "x", "3"});
    EXPECT_EQ(zpi_req_exec(s, buf.get(), 0), -1);
    // The third status keeps its marker because the build stopped at row 2, and processed stops at
    // 2 with it.
    EXPECT_EQ(statuses, (std::vector<uint16_t>{0, 5, 0xEEEE}));
    EXPECT_EQ(processed, 2u);
}

TEST_F(ExecRequest, EveryRowFailedFailsEvenUnderIgnoreBatchErrors)
{
    text_ints({"a", "b"});
    s->ign_bp_err = 1;
    // With no row left to send the result is -1, not the 1 of a partly failed batch.
    EXPECT_EQ(zpi_req_exec(s, buf.get(), 0), -1);
    EXPECT_EQ(statuses, (std::vector<uint16_t>{5, 5}));
}

TEST_F(ExecRequest, IgnoredRowsLeaveNothingToSend)
{
    text_ints({"1", "2", "3"});
    // A 1 makes the build skip that row, a 0 lets it through.
    uint16_t ops[3] = {1, 1, 1};
    s->cur_apd->array_status_ptr = ops;
    EXPECT_EQ(zpi_req_exec(s, buf.get(), 0), 0);
    // The build itself succeeds with no rows; it is the final call that reports, with 1, that
    // there is nothing to send.
    EXPECT_EQ(zpi_req_exec_final(s, buf.get()), 1);
    EXPECT_EQ(statuses, (std::vector<uint16_t>{7, 7, 7}));
    EXPECT_EQ(affected, (std::vector<int64_t>{0, 0, 0}));

    /* One row taken back: only it is sent. */
    ops[1] = 0;
    // Reuses the same buffer and statement, so the new build must start over: one row counted, and
    // sent_rows[0] is 1, the zero-based position of row 2.
    ASSERT_EQ(zpi_req_exec(s, buf.get(), 0), 0);
    ASSERT_EQ(zpi_req_exec_final(s, buf.get()), 0);
    EXPECT_EQ(msg_get_u64(request().data() + MSG_EXEC_N_ROWS), 1u);
    EXPECT_EQ(s->sent_rows[0], 1u);
}

/* The rows a statement holds converted, with the count of its sent rows,
   go behind a fresh header and the descriptions: the same request the
   batch loop builds, and nothing to send without rows. */
TEST_F(ExecRequest, HeldRowsGoBehindAFreshHeaderAndTheDescriptions)
{
    text_ints({"1", "x", "3"});
    s->ign_bp_err = 1;
    auto held = std::make_unique<msgbuf>();
    msgbuf_init(held.get(), MSGBUF_ORIGIN_SPARE);
    ASSERT_EQ(zpi_req_exec(s, held.get(), 0), 1);
    // zpi_req_add_batch_exec is never given this message; it takes the rows from the statement, so
    // the tail can go first.
    msgbuf_free_tail(held.get());
    ASSERT_EQ(zpi_req_add_batch_exec(s, buf.get()), 0);
    const Bytes got = request();
    EXPECT_EQ(msg_hdr_cmd(got.data()), CMD_EXECUTE2);
    EXPECT_EQ(msg_get_u16(got.data() + MSG_EXEC_N_PARAMS), 1u);
    EXPECT_EQ(msg_get_u64(got.data() + MSG_EXEC_N_ROWS), 2u);
    const Bytes want = {0, 7, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 1, 0, 0, 0, 4, 0, 3, 0, 0, 0};
    EXPECT_EQ(Bytes(got.begin() + 64, got.end()), want);
    EXPECT_EQ(static_cast<uint32_t>(msg_hdr_blen(got.data())), want.size());

    uint16_t ops[3] = {1, 1, 1};
    s->cur_apd->array_status_ptr = ops;
    // Assigning a new msgbuf destroys the old one, which is why its tail had to be freed
    // beforehand.
    held = std::make_unique<msgbuf>();
    msgbuf_init(held.get(), MSGBUF_ORIGIN_SPARE);
    ASSERT_EQ(zpi_req_exec(s, held.get(), 0), 0);
    msgbuf_free_tail(held.get());
    // The build with every row ignored replaced the statement's earlier rows, so nothing is left;
    // 1 has the same meaning as from zpi_req_exec_final.
    EXPECT_EQ(zpi_req_add_batch_exec(s, buf.get()), 1);
}

TEST_F(ExecRequest, DeferredPrepareSendsTextThenDescriptionsAndRows)
{
    text_ints({"42"});
    const char sql[] = "INSERT INTO t VALUES(?)";
    // Space is reserved before the copy, and sizeof counts the terminator, which travels in the
    // message: 23 characters and a zero byte.
    ASSERT_EQ(zpi_stmt_reserve_sql(s, sizeof sql), ZPI_RC_OK);
    std::memcpy(s->sql, sql, sizeof sql);
    ASSERT_EQ(zpi_req_prepare_opt_exec(s, buf.get()), 0);
    ASSERT_EQ(zpi_req_exec_final(s, buf.get()), 0);
    const Bytes got = request();
    EXPECT_EQ(msg_hdr_cmd(got.data()), CMD_PREPARE_EXECUTE);
    EXPECT_EQ(msg_get_u16(got.data() + MSG_EXEC_N_PARAMS), 1u);
    EXPECT_EQ(msg_get_u64(got.data() + MSG_EXEC_N_ROWS), 1u);
    Bytes want(sql, sql + sizeof sql);
    const Bytes desc = {0, 7, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    const Bytes row = {4, 0, 42, 0, 0, 0};
    want.insert(want.end(), desc.begin(), desc.end());
    want.insert(want.end(), row.begin(), row.end());
    EXPECT_EQ(Bytes(got.begin() + 64, got.end()), want);
    // The body length covers all three parts: 24 bytes of text, 13 of description and 6 of row, 43
    // together.
    EXPECT_EQ(static_cast<uint32_t>(msg_hdr_blen(got.data())), want.size());
}

TEST_F(ExecRequest, RewrittenLiteralsGoAsOneRowOrAsDirect2)
{
    ASSERT_EQ(zpi_stmt_new_c2p_info(s), 0);
    zpi_c2p_info* st = s->c2p;
    ASSERT_EQ(zpi_gen_c2p_sql(st, "select * from t where a = 5"), 0);
    // The literal 5 is taken out of the text and sent as an INT parameter, which gives the one
    // description and one row checked below.
    ASSERT_EQ(st->n_lits, 1u);
    ASSERT_EQ(zpi_req_exec_c2p(s, buf.get()), 0);
    ASSERT_EQ(zpi_req_exec_final(s, buf.get()), 0);
    Bytes got = request();
    EXPECT_EQ(msg_hdr_cmd(got.data()), CMD_PREPARE_EXECUTE);
    EXPECT_EQ(msg_get_u16(got.data() + MSG_EXEC_N_PARAMS), 1u);
    EXPECT_EQ(msg_get_u64(got.data() + MSG_EXEC_N_ROWS), 1u);
    const std::string text(st->text);
    Bytes want(text.begin(), text.end());
    want.push_back(0);
    const Bytes tail = {0, 7, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 5, 0, 0, 0};
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(Bytes(got.begin() + 64, got.end()), want);

    /* 65,536 literals: command 93 from protocol 14, refused before. */
    st->n_lits = 65536;
    con->sess_info.svr_version = 13;
    // 65536 is one more than the 16-bit parameter count of the usual header can hold. Only the
    // counter is raised, the statement still has its single literal, so the checks that follow
    // look at header fields alone.
    EXPECT_EQ(zpi_req_exec_c2p(s, buf.get()), -1);
    EXPECT_EQ(first_code(s->diag), -70030);
    con->sess_info.svr_version = 14;
    // Drops the refusal's record so that the next call starts with empty diagnostics.
    zpi_diag_clear(&s->diag);
    ASSERT_EQ(zpi_req_exec_c2p(s, buf.get()), 0);
    got = request();
    EXPECT_EQ(msg_hdr_cmd(got.data()), CMD_EXEC_DIRECT2);
    EXPECT_EQ(got[MSG_EXEC_D2_FLAGS], 3); /* autocommit, forward only */
    // This command has its own layout, with 32-bit counts, and its row count is already in place
    // without a final call.
    EXPECT_EQ(msg_get_u32(got.data() + MSG_EXEC_D2_N_PARAMS), 65536u);
    EXPECT_EQ(msg_get_u32(got.data() + MSG_EXEC_D2_N_ROWS), 1u);
    EXPECT_EQ(msg_get_u64(got.data() + MSG_EXEC_D2_MAX_ROWS), static_cast<uint64_t>(s->row_limit));
}

}  // namespace

namespace {

/* PRE-EXECUTE carries the count and the descriptions of the execute
   request, and no rows: the descriptions of the hand-written execute. */
TEST_F(ExecRequest, PreExecuteSendsTheDescriptionsAlone)
{
    params(4);
    int32_t ints[1] = {7};
    char strs[1][8] = {"ab"};
    char nums[1][8] = {"12"};
    int32_t outs[1] = {0};
    // Types, directions and precisions must stay equal to those of the two-row execute test, since
    // the descriptions are compared with the same fixture.
    bind(1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 0, ints, 4, nullptr);
    bind(2, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, 2, 10, strs, 8, nullptr);
    bind(3, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, 7, 0, nums, 8, nullptr);
    bind(4, ZSQL_PARAM_OUTPUT, ZSQL_C_SLONG, 7, 0, outs, 4, nullptr);

    ASSERT_EQ(zpi_req_pre_exec(buf.get(), s), 0);
    const Bytes got = request();
    const Bytes exec = ziz_test::protocol_fixture("exec_req_p4_rows2.hex");
    // The output parameter is described like the inputs: four descriptions, 52 bytes behind the
    // header.
    ASSERT_EQ(got.size(), 64u + 4 * 13);
    EXPECT_EQ(msg_hdr_cmd(got.data()), CMD_PRE_EXEC);
    EXPECT_EQ(msg_get_u16(got.data() + 20), 4);
    EXPECT_EQ(msg_get_u32(got.data() + 6), 4u * 13);
    EXPECT_EQ(Bytes(got.begin() + 64, got.end()), Bytes(exec.begin() + 64, exec.begin() + 64 + 52));

    /* Without parameters: the count 0 and an empty body. */
    params(0);
    // The buffer still held the previous request; a size of exactly 64 shows its 52 bytes of
    // descriptions are gone.
    ASSERT_EQ(zpi_req_pre_exec(buf.get(), s), 0);
    EXPECT_EQ(request().size(), 64u);
    EXPECT_EQ(msg_get_u16(request().data() + 20), 0);
}

}  // namespace
