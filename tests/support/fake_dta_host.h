/* A fake host for the data module's hook table: distinct callbacks for
   every slot, installed by either installer, counting their calls; slot 19
   answers the sequence number the test sets. The table as it was comes
   back on destruction. One instance at a time. */
#ifndef ZIZ_TESTS_SUPPORT_FAKE_DTA_HOST_H
#define ZIZ_TESTS_SUPPORT_FAKE_DTA_HOST_H

#include <array>
#include <cstdint>

#include "types/dta_hook.h"

namespace ziz_test {

class FakeDtaHost {
public:
    enum class Install { none, full, reduced, both };
    explicit FakeDtaHost(Install how = Install::full);
    ~FakeDtaHost();
    FakeDtaHost(const FakeDtaHost&) = delete;
    FakeDtaHost& operator=(const FakeDtaHost&) = delete;

    /* The function the fake passes for a slot (slot 8: host_data()). */
    static dta_hook_any_fn function(int slot);
    static void* host_data();
    static void install_full();
    static void install_reduced();

    static FakeDtaHost* current();
    int64_t calls(int slot) const { return calls_[slot]; }
    void hit(int slot) { calls_[slot]++; }
    /* Slot 19's answer. */
    uint16_t seqno = 7;
    /* Slot 24's answer and the last LOB bytes and constant flag it saw. */
    int32_t lob_check_answer = 0;
    int32_t lob_check_const = -1;

private:
    void* saved_[DTA_HOOK_SLOT_COUNT];
    std::array<int64_t, DTA_HOOK_SLOT_COUNT> calls_{};
};

}  // namespace ziz_test

#endif
