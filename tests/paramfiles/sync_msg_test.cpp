/* Parameter synchronisation bodies: which parameters each group kind
   sends, entries in both forms against hand-typed bytes, the file value
   replaced by the live one when out of bounds, the ZPC and MPP check
   bodies walked to their ends, and the build that has nothing to send. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fake_cfg_host.h"
#include "hex_fixture.h"
#include "log_capture.h"
#include "os/mem_obj.h"
#include "paramfiles/ini_sync_msg.h"
#include "paramfiles/ini_text.h"
#include "paramfiles_fixture.h"

namespace ziz_test {
namespace {

uint32_t sync_le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

class SyncMsgTest : public FilesTest {
protected:
    void TearDown() override
    {
        set_live(INI_PARA_ZSC_NODE, 1);
        set_live(INI_PARA_ZPC_MODE, 0);
    }
    /* Walks a numbered body: the parameter numbers of its entries, or an
       empty list when an entry runs past the end. */
    static std::vector<uint32_t> numbered_entries(const uint8_t* p, uint32_t len)
    {
        std::vector<uint32_t> numbers;
        uint32_t at = 0;
        while (at < len) {
            if (len - at < 4)
                return {};
            const uint32_t n = sync_le32(p + at);
            at += 4;
            uint32_t size = 0;
            if (ini_para_is_integer(n))
                size = 8;
            else if (ini_para_is_double(n))
                size = 16;
            else if (ini_para_is_string(n)) {
                for (int k = 0; k < 2; k++) {
                    if (len - at - size < 4)
                        return {};
                    size += 4 + sync_le32(p + at + size);
                }
            }
            if (size > len - at)
                return {};
            at += size;
            numbers.push_back(n);
        }
        return numbers;
    }
};

/* One integer, one real whose zq.ini value is out of bounds, one text
   without a file value; a read-only row and a number without a row are
   left out of the list. */
TEST_F(SyncMsgTest, ZscBodyInBothFormsByteForByte)
{
    FakeCfgHost host;
    host.set_zsc_list({INI_PARA_BUFFER, INI_PARA_LENGTH_IN_CHAR, INI_PARA_UNDO_RETENTION, -1,
        INI_PARA_ALLOWED_CLIENT_VERSIONS, 5000});
    set_live(INI_PARA_ZSC_NODE, 2);
    set_live(INI_PARA_BUFFER, 4096);
    temp_ini_info.buffer = 8192;
    set_live_double(INI_PARA_UNDO_RETENTION, 90.0);
    temp_ini_info.undo_retention = 86401.0; // above its max: the live value goes
    set_live_text(INI_PARA_ALLOWED_CLIENT_VERSIONS, "AB");

    const std::vector<uint8_t> named = hex_bytes(R"(
        0600 425546464552                     # BUFFER
        08000000 00100000 00200000            # P 8, live 4096, file 8192
        0e00 554e444f5f524554454e54494f4e     # UNDO_RETENTION
        10000000 0000000000805640 0000000000805640  # 90.0 twice
        1700 414c4c4f5745445f434c49454e545f56455253494f4e53  # ALLOWED_CLIENT_VERSIONS
        0a000000 02000000 4142 00000000       # P 10, "AB", no file text
    )");
    const std::vector<uint8_t> numbered = hex_bytes(R"(
        17000000 00100000 00200000
        bd010000 0000000000805640 0000000000805640
        10030000 02000000 4142 00000000
    )");
    for (int32_t form : {1, 0}) {
        const std::vector<uint8_t>& want = form ? named : numbered;
        EXPECT_EQ(ini_sync_calc_necessary_zsc(&env_, form), want.size());
        uint32_t len = 0;
        uint8_t* body = nullptr;
        int32_t code = -1;
        ini_sync_msg_build_for_necessary(&env_, form, &len, &body, &code);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(body, body + len), want) << "form " << form;
        mem_free(nullptr, body);
    }
    EXPECT_EQ(ini_calc_msg_len_by_index(&env_, INI_PARA_ALLOWED_CLIENT_VERSIONS), 10u);
    EXPECT_EQ(ini_calc_msg_len_by_index(&env_, INI_PARA_BUFFER), 8u);
    EXPECT_EQ(ini_calc_msg_len_by_index(&env_, INI_PARA_UNDO_RETENTION), 16u);
    EXPECT_EQ(ini_calc_msg_len_by_index(&env_, INI_PARA_COUNT), 0u);
}

TEST_F(SyncMsgTest, GroupKindChoosesTheMaskBit)
{
    struct Case {
        uint32_t zsc_node;
        uint32_t zpc_mode;
        int32_t zpc_sync_step; // mask 4 only
        int32_t zsc_remote;    // mask 1 only
        int32_t buffer;        // mask 7
    } cases[] = {{1, 0, 0, 0, 1}, {2, 0, 0, 1, 1}, {1, 1, 1, 0, 1}, {2, 3, 0, 1, 1}};
    for (const Case& c : cases) {
        set_live(INI_PARA_ZSC_NODE, c.zsc_node);
        set_live(INI_PARA_ZPC_MODE, c.zpc_mode);
        SCOPED_TRACE(c.zsc_node * 10 + c.zpc_mode);
        EXPECT_EQ(ini_need_sync_for_all(&env_, INI_PARA_ZPC_SYNC_STEP), c.zpc_sync_step);
        EXPECT_EQ(ini_need_sync_for_all(&env_, INI_PARA_ZSC_REMOTE_READ_MODE), c.zsc_remote);
        EXPECT_EQ(ini_need_sync_for_all(&env_, INI_PARA_BUFFER), c.buffer);
        // Never, whatever their masks say.
        for (uint32_t n : {INI_PARA_MAIL_INI, INI_PARA_MAL_INI, INI_PARA_ARCH_INI,
                 INI_PARA_AUTO_STAT_OBJ, INI_PARA_MONITOR_MODIFICATIONS, INI_PARA_GLOBAL_SVR_KEY,
                 INI_PARA_COUNT})
            EXPECT_EQ(ini_need_sync_for_all(&env_, n), 0) << n;

        // The whole body holds exactly the parameters chosen, in order.
        uint32_t len = 0;
        uint8_t* body = nullptr;
        ini_sync_msg_build_for_all(&env_, 0, &len, &body);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(len, ini_sync_msg_len_calc_for_all(&env_, 0));
        std::vector<uint32_t> want;
        for (uint32_t n = 0; n < INI_PARA_COUNT; n++)
            if (ini_need_sync_for_all(&env_, n))
                want.push_back(n);
        EXPECT_EQ(numbered_entries(body, len), want);
        mem_free(nullptr, body);
        // Named entries are each longer by the name and its two lengths.
        uint32_t names = 0;
        for (uint32_t n : want)
            names += 2 + static_cast<uint32_t>(strlen(ini_get_para_name(n)));
        EXPECT_EQ(ini_sync_msg_len_calc_for_all(&env_, 1), len + names);
    }
}

TEST_F(SyncMsgTest, ZpcBodyAndSyncLevels)
{
    set_live(INI_PARA_ZPC_MODE, 2);
    uint32_t len = 0;
    uint8_t* body = nullptr;
    int32_t code = -1;
    ini_sync_msg_build_for_necessary(&env_, 0, &len, &body, &code);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(code, -1); // untouched: a body was built
    const std::vector<uint32_t> numbers = numbered_entries(body, len);
    // 57 rows less the read-only ones (HFI_HP_MODE is read-only in this
    // table too), in table order.
    ASSERT_EQ(numbers.size(), 52u);
    EXPECT_EQ(numbers[0], INI_PARA_PARALLEL_POLICY);
    EXPECT_EQ(numbers[51], INI_PARA_TSMV_FCOPY_STEP);
    for (uint32_t n : {INI_PARA_LENGTH_IN_CHAR, INI_PARA_USE_NEW_HASH, INI_PARA_BLANK_PAD_MODE,
             INI_PARA_CHAR_FIX_STORAGE, INI_PARA_HFI_HP_MODE})
        EXPECT_EQ(std::count(numbers.begin(), numbers.end(), n), 0) << n;
    mem_free(nullptr, body);

    FakeCfgHost host;
    host.set_zsc_list({INI_PARA_BUFFER});
    struct Case {
        uint32_t zsc_node, zpc_mode, number;
        int32_t level;
    } cases[] = {
        {1, 2, INI_PARA_LENGTH_IN_CHAR, 2}, // in the check table, in a ZPC
        {1, 0, INI_PARA_LENGTH_IN_CHAR, 0}, // mask 0 elsewhere
        {1, 0, INI_PARA_PARALLEL_POLICY, 1},
        {2, 0, INI_PARA_BUFFER, 2},         // on the host's ZSC list
        {1, 0, INI_PARA_BUFFER, 1},
        {2, 0, INI_PARA_ZPC_SYNC_STEP, 0},
    };
    for (const Case& c : cases) {
        set_live(INI_PARA_ZSC_NODE, c.zsc_node);
        set_live(INI_PARA_ZPC_MODE, c.zpc_mode);
        EXPECT_EQ(ini_get_sync_level(&env_, c.number), c.level) << c.number;
    }
    EXPECT_EQ(ini_check_para_need_sync_for_zpc(INI_PARA_ORA_DATE_FMT), 1);
    EXPECT_EQ(ini_check_para_need_sync_for_zpc(INI_PARA_BUFFER), 0);
}

TEST_F(SyncMsgTest, MppCheckMessage)
{
    ASSERT_EQ(ini_get_mpp_check_cnt(), 57u);
    const mpp_zqini_check* rows = ini_get_mpp_check_arr();
    EXPECT_EQ(rows[0].number, INI_PARA_LENGTH_IN_CHAR);
    EXPECT_EQ(rows[0].code, -9517);
    EXPECT_EQ(rows[32].number, INI_PARA_UNDO_RETENTION);
    EXPECT_EQ(rows[32].kind, 1u);
    EXPECT_EQ(rows[56].number, INI_PARA_TSMV_FCOPY_STEP);
    set_live(INI_PARA_LENGTH_IN_CHAR, 1);
    set_live(INI_PARA_PARALLEL_POLICY, 0x12345678);
    set_live_text(INI_PARA_ALLOWED_CLIENT_VERSIONS, "V1");
    std::vector<uint8_t> buf(ziz_paramfiles::mpp_check_msg_len(&env_) + 16, 0xEE);
    const uint32_t len = ini_get_mpp_check_build_msg(&env_, buf.data(), static_cast<uint32_t>(buf.size()));
    EXPECT_EQ(len, ziz_paramfiles::mpp_check_msg_len(&env_));
    EXPECT_EQ(buf[len], 0xEE);
    const std::vector<uint8_t> head = hex_bytes("3900 8b02 01000000 4801 78563412");
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + head.size()), head);
    // Walk every row: a u16 number, then a real, a terminated text or a word.
    uint32_t at = 2;
    for (uint32_t i = 0; i < 57; i++) {
        ASSERT_LE(at + 2, len);
        const uint32_t n = buf[at] | buf[at + 1] << 8;
        EXPECT_EQ(n, rows[i].number);
        at += 2;
        if (n == INI_PARA_UNDO_RETENTION) {
            at += 8;
        } else if (n == INI_PARA_ALLOWED_CLIENT_VERSIONS) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&buf[at])), "V1");
            at += 3;
        } else {
            at += 4;
        }
    }
    EXPECT_EQ(at, len);
}

TEST_F(SyncMsgTest, NothingToSendWithoutArchivingAndALinkToPeers)
{
    LogCapture log;
    struct Case {
        uint32_t arch, mal, raft, shm;
        bool built;
    } cases[] = {
        {0, 1, 1, 1, false}, {1, 0, 0, 0, false}, {1, 1, 0, 0, true}, {1, 0, 1, 0, true},
        {1, 0, 0, 7, true},
    };
    for (const Case& c : cases) {
        temp_ini_info.arch_ini = c.arch;
        temp_ini_info.mail_ini = c.mal; // MAL_INI shares the field
        ini_arch_raft_cnt_register(c.raft);
        set_live(INI_PARA_NETSVR_SHM_KEY, c.shm);
        for (uint16_t all : {0, 1}) {
            uint8_t* body = reinterpret_cast<uint8_t*>(&log); // must be reset
            uint32_t len = 99;
            int32_t code = -1;
            ini_sync_msg_build(&env_, all, 1, &body, &len, &code);
            SCOPED_TRACE(testing::Message() << c.arch << c.mal << c.raft << c.shm << " all " << all);
            if (!c.built || all == 0) {
                // The watch case has no body either: nothing is allocated.
                EXPECT_EQ(code, 100);
                EXPECT_EQ(body, nullptr);
                EXPECT_EQ(len, 0u);
            } else {
                EXPECT_EQ(code, 0);
                ASSERT_NE(body, nullptr);
                EXPECT_EQ(len, ini_sync_msg_len_calc_for_all(&env_, 1));
                mem_free(nullptr, body);
            }
        }
    }
    ini_arch_raft_cnt_register(0);
    set_live(INI_PARA_NETSVR_SHM_KEY, 0);
    EXPECT_EQ(log.lines_with("ini_sync_msg_build, file_value arch_flag = 0, mal_flag = 1, cancel sync ini!")
                  .size(), 2u);
    EXPECT_EQ(ini_sync_calc_necessary_dw(), 12u);
}

} // namespace
} // namespace ziz_test
