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

}  // namespace
