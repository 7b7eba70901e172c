/* The control file's content operations: list orders and lookups (node
   tablespaces among them), the refusals, the free-id search, huge
   tablespaces' directory blocks, and the one-step changes that read and
   flush the file itself. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../params/params_fixture.h"
#include "ctl_test_content.h"
#include "ctlfile/ctl_content.h"
#include "ctlfile/ctl_store.h"
#include "log_capture.h"
#include "paramfiles/ctl_paths.h"
#include "paramfiles/ini_text.h"
#include "temp_dir.h"
#include "console_capture.h"

namespace {

using ziz_test::LogCapture;
using ziz_test::TempDir;

// Only the second varies, so times made from different seconds differ and a byte comparison tells
// which one was stored.
zqtime ctl_ct_time(uint8_t second) { return ziz_ctltest::time_at(2027, 3, 4, 5, 6, second, 0); }

std::vector<uint32_t> ctl_ct_ids(const ctl_info* info)
{
    // Id and node are folded into one number, so a single comparison checks both and the list
    // order: id 2 of node 15 becomes 215. Node numbers must stay below 100 for this to be
    // unambiguous.
    std::vector<uint32_t> out;
    for (const ctl_ts* ts = info->ts_first; ts != nullptr; ts = ts->next)
        out.push_back(ts->id * 100u + ts->node_seq);
    return out;
}

// Backward links agree with the forward ones and the count.
void ctl_ct_check_links(const ctl_info* info)
{
    uint32_t n = 0;
    const ctl_ts* prev = nullptr;
    for (const ctl_ts* ts = info->ts_first; ts != nullptr; ts = ts->next, n++) {
        EXPECT_EQ(ts->prev, prev);
        prev = ts;
    }
    // For an empty list prev is still null here, so ts_last must be null too.
    EXPECT_EQ(info->ts_last, prev);
    EXPECT_EQ(info->n_ts, n);
}

// Each test gets an empty content in info that lives in memory only. Tests of the one-step changes
// build a second content and put it on disk with on_disk, since those calls take no content but
// work on the listed file.
class CtlContentTest : public ziz_test::ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        ctl_sys_init();
        info = ctl_info_create();
        t1 = ctl_ct_time(1);
        t2 = ctl_ct_time(2);
    }
    void TearDown() override
    {
        ctl_info_destory_low(info);
        ctl_sys_destory();
    }
    int32_t add(uint16_t id, uint16_t node = 0, const char* name = "TS")
    {
        // Creation and modification time both start as t1, so a later change made with another
        // time can be seen.
        return ctl_add_table_space_low(info, id, node, 0, 0, name, "", "", nullptr, 0, &t1, &t1, 0);
    }
    // The content written to a listed zq.ctl, for the one-step changes.
    void on_disk(ctl_info* content)
    {
        // Takes ownership of content: it is freed once written, so the caller must not use the
        // pointer afterwards.
        path = tmp.file("zq.ctl");
        ASSERT_EQ(ctl_write_to_file(&env_, path.c_str(), content), 0);
        ctl_info_destory_low(content);
        // The one-step calls are given no path, so they can reach the file only through this list.
        // The count of one makes sure that no other file is listed beside it.
        ctl_sys_add_file(path.c_str(), 0);
        ASSERT_EQ(global_ctl_sys.n_path, 1u);
    }
    ctl_info* reread()
    {
        // Reads the file directly rather than through the listed paths, so it shows what was
        // really flushed. The caller frees the result with ctl_info_destory_low.
        ctl_info* back = nullptr;
        EXPECT_EQ(ctl_read_from_file(&env_, path.c_str(), &back, 0), 0);
        return back;
    }

    ctl_info* info = nullptr;
    zqtime t1{};
    zqtime t2{};
    TempDir tmp;
    std::string path;
};

TEST_F(CtlContentTest, TablespacesStayAscendingAndNodeTablespacesAreTheirOwn)
{
    LogCapture log;
    // Added out of order on purpose, so that the ascending list checked below cannot come from
    // plain appending.
    for (uint16_t id : {7, 4, 65})
        ASSERT_EQ(add(id), 0);
    ASSERT_EQ(add(2, 0), 0);
    ASSERT_EQ(add(2, 1), 0);
    ASSERT_EQ(add(2, 15), 0);
    ASSERT_EQ(add(4, 0, "AGAIN"), CTL_CODE_DUP_TS);
    ASSERT_EQ(add(4, 3, "AGAIN"), CTL_CODE_DUP_TS); // node_seq counts for id 2 only
    ASSERT_EQ(add(2, 1, "NODE1"), CTL_CODE_DUP_TS);
    EXPECT_EQ(ctl_ct_ids(info), (std::vector<uint32_t>{200, 201, 215, 400, 700, 6500}));
    ctl_ct_check_links(info);
    EXPECT_EQ(log.lines_with("ctl_add_table_space_low ts_name NODE1 [id=2] is already exist").size(), 1u);
    EXPECT_EQ(log.lines_with("ctl_add_table_space_low to lst success, ts_name TS[id=65]").size(), 1u);

    // Ids at the top of the 16-bit range stand for the node tablespaces of id 2, counted down from
    // 65534: node 1 is 65533 and node 15 is 65519. 65520 would be node 14, which was not added. A
    // plain 2 finds node 0.
    struct Find {
        uint16_t id;
        int expect; // id * 100 + node, -1 none
    } finds[] = {{65534, 200}, {65533, 201}, {65519, 215}, {65520, -1}, {2, 200}, {7, 700},
                 {8, -1}};
    for (const Find& f : finds) {
        SCOPED_TRACE(f.id);
        const ctl_ts* ts = ctl_find_ts_by_id(info, f.id);
        if (f.expect < 0) {
            EXPECT_EQ(ts, nullptr);
        } else {
            ASSERT_NE(ts, nullptr);
            EXPECT_EQ(ts->id * 100 + ts->node_seq, f.expect);
        }
    }

    EXPECT_EQ(ctl_add_table_space_ex_low(info, 9, 0, 1, 2, "EX", "t", "ext",
                                         reinterpret_cast<const uint8_t*>("\1\2\3"), 3, &t1, &t2,
                                         0x55, 7, 4),
              0);
    const ctl_ts* ex = ctl_find_ts_by_id(info, 9);
    ASSERT_NE(ex, nullptr);
    EXPECT_EQ(ex->attr1, 0x55u);
    EXPECT_EQ(ex->attr2, 7u);
    EXPECT_EQ(ex->ext_len, 3u);
    EXPECT_EQ(memcmp(ex->ext_data, "\1\2\3", 3), 0);
    EXPECT_STREQ(ex->ext_text, "ext");
    EXPECT_EQ(log.lines_with("ctl_add_table_space_ex_low.lst_table_spaces add, TS_name[EX]TS_id=9").size(), 1u);

    // Deletion understands the same high ids: only node 1's tablespace goes, while 200 and 215
    // stay.
    ctl_del_table_space(info, 65533);
    ctl_del_table_space(info, 8); // absent: nothing
    EXPECT_EQ(ctl_ct_ids(info), (std::vector<uint32_t>{200, 215, 400, 700, 900, 6500}));
    ctl_ct_check_links(info);
    EXPECT_EQ(ctl_rename_ts_name(info, 7, "SEVEN", &t2), 0);
    EXPECT_STREQ(ctl_find_ts_by_id(info, 7)->name, "SEVEN");
    EXPECT_EQ(ctl_rename_ts_name(info, 8, "NONE", &t2), CTL_CODE_NO_FILE);
}

TEST_F(CtlContentTest, TextsBeyondTheirFieldsAreRefusedAndChangeNothing)
{
    ASSERT_EQ(add(4), 0);
    // Created without a directory, so n_path must still be 0 after each refused call below.
    ASSERT_EQ(ctl_add_huge_table_space_low(info, 10, "H", nullptr, 0, &t1, &t1, 0, 0), 0);
    const std::string n128(128, 'n');
    const std::string n129(129, 'n');
    const std::string p256(256, 'p');
    const std::string p257(257, 'p');
    // One byte more than CTL_EXT_MAX, so the refused length is backed by real memory.
    const uint8_t data[CTL_EXT_MAX + 1] = {};
    ctl_ts* ts = ctl_find_ts_by_id(info, 4);
    // The calls are wrapped so that they run one at a time in the loop, with the whole state
    // checked after each.
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"name 129", [&] { return add(5, 0, n129.c_str()); }, CTL_CODE_NO_TS},
        {"text2 129", [&] { return ctl_add_table_space_low(info, 5, 0, 0, 0, "A", n129.c_str(), "", nullptr, 0, &t1, &t1, 0); }, CTL_CODE_NO_TS},
        {"ext_text 129", [&] { return ctl_add_table_space_low(info, 5, 0, 0, 0, "A", "", n129.c_str(), data, 1, &t1, &t1, 0); }, CTL_CODE_NO_TS},
        {"ext_len 149", [&] { return ctl_add_table_space_low(info, 5, 0, 0, 0, "A", "", "e", data, 149, &t1, &t1, 0); }, CTL_CODE_NO_TS},
        {"reset name 129", [&] { return ctl_reset_ts(ts, 0, 0, n129.c_str(), "", "", nullptr, 0, &t2, 0); }, CTL_CODE_NO_TS},
        {"rename 129", [&] { return ctl_rename_ts_name(info, 4, n129.c_str(), &t2); }, CTL_CODE_NO_TS},
        {"file path 257", [&] { return ctl_add_file_low(info, 4, 0, 1, p257.c_str(), "", 0, 0, 0, &t2, &t2, 0); }, CTL_CODE_NO_TS},
        {"mirror 257", [&] { return ctl_add_file_low(info, 4, 0, 1, "/f", p257.c_str(), 0, 0, 0, &t2, &t2, 0); }, CTL_CODE_NO_TS},
        {"file of no tablespace", [&] { return ctl_add_file_low(info, 6, 0, 1, "/f", "", 0, 0, 0, &t2, &t2, 0); }, CTL_CODE_NO_TS},
        {"huge path 257", [&] { return ctl_ts_add_huge_path_low(info, 4, 0, p257.c_str(), 1, &t2, &t2); }, CTL_CODE_NO_TS},
        {"huge path of no tablespace", [&] { return ctl_ts_add_huge_path_low(info, 6, 0, "/h", 1, &t2, &t2); }, CTL_CODE_NO_TS},
        {"hts name 129", [&] { return ctl_add_huge_table_space_low(info, 11, n129.c_str(), nullptr, 0, &t2, &t2, 0, 0); }, CTL_CODE_NO_TS},
        {"hts dir 257", [&] { return ctl_add_hts_path(info, 10, p257.c_str(), 0, &t2); }, CTL_CODE_NO_TS},
        {"dir of no hts", [&] { return ctl_add_hts_path(info, 12, "/d", 1, &t2); }, CTL_CODE_NO_TS},
    };
    // Changes to the existing tablespace are tried with t2 while it was created with t1, so a
    // refusal that came after the time was set would show up in the modify_time check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.code);
        EXPECT_EQ(info->n_ts, 1u);
        EXPECT_EQ(ts->n_fil, 0u);
        EXPECT_EQ(ts->n_huge_path, 0u);
        EXPECT_STREQ(ts->name, "TS");
        EXPECT_EQ(memcmp(&ts->modify_time, &t1, sizeof t1), 0);
        EXPECT_EQ(info->n_hts, 1u);
        EXPECT_EQ(info->hts_first->n_path, 0u);
    }
    // The longest texts that fit are taken whole.
    EXPECT_EQ(add(5, 0, n128.c_str()), 0);
    EXPECT_EQ(std::string(ctl_find_ts_by_id(info, 5)->name), n128);
    // Path and mirror path are both at their limit of 256 characters, one less than the length
    // refused above.
    EXPECT_EQ(ctl_add_file_low(info, 5, 0, 1, p256.c_str(), p256.c_str(), 0, 0, 0, &t2, &t2, 0), 0);
    EXPECT_EQ(std::string(ctl_find_file_by_id(info, 5, 1)->mirror_path), p256);
}

TEST_F(CtlContentTest, FilesKeepTheirOrderAndTheTablespaceItsTime)
{
    ASSERT_EQ(add(4), 0);
    ctl_ts* ts = ctl_find_ts_by_id(info, 4);
    ASSERT_EQ(ctl_add_file_low(info, 4, 0, 0, "/db/A.ZQF", "", 1, 2, 3, &t1, &t1, 0), 0);
    // This file and the next share id 1, which is accepted: ids of files are not checked for
    // duplicates as those of tablespaces are.
    ASSERT_EQ(ctl_add_file_low(info, 4, 0, 1, "/db/B.ZQF", "/m/B.ZQF", 1, 2, 3, &t1, &t2, 1), 0);
    ASSERT_EQ(ctl_add_file_low(info, 4, 0, 1, "/db/B2.ZQF", "", 1, 2, 3, &t1, &t2, 1), 0);
    EXPECT_EQ(ts->n_fil, 3u);
    // The tablespace was created with t1; adding files with t2 as their second time has moved it
    // on.
    EXPECT_EQ(memcmp(&ts->modify_time, &t2, sizeof t2), 0);
    EXPECT_STREQ(ctl_find_file_by_id(info, 4, 1)->path, "/db/B.ZQF"); // the first with the id
    // Paths are compared without regard to case.
    EXPECT_STREQ(ctl_find_file_by_name(info, 4, 0, "/DB/b2.zqf")->path, "/db/B2.ZQF");
    EXPECT_EQ(ctl_find_file_by_name(info, 4, 0, "/db/C.ZQF"), nullptr);

    ctl_fil* b = ctl_find_file_by_id(info, 4, 1);
    const zqtime t3 = ctl_ct_time(3);
    EXPECT_EQ(ctl_reset_file(info, 4, b, "/db/B9.ZQF", "", 7, 8, 9, &t3), 0);
    EXPECT_STREQ(b->mirror_path, "/m/B.ZQF"); // an empty mirror leaves it
    EXPECT_EQ(b->attr_c, 9u);
    EXPECT_EQ(ctl_reset_file(info, 4, b, "/db/B9.ZQF", "/m2", 7, 8, 9, &t3), 0);
    EXPECT_STREQ(b->mirror_path, "/m2");
    EXPECT_EQ(memcmp(&ts->modify_time, &t3, sizeof t3), 0);

    // Only the first file with the id is removed, so B2, which shares id 1, is the one found next.
    // b pointed at the removed entry and is not used again. The tablespace now has two files.
    ctl_del_file(info, 4, 1, &t1);
    EXPECT_EQ(ts->n_fil, 2u);
    EXPECT_STREQ(ctl_find_file_by_id(info, 4, 1)->path, "/db/B2.ZQF");
    const zqtime t4 = ctl_ct_time(4);
    ctl_del_file(info, 4, 99, &t4); // none matched: the time still moves
    EXPECT_EQ(ts->n_fil, 2u);
    EXPECT_EQ(memcmp(&ts->modify_time, &t4, sizeof t4), 0);
    EXPECT_TRUE(ziz_ctlfile::any_file_has_path(info, "/DB/A.zqf"));
}

TEST_F(CtlContentTest, HugePathsAndTheirFlag)
{
    ASSERT_EQ(add(4), 0);
    ASSERT_EQ(add(5), 0);
    ctl_ts* ts = ctl_find_ts_by_id(info, 4);
    EXPECT_EQ(ctl_ts_add_huge_path_low(info, 4, 0, "/h1", 3, &t1, &t2), 0);
    EXPECT_EQ(ctl_ts_add_huge_path_low(info, 4, 0, "/h2", 3, &t1, &t2), 0);
    EXPECT_STREQ(ts->hp_last->path, "/h2");
    // Counts tablespaces, not paths: tablespace 4 has two paths and still counts once. A null
    // content counts as none.
    EXPECT_EQ(ctl_calc_ts_with_huge_path(info), 1u);
    EXPECT_EQ(ctl_calc_ts_with_huge_path(nullptr), 0u);

    // Tablespace 4 has paths with flag 3: passing -1 asks for the flag and gets 3, passing 3
    // agrees, and 2 is answered with 0 and left unchanged. Tablespace 5 has no paths, so a given
    // flag such as 7 is accepted as it is, and -1 is filled in from the DFS_INI setting.
    struct Check {
        uint16_t ts;
        int32_t dfs;
        int32_t flag_in;
        int32_t answer;
        int32_t flag_out;
    } checks[] = {
        {4, 0, -1, 1, 3}, {4, 0, 3, 1, 3}, {4, 0, 2, 0, 2},
        {5, 0, -1, 1, 0}, {5, 1, -1, 1, 1}, {5, 0, 7, 1, 7},
    };
    for (const Check& c : checks) {
        SCOPED_TRACE(testing::Message() << c.ts << " " << c.flag_in << " dfs " << c.dfs);
        ziz_test::set_live(INI_PARA_DFS_INI, static_cast<uint32_t>(c.dfs));
        int32_t flag = c.flag_in;
        EXPECT_EQ(ctl_check_huge_size_flag(&env_, info, c.ts, 0, &flag), c.answer);
        EXPECT_EQ(flag, c.flag_out);
    }

    const char* const paths[] = {"/r1", "/r2", "/r3"};
    // The new paths replace the old list instead of extending it: /h1 and /h2 are gone, the count
    // is 3 and not 5, and the flag changes from 3 to 5.
    EXPECT_EQ(ctl_ts_reset_huge_path(ts, paths, 3, 5, &t1), 0);
    ASSERT_EQ(ts->n_huge_path, 3u);
    EXPECT_STREQ(ts->hp_first->path, "/r1");
    EXPECT_STREQ(ts->hp_last->path, "/r3");
    EXPECT_EQ(ts->huge_size_flag, 5u);

    ctl_ts* other = ctl_find_ts_by_id(info, 5);
    // Set by hand, as the tablespace has no paths, to show whether dropping nothing touches the
    // flag.
    other->huge_size_flag = 9;
    EXPECT_EQ(ctl_drop_ts_huge_path(&env_, info, 5), 1);
    EXPECT_EQ(other->huge_size_flag, 9u); // no paths: flag kept
    // With paths present the list and the flag are cleared together.
    EXPECT_EQ(ctl_drop_ts_huge_path(&env_, info, 4), 1);
    EXPECT_EQ(ts->n_huge_path, 0u);
    EXPECT_EQ(ts->hp_first, nullptr);
    EXPECT_EQ(ts->huge_size_flag, 0u);
}

TEST_F(CtlContentTest, HugeTablespaceDirectoryBlocks)
{
    ASSERT_EQ(ctl_add_huge_table_space_low(info, 20, "B", "/b0", 1, &t1, &t1, 0, 0), 0);
    ASSERT_EQ(ctl_add_huge_table_space_low(info, 10, "A", nullptr, 1, &t1, &t1, 0, 0), 0);
    ASSERT_EQ(ctl_add_huge_table_space_low(info, 15, "C", nullptr, 1, &t1, &t1, 0, 0), 0);
    // One above the highest id so far. Adding 10 and 15 after 20 does not lower it, though the
    // list itself is kept ascending.
    EXPECT_EQ(info->next_htsid, 21u);
    EXPECT_EQ(info->hts_first->id, 10u);
    EXPECT_EQ(info->hts_first->next->id, 15u);
    EXPECT_EQ(info->hts_last->id, 20u);

    ctl_hts* a = info->hts_first;
    // Fills the block exactly without allowing it to grow; i is both the number in the directory's
    // name and its index in paths.
    for (int i = 0; i < CTL_HTS_DIRS_MAX; i++)
        ASSERT_EQ(ctl_add_hts_path(info, 10, ("/a" + std::to_string(i)).c_str(), 0, &t2), 0) << i;
    EXPECT_EQ(a->n_path, CTL_HTS_DIRS_MAX);
    EXPECT_STREQ(a->paths[126], "/a126");
    // A full block refuses without grow and takes the directory with it.
    EXPECT_EQ(ctl_add_hts_path(info, 10, "/a127", 0, &t2), CTL_CODE_NO_TS);
    EXPECT_EQ(ctl_add_hts_path(info, 10, "/a127", 1, &t2), 0);
    EXPECT_EQ(a->n_path, CTL_HTS_DIRS_MAX + 1);
    // The first entry is read again because growing must carry over the directories already there
    // as well as append the new one.
    EXPECT_STREQ(a->paths[0], "/a0");
    EXPECT_STREQ(a->paths[127], "/a127");

    // A directory already there changes nothing, not even the time.
    ctl_hts* b = info->hts_last;
    // A time not used so far, so the checks below can tell whether a call stored it.
    const zqtime t5 = ctl_ct_time(5);
    EXPECT_EQ(ctl_add_hts_path(info, 20, "/b0", 1, &t5), 0);
    EXPECT_EQ(b->n_path, 1u);
    EXPECT_EQ(memcmp(&b->modify_time, &t1, sizeof t1), 0);
    EXPECT_EQ(ctl_add_hts_path(info, 20, "/b1", 0, &t5), CTL_CODE_NO_TS); // room for one
    EXPECT_EQ(ctl_add_hts_path(info, 20, "/b1", 1, &t5), 0);
    EXPECT_EQ(b->n_path, 2u);
    EXPECT_EQ(memcmp(&b->modify_time, &t5, sizeof t5), 0);
    EXPECT_EQ(ctl_add_hts_path(info, 20, "/b2", 1, nullptr), 0); // no time given: kept
    EXPECT_EQ(memcmp(&b->modify_time, &t5, sizeof t5), 0);
}

TEST_F(CtlContentTest, FreeTablespaceIdSearch)
{
    // 65534 stands for id 2 here, so the ids taken are 2, 5, 6 and 8.
    for (uint16_t id : {5, 6, 8, 65534})
        ASSERT_EQ(add(id == 65534 ? 2 : id, 0), 0);
    ziz_test::set_live(INI_PARA_TS_MAX_ID, 254);
    struct Case {
        uint16_t cursor;
        uint32_t zsc_node;
        uint16_t answer;
        uint16_t cursor_after;
    } cases[] = {
        {5, 1, 7, 8},      // 5 and 6 taken, 8 above 7
        {8, 1, 9, 10},     // walked past the end
        {300, 1, 7, 8},    // above TS_MAX_ID: once more from 5
        {254, 1, 254, 255},
        {5, 2, 255, 5},    // a cluster hands no id out this way
    };
    // An id handed out is not added to the content, so the cases do not affect one another: 7 is
    // free again for the third one. The cursor is global and therefore set anew each time.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cursor << " node " << c.zsc_node);
        ziz_test::set_live(INI_PARA_ZSC_NODE, c.zsc_node);
        global_ctl_sys.next_tsid = c.cursor;
        // The id found is the answer and the cursor moves to the one after it. TS_MAX_ID itself
        // may be handed out, as the case with 254 shows; 255, one above it, means that there is
        // none, and then the cursor stays where it was.
        EXPECT_EQ(ctl_get_next_tsid_with_check(&env_, info), c.answer);
        EXPECT_EQ(global_ctl_sys.next_tsid, c.cursor_after);
    }
    // Every id taken: TS_MAX_ID + 1.
    ziz_test::set_live(INI_PARA_ZSC_NODE, 1);
    // With the limit at 8 the search covers 5 to 8. Adding 7 closes the last gap, so the answer is
    // 9 and the cursor stays at 5.
    ziz_test::set_live(INI_PARA_TS_MAX_ID, 8);
    ASSERT_EQ(add(7), 0);
    global_ctl_sys.next_tsid = 5;
    EXPECT_EQ(ctl_get_next_tsid_with_check(&env_, info), 9u);
    EXPECT_EQ(global_ctl_sys.next_tsid, 5u);
}

TEST_F(CtlContentTest, NextIdStepsReadAndFlushTheFile)
{
    ziz_test::set_live(INI_PARA_TS_MAX_ID, 254);
    ctl_info* content = ziz_ctltest::small_content(t1, t2);
    content->ts_first->id = 1; // no tablespace at or above the next id
    content->next_tsid = 4;
    on_disk(content);
    uint16_t id = 0;
    // 4 is handed out and 5 flushed, but 4 is below the first free id.
    EXPECT_EQ(ctl_get_next_tsid(&env_, &id), CTL_CODE_NO_TS);
    ctl_info* back = reread();
    EXPECT_EQ(back->next_tsid, 5u);
    ctl_info_destory_low(back);
    // The second call succeeds because the refused one had already moved the stored id on to 5.
    EXPECT_EQ(ctl_get_next_tsid(&env_, &id), 0);
    EXPECT_EQ(id, 5u);
    EXPECT_EQ(ctl_read_next_tsid(&env_), 6u);

    // The id given counts as used, so the one after it is stored: 40 gives 41.
    EXPECT_EQ(ctl_adjust_next_tsid(&env_, 40), 0);
    EXPECT_EQ(ctl_read_next_tsid(&env_), 41u);
    LogCapture log;
    EXPECT_EQ(ctl_adjust_next_tsid(&env_, 1), CTL_CODE_DUP_TS); // tablespace 1 exists
    EXPECT_EQ(log.lines_with("ctl_adjust_next_tsid, tsid=1 is already exist, cur_next_id:41.").size(), 1u);
    // A lower id is accepted but never moves the stored one back, so it stays at 41.
    EXPECT_EQ(ctl_adjust_next_tsid(&env_, 30), 0);
    EXPECT_EQ(ctl_read_next_tsid(&env_), 41u);

    // Past TS_MAX_ID the search answers.
    EXPECT_EQ(ctl_adjust_next_tsid(&env_, 300), 0);
    // The stored id is now 301, above the limit of 254, so the answer comes from the search, which
    // starts at this cursor and finds 5 free.
    global_ctl_sys.next_tsid = 5;
    EXPECT_EQ(ctl_get_next_tsid(&env_, &id), 0);
    EXPECT_EQ(id, 5u);
    EXPECT_EQ(ctl_read_next_tsid(&env_), 301u); // nothing flushed

    // The adjustment itself succeeds, but the following id would be 32767, and reading it then
    // gives UINT32_MAX instead of a usable id.
    EXPECT_EQ(ctl_adjust_next_tsid(&env_, 32766), 0);
    EXPECT_EQ(ctl_read_next_tsid(&env_), UINT32_MAX);
    // The empty list: the read's code.
    ctl_sys_destory();
    // Starting the list over leaves no file in it, so the calls have nothing to read. It also
    // leaves the state initialised for TearDown, which destroys it again.
    ctl_sys_init();
    EXPECT_EQ(ctl_get_next_tsid(&env_, &id), CTL_CODE_READ_FAILED);
    EXPECT_EQ(ctl_adjust_next_tsid(&env_, 9), CTL_CODE_READ_FAILED);
}

TEST_F(CtlContentTest, OneStepChangesReachTheFile)
{
    ctl_info* content = ziz_ctltest::small_content(t1, t2);
    ASSERT_EQ(ctl_add_file_low(content, 4, 0, 0, "/db/MAIN.ZQF", "/m/MAIN.ZQF", 0, 0, 0, &t1, &t1, 0), 0);
    ASSERT_EQ(ctl_add_table_space_low(content, 2, 1, 0, 0, "NODE1", "", "", nullptr, 0, &t1, &t1, 0), 0);
    on_disk(content);

    // Each of these calls reads the file, changes one value and writes it back, so a later one
    // must keep what the earlier ones stored.
    EXPECT_EQ(ctl_set_svr_mode(&env_, 2), 0);
    EXPECT_EQ(ctl_set_hpc_node(&env_, 3), 0);
    EXPECT_EQ(ctl_set_oguid(&env_, 77), 0);
    EXPECT_EQ(ctl_get_svr_mode(&env_), 2u);
    EXPECT_EQ(ctl_get_hpc_node(&env_), 3u);
    EXPECT_EQ(ctl_get_oguid(&env_), 77u);
    // Not set in this test: the value comes from the initial content and has to survive the three
    // rewrites.
    EXPECT_EQ(ctl_get_sguid(&env_), 5u);
    EXPECT_EQ(ctl_file_exist(&env_, "/DB/main.zqf"), 1);
    EXPECT_EQ(ctl_file_exist(&env_, "/db/OTHER.ZQF"), 0);

    const zqtime t7 = ctl_ct_time(7);
    EXPECT_EQ(ctl_update_ts_state(&env_, 65533, 3, &t7), 0); // node 1's tablespace 2
    EXPECT_EQ(ctl_update_ts_state(&env_, 9, 3, &t7), CTL_CODE_NO_TS_STATE);
    // With file id 0xFFFF the file is found by its old path, again regardless of case. The next
    // call gives an id and an empty path instead, and is refused because tablespace 4 has no file
    // 5.
    EXPECT_EQ(ctl_rename_file_name(&env_, 4, 0xFFFF, "/DB/MAIN.zqf", "/db/NEW.ZQF", &t7), 0);
    EXPECT_EQ(ctl_rename_file_name(&env_, 4, 5, "", "/x", &t7), CTL_CODE_NO_FILE);
    EXPECT_EQ(ctl_rename_file_name(&env_, 9, 0, "", "/x", &t7), CTL_CODE_NO_FILE);
    EXPECT_EQ(ctl_info_disable_mirror_file(&env_, 4, 0, &t7), 0);

    ctl_info* back = reread();
    EXPECT_EQ(back->svr_mode, 2u);
    EXPECT_EQ(back->hpc_node, 3u);
    EXPECT_EQ(back->oguid, 77u);
    // This lookup takes id and node separately, so it confirms that 65533 above reached node 1's
    // tablespace and not that of node 0.
    EXPECT_EQ(ctl_find_ts_by_id_low(back, 2, 1)->state, 3u);
    const ctl_fil* f = ctl_find_file_by_id(back, 4, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->path, "/db/NEW.ZQF");
    EXPECT_STREQ(f->mirror_path, "");
    EXPECT_EQ(memcmp(&f->modify_time, &t7, sizeof t7), 0);
    ctl_info_destory_low(back);
    // Every step released the lock.
    ctl_info* again = nullptr;
    // Getting the content again would not succeed if one of the steps, the refused ones included,
    // had kept the lock. Content obtained this way is given back with ctl_info_destory, not with
    // the _low form used for content read directly.
    ASSERT_EQ(ctl_info_get_low(&env_, &again, 0), 0);
    ctl_info_destory(again);
}

TEST_F(CtlContentTest, MainDirectoryOfAHugeTablespaceIsNeverEmptiedByForce)
{
    const std::string full = tmp.file("full");
    ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
    tmp.write("full/data.bin", "keep");
    // Neither of the answers the call gives in this test, so a call that never ran cannot pass for
    // a refusal.
    int32_t rc = -1;
    const ziz_test::ConsoleText quiet =
        ziz_test::console_of(false, [&] { rc = ctl_path_create_for_hts(full.c_str(), tmp.path().c_str()); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(quiet.err + quiet.out, "") << "printed before the host enabled printing";
    // The same refusal with printing enabled: the answer is again 0, and now the message appears
    // on the error output.
    const ziz_test::ConsoleText said =
        ziz_test::console_of(true, [&] { rc = ctl_path_create_for_hts(full.c_str(), tmp.path().c_str()); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(said.err, "HMAIN path " + full + " is invalid.\n");
    EXPECT_EQ(ziz_test::read_file(full + "/data.bin"), "keep");

    // A leftover in the directory passed as second argument. It must be gone after the successful
    // call, which the failing stat below confirms.
    tmp.write("zqhfsdw.tmp", "x");
    // The parent directory does not exist either, so the call has to create both levels.
    const std::string fresh = tmp.file("fresh/sub");
    EXPECT_EQ(ctl_path_create_for_hts(fresh.c_str(), tmp.path().c_str()), 1);
    struct stat st {};
    EXPECT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_NE(stat(tmp.file("zqhfsdw.tmp").c_str(), &st), 0);
    EXPECT_EQ(ctl_path_create_for_hts(fresh.c_str(), tmp.path().c_str()), 1); // empty: fine

    // A regular file where a parent directory is needed, so the directory below it cannot be
    // created.
    tmp.write("blocker", "x");
    // The message is printed only while printing is enabled, so the switch has to stay in scope
    // until the call has been made.
    const ziz_test::PrintSwitch printing(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ctl_path_create_for_hts(tmp.file("blocker/d").c_str(), nullptr), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is invalid."), std::string::npos);
}

} // namespace
