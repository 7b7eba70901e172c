/* Output-parameter values read piece by piece from the kept output copy:
   the copy's three layouts (one value per output parameter below protocol
   12, a group per parameter from 12, slots without value from 18) as
   hand-written bytes, the values of successive output results, pieces of
   a long value, NULLs, damaged copies, and get data while streamed output
   values wait. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/mem_mgmt.h"
#include "statement/zpi_get_data.h"
#include "stmt_fixture.h"

namespace {

/* Parameter 1 an input, 2 a VARCHAR(20) output, 3 an input-output INT. */
class OutData : public ziz_test::StmtFixture {
protected:
    void SetUp() override
    {
        StmtFixture::SetUp();
        ASSERT_GE(zpi_set_desc_count(&s->ipd, 3), 0);
        for (uint16_t p = 1; p <= 3; ++p) {
            zpi_ipd_rec* r = zpi_desc_ipd_rec(&s->ipd, p);
            r->in_use = 1;
            r->id.param_type = p == 1 ? 0 : p == 2 ? 1 : 2;
            r->id.dtype.type = p == 2 ? 2 : 7;
            r->id.dtype.length = p == 2 ? 20 : 4;
        }
    }
    /* The copy as the execute answer would have kept it, with each output
       parameter's count of values and the current output result. */
    void keep(uint16_t proto, const std::string& hex_text, uint32_t values, int32_t result)
    {
        con->sess_info.svr_version = proto;
        const std::vector<uint8_t> bytes = ziz_test::hex(hex_text);
        if (s->out_data != nullptr)
            di_free(&zpi_mem_mgmt, s->out_data);
        s->out_data = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, bytes.size() + 1, __FILE__, __LINE__));
        std::memcpy(s->out_data, bytes.data(), bytes.size());
        s->out_data_len = static_cast<uint32_t>(bytes.size());
        s->out_result_idx = result;
        for (uint16_t p = 2; p <= 3; ++p) {
            zpi_desc_ipd_rec(&s->ipd, p)->out_rows = values;
            zpi_desc_ipd_rec(&s->ipd, p)->out_offset = 0;
        }
        zpi_diag_clear(&s->diag);
    }
    /* The next result's values start anew. */
    void next_result()
    {
        s->out_result_idx++;
        for (uint16_t p = 2; p <= 3; ++p)
            zpi_desc_ipd_rec(&s->ipd, p)->out_offset = 0;
    }
    /* Parameter 2 as text: the call's result, the text, the length. */
    struct Text {
        int32_t rc;
        std::string text;
        int64_t len;
    };
    Text text(int64_t size = 16)
    {
        char buf[32] = {};
        int64_t len = 12345;
        const int32_t rc = zpi_get_output_data(s, 2, ZSQL_C_NCHAR, buf, size, &len, nullptr);
        return {rc, buf, len};
    }
    int32_t number(int32_t* out)
    {
        int64_t len = 0;
        return zpi_get_output_data(s, 3, ZSQL_C_SLONG, out, 4, &len, nullptr);
    }
};

TEST_F(OutData, BelowProtocolTwelveOneValuePerOutputParameter)
{
    keep(11, "0500 68656c6c6f   # parameter 2: 'hello'\n"
             "0400 2a000000     # parameter 3: 42\n",
         1, 1);
    const Text t = text();
    EXPECT_EQ(t.rc, 0);
    EXPECT_EQ(t.text, "hello");
    EXPECT_EQ(t.len, 5);
    EXPECT_EQ(text().rc, ZSQL_NO_DATA) << "the value was handed out whole";
    int32_t v = 0;
    EXPECT_EQ(number(&v), 0);
    EXPECT_EQ(v, 42);

    /* The input parameter received no value; a parameter past the last
       is no parameter, and one the server marks as input is no output. */
    int64_t len = 0;
    EXPECT_EQ(zpi_get_output_data(s, 1, ZSQL_C_SLONG, &v, 4, &len, nullptr), ZSQL_NO_DATA);
    EXPECT_EQ(zpi_get_output_data(s, 4, ZSQL_C_SLONG, &v, 4, &len, nullptr), ZSQL_ERROR);
    EXPECT_EQ(first_code(s->diag), -70045);
    zpi_diag_clear(&s->diag);
    zpi_desc_ipd_rec(&s->ipd, 1)->out_rows = 1;
    EXPECT_EQ(zpi_get_output_data(s, 1, ZSQL_C_SLONG, &v, 4, &len, nullptr), ZSQL_ERROR);
    EXPECT_EQ(first_code(s->diag), -70045);
}

TEST_F(OutData, FromProtocolTwelveAGroupPerParameterAndAValuePerResult)
{
    keep(12, "02000000 0200 6162 feff   # parameter 2: 'ab', NULL\n"
             "02000000 0400 07000000 0400 08000000   # parameter 3: 7, 8\n",
         2, 1);
    int32_t v = 0;
    EXPECT_EQ(text().text, "ab");
    EXPECT_EQ(number(&v), 0);
    EXPECT_EQ(v, 7);

    next_result();
    const Text t = text();
    EXPECT_EQ(t.rc, 0);
    EXPECT_EQ(t.len, -1) << "NULL";
    EXPECT_EQ(text().rc, ZSQL_NO_DATA);
    EXPECT_EQ(number(&v), 0);
    EXPECT_EQ(v, 8);

    /* Past the values each parameter received. */
    next_result();
    EXPECT_EQ(text().rc, ZSQL_NO_DATA);
    EXPECT_EQ(number(&v), ZSQL_NO_DATA);

    /* A NULL needs somewhere to say so. */
    s->out_result_idx = 2;
    zpi_desc_ipd_rec(&s->ipd, 2)->out_offset = 0;
    char buf[8];
    EXPECT_EQ(zpi_get_output_data(s, 2, ZSQL_C_NCHAR, buf, 8, nullptr, nullptr), ZSQL_ERROR);
    EXPECT_EQ(first_code(s->diag), -70032);
}

TEST_F(OutData, FromProtocolEighteenSlotsWithoutValue)
{
    /* Bit 31 of the count is a flag; 0xFFFD carries no bytes. */
    const char* copy = "03000080 fdff 0100 78 fdff   # parameter 2: none, 'x', none\n"
                       "01000000 0400 09000000    # parameter 3: 9\n";
    /* For a change statement the slots without value are no results. */
    keep(18, copy, 3, 1);
    s->diag.fcode = 2;
    EXPECT_EQ(text().text, "x");
    next_result();
    EXPECT_EQ(text().rc, ZSQL_NO_DATA) << "nothing but slots without value is left";

    /* For a call each slot is a result, read as NULL. */
    keep(18, copy, 3, 1);
    s->diag.fcode = 28;
    EXPECT_EQ(text().len, -1);
    next_result();
    EXPECT_EQ(text().text, "x");
    int32_t v = 0;
    next_result();
    EXPECT_EQ(number(&v), ZSQL_NO_DATA) << "parameter 3 has one value";

    /* Below protocol 18 the same word is a length. */
    keep(17, "01000000 fdff 0100 78", 1, 1);
    EXPECT_EQ(text().rc, ZSQL_ERROR);
    EXPECT_EQ(first_code(s->diag), -70101);
}

TEST_F(OutData, ALongValueComesInPieces)
{
    keep(12, "01000000 0700 6f6e6531323334   # parameter 2: 'one1234'\n"
             "01000000 0400 01000000\n",
         1, 1);
    /* A 4-byte buffer takes 3 characters and the terminator each time;
       the length shows what is left. */
    const Text want[] = {{1, "one", 7}, {1, "123", 4}, {0, "4", 1}, {ZSQL_NO_DATA, "", 12345}};
    for (const Text& w : want) {
        const Text t = text(4);
        EXPECT_EQ(t.rc, w.rc) << w.text;
        EXPECT_EQ(t.text, w.text);
        EXPECT_EQ(t.len, w.len) << w.text;
    }
    EXPECT_EQ(first_code(s->diag), 70004);

    /* Only the length asked for still moves on. */
    keep(12, "01000000 0700 6f6e6531323334 01000000 0400 01000000", 1, 1);
    int64_t len = 0;
    EXPECT_EQ(zpi_get_output_data(s, 2, ZSQL_C_NCHAR, nullptr, 0, &len, nullptr), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 7);
}

TEST_F(OutData, DamagedCopiesAreRefused)
{
    const char* cases[] = {
        "05000000 0100 61",          /* fewer values than counted */
        "01000000 0500 6162",        /* a value past the end */
        "01000000 ffff 10000000 61", /* a long value past the end */
        "0100",                      /* the count cut */
    };
    for (const char* c : cases) {
        keep(12, c, 1, 1);
        int32_t v = 0;
        EXPECT_EQ(number(&v), ZSQL_ERROR) << c;
        EXPECT_EQ(first_code(s->diag), -70101) << c;
    }
}

TEST_F(OutData, GetDataWhileOutputWaitsReadsOnlyTheParameterHandedOut)
{
    keep(12, "01000000 0200 6f6b 01000000 0400 05000000", 1, 1);
    s->out_pending = 1;
    s->out_last_param = 0xFFFF;
    char buf[8] = {};
    slength len = 0;
    EXPECT_EQ(zpi_get_data(s, 2, ZSQL_C_NCHAR, buf, sizeof buf, &len), ZSQL_ERROR);
    EXPECT_EQ(first_code(s->diag), -70045);
    s->out_last_param = 2;
    EXPECT_EQ(zpi_get_data(s, 3, ZSQL_C_NCHAR, buf, sizeof buf, &len), ZSQL_ERROR);
    EXPECT_EQ(first_code(s->diag), -70045);
    ASSERT_EQ(zpi_get_data(s, 2, ZSQL_C_NCHAR, buf, sizeof buf, &len), ZSQL_SUCCESS);
    EXPECT_STREQ(buf, "ok");
    EXPECT_EQ(len, 2);
    EXPECT_EQ(zpi_get_data(s, 2, ZSQL_C_NCHAR, buf, sizeof buf, &len), ZSQL_NO_DATA);
}

}  // namespace
