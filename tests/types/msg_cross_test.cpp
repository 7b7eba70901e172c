/* The two readers of request values side by side: the same message bytes
   read into a value node and into a column-batch cell must give the same
   answer, the same state and, read back from the cell, the same value.
   Hand-typed messages with their expected answers first, then generated
   messages of every code with lengths right and wrong. */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_funs.h"
#include "batch/bdta3_str.h"
#include "scalar/xdec_conv.h"
#include "scalar/zqtime_rec.h"
#include "types/dop_msg.h"
#include "types/dop_rec_fld.h"
#include "types/dta_var.h"
#include "types/nstr.h"
#include "value_node.h"

namespace {

// Feeds one request message to dop_from_msg and to bdta3_from_msg and fails wherever code, state
// or value differ. both() is the hub: it builds a one-row batch, runs the two readers on the same
// bytes, reads the cell back into a second node and leaves the comparison to same_value(). It
// returns the node reader's code, which the table test checks against an expected answer and the
// generated run merely counts. MsgCrossGen draws the random messages from one seeded generator. A
// normal call ends by releasing batch and payload and checking that nothing is left live.
class MsgCross : public ziz_test::ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        // float_mode is global state. The NaN and infinity rows expect a refusal, which holds only
        // while it is 0, so it is set again before each test.
        global_dta_var.float_mode = 0;
    }

    /* Reads one message both ways and checks that they agree; answers the
       node reader's code. */
    int32_t both(const ntype& type, const std::vector<uint8_t>& bytes, bool null,
                 int32_t empty_is_null)
    {
        // Null is told by the length alone; a generated null may still come with bytes, which then
        // do not count. Other lengths are narrowed to 16 bits, so a message must stay below 65536
        // bytes.
        const uint16_t len = null ? DOP_MSG_NULL_LEN : static_cast<uint16_t>(bytes.size());
        /* The readers get exactly the bytes, so that a read past them shows. */
        std::vector<uint8_t> exact(bytes);
        static const uint8_t msg_cross_none = 0;
        // data() of an empty vector may be a null pointer, so an empty message points at a static
        // byte instead and goes in as a valid address with length 0.
        const uint8_t* in = exact.empty() ? &msg_cross_none : exact.data();

        ziz_test::ValueNode node;
        // The payload must be well formed from the start, because nstr_clear below runs for string
        // codes even after a refused read.
        node.s.data = node.s.inline_data;
        const int32_t rc_node = dop_from_msg(s(), mem_.get(), in, len, &node.d, &type,
                                             empty_is_null);

        const uint16_t code = type.code;
        bdta* b = bdta3_create_with_col_data(s(), mem_.get(), 1, &code, 1);
        EXPECT_NE(b, nullptr);
        // ASSERT_NE cannot be used in a function that returns a value, so a missing batch is
        // reported by EXPECT_NE and the function is left by hand.
        if (b == nullptr)
            return rc_node;
        b->n_rows = 1;
        const int32_t rc_cell = bdta3_from_msg(s(), mem_.get(), in, len, b, 0, 0, &type,
                                               empty_is_null);
        /* The one difference the two keep: a CHAR declared without a
           length takes any bytes as a node and none as a cell. */
        const bool unsized_char = code == NTYPE_CHAR && type.len == 0 && !null && len > 0;
        EXPECT_EQ(rc_cell, unsized_char && rc_node == 0 ? ZQERR_STR_TRUNCATED : rc_node)
            << "the two readers answer differently";
        // Values can be compared only when both reads succeeded; in the unsized CHAR case the cell
        // was refused. Equal states settle null and no-value messages, and the payload is looked
        // at only under DOP_FLAG_VALUE.
        if (rc_node == 0 && rc_cell == 0) {
            const uint32_t state = b->cols[0].data->states[0];
            EXPECT_EQ(state, node.d.flag);
            if (state == DOP_FLAG_VALUE && node.d.flag == DOP_FLAG_VALUE) {
                ziz_test::ValueNode cell;
                cell.s.data = cell.s.inline_data;
                bdta3_get_fld_data2(s(), b, mem_.get(), &cell.d, 0, 0);
                same_value(code, node, cell);
            }
        }
        // A failed ASSERT in same_value leaves only that function, so this cleanup still runs.
        // Only string codes may be cleared through node.s, because the node's members share
        // storage and other codes keep their own values there. The live count comes last, once
        // batch and payload are released.
        bdta3_free2(s(), mem_.get(), b);
        if (ziz_types::has_nstr_payload(code))
            nstr_clear(s(), mem_.get(), &node.s);
        EXPECT_EQ(mem_.live(), 0u);
        return rc_node;
    }

    static void same_value(uint16_t code, const ziz_test::ValueNode& a,
                           const ziz_test::ValueNode& b)
    {
        if (ziz_types::has_nstr_payload(code)) {
            // The lengths must match before memcmp, which reads a.s.len bytes from both sides.
            // Trailing blanks of character values are held as a count in n_blank and not in data,
            // so they need a check of their own.
            ASSERT_EQ(a.s.len, b.s.len);
            EXPECT_EQ(a.s.n_blank, b.s.n_blank);
            EXPECT_EQ(a.s.len == 0 || std::memcmp(a.s.data, b.s.data, a.s.len) == 0, true);
            return;
        }
        switch (code) {
        case NTYPE_BIGINT: case NTYPE_DOUBLE:
            // Comparing the eight bytes serves DOUBLE as well as BIGINT and is stricter than ==:
            // 0.0 and -0.0 would count as different.
            EXPECT_EQ(std::memcmp(&a.b.val, &b.b.val, 8), 0);
            break;
        case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64:
            EXPECT_EQ(xdec_cmp(&a.x.val, &b.x.val), 0);
            // rscale is checked on its own, so that equal numbers carrying different scales still
            // fail.
            EXPECT_EQ(a.x.val.rscale, b.x.val.rscale);
            break;
        case NTYPE_DATE: case NTYPE_TIME: case NTYPE_DATETIME: case NTYPE_TIME_TZ:
        case NTYPE_DATETIME_TZ: case NTYPE_DATETIME2: case NTYPE_DATETIME2_TZ:
            // Both sides are turned into hex text, so a mismatch prints the 13 bytes of each.
            EXPECT_EQ(ziz_test::value_show(reinterpret_cast<const uint8_t*>(&a.t.val), 13),
                      ziz_test::value_show(reinterpret_cast<const uint8_t*>(&b.t.val), 13));
            break;
        case NTYPE_INTERVAL_YM:
            EXPECT_EQ(std::memcmp(&a.ym.val, &b.ym.val, sizeof(interval_ym)), 0);
            break;
        case NTYPE_INTERVAL_DT:
            EXPECT_EQ(std::memcmp(a.raw + 4, b.raw + 4, sizeof(interval_dt)), 0);
            break;
        case NTYPE_ROWID:
            EXPECT_EQ(a.id.val.epno, b.id.val.epno);
            EXPECT_EQ(a.id.val.hpno, b.id.val.hpno);
            EXPECT_EQ(a.id.val.rowno, b.id.val.rowno);
            break;
        default:
            // Of the codes tested here, BIT, TINYINT, SMALLINT, INTEGER, BOOLEAN and REAL end up
            // in this branch. REAL is thus compared by its stored bits and not as a float.
            EXPECT_EQ(a.i.val, b.i.val);
            break;
        }
    }
};

/* A LOB payload in the row: kind 1, id all ones, the data length, the
   rest of the 47-byte header zero, then the data. */
std::vector<uint8_t> msg_cross_lob(const std::string& data)
{
    // Byte 0 is the kind, bytes 1 to 8 the id, and the length starts at 9, low byte first. Only
    // two length bytes are written and the higher ones stay zero from this fill, which is enough
    // for 65535 bytes of data. For "hello" p[9] is 5, p[10] is 0 and the payload is 47 + 5 = 52
    // bytes long.
    std::vector<uint8_t> p(NBLOB_HDR_LEN, 0);
    p.reserve(NBLOB_HDR_LEN + data.size());
    p[0] = 1;
    std::memset(p.data() + 1, 0xFF, 8);
    const auto n = static_cast<uint32_t>(data.size());
    p[9] = static_cast<uint8_t>(n);
    p[10] = static_cast<uint8_t>(n >> 8);
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

// One row of the table. rc is the node reader's expected answer; the cell reader's follows from it
// in both(). When null is true the hex text does not count.
struct MsgCrossCase {
    const char* what;
    ntype type;
    std::string hex;
    bool null;
    int32_t empty_is_null;
    int32_t rc;
};

// In e8 07 e9 the low 15 bits are the year 2024, the next 4 the month 2 and the top 5 the day 29,
// so the 2023 row differs only in its first byte. The empty INTEGER row sets empty_is_null and
// still expects -6108: the flag does not excuse a wrong width.
TEST_F(MsgCross, HandTypedMessagesReadAlikeBothWays)
{
    using ziz_test::value_type;
    /* Date-time bytes are the record bit fields, low byte first: DATE
       2024-02-29 is e8 07 e9, 2023-02-29 e7 07 e9; the time 13:05:09.5
       ad 48 40 42 0f; zones +08:00 e0 01, 900 minutes 84 03. */
    const std::vector<MsgCrossCase> cases = {
        {"empty VARCHAR", value_type(NTYPE_VARCHAR, 10), "", false, 0, 0},
        {"CHAR without a declared length", value_type(NTYPE_CHAR), "6162", false, 0, 0},
        {"empty VARCHAR as null", value_type(NTYPE_VARCHAR, 10), "", false, 1, 0},
        {"empty INTEGER has the wrong width", value_type(NTYPE_INT), "", false, 1, -6108},
        {"null BOOLEAN", value_type(NTYPE_BOOLEAN), "", true, 0, 0},
        {"null INTEGER", value_type(NTYPE_INT), "", true, 0, 0},
        {"BOOLEAN false", value_type(NTYPE_BOOLEAN), "00", false, 0, 0},
        {"BOOLEAN true", value_type(NTYPE_BOOLEAN), "01", false, 0, 0},
        {"CHAR(5) ab and blanks", value_type(NTYPE_CHAR, 5), "6162202020", false, 0, 0},
        {"CHAR(5) of 6 bytes", value_type(NTYPE_CHAR, 5), "616263646566", false, 0, -6108},
        {"varying CHAR(6) pads", value_type(NTYPE_VARCHAR2, 6), "7879", false, 0, 0},
        {"VARBINARY(2) of 3 bytes", value_type(NTYPE_VARBINARY, 2), "010203", false, 0, -6108},
        {"BINARY keeps blanks as bytes", value_type(NTYPE_BINARY, 4), "012020", false, 0, 0},
        {"TINYINT -1", value_type(NTYPE_TINYINT), "ff", false, 0, 0},
        {"BIT 255", value_type(NTYPE_BIT), "ff", false, 0, 0},
        {"SMALLINT -32768", value_type(NTYPE_SMALLINT), "0080", false, 0, 0},
        {"INTEGER", value_type(NTYPE_INT), "01020304", false, 0, 0},
        {"INTEGER in 3 bytes", value_type(NTYPE_INT), "010203", false, 0, -6108},
        {"BIGINT max", value_type(NTYPE_BIGINT), "ffffffffffffff7f", false, 0, 0},
        {"REAL 1.5", value_type(NTYPE_REAL), "0000c03f", false, 0, 0},
        {"REAL NaN", value_type(NTYPE_REAL), "0000c07f", false, 0, -6102},
        {"DOUBLE infinity", value_type(NTYPE_DOUBLE), "000000000000f07f", false, 0, -6102},
        {"DEC(10,1) 1.25", value_type(NTYPE_DEC, 10, 1), "c1021a", false, 0, 0},
        {"scaled DEC(5,2) 1.25", value_type(NTYPE_DEC_INT32, 5, 2), "c1021a", false, 0, 0},
        {"DATE", value_type(NTYPE_DATE), "e807e9", false, 0, 0},
        {"DATE 2023-02-29", value_type(NTYPE_DATE), "e707e9", false, 0, ZQTIME_ERR_DAY},
        {"TIME", value_type(NTYPE_TIME), "ad4840420f", false, 0, 0},
        {"TIMESTAMP", value_type(NTYPE_DATETIME), "e807e9ad4840420f", false, 0, 0},
        {"TIME WITH TIME ZONE", value_type(NTYPE_TIME_TZ), "ad4840420fe001", false, 0, 0},
        {"zone 900", value_type(NTYPE_TIME_TZ), "ad4840420f8403", false, 0, -6146},
        {"DATETIME WITH TIME ZONE", value_type(NTYPE_DATETIME_TZ), "e807e9ad4840420fe001", false,
         0, 0},
        {"INTERVAL YEAR TO MONTH", value_type(NTYPE_INTERVAL_YM), "010000000200000096010000",
         false, 0, 0},
        {"ROWID", value_type(NTYPE_ROWID), "000100000002000000000003", false, 0, 0},
        {"ROWID in 11 bytes", value_type(NTYPE_ROWID), "0001000000020000000000", false, 0,
         -6108},
        {"MVCC has no request form", value_type(NTYPE_MVCC), "0102", false, 0, -6119},
        {"BLOB bytes that are no LOB payload", value_type(NTYPE_BLOB), "0707070707", false, 0,
         -9114},
    };
    for (const MsgCrossCase& c : cases) {
        SCOPED_TRACE(c.what);
        // EXPECT_EQ lets the run go on after a bad row, and the trace names the row in failures
        // raised inside both() as well.
        EXPECT_EQ(both(c.type, ziz_test::value_hex(c.hex), c.null, c.empty_is_null), c.rc);
    }
    SCOPED_TRACE("a LOB payload in the row");
    EXPECT_EQ(both(value_type(NTYPE_CLOB), msg_cross_lob("hello"), false, 0), 0);
}

/* Generated messages: for each code, values written the way a client
   writes them, and lengths that are wrong on purpose. */
class MsgCrossGen {
public:
    explicit MsgCrossGen(uint32_t seed) : rng_(seed) {}

    // Gives 0 to n - 1. n is the divisor and must not be 0.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }

    std::vector<uint8_t> random_bytes(uint32_t n)
    {
        std::vector<uint8_t> v(n);
        for (auto& b : v)
            b = static_cast<uint8_t>(rng_());
        return v;
    }

    std::vector<uint8_t> text()
    {
        std::vector<uint8_t> v;
        const uint32_t n = below(60);
        for (uint32_t i = 0; i < n; ++i)
            v.push_back(static_cast<uint8_t>('a' + below(26)));
        // One text in four gets 0 to 7 blanks after its 0 to 59 letters, so a text has at most 66
        // bytes. The blanks exercise the n_blank count.
        v.insert(v.end(), below(4) == 0 ? below(8) : 0, ' ');
        return v;
    }

    std::vector<uint8_t> datetime(uint16_t code)
    {
        zqtime t{};
        // The fields are drawn wider than the calendar, such as day 31 in February or hour 24, and
        // the unchecked encoder stores them as they are. One zone in eight is 900, which the
        // readers refuse; the others run from 0 - 779 = -779 to 1619 - 779 = 840.
        zqtime_encode_without_check(&t, 1 + static_cast<int32_t>(below(9999)),
                                    1 + static_cast<int32_t>(below(12)),
                                    1 + static_cast<int32_t>(below(31)),
                                    static_cast<int32_t>(below(25)),
                                    static_cast<int32_t>(below(60)),
                                    static_cast<int32_t>(below(60)),
                                    static_cast<int32_t>(below(1000000)) * 1000,
                                    below(8) == 0 ? 900 : static_cast<int32_t>(below(1620)) - 779);
        std::vector<uint8_t> v(ZQTIME_REC_MAX_LEN);
        // The buffer starts at the longest record length and is cut to what the writer returns, so
        // the message has the exact width of its code, 3 bytes for DATE.
        v.resize(static_cast<size_t>(zqtime_write_to_rec4(nullptr, &t, code, v.data(), 0, 0)));
        return v;
    }

    std::vector<uint8_t> decimal()
    {
        std::string digits = std::to_string(rng_() % 100000000);
        // Half of the numbers get a point before their last two digits: 12345 becomes 123.45,
        // while 42 and 7, with no more than two digits, become .42 and .7. The sign goes in
        // afterwards so that it stays in front.
        if (below(2) == 0)
            digits.insert(digits.size() > 2 ? digits.size() - 2 : 0, ".");
        if (below(2) == 0)
            digits.insert(0, "-");
        xdec x{};
        EXPECT_EQ(xdec_from_char(&x, digits.c_str(), static_cast<uint32_t>(digits.size())), 0);
        std::vector<uint8_t> v(XDEC_VALUE_SIZE);
        uint32_t n = 0;
        xdec_write_to_rec(nullptr, &x, v.data(), &n);
        v.resize(n);
        return v;
    }

    std::vector<uint8_t> lob()
    {
        // One draw in four is a well-formed payload, one is a bare 47-byte header of random bytes
        // with kind 2 or 4, and the other two are noise of 0 to 79 bytes. No expected code is
        // kept, since the readers need only agree.
        switch (below(4)) {
        case 0: {
            std::vector<uint8_t> t = text();
            return msg_cross_lob(std::string(t.begin(), t.end()));
        }
        case 1: {
            std::vector<uint8_t> p = random_bytes(NBLOB_HDR_LEN);
            p[0] = below(2) == 0 ? 2 : 4;
            return p;
        }
        default:
            return random_bytes(below(80));
        }
    }

private:
    // All draws share this state, so adding or removing one changes the messages that follow.
    std::mt19937 rng_;
};

TEST_F(MsgCross, GeneratedMessagesOfEveryCodeReadAlike)
{
    // These 28 codes at 200 rounds each make 5600 messages, and the final check wants more than
    // half of them to be answered with 0. Accepted nulls and empty values count too.
    const uint16_t codes[] = {NTYPE_CHAR, NTYPE_VARCHAR2, NTYPE_VARCHAR, NTYPE_BIT,
                              NTYPE_TINYINT, NTYPE_SMALLINT, NTYPE_INT, NTYPE_BIGINT,
                              NTYPE_DEC, NTYPE_REAL, NTYPE_DOUBLE, NTYPE_BLOB, NTYPE_BOOLEAN,
                              NTYPE_DATE, NTYPE_TIME, NTYPE_DATETIME, NTYPE_BINARY,
                              NTYPE_VARBINARY, NTYPE_CLOB, NTYPE_INTERVAL_YM, NTYPE_INTERVAL_DT,
                              NTYPE_TIME_TZ, NTYPE_DATETIME_TZ, NTYPE_DEC_INT32, NTYPE_DEC_INT64,
                              NTYPE_DATETIME2, NTYPE_DATETIME2_TZ, NTYPE_ROWID};
    MsgCrossGen gen(20261217);
    uint32_t values = 0;
    for (uint16_t code : codes) {
        for (int i = 0; i < 200; ++i) {
            ntype type = ziz_test::value_type(code);
            std::vector<uint8_t> bytes;
            switch (code) {
            case NTYPE_CHAR: case NTYPE_VARCHAR2: case NTYPE_VARCHAR: case NTYPE_BINARY:
            case NTYPE_VARBINARY:
                bytes = gen.text();
                // Declared lengths of 0 to 69 meet texts of 0 to 66 bytes, so fitting, overlong
                // and unsized cases all can occur. CHAR with length 0 reaches the exception in
                // both().
                type.len = static_cast<uint16_t>(gen.below(70));
                break;
            case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64:
                bytes = gen.decimal();
                type.len = static_cast<uint16_t>(code == NTYPE_DEC ? gen.below(39) : 18);
                type.scale = static_cast<uint16_t>(gen.below(5));
                break;
            case NTYPE_BLOB: case NTYPE_CLOB:
                bytes = gen.lob();
                break;
            case NTYPE_DATE: case NTYPE_TIME: case NTYPE_DATETIME: case NTYPE_TIME_TZ:
            case NTYPE_DATETIME_TZ: case NTYPE_DATETIME2: case NTYPE_DATETIME2_TZ:
                bytes = gen.datetime(code);
                break;
            case NTYPE_INTERVAL_YM:
                bytes = gen.random_bytes(12);
                break;
            case NTYPE_INTERVAL_DT:
                bytes = gen.random_bytes(24);
                break;
            case NTYPE_ROWID:
                bytes = gen.random_bytes(12);
                break;
            default:
                // Random bytes can make a REAL or DOUBLE that is NaN or infinity; both readers
                // must then refuse it with the same code.
                bytes = gen.random_bytes(ziz_types::fixed_width(code));
                break;
            }
            /* Now and then a wrong length, an empty value or a null. */
            switch (gen.below(10)) {
            // Three draws in ten change the bytes. The effect depends on the code: one byte fewer
            // is a wrong width for INTEGER but just a shorter value for VARCHAR.
            case 0:
                bytes.push_back(0);
                break;
            case 1:
                if (!bytes.empty())
                    bytes.pop_back();
                break;
            case 2:
                bytes.clear();
                break;
            default:
                break;
            }
            const bool null = gen.below(20) == 0;
            const int32_t empty_is_null = static_cast<int32_t>(gen.below(2));
            SCOPED_TRACE("code " + std::to_string(code) + " bytes " +
                         ziz_test::value_show(bytes.data(), bytes.size()) + " len " +
                         std::to_string(type.len) + " scale " + std::to_string(type.scale));
            if (both(type, bytes, null, empty_is_null) == 0)
                ++values;
            // Stops at the first message that fails, whose trace is enough to repeat it, instead
            // of printing thousands of follow-up failures.
            if (HasFailure())
                return;
        }
    }
    /* Most messages are sound values, so the comparison had work to do. */
    EXPECT_GT(values, 2800u);
}

}  // namespace
