/* sqllog.ini images and SQLLOG_CONFIG changes. A file read into the text
   form and written again reads back as the same form, and writing that
   gives the same text; a change the editor accepts round-trips the same
   way; the live reader always ends with at least one mode, every value
   within its range and SVR_LOG_NAME within its 256 characters. */
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>

#include "base/ini_para_no.h"
#include "fuzz_check.h"
#include "fuzz_config_dir.h"
#include "instcfg/slog_cfg.h"
#include "os/os_memory.h"
#include "paramfiles/ini_text.h"
#include "params/cfg_hook.h"
#include "params/ini_info.h"

namespace {

// Bit 0 of the first byte chooses the work: clear, the rest is decoded as a file image,
// round-tripped, and the whole input is then loaded by the live reader; set, the rest is applied
// as a change to a small fixed form. Forms start zeroed and end in slog_sqllog_ini_free. The
// number parser, installed once as a global hook before any decoding, refuses an empty text or
// trailing characters with -6803.
int32_t to_int(const char* text, uint32_t length, uint64_t* out, void*)
{
    // The text comes with a length, so it is copied to give strtoll a terminator to stop at.
    std::string t(text, length);
    char* end = nullptr;
    const long long v = strtoll(t.c_str(), &end, 10);
    if (t.empty() || *end != '\0')
        return -6803;
    *out = static_cast<uint64_t>(v);
    return 0;
}

// Zeroing matters: a null pointer stands for a key that is absent, and the mode list must start
// empty. The caller hands the form to slog_sqllog_ini_free.
sqllog_ini* new_form()
{
    auto* f = static_cast<sqllog_ini*>(os_malloc(sizeof(sqllog_ini)));
    memset(f, 0, sizeof *f);
    return f;
}

bool same_text(const char* a, const char* b)
{
    // Null and "" count as different, two nulls as equal. The first test also keeps strcmp from
    // ever seeing a null.
    return (a == nullptr) == (b == nullptr) && (a == nullptr || strcmp(a, b) == 0);
}

// Modes are compared pairwise in list order, so the same modes in another order are a different
// form.
bool same_form(const sqllog_ini* x, const sqllog_ini* y)
{
    for (int i = 0; i < SLOG_GLOBAL_KEY_COUNT; i++)
        if (!same_text(x->globals[i], y->globals[i]))
            return false;
    if (x->mode_count != y->mode_count)
        return false;
    const sqllog_ini_mode *a = x->first, *b = y->first;
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
        if (strcmp(a->name, b->name) != 0)
            return false;
        for (int k = 0; k < SLOG_MODE_KEY_COUNT; k++)
            if (!same_text(a->values[k], b->values[k]))
                return false;
    }
    // Both lists must end together, which catches a chain that does not match its mode_count.
    return a == nullptr && b == nullptr;
}

// The form written and read back is the form; its text is then stable.
void round_trip(const sqllog_ini* form)
{
    std::string text;
    // A form that cannot be written as text has nothing to compare, so it is passed over.
    if (ziz_instcfg::slog_form_text(form, &text) != 0)
        return;
    sqllog_ini* again = new_form();
    // The decoder's answer is not looked at here; the comparison that follows judges the result.
    slog_decode_sqllog_ini_inner(nullptr, again, text.data(), static_cast<uint32_t>(text.size()), 0, nullptr,
                                 nullptr);
    FUZZ_CHECK(same_form(form, again));
    std::string text2;
    FUZZ_CHECK(ziz_instcfg::slog_form_text(again, &text2) == 0 && text2 == text);
    slog_sqllog_ini_free(nullptr, again);
}

void live_read(const std::string& image)
{
    // FILE_PATH makes folders: no input chooses where.
    if (strcasestr(image.c_str(), "PATH") != nullptr || image.find('\0') != std::string::npos
        || !fuzz_config_put("sqllog.ini", image))
        return;
    ini_enter();
    // Bit 1 of the image's first byte picks the setting: an image starting with "B" (0x42) gets
    // the three names, one starting with "D" (0x44) the empty list.
    ini_set_str_value(INI_PARA_SVR_LOG_NAME, image.size() > 1 && (image[0] & 2) ? "A,B,C" : "");
    ini_leave();
    slog_cfg cfg;
    slog_cfg_set_default(&cfg);
    FUZZ_CHECK(slog_cfg_load_info(nullptr, &cfg, 1, nullptr) == 1);
    FUZZ_CHECK(cfg.mode_count >= 1);
    uint32_t n = 0;
    for (const slog_mode* m = cfg.first; m != nullptr; m = m->next, n++) {
        FUZZ_CHECK(m->file_num >= 2 && m->file_num <= 1024);
        FUZZ_CHECK(m->switch_mode >= 0 && m->switch_mode <= 3);
        FUZZ_CHECK(m->user_mode >= 0 && m->user_mode <= 2);
        FUZZ_CHECK(strlen(m->users) < SLOG_BLOCK_SIZE && strlen(m->fuzzy) < SLOG_BLOCK_SIZE);
        FUZZ_CHECK(strlen(m->name) >= 1 && strcasecmp(m->name, "<PUBLIC>") != 0);
        // A limit is required only when switch_mode is not 0.
        FUZZ_CHECK(m->switch_mode == 0 || m->switch_limit >= 1);
    }
    // The count kept in the configuration must match the modes actually linked.
    FUZZ_CHECK(n == cfg.mode_count);
    FUZZ_CHECK(cfg.buf_keep_cnt >= 1 && cfg.buf_keep_cnt <= 100);
    FUZZ_CHECK(strlen(ini_get_str_value(nullptr, INI_PARA_SVR_LOG_NAME)) <= 256);
    // Users are added before the modes are asked about one. The answers are ignored: these calls
    // only have to run through whatever modes the input produced.
    slog_cfg_add_user(nullptr, &cfg);
    for (slog_mode* m = cfg.first; m != nullptr; m = m->next)
        slog_cfg_user_need_record(&cfg, m, "SYSDBA");
    slog_cfg_free(nullptr, &cfg);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 15)
        return 0;
    // The mutex and the hook belong to the process and not to one input, so they are set up a
    // single time.
    static bool ready = false;
    if (!ready) {
        sqllog_ini_mutex_create();
        FUZZ_CHECK(fuzz_config_dir() != nullptr);
        global_cfg_hook.str2int = to_int;
        ready = true;
    }
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    sqllog_ini* form = new_form();
    if ((data[0] & 1) == 0) {
        slog_decode_sqllog_ini_inner(nullptr, form, input.data(), static_cast<uint32_t>(input.size()), 0, nullptr,
                                     nullptr);
        // Any image, even an empty one, must leave <DEFAULT> as the first mode.
        FUZZ_CHECK(form->first != nullptr && strcmp(form->first->name, "<DEFAULT>") == 0);
        round_trip(form);
        // The choice byte stays in the image here, since live_read takes its setting from it.
        live_read(std::string(reinterpret_cast<const char*>(data), size));
    } else {
        static const char base[] = "BUF_SIZE = 100\nFILE_NUM = 4\n[M1]\nUSERS = a:b\n";
        // The size leaves out the literal's terminating NUL.
        slog_decode_sqllog_ini_inner(nullptr, form, base, sizeof base - 1, 0, nullptr, nullptr);
        // Each buffer has room for 128 characters and a terminator, the limit checked after the
        // call.
        char em[129] = "", ek[129] = "";
        const int32_t r = slog_decode_sqllog_cfg(nullptr, form, input.c_str(), em, ek);
        FUZZ_CHECK(r <= 0);
        FUZZ_CHECK(strlen(em) <= 128 && strlen(ek) <= 128);
        // This code must come with a non-empty second text.
        if (r == -6859)
            FUZZ_CHECK(ek[0] != '\0');
        // A refused change is not round-tripped, but its form is still freed below.
        if (r == 0)
            round_trip(form);
    }
    slog_sqllog_ini_free(nullptr, form);
    return 0;
}
