/* Execute answers from bytes: partial failures mapped to the application's
   rows, the ROWID from the body or (below protocol 9) from the header, the
   session changes by function code, answers cut short, what is refused
   before anything is read, and result rows that come as column batches. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../client/con_fixture.h"
#include "protocol/msg_exec.h"
#include "statement/zpi_bind.h"
#include "protocol/msg_more.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_validate.h"
#include "protocol/msg_write.h"
#include "batch/bdta_col.h"
#include "statement/zpi_cursor.h"
#include "hex_fixture.h"
#include "stmt_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

/* An execute answer: kind, return code, header bytes patched by offset,
   and a body. */
Bytes exec_answer(uint16_t kind, int32_t code, const Bytes& body,
                  std::initializer_list<std::pair<size_t, uint8_t>> fields = {})
{
    Bytes m(64, 0);
    msg_put_u32(m.data() + MSG_HDR_BLEN, static_cast<uint32_t>(body.size()));
    msg_put_u32(m.data() + MSG_HDR_RCODE, static_cast<uint32_t>(code));
    msg_put_u16(m.data() + MSG_EXEC_ANS_KIND, kind);
    for (const auto& [at, v] : fields)
        m[at] = v;
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

Bytes text_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

class ExecAnswer : public ziz_test::StmtFixture {
protected:
    void SetUp() override
    {
        StmtFixture::SetUp();
        buf = std::make_unique<msgbuf>();
        msgbuf_init(buf.get(), MSGBUF_ORIGIN_SPARE);
        buf->stmt = s;
        buf->svr_index = 0;
        con->sess_info.svr_version = 21;
        con->conf.msg_validate = 1;
    }
    void TearDown() override
    {
        buf->recv = buf->recv_area;
        StmtFixture::TearDown();
    }
    void answer(const Bytes& bytes)
    {
        held = std::make_unique<uint8_t[]>(bytes.size());
        std::memcpy(held.get(), bytes.data(), bytes.size());
        buf->recv = held.get();
        buf->recv_len = static_cast<uint32_t>(bytes.size());
    }
    int32_t validate() { return zpi_msg_validate(CMD_EXECUTE2, buf.get(), con); }
    int32_t read()
    {
        zpi_diag_clear(&s->diag);
        return zpi_resp_exec(s, buf.get());
    }
    /* The rows that went into the message: application rows 0, 2, 4. */
    void sent_rows_0_2_4()
    {
        s->sent_rows = static_cast<uint64_t*>(di_malloc(&zpi_mem_mgmt, 3 * sizeof(uint64_t), __FILE__, __LINE__));
        s->sent_rows[0] = 0;
        s->sent_rows[1] = 2;
        s->sent_rows[2] = 4;
        s->sent_count = 3;
    }

    std::unique_ptr<msgbuf> buf;
    std::unique_ptr<uint8_t[]> held;
};

TEST_F(ExecAnswer, PartialFailuresNameTheApplicationsRows)
{
    sent_rows_0_2_4();
    answer(ziz_test::protocol_fixture("exec_ans_partial.hex"));
    ASSERT_EQ(validate(), 70000);
    ASSERT_EQ(read(), 1);
    EXPECT_EQ(s->diag.fcode, 2);
    EXPECT_EQ(s->diag.row_count, 3);
    EXPECT_EQ(s->diag.exec_id, 0x1234);
    EXPECT_EQ(s->diag.rowid[11], 0x2a);
    ASSERT_EQ(s->diag.count, 2);
    struct Want {
        int32_t code;
        int64_t row;
        const char* text;
    };
    const Want want[] = {{-6602, 3, "Violation"}, {-6602, 5, "Dupl"}};
    for (int i = 0; i < 2; ++i) {
        const zpi_diag_rec* r = zpi_get_diag_nth_rec(&s->diag, i + 1);
        EXPECT_EQ(r->code, want[i].code);
        EXPECT_EQ(r->row, want[i].row);
        EXPECT_STREQ(r->text, want[i].text);
    }

    /* A row index at or past the rows sent is a damaged answer. */
    s->sent_count = 2;
    EXPECT_EQ(read(), -1);
    ASSERT_EQ(s->diag.count, 1);
    EXPECT_EQ(first_code(s->diag), -70101);
}

TEST_F(ExecAnswer, CutAnswersAreRefusedAndNeverOverread)
{
    sent_rows_0_2_4();
    const Bytes whole = ziz_test::protocol_fixture("exec_ans_partial.hex");
    for (size_t len = 64; len < whole.size(); ++len) {
        Bytes cut(whole.begin(), whole.begin() + static_cast<long>(len));
        msg_put_u32(cut.data() + MSG_HDR_BLEN, static_cast<uint32_t>(len - 64));
        answer(cut);
        ASSERT_EQ(validate(), -70101) << len;
        ASSERT_EQ(read(), -1) << len;
    }
}

/* A cursor statement (107 on function codes 43 and 44, no output
   parameters) names the statement whose cursor gives the result; one that
   names no statement of the connection is refused before anything is
   sent. With output parameters the answer is read as it stands. */
TEST_F(ExecAnswer, CursorStatementNamingNoStatementIsRefused)
{
    for (const uint16_t kind : {uint16_t{201}, uint16_t{200}}) {
        SCOPED_TRACE(kind);
        Bytes a = exec_answer(kind, 107, {});
        msg_put_u32(a.data() + MSG_HDR_STMT_ID, 0x7777);
        answer(a);
        ASSERT_EQ(validate(), 70000);
        s->ref_cursor_stmt = nullptr;
        EXPECT_EQ(read(), -1);
        ASSERT_EQ(s->diag.count, 1);
        EXPECT_EQ(zpi_get_diag_nth_rec(&s->diag, 1)->code, -70101);
        EXPECT_EQ(s->ref_cursor_stmt, nullptr);
    }
}

TEST_F(ExecAnswer, RowidBelowProtocolNineComesFromTheHeader)
{
    con->sess_info.svr_version = 8;
    con->sess_info.ep_bits = 0;
    con->sess_info.row_bits = 48;
    con->sess_info.max_hp_no = 1024;
    con->sess_info.max_ep_no = 0;
    /* Old form 0x2a at byte 43, no body. */
    answer(exec_answer(157, 0, {}, {{43, 0x2a}, {24, 1}}));
    ASSERT_EQ(validate(), 70000);
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(s->diag.rowid[11], 0x2a);
    EXPECT_EQ(s->diag.row_count, 1);

    /* From protocol 9 the ROWID takes 12 body bytes, which must be there. */
    con->sess_info.svr_version = 9;
    EXPECT_EQ(validate(), -70101);
    EXPECT_EQ(read(), -1);
}

TEST_F(ExecAnswer, SessionChangesByFunctionCode)
{
    ziz_test::add_sessions_with_ports(con);
    answer(exec_answer(165, 0, {0xc4, 0xff}));
    ASSERT_EQ(validate(), 70000);
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(con->sess_info.time_zone, -60);

    Bytes schema = {5, 0, 0, 0};
    for (char ch : std::string("SALES"))
        schema.push_back(static_cast<uint8_t>(ch));
    answer(exec_answer(153, 0, schema));
    ASSERT_EQ(validate(), 70000);
    ASSERT_EQ(read(), 0);
    EXPECT_STREQ(con->primary->key.cur_schema, "SALES");
    for (uint32_t bad : {0u, 129u}) {
        Bytes b = {static_cast<uint8_t>(bad), 0, 0, 0};
        b.resize(4 + bad, 'x');
        answer(exec_answer(153, 0, b));
        EXPECT_EQ(validate(), -70101) << bad;
        EXPECT_EQ(read(), -1) << bad;
    }

    /* Function codes 82 to 86 set the formats of kinds 2, 3, 1, 0, 4:
       timestamp, timestamp with zone, time, date, time with zone. */
    const struct {
        uint16_t kind;
        int slot;
        const char* text;
    } fmts[] = {{253, ZPI_DTFMT_TIMESTAMP, "YYYY-MM-DD HH24:MI:SS"},
                {254, ZPI_DTFMT_TIMESTAMP_TZ, "YYYY-MM-DD HH24:MI:SS TZH:TZM"},
                {252, ZPI_DTFMT_TIME, "HH24:MI:SS"},
                {251, ZPI_DTFMT_DATE, "YYYY/MM/DD"},
                {255, ZPI_DTFMT_TIME_TZ, "HH24:MI:SS TZH:TZM"}};
    for (const auto& f : fmts) {
        const Bytes t = text_of(f.text);
        Bytes b = {static_cast<uint8_t>(t.size())};
        b.insert(b.end(), t.begin(), t.end());
        std::memset(con->sess_info.fmt[f.slot], 0, sizeof con->sess_info.fmt[f.slot]);
        answer(exec_answer(f.kind, 0, b));
        ASSERT_EQ(validate(), 70000) << f.kind;
        ASSERT_EQ(read(), 0) << f.kind;
        EXPECT_STREQ(con->sess_info.fmt[f.slot], f.text) << f.kind;
    }
    /* A format text longer than a slot holds is a damaged answer. */
    Bytes long_fmt = {76};
    long_fmt.resize(77, 'Y');
    answer(exec_answer(253, 0, long_fmt));
    EXPECT_EQ(validate(), -70101);
    EXPECT_EQ(read(), -1);

    answer(exec_answer(271, 0, {',', '.'}));
    ASSERT_EQ(read(), 0);
    EXPECT_STREQ(con->separators, ",.");
    answer(exec_answer(256, 0, {2}));
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(con->cnvt_info.dfm_lang_id, 2);

    Bytes plan = {4, 0, 0, 0, 'p', 'l', 'a', 'n'};
    answer(exec_answer(149, 0, plan));
    ASSERT_EQ(validate(), 70000);
    ASSERT_EQ(read(), 0);
    ASSERT_NE(s->diag.explain, nullptr);
    EXPECT_STREQ(s->diag.explain, "plan");
}

TEST_F(ExecAnswer, InformationCodes)
{
    /* 100 on a function code 33 answer is a record and success with
       information; elsewhere it is nothing. */
    answer(exec_answer(161, 100, {}));
    EXPECT_EQ(read(), 1);
    EXPECT_EQ(first_code(s->diag), 100);
    answer(exec_answer(158, 100, {}));
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(s->diag.count, 0);
    /* A warning code becomes a record. */
    answer(exec_answer(158, 102, {}));
    EXPECT_EQ(read(), 1);
    EXPECT_EQ(first_code(s->diag), 102);
    /* A print text opens the body. */
    answer(exec_answer(129, 0, text_of("hello"), {{39, 5}}));
    ASSERT_EQ(validate(), 70000);
    EXPECT_EQ(read(), 0);
    ASSERT_NE(s->diag.print_info, nullptr);
    EXPECT_STREQ(s->diag.print_info, "hello");
    answer(exec_answer(129, 0, text_of("hell"), {{39, 5}}));
    EXPECT_EQ(validate(), -70101);
}

/* A query's answer in a batch form: no descriptions, n rows of the
   total given, the ROWID column at byte 44. */
Bytes batch_answer(uint8_t form, uint32_t n, uint8_t total, const Bytes& blocks, uint8_t rowid_col = 0xFF)
{
    return exec_answer(160, 0, blocks,
                       {{MSG_EXEC_ANS_ROWS, total}, {MSG_EXEC_ANS_N_ROWS, static_cast<uint8_t>(n)},
                        {MSG_EXEC_ANS_FORM, form}, {MSG_EXEC_ANS_BDTA, rowid_col},
                        {MSG_EXEC_ANS_BDTA + 1, rowid_col == 0xFF ? 0xFF : 0}});
}

TEST_F(ExecAnswer, ColumnBatchesOpenTheCursorOnTheirRows)
{
    const Bytes one = ziz_test::protocol_fixture("../batch/plain_ex_int_varchar.hex");
    Bytes two = one;
    two.insert(two.end(), one.begin(), one.end());
    struct Case {
        const char* what;
        uint32_t rows;
        const Bytes* blocks;
        uint16_t rowid_col;
    };
    const Case cases[] = {{"one block", 3, &one, 0xFFFF}, {"two blocks in one batch", 6, &two, 1}};
    for (const Case& k : cases) {
        answer(batch_answer(2, k.rows, 42, *k.blocks, static_cast<uint8_t>(k.rowid_col)));
        ASSERT_EQ(validate(), 70000) << k.what;
        ASSERT_EQ(read(), 0) << k.what;
        EXPECT_EQ(s->diag.fcode, 1);
        EXPECT_EQ(s->result_form, 2);
        ASSERT_NE(s->cursor, nullptr);
        const zpi_cursor* c = s->cursor;
        EXPECT_EQ(c->total_rows, 42) << k.what;
        EXPECT_EQ(c->block_first, 0);
        EXPECT_EQ(c->block_rows, k.rows) << k.what;
        EXPECT_EQ(c->bdta_rs.rows_received, k.rows) << k.what;
        EXPECT_EQ(c->bdta_rs.rowid_col, k.rowid_col) << k.what;
        ASSERT_NE(c->bdta_rs.batch, nullptr);
        ASSERT_EQ(c->bdta_rs.batch->n_rows, k.rows) << k.what;
        const coldata* ints = c->bdta_rs.batch->cols[0].data;
        int32_t last = 0;
        std::memcpy(&last, static_cast<const uint8_t*>(ints->values) + (k.rows - 1) * 4, 4);
        EXPECT_EQ(last, 2147483647) << k.what;
        const coldata* texts = c->bdta_rs.batch->cols[1].data;
        EXPECT_EQ(texts->states[1], 0) << "row 1 is NULL";
        const colstr& e = static_cast<const colstr*>(texts->values)[k.rows - 1];
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.data), e.len) + std::string(e.blanks, ' '),
                  "xy  ") << "one blank on the wire, one in the text";
    }
}

TEST_F(ExecAnswer, ColumnBatchesThatDoNotMatchTheAnswerAreRefused)
{
    const Bytes one = ziz_test::protocol_fixture("../batch/plain_ex_int_varchar.hex");
    Bytes two = one;
    two.insert(two.end(), one.begin(), one.end());
    Bytes longer = one;
    longer.push_back(0);
    Bytes cut(one.begin(), one.end() - 1);
    struct Case {
        const char* what;
        uint32_t rows;
        const Bytes* blocks;
    };
    const Case cases[] = {
        {"a byte behind the block", 3, &longer},
        {"a block cut short", 3, &cut},
        {"fewer rows than the answer says", 6, &one},
        {"more rows than the answer says", 3, &two},
    };
    for (const Case& k : cases) {
        answer(batch_answer(2, k.rows, 9, *k.blocks));
        EXPECT_EQ(read(), -1) << k.what;
        EXPECT_LT(first_code(s->diag), 0) << k.what;
        ASSERT_NE(s->cursor, nullptr);
        const bool none = s->cursor->bdta_rs.batch == nullptr || s->cursor->block_rows == 0;
        EXPECT_TRUE(none) << k.what << ": no rows may be served from a refused answer";
    }
    /* Lengths that do not add up are a damaged message. */
    answer(batch_answer(2, 3, 9, longer));
    EXPECT_EQ(read(), -1);
    EXPECT_EQ(first_code(s->diag), -70101);
}

TEST_F(ExecAnswer, FormOneKeepsTheWholeBodyPacked)
{
    const Bytes one = ziz_test::protocol_fixture("../batch/plain_ex_int_varchar.hex");
    answer(batch_answer(1, 3, 7, one));
    ASSERT_EQ(validate(), 70000);
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(s->result_form, 1);
    const zpi_bdta_rs& rs = s->cursor->bdta_rs;
    EXPECT_EQ(rs.batch, nullptr) << "nothing is unpacked";
    ASSERT_EQ(rs.buf_len, one.size());
    EXPECT_EQ(Bytes(rs.buf, rs.buf + rs.buf_len), one);
    EXPECT_EQ(rs.svr_total_rows, 7);
    EXPECT_EQ(rs.latest_rows, 3);
    EXPECT_EQ(s->cursor->block_rows, 0) << "no rows to serve from a batch";
    EXPECT_GE(rs.buf_cap, one.size() + 1024);
}

/* EXPLAIN answers: kind 149 (function code 18) with a u32-long plan
   text; the validator and the reader agree on what is whole. */
TEST_F(ExecAnswer, ExplainAnswersCarryTheirPlanText)
{
    const Bytes text = text_of("SCAN t");
    Bytes body = {6, 0, 0, 0};
    body.insert(body.end(), text.begin(), text.end());
    answer(exec_answer(149, 0, body));
    ASSERT_EQ(zpi_msg_validate(CMD_EXPLAIN, buf.get(), con), 70000);
    zpi_diag_clear(&s->diag);
    ASSERT_EQ(zpi_resp_get_explain(s, buf.get()), 0);
    ASSERT_NE(s->diag.explain, nullptr);
    EXPECT_STREQ(s->diag.explain, "SCAN t");
    EXPECT_EQ(s->diag.fcode, 18);

    struct Bad {
        uint16_t kind;
        Bytes body;
    } const bad[] = {
        {160, body},                            /* not an explanation */
        {149, Bytes{6, 0, 0, 0, 'S', 'C'}},     /* text cut short */
        {149, Bytes{6, 0}},                     /* length cut short */
    };
    for (const Bad& b : bad) {
        answer(exec_answer(b.kind, 0, b.body));
        EXPECT_EQ(zpi_msg_validate(CMD_EXPLAIN, buf.get(), con), -70101) << b.kind;
        if (b.kind == 149) {
            EXPECT_EQ(zpi_resp_get_explain(s, buf.get()), -1);
        }
    }
}

/* MORE-RESULTS answers: 111 ends the result sets (the server index
   forgotten), a warning is recorded and the answer still reads 0, a
   CALL answer without columns opens no cursor. */
TEST_F(ExecAnswer, MoreResultsAnswers)
{
    s->result_svr = 0;
    answer(exec_answer(0, 111, {}));
    ASSERT_EQ(zpi_msg_validate(CMD_MORE_RESULT, buf.get(), con), 70000);
    EXPECT_EQ(zpi_resp_more_result(s, buf.get()), 100);
    EXPECT_EQ(s->result_svr, -1);
    EXPECT_EQ(s->last_result, 1);

    /* A streamed output parameter still to be read keeps the server. */
    s->result_svr = 0;
    s->out_pending = 1;
    EXPECT_EQ(zpi_resp_more_result(s, buf.get()), 100);
    EXPECT_EQ(s->result_svr, 0);
    s->out_pending = 0;

    /* Kind 162 is a CALL (function code 28): no columns, no cursor. */
    answer(exec_answer(162, 102, {}));
    ASSERT_EQ(zpi_msg_validate(CMD_MORE_RESULT, buf.get(), con), 70000);
    zpi_diag_clear(&s->diag);
    EXPECT_EQ(zpi_resp_more_result(s, buf.get()), 0);
    EXPECT_EQ(first_code(s->diag), 102);
    EXPECT_EQ(s->cursor_open, 0);

    /* Print text or output parameters have no place here. */
    answer(exec_answer(162, 0, {}, {{39, 1}}));
    EXPECT_EQ(zpi_msg_validate(CMD_MORE_RESULT, buf.get(), con), -70101);
    answer(exec_answer(162, 0, {}, {{32, 1}}));
    EXPECT_EQ(zpi_msg_validate(CMD_MORE_RESULT, buf.get(), con), -70101);
}

/* Output parameters: parameter 1 an INT input, parameter 2 an INT the
   server returns (bound for output into out_ with indicators ind_), rows
   0, 2 and 4 of five sent. */
class OutParams : public ExecAnswer {
protected:
    void SetUp() override
    {
        ExecAnswer::SetUp();
        ASSERT_GE(zpi_set_desc_count(&s->ipd, 2), 0);
        static int32_t in[5] = {};
        static int64_t in_ind[5] = {};
        ASSERT_EQ(zpi_bind_param_inner(s, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 0, 0, in, 4, in_ind,
                                       nullptr, 0),
                  0);
        ASSERT_EQ(zpi_bind_param_inner(s, 2, ZSQL_PARAM_OUTPUT, ZSQL_C_SLONG, 7, 0, 0, out_, 4, ind_,
                                       nullptr, 0),
                  0);
        for (uint16_t i = 1; i <= 2; ++i) {
            zpi_ipd_rec* r = zpi_desc_ipd_rec(&s->ipd, i);
            r->in_use = 1;
            r->id.state = 1;
            r->id.param_type = i == 2 ? 1 : 0;
            r->id.dtype.type = 7;
            r->id.dtype.length = 4;
        }
        s->cur_apd->array_size = 5;
        sent_rows_0_2_4();
        for (int i = 0; i < 5; ++i) {
            out_[i] = -99;
            ind_[i] = -99;
        }
    }
    /* A DELETE answer (function code 3) with the output section. */
    void section(const Bytes& body) { answer(exec_answer(158, 0, body, {{MSG_EXEC_ANS_OUT, 1}})); }

    int32_t out_[5] = {};
    int64_t ind_[5] = {};
};

TEST_F(OutParams, ParameterMajorValuesGoToTheRowsSent)
{
    /* v = 3: 10, NULL, and from protocol 18 a slot without value. */
    section({3, 0, 0, 0, 4, 0, 10, 0, 0, 0, 0xfe, 0xff, 0xfd, 0xff});
    ASSERT_EQ(validate(), 70000);
    ASSERT_EQ(read(), 0) << first_code(s->diag);
    EXPECT_EQ(out_[0], 10);
    EXPECT_EQ(ind_[0], 4);
    EXPECT_EQ(ind_[2], -1);
    EXPECT_EQ(ind_[4], -1);
    EXPECT_EQ(out_[1], -99); /* rows not sent stay as they were */
    EXPECT_EQ(ind_[3], -99);
    const zpi_ipd_rec* r = zpi_desc_ipd_rec(&s->ipd, 2);
    EXPECT_EQ(r->out_rows, 3u);
    ASSERT_NE(r->out_null_flags, nullptr);
    EXPECT_EQ(r->out_null_flags[0], 0);
    EXPECT_EQ(r->out_null_flags[2], 1);

    /* Fewer values than rows: the rest are absent and read as NULL. */
    section({1, 0, 0, 0, 4, 0, 7, 0, 0, 0});
    ASSERT_EQ(validate(), 70000);
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(out_[0], 7);
    EXPECT_EQ(ind_[2], -1);
    EXPECT_EQ(zpi_desc_ipd_rec(&s->ipd, 2)->out_null_flags[1], 1);
}

TEST_F(OutParams, ANullWithoutIndicatorFailsItsRowOnly)
{
    zpi_desc_ad_rec(s->cur_apd, 2)->indicator_ptr = nullptr;
    zpi_desc_ad_rec(s->cur_apd, 2)->octet_length_ptr = nullptr;
    section({3, 0, 0, 0, 4, 0, 1, 0, 0, 0, 0xfe, 0xff, 4, 0, 3, 0, 0, 0});
    ASSERT_EQ(validate(), 70000);
    EXPECT_EQ(read(), -1);
    EXPECT_EQ(out_[0], 1);
    EXPECT_EQ(out_[4], 3);
    ASSERT_EQ(s->diag.count, 1);
    const zpi_diag_rec* rec = zpi_get_diag_nth_rec(&s->diag, 1);
    EXPECT_EQ(rec->code, -70032);
    EXPECT_EQ(rec->row, 2);
    EXPECT_EQ(rec->column, 2);
}

TEST_F(OutParams, MoreValuesThanTheArrayHoldsAreRefused)
{
    Bytes body = {6, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
        body.insert(body.end(), {4, 0, 1, 0, 0, 0});
    section(body);
    ASSERT_EQ(validate(), 70000);
    EXPECT_EQ(read(), -1);
    EXPECT_EQ(first_code(s->diag), -70038);
    EXPECT_EQ(out_[0], -99);
}

TEST_F(OutParams, RowMajorBelowProtocolTwelve)
{
    con->sess_info.svr_version = 11;
    /* One value per row sent: 5, NULL, 6. */
    section({4, 0, 5, 0, 0, 0, 0xfe, 0xff, 4, 0, 6, 0, 0, 0});
    ASSERT_EQ(validate(), 70000);
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(out_[0], 5);
    EXPECT_EQ(ind_[2], -1);
    EXPECT_EQ(out_[4], 6);
}

TEST_F(OutParams, CutSectionsAreRefusedAndNeverOverread)
{
    const Bytes full = {3, 0, 0, 0, 4, 0, 10, 0, 0, 0, 0xfe, 0xff, 0xfd, 0xff};
    for (size_t n = 0; n < full.size(); ++n) {
        section(Bytes(full.begin(), full.begin() + static_cast<long>(n)));
        EXPECT_EQ(validate(), -70101) << n;
        EXPECT_EQ(read(), -1) << n;
    }
}

/* A section holding a stream parameter is kept whole, for the piecewise
   reading of its values; the values are not delivered here. */
TEST_F(OutParams, ASectionWithAStreamParameterIsKeptWhole)
{
    zpi_desc_ipd_rec(&s->ipd, 2)->bind_param_type = ZSQL_PARAM_OUTPUT_STREAM;
    const Bytes sec = {2, 0, 0, 0, 4, 0, 10, 0, 0, 0, 0xfe, 0xff};
    section(sec);
    ASSERT_EQ(validate(), 70000);
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(s->out_streamed, 1);
    ASSERT_NE(s->out_data, nullptr);
    EXPECT_EQ(Bytes(s->out_data, s->out_data + sec.size()), sec);
    EXPECT_EQ(out_[0], -99);
    EXPECT_EQ(ind_[0], -99);
}

/* An array execution answered with per-row counts (flag bit 0): the
   counts behind the section go to the application rows of the bound count
   array; from protocol 18 a row that changed nothing has no value when the
   skip flag is set, and at most v values are read. */
class OutParamsArray : public OutParams {
protected:
    void SetUp() override
    {
        OutParams::SetUp();
        for (int64_t& a : aff_)
            a = -7;
        s->cur_apd->param_affect_rows_ptr = aff_;
    }
    void array_section(const Bytes& section, std::initializer_list<uint8_t> counts)
    {
        Bytes body = section;
        body.insert(body.end(), {static_cast<uint8_t>(counts.size()), 0, 0, 0});
        for (const uint8_t c : counts)
            body.insert(body.end(), {c, 0, 0, 0, 0, 0, 0, 0});
        answer(exec_answer(158, 0, body, {{MSG_EXEC_ANS_OUT, 1}, {MSG_EXEC_ANS_FLAGS, 1}}));
    }
    int64_t aff_[5] = {};
};

TEST_F(OutParamsArray, CountsAndValuesGoToTheRowsSent)
{
    /* Skip flag, two values: rows sent 0 and 2; row 1 changed nothing. */
    array_section({2, 0, 0, 0x80, 4, 0, 10, 0, 0, 0, 4, 0, 12, 0, 0, 0}, {1, 0, 1});
    ASSERT_EQ(validate(), 70000);
    ASSERT_EQ(read(), 0) << first_code(s->diag);
    EXPECT_EQ(out_[0], 10);
    EXPECT_EQ(out_[4], 12);
    EXPECT_EQ(ind_[2], -99) << "nothing delivered to a row without value";
    EXPECT_EQ(out_[1], -99);
    const zpi_ipd_rec* r = zpi_desc_ipd_rec(&s->ipd, 2);
    EXPECT_EQ(r->out_rows, 2u);
    ASSERT_NE(r->out_null_flags, nullptr);
    EXPECT_EQ(r->out_null_flags[0], 0);
    EXPECT_EQ(r->out_null_flags[1], 1);
    EXPECT_EQ(r->out_null_flags[2], 0);
    EXPECT_EQ((std::vector<int64_t>(aff_, aff_ + 5)), (std::vector<int64_t>{1, -7, 0, -7, 1}));

    /* One value for three rows: the others are absent, read as NULL. */
    array_section({1, 0, 0, 0, 4, 0, 9, 0, 0, 0}, {1, 1, 1});
    ASSERT_EQ(validate(), 70000);
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(out_[0], 9);
    EXPECT_EQ(ind_[2], -1);
    EXPECT_EQ(ind_[4], -1);
    EXPECT_EQ(zpi_desc_ipd_rec(&s->ipd, 2)->out_null_flags[2], 1);

    /* Below protocol 12 the section is row-major. */
    con->sess_info.svr_version = 11;
    array_section({4, 0, 5, 0, 0, 0, 0xfe, 0xff, 4, 0, 6, 0, 0, 0}, {2, 0, 3});
    ASSERT_EQ(validate(), 70000);
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(out_[0], 5);
    EXPECT_EQ(ind_[2], -1);
    EXPECT_EQ(out_[4], 6);
    EXPECT_EQ((std::vector<int64_t>(aff_, aff_ + 5)), (std::vector<int64_t>{2, -7, 0, -7, 3}));
}

TEST_F(OutParamsArray, ValuesOfRowsThatChangedSeveralAreRefused)
{
    array_section({3, 0, 0, 0, 4, 0, 1, 0, 0, 0, 4, 0, 2, 0, 0, 0, 4, 0, 3, 0, 0, 0}, {2, 1, 1});
    ASSERT_EQ(validate(), 70000);
    EXPECT_EQ(read(), -1);
    EXPECT_EQ(first_code(s->diag), -70038);
    EXPECT_EQ(out_[0], -99);
}

TEST_F(OutParamsArray, CutAnswersAreRefusedAndNeverOverread)
{
    array_section({2, 0, 0, 0x80, 4, 0, 10, 0, 0, 0, 4, 0, 12, 0, 0, 0}, {1, 0, 1});
    const Bytes whole(buf->recv, buf->recv + buf->recv_len);
    for (size_t len = 64; len < whole.size(); ++len) {
        Bytes cut(whole.begin(), whole.begin() + static_cast<long>(len));
        msg_put_u32(cut.data() + MSG_HDR_BLEN, static_cast<uint32_t>(len - 64));
        answer(cut);
        EXPECT_EQ(validate(), -70101) << len;
        EXPECT_EQ(read(), -1) << len;
    }
}

TEST_F(OutParams, ACursorParameterNeedsItsSqlType)
{
    zpi_ipd_rec* r = zpi_desc_ipd_rec(&s->ipd, 2);
    r->id.dtype.type = 120;
    r->bind_param_type = ZSQL_PARAM_INPUT_OUTPUT;
    section({1, 0, 0, 0, 4, 0, 1, 0, 0, 0});
    ASSERT_EQ(validate(), 70000);
    EXPECT_EQ(read(), -1);
    EXPECT_EQ(first_code(s->diag), -70040);
    /* Output only: left alone. */
    r->bind_param_type = ZSQL_PARAM_OUTPUT;
    r->desc_type.concise_type = 119;
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(out_[0], -99);
}

}  // namespace
