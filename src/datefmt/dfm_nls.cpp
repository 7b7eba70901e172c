/*
 * Default format models. A host compiles them once at start from its NLS
 * format parameters and frees them at shutdown; in between they are only
 * read, so they need no lock.
 */
#include "datefmt/dfm_nls.h"

#include "common/err_catalog.h"
#include "datefmt/dfm_names.h"
#include "os/mem_heap.h"
#include "scalar/calc_var.h"

// Compiles the default format texts into one shared table and hands the models out by index and
// language. Entry 0 holds the heap that the models are parsed into, and the entries after it point
// into that heap, so they live and die together. zqtime_fmts_init creates the heap and runs
// zqtime_fmt_init for each index; zqtime_fmt_get then reads the table until zqtime_fmts_deinit
// clears it. A model pointer must not be kept past that call.
void* global_ora_dfms[1 + 2 * ZQTIME_FMT_COUNT];

namespace {

constexpr uint32_t kHeapSize = 2048;

struct FmtRow {
    uint16_t fun_type;
    const char* builtin;
};

constexpr FmtRow kFormats[ZQTIME_FMT_COUNT] = {
    {DFM_FUN_DATE, "DD-MON-YY"},
    {DFM_FUN_TIME, "HH12.MI.SS.FF AM"},
    {DFM_FUN_TIMESTAMP, "DD-MON-YY HH12.MI.SS.FF AM"},
    {DFM_FUN_TIMESTAMP_TZ, "DD-MON-YY HH12.MI.SS.FF AM TZH:TZM"},
    {DFM_FUN_TIME_TZ, "HH12.MI.SS.FF AM TZH:TZM"},
};

// Entry 0 is skipped because it is the heap, and the English models follow the native ones: index
// 2 in English is entry 1 + 5 + 2 = 8. It does no range check, so callers must test index first.
void*& model_slot(int32_t index, int32_t language)
{
    return global_ora_dfms[1 + (language == DFM_LANG_NATIVE ? 0 : ZQTIME_FMT_COUNT) + index];
}

/* The name slot of the database character set of the process settings. */
int32_t charset_slot(void)
{
    switch (global_calc_var.char_code) {
    case CALC_CHAR_CODE_GB18030: return DFM_SLOT_GB18030;
    case CALC_CHAR_CODE_UTF8: return DFM_SLOT_UTF8;
    default: return DFM_SLOT_EUC_KR;
    }
}

}  // namespace

uint16_t zqtime_get_fun_type_by_idx(int32_t index)
{
    if (index < 0 || index >= ZQTIME_FMT_COUNT)
        return DFM_FUN_DATE;
    return kFormats[index].fun_type;
}

int32_t zqtime_fmt_init(void* env, const char* text, int32_t index, char decimal_char)
{
    // Without the heap there is nowhere to put a model, so zqtime_fmts_init has to come first.
    mem_heap* heap = static_cast<mem_heap*>(global_ora_dfms[0]);
    if (heap == nullptr || index < 0 || index >= ZQTIME_FMT_COUNT)
        return DFM_ERR_INVALID_FORMAT;
    int32_t rc = 0;
    for (int32_t language = DFM_LANG_NATIVE; language <= DFM_LANG_ENGLISH; ++language) {
        dfm* model = nullptr;
        rc = parse_date_fmt_prec_lang(env, text, heap, &model, language, charset_slot(),
                                      DFM_MSEC_UNSET, decimal_char, kFormats[index].fun_type,
                                      DFM_ORIGIN_DEFAULT);
        model_slot(index, language) = rc == 0 ? model : nullptr;
    }
    return rc;
}

int32_t zqtime_fmts_init(void* env, const char* date_text, const char* time_text,
                         const char* timestamp_text, const char* timestamp_tz_text,
                         const char* time_tz_text, const char* nls_chars)
{
    /* A second start would otherwise lose the first heap with its models. */
    zqtime_fmts_deinit(env);
    mem_heap* heap = mem_heap_create_low(nullptr, nullptr, nullptr, kHeapSize, nullptr, __FILE__,
                                         __LINE__, 0);
    if (heap == nullptr)
        return ZQERR_OUT_OF_MEMORY;
    global_ora_dfms[0] = heap;
    // The terminator counts as the first byte of an empty nls_chars, in which case a full stop is
    // used.
    const char decimal_char = nls_chars[0] != '\0' ? nls_chars[0] : '.';
    const char* texts[ZQTIME_FMT_COUNT] = {date_text, time_text, timestamp_text, timestamp_tz_text,
                                           time_tz_text};
    int32_t rc = 0;
    for (int32_t i = 0; i < ZQTIME_FMT_COUNT; ++i)
        rc = zqtime_fmt_init(env, texts[i][0] != '\0' ? texts[i] : kFormats[i].builtin, i,
                             decimal_char);
    return rc;
}

dfm* zqtime_fmt_get(int32_t index, int32_t language)
{
    if (index < 0 || index >= ZQTIME_FMT_COUNT || (language != 0 && language != 1))
        return nullptr;
    return static_cast<dfm*>(model_slot(index, language));
}

void zqtime_fmts_deinit(void* /*env*/)
{
    mem_heap* heap = static_cast<mem_heap*>(global_ora_dfms[0]);
    if (heap == nullptr)
        return;
    // The heap pointer was copied out beforehand; the entries are cleared so that a later
    // zqtime_fmt_get answers null instead of a pointer into freed memory.
    mem_heap_free(nullptr, heap);
    for (void*& slot : global_ora_dfms)
        slot = nullptr;
}
