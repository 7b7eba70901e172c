/* Fitting and arithmetic of value nodes beside PostgreSQL 15 for the rules
   the two share: numeric(p, s), char(n) and varchar(n) with surplus
   blanks, smallint ranges, integer and bigint overflow, integer and
   floored numeric division, numeric sums and the REAL range. The case
   table is PostgreSQL's answer, checked again against a live server when
   one is installed; the points where the two differ are listed in the
   script that writes it. */
#include "types/dop_value_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command.h"
#include "scalar/xdec_conv.h"
#include "types/dta_var.h"
#include "types/nstr.h"
#include "value_node.h"

namespace {

// Runs value fitting and arithmetic on a table of PostgreSQL answers and checks that both sides
// accept, refuse and compute alike. The kind letter of a case selects the operation in ours, a and
// b give the operands, p and s the target type, and ok and text the expected outcome. The test
// compares acceptance for every case but the text only where both sides accept. A second test has
// a script check the table itself and is skipped when PostgreSQL is absent.
struct PgValueCase {
    char kind;
    const char* a;
    const char* b;
    int p, s;
    int ok;
    const char* text;
};

const PgValueCase kPgValueCases[] = {
#include "pg_value_ops_cases.inc"
};

class ValueOpsPg : public ziz_test::ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        // The modes are pinned to 0 because the table holds a single answer per case, whatever the
        // settings were before.
        global_dta_var.my_fault_tolerant = 0;
        global_dta_var.compatible_mode = 0;
        ziz_test::set_live(INI_PARA_FLOAT_MODE, 0);
    }

    static ziz_test::ValueNode dec(const char* text)
    {
        ziz_test::ValueNode n;
        // The node starts zeroed and xdec_from_char is given only the number, so the flag has to
        // be set here.
        n.x.flag = DOP_FLAG_VALUE;
        EXPECT_EQ(xdec_from_char(&n.x.val, text, static_cast<uint32_t>(std::strlen(text))), 0);
        return n;
    }

    static ziz_test::ValueNode word(int64_t v, bool big)
    {
        ziz_test::ValueNode n;
        n.d.flag = DOP_FLAG_VALUE;
        // The flag picks the union member, and it must agree with the type later passed to the
        // operation: a BIGINT reads b, the narrower types read i.
        if (big)
            n.b.val = v;
        else
            n.i.val = static_cast<int32_t>(v);
        return n;
    }

    /* Our answer to a case: accepted or not, and the text to compare. */
    bool ours(const PgValueCase& c, std::string* text)
    {
        const char op = c.b[0];
        // For arithmetic, b holds the operator and then the right operand: "+5" gives '+' and "5".
        // An empty b is left as it is, since stepping over its terminator would point past the
        // end.
        const char* rhs = c.b[0] != '\0' ? c.b + 1 : c.b;
        const uint16_t p = static_cast<uint16_t>(c.p);
        const uint16_t sc = static_cast<uint16_t>(c.s);
        switch (c.kind) {
        case 'N': {
            ziz_test::ValueNode n = dec(c.a);
            const ntype t = ziz_test::value_type(NTYPE_DEC, p, sc);
            // Fits the node in place. On refusal text stays empty, which does no harm as the test
            // then ignores it.
            if (dop_adjust_value(s(), mem_.get(), &t, &n.d) != 0)
                return false;
            /* The fitted value, compared as a number (a zero prints
               without its scale here). */
            const ziz_test::ValueNode want = dec(c.ok ? c.text : "0");
            *text = xdec_cmp(&n.x.val, &want.x.val) == 0 ? c.text : "differs";
            return true;
        }
        case 'C': case 'V': {
            ziz_test::ValueNode n;
            n.s.data = n.s.inline_data;
            EXPECT_EQ(nstr_assign_const_ex(s(), mem_.get(), &n.s,
                                           static_cast<uint32_t>(std::strlen(c.a)),
                                           reinterpret_cast<const uint8_t*>(c.a)),
                      0);
            const ntype t = ziz_test::value_type(c.kind == 'C' ? NTYPE_CHAR : NTYPE_VARCHAR, p);
            // The verdict is stored instead of returned at once, because the string must be
            // released whether or not it fits.
            const bool ok = dop_adjust_value(s(), mem_.get(), &t, &n.d) == 0;
            // Copied out before nstr_clear, as the node may own these bytes. For 'C' the text ends
            // in the full length: "ab" with three blanks gives "ab|5". For 'V' the blanks are
            // written out before the bar.
            const std::string bytes(reinterpret_cast<const char*>(n.s.data), n.s.len);
            if (c.kind == 'C')
                *text = bytes + "|" + std::to_string(n.s.len + n.s.n_blank);
            else
                *text = bytes + std::string(n.s.n_blank, ' ') + "|";
            nstr_clear(s(), mem_.get(), &n.s);
            return ok;
        }
        case 'S': {
            // Held as a 32-bit integer, so a value such as 40000 survives the parse and it is the
            // SMALLINT fitting that has to refuse it.
            ziz_test::ValueNode n = word(std::strtoll(c.a, nullptr, 10), false);
            const ntype t = ziz_test::value_type(NTYPE_SMALLINT);
            *text = std::to_string(n.i.val);
            return dop_adjust_value(s(), mem_.get(), &t, &n.d) == 0;
        }
        case 'I': case 'B': {
            const bool big = c.kind == 'B';
            const ntype t = ziz_test::value_type(big ? NTYPE_BIGINT : NTYPE_INT);
            ziz_test::ValueNode l = word(std::strtoll(c.a, nullptr, 10), big);
            const ziz_test::ValueNode r = word(std::strtoll(rhs, nullptr, 10), big);
            // Receives the quotient, while sums and differences replace the left operand. An
            // operator other than '+' or '-' means division.
            dop_int q{};
            const int32_t rc = op == '+' ? dop_data_add(s(), &l.d, &t, &r.d, &t)
                : op == '-'              ? dop_data_sub(s(), &l.d, &t, &r.d, &t)
                                         : dop_data_div(s(), &l.d, &t, &r.d, &t, &q);
            *text = op == '/' ? std::to_string(q.val)
                : big         ? std::to_string(l.b.val)
                              : std::to_string(l.i.val);
            // The text above is built even after an error, but the test looks at it only when the
            // operation succeeded.
            return rc == 0;
        }
        case 'A': case 'D': {
            const ntype t = ziz_test::value_type(NTYPE_DEC);
            ziz_test::ValueNode l = dec(c.a);
            const ziz_test::ValueNode r = dec(rhs);
            dop_int q{};
            const int32_t rc = c.kind == 'D' ? dop_data_div(s(), &l.d, &t, &r.d, &t, &q)
                : op == '+'                  ? dop_data_add(s(), &l.d, &t, &r.d, &t)
                                             : dop_data_sub(s(), &l.d, &t, &r.d, &t);
            // Leaves before the results are read, since neither q nor the left operand needs to
            // hold an answer after an error.
            if (rc != 0)
                return false;
            if (c.kind == 'D') {
                *text = std::to_string(q.val);
            } else {
                /* Compared as numbers: the two print scales differently. */
                const ziz_test::ValueNode want = dec(c.ok ? c.text : "0");
                *text = xdec_cmp(&l.x.val, &want.x.val) == 0 ? c.text : "differs";
            }
            return true;
        }
        default: {
            const ntype t = ziz_test::value_type(NTYPE_REAL);
            ziz_test::ValueNode l, r;
            l.r.flag = r.r.flag = DOP_FLAG_VALUE;
            l.r.val = std::strtof(c.a, nullptr);
            r.r.val = std::strtof(rhs, nullptr);
            // The sum replaces l. The expected text goes through strtof as well, so both sides are
            // rounded to the same width and can be compared with ==.
            const int32_t rc = dop_data_add(s(), &l.d, &t, &r.d, &t);
            *text = c.ok && std::strtof(c.text, nullptr) == l.r.val ? c.text : "differs";
            return rc == 0;
        }
        }
    }
};

TEST_F(ValueOpsPg, FittingAndArithmeticAnswerAsPostgreSql)
{
    for (const PgValueCase& c : kPgValueCases) {
        SCOPED_TRACE(std::string(1, c.kind) + " " + c.a + " " + c.b + " (" + std::to_string(c.p) +
                     ", " + std::to_string(c.s) + ")");
        std::string text;
        const bool ok = ours(c, &text);
        EXPECT_EQ(ok, c.ok != 0) << "accepted by one, refused by the other";
        // The text counts only when both accept; a refusal may leave it empty or half meaningful.
        if (ok && c.ok) {
            EXPECT_EQ(text, c.text);
        }
    }
    // Strings that outgrew their inline bytes must have been given back, for refused cases too.
    EXPECT_EQ(mem_.live(), 0u);
}

TEST_F(ValueOpsPg, CaseTableIsPostgreSqlsAnswer)
{
    const std::string script = ZIZ_TYPES_TEST_DIR "/pg_value_ops_cases.py";
    const std::string table = ZIZ_TYPES_TEST_DIR "/pg_value_ops_cases.inc";
    // The script's own output is discarded and its exit status echoed, so the status is all that
    // comes back. The quotes keep a path with blanks in one piece.
    const std::string rc = ziz_test::run_command("python3 '" + script + "' --check '" + table +
                                                 "' >/dev/null 2>&1; echo $?");
    // Status 77 stands for a missing PostgreSQL and skips the test; any other status except 0
    // fails below.
    if (rc == "77")
        GTEST_SKIP() << "PostgreSQL is not installed: the committed case table still runs";
    EXPECT_EQ(rc, "0") << "PostgreSQL answers differently from pg_value_ops_cases.inc; "
                          "regenerate it with pg_value_ops_cases.py";
}

}  // namespace
