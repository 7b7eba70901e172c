/* Tests of the file layer's base: path and handle kinds against device
   nodes shown through the system-call seam and one real loop device,
   registration order of the back-end tables, the start and stop
   of both back-end connections with their messages, the redo-log calls,
   the storage-server pass-throughs and version adapter, the storage
   server's name and port from the connection record, and the tables of
   file operations that the three kinds fill. */
#include "os/file_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "command.h"
#include "base/event_log.h"
#include "fake_backends.h"
#include "fake_devices.h"
#include "log_capture.h"
#include "loop_device.h"
#include "os/file_check.h"
#include "os/file_methods.h"
#include "os/os_settings.h"
#include "temp_dir.h"

#include <zizorevu/zq_host.h>

namespace {

using ziz_test::FakeBackends;
using ziz_test::LogCapture;
using ziz_test::TempDir;

// The two values sit on either side of the boundary the tests rely on: a start with 0x3000 runs
// the v2 init slot and uses the V2 record offsets, a start with 0x3001 the v3 ones. Moving either
// value across the boundary changes what the version tables below cover.
constexpr uint32_t kV2 = 0x3000;  // the last version of the older interface
constexpr uint32_t kV3 = 0x3001;

// Function pointers of different signatures cannot share an array, so they are turned into plain
// integers here. That also lets a slot be compared with the argument number registered for it.
template <typename T>
uintptr_t addr(T fn)
{
    return reinterpret_cast<uintptr_t>(fn);
}

// The reverse of addr: a small integer becomes a pointer of the wanted type. Such a pointer may be
// stored and compared but not called, since no function lives at an address such as 17.
template <typename T>
T fake_fn(uintptr_t n)
{
    return reinterpret_cast<T>(n);
}

/* A fake back-end over a temporary folder, the event log captured and the
   numbered messages available. */
class FileBaseTest : public testing::Test {
protected:
    // Runs after the members below are constructed, so the log capture and the fake are already in
    // place. A failed ASSERT here makes the test framework skip the test body.
    void SetUp() override { ASSERT_EQ(elog_sel_arr_create(), 0); }
    // Runs before the members are destroyed, so the message array goes while the log capture and
    // the fake back-end still exist.
    void TearDown() override { elog_sel_arr_destroy(); }

    // The line a successful storage-server start logs. It is matched against the captured log, so
    // tests count successful starts with it and a failed start must add none.
    std::string connect_line() const
    {
        return "os_asm_env_init success(dest host:127.0.0.1, dest port:5236), conn info: comm "
               "port:5237, host:127.0.0.1, port:5236";
    }

    // The order of the members matters: fake_ is built from dir_.path(), so dir_ has to come
    // before it. Destruction runs the other way round, which keeps the folder in place until the
    // fake is gone.
    TempDir dir_;
    LogCapture log_;
    FakeBackends fake_{dir_.path()};
};

/* ---- paths and handles ---- */

TEST(FilePathKind, PrefixesChooseTheBackEnd)
{
    // Holds the answers of both predicates next to the type, so a case fails if one of the three
    // functions judges the prefix differently from the others.
    struct Case {
        const char* path;
        int32_t is_asm;
        int32_t is_dfs;
        os_file_type type;
    };
    // A lone "+" is enough for the storage server, while the DFS needs the two characters "$/", so
    // "$" and "$a/b" stay ordinary files. "a+b" shows that the sign counts at the start of the
    // path. A path that does not exist is an ordinary file too, not an error.
    const Case cases[] = {
        {"+DATA/a.dbf", 1, 0, OS_FILE_TYPE_ASM},
        {"+", 1, 0, OS_FILE_TYPE_ASM},
        {"$/a/b", 0, 1, OS_FILE_TYPE_DFS},
        {"$/", 0, 1, OS_FILE_TYPE_DFS},
        {"$", 0, 0, OS_FILE_TYPE_NORMAL},
        {"$a/b", 0, 0, OS_FILE_TYPE_NORMAL},
        {"", 0, 0, OS_FILE_TYPE_NORMAL},
        {"/no/such/file/anywhere", 0, 0, OS_FILE_TYPE_NORMAL},
        {"a+b", 0, 0, OS_FILE_TYPE_NORMAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(os_file_path_is_asm(c.path), c.is_asm);
        EXPECT_EQ(os_file_path_is_dfs(c.path), c.is_dfs);
        EXPECT_EQ(os_file_type_via_path(c.path), c.type);
    }
}

TEST(FilePathKind, HandleValuesChooseTheBackEnd)
{
    // The handle number alone separates the back-ends: -1 is invalid, values below it belong to
    // the storage server, and values from 0x40000000 up to the DFS. The cases take both sides of
    // each limit, such as -1 and -2, or 0x3FFFFFFF and 0x40000000.
    struct Case {
        os_file_handle handle;
        os_file_type type;
        int32_t is_asm, is_dfs, is_local;
    };
    /* 0x3FFFFFFF is a local descriptor that is not open: fstat fails and the
       answer is an ordinary file. */
    const Case cases[] = {
        {-1, OS_FILE_TYPE_INVALID, 0, 0, 0},
        {-2, OS_FILE_TYPE_ASM, 1, 0, 0},
        {INT32_MIN, OS_FILE_TYPE_ASM, 1, 0, 0},
        {0x40000000, OS_FILE_TYPE_DFS, 0, 1, 0},
        {INT32_MAX, OS_FILE_TYPE_DFS, 0, 1, 0},
        {0x3FFFFFFF, OS_FILE_TYPE_NORMAL, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        EXPECT_EQ(os_file_type_via_id(c.handle), c.type);
        EXPECT_EQ(os_handle_is_asm(c.handle), c.is_asm);
        EXPECT_EQ(os_handle_is_dfs(c.handle), c.is_dfs);
        EXPECT_EQ(os_handle_is_local(c.handle), c.is_local);
        // This answer has no column in the table because it follows from the handle: true for -1
        // and false for the other values, whichever back-end they belong to.
        EXPECT_EQ(os_handle_is_invalid(c.handle), c.handle == -1);
    }
}

// Asks for the type of the same object twice, by its path and by an open descriptor. The two
// questions go through different functions, and a caller may use either, so the answers have to
// agree.
TEST(FilePathKind, DevicesByPathAndDescriptor)
{
    TempDir dir;
    std::string file = dir.write("plain", "x");
    struct Case {
        std::string path;
        os_file_type type;
    };
    std::vector<Case> cases = {
        {file, OS_FILE_TYPE_NORMAL},
        {dir.path(), OS_FILE_TYPE_NORMAL},
        {"/dev/null", OS_FILE_TYPE_NORMAL},  // character device of major 1
    };
    /* Character devices of major 162: raw only with a non-zero minor. */
    ziz_test::FakeDevices devices;
    std::string raw0 = dir.file("raw0"), raw1 = dir.file("raw1"), blk = dir.file("blk");
    // The first two nodes differ in the minor number alone, so different answers for them can come
    // from nothing but the minor. The block node has another major and shows that block devices do
    // not need 162 to be raw.
    devices.add(raw0, S_IFCHR, 162, 0);
    devices.add(raw1, S_IFCHR, 162, 1);
    devices.add(blk, S_IFBLK, 7, 250);
    cases.push_back({raw0, OS_FILE_TYPE_NORMAL});
    cases.push_back({raw1, OS_FILE_TYPE_RAW});
    cases.push_back({blk, OS_FILE_TYPE_RAW});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(os_file_type_via_path(c.path.c_str()), c.type);
        // O_RDONLY is needed because one of the cases is a directory, which cannot be opened for
        // writing. O_NONBLOCK keeps the open from waiting on a device.
        int fd = open(c.path.c_str(), O_RDONLY | O_NONBLOCK);
        // Leaves the test when the open fails. Going on would pass -1 to os_file_type_via_id,
        // which answers the invalid type and would hide the real cause.
        ASSERT_GE(fd, 0);
        EXPECT_EQ(os_file_type_via_id(fd), c.type);
        close(fd);
    }
}

/* The one real block device: the kernel's own answers for a loop device
   over a small file, which the faked nodes of the other tests stand for. */
TEST(RealLoopDevice, IsRawByPathAndDescriptorAndSizedAsBlockdevSays)
{
    TempDir dir;
    // The image is 1 << 20 = 1048576 bytes, a whole number of 512-byte sectors, so the device can
    // show its full size without rounding. The folder is declared first and therefore outlives the
    // device that lies over its file.
    ziz_test::LoopDevice device(dir.write("image", std::string(1 << 20, '\0')));
    // An empty path means that no device could be set up, for instance without root. The test is
    // then skipped with the reason, because the environment and not the file layer is at fault.
    if (device.path().empty())
        GTEST_SKIP() << "no loop device here (needs root): " << device.why();
    EXPECT_EQ(os_file_type_via_path(device.path().c_str()), OS_FILE_TYPE_RAW);
    int fd = open(device.path().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(os_file_type_via_id(fd), OS_FILE_TYPE_RAW);
    close(fd);
    /* Its size, as the disk figures read it, is what blockdev says. */
    uint64_t total = 0, free_bytes = 1;
    // This call answers 1 for success, unlike the start calls, which answer 0. The outs start at 0
    // and 1, the opposite of what is expected, so the checks pass only if both were really
    // written.
    ASSERT_EQ(os_disk_info(device.path().c_str(), &total, &free_bytes), 1);
    EXPECT_EQ(total, uint64_t{1} << 20);
    EXPECT_EQ(free_bytes, 0u);
    // The sizes are compared as text, so run_command has to hand back the number without the
    // newline that blockdev prints after it.
    EXPECT_EQ(std::to_string(total), ziz_test::run_command("blockdev --getsize64 " + device.path()));
}

/* ---- registration ---- */

std::array<uintptr_t, 48> asm_slots()
{
    // Reads the slots as they are at the moment of the call, in the argument order of
    // os_asm_fun_reg: element i must hold argument i + 1. A new slot has to be added at the same
    // place here and in the registration below, and the array size raised.
    return {addr(os_asm_sys_deinit), addr(os_asm_sys_init), addr(os_asm_alloc_con),
            addr(os_asm_free_con), addr(os_asm_connect), addr(os_asm_file_create),
            addr(os_asm_file_open), addr(os_asm_file_close), addr(os_asm_file_extend),
            addr(os_asm_file_read_by_offset), addr(os_asm_file_write_by_offset),
            addr(os_asm_file_data_init), addr(os_asm_file_read_by_offset_normal),
            addr(os_asm_file_write_by_offset_normal), addr(os_asm_file_async_read_by_offset),
            addr(os_asm_file_async_write_by_offset), addr(os_asm_file_delete),
            addr(os_asm_file_trunc), addr(os_asm_file_check_overflow),
            addr(os_asm_file_get_info), addr(os_asm_file_copy), addr(os_asm_file_rename),
            addr(os_asm_dir_delete), addr(os_asm_dir_create), addr(os_asm_dir_get_first),
            addr(os_asm_dir_get_next), addr(os_asm_dir_close), addr(os_asm_dhandle_check),
            addr(os_asm_file_attributes_get), addr(os_asm_path_is_asmdisk),
            addr(os_asm_file_is_exist), addr(os_asm_file_flush), addr(os_asm_conn_check),
            addr(os_asm_path_is_valid), addr(os_get_asmapi_sys_info), addr(os_asm_disk_info),
            addr(os_asm_get_n_group), addr(os_asm_get_group_id_arr),
            addr(os_asm_get_group_info_by_id), addr(os_asm_get_file_num_by_group),
            addr(os_asm_get_disk_id_arr_by_group), addr(os_asm_get_disk_info),
            addr(os_asm_get_unused_disk_info), addr(os_asm_get_unused_disk_cnt),
            addr(os_asm_get_file_id_arr_by_group), addr(os_asm_file_nth_copy_read_by_offset),
            addr(os_asm_get_asmmal_ini), addr(os_asm_get_asmmal_sys)};
}

/* The DFS slots in table order (argument 20 has none). */
std::array<uintptr_t, 52> dfs_slots()
{
    // Leaves out argument 20, so elements 0 to 18 stand for arguments 1 to 19, and
    // os_dfs_dir_delete at element 19 stands for argument 21. The check loop repeats this shift,
    // so the two must change together.
    return {addr(os_dfs_sys_deinit), addr(os_dfs_sys_init), addr(os_dfs_free_con),
            addr(os_dfs_connect), addr(os_dfs_file_create), addr(os_dfs_file_open),
            addr(os_dfs_file_close), addr(os_dfs_file_extend), addr(os_dfs_file_read_by_offset),
            addr(os_dfs_file_write_by_offset), addr(os_dfs_file_read_by_offset_normal),
            addr(os_dfs_file_write_by_offset_normal), addr(os_dfs_file_async_read_by_offset),
            addr(os_dfs_file_async_write_by_offset), addr(os_dfs_file_async_wait),
            addr(os_dfs_file_delete), addr(os_dfs_file_trunc), addr(os_dfs_file_check_overflow),
            addr(os_dfs_file_get_info), addr(os_dfs_dir_delete), addr(os_dfs_dir_create),
            addr(os_dfs_dir_get_first), addr(os_dfs_dir_get_next), addr(os_dfs_dir_is_empty),
            addr(os_dfs_dir_close), addr(os_dfs_dhandle_check), addr(os_dfs_file_attributes_get),
            addr(os_dfs_file_is_exist), addr(os_dfs_file_flush), addr(os_dfs_conn_check),
            addr(os_dfs_path_is_valid), addr(os_get_dfi_sys_info), addr(os_dfs_rename),
            addr(os_dfs_file_write_log), addr(os_dfs_get_ep_lsn), addr(os_dfs_add_db),
            addr(os_dfs_add_dbf_map), addr(os_dfs_file_bulk_read_by_offset),
            addr(os_dfs_get_ep_no), addr(os_dfs_read_log_from_zrs),
            addr(os_dfs_check_log_from_zrs), addr(os_dfs_restore_fun), addr(os_dfs_recover_fun),
            addr(os_dfs_flush_ep), addr(os_dfs_file_read_for_hfs),
            addr(os_dfs_file_read_for_multi_page), addr(os_dfs_set_sys_attr),
            addr(os_dfs_reg_res_info_fun), addr(os_dfs_reset_res_info_fun),
            addr(os_dfs_file_rlog_write_async), addr(os_dfs_file_rlog_flush_wait),
            addr(os_dfs_adjust_ep_lsn)};
}

/* Registers argument n as the value n (the slots are never called), checks
   where each landed and empties the tables again. */
TEST(FileBackEndTables, EachArgumentFillsItsSlot)
{
    auto f = [](uintptr_t n) { return n; };
// A(7, os_asm_file_open_fn) gives a pointer of that type with the address 7. Naming the type lets
// the compiler reject an argument of the wrong type; a swap between parameters of the same type
// still compiles and is found by comparing the numbers.
#define A(n, T) fake_fn<T>(f(n))
    os_asm_fun_reg(
        A(1, os_asm_sys_deinit_fn), A(2, os_asm_sys_init_fn), A(3, os_asm_alloc_con_fn),
        A(4, os_asm_free_con_fn), A(5, os_asm_connect_fn), A(6, os_asm_file_create_fn),
        A(7, os_asm_file_open_fn), A(8, os_asm_file_close_fn), A(9, os_asm_file_extend_fn),
        A(10, os_asm_file_read_by_offset_fn), A(11, os_asm_file_write_by_offset_fn),
        A(12, os_asm_file_data_init_fn), A(13, os_asm_file_read_by_offset_normal_fn),
        A(14, os_asm_file_write_by_offset_normal_fn), A(15, os_asm_file_async_read_by_offset_fn),
        A(16, os_asm_file_async_write_by_offset_fn), A(17, os_asm_file_delete_fn),
        A(18, os_asm_file_trunc_fn), A(19, os_asm_file_check_overflow_fn),
        A(20, os_asm_file_get_info_fn), A(21, os_asm_file_copy_fn), A(22, os_asm_file_rename_fn),
        A(23, os_asm_dir_delete_fn), A(24, os_asm_dir_create_fn), A(25, os_asm_dir_get_first_fn),
        A(26, os_asm_dir_get_next_fn), A(27, os_asm_dir_close_fn),
        A(28, os_asm_dhandle_check_fn), A(29, os_asm_file_attributes_get_fn),
        A(30, os_asm_path_is_asmdisk_fn), A(31, os_asm_file_is_exist_fn),
        A(32, os_asm_file_flush_fn), A(33, os_asm_conn_check_fn), A(34, os_asm_path_is_valid_fn),
        A(35, os_get_asmapi_sys_info_fn), A(36, os_asm_disk_info_fn),
        A(37, os_asm_get_n_group_fn), A(38, os_asm_get_group_id_arr_fn),
        A(39, os_asm_get_group_info_by_id_fn), A(40, os_asm_get_file_num_by_group_fn),
        A(41, os_asm_get_disk_id_arr_by_group_fn), A(42, os_asm_get_disk_info_fn),
        A(43, os_asm_get_unused_disk_info_fn), A(44, os_asm_get_unused_disk_cnt_fn),
        A(45, os_asm_get_file_id_arr_by_group_fn), A(46, os_asm_file_nth_copy_read_by_offset_fn),
        A(47, os_asm_get_asmmal_ini_fn), A(48, os_asm_get_asmmal_sys_fn));
    // Numbered from 101 so that these five cannot be mistaken for the arguments 1 to 48 of the
    // main table: a version-3 function that landed in a main slot would show a number above 100
    // there.
    os_asm3_fun_reg(A(101, os_asm_file_au_repair_fn), A(102, os_asm_get_file_n_copy_fn),
                    A(103, os_asm_get_au_rbl_history_fn), A(104, os_asm_io_tsk_create_fn),
                    A(105, os_asm_io_tsk_free_real_fn));
    // Passes 53 arguments for 52 slots. Argument 20 is a plain void* because no slot receives it.
    // Arguments 11 and 12 have the same types as 9 and 10 but belong in the "normal" read and
    // write slots, so here the numbers, not the types, prove the order.
    os_dfs_fun_reg(
        A(1, os_dfs_sys_deinit_fn), A(2, os_dfs_sys_init_fn), A(3, os_dfs_free_con_fn),
        A(4, os_dfs_connect_fn), A(5, os_dfs_file_create_fn), A(6, os_dfs_file_open_fn),
        A(7, os_dfs_file_close_fn), A(8, os_dfs_file_extend_fn),
        A(9, os_dfs_file_read_by_offset_fn), A(10, os_dfs_file_write_by_offset_fn),
        A(11, os_dfs_file_read_by_offset_fn), A(12, os_dfs_file_write_by_offset_fn),
        A(13, os_dfs_file_async_read_by_offset_fn), A(14, os_dfs_file_async_write_by_offset_fn),
        A(15, os_dfs_file_async_wait_fn), A(16, os_dfs_file_delete_fn),
        A(17, os_dfs_file_trunc_fn), A(18, os_dfs_file_check_overflow_fn),
        A(19, os_dfs_file_get_info_fn), A(20, void*), A(21, os_dfs_dir_delete_fn),
        A(22, os_dfs_dir_create_fn), A(23, os_dfs_dir_get_first_fn),
        A(24, os_dfs_dir_get_next_fn), A(25, os_dfs_dir_is_empty_fn),
        A(26, os_dfs_dir_close_fn), A(27, os_dfs_dhandle_check_fn),
        A(28, os_dfs_file_attributes_get_fn), A(29, os_dfs_file_is_exist_fn),
        A(30, os_dfs_file_flush_fn), A(31, os_dfs_conn_check_fn), A(32, os_dfs_path_is_valid_fn),
        A(33, os_get_dfi_sys_info_fn), A(34, os_dfs_rename_fn), A(35, os_dfs_file_write_log_fn),
        A(36, os_dfs_get_ep_lsn_fn), A(37, os_dfs_add_db_fn), A(38, os_dfs_add_dbf_map_fn),
        A(39, os_dfs_file_bulk_read_by_offset_fn), A(40, os_dfs_get_ep_no_fn),
        A(41, os_dfs_read_log_from_zrs_fn), A(42, os_dfs_check_log_from_zrs_fn),
        A(43, os_dfs_restore_fun_fn), A(44, os_dfs_recover_fun_fn), A(45, os_dfs_flush_ep_fn),
        A(46, os_dfs_file_read_for_hfs_fn), A(47, os_dfs_file_read_for_multi_page_fn),
        A(48, os_dfs_set_sys_attr_fn), A(49, os_dfs_reg_res_info_fun_fn),
        A(50, os_dfs_reset_res_info_fun_fn), A(51, os_dfs_file_rlog_write_async_fn),
        A(52, os_dfs_file_rlog_flush_wait_fn), A(53, os_dfs_adjust_ep_lsn_fn));
#undef A

    // Takes copies of the slots as numbers. The loops below check these copies, which stay valid
    // after the tables themselves have been emptied.
    auto asm_table = asm_slots();
    auto dfs_table = dfs_slots();
    std::array<uintptr_t, 5> asm3_table = {addr(os_asm_file_au_repair),
                                           addr(os_asm_get_file_n_copy),
                                           addr(os_asm_get_au_rbl_history),
                                           addr(os_asm_io_tsk_create),
                                           addr(os_asm_io_tsk_free_real)};

    /* Empty the tables before checking, so that a failure leaves none of the
       made-up addresses behind. */
    {
        TempDir dir;
        // The object is built and destroyed within this block. Its whole life, not the
        // construction alone, leaves the tables empty, as the last check of the test confirms.
        FakeBackends restore(dir.path());
    }
    for (size_t i = 0; i < asm_table.size(); ++i)
        EXPECT_EQ(asm_table[i], i + 1) << "storage-server slot " << i + 1;
    for (size_t i = 0; i < asm3_table.size(); ++i)
        EXPECT_EQ(asm3_table[i], i + 101) << "version-3 slot " << i + 1;
    for (size_t i = 0; i < dfs_table.size(); ++i) {
        // Steps over the unused argument: i = 18 gives 19, i = 19 gives 21, and the last one, i =
        // 51, gives 53.
        uintptr_t argument = i < 19 ? i + 1 : i + 2;
        EXPECT_EQ(dfs_table[i], argument) << "DFS slot " << i + 1;
    }
    // Reads the live slot, not the copy. It held 21 after the registration, so 0 shows that the
    // made-up addresses are gone and later tests cannot call them.
    EXPECT_EQ(addr(os_dfs_dir_delete), 0u);
}

TEST(FileBackEndTables, BufferCheckValueIsStored)
{
    int marker = 0;
    // The value is global and would otherwise keep the address of a local variable after this test
    // ends, so the old one is kept here and registered again at the end.
    void* saved = os_buf4_check_code;
    os_buf_check_fun_reg(&marker);
    EXPECT_EQ(os_buf4_check_code, &marker);
    os_buf_check_fun_reg(saved);
}

/* ---- the table of each kind ---- */

/* Every operation of a kind's table, for the test below. */
#define FILE_METHODS(X) \
    X(open_low) X(open_read) X(open_normal) X(create_empty) X(create_sized) X(data_init) \
    X(close) X(close_real) X(close_normal) X(lock) X(remove) X(exists) X(is_valid) X(read) \
    X(read_bulk) X(read_copy) X(read_normal) X(read_hfs) X(write) X(write_no_halt) \
    X(write_normal) X(read_sequential) X(write_sequential) X(page_io) X(flush) X(size) X(extend) \
    X(fill_unit) X(truncate) X(first_sub_dir) X(next_sub_dir) X(first_file) X(next_file) \
    X(owns_listing) X(close_listing) X(dir_exists) X(dir_create) X(dir_is_empty) \
    X(dir_accessible) X(dir_delete) X(copy) X(rename) X(name_taken) X(path_is_valid) \
    X(check_overflow) X(dir_check_overflow) X(disk_info)

/* An empty entry would crash the first operation that reaches it on that
   kind, maybe a rare one. The size check keeps the list above complete. */
TEST(FileKindTables, EveryKindFillsEveryOperation)
{
// Turns each X(name) of the list into "+1", so the expansion reads 0 +1 +1 and so on, and the
// compiler itself does the counting.
#define COUNT(name) +1
    // The list gives 47 here, so the table must take 48 pointer-sized places, 384 bytes with
    // 8-byte pointers. An operation added to the structure but not to the list makes 49 places and
    // stops the build, before an unchecked entry could go unnoticed.
    constexpr size_t kOperations = 0 FILE_METHODS(COUNT);
#undef COUNT
    /* The operations and the one flag, creates_sized, in pointer-sized places. */
    static_assert(sizeof(os_file_methods) == (kOperations + 1) * sizeof(void (*)(void)),
                  "an operation of os_file_methods is missing from the list");
    const struct {
        const char* kind;
        const os_file_methods* table;
    } kinds[] = {{"local", &os_file_local_methods},
                 {"storage server", &os_file_asm_methods},
                 {"DFS", &os_file_dfs_methods}};
    for (const auto& k : kinds) {
// #name puts the operation into the message, so an empty entry is reported as, say, "DFS rename".
// EXPECT rather than ASSERT lets one run report all the empty entries of the three tables.
#define FILLED(name) \
    EXPECT_NE(reinterpret_cast<void*>(k.table->name), nullptr) << k.kind << " " #name;
        FILE_METHODS(FILLED)
#undef FILLED
    }
}
#undef FILE_METHODS

/* -1 goes to the local kind, whose calls fail on it as they always did; a
   copy or rename between two kinds goes to the storage server before the
   DFS. */
TEST(FileKindTables, PathsHandlesAndPairsPickTheirKind)
{
    const os_file_methods* local = &os_file_local_methods;
    const os_file_methods* asm_kind = &os_file_asm_methods;
    const os_file_methods* dfs = &os_file_dfs_methods;
    // A null path answers the local table, so the choice itself does not depend on having a path.
    // "$a" is local because the slash after the sign is missing.
    const struct {
        const char* path;
        const os_file_methods* kind;
    } paths[] = {{"+DATA/a", asm_kind}, {"$/a", dfs}, {"$a", local}, {"/tmp/a", local},
                 {nullptr, local}};
    // A null path has no text to print, so the failure message uses the word NULL in its place.
    for (const auto& c : paths)
        EXPECT_EQ(os_file_methods_of_path(c.path), c.kind) << (c.path ? c.path : "NULL");
    // The method table and the predicates differ for one value: os_handle_is_local(-1) answers 0,
    // yet -1 gets the local table here. Code that must refuse an invalid handle therefore cannot
    // rely on the table choice.
    const struct {
        os_file_handle handle;
        const os_file_methods* kind;
    } handles[] = {{-1, local}, {-2, asm_kind}, {INT32_MIN, asm_kind}, {0, local},
                   {0x3FFFFFFF, local}, {0x40000000, dfs}, {INT32_MAX, dfs}};
    for (const auto& c : handles)
        EXPECT_EQ(os_file_methods_of_handle(c.handle), c.kind) << c.handle;
    // A mixed pair is listed with the special path in first and in second place, since the choice
    // must not depend on the order. "+DATA/a" with "$/b" and "$/a" with "+DATA/b" both give the
    // storage server.
    const struct {
        const char* first;
        const char* second;
        const os_file_methods* kind;
    } pairs[] = {{"/a", "/b", local},          {"$/a", "/b", dfs},
                 {"/a", "$/b", dfs},           {"+DATA/a", "$/b", asm_kind},
                 {"$/a", "+DATA/b", asm_kind}, {"/a", "+DATA/b", asm_kind}};
    for (const auto& c : pairs)
        EXPECT_EQ(os_file_methods_of_paths(c.first, c.second), c.kind)
            << c.first << " " << c.second;
}

/* ---- storage-server start and stop ---- */

TEST_F(FileBaseTest, StorageServerStartByVersion)
{
    struct Case {
        uint32_t version;
        int32_t mode;
        const char* init_slot;
        uint8_t mode_byte;     // byte 2968 of the record
        uint32_t stored_value; // u32 at 2980
    };
    // On the older interface modes 0 and 3 end as byte 2 and mode -1 as byte 0, with the value 7
    // stored beside it. 0x1000 behaves like 0x3000. Version 3 leaves both places of the record at
    // zero.
    const Case cases[] = {
        {kV2, 0, "asm_init_v2", 2, 7},
        {kV2, -1, "asm_init_v2", 0, 7},
        {0x1000, 3, "asm_init_v2", 2, 7},
        {kV3, 0, "asm_init_v3", 0, 0},
    };
    // The start copies these figures from the back-end into global_os_var, so the fake has to know
    // them before the first start. They are neither 0 nor equal, which makes a missing or swapped
    // copy visible.
    fake_.set_ext_units(8, 4);
    fake_.set_asm_local(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        SCOPED_TRACE(c.mode);
        // The call counts below are meant for one start each, so the counts of the previous case
        // have to go first. The two units are zeroed for the same reason: 8 and 4 must come from
        // this start.
        fake_.reset_calls();
        global_os_var.asm_ext_unit1 = 0;
        global_os_var.asm_ext_unit2 = 0;
        ASSERT_EQ(fake_.start_asm(c.version, c.mode), 0);
        EXPECT_EQ(os_asm_sys_ver_get(), c.version);
        EXPECT_EQ(fake_.calls(c.init_slot), 1);
        // Together with the line above this proves that the init of the other version did not run:
        // one call is already accounted for, so a sum of 1 leaves none for the other slot.
        EXPECT_EQ(fake_.calls("asm_init_v2") + fake_.calls("asm_init_v3"), 1);
        // The back-end receives the mode as the caller gave it, -1 and 3 included. The change to
        // byte 2 or 0 concerns the connection record, not this argument.
        EXPECT_EQ(fake_.last(c.init_slot).args, (std::vector<int64_t>{c.mode, 0}));
        EXPECT_EQ(fake_.last("os_asm_connect").texts,
                  (std::vector<std::string>{"default", "default", "127.0.0.1"}));
        // The record is opaque, so the fields are read at byte offsets. The V2 offsets are used
        // for the version-3 case as well, where the expected zeros show that the start wrote
        // nothing there.
        const auto* rec = static_cast<const unsigned char*>(os_asm_con_get());
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec[OS_ASM_CON_MODE_BYTE_OFF_V2], c.mode_byte);
        EXPECT_EQ(os_rec_u32(rec, OS_ASM_CON_VALUE_OFF_V2), c.stored_value);
        EXPECT_EQ(global_os_var.asm_ext_unit1, 8);
        EXPECT_EQ(global_os_var.asm_ext_unit2, 4);
        EXPECT_EQ(os_asm_con_is_local(), 0);
        EXPECT_FALSE(os_asm_conn_is_null());
        // Stops inside the loop so that the next case begins without a connection. Otherwise its
        // start would first have to release the old one.
        os_asm_env_deinit();
    }
    EXPECT_EQ(log_.lines_with(connect_line()).size(), std::size(cases));
}

TEST_F(FileBaseTest, StorageServerStartFailures)
{
    const std::string nonlocal =
        "Connect to zqasmsvr(127.0.0.1:5236) failed with code %d, target zqasmsvr is nonlocal, "
        "please check if zcr path and zcr seqno configured right.";
    // Names the slot that is made to fail and the code it gives, then what the caller sees. Code
    // and answer are separate because some connect codes are replaced on the way out.
    struct Case {
        const char* slot;
        int32_t code;
        int32_t answer;
        std::string logged;      // line expected in the log
        std::string error_text;  // text left in the caller's buffer
    };
    // Failures of init and alloc come back with their own code and text. For connect, -200 and
    // -7017 both become -11047 with the longer non-local text, while -6001 keeps its code and the
    // text of the back-end. Callers can thus tell a non-local target from other connect errors.
    const Case cases[] = {
        {"asm_init_v3", -1234, -1234,
         "os_asm_env_init->g_os_asm_func.os_asm_sys_init: [CODE:-1234] injected failure",
         "injected failure"},
        {"os_asm_alloc_con", -1235, -1235,
         "os_asm_env_init->g_os_asm_func.os_asm_alloc_con: [CODE:-1235] injected failure",
         "injected failure"},
        {"os_asm_connect", -200, -11047,
         "Connect to zqasmsvr(127.0.0.1:5236) failed with code -200, target zqasmsvr is "
         "nonlocal",
         "Connect to zqasmsvr(127.0.0.1:5236) failed with code -200, target zqasmsvr is "
         "nonlocal, please check if zcr path and zcr seqno configured right."},
        {"os_asm_connect", -7017, -11047,
         "Connect to zqasmsvr(127.0.0.1:5236) failed with code -7017, target",
         "Connect to zqasmsvr(127.0.0.1:5236) failed with code -7017, target zqasmsvr is "
         "nonlocal, please check if zcr path and zcr seqno configured right."},
        {"os_asm_connect", -6001, -6001,
         "Connect to zqasmsvr(127.0.0.1:5236) failed, code:-6001, desc:injected failure.",
         "injected failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        fake_.reset_calls();
        // Failures set for one case would otherwise stay active: a failing init from the first
        // case would end the start before the alloc or connect step of a later case was reached.
        fake_.clear_failures();
        fake_.fail(c.slot, c.code);
        EXPECT_EQ(fake_.start_asm(kV3), c.answer);
        EXPECT_EQ(fake_.start_error(), c.error_text);
        EXPECT_TRUE(os_asm_conn_is_null());
        // The back-end is stopped once after a failure at any of these steps, even when its own
        // init was the one that failed. This clean-up belongs to the start, so the caller does not
        // have to do it.
        EXPECT_EQ(fake_.calls("os_asm_sys_deinit"), 1);
        auto lines = log_.lines_with(c.logged);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("[ERROR]"), std::string::npos) << lines[0];
    }
    /* A failed start leaves no connection to stop. */
    fake_.reset_calls();
    os_asm_env_deinit();
    EXPECT_EQ(fake_.calls("os_asm_sys_deinit"), 0);
    EXPECT_EQ(fake_.calls("os_asm_free_con"), 0);
    EXPECT_TRUE(log_.lines_with(connect_line()).empty());
}

/* Start failures before the connect also reach standard error once a host
   enabled printing; checked in a child, since printing stays on. */
TEST_F(FileBaseTest, EarlyStartFailurePrintsToStandardError)
{
    const std::string out = dir_.file("stderr.txt");
    // Set before the child is started, so that the child begins with the failure already in place.
    fake_.fail("os_asm_alloc_con", -1235);
    // Redirecting descriptor 2 and switching printing on would affect all later tests, so both
    // happen in the child. Its exit status tells the outcome: 2 when the redirection failed, 1 for
    // a wrong start code, 0 for the expected one.
    int status = ziz_test::run_child([&] {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 2) < 0)
            return 2;
        aq_enable_print();
        int32_t code = fake_.start_asm(kV3);
        // Pushes out what may still be buffered, since the parent reads the file once the child
        // has ended.
        fflush(stderr);
        return code == -1235 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    // Compares the whole file, so the message must appear once, end in one newline and have
    // nothing else around it.
    EXPECT_EQ(ziz_test::read_file(out),
              "os_asm_env_init->g_os_asm_func.os_asm_alloc_con: [CODE:-1235] injected failure\n");
}

TEST_F(FileBaseTest, NonLocalTextHonoursTheBufferLength)
{
    fake_.fail("os_asm_connect", -200);
    char err[OS_ASM_ERR_BUF_SIZE];
    // A known filler makes it visible how far the call writes into the buffer.
    memset(err, 'x', sizeof err);
    uint32_t len = 20;
    // Stands in for both init functions and succeeds at once, which takes the start on to the
    // failing connect. os_asm_env_init is called directly here because the test needs to choose
    // the length itself.
    auto init = [](char*, uint32_t*, int32_t, uint32_t) -> int32_t { return 0; };
    EXPECT_EQ(os_asm_env_init("127.0.0.1", 5236, 0, 0, kV3, 0, init, init, err, &len), -11047);
    // With a length of 20 the text is cut to "Connect to zqasmsvr(", which is exactly 20
    // characters. The terminator goes to err[20] and err[21] keeps its 'x'. The length does not
    // count the terminator, so a caller's buffer needs one byte more than the length it passes.
    EXPECT_EQ(len, 20u);
    EXPECT_EQ(std::string(err), std::string("Connect to zqasmsvr(127.0.0.1:5236) failed").substr(0, 20));
    EXPECT_EQ(err[21], 'x');
}

TEST_F(FileBaseTest, StartAgainReleasesTheOldConnection)
{
    ASSERT_EQ(fake_.start_asm(kV3), 0);
    // Kept as a number to compare with. The second start releases this connection, so the pointer
    // must not be followed after that.
    void* first = os_asm_con_get();
    ASSERT_EQ(fake_.start_asm(kV3), 0);
    // A start while connected releases the old connection once, and the argument check shows that
    // it is the old one and not the new. Without this, repeated starts would leave connections
    // behind.
    EXPECT_EQ(fake_.calls("os_asm_free_con"), 1);
    EXPECT_EQ(fake_.last("os_asm_free_con").args[0], reinterpret_cast<intptr_t>(first));

    fake_.reset_calls();
    os_asm_env_deinit();
    EXPECT_EQ(fake_.calls("os_asm_free_con"), 1);
    EXPECT_EQ(fake_.calls("os_asm_sys_deinit"), 1);
    EXPECT_TRUE(os_asm_conn_is_null());
    // Without a connection the answer is 1, the same as for a local server, so this flag alone
    // does not tell whether a connection exists.
    EXPECT_EQ(os_asm_con_is_local(), 1);
}

TEST_F(FileBaseTest, LoginSettingsReachTheServerAndAreNeverLogged)
{
    // The login settings outlive a single start, and other tests expect "default". Putting them
    // back in a destructor works even when a failing ASSERT leaves the test early.
    struct RestoreLogin {
        ~RestoreLogin() { os_asm_login_set("default", "default"); }
    } restore;
    ASSERT_EQ(os_asm_login_set("sysasm", "Pa55word"), 0);
    ASSERT_EQ(fake_.start_asm(kV3), 0);
    EXPECT_EQ(fake_.last("os_asm_connect").texts,
              (std::vector<std::string>{"sysasm", "Pa55word", "127.0.0.1"}));

    // Makes the connect fail after the login was handed over, because an error message is the
    // likeliest place for it to slip into the log. The successful start above is covered by the
    // same two searches.
    fake_.fail("os_asm_connect", -6001);
    EXPECT_EQ(fake_.start_asm(kV3), -6001);
    EXPECT_TRUE(log_.lines_with("Pa55word").empty());
    EXPECT_TRUE(log_.lines_with("sysasm").empty());

    /* Refused settings keep the ones in force. */
    std::string too_long(129, 'u');
    // A user name of 129 characters and a null password are both refused with -1. The refusal must
    // change neither setting, so the start below still sends the earlier password and not "p".
    EXPECT_EQ(os_asm_login_set(too_long.c_str(), "p"), -1);
    EXPECT_EQ(os_asm_login_set("u", nullptr), -1);
    fake_.clear_failures();
    ASSERT_EQ(fake_.start_asm(kV3), 0);
    EXPECT_EQ(fake_.last("os_asm_connect").texts[1], "Pa55word");
}

TEST_F(FileBaseTest, ConnectedFlagFollowsTheVersion)
{
    struct Case {
        uint32_t version;
        size_t flag_offset;
        size_t other_offset;
    };
    // Each version keeps its connected flag at its own offset. The other offset is listed too, so
    // the test can set the wrong one and show that it is not read.
    const Case cases[] = {
        {kV2, OS_ASM_CON_CONNECTED_OFF_V2, OS_ASM_CON_CONNECTED_OFF_V3},
        {kV3, OS_ASM_CON_CONNECTED_OFF_V3, OS_ASM_CON_CONNECTED_OFF_V2},
    };
    EXPECT_FALSE(os_asm_conn_connected());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ASSERT_EQ(fake_.start_asm(c.version), 0);
        auto* rec = static_cast<unsigned char*>(os_asm_con_get());
        EXPECT_TRUE(os_asm_conn_connected());

        /* The flag of the other layout does not count. */
        uint32_t zero = 0, one = 1;
        // Copies four bytes instead of writing through a uint32_t pointer, because the record is a
        // plain byte array in which the flag is known by its offset alone.
        memcpy(rec + c.flag_offset, &zero, 4);
        memcpy(rec + c.other_offset, &one, 4);
        fake_.reset_calls();
        EXPECT_FALSE(os_asm_conn_connected());
        // With the flag at 0 the answer is given without asking the server, so a record that is
        // marked as not connected costs no call.
        EXPECT_EQ(fake_.calls("os_asm_conn_check"), 0);

        memcpy(rec + c.flag_offset, &one, 4);
        // The last argument limits the failure to one call. The first question then answers false
        // and the second true, which shows that a failed check does not clear the flag in the
        // record.
        fake_.fail("os_asm_conn_check", -6007, 1);
        EXPECT_FALSE(os_asm_conn_connected());
        EXPECT_TRUE(os_asm_conn_connected());
        os_asm_env_deinit();
    }
}

TEST_F(FileBaseTest, ConnectionSetAndLocalFlag)
{
    EXPECT_TRUE(os_asm_conn_is_null());
    EXPECT_EQ(os_asm_con_is_local(), 1);
    // The caller owns this record; os_asm_conn_set is simply given its address. The connection is
    // set back to null before the test ends, because a global pointer to this local array must not
    // outlive it.
    alignas(8) unsigned char rec[OS_ASM_CON_REC_SIZE] = {};
    // The stored flag says "not local", and that is the answer while a record is set. Once the
    // connection is null the answer is 1 again, although the stored flag was not touched here.
    global_os_var.asm_is_local = 0;
    os_asm_conn_set(rec);
    EXPECT_FALSE(os_asm_conn_is_null());
    EXPECT_EQ(os_asm_con_is_local(), 0);
    os_asm_conn_set(nullptr);
    EXPECT_EQ(os_asm_con_is_local(), 1);
}

TEST_F(FileBaseTest, StorageServerNameAndPortFromTheRecord)
{
    char name[OS_ASM_HOST_TEXT_SIZE];
    // Starts at 1 so that the 0 below proves a write. Without a connection the call still fills
    // both outs, with an empty name and port 0, so the caller may read them without checking
    // first.
    uint16_t port = 1;
    os_var_get_asmsvr_info(name, &port);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(port, 0);

    for (uint32_t version : {kV2, kV3}) {
        SCOPED_TRACE(version);
        ASSERT_EQ(fake_.start_asm(version), 0);
        os_var_get_asmsvr_info(name, &port);
        EXPECT_STREQ(name, "127.0.0.1");
        EXPECT_EQ(port, FakeBackends::kAsmPort);

        /* A host text without terminator is cut to 256 characters. */
        auto* rec = static_cast<char*>(os_asm_con_get());
        // The host text lies at a different offset in each layout, and the limit is the same as
        // for the init slots: 0x3000 still uses the older one.
        size_t off = version > 0x3000 ? OS_ASM_CON_HOST_OFF_V3 : OS_ASM_CON_HOST_OFF_V2;
        // Writes 300 characters with no terminator among them. The reader must stop at 256 by
        // itself and add the terminator, so the caller's buffer has to hold at least 257 bytes.
        memset(rec + off, 'h', 300);
        os_var_get_asmsvr_info(name, &port);
        EXPECT_EQ(std::string(name), std::string(256, 'h'));
        os_asm_env_deinit();
    }
}

/* ---- DFS start and stop ---- */

TEST_F(FileBaseTest, DfsStartPassesTheSettings)
{
    // Set before the start because the start passes the page size on to the back-end; it appears
    // as the last init argument below.
    global_os_var.page_size = 16384;
    ASSERT_EQ(fake_.start_dfs(3), 0);
    EXPECT_EQ(global_os_var.dfs_copy_count, 3);
    EXPECT_FALSE(os_dfs_conn_is_null());
    EXPECT_EQ(os_dfs_con_get(), global_os_var.dfs_con);
    auto init = fake_.last("os_dfs_sys_init");
    EXPECT_EQ(init.texts, (std::vector<std::string>{"s1", "s2", "s3"}));
    // The fifth argument is the address of region_mode, not its value, so the variable itself is
    // handed to the back-end. The others are plain values in the order in which start_dfs supplies
    // them.
    EXPECT_EQ(init.args, (std::vector<int64_t>{1, 2, 3, 4,
                                               reinterpret_cast<intptr_t>(&global_os_var.region_mode),
                                               16384}));
    auto connect = fake_.last("os_dfs_connect");
    // The connect receives the address of the global connection pointer and fills it in through
    // that. This is why os_dfs_con_get and global_os_var.dfs_con agree after a start.
    EXPECT_EQ(connect.args[0], reinterpret_cast<intptr_t>(&global_os_var.dfs_con));
    EXPECT_EQ(connect.args[1], 2);
    EXPECT_EQ(connect.args[2], FakeBackends::kDfsPort1);
    EXPECT_EQ(connect.texts[0], "10.0.0.1");

    fake_.reset_calls();
    os_dfs_env_deinit();
    EXPECT_EQ(fake_.calls("os_dfs_free_con"), 1);
    EXPECT_EQ(fake_.calls("os_dfs_sys_deinit"), 1);
    EXPECT_EQ(os_dfs_con_get(), nullptr);

    /* Without a connection the back-end is still stopped. */
    fake_.reset_calls();
    os_dfs_env_deinit();
    EXPECT_EQ(fake_.calls("os_dfs_free_con"), 0);
    EXPECT_EQ(fake_.calls("os_dfs_sys_deinit"), 1);
}

TEST_F(FileBaseTest, DfsStartFailuresNameEveryEndpoint)
{
    // The last field says how often connect is reached: 0 when init already failed, 1 when connect
    // itself is the failing step.
    struct Case {
        const char* slot;
        int32_t code;
        const char* step;
        int64_t connects;
    };
    const Case cases[] = {
        {"os_dfs_sys_init", -5, "os_dfs_sys_init", 0},
        {"os_dfs_connect", -6, "os_dfs_connect", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        fake_.reset_calls();
        fake_.clear_failures();
        fake_.fail(c.slot, c.code);
        EXPECT_EQ(fake_.start_dfs(), c.code);
        EXPECT_EQ(fake_.calls("os_dfs_connect"), c.connects);
        EXPECT_EQ(os_dfs_con_get(), nullptr);
        const std::string prefix = std::string("os_dfs_env_init->g_os_dfs_func.") + c.step;
        const std::string code = "): [CODE:" + std::to_string(c.code) + "]";
        EXPECT_EQ(log_.lines_with(prefix + "(10.0.0.1,6000" + code).size(), 1u);
        EXPECT_EQ(log_.lines_with(prefix + "(10.0.0.2,6001" + code).size(), 1u);
    }
}

TEST_F(FileBaseTest, MissingDfsConnectionIsLoggedEachTime)
{
    const char* text = "ZDFS connection not exist, please check startup arguments";
    EXPECT_TRUE(os_dfs_conn_is_null());
    // The second question is deliberate: the message is not held back after its first appearance,
    // so code that asks in a loop writes a line per round. Once connected, the question logs
    // nothing and the count stays at 2.
    EXPECT_TRUE(os_dfs_conn_is_null());
    EXPECT_EQ(log_.lines_with(text).size(), 2u);
    ASSERT_EQ(fake_.start_dfs(), 0);
    EXPECT_FALSE(os_dfs_conn_is_null());
    EXPECT_EQ(log_.lines_with(text).size(), 2u);
}

/* ---- storage-server disks and creation times ---- */

TEST_F(FileBaseTest, AsmDiskTest)
{
    // The disk is known to the fake from the start, so the first answer of 0 comes from the
    // missing connection alone. The call count confirms that the back-end was not asked.
    fake_.add_asm_disk("/dev/asmdisk1");
    EXPECT_EQ(os_file_path_is_asmdisk("/dev/asmdisk1"), 0);  // no connection yet
    EXPECT_EQ(fake_.calls("os_asm_path_is_asmdisk"), 0);
    ASSERT_EQ(fake_.start_asm(kV3), 0);

    EXPECT_EQ(os_file_path_is_asmdisk("/dev/asmdisk1"), 1);
    EXPECT_EQ(os_file_path_is_asmdisk("/dev/sdb"), 0);
    // A path that is simply not a disk is a normal answer and logs nothing. Only when the back-end
    // supplies an error text does a line appear, as the next step shows.
    EXPECT_TRUE(log_.lines_with("os_file_path_is_asmdisk error!").empty());

    fake_.set_asmdisk_error("not a disk");
    // The answer is 0 here too, so a caller cannot tell an error from a plain "no"; the difference
    // is found in the log.
    EXPECT_EQ(os_file_path_is_asmdisk("/dev/sdb"), 0);
    auto lines = log_.lines_with("os_file_path_is_asmdisk error! path: /dev/sdb, desc :not a disk");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[ERROR]"), std::string::npos);
}

TEST_F(FileBaseTest, CreationTimes)
{
    fake_.set_create_times(111, 222);
    uint64_t t1 = 0, t2 = 0;
    EXPECT_FALSE(os_asm_get_file_create_time("+DATA/f", &t1, &t2));  // no connection
    ASSERT_EQ(fake_.start_asm(kV3), 0);
    ASSERT_EQ(fake_.start_dfs(), 0);
    // The files are made directly in the fake's folder, not through the file layer, so this test
    // depends on the attribute calls alone.
    std::ofstream(fake_.asm_path("+DATA/f")) << "x";
    std::ofstream(fake_.dfs_path("$/f")) << "x";
    ASSERT_EQ(mkdir(fake_.dfs_path("$/d").c_str(), 0755), 0);

    using Getter = int32_t (*)(const char*, uint64_t*, uint64_t*);
    struct Case {
        Getter get;
        const char* path;
        int32_t answer;
    };
    const Case cases[] = {
        {os_asm_get_file_create_time, "+DATA/f", 1},
        {os_asm_get_file_create_time, "+DATA", 0},  // a directory
        {os_asm_get_file_create_time, "+DATA/missing", 0},
        {os_dfs_get_file_create_time, "$/f", 1},
        {os_dfs_get_file_create_time, "$/d", 0},
        {os_dfs_get_file_create_time, "$/missing", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Fills both outs with 7 before the call. After an answer of 0 they must still hold 7, so
        // a caller's earlier values survive a directory or a missing file.
        t1 = t2 = 7;
        EXPECT_EQ(c.get(c.path, &t1, &t2), c.answer);
        EXPECT_EQ(t1, c.answer ? 111u : 7u);
        EXPECT_EQ(t2, c.answer ? 222u : 7u);
    }
    /* The DFS back-end gets the path without '$'; outs may be absent. */
    EXPECT_EQ(fake_.last("os_dfs_file_attributes_get").texts[0], "/missing");
    EXPECT_EQ(os_asm_get_file_create_time("+DATA/f", nullptr, nullptr), 1);
}

/* ---- redo log on the DFS ---- */

TEST_F(FileBaseTest, RedoLogWrite)
{
    const std::string bytes = "redo-bytes";
    // Without a DFS connection the write answers 0 and the back-end is not called. That 0 means
    // "nothing written", since a successful write below answers 1.
    EXPECT_EQ(os_file_rlog_write(bytes.data(), 10, 1, 2, 3), 0);  // no connection
    EXPECT_EQ(fake_.calls("os_dfs_file_write_log"), 0);

    ASSERT_EQ(fake_.start_dfs(), 0);
    EXPECT_EQ(os_file_rlog_write(bytes.data(), static_cast<uint32_t>(bytes.size()), 10, 20, 30),
              1);
    // The data pointer is not among the recorded arguments, so the content is checked through the
    // fake's log instead. The arguments are the connection, the length of 10 and then the three
    // numbers 10, 20 and 30 unchanged.
    EXPECT_EQ(fake_.dfs_log(), bytes);
    EXPECT_EQ(fake_.last("os_dfs_file_write_log").args,
              (std::vector<int64_t>{reinterpret_cast<intptr_t>(os_dfs_con_get()), 10, 10, 20,
                                    30}));

    // A failed redo write does not return a code to the caller but halts. The message gives the
    // third and fourth arguments, 10 and 20, as the lowest and highest LSN.
    fake_.fail("os_dfs_file_write_log", -7);
    log_.expect_halt([&] { os_file_rlog_write(bytes.data(), 4, 10, 20, 30); },
                     "os_dfs_rlog_write error! min_lsn: 10, max_lsn: 20, [CODE: -7]");
}

TEST_F(FileBaseTest, RedoLogAsyncCallsPassThrough)
{
    ASSERT_EQ(fake_.start_dfs(), 0);
    // Read after the start, because the connection does not exist before it. It must be the first
    // argument of both asynchronous calls.
    const intptr_t dcon = reinterpret_cast<intptr_t>(os_dfs_con_get());
    char buffer[8] = {};
    EXPECT_EQ(os_file_rlog_write_async(buffer, 8, 5, 6), 0);
    EXPECT_EQ(fake_.last("os_dfs_file_rlog_write_async").args,
              (std::vector<int64_t>{dcon, reinterpret_cast<intptr_t>(buffer), 8, 5, 6}));
    uint64_t flushed = 0;
    // Starts at 9 so that the 0 checked below proves that the out was written and is not just its
    // starting value.
    int32_t code = 9;
    EXPECT_EQ(os_file_rlog_flush_wait(42, 100, &flushed, &code), 0);
    EXPECT_EQ(flushed, 42u);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fake_.last("os_dfs_file_rlog_flush_wait").args,
              (std::vector<int64_t>{dcon, 42, 100}));

    fake_.fail("os_dfs_file_rlog_write_async", -31);
    fake_.fail("os_dfs_file_rlog_flush_wait", -32);
    // Unlike the synchronous write, these two hand the back-end's code to the caller and do not
    // halt. Whoever calls them has to check the answer.
    EXPECT_EQ(os_file_rlog_write_async(buffer, 8, 5, 6), -31);
    EXPECT_EQ(os_file_rlog_flush_wait(42, 100, &flushed, &code), -32);
}

TEST_F(FileBaseTest, EndpointLsn)
{
    ASSERT_EQ(fake_.start_dfs(), 0);
    // The 100 and the 5 come back as LSN and sequence number, which are different values so that a
    // swap of the two outs would show.
    fake_.set_ep(3, 100, 5);
    uint64_t lsn = 0, seq = 0;
    EXPECT_EQ(os_file_get_dfs_ep_lsn(&lsn, &seq), 0);
    EXPECT_EQ(lsn, 100u);
    EXPECT_EQ(seq, 5u);
    auto lines = log_.lines_with("os_file_get_dfs_ep_lsn success. lsn[100] seq[5]");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[INFO]"), std::string::npos);

    // The step made to fail here is the adjustment of the LSN, and it halts with the code in the
    // message. A caller therefore gets no error answer to handle for this case.
    fake_.fail("os_dfs_adjust_ep_lsn", -8);
    log_.expect_halt([&] { os_file_get_dfs_ep_lsn(&lsn, &seq); },
                     "os_dfs_get_cur_ep_lsn error! [CODE: -8]");
}

/* ---- storage-server information ---- */

TEST_F(FileBaseTest, InformationCallsPassThroughUnchanged)
{
    ASSERT_EQ(fake_.start_asm(kV3), 0);
    void* con = os_asm_con_get();
    os_asm_err_buf err;
    os_asm_err_buf_init(&err);
    uint16_t u16s[4] = {};
    uint32_t u32s[4] = {};
    int32_t units[2] = {};
    char paths[64] = {};
    char record[64] = {};
    struct Case {
        const char* slot;
        std::function<int32_t()> call;
    };
    // Each entry ties a back-end slot to a call of the function that should lead to it. The
    // lambdas share the locals above by reference, which is enough because the loop looks at call
    // counts and answers, not at the outs.
    const Case cases[] = {
        {"os_asm_get_asmmal_ini", [&] { return os_zqasm_get_asmmal_ini(con, record, err.text, &err.len); }},
        {"os_asm_get_asmmal_sys", [&] { return os_zqasm_get_asmmal_sys(con, record, err.text, &err.len); }},
        {"os_asm_get_n_group", [&] { return os_zqasm_get_n_group(con, u16s, err.text, &err.len); }},
        {"os_asm_get_group_id_arr",
         [&] { return os_zqasm_get_group_id_arr(con, u16s, 4, &u16s[3], err.text, &err.len); }},
        {"os_asm_get_group_info_by_id",
         [&] { return os_zqasm_get_group_info_by_id(con, 1, record, err.text, &err.len); }},
        {"os_asm_get_file_num_by_group",
         [&] { return os_zqasm_get_file_num_by_group(con, 1, u32s, err.text, &err.len); }},
        {"os_asm_get_disk_id_arr_by_group",
         [&] { return os_zqasm_get_disk_id_arr_by_group(con, 1, u16s, 2, &u16s[3], err.text, &err.len); }},
        {"os_asm_get_unused_disk_info",
         [&] { return os_zqasm_get_unused_disk_info(con, paths, 32, 2, u32s, err.text, &err.len); }},
        {"os_asm_get_unused_disk_cnt",
         [&] { return os_zqasm_get_unused_disk_cnt(con, u32s, err.text, &err.len); }},
        {"os_asm_get_file_id_arr_by_group",
         [&] { return os_zqasm_get_file_id_arr_by_group(con, 1, u32s, 3, &u32s[3], err.text, &err.len); }},
        {"os_get_asmapi_sys_info",
         [&] {
             return os_zqasm_get_asmapi_sys_info(nullptr, &units[0], &units[1], &u32s[0], &u32s[1],
                                                 &u32s[2], &u32s[3], 0, 0, err.text, &err.len);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        // Clears counts and failures before each entry, so the single call counted below belongs
        // to this entry. The failure is set only after the good call, so one entry covers both
        // ways and shows -77 coming back unchanged.
        fake_.reset_calls();
        fake_.clear_failures();
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(fake_.calls(c.slot), 1);
        fake_.fail(c.slot, -77);
        EXPECT_EQ(c.call(), -77);
    }
    /* Values come back through the caller's outs. */
    fake_.clear_failures();
    // The loop proves which slot is reached but not what comes back. These calls check that an out
    // of the caller is written and that an input, the group number 9, arrives as given.
    EXPECT_EQ(os_zqasm_get_n_group(con, &u16s[0], err.text, &err.len), 0);
    EXPECT_EQ(u16s[0], 2);
    EXPECT_EQ(os_zqasm_get_group_info_by_id(con, 9, record, err.text, &err.len), 0);
    EXPECT_EQ(fake_.last("os_asm_get_group_info_by_id").args,
              (std::vector<int64_t>{reinterpret_cast<intptr_t>(con), 9,
                                    reinterpret_cast<intptr_t>(record)}));
}

/* Arguments of the disk-information adapter, with sentinels in every out. */
struct DiskInfoArgs {
    char name[16] = "n";
    char path[16] = "p";
    uint64_t size = 0;
    // Sentinels that a successful call replaces. A field that keeps 0xEE, 0xEEEE or "unset" was
    // not written, which the failure case at the end of the test depends on.
    uint8_t status = 0xEE;
    char status_text[16] = "unset";
    uint32_t p12 = 0xEEEE, p13 = 0xEEEE, p14 = 0xEEEE;
    uint64_t p15 = 0, p16 = 0;
    uint32_t p17 = 0xEEEE, p18 = 0xEEEE;
    os_asm_err_buf err;

    // The error buffer carries a length that the call reads, so it has to be initialised before
    // the first use.
    DiskInfoArgs() { os_asm_err_buf_init(&err); }
    int32_t call()
    {
        // The plain inputs are 1 to 5, all different, so a recorded argument can be traced back to
        // its place in this call; the 5 after the status text is checked that way below.
        return os_zqasm_get_disk_info(os_asm_con_get(), 1, name, path, 2, &size, 3, &status, 4,
                                      status_text, 5, &p12, &p13, &p14, &p15, &p16, &p17, &p18,
                                      nullptr, err.text, &err.len);
    }
};

TEST_F(FileBaseTest, DiskInformationAdapterByVersion)
{
    /* Version 3: p14 is left out and gets p12 afterwards; p17, p18 := 0. */
    ASSERT_EQ(fake_.start_asm(kV3), 0);
    DiskInfoArgs v3;
    ASSERT_EQ(v3.call(), 0);
    auto args = fake_.last("os_asm_get_disk_info").args;
    // Checks the size before the elements are indexed, since reading past the end of the vector
    // would be undefined. The same 18 places are recorded for both versions, with different outs
    // in them.
    ASSERT_EQ(args.size(), 18u);
    EXPECT_EQ(args[9], reinterpret_cast<intptr_t>(v3.status_text));
    EXPECT_EQ(args[10], 5);
    EXPECT_EQ(args[11], reinterpret_cast<intptr_t>(&v3.p12));
    EXPECT_EQ(args[12], reinterpret_cast<intptr_t>(&v3.p13));
    // Place 13 already holds p15, which shows that p14 was left out and the later outs moved up by
    // one. p14 then receives the 1048576 that the back-end wrote to p12.
    EXPECT_EQ(args[13], reinterpret_cast<intptr_t>(&v3.p15));
    EXPECT_EQ(v3.p14, 1048576u);
    EXPECT_EQ(v3.p13, 7u);
    EXPECT_EQ(v3.p17, 0u);
    EXPECT_EQ(v3.p18, 0u);
    EXPECT_STREQ(v3.status_text, "ONLINE");
    EXPECT_EQ(v3.status, 9);
    os_asm_env_deinit();

    /* Older: p10, p11, p13 are left out; p13 := -1, "NORMAL", status 0. */
    ASSERT_EQ(fake_.start_asm(kV2), 0);
    // A new object brings fresh sentinels, so nothing written by the version-3 call can satisfy
    // the checks for the older version.
    DiskInfoArgs v2;
    ASSERT_EQ(v2.call(), 0);
    args = fake_.last("os_asm_get_disk_info").args;
    // The status text and the number after it are passed as 0 here, so the back-end has no place
    // to write a text. "NORMAL" therefore comes from the adapter.
    EXPECT_EQ(args[9], 0);
    EXPECT_EQ(args[10], 0);
    // The fake writes 7 through place 12 in both versions. In version 3 that place is p13, here it
    // is p14, so the same back-end value ends up in a different field of the caller.
    EXPECT_EQ(args[12], reinterpret_cast<intptr_t>(&v2.p14));
    EXPECT_EQ(v2.p14, 7u);
    // The -1 is stored in an unsigned field and so reads as 4294967295, not as a negative number.
    EXPECT_EQ(v2.p13, UINT32_MAX);
    EXPECT_STREQ(v2.status_text, "NORMAL");
    EXPECT_EQ(v2.status, 0);
    // These two are filled by the back-end on the older interface, while version 3 sets them to 0
    // afterwards.
    EXPECT_EQ(v2.p17, 5u);
    EXPECT_EQ(v2.p18, 6u);

    /* A failure answers the code and leaves the outs alone. */
    fake_.fail("os_asm_get_disk_info", -123);
    DiskInfoArgs failed;
    EXPECT_EQ(failed.call(), -123);
    EXPECT_EQ(failed.p13, 0xEEEEu);
    EXPECT_STREQ(failed.status_text, "unset");
    EXPECT_EQ(failed.status, 0xEE);
}

}  // namespace
