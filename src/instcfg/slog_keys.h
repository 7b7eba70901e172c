/* The keys of sqllog.ini, one row each: the live reader, the editor's
   checks and the writer all walk these rows, so a key's range, its place
   in the text form and its line in the file are stated once. */
#ifndef ZIZ_INSTCFG_SLOG_KEYS_H
#define ZIZ_INSTCFG_SLOG_KEYS_H

#include <stddef.h>
#include <stdint.h>

#include "instcfg/slog_cfg.h"

namespace ziz_instcfg {

enum class SlogKind : uint8_t { kInt, kPath, kItems, kTrace, kUsers, kFuzzy };

struct SlogModeKey {
    const char* name;
    SlogKind kind;
    uint8_t form;      // slot in sqllog_ini_mode::values
    uint32_t field;    // offset of the integer in slog_mode (kInt only)
    int64_t read_min;  // the live reader's range (integers)
    int64_t read_max;
    int64_t edit_min;  // a change's range (integers; texts: length)
    int64_t edit_max;
    const char* line;  // the writer's template
};

// Mode names the file gives a meaning of their own.
constexpr char kDefaultName[] = "<DEFAULT>";
constexpr char kPublicName[] = "<PUBLIC>";

constexpr int64_t kSlogIntMax = 2147483647;
constexpr int64_t kSlogAny = INT64_MAX;

// In the order the writer prints them.
inline constexpr SlogModeKey kSlogModeKeys[SLOG_MODE_KEY_COUNT] = {
    {"FILE_PATH", SlogKind::kPath, 3, 0, 0, 0, 1, SLOG_PATH_MAX, "    FILE_PATH    = %s\n"},
    {"PART_STOR", SlogKind::kInt, 8, offsetof(slog_mode, part_stor), 0, 1, 0, 1, "    PART_STOR    = %s\n"},
    {"SWITCH_MODE", SlogKind::kInt, 5, offsetof(slog_mode, switch_mode), 0, 3, 0, 3, "    SWITCH_MODE    = %s\n"},
    {"SWITCH_LIMIT", SlogKind::kInt, 6, offsetof(slog_mode, switch_limit), -kSlogAny, kSlogAny, 1, 10000000,
     "    SWITCH_LIMIT    = %s\n"},
    {"ASYNC_FLUSH", SlogKind::kInt, 10, offsetof(slog_mode, async_flush), 0, 1, 0, 1, "    ASYNC_FLUSH    = %s\n"},
    {"FILE_NUM", SlogKind::kInt, 4, offsetof(slog_mode, file_num), 2, 1024, 2, 1024, "    FILE_NUM    = %s\n"},
    {"ITEMS", SlogKind::kItems, 1, 0, 0, 0, 0, 0, "    ITEMS    = %s\n"},
    {"SQL_TRACE_MASK", SlogKind::kTrace, 0, 0, 0, 0, 0, 0, "    SQL_TRACE_MASK  = %s\n"},
    {"MIN_EXEC_TIME", SlogKind::kInt, 7, offsetof(slog_mode, min_exec_time), 0, kSlogIntMax, 0, kSlogIntMax,
     "    MIN_EXEC_TIME = %s\n"},
    {"USER_MODE", SlogKind::kInt, 9, offsetof(slog_mode, user_mode), 0, 2, 0, 2, "    USER_MODE   = %s\n"},
    {"USERS", SlogKind::kUsers, 2, 0, 0, 0, 0, 2048, "    USERS = %s\n"},
    {"EXECTIME_PREC_FLAG", SlogKind::kInt, 11, offsetof(slog_mode, exectime_prec_flag), 0, 1, 0, 1,
     "    EXECTIME_PREC_FLAG = %s\n"},
    {"FUZZY_MATCH", SlogKind::kFuzzy, 12, 0, 0, 0, 0, 2048, "    FUZZY_MATCH = %s\n"},
};

struct SlogGlobalKey {
    const char* name;
    uint32_t field; // offset in slog_cfg
    uint32_t min;
    uint32_t max;
    const char* line;
};

// In the order of the text form and of the file.
inline constexpr SlogGlobalKey kSlogGlobalKeys[SLOG_GLOBAL_KEY_COUNT] = {
    {"BUF_TOTAL_SIZE", offsetof(slog_cfg, buf_total_size), 1024, 1024000,
     "BUF_TOTAL_SIZE          = %s         #SQLs Log Buffer Total Size(K)(1024~1024000)\n"},
    {"BUF_SIZE", offsetof(slog_cfg, buf_size), 50, 102400,
     "    BUF_SIZE                = %s          #SQLs Log Buffer Size(K)(50~409600)\n"},
    {"BUF_KEEP_CNT", offsetof(slog_cfg, buf_keep_cnt), 1, 100,
     "    BUF_KEEP_CNT            = %s             #SQLs Log buffer keeped count(1~100)\n"},
    {"PARAMS_DELAY", offsetof(slog_cfg, params_delay), 0, 2,
     "    PARAMS_DELAY            = %s             #SQLs Log about param is delay record(0/1)\n"},
    {"PARAMS_BUF_MAX", offsetof(slog_cfg, params_buf_max), 1, 1024,
     "    PARAMS_BUF_MAX            = %s             #SQLs Log param_delay buf max valueSize(K) (1~1024)\n"},
};

// The row of a key (case ignored), or null.
const SlogModeKey* slog_mode_key(const char* name);
const SlogGlobalKey* slog_global_key(const char* name);
// The integer conversion of slot 24: 0 with the value, or the slot's
// negative code (-843 when the host left it empty).
int32_t slog_to_int(const char* text, int64_t* out);
// A global key's value read as the file's reader does: true when in range.
bool slog_global_value(const SlogGlobalKey& key, const char* value, uint32_t* out);

} // namespace ziz_instcfg

#endif
