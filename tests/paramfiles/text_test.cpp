/* Text parameters: bounded stores, the list texts' growth into heap
   buffers and their release. */
#include <gtest/gtest.h>

#include <malloc.h>

#include <string>

#include "paramfiles/ini_read.h"
#include "paramfiles/ini_text.h"
#include "paramfiles_fixture.h"

namespace ziz_test {
namespace {

// Tests of this fixture leave heap buffers hanging on the global records. The teardown frees them
// and sets the pointers back inline, which the next test takes as its starting state.
class TextTest : public FilesTest {
protected:
    void TearDown() override { ini_clear_trash(&global_ini_info); }
};

TEST_F(TextTest, LoadTableGrowsIntoExactBuffersAndFreesTheOldOne)
{
    char* const inl = global_ini_info.load_table_inline;
    ASSERT_EQ(global_ini_info.load_table, inl);
    ini_set_str_value(INI_PARA_LOAD_TABLE, std::string(600, 'a').c_str());
    char* first = global_ini_info.load_table;
    ASSERT_NE(first, inl);
    // 600 characters and the terminator need 601 bytes. The allocator may round a block up, so the
    // usable size is tested as a lower bound.
    EXPECT_EQ(malloc_usable_size(first) >= 601, true);
    EXPECT_EQ(std::string(first), std::string(600, 'a'));
    // A shorter text goes into the buffer it has.
    ini_set_str_value(INI_PARA_LOAD_TABLE, std::string(20, 'b').c_str());
    // Comparing addresses shows that the 20 characters neither moved back to the inline array nor
    // took a new block.
    EXPECT_EQ(global_ini_info.load_table, first);
    EXPECT_EQ(std::string(ini_get_str_value(nullptr, INI_PARA_LOAD_TABLE)), std::string(20, 'b'));
    ini_set_str_value(INI_PARA_LOAD_TABLE, std::string(700, 'c').c_str());
    // The pointer is not compared with first: that block may have been freed, and the allocator is
    // free to hand out the same address again.
    EXPECT_NE(global_ini_info.load_table, inl);
    EXPECT_EQ(strlen(global_ini_info.load_table), 700u);
    // The file image keeps its own pointer.
    EXPECT_EQ(temp_ini_info.load_table, temp_ini_info.load_table_inline);
}

TEST_F(TextTest, CacheTablesTakeOneBufferAndIgnoreTooLongTexts)
{
    // The second argument picks the record: 1 writes the file image in temp_ini_info, so the live
    // pointer must stay inline.
    ini_set_long_str_value(INI_PARA_RS_CACHE_TABLES, 1, std::string(600, 'x').c_str(), 600);
    char* buffer = temp_ini_info.rs_cache_tables;
    ASSERT_NE(buffer, temp_ini_info.rs_cache_tables_inline);
    // A 600-character text already gets the full 32768 bytes, room for 32767 characters and the
    // terminator, so later texts need no new block.
    EXPECT_GE(malloc_usable_size(buffer), 32768u);
    EXPECT_EQ(global_ini_info.rs_cache_tables, global_ini_info.rs_cache_tables_inline);
    const std::string huge(40000, 'y');
    // 40000 characters exceed that limit: the call leaves both the pointer and the old 600
    // characters as they were.
    ini_set_long_str_value(INI_PARA_RS_CACHE_TABLES, 1, huge.c_str(), 40000);
    EXPECT_EQ(temp_ini_info.rs_cache_tables, buffer);
    EXPECT_EQ(std::string(buffer), std::string(600, 'x'));
    // The source is still 40000 characters long, so it is the length argument that bounds the
    // copy. 32767 is the largest length that fits.
    ini_set_long_str_value(INI_PARA_RS_CACHE_TABLES, 1, huge.c_str(), 32767);
    EXPECT_EQ(strlen(buffer), 32767u);
}

TEST_F(TextTest, ClearTrashPutsEveryPointerBackInline)
{
    const std::string long_text(900, 'z');
    for (uint32_t n : {INI_PARA_LOAD_TABLE, INI_PARA_LOAD_HTABLE, INI_PARA_CLT_CACHE_TABLES,
                       INI_PARA_RS_CACHE_TABLES, INI_PARA_DB_FILE_NAME_CONVERT})
        for (int which : {0, 1})
            ini_set_long_str_value(n, which, long_text.c_str(), 900);
    // The call names the live record alone, yet the file image's buffers, filled above with which
    // = 1, must be released too.
    ini_clear_trash(&global_ini_info);
    for (ini_info* r : {&global_ini_info, &temp_ini_info}) {
        EXPECT_EQ(r->load_table, r->load_table_inline);
        EXPECT_EQ(r->load_htable, r->load_htable_inline);
        EXPECT_EQ(r->clt_cache_tables, r->clt_cache_tables_inline);
        EXPECT_EQ(r->rs_cache_tables, r->rs_cache_tables_inline);
        EXPECT_EQ(r->db_file_name_convert, r->db_file_name_convert_inline);
    }
}

TEST_F(TextTest, PlainTextsAreBoundedByTheirField)
{
    struct Case {
        uint32_t number;
        std::string text;
        // Length handed to the setter; it may be less than the text, as in "abcdef" with 3, which
        // stores "abc".
        uint32_t length;
        std::string stored;
    } cases[] = {
        {INI_PARA_SVR_LOG_FILE_PATH, "/", 1, "/"},
        {INI_PARA_SVR_LOG_FILE_PATH, "/data/log/", 10, "/data/log"},
        {INI_PARA_INSTANCE_ADDR, "abcdef", 3, "abc"},
        // Longer than the 65-byte field: 64 characters kept.
        {INI_PARA_LISTEN_IP, std::string(100, '1'), 100, std::string(64, '1')},
        {INI_PARA_NLS_NUMERIC_CHARACTERS, ",.x", 3, ",."},
    };
    // The path cases show that a trailing slash is dropped, except when the slash is the whole
    // path.
    for (const Case& c : cases) {
        ini_set_str_value_with_len(c.number, c.text.c_str(), c.length);
        EXPECT_EQ(std::string(ini_get_str_value(nullptr, c.number)), c.stored) << c.number;
    }
    ini_set_str_value(INI_PARA_INSTANCE_ADDR, nullptr);
    EXPECT_STREQ(ini_get_str_value(nullptr, INI_PARA_INSTANCE_ADDR), "");
}

TEST_F(TextTest, AnyRecordTakesTextsAndTheCommitFlag)
{
    ini_info* own = new ini_info{};
    // Filling the field with 'q' leaves no terminator in it, so the later look at byte 100 proves
    // that the setter also clears bytes well behind "HOST".
    memset(own->instance_addr, 'q', sizeof own->instance_addr);
    ini_set_ini_info_value_string(&env_, own, INI_PARA_INSTANCE_ADDR, "HOST");
    EXPECT_STREQ(own->instance_addr, "HOST");
    EXPECT_EQ(own->instance_addr[100], '\0');
    ini_set_ini_info_value_string(&env_, own, INI_PARA_COMMIT_WRITE, " batch , nowait ");
    // The commit text is parsed as it is stored: blanks and lower case are accepted, and nowait
    // gives 0.
    EXPECT_EQ(own->commit_write_wait, 0);
    ini_set_ini_info_value_string(&env_, own, INI_PARA_COMMIT_WRITE, "BATCH,WAIT");
    EXPECT_EQ(own->commit_write_wait, 1);
    ini_set_ini_info_value_string(&env_, own, INI_PARA_LOAD_TABLE, "T1");
    EXPECT_STREQ(own->load_table_inline, "T1");
    // The address lists and the block mode have no text field here.
    ini_set_ini_info_value_string(&env_, own, INI_PARA_INVITED_IP, "10.0.0.1");
    EXPECT_STREQ(own->invited_ip, "");
    delete own;
}

} // namespace
} // namespace ziz_test
