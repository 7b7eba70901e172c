/* PREPARE from bytes: the request's header and SQL text (converted to the
   server's code page), the answer's descriptions in the IPD, second IPD and
   IRD, the refusals of unsupported types and long names, and answers cut
   short, which the validator refuses and the reader never reads past. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/code_page_ids.h"
#include "protocol/msg_err.h"
#include "protocol/msg_hdr.h"
#include "protocol/msg_outparam.h"
#include "protocol/msg_prepare.h"
#include "protocol/msg_stmt_alloc.h"
#include "protocol/msg_validate.h"
#include "protocol/msg_write.h"
#include "statement/zpi_prepare.h"
#include "statement/zpi_stmt_state.h"
#include "hex_fixture.h"
#include "stmt_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

using ziz_test::hex;

/* Offsets of the fixture's descriptions. */
constexpr size_t kParam1 = 64;
constexpr size_t kParam2 = 98;
constexpr size_t kCol1 = 130;

void put_u16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

class PrepareTest : public ziz_test::StmtFixture {
protected:
    void SetUp() override
    {
        StmtFixture::SetUp();
        buf = std::make_unique<msgbuf>();
        msgbuf_init(buf.get(), MSGBUF_ORIGIN_SPARE);
        buf->stmt = s;
        buf->svr_index = 0;
        con->cnvt_info.server_code = PG_UTF8;
    }
    void TearDown() override
    {
        buf->recv = buf->recv_area;
        StmtFixture::TearDown();
    }
    /* The answer in a heap block of exactly its size, so that a read past
       it is caught. */
    void answer(const Bytes& bytes)
    {
        held = std::make_unique<uint8_t[]>(bytes.size());
        std::memcpy(held.get(), bytes.data(), bytes.size());
        buf->recv = held.get();
        buf->recv_len = static_cast<uint32_t>(bytes.size());
    }
    int32_t validate() { return zpi_msg_validate(CMD_PREPARE, buf.get(), con); }
    Bytes request() const { return Bytes(buf->send_area, buf->send_area + buf->total_len); }

    std::unique_ptr<msgbuf> buf;
    std::unique_ptr<uint8_t[]> held;
};

TEST_F(PrepareTest, RequestCarriesHeaderFieldsAndTerminatedText)
{
    ASSERT_EQ(zpi_req_prepare(s, buf.get(), "SELECT 1", 0), 0);
    Bytes want = ziz_test::protocol_fixture("prepare_req_select.hex");
    Bytes got = request();
    ASSERT_EQ(got.size(), want.size());
    /* The statement id and the transport's bytes are the round trip's. */
    for (size_t i = 4; i < got.size(); ++i) {
        if (i >= 14 && i < 20)
            continue;
        EXPECT_EQ(got[i], want[i]) << "byte " << i;
    }

    /* Execution too, in autocommit, scrollable, with limits. */
    con->autocommit = 1;
    s->cursor_type = 3;
    s->row_limit = 5;
    s->query_timeout = 7;
    ASSERT_EQ(zpi_req_prepare(s, buf.get(), "X", 1), 0);
    const uint8_t* h = buf->send_area;
    EXPECT_EQ(h[MSG_PREP_AUTOCOMMIT], 1);
    EXPECT_EQ(h[MSG_PREP_EXEC_TOO], 1);
    EXPECT_EQ(msg_get_u32(h + MSG_PREP_FWD_ONLY), 0u);
    EXPECT_EQ(msg_get_u64(h + MSG_PREP_MAX_ROWS), 5u);
    EXPECT_EQ(msg_get_u32(h + MSG_PREP_TIMEOUT), 7u);
    EXPECT_EQ(buf->total_len, 66u);
}

TEST_F(PrepareTest, LongTextIsConvertedToTheServerCodePage)
{
    /* 200 times U+4E2D: 600 bytes of UTF-8, 400 of GB18030 (d6 d0). */
    std::string sql;
    for (int i = 0; i < 200; ++i)
        sql += "\xe4\xb8\xad";
    s->code_page = PG_UTF8;
    con->cnvt_info.server_code = PG_GB18030;
    ASSERT_EQ(zpi_req_prepare(s, buf.get(), sql.c_str(), 0), 0);
    Bytes got = request();
    ASSERT_EQ(got.size(), 64u + 401u);
    EXPECT_EQ(msg_get_u32(got.data() + MSG_HDR_BLEN), 401u);
    for (size_t i = 0; i < 200; ++i) {
        ASSERT_EQ(got[64 + 2 * i], 0xd6) << i;
        ASSERT_EQ(got[65 + 2 * i], 0xd0) << i;
    }
    EXPECT_EQ(got.back(), 0);

    /* A text cut inside a character cannot be converted. */
    sql.pop_back();
    EXPECT_EQ(zpi_req_prepare(s, buf.get(), sql.c_str(), 0), -1);
    EXPECT_EQ(first_code(s->diag), -70009);
}

TEST_F(PrepareTest, AnswerFillsParameterAndColumnDescriptions)
{
    answer(ziz_test::protocol_fixture("prepare_ans_p2c2.hex"));
    ASSERT_EQ(validate(), 70000);
    ASSERT_EQ(zpi_resp_prepare(s, buf.get()), 0);
    EXPECT_EQ(s->diag.fcode, zpi_sqlret2fcode(160));
    EXPECT_EQ(s->prepared[0], 1);

    ASSERT_EQ(zpi_get_desc_count(&s->ipd), 2);
    zpi_ipd_rec* p1 = zpi_desc_ipd_rec(&s->ipd, 1);
    zpi_ipd_rec* p2 = zpi_desc_ipd_rec(&s->ipd, 2);
    EXPECT_EQ(p1->in_use, 1);
    EXPECT_EQ(p1->id.dtype.type, 7u);
    EXPECT_EQ(p1->id.dtype.length, 4u);
    EXPECT_STREQ(p1->id.name, "ID");
    EXPECT_EQ(p1->id.param_type, 0);
    EXPECT_EQ(p1->desc_type.concise_type, 7); /* INT */
    EXPECT_EQ(p1->desc_type.column_size, 10u);
    EXPECT_EQ(p2->id.dtype.type, 2u);
    EXPECT_EQ(p2->id.char_len, 50u); /* scale word 0: the precision */
    EXPECT_EQ(p2->id.param_type, 2);
    EXPECT_EQ(p2->id.name[0], '\0');
    EXPECT_EQ(zpi_get_param_count(&s->ipd), 2);

    ASSERT_EQ(zpi_get_desc_count(&s->ird), 2);
    zpi_ird_rec* c1 = zpi_desc_ird_rec(&s->ird, 1);
    zpi_ird_rec* c2 = zpi_desc_ird_rec(&s->ird, 2);
    EXPECT_EQ(c1->id.dtype.type, 0u);
    EXPECT_EQ(c1->id.dtype.scale, 0u);
    EXPECT_EQ(c1->id.char_len, 32u);
    /* Nullability is the server's word; flag 8 marks the kind of the
       description beside it. */
    EXPECT_EQ(c1->id.nullable, 1);
    EXPECT_EQ(c1->id.state, 2);
    EXPECT_EQ(c1->auto_unique, 1);
    EXPECT_EQ(c1->updatable, 2);
    EXPECT_STREQ(c1->id.name, "NAME");
    EXPECT_STREQ(c1->id.base_column_name, "NAME");
    EXPECT_STREQ(c1->id.type_name, "CHAR");
    EXPECT_STREQ(c1->id.table_name, "T");
    EXPECT_STREQ(c1->id.schema_name, "S");
    EXPECT_EQ(c2->id.dtype.type, 12u);
    EXPECT_EQ(c2->id.dtype.length, 0x7FFFFFFFu);
    EXPECT_EQ(c2->id.nullable, 0);
    EXPECT_EQ(c2->id.state, 1);
    EXPECT_EQ(c2->auto_unique, 0);
    ASSERT_EQ(c2->id.is_lob, 1);
    ASSERT_NE(c2->id.lob_info, nullptr);
    EXPECT_EQ(c2->id.lob_info->table_id, 1001);
    EXPECT_EQ(c2->id.lob_info->column_id, 3);
}

TEST_F(PrepareTest, NoParametersNoColumns)
{
    answer(hex("00000000 0500 00000000 00000000 000000000000 8100 0000 0000"
               "0000000000000000000000000000000000000000000000000000000000000000000000000000"));
    ASSERT_EQ(buf->recv_len, 64u);
    EXPECT_EQ(validate(), 70000);
    EXPECT_EQ(zpi_resp_prepare(s, buf.get()), 0);
    EXPECT_EQ(zpi_get_desc_count(&s->ipd), 0);
    EXPECT_EQ(zpi_get_desc_count(&s->ird), 0);
}

TEST_F(PrepareTest, ColumnsCarryBaseNamesAfterAllocationFlag)
{
    /* Allocation answer: statement id 9, byte 20 = 1. */
    Bytes alloc(64, 0);
    alloc[0] = 9;
    alloc[MSG_ALLOC_STMT_FLAG] = 1;
    answer(alloc);
    char text[ZPI_ERR_MSG_BUF];
    ASSERT_EQ(zpi_resp_alloc_stmt(s, buf.get(), text), 70000);
    /* One parameter (no base name) and one column with base name "B". */
    answer(hex("00000000 0500 44000000 00000000 000000000000 a000 0100 0100"
               "0000000000000000 00000000 0000000000000000000000000000000000000000000000000000"
               "07000000 04000000 00000000 01000000 0000 00000000 0000 0000 0000 0000 0000"
               "07000000 04000000 00000000 01000000 0000 00000000 0100 0100 0000 0000 0000 41"
               "0100 42"));
    ASSERT_EQ(validate(), 70000);
    ASSERT_EQ(zpi_resp_prepare(s, buf.get()), 0);
    EXPECT_STREQ(zpi_desc_ird_rec(&s->ird, 1)->id.name, "A");
    EXPECT_STREQ(zpi_desc_ird_rec(&s->ird, 1)->id.base_column_name, "B");

    /* A column description that lacks its base name is cut. */
    Bytes cut(held.get(), held.get() + buf->recv_len - 3);
    put_u32(cut, MSG_HDR_BLEN, static_cast<uint32_t>(cut.size() - 64));
    answer(cut);
    EXPECT_EQ(validate(), -70101);
}

TEST_F(PrepareTest, RefusedDescriptions)
{
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int width;
        int32_t valid;  /* the validator's verdict */
        int32_t code;   /* the reader's record */
    };
    const Case cases[] = {
        {"BOOLEAN column", kCol1, 13, 4, 70000, -70087},
        {"unknown column type", kCol1, 99, 4, 70000, -70099},
        {"unknown parameter type", kParam2, 4, 4, 70000, -70099},
        {"name of 129 bytes", kParam1 + 24, 129, 2, -70101, -70101},
    };
    for (const Case& c : cases) {
        Bytes b = ziz_test::protocol_fixture("prepare_ans_p2c2.hex");
        if (c.width == 4)
            put_u32(b, c.at, c.value);
        else
            put_u16(b, c.at, static_cast<uint16_t>(c.value));
        answer(b);
        EXPECT_EQ(validate(), c.valid) << c.what;
        zpi_diag_clear(&s->diag);
        EXPECT_EQ(zpi_resp_prepare(s, buf.get()), -1) << c.what;
        EXPECT_EQ(first_code(s->diag), c.code) << c.what;
    }
}

/* Without FE_MODE an encrypted parameter is read among the plain ones
   with its mark, so that the parameter writer can refuse it. */
TEST_F(PrepareTest, EncryptedParameterWithoutFeModeKeepsItsMark)
{
    Bytes b = ziz_test::protocol_fixture("prepare_ans_p2c2.hex");
    put_u16(b, kParam2 + 16, 0x110);
    answer(b);
    EXPECT_EQ(validate(), 70000);
    ASSERT_EQ(zpi_resp_prepare(s, buf.get()), 0);
    EXPECT_EQ(zpi_get_param_count(&s->ipd), 2u);
    EXPECT_EQ(zpi_desc_ipd_rec(&s->ipd, 1)->is_fe, 0);
    EXPECT_EQ(zpi_desc_ipd_rec(&s->ipd, 2)->is_fe, 1);
    EXPECT_EQ(s->ipd2.count, 0u);
}

TEST_F(PrepareTest, EncryptedColumnsWithoutKeysAreVarbinary)
{
    /* One column of INT flagged 0x200: key 5, name "K1". */
    const char* col =
        "00000000 0500 28000000 00000000 000000000000 a000 0000 0100"
        "0000000000000000 00000000 0000000000000000000000000000000000000000000000000000"
        "07000000 04000000 00000000 01000000 0002 00000000 0100 0000 0000 0000 0000"
        "05000000 0200 4b31";
    answer(hex(col));
    ASSERT_EQ(validate(), 70000);
    ASSERT_EQ(zpi_resp_prepare(s, buf.get()), 0);
    zpi_ird_rec* r = zpi_desc_ird_rec(&s->ird, 1);
    EXPECT_EQ(r->id.dtype.type, 18u);
    EXPECT_EQ(r->id.dtype.length, 0x7FFFu);
    EXPECT_EQ(r->id.dtype.scale, 0u);
    ASSERT_NE(r->id.fenc_info, nullptr);
    EXPECT_EQ(r->id.fenc_info->key_id, 5);
    EXPECT_STREQ(r->id.fenc_info->key_name, "K1");

    /* With FE_MODE on the column keeps its type. */
    con->fe_mode = 1;
    ASSERT_EQ(zpi_resp_prepare(s, buf.get()), 0);
    EXPECT_EQ(zpi_desc_ird_rec(&s->ird, 1)->id.dtype.type, 7u);
    con->fe_mode = 0;
}

/* An encrypted BLOB column: the LOB's table and column id come before the
   key id and name; a plain INT column follows and is read where it
   starts. */
TEST_F(PrepareTest, EncryptedLobColumnReadsIdsThenKey)
{
    Bytes a = hex(
        "00000000 0500 00000000 00000000 000000000000 a000 0000 0200"
        "0000000000000000 00000000 0000000000000000000000000000000000000000000000000000"
        "0c000000 ffffff7f 00000000 01000000 0202 00000000 0100 0300 0400 0200 0100"
        "504943 424c4f42 5431 53"
        "04030201 0700"
        "05000000 0200 4b31"
        "07000000 04000000 00000000 01000000 0000 00000000 0100 0100 0300 0000 0000"
        "4e 494e54");
    put_u32(a, 6, static_cast<uint32_t>(a.size() - 64));
    answer(a);
    con->fe_mode = 1;
    ASSERT_EQ(validate(), 70000);
    ASSERT_EQ(zpi_resp_prepare(s, buf.get()), 0);
    ASSERT_EQ(zpi_get_desc_count(&s->ird), 2);
    const zpi_ird_rec* lob = zpi_desc_ird_rec(&s->ird, 1);
    EXPECT_EQ(lob->id.dtype.type, 12u);
    EXPECT_STREQ(lob->id.name, "PIC");
    EXPECT_STREQ(lob->id.table_name, "T1");
    ASSERT_NE(lob->id.lob_info, nullptr);
    EXPECT_EQ(lob->id.lob_info->table_id, 0x01020304);
    EXPECT_EQ(lob->id.lob_info->column_id, 7);
    ASSERT_NE(lob->id.fenc_info, nullptr);
    EXPECT_EQ(lob->id.fenc_info->key_id, 5);
    EXPECT_STREQ(lob->id.fenc_info->key_name, "K1");
    const zpi_ird_rec* n = zpi_desc_ird_rec(&s->ird, 2);
    EXPECT_EQ(n->id.dtype.type, 7u);
    EXPECT_STREQ(n->id.name, "N");
    EXPECT_STREQ(n->id.type_name, "INT");
    EXPECT_EQ(n->id.fenc_info, nullptr);
    con->fe_mode = 0;
}

TEST_F(PrepareTest, EncryptedParametersGoToTheSecondIpd)
{
    con->fe_mode = 1;
    /* Three INT parameters, the first and third flagged 0x10. */
    std::string text = "00000000 0500 60000000 00000000 000000000000 a000 0300 0000"
                       "0000000000000000 00000000 0000000000000000000000000000000000000000000000000000";
    for (const char* flags : {"1000", "0000", "1000"})
        text += std::string("07000000 04000000 00000000 01000000 ") + flags +
                " 00000000 0000 0000 0000 0000 0000";
    answer(hex(text));
    ASSERT_EQ(validate(), 70000);
    ASSERT_EQ(zpi_resp_prepare(s, buf.get()), 0);
    EXPECT_EQ(zpi_get_desc_count(&s->ipd), 1);
    EXPECT_EQ(zpi_get_desc_count(&s->ipd2), 2);
    EXPECT_EQ(zpi_get_all_param_count(s), 3);
    EXPECT_EQ(zpi_stmt_get_fe_flag(s, 1), 1);
    EXPECT_EQ(zpi_stmt_get_fe_flag(s, 2), 0);
    EXPECT_EQ(zpi_stmt_get_fe_flag(s, 3), 1);
    con->fe_mode = 0;
}

/* Records that the answer does not describe stop being parameters, so that
   a count grown again by binding does not count them: a local description
   of three markers answered with one parameter, then with none. */
TEST_F(PrepareTest, RecordsTheAnswerDoesNotDescribeAreNoParameters)
{
    const std::string tail = " 0000 0000000000000000 00000000 0000000000000000000000000000000000000000000000000000";
    const std::string one_int = "07000000 04000000 00000000 01000000 0000 00000000 0000 0000 0000 0000 0000";
    struct Case {
        const char* markers;
        const char* body_len;
        const char* count;
        std::string descs;
        uint16_t params;
    };
    const Case cases[] = {
        {"insert into t values (?, ?, ?)", "20000000", "0100", one_int, 1},
        {"insert into t values (?, ?)", "00000000", "0000", "", 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(zpi_get_param_nums_by_parse(s, c.markers), 70000);
        const uint16_t marked = zpi_get_param_count(&s->ipd);
        ASSERT_GE(marked, 2);
        answer(hex(std::string("00000000 0500 ") + c.body_len + " 00000000 000000000000 a000 " + c.count + tail +
                   c.descs));
        ASSERT_EQ(validate(), 70000) << c.markers;
        ASSERT_EQ(zpi_resp_prepare(s, buf.get()), 0) << c.markers;
        EXPECT_EQ(zpi_get_desc_count(&s->ipd), c.params);
        /* Binding the last marker's number grows the count again. */
        ASSERT_EQ(zpi_set_desc_count(&s->ipd, marked), 70000);
        EXPECT_EQ(zpi_get_param_count(&s->ipd), c.params) << c.markers;
        for (uint16_t i = c.params + 1; i <= marked; ++i)
            EXPECT_EQ(zpi_desc_ipd_rec(&s->ipd, i)->in_use, 0) << c.markers << " record " << i;
        zpi_reset_desc(&s->ipd);
    }

    /* The descriptor function alone: from the given record to the count,
       and nothing when it starts beyond the count. */
    ASSERT_EQ(zpi_get_param_nums_by_parse(s, "insert into t values (?, ?, ?)"), 70000);
    zpi_set_ipd_rec_unused(&s->ipd, 4);
    EXPECT_EQ(zpi_get_param_count(&s->ipd), 3);
    zpi_set_ipd_rec_unused(&s->ipd, 2);
    EXPECT_EQ(zpi_get_param_count(&s->ipd), 1);
    EXPECT_EQ(zpi_desc_ipd_rec(&s->ipd, 1)->in_use, 1);
}

TEST_F(PrepareTest, CutAnswersAreRefusedAndNeverOverread)
{
    const Bytes whole = ziz_test::protocol_fixture("prepare_ans_p2c2.hex");
    for (size_t len = 64; len < whole.size(); ++len) {
        Bytes cut(whole.begin(), whole.begin() + static_cast<long>(len));
        put_u32(cut, MSG_HDR_BLEN, static_cast<uint32_t>(len - 64));
        answer(cut);
        con->conf.msg_validate = 1;
        ASSERT_EQ(validate(), -70101) << len;
        /* Unchecked, the reader fails within the bytes it has. */
        con->conf.msg_validate = 0;
        zpi_diag_clear(&s->diag);
        ASSERT_EQ(zpi_resp_prepare(s, buf.get()), -1) << len;
        EXPECT_EQ(first_code(s->diag), -70101) << len;
    }
    con->conf.msg_validate = 1;
}

TEST_F(PrepareTest, ServerErrorIsRecorded)
{
    /* -2106, fourth text "Syntax error". */
    answer(hex("00000000 0500 1c000000 c6f7ffff 000000000000 0000 0000 0000"
               "0000000000000000 00000000 0000000000000000000000000000000000000000000000000000"
               "00000000 00000000 00000000 0c000000 53796e746178206572726f72"));
    ASSERT_EQ(validate(), 70000);
    EXPECT_EQ(zpi_resp_prepare(s, buf.get()), -1);
    zpi_diag_rec* rec = zpi_get_diag_nth_rec(&s->diag, 1);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->code, -2106);
    EXPECT_STREQ(rec->text, "Syntax error");
}

}  // namespace
