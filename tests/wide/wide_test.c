/* The wide-character entry points as a UTF-16 application sees them,
   over the shared library against a test peer: texts in and out of GBK,
   GB18030, UTF-8 and EUC-KR connections compared with iconv's UTF-16LE,
   surrogate pairs, two-byte buffers, texts past 1,024 bytes, NTS and
   byte lengths, and a code page without UTF-16 conversion.

   usage: wide_test HOST:PORT USER PASSWORD */
#include <iconv.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zizorevu/zpi.h>

/* Counts failed checks across the whole run. A failed check doesn't stop its test, so one run can
   report several, and main turns a nonzero count into exit status 1. */
static int failures;

/* The format arguments are evaluated after the condition and just on failure, so a call such as
   last_code in them reads the handle's diagnostics after the tested call has run. The do/while
   wrapper makes the macro a single statement, usable under an unbraced if. Control carries on
   after a failure, so later steps run even when an earlier one went wrong. */
#define CHECK(cond, ...)                                   \
    do {                                                   \
        if (!(cond)) {                                     \
            ++failures;                                    \
            fprintf(stderr, "%s:%d: ", __FILE__, __LINE__); \
            fprintf(stderr, __VA_ARGS__);                  \
            fputc('\n', stderr);                           \
        }                                                  \
    } while (0)

/* iconv's conversion of n bytes; the bytes written, or -1. */
static long ref_convert(const char* to, const char* from, const void* in, size_t n, void* out,
                        size_t cap)
{
    /* iconv_open takes the target encoding first and the source second, the order of this
       function's own parameters. */
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1)
        return -1;
    /* iconv advances the pointers and decreases the counts it is given, so it works on copies
       here. The cast drops const because its input parameter isn't const-qualified; the input
       bytes aren't changed. */
    char* src = (char*)in;
    char* dst = (char*)out;
    size_t left = n;
    size_t room = cap;
    const size_t rc = iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    /* iconv's own result counts irreversible conversions, not bytes, so the length comes from the
       room used up: cap 128 with 118 left gives 10. Unconvertible input, an incomplete sequence
       and too small an output buffer give -1. */
    return rc == (size_t)-1 ? -1 : (long)(cap - room);
}

/* UTF-16 in machine order (this program runs little-endian) of UTF-8,
   with a zero unit after it; the byte length without it. */
static long utf16_of(const char* utf8, uint16_t* out, size_t cap_bytes)
{
    /* Two bytes of the capacity are held back so that the zero unit fits even when the text fills
       the rest. When the conversion fails, that unit isn't written. */
    const long n = ref_convert("UTF-16LE", "UTF-8", utf8, strlen(utf8), out, cap_bytes - 2);
    /* n counts bytes while out is indexed in 16-bit units, hence the halving: "abc" gives n = 6
       and the zero goes into out[3]. */
    if (n >= 0)
        out[n / 2] = 0;
    return n;
}

/* Ties the number the library knows a code page by to the name iconv knows it by, so that both can
   convert the same sample. */
struct code_page {
    int32_t id;
    const char* iconv_name;
    const char* sample; /* UTF-8 text the code page holds */
};

/* The samples mix one-byte and multibyte characters, so byte, unit and character counts differ.
   The GBK one has 7 characters: 14 bytes in UTF-16 and 10 in GBK. A new sample must fit the 64
   units and 128 narrow bytes of attribute_round_trip. */
static const struct code_page kPages[] = {
    /* A character outside the basic plane is a surrogate pair in UTF-16
       and one four-byte character in UTF-8 and GB18030. */
    {1, "UTF-8", "na\xC3\xAFve \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 \xE2\x82\xAC"},
    {2, "GBK", "\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D abc"},
    {10, "GB18030", "\xE4\xB8\xAD \xF0\xA0\x80\x80 \xE2\x82\xAC"},
    {6, "EUC-KR", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 1"},
};

static zhcon new_con(zhenv* env, int32_t code)
{
    zhcon con = NULL;
    if (zpi_alloc_env(env) != ZSQL_SUCCESS)
        return NULL;
    /* The code page is an integer passed in the pointer argument itself, widened through intptr_t
       to pointer size. It is set on the environment before the connection is allocated from it. */
    zpi_set_env_attr(*env, ZSQL_ATTR_LOCAL_CODE, (zpointer)(intptr_t)code, 0);
    if (zpi_alloc_con(*env, &con) != ZSQL_SUCCESS)
        return NULL;
    return con;
}

static void free_con(zhenv env, zhcon con)
{
    /* Reverse order of new_con: the connection goes before the environment it was allocated from. */
    zpi_free_con(con);
    zpi_free_env(env);
}

/* A text attribute set in UTF-16 reads back as iconv's form in the code
   page, and whole in UTF-16; short buffers cut at whole characters. */
static void attribute_round_trip(const struct code_page* p)
{
    zhenv env = NULL;
    zhcon con = new_con(&env, p->id);
    CHECK(con != NULL, "no connection for code page %d", p->id);
    if (con == NULL)
        return;
    uint16_t w[64];
    const long wlen = utf16_of(p->sample, w, sizeof w);
    w[wlen / 2] = 0;
    char want[128];
    /* The reference is made from the UTF-16 units, not from the UTF-8 sample, so iconv and the
       library start from the same input. */
    const long nlen = ref_convert(p->iconv_name, "UTF-16LE", w, (size_t)wlen, want, sizeof want);
    CHECK(nlen > 0, "iconv to %s", p->iconv_name);

    /* The first pass gives the length in bytes, the second lets the library find the zero unit.
       Both must store the same value. */
    for (int nts = 0; nts < 2; ++nts) {
        CHECK(zpi_set_con_attrW(con, ZSQL_ATTR_APP_NAME, w, nts ? ZSQL_NTS : (szint4)wlen) == 0,
              "set %d nts %d", p->id, nts);
        char narrow[128] = {0};
        /* Starts at a value no length can have, so a call that leaves it alone fails the
           comparison below. */
        szint4 got = -1;
        CHECK(zpi_get_con_attr(con, ZSQL_ATTR_APP_NAME, narrow, sizeof narrow, &got) == 0, "get narrow");
        CHECK(got == nlen && memcmp(narrow, want, (size_t)nlen) == 0,
              "code page %d: the narrow value is iconv's (%d bytes, want %ld)", p->id, got, nlen);
    }
    /* An odd length drops its last byte: the last character goes. */
    CHECK(zpi_set_con_attrW(con, ZSQL_ATTR_APP_NAME, w, (szint4)wlen - 1) == 0, "odd length");
    uint16_t back[64];
    szint4 blen = -1;
    CHECK(zpi_get_con_attrW(con, ZSQL_ATTR_APP_NAME, back, sizeof back, &blen) == 0, "get W");
    /* One unit less when the last character is a single unit, two less when it is a surrogate pair
       that must go whole. For the GBK sample, 13 of 14 bytes are passed and 12 come back. */
    CHECK(blen == wlen - 2 || blen == wlen - 4, "odd length read back as %d of %ld", blen, wlen);
    /* The odd-length call left a shortened value behind; the whole text is set again because the
       checks below compare with all of w. */
    zpi_set_con_attrW(con, ZSQL_ATTR_APP_NAME, w, ZSQL_NTS);

    /* The fill makes an untouched unit read 0xABAB, so a zero after the text proves that the call
       wrote the terminator. */
    memset(back, 0xAB, sizeof back);
    CHECK(zpi_get_con_attrW(con, ZSQL_ATTR_APP_NAME, back, sizeof back, &blen) == 0, "get W");
    CHECK(blen == wlen && memcmp(back, w, (size_t)wlen) == 0 && back[wlen / 2] == 0,
          "code page %d: UTF-16 back whole (%d of %ld)", p->id, blen, wlen);

    /* Two bytes: the terminator alone, the full length, warning 70004. */
    memset(back, 0xAB, sizeof back);
    CHECK(zpi_get_con_attrW(con, ZSQL_ATTR_APP_NAME, back, 2, &blen) == 1, "two-byte buffer answers 1");
    /* The second unit still holding the fill shows that nothing was written past the two bytes.
       The length reported is that of the whole value, which tells a caller how large a buffer to
       bring. */
    CHECK(back[0] == 0 && back[1] == 0xABAB && blen == wlen, "two bytes: terminator only");
    szint4 code = 0;
    uint16_t msg[256];
    szint2 mlen = 0;
    CHECK(zpi_get_diag_recW(ZSQL_HANDLE_DBC, con, 1, &code, msg, sizeof msg, &mlen) == 0 && code == 70004,
          "warning 70004 (%d)", code);

    /* Every cut keeps whole characters: the text written is a prefix of
       the value, and a surrogate pair is never split. */
    for (szint4 size = 3; size < wlen + 2; ++size) {
        memset(back, 0xAB, sizeof back);
        /* The value needs wlen + 2 bytes with its terminator, so sizes up to wlen + 1 must be cut.
           The 26-byte UTF-8 sample is tried with 3 to 27 bytes, odd sizes included. */
        const zreturn rc = zpi_get_con_attrW(con, ZSQL_ATTR_APP_NAME, back, size, &blen);
        CHECK(rc == 1, "size %d answers 1 (%d)", size, rc);
        size_t units = 0;
        /* The samples hold no zero unit and the fill isn't zero, so the first zero is the
           terminator, and its index is the number of units kept. */
        while (back[units] != 0)
            ++units;
        /* Text and terminator together must stay within the size: with 7 bytes, two units and the
           terminator take 6 and the odd byte is left over. */
        CHECK(units * 2 + 2 <= (size_t)size && memcmp(back, w, units * 2) == 0, "size %d: a prefix", size);
        /* 0xD800 to 0xDBFF are the high surrogates. In the UTF-8 sample the pair starts at index
           9, so a 22-byte buffer has room for ten units but must return nine. The test for zero
           units keeps the index from going below 0. */
        CHECK(units == 0 || back[units - 1] < 0xD800 || back[units - 1] > 0xDBFF,
              "size %d: no lone high surrogate", size);
    }
    free_con(env, con);
}

/* Parameter names: set in UTF-16, read back by field and by record; a
   cut record name answers 1 with warning 70004. */
static void descriptor_names(const char* server, const char* user, const char* password)
{
    zhenv env = NULL;
    /* Code page 2 is GBK, as in kPages. */
    zhcon con = new_con(&env, 2);
    CHECK(zpi_login(con, (szbyte*)server, (szbyte*)user, (szbyte*)password) == 0, "login");
    zhstmt stmt = NULL;
    CHECK(zpi_alloc_stmt(con, &stmt) == 0, "statement");
    zhdesc desc = NULL;
    /* The descriptor is obtained from the statement rather than allocated, so the cleanup below
       frees just the statement and has no separate step for it. */
    CHECK(zpi_get_stmt_attr(stmt, ZSQL_ATTR_IMP_PARAM_DESC, &desc, sizeof desc, NULL) == 0, "parameter descriptor");
    uint16_t w[16];
    const long wlen = utf16_of("\xE5\x90\x8D\xE5\xAD\x97x", w, sizeof w);
    const zreturn set_rc = zpi_set_desc_fieldW(desc, 1, ZSQL_DESC_NAME, w, (szint4)wlen);
    /* The diagnostic record is read before another call on the descriptor can replace it, and
       CHECK(0, ...) counts the failure with the code and text in the message. */
    if (set_rc != 0) {
        szint4 c = 0;
        char t[256] = {0};
        szint2 l = 0;
        zpi_get_diag_rec(ZSQL_HANDLE_DESC, desc, 1, &c, t, sizeof t, &l);
        CHECK(0, "set name: %d %d %s", set_rc, c, t);
    }
    uint16_t back[16];
    szint4 blen = 0;
    /* Lengths come back in bytes: the three-character name is 6. The record call below reports the
       same number through a 16-bit length. */
    CHECK(zpi_get_desc_fieldW(desc, 1, ZSQL_DESC_NAME, back, sizeof back, &blen) == 0 && blen == wlen &&
              memcmp(back, w, (size_t)wlen) == 0,
          "name by field (%d)", blen);
    szint2 rlen = 0;
    CHECK(zpi_get_desc_recW(desc, 1, back, sizeof back, &rlen, NULL, NULL, NULL, NULL, NULL, NULL) == 0 &&
              rlen == wlen && memcmp(back, w, (size_t)wlen) == 0,
          "name by record (%d)", rlen);
    memset(back, 0xAB, sizeof back);
    /* Five bytes hold one unit and the terminator, with one byte left over. The name is cut to its
       first character while the length still says 6. */
    CHECK(zpi_get_desc_recW(desc, 1, back, 5, &rlen, NULL, NULL, NULL, NULL, NULL, NULL) == 1 && back[0] == w[0] &&
              back[1] == 0 && rlen == wlen,
          "cut record name");
    szint4 code = 0;
    char text[128];
    szint2 tlen = 0;
    CHECK(zpi_get_diag_rec(ZSQL_HANDLE_DESC, desc, 1, &code, text, sizeof text, &tlen) == 0 && code == 70004,
          "warning on the descriptor (%d)", code);
    zpi_free_stmt(stmt);
    zpi_logout(con);
    free_con(env, con);
}

/* Cursor names set in UTF-16 on a GBK connection reach the server as
   iconv's GBK form, read back whole in UTF-16, and cut with warning
   70004; empty names are the twin's refusal. */
static void cursor_names(const char* server, const char* user, const char* password)
{
    zhenv env = NULL;
    zhcon con = new_con(&env, 2);
    CHECK(zpi_login(con, (szbyte*)server, (szbyte*)user, (szbyte*)password) == 0, "login");
    zhstmt stmt = NULL;
    CHECK(zpi_alloc_stmt(con, &stmt) == 0, "statement");
    uint16_t w[32];
    const long wlen = utf16_of("C\xE6\xB8\xB8\xE6\xA0\x87_1", w, sizeof w);
    char want[32];
    /* The five characters are 10 bytes in UTF-16 and 7 in GBK: three ASCII characters of one byte
       and two Chinese ones of two. */
    const long nlen = ref_convert("GBK", "UTF-16LE", w, (size_t)wlen, want, sizeof want);
    CHECK(zpi_set_cursor_nameW(stmt, w, ZSQL_NTS) == 0, "set cursor name");
    char narrow[64] = {0};
    szint2 got = 0;
    /* Reading through the narrow call shows the name as converted to the connection's code page,
       apart from the conversion back that the wide call adds. */
    CHECK(zpi_get_cursor_name(stmt, narrow, sizeof narrow, &got) == 0 && got == nlen &&
              memcmp(narrow, want, (size_t)nlen) == 0,
          "the name in GBK is iconv's (%d of %ld)", got, nlen);
    uint16_t back[32];
    memset(back, 0xAB, sizeof back);
    CHECK(zpi_get_cursor_nameW(stmt, back, sizeof back, &got) == 0 && got == wlen &&
              memcmp(back, w, (size_t)wlen) == 0 && back[wlen / 2] == 0,
          "the name back in UTF-16 (%d of %ld)", got, wlen);
    memset(back, 0xAB, sizeof back);
    /* Six bytes are two units and the terminator. The length is still the full 10. */
    CHECK(zpi_get_cursor_nameW(stmt, back, 6, &got) == 1 && back[0] == w[0] && back[1] == w[1] && back[2] == 0 &&
              got == wlen,
          "a cut name: two units, the full length");
    szint4 code = 0;
    char text[128];
    szint2 tlen = 0;
    CHECK(zpi_get_diag_rec(ZSQL_HANDLE_STMT, stmt, 1, &code, text, sizeof text, &tlen) == 0 && code == 70004,
          "warning 70004 (%d)", code);
    /* The same name given by its byte length collides with itself. */
    CHECK(zpi_set_cursor_nameW(stmt, w, (szint2)wlen) == -1, "the same name again");
    zpi_get_diag_rec(ZSQL_HANDLE_STMT, stmt, 1, &code, text, sizeof text, &tlen);
    CHECK(code == -70072, "a name in use: -70072 (%d)", code);
    /* A null pointer is refused even with ZSQL_NTS, and with a different code from the name in use
       above. */
    CHECK(zpi_set_cursor_nameW(stmt, NULL, ZSQL_NTS) == -1, "no name");
    zpi_get_diag_rec(ZSQL_HANDLE_STMT, stmt, 1, &code, text, sizeof text, &tlen);
    CHECK(code == -70023, "no name: -70023 (%d)", code);
    zpi_free_stmt(stmt);
    zpi_logout(con);
    free_con(env, con);
}

/* A code page without UTF-16 conversion: text calls fail measuring. */
static void no_converter(void)
{
    zhenv env = NULL;
    zhcon con = new_con(&env, 3); /* BIG5 */
    uint16_t w[8];
    const long wlen = utf16_of("abc", w, sizeof w);
    /* The attribute is set without a login, so this test needs no server. Even plain ASCII text
       must fail, since the missing conversion is what counts and not the characters. */
    CHECK(zpi_set_con_attrW(con, ZSQL_ATTR_APP_NAME, w, (szint4)wlen) == -1, "BIG5 set fails");
    szint4 code = 0;
    char text[128];
    szint2 tlen = 0;
    CHECK(zpi_get_diag_rec(ZSQL_HANDLE_DBC, con, 1, &code, text, sizeof text, &tlen) == 0 && code == -70023,
          "BIG5: -70023 (%d)", code);
    uint16_t srv[8];
    utf16_of("x", srv, sizeof srv);
    srv[1] = 0;
    /* One short text serves as server, user and password, because the call is expected to fail on
       converting its arguments. */
    CHECK(zpi_loginW(con, srv, srv, srv) == -1, "BIG5 login fails before the twin");
    free_con(env, con);
}

/* SQL in UTF-16 past 1,024 bytes, column names and values back in UTF-16
   on a UTF-8 and a GBK connection. */
static void statements(const char* server, const char* user, const char* password, int32_t code)
{
    zhenv env = NULL;
    zhcon con = new_con(&env, code);
    uint16_t ws[64], wu[64], wp[64];
    ws[utf16_of(server, ws, sizeof ws - 2) / 2] = 0;
    wu[utf16_of(user, wu, sizeof wu - 2) / 2] = 0;
    wp[utf16_of(password, wp, sizeof wp - 2) / 2] = 0;
    /* The refused call is followed by a good login on the same connection, so a refusal must leave
       the handle usable. */
    CHECK(zpi_loginW(con, ws, wu, NULL) != 0, "a null password is refused");
    CHECK(zpi_loginW(con, ws, wu, wp) == 0, "loginW code page %d", code);
    zhstmt stmt = NULL;
    CHECK(zpi_alloc_stmt(con, &stmt) == 0, "statement");

    char table[64];
    /* The code page number is part of the table name, so the two runs don't share a table. Rows
       left by an earlier run do no harm: each insert here stores the same text, so the first row
       fetched has the expected value. */
    snprintf(table, sizeof table, "CREATE TABLE IF NOT EXISTS w%d(v VARCHAR(2000))", code);
    uint16_t sql[2048];
    utf16_of(table, sql, sizeof sql);
    if (zpi_exec_directW(stmt, sql, ZSQL_NTS) != 0) {
        szint4 c = 0;
        char t[256] = {0};
        szint2 l = 0;
        zpi_get_diag_rec(ZSQL_HANDLE_STMT, stmt, 1, &c, t, sizeof t, &l);
        CHECK(0, "create: %d %s", c, t);
    }
    /* The text is valid and has a terminator, but an explicit length of 0 must be taken as given
       and not as ZSQL_NTS. */
    CHECK(zpi_exec_directW(stmt, sql, 0) == -1, "length 0 fails with -70047");
    szint4 rc_code = 0;
    char text[256];
    szint2 tlen = 0;
    zpi_get_diag_rec(ZSQL_HANDLE_STMT, stmt, 1, &rc_code, text, sizeof text, &tlen);
    CHECK(rc_code == -70047, "length 0: %d", rc_code);

    /* 400 Chinese characters: 1,200 bytes of UTF-8, above the fixed buffer. */
    static char big[4096];
    char* at = big;
    at += sprintf(at, "INSERT INTO w%d VALUES ('", code);
    for (int i = 0; i < 400; ++i) {
        memcpy(at, "\xE4\xB8\xAD", 3);
        at += 3;
    }
    strcpy(at, "')");
    static uint16_t wbig[4096];
    /* The statement is 426 units, or 852 bytes of UTF-16. Converted, it takes 1,226 bytes in UTF-8
       but 826 in GBK, so the run with code page 1 is the one that passes 1,024 bytes after
       conversion. */
    const long wbig_len = utf16_of(big, wbig, sizeof wbig);
    /* The two start values differ, so if neither attribute call writes its result the comparison
       fails instead of passing by accident. */
    szint4 charset_before = -1, charset_after = -2;
    zpi_get_stmt_attr(stmt, ZSQL_ATTR_SQL_CHARSET, &charset_before, sizeof charset_before, NULL);
    CHECK(zpi_exec_directW(stmt, wbig, (szint4)wbig_len) == 0, "long insert");
    zpi_get_stmt_attr(stmt, ZSQL_ATTR_SQL_CHARSET, &charset_after, sizeof charset_after, NULL);
    CHECK(charset_before == charset_after, "SQL character set put back (%d, %d)", charset_before, charset_after);

    /* The alias is one Chinese character, U+5217, which lets the name and label checks below
       compare a single unit. */
    snprintf(table, sizeof table, "SELECT v AS \"\xE5\x88\x97\" FROM w%d", code);
    utf16_of(table, sql, sizeof sql);
    sql[utf16_of(table, sql, sizeof sql) / 2] = 0;
    CHECK(zpi_prepareW(stmt, sql, ZSQL_NTS) == 0, "prepareW");
    CHECK(zpi_exec(stmt) == 0, "exec");
    uint16_t name[8];
    szint2 nlen = 0;
    CHECK(zpi_desc_columnW(stmt, 1, name, sizeof name, &nlen, NULL, NULL, NULL, NULL) == 0, "desc_columnW");
    CHECK(nlen == 2 && name[0] == 0x5217 && name[1] == 0, "column name in UTF-16 (%d)", nlen);
    /* Two bytes leave room for the terminator alone, so even a one-character name is cut. */
    CHECK(zpi_desc_columnW(stmt, 1, name, 2, &nlen, NULL, NULL, NULL, NULL) == 1, "cut name answers 1");
    uint16_t label[8];
    szint2 llen = 0;
    CHECK(zpi_col_attrW(stmt, 1, ZSQL_DESC_LABEL, label, sizeof label, &llen, NULL) == 0 && llen == 2 &&
              label[0] == 0x5217,
          "label in UTF-16");
    CHECK(zpi_fetch(stmt, NULL) == 0, "fetch");
    static uint16_t value[1024];
    slength ind = 0;
    /* With the wide call ZSQL_C_NCHAR delivers UTF-16; supplementary uses the same type with the
       narrow call and gets the connection's own bytes. */
    CHECK(zpi_get_dataW(stmt, 1, ZSQL_C_NCHAR, value, sizeof value, &ind) == 0, "get_dataW");
    /* 400 characters of one unit each are 800 bytes. The loop compares units only if the length is
       right and stops at the first difference. */
    int same = ind == 800;
    for (int i = 0; same && i < 400; ++i)
        same = value[i] == 0x4E2D;
    CHECK(same, "the 400 characters come back as UTF-16 (%lld bytes)", (long long)ind);
    /* The cursor is closed before the same statement handle runs the next SQL. */
    zpi_close_cursor(stmt);

    /* A failing statement: the diagnostic text in UTF-16 is iconv's form
       of the narrow one, field and record agree, nothing is removed. */
    utf16_of("SELECT * FROM no_such_table", sql, sizeof sql);
    sql[utf16_of("SELECT * FROM no_such_table", sql, sizeof sql) / 2] = 0;
    CHECK(zpi_exec_directW(stmt, sql, ZSQL_NTS) == -1, "bad table");
    szint4 ncode = 0;
    char narrow[512];
    szint2 narrow_len = 0;
    CHECK(zpi_get_diag_rec(ZSQL_HANDLE_STMT, stmt, 1, &ncode, narrow, sizeof narrow, &narrow_len) == 0, "rec");
    uint16_t wmsg[512];
    szint2 wmsg_len = 0;
    szint4 wcode = 0;
    CHECK(zpi_get_diag_recW(ZSQL_HANDLE_STMT, stmt, 1, &wcode, wmsg, sizeof wmsg, &wmsg_len) == 0, "recW");
    uint16_t ref[512];
    /* Indexed by code page number, so the positions must match the ids in kPages: 1, 2, 6 and 10. */
    const char* names[] = {"", "UTF-8", "GBK", "", "", "", "EUC-KR", "", "", "", "GB18030"};
    /* The expected text is built from the narrow message the library has just returned, so the
       check doesn't depend on the server's wording. */
    const long rlen = ref_convert("UTF-16LE", names[code], narrow, (size_t)narrow_len, ref, sizeof ref);
    CHECK(wcode == ncode && wmsg_len == rlen && memcmp(wmsg, ref, (size_t)rlen) == 0, "message text as iconv's");
    uint16_t field[512];
    slength flen = 0;
    CHECK(zpi_get_diag_fieldW(ZSQL_HANDLE_STMT, stmt, 1, ZSQL_DIAG_MESSAGE_TEXT, field, sizeof field, &flen) == 0 &&
              flen == wmsg_len && memcmp(field, wmsg, (size_t)flen) == 0,
          "field and record agree");
    uint16_t tiny[4];
    /* Eight bytes hold three units and the terminator, so the message is cut. The count below must
       still be 1: a cut while reading diagnostics adds no warning record, unlike a cut attribute
       or name. */
    CHECK(zpi_get_diag_recW(ZSQL_HANDLE_STMT, stmt, 1, &wcode, tiny, sizeof tiny, &wmsg_len) == 1, "cut answers 1");
    szint4 count = 0;
    zpi_get_diag_field(ZSQL_HANDLE_STMT, stmt, 0, ZSQL_DIAG_NUMBER, &count, 0, NULL);
    CHECK(count == 1, "reading added no record (%d)", count);

    zpi_free_stmt(stmt);
    zpi_logout(con);
    free_con(env, con);
}

/* The last record's code on a handle. */
static szint4 last_code(szint2 kind, zhandle h)
{
    /* Stays 0 if the call below writes no code, so a handle without a record doesn't yield a stray
       number. The call asks for record 1. */
    szint4 code = 0;
    char text[256];
    szint2 len = 0;
    zpi_get_diag_rec(kind, h, 1, &code, text, sizeof text, &len);
    return code;
}

/* U+1F600 in SQL goes to the server as its four UTF-8 bytes and comes
   back as the same surrogate pair; a lone surrogate is refused before
   anything is sent. */
static void supplementary(const char* server, const char* user, const char* password)
{
    /* A high surrogate with no low one after it, and a low one alone. */
    const uint16_t lone_high[] = {'S', 'E', 'L', 'E', 'C', 'T', ' ', '\'', 0xD83D, '\'', 0};
    const uint16_t lone_low[] = {'S', 'E', 'L', 'E', 'C', 'T', ' ', '\'', 0xDE00, 'x', '\'', 0};
    /* Two low surrogates are no pair. */
    const uint16_t two_low[] = {'S', 'E', 'L', 'E', 'C', 'T', ' ', '\'', 0xDC00, 0xDC00, '\'', 0};
    zhenv env = NULL;
    zhcon con = new_con(&env, 1);
    /* Refused before login, so the check on surrogates needs no server. The cast drops const to
       fit the parameter type. */
    CHECK(zpi_set_con_attrW(con, ZSQL_ATTR_APP_NAME, (zpointer)lone_low, ZSQL_NTS) == -1, "attribute refused");
    CHECK(last_code(ZSQL_HANDLE_DBC, con) == -70009, "-70009 (%d)", last_code(ZSQL_HANDLE_DBC, con));
    CHECK(zpi_login(con, (szbyte*)server, (szbyte*)user, (szbyte*)password) == 0, "login");
    zhstmt stmt = NULL;
    CHECK(zpi_alloc_stmt(con, &stmt) == 0, "statement");
    uint16_t sql[128];
    /* There is no IF NOT EXISTS here, and the fetches below expect exactly two rows, so the test
       needs a server that has no table smile yet. */
    utf16_of("CREATE TABLE smile(v VARCHAR(20))", sql, sizeof sql);
    CHECK(zpi_exec_directW(stmt, sql, ZSQL_NTS) == 0, "create");
    const long n = utf16_of("INSERT INTO smile VALUES('\xF0\x9F\x98\x80x')", sql, sizeof sql);
    CHECK(n > 0 && zpi_exec_directW(stmt, sql, (szint4)n) == 0, "insert: %d", last_code(ZSQL_HANDLE_STMT, stmt));

    /* A bound UTF-16 value takes the same road. */
    const uint16_t bound[] = {0xD83D, 0xDE00, 'y', 0};
    /* The length is found from the zero unit, although the buffer size passed to the bind counts
       that unit too. The second bind uses the same variable. */
    slength bound_ind = ZSQL_NTS;
    CHECK(zpi_prepare(stmt, (szbyte*)"INSERT INTO smile VALUES(?)") == 0, "prepare");
    CHECK(zpi_bind_param(stmt, 1, ZSQL_PARAM_INPUT, ZSQL_C_WCHAR, ZSQL_VARCHAR, 20, 0, (zpointer)bound,
                         sizeof bound, &bound_ind) == 0,
          "bind");
    CHECK(zpi_exec(stmt) == 0, "insert bound: %d", last_code(ZSQL_HANDLE_STMT, stmt));
    const uint16_t broken[] = {'y', 0xDE00, 0};
    CHECK(zpi_bind_param(stmt, 1, ZSQL_PARAM_INPUT, ZSQL_C_WCHAR, ZSQL_VARCHAR, 20, 0, (zpointer)broken,
                         sizeof broken, &bound_ind) == 0,
          "bind broken");
    /* Binding the broken value succeeds and executing fails, so the text is examined at execution.
       The prepared statement is reused with parameter 1 bound anew. */
    CHECK(zpi_exec(stmt) == -1, "a bound lone surrogate is refused (%d)", last_code(ZSQL_HANDLE_STMT, stmt));

    utf16_of("SELECT v FROM smile", sql, sizeof sql);
    CHECK(zpi_exec_directW(stmt, sql, ZSQL_NTS) == 0, "select");
    CHECK(zpi_fetch(stmt, NULL) == 0, "fetch");
    char narrow[16] = {0};
    slength len = 0;
    CHECK(zpi_get_data(stmt, 1, ZSQL_C_NCHAR, narrow, sizeof narrow, &len) == 0, "get_data");
    /* Four bytes for the character and one for x. Surrogates converted one at a time would give
       three bytes each, 7 in total. */
    CHECK(len == 5 && memcmp(narrow, "\xF0\x9F\x98\x80x", 5) == 0, "stored as four UTF-8 bytes (%lld)",
          (long long)len);
    CHECK(zpi_fetch(stmt, NULL) == 0, "fetch the bound row");
    CHECK(zpi_get_data(stmt, 1, ZSQL_C_NCHAR, narrow, sizeof narrow, &len) == 0, "get_data");
    CHECK(len == 5 && memcmp(narrow, "\xF0\x9F\x98\x80y", 5) == 0, "bound as four UTF-8 bytes (%lld)",
          (long long)len);
    /* Two rows and no third: the refused execution must not have stored even the valid y before
       the bad unit. */
    CHECK(zpi_fetch(stmt, NULL) == ZSQL_NO_DATA, "nothing of the broken value stored");
    zpi_close_cursor(stmt);
    /* sql still holds the SELECT. Running it again starts from the first row, which is now read
       through the wide call. */
    CHECK(zpi_exec_directW(stmt, sql, ZSQL_NTS) == 0, "select again");
    CHECK(zpi_fetch(stmt, NULL) == 0, "fetch again");
    uint16_t wide[8];
    memset(wide, 0xAB, sizeof wide);
    CHECK(zpi_get_dataW(stmt, 1, ZSQL_C_NCHAR, wide, sizeof wide, &len) == 0, "get_dataW");
    /* Three units: the pair and x. The fill set before the call makes the zero in wide[3] proof of
       a written terminator. */
    CHECK(len == 6 && wide[0] == 0xD83D && wide[1] == 0xDE00 && wide[2] == 'x' && wide[3] == 0,
          "back as the pair (%lld: %04X %04X)", (long long)len, wide[0], wide[1]);
    zpi_close_cursor(stmt);

    CHECK(zpi_exec_directW(stmt, (uzint2*)lone_high, ZSQL_NTS) == -1, "a lone high surrogate is refused");
    CHECK(last_code(ZSQL_HANDLE_STMT, stmt) == -70009, "-70009 (%d)", last_code(ZSQL_HANDLE_STMT, stmt));
    CHECK(zpi_prepareW(stmt, (uzint2*)lone_low, ZSQL_NTS) == -1, "a lone low surrogate is refused");
    CHECK(last_code(ZSQL_HANDLE_STMT, stmt) == -70009, "-70009 (%d)", last_code(ZSQL_HANDLE_STMT, stmt));
    /* A check that accepts a unit just because a low surrogate follows it would take these two for
       a pair; the first must be a high one. */
    CHECK(zpi_exec_directW(stmt, (uzint2*)two_low, ZSQL_NTS) == -1, "two low surrogates are refused");
    CHECK(last_code(ZSQL_HANDLE_STMT, stmt) == -70009, "-70009 (%d)", last_code(ZSQL_HANDLE_STMT, stmt));
    zpi_free_stmt(stmt);
    zpi_logout(con);
    free_con(env, con);
}

int main(int argc, char** argv)
{
    /* Status 2 marks wrong usage, apart from 1 for failed checks. */
    if (argc < 4) {
        fprintf(stderr, "usage: wide_test HOST:PORT USER PASSWORD\n");
        return 2;
    }
    /* The attribute tests and no_converter work without logging in. The tests after them use the
       server address and account from the command line. */
    for (size_t i = 0; i < sizeof kPages / sizeof kPages[0]; ++i)
        attribute_round_trip(&kPages[i]);
    no_converter();
    statements(argv[1], argv[2], argv[3], 1);
    statements(argv[1], argv[2], argv[3], 2);
    descriptor_names(argv[1], argv[2], argv[3]);
    cursor_names(argv[1], argv[2], argv[3]);
    supplementary(argv[1], argv[2], argv[3]);
    if (failures != 0) {
        fprintf(stderr, "%d failures\n", failures);
        return 1;
    }
    printf("wide: all passed\n");
    return 0;
}
