/* zqtimer.ini images through the reader and the checks of every timer,
   with the test host's date-time slots: an accepted image is written as
   the file text, that text is accepted again and written the same, and
   every timer name is found again; a refused one leaves no timer. */
#include <string>

#include "../instcfg/timer_hooks.h"
#include "fuzz_check.h"
#include "fuzz_memfd.h"
#include "instcfg/timer_cfg.h"

namespace {

int32_t read_timer(const std::string& bytes)
{
    const FuzzMemFile file("zqtimer.ini", bytes);
    if (!file.ok())
        return 1;
    return ziz_instcfg::timer_init_from(nullptr, file.path(), 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ziz_test::TimerHooks hooks;
    if (size > 1 << 15)
        return 0;
    const std::string image(reinterpret_cast<const char*>(data), size);
    const int32_t rc = read_timer(image);
    const ntimer_cfg_sys* s = ntimer_cfg_sys_get();
    if (rc != 0) {
        FUZZ_CHECK(rc < 0 && s->inited == 0 && s->first == nullptr && s->n_timer == 0);
        return 0;
    }
    uint32_t n = 0;
    for (const ntimer_cfg* t = s->first; t != nullptr; t = t->next, n++)
        FUZZ_CHECK(ntimer_cfg_find_by_name(t->name) == t && t->type >= 1 && t->type <= 10);
    FUZZ_CHECK(n == s->n_timer);
    std::string text;
    FUZZ_CHECK(ziz_instcfg::timer_file_text(nullptr, &text) == 0);
    ntimer_cfg_sys_destroy();
    FUZZ_CHECK(read_timer(text) == 0);
    FUZZ_CHECK(ntimer_cfg_sys_get()->n_timer == n);
    std::string again;
    FUZZ_CHECK(ziz_instcfg::timer_file_text(nullptr, &again) == 0);
    FUZZ_CHECK(again == text);
    ntimer_cfg_sys_destroy();
    return 0;
}
