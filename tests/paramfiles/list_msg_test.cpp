/* The parameter listing body: the instance name behind the caller's
   reserve, one entry per listed parameter in number order with its live,
   session and zq.ini values, the control-file paths under CTL_PATH, and
   the text triples read back within the bytes received. */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hex_fixture.h"
#include "os/mem_obj.h"
#include "paramfiles/ctl_paths.h"
#include "paramfiles/ini_derived.h"
#include "paramfiles/ini_ip.h"
#include "paramfiles/ini_list_msg.h"
#include "paramfiles/ini_read.h"
#include "paramfiles/ini_text.h"
#include "paramfiles_fixture.h"
#include "params/ini_sess.h"
#include "params/ini_tenant_store.h"
#include "temp_dir.h"

namespace ziz_test {
namespace {

// Builds parameter listing bodies and decodes them with a small reader of its own, so writer and
// expected layout are checked against each other. SetUp gives the global record a zq.ini whose
// values differ from the live ones; a test then changes live, tenant, session or control-path
// state and calls build, which checks the length and turns the bytes into a map from parameter
// number to Entry. Two tests also look below that helper, at raw bytes and at a single text
// triple. The records are process-wide, so TearDown has to undo what a test left in them.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Joins two little-endian halves, low half first, and copies the bits into a double. The values
// sit at whatever offset the entries before them leave, so going through bytes and memcpy avoids
// an unaligned read. Bytes 00 00 00 00 00 00 f0 3f give 1.0.
double f64_at(const uint8_t* p)
{
    const uint64_t bits = le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32;
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

/* One entry of the body as a reader with the same table sees it. */
struct Entry {
    // An entry fills just the fields of its own kind. The others keep their zeros, so a test may
    // compare the integer and the double columns of an entry without asking for its kind.
    uint32_t live = 0, sess = 0, file = 0;
    double real_live = 0, real_sess = 0, real_file = 0;
    // Live, session and file text in that order; CTL_PATH repeats the three for each path, so two
    // paths give six texts.
    std::vector<std::string> texts;
    uint32_t paths = 0;
};

class ListMsgTest : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        ini_clear_trash(&global_ini_info);
        ctl_sys_init();
        // BUFFER lies above its maximum on purpose, to show the reader's clamping, and the other
        // two values differ from the live defaults, so a mixed-up column shows.
        path_ = dir_.write("zq.ini",
            "CTL_PATH = /srv/zq.ctl\nINSTANCE_NAME = ZQ1\nBUFFER = 99999999\n"
            "SORT_BUF_SIZE = 30\nSQLTUNE_CATEGORY = FILECAT\n");
        // Stops one byte short of INI_PATH_SIZE, which leaves the last byte for the terminator.
        strncpy(global_ini_info.ini_path, path_.c_str(), INI_PATH_SIZE - 1);
        ini_enter();
        ini_set_str_value(INI_PARA_INSTANCE_NAME, "ZQ1");
        ini_leave();
    }
    void TearDown() override
    {
        // The path nodes are locals of the test that linked them, so the list is only unhooked
        // here; freeing them would hand stack memory to the allocator.
        global_ctl_sys.first = global_ctl_sys.last = nullptr;
        global_ctl_sys.n_path = 0;
        for (ini_info* r : {&global_ini_info, &temp_ini_info}) {
            ziz_paramfiles::ip_lists_free(r);
            ini_load_htab_destroy(r);
            ini_file_name_convert_lst_destroy(r);
            ini_clear_trash(r);
        }
        // Tests here switch the mode to 1 or 3; a later test would otherwise list its parameters
        // under that mode.
        set_live(INI_PARA_ZPC_MODE, 0);
    }
    /* Builds the body and walks it: every entry by number; false when an
       entry runs past the end or the numbers do not grow. */
    bool build(uint32_t reserve, std::map<uint32_t, Entry>* out, std::string* name)
    {
        uint8_t* body = nullptr;
        uint32_t len = 0;
        ini_msg_build(&env_, reserve, &body, &len);
        if (body == nullptr)
            return false;
        // The body belongs to the caller. Copying it first lets it be freed once, before any of
        // the early returns below.
        std::vector<uint8_t> b(body, body + len);
        mem_free(nullptr, body);
        // Reserve, two bytes of name length, the three letters of ZQ1, then the entries as the
        // length calculation foresees them. The fixed 3 ties this helper to an instance name of
        // three characters.
        if (len != reserve + 2 + 3 + ini_msg_len_calc(&env_))
            return false;
        size_t at = reserve;
        const uint32_t n = b[at] | b[at + 1] << 8;
        name->assign(reinterpret_cast<const char*>(&b[at + 2]), n);
        at += 2 + n;
        // Signed and wider than a number, so that -1 can stand before parameter 0, which is
        // CTL_PATH.
        int64_t last = -1;
        // Reads a four-byte length and that many characters, moving the offset past both. The
        // remaining size is tested for the length field first, so the second subtraction cannot
        // wrap below zero.
        auto text = [&](std::string* s) {
            if (b.size() - at < 4 || b.size() - at - 4 < le32(&b[at]))
                return false;
            s->assign(reinterpret_cast<const char*>(&b[at + 4]), le32(&b[at]));
            at += 4 + s->size();
            return true;
        };
        while (at < b.size()) {
            if (b.size() - at < 2)
                return false;
            const uint32_t number = b[at] | b[at + 1] << 8;
            at += 2;
            // Strict growth rejects a repeated number as well as a wrong order.
            if (static_cast<int64_t>(number) <= last)
                return false;
            last = number;
            Entry e;
            if (ini_para_is_integer(number)) {
                if (b.size() - at < 12)
                    return false;
                // Three values of four bytes: live, session, file. Doubles below follow the same
                // order with eight bytes each.
                e.live = le32(&b[at]), e.sess = le32(&b[at + 4]), e.file = le32(&b[at + 8]);
                at += 12;
            } else if (ini_para_is_double(number)) {
                if (b.size() - at < 24)
                    return false;
                e.real_live = f64_at(&b[at]), e.real_sess = f64_at(&b[at + 8]);
                e.real_file = f64_at(&b[at + 16]);
                at += 24;
            } else {
                // A text parameter has one triple and no count. CTL_PATH alone puts a four-byte
                // path count before its triples.
                size_t triples = 1;
                if (number == INI_PARA_CTL_PATH) {
                    e.paths = triples = le32(&b[at]);
                    at += 4;
                }
                e.texts.resize(3 * triples);
                for (std::string& s : e.texts)
                    if (!text(&s))
                        return false;
            }
            (*out)[number] = e;
        }
        // Reached when the last entry ends exactly at the end of the body. After an earlier false
        // the map may hold the entries read so far.
        return true;
    }
    DataDir dir_;
    std::string path_;
};

TEST_F(ListMsgTest, EveryListedParameterWithItsThreeValues)
{
    set_live(INI_PARA_BUFFER, 8000);
    std::map<uint32_t, Entry> entries;
    std::string name;
    // A reserve of 6 shows that the name block starts behind the caller's bytes; the other tests
    // use 0.
    ASSERT_TRUE(build(6, &entries, &name));
    EXPECT_EQ(name, "ZQ1");
    for (uint32_t n = 0; n < INI_PARA_COUNT; n++) {
        const uint8_t state = zqini_alter_array_1[n].state;
        // CTL_PATH is expected to be missing because the control-file path list is empty in this
        // test.
        const bool want = ini_is_visible(n) && state == INI_STATE_NORMAL && n != INI_PARA_CTL_PATH;
        EXPECT_EQ(entries.count(n) == 1, want) << n;
    }
    // The loop takes its expectation from the parameter table itself; these two names pin the
    // absence without it.
    EXPECT_EQ(entries.count(INI_PARA_SQL_TRACE_MASK), 0u);
    EXPECT_EQ(entries.count(INI_PARA_SVR_LOG_FILE_NUM), 0u);
    // No session: the session column repeats the live one.
    for (const auto& [n, e] : entries) {
        EXPECT_EQ(e.sess, e.live) << n;
        EXPECT_EQ(e.real_sess, e.real_live) << n;
        if (e.texts.size() == 3) {
            EXPECT_EQ(e.texts[1], e.texts[0]) << n;
        }
    }
    // The reader brings zq.ini's BUFFER, above its max, down to the max.
    EXPECT_EQ(entries[INI_PARA_BUFFER].live, 8000u);
    EXPECT_EQ(entries[INI_PARA_BUFFER].file, 16777216u);
    EXPECT_EQ(entries[INI_PARA_SORT_BUF_SIZE].file, 30u);
    EXPECT_EQ(entries[INI_PARA_SQLTUNE_CATEGORY].texts,
              (std::vector<std::string>{"DEFAULT", "DEFAULT", "FILECAT"}));
}

/* A tenant's zq.ini value may lie outside the row's bounds (the reader
   never sees it): the live value is listed in its place. */
TEST_F(ListMsgTest, ATenantsFileValueOutOfBoundsListsTheLiveOne)
{
    ASSERT_EQ(ini_tenant_sys_init(&env_), 0);
    ini_zqenv_attr_set_tenant_ini(&env_, 4);
    tenant_ini* t = ini_zqenv_attr_get_tenant_ini(&env_);
    ASSERT_NE(t, nullptr);
    // Stored straight into the tenant's list, so the clamp that brings zq.ini's 99999999 down to
    // 16777216 is not applied to it.
    const uint64_t above = 99999999;
    const uint64_t within = 4096;
    ini_tenant_ini_node_free(&env_, t,
        ini_tenant_mod_ini_mem(&env_, INI_PARA_BUFFER, TENANT_INI_VALUE_U32, TENANT_INI_LIST_FILE, &above, t));
    ini_tenant_ini_node_free(&env_, t,
        ini_tenant_mod_ini_mem(&env_, INI_PARA_BDTA_SIZE, TENANT_INI_VALUE_U32, TENANT_INI_LIST_FILE, &within, t));
    set_live(INI_PARA_ZPC_MODE, 1);
    set_live(INI_PARA_ZPC_TENANCY, 1);
    set_live(INI_PARA_BUFFER, 8000);
    std::map<uint32_t, Entry> entries;
    std::string name;
    // The result is kept and asserted only after the clean-up: a failing ASSERT leaves the test at
    // once and would skip the resets and the tenant shutdown.
    const bool built = build(0, &entries, &name);
    set_live(INI_PARA_ZPC_TENANCY, 0);
    env_.tenant = nullptr;
    ini_tenant_sys_deinit(&env_);
    ASSERT_TRUE(built);
    // The out-of-bounds 99999999 gives way to the live 8000, while 4096 is within bounds and is
    // listed as stored.
    EXPECT_EQ(entries[INI_PARA_BUFFER].file, 8000u);
    EXPECT_EQ(entries[INI_PARA_BDTA_SIZE].file, 4096u);
}

TEST_F(ListMsgTest, TheSessionsOwnValues)
{
    auto own = std::make_unique<ini_info>();
    // A full copy of the global record, so parameters the session does not change still agree with
    // the live ones. Pointers inside are shared with the global record, and only the copy's own
    // memory is released.
    memcpy(own.get(), &global_ini_info, sizeof(ini_info));
    ini_set_sess_value(&env_, own.get(), INI_PARA_SORT_BUF_SIZE, 77);
    ini_set_sess_value_string(own.get(), INI_PARA_SQLTUNE_CATEGORY, "MINE");
    zq_cfg_sess sess{};
    sess.sess_ini = own.get();
    env_.sess = &sess;
    std::map<uint32_t, Entry> entries;
    std::string name;
    ASSERT_TRUE(build(0, &entries, &name));
    // The session is a local of this test, so the environment must not keep pointing at it.
    env_.sess = nullptr;
    // Three different sources for one parameter: 20 live, 77 from the session and 30 from zq.ini.
    EXPECT_EQ(entries[INI_PARA_SORT_BUF_SIZE].live, 20u);
    EXPECT_EQ(entries[INI_PARA_SORT_BUF_SIZE].sess, 77u);
    EXPECT_EQ(entries[INI_PARA_SQLTUNE_CATEGORY].texts,
              (std::vector<std::string>{"DEFAULT", "MINE", "FILECAT"}));
    // A system parameter shows its live value in the session column.
    EXPECT_EQ(entries[INI_PARA_BUFFER].sess, entries[INI_PARA_BUFFER].live);
}

TEST_F(ListMsgTest, ControlFilePathsUnderCtlPath)
{
    char a[] = "/d1/zq.ctl";
    char b[] = "/d2/zq.ctl";
    // Declared before the first node, whose initializer needs its address; the back link is filled
    // in afterwards.
    ctl_path_node second{b, 0, nullptr, nullptr};
    ctl_path_node first{a, 0, nullptr, &second};
    second.prev = &first;
    global_ctl_sys.first = &first;
    global_ctl_sys.last = &second;
    global_ctl_sys.n_path = 2;
    uint8_t* body = nullptr;
    uint32_t len = 0;
    ini_msg_build(&env_, 0, &body, &len);
    ASSERT_NE(body, nullptr);
    // The name block, then CTL_PATH: the count and a triple per path.
    std::vector<uint8_t> want;
    std::string error;
    // The name length takes two bytes and each text length four, low byte first. 0a is the 10
    // characters of /d1/zq.ctl and 0b the 11 of /srv/zq.ctl; the file's text is repeated for both
    // paths.
    ASSERT_TRUE(parse_hex_fixture(R"(
        0300 5a5131                                  # ZQ1
        0000 02000000                                # CTL_PATH, two paths
        0a000000 2f64312f7a712e63746c 0a000000 2f64312f7a712e63746c
        0b000000 2f7372762f7a712e63746c             # the file's CTL_PATH
        0a000000 2f64322f7a712e63746c 0a000000 2f64322f7a712e63746c
        0b000000 2f7372762f7a712e63746c
    )", want, error)) << error;
    // Must hold before the comparison, which reads want.size() bytes from the body. Entries after
    // CTL_PATH are not compared.
    ASSERT_GE(len, want.size());
    EXPECT_EQ(std::vector<uint8_t>(body, body + want.size()), want);
    mem_free(nullptr, body);
    // The count takes 4 bytes; each path takes three 4-byte lengths, two texts of 10 and one of
    // 11, so 4 + 2 * 43 = 90. The entry's two-byte number is not part of it.
    EXPECT_EQ(ini_msg_len_calc_by_index(&env_, INI_PARA_CTL_PATH), 4u + 2 * (12 + 20 + 11));
    // An SP keeps no control file of its own: no CTL_PATH entry.
    set_live(INI_PARA_ZPC_MODE, 3);
    // Both paths are still linked, so the missing entry is due to the mode and not to an empty
    // list.
    std::map<uint32_t, Entry> entries;
    std::string name;
    ASSERT_TRUE(build(0, &entries, &name));
    EXPECT_EQ(entries.count(INI_PARA_CTL_PATH), 0u);
}

TEST_F(ListMsgTest, TextTriplesReadBackWithinTheBytesReceived)
{
    ini_enter();
    ini_set_str_value(INI_PARA_SQLTUNE_CATEGORY, "LIVECAT");
    ini_leave();
    // The triple is built here without the whole body, so the test reads zq.ini itself first; the
    // third text must be the file's.
    ini_read_tmp_ini_info(&env_);
    // A filler other than zero keeps untouched bytes from passing for terminators or small
    // lengths.
    std::vector<uint8_t> buf(64, 0xEE);
    const uint32_t end = ini_msg_build_string(&env_, INI_PARA_SQLTUNE_CATEGORY, 3, 64, nullptr, buf.data());
    // The result is the offset behind the triple: start 3, three lengths of 4 and three texts of 7
    // make 36.
    EXPECT_EQ(end, 3u + 12 + 7 + 7 + 7);
    char one[INI_MSG_TEXT_SIZE], two[INI_MSG_TEXT_SIZE], three[INI_MSG_TEXT_SIZE];
    EXPECT_EQ(ini_msg_parse_string(buf.data(), 3, one, two, three), end);
    EXPECT_STREQ(one, "LIVECAT");
    EXPECT_STREQ(two, "LIVECAT");
    EXPECT_STREQ(three, "FILECAT");
    // Cut to the outputs; refused when a text passes the end.
    char small[4];
    // Cutting a text to its output does not change the offset returned. Size 4 holds LIV and a
    // terminator, 8 just holds LIVECAT, and 1 leaves room for the terminator alone.
    EXPECT_EQ(ini_msg_parse_string_ex(buf.data(), end, 3, small, sizeof small, two, 8, three, 1),
              static_cast<int32_t>(end));
    EXPECT_STREQ(small, "LIV");
    EXPECT_STREQ(two, "LIVECAT");
    EXPECT_STREQ(three, "");
    // Runs from no bytes at all, cut 3, to one byte missing, cut 35.
    for (uint32_t cut = 3; cut < end; cut++)
        EXPECT_EQ(ini_msg_parse_string_ex(buf.data(), cut, 3, one, sizeof one, two, sizeof two,
                                          three, sizeof three),
                  -6006)
            << cut;
    // After the last cut the first text was complete in the buffer, yet its output is empty: a
    // refusal hands out no partial result.
    EXPECT_STREQ(one, "");
    // The HA addresses as one list.
    ASSERT_EQ(ini_ha_inst_check_ip_set(&global_ini_info, "10.0.0.1"), 0);
    ASSERT_EQ(ini_ha_inst_check_ip_set(&global_ini_info, "10.0.0.2"), 0);
    const uint32_t ha = ini_msg_build_string(&env_, INI_PARA_HA_INST_CHECK_IP, 0, 64, nullptr, buf.data());
    // Three empty texts would already take 12 bytes for their lengths.
    ASSERT_GT(ha, 12u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&buf[4]), le32(&buf[0])), "10.0.0.1/10.0.0.2");
}

} // namespace
} // namespace ziz_test
