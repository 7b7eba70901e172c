/* A fake host for the operating-system layer: installs all 33 slots of the
   OS hook table with callbacks that count their calls, record their last
   arguments and answer what the test set. The slots may be called from
   many threads at once. One instance at a time. */
#ifndef ZIZ_TESTS_SUPPORT_FAKE_OS_HOST_H
#define ZIZ_TESTS_SUPPORT_FAKE_OS_HOST_H

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "os/os_settings.h"

namespace ziz_test {

class FakeOsHost {
public:
    /* Arguments of one call in order: integers as they are, pointers as
       their addresses; texts (thread names, source files) also by value. */
    struct Call {
        std::vector<uint64_t> args;
        std::vector<std::string> texts;
    };
    /* Computes a slot's answer from the call; runs outside every lock of
       the fake, so it may block. */
    using Handler = std::function<int64_t(const Call&)>;

    /* Saves the table and installs every slot (os_dll_hook_init and
       os_dll_hook_init_for_exe). */
    FakeOsHost();
    /* Puts the saved table back. */
    ~FakeOsHost();
    FakeOsHost(const FakeOsHost&) = delete;
    FakeOsHost& operator=(const FakeOsHost&) = delete;

    /* Empties one slot (0..32) so that its callers skip it. */
    void remove_slot(int slot);
    /* What the slot answers (pointers from their address); 0 at start.
       Slots without an answer ignore it. */
    void set_answer(int slot, int64_t answer);
    void set_handler(int slot, Handler handler);

    int64_t calls(int slot) const;
    /* The last call of the slot; empty before the first. */
    Call last(int slot) const;
    /* Forgets counts and last calls, keeps answers and handlers. */
    void reset();

    static FakeOsHost* current();

    /* The callback behind a slot: records the call and answers. */
    int64_t hit(int slot, Call call);

private:
    void install();

    os_hook saved_{};
    mutable std::mutex lock_;
    std::array<std::atomic<int64_t>, OS_HOOK_SLOT_COUNT> calls_{};
    std::array<Call, OS_HOOK_SLOT_COUNT> last_{};
    std::array<int64_t, OS_HOOK_SLOT_COUNT> answers_{};
    std::array<Handler, OS_HOOK_SLOT_COUNT> handlers_{};
};

}  // namespace ziz_test

#endif
