/* Login strings: the body grammar, defaults, the role clause, the options word,
   the server options read back from the pass-through text, and the help text
   (its Chinese forms checked through glibc's iconv). */
#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/login_string.h"

namespace {

using Field = std::array<char, UTL_UID_FIELD_SIZE>;

// One parse with all its outputs. `given` starts at -7, a value that no case expects, so a parser
// that left it unset would be noticed.
struct Parse {
    Field user{};
    Field password{};
    Field server{};
    std::unique_ptr<utl_uid_ext> options = std::make_unique<utl_uid_ext>();
    int32_t given = -7;
    std::string text;

    /* Parses a copy of the text; `text` afterwards shows what the caller's
       buffer holds. */
    int32_t run(const std::string& login, int32_t allow_key = 0, int32_t parse_role = 1)
    {
        // The parser gets a writable, terminated copy because it may cut the text in place while
        // it reads a role clause.
        std::vector<char> buffer(login.begin(), login.end());
        buffer.push_back('\0');
        utl_init_uid_ext(options.get());
        // Old content in the outputs shows that the parser overwrites them: for "SYSDBA" the
        // password must come back empty, not "stale".
        std::strcpy(user.data(), "stale");
        std::strcpy(password.data(), "stale");
        std::strcpy(server.data(), "stale");
        const int32_t rc = utl_resolve_userid(buffer.data(), allow_key, parse_role, user.data(),
                                              password.data(), server.data(), options.get(), &given);
        // Read as a C string, so a terminator that the parser leaves inside the buffer shortens
        // `text`. This is how the tests see whether the caller's text was restored.
        text = buffer.data();
        return rc;
    }
};

std::string pass_through(const utl_uid_ext& options)
{
    // Built from the stored length, so a wrong pass_through_len shows up in the comparison.
    return std::string(options.pass_through, options.pass_through_len);
}

TEST(LoginString, BodyAndDefaults)
{
    // Result 3 means that no password was found, while a lone "/" succeeds with user and password
    // empty. A missing server becomes LOCALHOST:5236, and ":5237" alone replaces just the port,
    // but a server given without a port, as in "u@db1", stays as written. Doubled quotes shrink to
    // one in user and password; in the server they stay doubled.
    struct Case {
        const char* login;
        int32_t rc;
        const char* user;
        const char* password;
        const char* server;
        int32_t given;
    } cases[] = {
        {"SYSDBA", 3, "SYSDBA", "", "LOCALHOST:5236", 1},
        {"u/p", 0, "u", "p", "LOCALHOST:5236", 1},
        {"u/p:5237", 0, "u", "p", "LOCALHOST:5237", 1},
        {"u:5237", 3, "u", "", "LOCALHOST:5237", 0},
        {"u/p@db1:5238", 0, "u", "p", "db1:5238", 1},
        {"u/p@[::1]:5236", 0, "u", "p", "[::1]:5236", 1},
        {"u/p@/tmp/zq.sock", 0, "u", "p", "/tmp/zq.sock", 1},
        {"u/p@svc/a:b@c", 0, "u", "p", "svc/a:b@c", 1},
        {"u@db1", 3, "u", "", "db1", 0},
        {"u#{FE_MODE=TRUE}", 3, "u", "", "LOCALHOST:5236", 0},
        {"u/", 3, "u", "", "LOCALHOST:5236", 0},
        {"/", 0, "", "", "LOCALHOST:5236", 1},
        {"/@db1", 0, "", "", "db1", 1},
        {"u/\"p@x\"\"y\"@db1", 0, "u", "p@x\"y", "db1", 1},
        {"\"a/b\"\"c\"/p", 0, "a/b\"c", "p", "LOCALHOST:5236", 1},
        {"u/p@\"db 1\"", 0, "u", "p", "db 1", 1},
        {"u/p@\"a\"\"b\"", 0, "u", "p", "a\"\"b", 1},
        {"u/p:\"1\"", 0, "u", "p", "LOCALHOST:\"1\"", 1},
    };
    // A new Parse for each row brings `given` back to -7, which run() does not do.
    for (const Case& c : cases) {
        Parse parse;
        EXPECT_EQ(parse.run(c.login), c.rc) << c.login;
        EXPECT_STREQ(parse.user.data(), c.user) << c.login;
        EXPECT_STREQ(parse.password.data(), c.password) << c.login;
        EXPECT_STREQ(parse.server.data(), c.server) << c.login;
        EXPECT_EQ(parse.given, c.given) << c.login;
        EXPECT_EQ(parse.text, c.login) << "the caller's text changed";
        EXPECT_EQ(parse.options->role, -1) << c.login;
    }
}

TEST(LoginString, SyntaxErrorsAndLimits)
{
    // 128 bytes is the longest user, password or server accepted; the 129-byte name gives 2 in
    // each of the three places.
    const std::string max_name(128, 'n');
    const std::string long_name(129, 'n');
    /* 128 doubled quotes: 256 bytes inside the quotes, 128 stored. */
    std::string doubled;
    // Each pair stands for one stored quote, so this text is 256 bytes long and fills a 128-byte
    // name exactly. The rows that use it show that the limit counts stored bytes and not written
    // ones.
    for (int i = 0; i < 128; ++i) {
        doubled += "\"\"";
    }
    // Result 1 is a syntax error, 2 a part that is too long or an unknown option. A port may have
    // five characters: "u:12345" gets as far as the missing password (3), "u:123456" is refused
    // with 2. A '#' inside the options is an error even between quotes. In the last row the extra
    // pair makes 129 stored quotes, one too many.
    struct Case {
        std::string login;
        int32_t rc;
    } cases[] = {
        {"", 1},
        {"@db1", 1},
        {":5236", 1},
        {"#{FE_MODE=TRUE}", 1},
        {"/p", 1},
        {"u/p/x", 1},
        {"u@", 1},
        {"u@\"\"", 1},
        {"u:", 1},
        {"u:123456", 2},
        {"u:12345", 3},
        {"\"u", 1},
        {"\"u\"x/p", 1},
        {"u/\"p\"x", 1},
        {"u/p#{FE_MODE=TRUE}#x", 1},
        {"u/p#{SSL_PWD=\"a#b\"}", 1},
        {"u/p#{INET_TYPES=TCP}", 2},
        {"u/p#", 1},
        {max_name + "/p", 0},
        {long_name + "/p", 2},
        {"u/" + long_name, 2},
        {"u/p@" + max_name, 0},
        {"u/p@" + long_name, 2},
        {"\"" + doubled + "\"/p", 0},
        {"\"" + doubled + "n\"/p", 2},
        {"\"" + doubled + "\"\"\"/p", 2},
    };
    for (const Case& c : cases) {
        Parse parse;
        EXPECT_EQ(parse.run(c.login), c.rc) << c.login;
    }
    Parse parse;
    ASSERT_EQ(parse.run("\"" + doubled + "\"/p"), 0);
    EXPECT_EQ(std::string(parse.user.data()), std::string(128, '"'));
}

TEST(LoginString, RoleClause)
{
    // Roles are numbered 1 to 5 in the order sysdba, syssso, sysauditor, auto, users, and -1 means
    // none. Several blanks may stand before and inside the clause, but one after the role name is
    // an error. In the last row the role is already stored when the empty body fails, hence result
    // 1 together with role 1.
    struct Case {
        const char* login;
        int32_t rc;
        int16_t role;
        const char* server;
    } cases[] = {
        {"u/p@db1:5236 as sysdba", 0, 1, "db1:5236"},
        {"u/p@db1 AS   SysSso", 0, 2, "db1"},
        {"u/p  aS  SYSAUDITOR", 0, 3, "LOCALHOST:5236"},
        {"/ as auto", 0, 4, "LOCALHOST:5236"},
        {"u/p as users", 0, 5, "LOCALHOST:5236"},
        {"u/p@\"db 1\" as sysdba", 0, 1, "db 1"},
        {"u/p as sysdba ", 1, -1, ""},
        {"u/p as sysdba x", 1, -1, ""},
        {"u/p as", 1, -1, ""},
        {"u/p as ", 1, -1, ""},
        {"u/p is sysdba", 1, -1, ""},
        {"u/p ass sysdba", 1, -1, ""},
        {"u/p as boss", 1, -1, ""},
        {" as sysdba", 1, 1, ""},
    };
    for (const Case& c : cases) {
        Parse parse;
        EXPECT_EQ(parse.run(c.login), c.rc) << c.login;
        EXPECT_EQ(parse.options->role, c.role) << c.login;
        // The parser ends the body at the blank before the clause by writing into the buffer. It
        // has to undo this on failure as well as on success, so the check covers the refused rows
        // too.
        EXPECT_EQ(parse.text, c.login) << "the blank was not put back";
        if (c.rc == 0) {
            // On failure the server is not compared; the empty strings in those rows are only
            // fillers.
            EXPECT_STREQ(parse.server.data(), c.server) << c.login;
        }
    }

    /* Trailing blanks without a clause end the body where they begin. */
    Parse parse;
    EXPECT_EQ(parse.run("u/p   "), 0);
    EXPECT_STREQ(parse.password.data(), "p");
    // Unlike a cut before a role clause, this one stays: the caller's buffer ends after "u/p".
    EXPECT_EQ(parse.text, "u/p");

    /* Without role parsing the blank belongs to the password. */
    EXPECT_EQ(parse.run("u/p as sysdba", 0, 0), 0);
    EXPECT_STREQ(parse.password.data(), "p as sysdba");
    EXPECT_EQ(parse.options->role, -1);
}

TEST(LoginString, RoleClauseDirect)
{
    // The blanks at offsets 4 and 8 lie inside the quotes, and the doubled quote at 6 and 7 does
    // not close them. The first blank that counts is at 11, just after the closing quote.
    char text[] = "u/\"a b\"\" c\" as SYSDBA";
    char* blank = nullptr;
    int16_t role = -1;
    ASSERT_EQ(utl_resolve_userid_osauth_type(text, &blank, &role), 0);
    EXPECT_EQ(role, 1);
    // At this level the cut is left in place and the blank's address is handed out, so the caller
    // can put the blank back once the body has been read.
    ASSERT_EQ(blank, text + 11);
    EXPECT_STREQ(text, "u/\"a b\"\" c\"");

    // A keyword other than AS, or none, is no error here: the result is 0 and the role -1. AS with
    // an unknown, empty or null role gives 2. Names must match in full, so "user" is not "users".
    // A whole login such as "u/p is sysdba" is still refused, as the RoleClause test shows.
    struct Case {
        const char* keyword;
        const char* role_text;
        int32_t rc;
        int16_t role;
    } cases[] = {
        {"as", "sysdba", 0, 1}, {"AS", "SysSso", 0, 2}, {"As", "sysauditor", 0, 3},
        {"aS", "AUTO", 0, 4},   {"AS", "users", 0, 5},  {"AS", "user", 2, -1},
        {"AS", "", 2, -1},      {"AS", nullptr, 2, -1}, {"ASX", "sysdba", 0, -1},
        {"IS", "sysdba", 0, -1}, {nullptr, "sysdba", 0, -1},
    };
    for (const Case& c : cases) {
        // Starts at a value outside the table, so the rows expecting -1 prove that the function
        // writes the role even when it finds none.
        int16_t out = 9;
        EXPECT_EQ(utl_resolve_osauth_type(c.keyword, c.role_text, &out), c.rc)
            << (c.keyword ? c.keyword : "(null)") << " " << (c.role_text ? c.role_text : "(null)");
        EXPECT_EQ(out, c.role);
    }
}

TEST(LoginString, UseridKey)
{
    Parse parse;
    EXPECT_EQ(parse.run("userid=u/p@db1", 1), 0);
    EXPECT_STREQ(parse.user.data(), "u");
    EXPECT_STREQ(parse.server.data(), "db1");
    EXPECT_EQ(parse.text, "userid=u/p@db1");

    // The key alone leaves an empty body, which is a syntax error. A longer word such as USERIDX
    // is not the key, and with allow_key 0 neither is USERID; in both cases the text up to the
    // slash becomes the user name.
    EXPECT_EQ(parse.run("USERID=", 1), 1);
    EXPECT_EQ(parse.run("USERIDX=u/p", 1), 0);
    EXPECT_STREQ(parse.user.data(), "USERIDX=u");
    EXPECT_EQ(parse.run("USERID=u/p", 0), 0);
    EXPECT_STREQ(parse.user.data(), "USERID=u");
}

TEST(LoginString, LastStateOfLowParse)
{
    // The state tells which part of the login was read last. A missing password is accepted at
    // this level: "u" gives 0 here but 3 through utl_resolve_userid.
    struct Case {
        const char* login;
        utl_uid_state state;
    } cases[] = {
        {"u", UTL_UID_STATE_USER},          {"u/p", UTL_UID_STATE_PASSWORD},
        {"u@db", UTL_UID_STATE_SERVER},      {"u:1", UTL_UID_STATE_PORT},
        {"u#{U=1}", UTL_UID_STATE_OPTIONS},
    };
    for (const Case& c : cases) {
        Field user, password, server;
        auto options = std::make_unique<utl_uid_ext>();
        utl_init_uid_ext(options.get());
        // Preset to a state that no row expects, so the parser has to store one.
        utl_uid_state state = UTL_UID_STATE_END;
        EXPECT_EQ(utl_resolve_userid_low(c.login, user.data(), password.data(), server.data(),
                                         options.get(), &state),
                  0)
            << c.login;
        EXPECT_EQ(state, c.state) << c.login;
    }
    /* No defaults at this level: the server stays empty. */
    Field user, password, server;
    std::strcpy(server.data(), "stale");
    // The options and state pointers may be null when the caller does not need them.
    EXPECT_EQ(utl_resolve_userid_low("u", user.data(), password.data(), server.data(), nullptr, nullptr), 0);
    EXPECT_STREQ(server.data(), "");
}

// Options are reset once per test, not per call: resolve() adds to what earlier calls left. Tests
// that need a clean start call utl_init_uid_ext themselves.
class OptionsWord : public ::testing::Test {
protected:
    void SetUp() override { utl_init_uid_ext(options.get()); }

    int32_t resolve(const std::string& word)
    {
        // The word is passed as pointer and length, with its braces, which are part of the grammar
        // being checked.
        return utl_resolve_uid_ext(word.data(), static_cast<uint32_t>(word.size()), options.get());
    }

    std::unique_ptr<utl_uid_ext> options = std::make_unique<utl_uid_ext>();
};

TEST_F(OptionsWord, ParsedOptions)
{
    ASSERT_EQ(resolve("{INET_TYPE=udp,FE_MODE=true}"), 0);
    EXPECT_EQ(options->inet_type, 1);
    EXPECT_EQ(options->fe_mode, 1);
    // Options that are not named keep their preset value, -1 for the MPP type, and parsed options
    // leave nothing in the pass-through text.
    EXPECT_EQ(options->mpp_type, -1);
    EXPECT_EQ(options->pass_through_len, 0u);

    // Option names and the fixed choices are matched in any letter case. The PIN is unquoted while
    // it is stored, so "1""2" becomes 1"2.
    ASSERT_EQ(resolve("{mpp_type=Local,inet_type=UNIXSOCKET,Fe_Mode=FALSE,ukey_name=k1,"
                      "UKEY_PIN=\"1\"\"2\",USER_NEW_PWD=n,SHAKE_CRYPTO=s,SSL_PATH=/ssl/x,SSL_PWD=w}"),
              0);
    EXPECT_EQ(options->mpp_type, 1);
    EXPECT_EQ(options->inet_type, 4);
    EXPECT_EQ(options->fe_mode, 0);
    EXPECT_STREQ(options->ukey_name, "k1");
    EXPECT_STREQ(options->ukey_pin, "1\"2");
    EXPECT_STREQ(options->user_new_pwd, "n");
    EXPECT_STREQ(options->shake_crypto, "s");
    EXPECT_STREQ(options->ssl_path, "/ssl/x");
    EXPECT_STREQ(options->ssl_pwd, "w");

    struct Case {
        const char* word;
        int16_t inet;
    } transports[] = {{"{INET_TYPE=tcp}", 0}, {"{INET_TYPE=IPC}", 2}, {"{INET_TYPE=rdma}", 3}};
    // There is no reset between the rows; each word must overwrite the transport set by the one
    // before.
    for (const Case& c : transports) {
        ASSERT_EQ(resolve(c.word), 0) << c.word;
        EXPECT_EQ(options->inet_type, c.inet) << c.word;
    }
}

TEST_F(OptionsWord, PassedOnOptions)
{
    ASSERT_EQ(resolve("{SCHEMA=S1,U=x}"), 0);
    // These options are kept as text for the server, without the outer braces, and the parsed
    // fields keep their presets.
    EXPECT_EQ(pass_through(*options), "SCHEMA=S1,U=x");
    EXPECT_EQ(options->mpp_type, -1);
    EXPECT_EQ(options->inet_type, -1);
    EXPECT_EQ(options->role, -1);
    EXPECT_EQ(options->fe_mode, 0);

    // A second word is appended after a comma. The comma inside {a,b} does not split the item, and
    // the name stays in the letter case it was typed in.
    ASSERT_EQ(resolve("{proxy_client={a,b},GWDSN=g,PARSE_TYPE=1}"), 0);
    EXPECT_EQ(pass_through(*options), "SCHEMA=S1,U=x,proxy_client={a,b},GWDSN=g,PARSE_TYPE=1");

    /* The text is bounded: an item that would pass 32,767 bytes is refused. */
    utl_init_uid_ext(options.get());
    const std::string item = "U=" + std::string(998, 'v');  // 1,000 bytes
    std::string word = "{";
    // 32 items of 1,000 bytes and 32 commas make 32,032 bytes; "SCHEMA=" with 728 letters adds
    // 735, which gives exactly 32,767.
    for (int i = 0; i < 32; ++i) {
        word += item + ",";
    }
    word += std::string("SCHEMA=") + std::string(728, 's') + "}";
    ASSERT_EQ(resolve(word), 0);
    EXPECT_EQ(options->pass_through_len, 32767u);
    // Even the shortest further item no longer fits. The refusal must not leave part of it behind,
    // so the length is checked again.
    EXPECT_EQ(resolve("{U=1}"), 1);
    EXPECT_EQ(options->pass_through_len, 32767u);
}

TEST_F(OptionsWord, RefusedWords)
{
    const std::string q256(256, 'q');
    // Result 1 means a malformed word: missing brace, missing '=', empty value or open quote.
    // Result 2 means an unknown name, a value outside the choices or one that is too long. Where
    // quotes are removed the limit applies to the stored text, so 1,024 quote characters fit
    // SSL_PWD as 512, while 1,026 do not. After an empty item nothing more is read, which is why
    // the bad FE_MODE behind it does no harm.
    struct Case {
        std::string word;
        int32_t rc;
    } cases[] = {
        {"{INET_TYPES=TCP}", 2},
        {"{INET_TYPE=}", 1},
        {"{INET_TYPE=SCTP}", 2},
        {"{MPP_TYPE=ALL}", 2},
        {"{FE_MODE=yes}", 2},
        {"{FE_MODE}", 1},
        {"{=TCP}", 2},
        {"{}", 1},
        {"{x}", 1},
        {"INET_TYPE=TCP", 1},
        {"{INET_TYPE=TCP", 1},
        {"{SSL_PWD=\"}", 1},
        {"{SSL_PWD=\"abc}", 1},
        {"{SSL_PATH=" + q256 + "}", 0},
        {"{SSL_PATH=" + q256 + "q}", 2},
        {"{UKEY_NAME=" + std::string(128, 'k') + "}", 0},
        {"{UKEY_NAME=" + std::string(129, 'k') + "}", 2},
        {"{UKEY_NAME=\"k\"}", 0},
        {"{SHAKE_CRYPTO=" + std::string(129, 'k') + "}", 2},
        {"{SSL_PATH=\"" + q256 + "\"}", 0},
        {"{SSL_PATH=\"" + q256 + "q\"}", 2},
        /* 512 bytes inside the quotes, 256 stored. */
        {"{SSL_PATH=\"" + std::string(512, '"') + "\"}", 0},
        {"{SSL_PATH=\"" + std::string(514, '"') + "\"}", 2},
        {"{SSL_PWD=\"" + std::string(1024, '"') + "\"}", 0},
        {"{SSL_PWD=\"" + std::string(1026, '"') + "\"}", 2},
        /* An empty item ends the list. */
        {"{,FE_MODE=yes}", 0},
        {"{FE_MODE=TRUE,,FE_MODE=yes}", 0},
        /* The first failure ends the parse. */
        {"{FE_MODE=TRUE,INET_TYPE=x,NOPE=1}", 2},
        {"{NOPE=1,INET_TYPE=}", 2},
    };
    for (const Case& c : cases) {
        // Resets the options so that values stored by one row, including one that failed halfway,
        // cannot reach the next.
        utl_init_uid_ext(options.get());
        EXPECT_EQ(resolve(c.word), c.rc) << c.word.substr(0, 40);
    }

    utl_init_uid_ext(options.get());
    ASSERT_EQ(resolve("{UKEY_NAME=\"k\"}"), 0);
    EXPECT_STREQ(options->ukey_name, "\"k\"");  // only SSL_PATH, SSL_PWD and UKEY_PIN unquote
    ASSERT_EQ(resolve("{SSL_PATH=\"" + std::string(512, '"') + "\"}"), 0);
    EXPECT_EQ(std::string(options->ssl_path), std::string(256, '"'));
}

// The table is indexed by id, so each row's id must equal its position. Comparing addresses also
// proves the names unique: two rows with the same name could not both be found.
TEST(LoginString, OptionLookup)
{
    ASSERT_EQ(sizeof utl_uid_ext_item_arr / sizeof utl_uid_ext_item_arr[0], 14u);
    for (int32_t i = 0; i < UTL_UID_EXT_ITEM_COUNT; ++i) {
        const utl_uid_ext_item& row = utl_uid_ext_item_arr[i];
        EXPECT_EQ(row.id, i);
        EXPECT_EQ(row.name_len, std::strlen(row.name));
        EXPECT_EQ(utl_find_uid_ext_item(row.name, row.name_len), &row);
    }
    const char* passed_on[] = {"PROXY_CLIENT", "GWDSN", "U", "PARSE_TYPE", "SCHEMA"};
    int32_t count = 0;
    // The total of five and the five names checked below together prove that exactly these options
    // are passed on.
    for (const utl_uid_ext_item& row : utl_uid_ext_item_arr) {
        count += row.pass_through;
    }
    EXPECT_EQ(count, 5);
    for (const char* name : passed_on) {
        const utl_uid_ext_item* row = utl_find_uid_ext_item(name, static_cast<uint32_t>(std::strlen(name)));
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->pass_through, 1) << name;
    }
    // Names match in any letter case but only over their full length: one character more or fewer
    // finds nothing, and neither does an empty name.
    EXPECT_NE(utl_find_uid_ext_item("ssl_pwd", 7), nullptr);
    EXPECT_EQ(utl_find_uid_ext_item("SSL_PWDX", 8), nullptr);
    EXPECT_EQ(utl_find_uid_ext_item("SSL_PW", 6), nullptr);
    EXPECT_EQ(utl_find_uid_ext_item("", 0), nullptr);
}

TEST(LoginString, ServerOptions)
{
    utl_esvr esvr;
    // Works on one shared esvr, so the checks below can tell whether a call clears the fields set
    // by an earlier one.
    auto resolve = [&esvr](const std::string& text) {
        return utl_resolve_esvr_option(text.data(), static_cast<uint32_t>(text.size()), &esvr);
    };

    std::strcpy(esvr.proxy_client, "stale");
    ASSERT_EQ(resolve("SCHEMA=S1,U=x"), 0);
    EXPECT_STREQ(esvr.schema, "S1");
    EXPECT_STREQ(esvr.u, "x");
    EXPECT_STREQ(esvr.proxy_client, "");
    EXPECT_STREQ(esvr.parse_type, "");

    // The schema from the first call must be gone. FE_MODE is a known option that the server does
    // not use, so it is skipped without an error, whatever its value.
    ASSERT_EQ(resolve("proxy_client=p,PARSE_TYPE=2,GWDSN=g,FE_MODE=anything"), 0);
    EXPECT_STREQ(esvr.proxy_client, "p");
    EXPECT_STREQ(esvr.parse_type, "2");
    EXPECT_STREQ(esvr.schema, "");

    /* A refused item counts, the others are still read. */
    struct Case {
        std::string text;
        int32_t rc;
        const char* schema;
    } cases[] = {
        {"SCHEMA=,U=x", 128, ""},
        {"NOPE=1,SCHEMA=s", 128, "s"},
        {"=x,SCHEMA=s", 128, "s"},
        {"SCHEMA,U=x", 128, ""},
        {"SCHEMA=" + std::string(128, 's'), 0, nullptr},
        {"SCHEMA=" + std::string(129, 's'), 128, ""},
        {"SCHEMA=a,,SCHEMA=" + std::string(129, 's'), 0, "a"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve(c.text), c.rc) << c.text.substr(0, 40);
        if (c.schema != nullptr) {
            EXPECT_STREQ(esvr.schema, c.schema) << c.text.substr(0, 40);
        }
    }
    // A single item reports its own error code; the list function above turns such failures into
    // 128.
    EXPECT_EQ(utl_resolve_single_esvr("U=", 2, &esvr), -2206);
    EXPECT_EQ(utl_resolve_single_esvr("U=1", 3, &esvr), 0);

    /* What the client hands on is what the server reads back. */
    Parse parse;
    // FE_MODE stands between passed-on options here: it must end up in the client's own field and
    // not disturb the text sent on. The braces and the comma in {a,b} have to survive both
    // parsers.
    ASSERT_EQ(parse.run("u/p@db1#{SCHEMA=S2,PARSE_TYPE=3,FE_MODE=TRUE,PROXY_CLIENT={a,b}}"), 0);
    ASSERT_EQ(utl_resolve_esvr_option(parse.options->pass_through, parse.options->pass_through_len,
                                      &esvr),
              0);
    EXPECT_STREQ(esvr.schema, "S2");
    EXPECT_STREQ(esvr.parse_type, "3");
    EXPECT_STREQ(esvr.proxy_client, "{a,b}");
    EXPECT_EQ(parse.options->fe_mode, 1);
}

std::string english_help(uint32_t indent, const std::string& example)
{
    // The first line is not indented because it continues a line that the caller has begun; the
    // pad goes in front of all the others.
    const std::string pad(indent, ' ');
    return "username/password\n" + pad +
           "  Format: {<username>[/<password>] | /}[@<connect_identifier>][<option>] [<os_auth>]\n" +
           pad + "  Parameters:\n" + pad +
           "    <connect_identifier> ::= [<svc_name> | host[:port] | <unixsocket_file>]\n" + pad +
           "    <option> ::= #{<extend_option>=<value>[,<extend_option>=<value>]...}\n" + pad +
           "    <os_auth> ::= AS { SYSDBA | SYSSSO | SYSAUDITOR | USERS | AUTO }\n" + pad +
           "  Example: " + example + "\n" + pad +
           "  ps. The outer layer {} is used to encapsulate parameters and should be retained when "
           "writing\n";
}

/* The example login of a help text. */
std::string example_of(const std::string& help, const std::string& label)
{
    // Skips the label and the two bytes of ": ", then takes the rest of that line. A missing label
    // gives an empty string, which the parser would refuse as a login.
    const size_t at = help.find(label + ": ");
    if (at == std::string::npos) {
        return "";
    }
    const size_t start = at + label.size() + 2;
    return help.substr(start, help.find('\n', start) - start);
}

std::string gbk_to_utf8(const std::string& gbk)
{
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv has no GBK";
        return "";
    }
    std::string in = gbk;
    // Large enough for any result: a two-byte GBK character takes at most three bytes in UTF-8,
    // and ASCII keeps its single byte.
    std::string out(in.size() * 2 + 16, '\0');
    char* src = in.data();
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    // iconv moves the pointers and lowers the counts as it works. Input left over would mean a
    // character cut in half, and the unused output count gives the final length.
    const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    EXPECT_NE(rc, static_cast<size_t>(-1)) << "invalid GBK bytes";
    EXPECT_EQ(src_left, 0u);
    out.resize(out.size() - dst_left);
    return out;
}

TEST(LoginStringHelp, EnglishText)
{
    // Filled with a non-zero byte, so the string ends where it should only if the function writes
    // the terminator itself.
    std::vector<char> buffer(8192, '\x7F');
    for (uint32_t indent : {0u, 4u, 255u}) {
        ASSERT_EQ(utl_get_userid_desc(buffer.data(), 8192, indent, 1), 0);
        const std::string help(buffer.data());
        // The example is taken from the help itself, so this test fixes the layout;
        // ExamplesAreValidLogins checks the example by parsing it.
        const std::string example = example_of(help, "Example");
        EXPECT_EQ(help, english_help(indent, example));
    }
    // An indent above 255 is reduced to 255 and not refused, so 1000 gives the same text as the
    // last round of the loop.
    ASSERT_EQ(utl_get_userid_desc(buffer.data(), 8192, 1000, 1), 0);
    EXPECT_EQ(std::string(buffer.data()), english_help(255, example_of(buffer.data(), "Example")));
}

TEST(LoginStringHelp, ExamplesAreValidLogins)
{
    std::vector<char> buffer(8192);
    std::string passwords[2];
    // Both writers share one signature and are held to the same checks: the example must parse
    // without error, with a password in it.
    int32_t (*writers[2])(char*, uint32_t, uint32_t, int32_t) = {utl_get_userid_desc,
                                                                 utl_get_userid_desc_new};
    for (int i = 0; i < 2; ++i) {
        writers[i](buffer.data(), 8192, 2, 1);
        Parse parse;
        ASSERT_EQ(parse.run(example_of(buffer.data(), "Example")), 0);
        EXPECT_STREQ(parse.user.data(), "SYSDBA");
        EXPECT_STREQ(parse.server.data(), "192.168.0.10:5236");
        EXPECT_STRNE(parse.password.data(), "");
        passwords[i] = parse.password.data();
    }
    // The two help texts must show different passwords; the passwords themselves are not fixed
    // here.
    EXPECT_NE(passwords[0], passwords[1]);
}

TEST(LoginStringHelp, ChineseTextsInGbk)
{
    // Language 0 is simplified and 2 traditional Chinese. Only the title, labels and note differ;
    // the grammar lines are the same ASCII text as in the English help.
    struct Case {
        int32_t language;
        const char* title;
        const char* format;
        const char* parameters;
        const char* example;
        const char* note;
    } cases[] = {
        {0, "用户名/口令", "格式", "参数", "示例", "注意: option参数的{}是为了封装参数之用，书写时需要保留"},
        {2, "用戶名/口令", "格式", "參數", "示例", "注意: option參數的{}是為了封裝參數之用，書寫時需要保留"},
    };
    std::vector<char> buffer(8192);
    for (const Case& c : cases) {
        ASSERT_EQ(utl_get_userid_desc(buffer.data(), 8192, 3, c.language), 0);
        // The function writes GBK while the literals here are UTF-8, so the text is converted
        // first. The example's label can then be searched for as well.
        const std::string help = gbk_to_utf8(buffer.data());
        const std::string pad(3, ' ');
        const std::string expected =
            std::string(c.title) + "\n" + pad + "  " + c.format +
            ": {<username>[/<password>] | /}[@<connect_identifier>][<option>] [<os_auth>]\n" + pad +
            "  " + c.parameters + ":\n" + pad +
            "    <connect_identifier> ::= [<svc_name> | host[:port] | <unixsocket_file>]\n" + pad +
            "    <option> ::= #{<extend_option>=<value>[,<extend_option>=<value>]...}\n" + pad +
            "    <os_auth> ::= AS { SYSDBA | SYSSSO | SYSAUDITOR | USERS | AUTO }\n" + pad + "  " +
            c.example + ": " + example_of(help, c.example) + "\n" + pad + "  " + c.note + "\n";
        EXPECT_EQ(help, expected) << "language " << c.language;
        EXPECT_EQ(example_of(help, c.example).rfind("SYSDBA/", 0), 0u);
    }
}

TEST(LoginStringHelp, BoundsAndLanguages)
{
    std::vector<char> full(8192);
    utl_get_userid_desc(full.data(), 8192, 0, 1);

    std::vector<char> buffer(64, '#');
    // The size includes the terminator: 10 allows nine characters and the zero byte, so the byte
    // at index 10 must still hold its filler.
    ASSERT_EQ(utl_get_userid_desc(buffer.data(), 10, 0, 1), 0);
    EXPECT_EQ(std::string(buffer.data()), std::string(full.data(), 9));
    EXPECT_EQ(buffer[10], '#');

    const size_t length = std::strlen(full.data());
    // The smallest buffer that takes the whole text, so a limit that is off by one would cut the
    // last character or write past the end.
    std::vector<char> exact(length + 1, '#');
    ASSERT_EQ(utl_get_userid_desc(exact.data(), static_cast<uint32_t>(length + 1), 0, 1), 0);
    EXPECT_STREQ(exact.data(), full.data());

    ASSERT_EQ(utl_get_userid_desc(buffer.data(), 0, 0, 1), 0);
    // The 'u' is left from the call with size 10; even a lone terminator would have replaced it.
    EXPECT_EQ(buffer[0], 'u');  // size 0: nothing written

    for (int32_t language : {-1, 3, 100}) {
        // The filler shows that for an unknown language an empty string is really written,
        // although the call reports success.
        buffer.assign(64, '#');
        EXPECT_EQ(utl_get_userid_desc_new(buffer.data(), 64, 2, language), 0);
        EXPECT_STREQ(buffer.data(), "") << language;
    }
}

}  // namespace
