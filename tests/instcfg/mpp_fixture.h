/* What the MPP tests share: the MAL record of five instances ZQ_A to ZQ_E
   (ZQ_A is this instance), SYSTEM_PATH and CONFIG_PATH in the test's
   folder, the MPP lock and a cleared MPP record, and small builders of
   EP sets that the tests arrange as they need. */
#ifndef ZIZ_TESTS_INSTCFG_MPP_FIXTURE_H
#define ZIZ_TESTS_INSTCFG_MPP_FIXTURE_H

#include <cstring>
#include <string>
#include <vector>

#include "base/ini_para_no.h"
#include "instcfg/mpp_cfg.h"
#include "mal_fixture.h"

namespace ziz_test {

class MppTest : public MalRecordTest {
protected:
    void SetUp() override
    {
        MalRecordTest::SetUp();
        ini_enter();
        ini_set_str_value(INI_PARA_SYSTEM_PATH, dir_.path().c_str());
        ini_leave();
        set_live(INI_PARA_MAX_EP_SITES, 1024);
        std::string mal;
        for (char c = 'A'; c <= 'E'; c++) {
            mal += std::string("[mal_") + c + "]\nMAL_INST_NAME = ZQ_" + c + "\nMAL_HOST = 10.0.0." +
                   std::to_string(c - 'A' + 1) + "\nMAL_PORT = 5400\nMAL_INST_PORT = " +
                   std::to_string(5236 + (c - 'A')) + "\n";
        }
        const std::string path = dir_.write("zqmal.ini", mal);
        char err[MAL_CFG_ERR_BUF_SIZE] = "";
        ASSERT_EQ(mal_cfg_sys_init(&env_, path.c_str(), 0, err), 0) << err;
        mpp_cfg_sys_mutex_create();
        reset();
    }
    void TearDown() override
    {
        mpp_cfg_sys_mutex_free();
        MalRecordTest::TearDown();
    }

    /* The record as start-up leaves it before reading: nothing in use. */
    static void reset()
    {
        mpp_cfg_sys* r = mpp_cfg_sys_get();
        std::memset(static_cast<void*>(r), 0, sizeof *r);
        mpp_cfg_sys_clear();
        for (uint16_t& e : r->err_sites)
            e = MPP_CFG_NO_SITE;
        for (uint16_t& o : r->order)
            o = MPP_CFG_NO_SITE;
    }

    /* EPs "ep_<site>" of instances ZQ_<letter>, each in the slot of its
       site number, in the given order, with the first map over them. */
    static void eps(const std::vector<std::pair<uint16_t, const char*>>& list)
    {
        mpp_cfg_sys* r = mpp_cfg_sys_get();
        std::vector<uint16_t> seqs;
        for (const auto& [seq, inst] : list) {
            mpp_cfg* s = &r->sites[seq];
            mpp_cfg_init(s, ("ep_" + std::to_string(seq)).c_str());
            std::strcpy(s->inst_name, inst);
            s->ep_seqno = seq;
            s->mal_site = mal_cfg_get_by_inst_name(inst);
            if (std::strcmp(inst, "ZQ_A") == 0)
                r->self = s;
            r->order[r->n_site++] = seq;
            seqs.push_back(seq);
        }
        std::vector<uint16_t> scratch(MPP_CFG_HASH_SIZE);
        mpp_cfg_hash_map_init(static_cast<uint16_t>(seqs.size()), seqs.data(), MPP_CFG_HASH_SIZE,
                              scratch.data(), r->hash_map);
        std::memcpy(r->old_hash_map, r->hash_map, sizeof r->hash_map);
    }

    /* EPs of sites 2, 0, 1 (in that order) with 1 out of service and its
       buckets handed on in the old map; state 3, failover 1. */
    static void three()
    {
        eps({{2, "ZQ_C"}, {0, "ZQ_A"}, {1, "ZQ_B"}});
        mpp_cfg_sys* r = mpp_cfg_sys_get();
        ASSERT_EQ(mpp_cfg_add_err_site(nullptr, 1), 0);
        ASSERT_EQ(mpp_cfg_hashmap_delete_one_site(nullptr, 1), 0);
        r->state = 3;
        r->failover_flag = 1;
    }

    std::string ctl_path() const { return dir_.file("zqmpp.ctl"); }
};

}  // namespace ziz_test

#endif
