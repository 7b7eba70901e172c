/* A fake host for the configuration hook table: installs 34 distinct
   callbacks with cfg_dll_hook_init, counts their calls and answers what
   the test set (the tenancy slot, the session-parameter slot, the ZSC list).
   One instance at a time; the saved table comes back on destruction. */
#ifndef ZIZ_TESTS_SUPPORT_FAKE_CFG_HOST_H
#define ZIZ_TESTS_SUPPORT_FAKE_CFG_HOST_H

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "params/cfg_hook.h"

namespace ziz_test {

class FakeCfgHost {
public:
    FakeCfgHost();
    ~FakeCfgHost();
    FakeCfgHost(const FakeCfgHost&) = delete;
    FakeCfgHost& operator=(const FakeCfgHost&) = delete;

    /* The callback passed as argument k (0..33) of cfg_dll_hook_init. */
    static void (*argument(int k))(void);
    /* The callback a slot of the installed table holds, as an address. */
    static void (*slot(int k))(void);

    int64_t calls(int slot) const { return calls_[slot].load(); }
    /* Slot 33's answer; 0 at start. */
    void set_tenancy(int32_t answer) { tenancy_ = answer; }
    /* Slot 29: its answer and the value it leaves in the caller's copy
       (unchanged when negative). */
    void set_sess_para(int32_t answer, int64_t new_value = -1)
    {
        sess_answer_ = answer;
        sess_value_ = new_value;
    }
    std::string last_sess_name() const { return sess_name_; }
    void set_zsc_list(std::vector<int32_t> list) { zsc_list_ = std::move(list); }
    /* Answers of slots 10 (audit), 30 (parallel validation) and 32 (virtual
       machine kind); 0 at start. */
    void set_audit(uint32_t answer) { audit_ = answer; }
    void set_trx_pll(int32_t answer) { trx_pll_ = answer; }
    void set_vm_kind(int32_t answer) { vm_kind_ = answer; }
    /* Empties one slot, as a host without that feature leaves it. */
    void remove_slot(int slot);

    static FakeCfgHost* current();
    void hit(int slot) { calls_[slot]++; }

    std::atomic<int32_t> tenancy_{0};
    std::atomic<uint32_t> audit_{0};
    std::atomic<int32_t> trx_pll_{0};
    std::atomic<int32_t> vm_kind_{0};
    int32_t sess_answer_ = 0;
    int64_t sess_value_ = -1;
    std::string sess_name_;
    std::vector<int32_t> zsc_list_;

private:
    cfg_hook saved_{};
    std::array<std::atomic<int64_t>, CFG_HOOK_SLOT_COUNT> calls_{};
};

}  // namespace ziz_test

#endif
