/* sqllog.ini: the live reader (requested modes, public part, global keys
   anywhere, USERS joining, the zq.ini fallback, unions, prefix, user
   filter) and the editor (strict refusals that keep the file, the golden
   text it writes, deletion, write then read giving the form again, and a
   failed rewrite keeping the old file). */
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include <string>
#include <vector>

#include "../paramfiles/paramfiles_fixture.h"
#include "base/ini_para_no.h"
#include "instcfg/slog_cfg.h"
#include "paramfiles/ini_text.h"
#include "paramfiles/ini_valid.h"
#include "mal_fixture.h"
#include "os/os_memory.h"
#include "rewrite_faults.h"
#include "seam.h"
#include "slog_fixture.h"
#include "temp_dir.h"

namespace ziz_test {
namespace {

// Exercises both sides of sqllog.ini against a real file in a temporary folder. For the reader,
// file() writes the text, load() sets the requested names and fills cfg_, and names() and mode()
// walk the resulting mode list. For the editor, a change text goes to slog_set_sqllog_ini, or a
// form goes through slog_decode_sqllog_ini and slog_write_sqllog_ini, and the file's bytes or the
// form read again are compared. The live parameters, global_slog_cfg and cfg_ are shared state: a
// load with apply 1 also writes SVR_LOG_NAME back, and a test that loads cfg_ a second time frees
// it first.
class SlogTest : public SlogFilesTest {
protected:
    // The base runs first because it points CONFIG_PATH at this test's folder. cfg_ must hold its
    // defaults before a load, since keys that the file omits or gets wrong leave those defaults
    // standing.
    void SetUp() override
    {
        SlogFilesTest::SetUp();
        set_live_text(INI_PARA_SVR_LOG_NAME, "");
        slog_cfg_set_default(&cfg_);
    }
    // Also runs after a test has freed cfg_ itself or moved its modes away with slog_cfg_copy, so
    // it has to cope with an empty list.
    void TearDown() override { slog_cfg_free(nullptr, &cfg_); }

    void file(const std::string& text) const { dir_.write("sqllog.ini", text); }
    // Returns 1 when sqllog.ini was read and 0 when it is missing and zq.ini supplied the single
    // mode. The names go in through the live parameter, so they must be set before the load looks
    // at them.
    int32_t load(const char* names)
    {
        set_live_text(INI_PARA_SVR_LOG_NAME, names);
        return slog_cfg_load_info(&env_, &cfg_, 1, nullptr);
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (slog_mode* m = cfg_.first; m != nullptr; m = m->next)
            out.emplace_back(m->name);
        return out;
    }
    // Compares with case, unlike the section matching of the code under test. The pointer belongs
    // to cfg_'s list and dies with the next slog_cfg_free; a name that was not loaded gives null.
    slog_mode* mode(const char* name) const
    {
        for (slog_mode* m = cfg_.first; m != nullptr; m = m->next)
            if (strcmp(m->name, name) == 0)
                return m;
        return nullptr;
    }
    static std::string log_name() { return ini_get_str_value(nullptr, INI_PARA_SVR_LOG_NAME); }

    slog_cfg cfg_{};
};

const char kSlogTwoModes[] = "# buffers first\n"
                             "BUF_TOTAL_SIZE = 2048\n"
                             "FILE_NUM = 9\n"
                             "ITEMS = 2:3\n"
                             "[A]\n"
                             "FILE_NUM = 7\n"
                             "BUF_SIZE = 20\n"
                             "BUF_KEEP_CNT = 7\n"
                             "[B]\n"
                             "SWITCH_MODE = 3\n"
                             "SWITCH_LIMIT = 0\n";

// Asks for "B,A" while the file has A before B: the list and the name written back to SVR_LOG_NAME
// both follow the file. A overrides the public FILE_NUM of 9 with 7, while B, which has none,
// keeps 9.
TEST_F(SlogTest, RequestedModesLoadInFileOrderFromThePublicPart)
{
    file(kSlogTwoModes);
    ASSERT_EQ(load("B,A"), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(log_name(), "A,B");
    EXPECT_EQ(mode("A")->file_num, 7);
    EXPECT_EQ(mode("B")->file_num, 9) << "B starts from the public part";
    EXPECT_STREQ(mode("B")->items_text, "2:3");
    EXPECT_EQ(mode("B")->switch_limit, 60) << "mode 3 with limit 0 is corrected when the section ends";
    // Global keys count anywhere; out-of-range ones are dropped.
    EXPECT_EQ(cfg_.buf_total_size, 2048u);
    // BUF_SIZE = 20 stands under [A] and is below the minimum of 50, so the default 1024 stays.
    // BUF_KEEP_CNT = 7 in the same section is in range and reaches the global record.
    EXPECT_EQ(cfg_.buf_size, 1024u);
    EXPECT_EQ(cfg_.buf_keep_cnt, 7u);
}

TEST_F(SlogTest, WithoutRequestedModesThePublicPartIsTheDefault)
{
    file(kSlogTwoModes);
    // An empty list, a name no section has, and a list of nothing but blanks and a separator all
    // select no section. The load then makes one mode from the public part, so FILE_NUM is 9 and
    // neither A's 7 nor any section's key shows.
    for (const char* requested : {"", "X", " , "}) {
        SCOPED_TRACE(requested);
        slog_cfg_free(nullptr, &cfg_);
        ASSERT_EQ(load(requested), 1);
        EXPECT_EQ(names(), std::vector<std::string>{"<DEFAULT>"});
        EXPECT_EQ(log_name(), "<DEFAULT>");
        EXPECT_EQ(cfg_.first->file_num, 9);
    }
}

// The reserved names are recognised in either case, and their keys are not merged into the public
// part: M inherits 4, not 11 or 12.
TEST_F(SlogTest, ReservedSectionsAreNeverModes)
{
    file("FILE_NUM = 4\n[<PUBLIC>]\nFILE_NUM = 11\n[<default>]\nFILE_NUM = 12\n[M]\nASYNC_FLUSH = 0\n");
    slog_mode pub;
    slog_cfg_mode_set_default(&pub);
    // With apply 0 the requested names do not filter: SVR_LOG_NAME is empty here and M is still
    // loaded. The last argument receives the public part as a mode of its own, which the caller
    // has to clear.
    ASSERT_EQ(slog_cfg_load_info(&env_, &cfg_, 0, &pub), 1);
    EXPECT_EQ(names(), std::vector<std::string>{"M"});
    EXPECT_EQ(mode("M")->file_num, 4);
    EXPECT_STREQ(pub.name, "<DEFAULT>");
    EXPECT_EQ(pub.file_num, 4);
    slog_cfg_mode_clear(nullptr, &pub);
}

// A limit outside its mode's range is replaced by that mode's default, not clamped to the nearest
// bound: 999 in mode 1 becomes 100000, 2001 in mode 2 becomes 128, and 30001 in mode 3 becomes 60.
// Mode 0 does not switch on a limit, so even -5 passes through.
TEST_F(SlogTest, SwitchLimitIsCorrectedByMode)
{
    struct Case {
        int mode;
        int limit;
        int expected;
    } cases[] = {{0, -5, -5},         {1, 999, 100000},  {1, 1000, 1000}, {1, 10000001, 100000}, {2, 0, 128},
                 {2, 2000, 2000},     {2, 2001, 128},    {3, 30000, 30000}, {3, 30001, 60},      {3, 1, 1}};
    for (const Case& c : cases) {
        // Packs both inputs into one number for the failure message: mode 1 with limit 999 shows
        // as 100000999.
        SCOPED_TRACE(c.mode * 100000000 + c.limit);
        file("[M]\nSWITCH_MODE = " + std::to_string(c.mode) + "\nSWITCH_LIMIT = " + std::to_string(c.limit) + "\n");
        slog_cfg_free(nullptr, &cfg_);
        ASSERT_EQ(load("M"), 1);
        EXPECT_EQ(mode("M")->switch_limit, c.expected);
    }
}

// Item n is bit n - 1. In "2:23" item 2 sets 0x2 in the first half and item 23 sets 0x400000 in
// the second, while 27 and 29 count in both. When just one half receives a bit the other becomes
// 0x1, as "23" and "17" show. "18:19" belongs to neither half, so both stay 0.
TEST_F(SlogTest, TraceMasksSplitIntoTwoHalves)
{
    struct Case {
        const char* text;
        uint32_t mask1;
        uint32_t mask2;
    } cases[] = {{"2:23", 0x2, 0x400000},         {"23", 0x1, 0x400000}, {"27", 0x4000000, 0x4000000},
                 {"1", 0x1, 0x1},                 {"18:19", 0, 0},       {"3:24:29", 0x10000004, 0x10800000},
                 {"17", 0x10000, 0x1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts from 99 so that the zeros expected for "18:19" prove the function writes its
        // outputs even when no bit is set.
        uint32_t m1 = 99, m2 = 99;
        slog_decode_trace_mask_inner(ini_convert_sql_log_mask(c.text, 1), &m1, &m2);
        EXPECT_EQ(m1, c.mask1);
        EXPECT_EQ(m2, c.mask2);
    }
    file("[M]\nSQL_TRACE_MASK = 2:23\n[N]\nSQL_TRACE_MASK = 0:1\n");
    ASSERT_EQ(load("M,N"), 1);
    EXPECT_STREQ(mode("M")->trace_text, "2:23");
    EXPECT_EQ(mode("M")->trace_mask2, 0x400000u);
    EXPECT_STREQ(mode("N")->trace_text, "1") << "a refused mask keeps the default";
}

// The first USERS line of a section replaces the inherited "pub", and later lines join on with
// ":". An empty line clears what was gathered, so E ends with no users. Quotes let J keep the ";"
// that would otherwise start a comment.
TEST_F(SlogTest, UsersLinesJoinAndEmpty)
{
    const std::string long_name(600, 'u');
    file("USERS = pub\n"
         "[E]\nUSERS = a\nUSERS = b:c\nUSERS =\n"
         "[J]\nUSERS = a\nUSERS = 'b;x'\n"
         "[L]\nUSERS = " + long_name + "\nUSERS = z\n"
         "[I]\nFILE_NUM = 3\n");
    ASSERT_EQ(load("E,J,L,I"), 1);
    EXPECT_STREQ(mode("E")->users, "");
    EXPECT_STREQ(mode("J")->users, "a:b;x");
    EXPECT_TRUE(std::string(mode("L")->users) == long_name + ":z");
    EXPECT_NE(mode("L")->users, mode("L")->users_inline) << "over 511 characters leaves the inline area";
    EXPECT_STREQ(mode("I")->users, "pub") << "inherited from the public part";

    std::string many = "[M]\n";
    // Writes 34 lines, u0 to u33. The first 32 are joined, so u31 is the last name present and
    // u32, on the 33rd line, is absent.
    for (int i = 0; i < 34; i++)
        many += "USERS = u" + std::to_string(i) + "\n";
    file(many);
    slog_cfg_free(nullptr, &cfg_);
    ASSERT_EQ(load("M"), 1);
    const std::string text = mode("M")->users;
    EXPECT_NE(text.find(":u31"), std::string::npos);
    EXPECT_EQ(text.find("u32"), std::string::npos) << "the 33rd line is ignored";
}

// The requested "A" has no effect without a file: the one mode is <DEFAULT> and its settings come
// from the live parameters. SVR_LOG 3 turns into switch mode 0 and SVR_LOG 2 into mode 1. Item 10
// is bit 9, 0x200, and trace item 27 is bit 26, 0x4000000.
TEST_F(SlogTest, MissingFileFallsBackToZqIni)
{
    set_live(INI_PARA_SVR_LOG, 3);
    set_live(INI_PARA_SVR_LOG_FILE_NUM, 7);
    set_live(INI_PARA_SVR_LOG_SWITCH_COUNT, 3000);
    ASSERT_EQ(load("A"), 0);
    ASSERT_EQ(names(), std::vector<std::string>{"<DEFAULT>"});
    const slog_mode* m = cfg_.first;
    EXPECT_EQ(m->switch_mode, 0);
    EXPECT_EQ(m->switch_limit, 128) << "3000 is beyond 2000";
    EXPECT_EQ(m->file_num, 7);
    EXPECT_STREQ(m->items_text, "10");
    EXPECT_EQ(m->items, 0x200u);
    EXPECT_STREQ(m->trace_text, "27");
    uint32_t m1 = 0, m2 = 0;
    slog_decode_trace_mask_inner(ini_convert_sql_log_mask(m->trace_text, 1), &m1, &m2);
    EXPECT_EQ(m->trace_mask1, m1) << "the text and its masks agree";
    EXPECT_EQ(cfg_.trace_union2, 0x4000000u);
    EXPECT_EQ(cfg_.item_union, 0x200u);
    EXPECT_EQ(log_name(), "<DEFAULT>");

    slog_cfg_free(nullptr, &cfg_);
    // The same count of 3000 that was replaced by 128 above now stands, because mode 1 accepts
    // limits from 1000 up.
    set_live(INI_PARA_SVR_LOG, 2);
    ASSERT_EQ(load(""), 0);
    EXPECT_EQ(cfg_.first->switch_mode, 1);
    EXPECT_EQ(cfg_.first->switch_limit, 3000);

    // apply 0 with no file changes nothing.
    slog_cfg_free(nullptr, &cfg_);
    EXPECT_EQ(slog_cfg_load_info(&env_, &cfg_, 0, nullptr), 0);
    EXPECT_EQ(cfg_.mode_count, 0u);
}

// The unions let a caller reject a statement without visiting every mode. Items 2:3 give 0x6 and
// item 13 gives 0x1000, together 0x1006. Trace masks 2:23 and 3 give 0x2 | 0x4 = 0x6 in the first
// half and 0x400000 | 0x1 in the second. The time threshold is the smallest of the modes, 20,
// since a larger one would hide statements that B wants.
TEST_F(SlogTest, UnionsPrefixAndTheLiveMask)
{
    set_live(INI_PARA_ZSC_SEQNO, 0);
    file("[A]\nITEMS = 2:3\nSQL_TRACE_MASK = 2:23\nMIN_EXEC_TIME = 50\nPART_STOR = 1\n"
         "[B]\nITEMS = 13\nSQL_TRACE_MASK = 3\nMIN_EXEC_TIME = 20\n");
    ASSERT_EQ(load("A,B"), 1);
    EXPECT_EQ(cfg_.item_union, 0x1006u);
    EXPECT_EQ(cfg_.trace_union1, 0x6u);
    EXPECT_EQ(cfg_.trace_union2, 0x400001u);
    EXPECT_EQ(cfg_.min_exec_time, 20);
    EXPECT_EQ(cfg_.part_stor_union, 1u);
    EXPECT_STREQ(cfg_.prefix, "(EP[0] sess:NULL client_info:NULL)");

    struct Case {
        const char* items;
        const char* prefix;
    } cases[] = {{"2:3", "(EP[0] sess:NULL)"},
                 {"7:8", ""},
                 {"9", ""},
                 {"0", "(EP[0] sess:NULL thrd:NULL user:NULL trxid:NULL stmt:NULL)"}};
    // The prefix depends on the items: 2 and 3 add just the session, 7, 8 and 9 add nothing and
    // leave the text empty, and 0 brings the full set without client_info, which came from item 13
    // above.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        file(std::string("[A]\nITEMS = ") + c.items + "\n");
        slog_cfg_free(nullptr, &cfg_);
        slog_cfg_set_default(&cfg_);
        ASSERT_EQ(load("A"), 1);
        EXPECT_STREQ(cfg_.prefix, c.prefix);
    }

    // The zq.ini mask getter answers the live record's second union.
    ASSERT_EQ(slog_cfg_init(nullptr), 0);
    // global_slog_cfg must be initialised before it can take the copy. The modes change owner
    // here, so from now on they are released by closing the global record and not by TearDown.
    slog_cfg_copy(nullptr, global_slog_cfg, &cfg_);
    EXPECT_EQ(cfg_.first, nullptr) << "the modes moved";
    set_live(INI_PARA_SVR_LOG, 1);
    EXPECT_EQ(ini_get_sql_log_mask(), global_slog_cfg->trace_union2);
    set_live(INI_PARA_SVR_LOG, 0);
    EXPECT_EQ(ini_get_sql_log_mask(), 0u);
    // Read before the close, because closing the record raises the generation by one. That lets a
    // holder of the old number notice that its modes are gone.
    const uint32_t gen = global_slog_cfg->generation;
    slog_cfg_close(nullptr, global_slog_cfg);
    EXPECT_EQ(global_slog_cfg->generation, gen + 1);
    slog_cfg_deinit(nullptr);
}

// USER_MODE 1 records the listed users, 2 records everyone else, and a mode without it records
// anyone. Matching ignores case, so "AB" finds "ab". A filled cell is not enough to decide: "ba"
// lands in the cell of "ab" and must still be told apart by name. user10 is the twelfth and last
// name; user11 is not listed.
TEST_F(SlogTest, UserFilterKnowsEveryListedUser)
{
    // "ab" and "ba" fold alike and share a cell; twelve names all count.
    std::string list = "ab";
    for (int i = 0; i < 11; i++)
        list += ":user" + std::to_string(i);
    file("[ONLY]\nUSER_MODE = 1\nUSERS = " + list + "\n[BUT]\nUSER_MODE = 2\nUSERS = ab\n[ALL]\nFILE_NUM = 3\n");
    set_live_text(INI_PARA_SVR_LOG_NAME, "ONLY,BUT,ALL");
    slog_cfg loaded;
    slog_cfg_set_default(&loaded);
    ASSERT_EQ(slog_cfg_load_info(&env_, &loaded, 1, nullptr), 1);
    // Moves the modes from the local record into cfg_, so TearDown frees them and the filter is
    // tried on modes that have changed record, as happens to a live configuration.
    slog_cfg_copy(nullptr, &cfg_, &loaded);
    struct Case {
        const char* mode;
        const char* user;
        int32_t recorded;
    } cases[] = {{"ONLY", "AB", 1},  {"ONLY", "ba", 0}, {"ONLY", "user10", 1}, {"ONLY", "user11", 0},
                 {"BUT", "ab", 0},   {"BUT", "ba", 1},  {"BUT", "user0", 1},   {"ALL", "anyone", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + "/" + c.user);
        EXPECT_EQ(slog_cfg_user_need_record(&cfg_, mode(c.mode), c.user), c.recorded);
    }
}

TEST_F(SlogTest, NameListsCutAtTheSeparator)
{
    char out[SLOG_MAX_NAMES][SLOG_NAME_SIZE];
    EXPECT_EQ(slog_ini_get_str_arr("A,  ", out, ','), 1u);
    EXPECT_STREQ(out[0], "A");
    EXPECT_EQ(slog_ini_get_str_arr("", out, ','), 0u);
    // A name of 129 characters is left out whole rather than cut, so "b" takes the first place.
    // Blanks and tabs around a name are trimmed.
    const std::string over(129, 'x');
    EXPECT_EQ(slog_ini_get_str_arr((over + ", b ,\tc").c_str(), out, ','), 2u);
    EXPECT_STREQ(out[0], "b");
    EXPECT_STREQ(out[1], "c");
    EXPECT_EQ(slog_ini_get_str_arr("1:2:3:4:5:6:7:8:9:10:11:12", out, ':'), 10u);
    EXPECT_EQ(slog_mode_name_in_arr("C", out, 2), 0);

    // Loaded names stop at the last whole one within SVR_LOG_NAME's 256.
    const std::string n(100, 'N');
    file("[" + n + "]\n[" + n + "]\n[" + n + "]\n");
    // Three sections of the same name make three modes, but the list written back has 256
    // characters to fit in. Two names and a comma take 201, and a third would need 302, so it is
    // dropped whole instead of being cut.
    ASSERT_EQ(load((n + "," + n + "," + n).c_str()), 1);
    EXPECT_EQ(cfg_.mode_count, 3u);
    EXPECT_EQ(log_name(), n + "," + n);
}

// Returns 1 for a line that was decoded, even when its value is empty. A doubled quote inside
// quotes stands for one, so 'a''b' gives a'b, while an unclosed 'ab and a line without a key
// return 0. A bare value ends at ";" or "#" and loses its outer blanks.
TEST_F(SlogTest, UsersLineDecodingTakesEmptyValues)
{
    struct Case {
        const char* line;
        int32_t result;
        const char* key;
        const char* value;
    } cases[] = {{"USERS =", 1, "USERS", ""},   {"USERS = 'a''b' # c", 1, "USERS", "a'b"},
                 {"USERS = '", 1, "USERS", ""}, {"USERS = 'ab", 0, "USERS", "ab"},
                 {"= x", 0, "", ""},            {"USERS\t= a ; b", 1, "USERS", "a"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        char key[64], value[64];
        EXPECT_EQ(slog_ini_decode_users_line(c.line, key, value), c.result);
        if (c.result == 1) {
            EXPECT_STREQ(key, c.key);
            EXPECT_STREQ(value, c.value);
        }
    }
}

// ---- the editor ----

const char kSlogEditBase[] = "BUF_SIZE = 200\n"
                             "FILE_NUM = 5\n"
                             "[M1]\n"
                             "SWITCH_MODE = 1\n"
                             "USERS = a\n"
                             "USERS = b\n"
                             "[m1]\n"
                             "FILE_NUM = 9\n"
                             "# gone after any change\n"
                             "FOO = 1\n"
                             "FILE_NUM = 4000\n";

// A refusal must leave the file byte for byte as it was. -6859 means a known key with a value out
// of range or too long, and it alone names the mode and key; -6849 is a malformed text, unknown
// key or reserved section; -6803 is a value that is no number. "[M1]FOO=x" gives -6803 and
// "[M1]FOO=1" gives -6849, so the number is converted before the key is found unknown.
TEST_F(SlogTest, RefusedChangesKeepTheFile)
{
    file(kSlogEditBase);
    struct Case {
        std::string text;
        int32_t code;
        const char* mode;
        const char* key;
    } cases[] = {{"BUF_SIZE=20", -6859, "<PUBLIC>", "BUF_SIZE"},
                 {"[M1]SWITCH_MODE=4", -6859, "M1", "SWITCH_MODE"},
                 {"[M1]SWITCH_LIMIT=0", -6859, "M1", "SWITCH_LIMIT"},
                 {"[M2]USERS=" + std::string(2049, 'u'), -6859, "M2", "USERS"},
                 {"[M2]FILE_PATH=" + std::string(257, 'p'), -6859, "M2", "FILE_PATH"},
                 {"[M1]ITEMS=14", -6859, "M1", "ITEMS"},
                 {"[M1]FOO=1", -6849, "", ""},
                 {"[<DEFAULT>]FILE_NUM=3", -6849, "", ""},
                 {"[]FILE_NUM=3", -6849, "", ""},
                 {"[M1]nonsense", -6849, "", ""},
                 {"[M1]FILE_NUM=x", -6803, "", ""},
                 {"[M1]FOO=x", -6803, "", ""},
                 {"FILE_NUM=3;" + std::string(32760, 'x'), -6849, "", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        char em[129] = "", ek[129] = "";
        EXPECT_EQ(slog_set_sqllog_ini(&env_, 1, c.text.c_str(), em, ek), c.code);
        EXPECT_STREQ(em, c.mode);
        EXPECT_STREQ(ek, c.key);
        EXPECT_EQ(read_file(path()), kSlogEditBase);
    }
    char em[129] = "", ek[129] = "";
    // Action 2 deletes the named mode where action 1 merges a change. A mode that does not exist
    // is an error of its own, -6844.
    EXPECT_EQ(slog_set_sqllog_ini(&env_, 2, "NOPE", em, ek), -6844);
    EXPECT_EQ(read_file(path()), kSlogEditBase);
    // Without the host's integer conversion no integer key can change,
    // and the reader keeps the defaults.
    global_cfg_hook.str2int = nullptr;
    EXPECT_EQ(slog_set_sqllog_ini(&env_, 1, "[M1]FILE_NUM=3", em, ek), -843);
    EXPECT_EQ(read_file(path()), kSlogEditBase);
    ASSERT_EQ(load("M1"), 1);
    // The file says SWITCH_MODE = 1 for M1, but without the conversion that line cannot be read
    // and the default of 2 remains.
    EXPECT_EQ(mode("M1")->switch_mode, 2);
}

// The file is written anew from the parsed form, so the comment, the unknown FOO and the second
// [m1] section disappear. Names match without case and the first spelling, M1, is kept. USERS=c
// replaces the joined a and b, 0x10 keeps its hexadecimal spelling, and the new M2 is written even
// though its USERS is empty.
TEST_F(SlogTest, ChangeRewritesTheWholeFile)
{
    file(kSlogEditBase);
    char em[129] = "", ek[129] = "";
    ASSERT_EQ(slog_set_sqllog_ini(&env_, 1, "FILE_NUM=3;[m1]USERS=c;[M2]USERS=;BUF_KEEP_CNT=0x10", em, ek), 0);
    EXPECT_EQ(read_file(path()),
              "    BUF_SIZE                = 200          #SQLs Log Buffer Size(K)(50~409600)\n"
              "    BUF_KEEP_CNT            = 0x10             #SQLs Log buffer keeped count(1~100)\n"
              "    FILE_NUM    = 3\n"
              "\n[M1]\n"
              "    SWITCH_MODE    = 1\n"
              "    USERS = c\n"
              "\n[M2]\n"
              "    USERS = \n");

    // Deleting "<default>" removes the public part's mode keys, here FILE_NUM, but leaves the
    // buffer keys, which belong to the whole file.
    ASSERT_EQ(slog_set_sqllog_ini(&env_, 2, "<default>", em, ek), 0);
    ASSERT_EQ(slog_set_sqllog_ini(&env_, 2, "m2", em, ek), 0);
    EXPECT_EQ(read_file(path()),
              "    BUF_SIZE                = 200          #SQLs Log Buffer Size(K)(50~409600)\n"
              "    BUF_KEEP_CNT            = 0x10             #SQLs Log buffer keeped count(1~100)\n"
              "\n[M1]\n"
              "    SWITCH_MODE    = 1\n"
              "    USERS = c\n");

    // No file at all: the change is the whole of it.
    unlink(path().c_str());
    ASSERT_EQ(slog_set_sqllog_ini(&env_, 1, "[M1]FILE_NUM=3", em, ek), 0);
    EXPECT_EQ(read_file(path()), "\n[M1]\n    FILE_NUM    = 3\n");
}

// Gives a form with no modes and null values, which the decoder then fills. It is allocated with
// os_malloc because slog_sqllog_ini_free releases the form along with its contents.
sqllog_ini* slog_new_form()
{
    auto* form = static_cast<sqllog_ini*>(os_malloc(sizeof(sqllog_ini)));
    memset(form, 0, sizeof *form);
    return form;
}

TEST_F(SlogTest, WrittenTextsReadBackUnchanged)
{
    std::string users;
    for (int i = 0; users.size() < 9000; i++)
        users += (i != 0 ? ":" : "") + std::string("user_") + std::to_string(i);
    char em[129] = "", ek[129] = "";
    ASSERT_EQ(slog_set_sqllog_ini(&env_, 1, "[Q]FILE_PATH=/tmp/it's", em, ek), 0) << em << ek;

    // Values the reader would cut or unquote, written and read again.
    sqllog_ini* form = slog_new_form();
    ASSERT_EQ(slog_decode_sqllog_ini(&env_, path().c_str(), form), 1);
    sqllog_ini_mode* q = form->last;
    ASSERT_STREQ(q->name, "Q");
    EXPECT_STREQ(q->values[3], "/tmp/it's");
    // Index 12 is FUZZY_MATCH, 2 is USERS and 3 is FILE_PATH. Written bare, the first would lose
    // its outer blanks and end at ";", and the third would be taken for an opening quote.
    ASSERT_EQ(slog_add_sqllog_ini_inner(nullptr, &q->values[12], " a;b#c 'd' "), 0);
    ASSERT_EQ(slog_add_sqllog_ini_inner(nullptr, &q->values[2], users.c_str()), 0);
    ASSERT_EQ(slog_add_sqllog_ini_inner(nullptr, &q->values[3], "'quoted"), 0);
    ASSERT_EQ(slog_write_sqllog_ini(&env_, path().c_str(), form), 0);
    const std::string text = read_file(path());
    // One blank line, [Q], FILE_PATH and FUZZY_MATCH make four line ends, so six needs at least
    // two USERS lines.
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 6) << "the long USERS spans lines";

    sqllog_ini* again = slog_new_form();
    ASSERT_EQ(slog_decode_sqllog_ini(&env_, path().c_str(), again), 1);
    ASSERT_STREQ(again->last->name, "Q");
    for (int k = 0; k < SLOG_MODE_KEY_COUNT; k++) {
        SCOPED_TRACE(k);
        // An unset key must come back as null and not as an empty text, since an empty USERS is a
        // setting of its own.
        ASSERT_EQ(again->last->values[k] == nullptr, q->values[k] == nullptr);
        if (q->values[k] != nullptr) {
            EXPECT_TRUE(std::string(again->last->values[k]) == q->values[k]);
        }
    }
    slog_sqllog_ini_free(nullptr, form);
    slog_sqllog_ini_free(nullptr, again);

    // The live reader joins the same users.
    file(text + "USER_MODE = 1\n");
    ASSERT_EQ(load("Q"), 1);
    EXPECT_TRUE(std::string(mode("Q")->users) == users);
}

/* Blanks at either end of a text are the value's own: the reader trims
   them off a bare value, so the file must keep them for it. */
TEST_F(SlogTest, BlanksAtTheEndsOfATextReadBack)
{
    // Ties the form to its scope, because a failing ASSERT returns from the middle of the loop and
    // would otherwise leave both forms allocated.
    struct FormFree {
        void operator()(sqllog_ini* f) const { slog_sqllog_ini_free(nullptr, f); }
    };
    using Form = std::unique_ptr<sqllog_ini, FormFree>;
    // A USERS list longer than a line, cut at ":" next to blanks.
    std::string spaced_users;
    for (int i = 0; spaced_users.size() < 6000; i++)
        spaced_users += (i != 0 ? ":" : "") + std::string(" u") + std::to_string(i) + "\t";
    const std::vector<std::string> texts = {" a", "a ", " a ", "\ta", "a\t", "\t a b \t", " ", "a b", "plain",
                                            spaced_users};
    for (const std::string& t : texts) {
        // A text over 2048 characters is tried in USERS alone, the one slot of the three that is
        // spread over several lines.
        SCOPED_TRACE("[" + t.substr(0, 40) + "]");
        // USERS, FILE_PATH and FUZZY_MATCH of a form written and read again.
        const std::vector<int> slots = t.size() > 2048 ? std::vector<int>{2} : std::vector<int>{2, 3, 12};
        static const char kModeQ[] = "[Q]\n";
        Form form(slog_new_form());
        slog_decode_sqllog_ini_inner(nullptr, form.get(), kModeQ, sizeof kModeQ - 1, 0, nullptr, nullptr);
        sqllog_ini_mode* q = form->last;
        ASSERT_STREQ(q->name, "Q");
        for (int slot : slots)
            ASSERT_EQ(slog_add_sqllog_ini_inner(nullptr, &q->values[slot], t.c_str()), 0);
        ASSERT_EQ(slog_write_sqllog_ini(&env_, path().c_str(), form.get()), 0);
        Form again(slog_new_form());
        ASSERT_EQ(slog_decode_sqllog_ini(&env_, path().c_str(), again.get()), 1);
        ASSERT_STREQ(again->last->name, "Q");
        for (int slot : slots) {
            SCOPED_TRACE(slot);
            ASSERT_NE(again->last->values[slot], nullptr);
            EXPECT_TRUE(again->last->values[slot] == t) << "[" << again->last->values[slot] << "]";
        }
        // A change refuses a USERS value over 2048 characters, so the long list ends its round
        // here, after the writer has been checked.
        if (t.size() > 2048) {
            const std::string text = read_file(path());
            EXPECT_NE(text.find("USERS = "), text.rfind("USERS = ")) << "the long USERS spans lines";
            continue;
        }

        // A change that brings it quoted, and the live reader after it.
        unlink(path().c_str());
        char em[129] = "", ek[129] = "";
        // The quotes carry the outer blanks through the change parser. None of these texts
        // contains a quote, so nothing has to be doubled.
        const std::string change = "[Q]USER_MODE=1;FUZZY_MATCH='" + t + "';USERS='" + t + "'";
        ASSERT_EQ(slog_set_sqllog_ini(&env_, 1, change.c_str(), em, ek), 0) << em << ek;
        slog_cfg_free(nullptr, &cfg_);
        slog_cfg_set_default(&cfg_);
        ASSERT_EQ(load("Q"), 1);
        ASSERT_NE(mode("Q"), nullptr);
        EXPECT_EQ(std::string(mode("Q")->fuzzy), t);
        EXPECT_EQ(std::string(mode("Q")->users), t);
    }
}

// 1100 modes with 4000 characters each come to 4,400,000 characters before any names or keys. The
// writer must refuse that with -6124 while the old file is still in place.
TEST_F(SlogTest, TooLongFileIsNotWritten)
{
    file(kSlogEditBase);
    sqllog_ini form{};
    std::vector<sqllog_ini_mode> modes(1100);
    const std::string fuzzy(4000, 'f');
    for (size_t i = 0; i < modes.size(); i++) {
        snprintf(modes[i].name, sizeof modes[i].name, "M%zu", i);
        // Every mode points at the same buffer, which the local string owns, and the modes live in
        // a vector. This form must therefore never go to slog_sqllog_ini_free.
        modes[i].values[12] = const_cast<char*>(fuzzy.c_str());
        modes[i].prev = i == 0 ? nullptr : &modes[i - 1];
        modes[i].next = i + 1 == modes.size() ? nullptr : &modes[i + 1];
    }
    form.first = &modes.front();
    form.last = &modes.back();
    form.mode_count = static_cast<uint32_t>(modes.size());
    EXPECT_EQ(slog_write_sqllog_ini(&env_, path().c_str(), &form), -6124);
    EXPECT_EQ(read_file(path()), kSlogEditBase);
}

TEST_F(SlogTest, FailedRewriteKeepsTheOldFile)
{
    file(kSlogEditBase);
    int which = 0;
    for (RewriteFault fault : rewrite_faults()) {
        SCOPED_TRACE(which++);
        // A fresh seam for each fault keeps them apart: trace 0 is the failing write, 1 fsync and
        // 2 rename. All three end in the same code, -4548.
        ScopedSeam seam;
        fault(seam);
        char em[129] = "", ek[129] = "";
        EXPECT_EQ(slog_set_sqllog_ini(&env_, 1, "[M1]FILE_NUM=3", em, ek), -4548);
        // The real calls come back before the folder is inspected. The old text must be intact and
        // no half-written temporary file may be left beside it.
        seam.restore();
        EXPECT_EQ(read_file(path()), kSlogEditBase);
        EXPECT_EQ(files_beside(dir_.path(), "sqllog.ini"), 0);
    }
}

} // namespace
} // namespace ziz_test
