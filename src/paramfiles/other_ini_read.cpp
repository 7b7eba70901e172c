/* Reading a sectioned configuration file: every physical line is counted
   from 1, [name] lines open sections, KEY = VALUE lines go to the file's
   own operations; the first negative answer stops the read and is
   reported with its line. */
#include "paramfiles/other_ini_read.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "base/console.h"
#include "base/event_log.h"
#include "common/err_catalog.h"
#include "paramfiles/ini_files.h"
#include "paramfiles/ini_read.h"
#include "paramfiles/paramfiles_local.h"
#include "params/ini_line.h"

#define OTHER_INI_ROWS
// Turns the text of a sectioned file into calls on the operation table that ini_file_kinds holds
// for the file's code. ini_read_other_info_for_posix_low loads the image, read_other_image cuts it
// into lines, and a Walk picks create or add for each section or key. The record and one cursor go
// to every operation of a read, so the order of the lines is the order in which the operations see
// them. Apart from the reading, the rows of other_ini_keys.inc are expanded into a key table and a
// name index, sorted at compile time, for the two lookups at the end.
#define OTHER_INI_ROW(no, name, kind, max, min, tmpl) {name, kind, 0, max, min, tmpl},
const other_ini_info other_ini_alter_array[OTHER_INI_KEY_COUNT] = {
#include "paramfiles/other_ini_keys.inc"
};
#undef OTHER_INI_ROW

namespace {

// The table above drops the number column; this second expansion keeps only it, so that the order
// can be checked at compile time.
#define OTHER_INI_ROW(no, name, kind, max, min, tmpl) no,
constexpr int kNumbers[] = {
#include "paramfiles/other_ini_keys.inc"
};
#undef OTHER_INI_ROW
static_assert(sizeof kNumbers / sizeof kNumbers[0] == OTHER_INI_KEY_COUNT, "302 keys");

// Lookups return a row's position as its key number and subscript the table with it, so a row
// inserted out of order must stop the build.
constexpr bool numbered_in_order()
{
    for (int i = 0; i < OTHER_INI_KEY_COUNT; i++)
        if (kNumbers[i] != i)
            return false;
    return true;
}
static_assert(numbered_in_order(), "the keys are numbered 0 to 301 in order");

#define OTHER_INI_ROW(no, name, kind, max, min, tmpl) name,
constexpr const char* kNames[] = {
#include "paramfiles/other_ini_keys.inc"
};
#undef OTHER_INI_ROW
#undef OTHER_INI_ROWS

/* strcasecmp's order and equality over ASCII key names. */
constexpr int fold_cmp(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        // Folding goes to lower case, so '_' (95) sorts before every letter (97 and up). A name
        // that is a prefix of another sorts first: "AB" against "ABC" gives 0 - 99.
        const unsigned char fx = x >= 'A' && x <= 'Z' ? x + 32 : x;
        const unsigned char fy = y >= 'A' && y <= 'Z' ? y + 32 : y;
        if (fx != fy || fx == 0)
            return fx - fy;
    }
}

/* Every line of the files naming their keys by this table looks its key up:
   the rows by folded name, equal names in row order, so that a search finds
   the first row a walk would. */
constexpr std::array<uint16_t, OTHER_INI_KEY_COUNT> kByName = [] {
    std::array<uint16_t, OTHER_INI_KEY_COUNT> rows{};
    for (uint16_t i = 0; i < OTHER_INI_KEY_COUNT; i++)
        rows[i] = i;
    // std::sort is not stable, so the row number breaks ties: of equal names in rows 5 and 9, row
    // 5 comes first.
    std::sort(rows.begin(), rows.end(), [](uint16_t x, uint16_t y) {
        const int c = fold_cmp(kNames[x], kNames[y]);
        return c < 0 || (c == 0 && x < y);
    });
    return rows;
}();

using ziz_paramfiles::kBadConfig;
constexpr int32_t kBadKey = -802;

// What a section line leads to: a create call at once, nothing, kBadConfig, or, for the two
// monitor kinds, a name held back until a key shows which create applies.
enum class Rule { kOps, kIgnored, kRefused, kMonitor, kGroupMonitor };

Rule rule_of(uint32_t code)
{
    switch (code) {
    case 4:
    case 5:
    case 27: return Rule::kIgnored; // sections accepted and ignored
    case 7:
    case 8:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 21:
    case 22:
    case 25:
    case 28: return Rule::kRefused;
    case 18: return Rule::kMonitor;
    case 26: return Rule::kGroupMonitor;
    default: return Rule::kOps;
    }
}

// Key lines before the first section are skipped.
bool keys_need_section(uint32_t code)
{
    return (code >= 4 && code <= 8) || (code >= 11 && code <= 17);
}

// Key lines are nobody's: the file has no key operation.
bool keys_ignored(uint32_t code)
{
    // Code 6 is missing here though keys_need_section has it: its keys are skipped before the
    // first section and go to add after it.
    return code == 4 || code == 5 || (code >= 7 && code <= 8) || (code >= 11 && code <= 17);
}

bool listed(const char* key, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (strcasecmp(key, n) == 0)
            return true;
    return false;
}

// Chooses the pair of operations for a monitor key. kNone is only the starting value of
// Walk::previous; monitor_kind never returns it.
enum class MonKind { kNone, kGroup, kInstance, kOther };

// The same key can differ by code: MON_PORT is an instance key for 18 but kOther for 26, and
// MON_LOG_PATH is a group key only for 26.
MonKind monitor_kind(uint32_t code, const char* key)
{
    if (code == 18) {
        if (listed(key, {"MON_INST_OGUID", "MON_DW_IP"}))
            return MonKind::kGroup;
        if (listed(key, {"MON_INST_ID", "MON_HOST", "MON_PORT", "MON_VOTE_PRIORITY"}))
            return MonKind::kInstance;
        return MonKind::kOther;
    }
    if (listed(key, {"MON_INST_OGUID", "MON_DW_IP", "MON_LOG_PATH", "MON_MID", "MON_RAFT_PORT",
                     "MON_STARTUP_CMD", "MON_RAFT_PRIORITY"}))
        return MonKind::kGroup;
    if (listed(key, {"MON_INST_ID", "MON_HOST", "MON_VOTE_PRIORITY", "GMON_INST_PORT"}))
        return MonKind::kInstance;
    return MonKind::kOther;
}

void report(void* ctx, const char* path, uint32_t line, int32_t code)
{
    aq_fprintf_inner(stderr, "Read ini file(%s) error in line %d, code(%d)\n", path,
                     static_cast<int32_t>(line), code);
    elog_report_ex(ELOG_ERROR, "Read ini file(%s) error in line %d, code(%d)\n", path,
                   static_cast<int32_t>(line), code);
    if (ctx != nullptr)
        zqerr_report_ex(static_cast<zqenv*>(ctx)->err, ZQERR_TYPE_ZQ, code,
                        "ini_read_other_info_for_posix_low",
                        "Read ini file(%s) error in line %d, code(%d)\n", path,
                        static_cast<int32_t>(line), code);
}

// State of one read, built afresh by read_other_image; it borrows all its pointers and frees none.
struct Walk {
    void* ctx;
    const char* path;
    uint32_t code;
    void* record;
    const ini_file_ops* ops;
    ini_other_cursor cursor{};
    bool in_section = false;
    char pending[INI_NAME_MAX + 1] = {};
    bool has_pending = false;
    MonKind previous = MonKind::kNone;

    int32_t section(const char* name);
    int32_t key(const char* key, const char* value);
    int32_t monitor_key(const char* key, const char* value);
};

int32_t Walk::section(const char* name)
{
    in_section = true;
    // Tested before the rule, so an empty name fails even for codes whose sections are ignored.
    if (name[0] == '\0') {
        aq_fprintf_inner(stderr, code == 18 || code == 19 || code == 26
                                     ? "Invalid [group_name], empty or length more than 16!\n"
                                     : "Invalid [subname], empty or length more than 128!\n");
        return kBadConfig;
    }
    switch (rule_of(code)) {
    case Rule::kIgnored: return 0;
    case Rule::kRefused: return kBadConfig;
    case Rule::kMonitor:
    case Rule::kGroupMonitor:
        // The copy fits because pending has the size of read_other_image's name buffer. A further
        // section line before any group or instance key replaces the name, and no create is called
        // for the first.
        strcpy(pending, name);
        has_pending = true;
        return 0;
    case Rule::kOps:
        break;
    }
    if (ops->create == nullptr)
        return kBadConfig;
    return ops->create(ctx, record, name, &cursor, path);
}

// Creates the held section on its first group or instance key, then adds the key. With code 18,
// [G1] and MON_DW_IP call the group create and add; a MON_INST_ID next, with no new section line,
// differs from previous and answers -802, while code 26 would skip it with 0.
int32_t Walk::monitor_key(const char* key, const char* value)
{
    const MonKind kind = monitor_kind(code, key);
    // These keys leave pending and previous alone, so one standing between a section line and its
    // first group or instance key does not use up the name.
    if (kind == MonKind::kOther) {
        if (ops->add == nullptr)
            return kBadConfig;
        return ops->add(ctx, record, &cursor, key, value, path);
    }
    const bool group = kind == MonKind::kGroup;
    const ini_other_create_fn create = group ? ops->create : ops->inst_create;
    const ini_other_add_fn add = group ? ops->add : ops->inst_add;
    // Both are checked before create runs, so no section is created whose key could not be added.
    if (create == nullptr || add == nullptr)
        return kBadConfig;
    if (has_pending) {
        const int32_t rc = create(ctx, record, pending, &cursor, path);
        has_pending = false;
        pending[0] = '\0';
        if (rc < 0)
            return rc;
    } else if (previous != kind) {
        // A key of a section that no section line opened.
        if (code == 26)
            return 0;
        return kBadKey;
    }
    previous = kind;
    return add(ctx, record, &cursor, key, value, path);
}

int32_t Walk::key(const char* key, const char* value)
{
    if (code == 18 || code == 26)
        return monitor_key(key, value);
    // Must precede the kIgnored test below: code 27 ignores its section lines but still hands its
    // keys to add.
    if (code == 27) {
        if (ops->add == nullptr)
            return kBadConfig;
        return ops->add(ctx, record, &cursor, key, value, path);
    }
    if (keys_ignored(code) || rule_of(code) == Rule::kIgnored)
        return 0;
    if (ops->add == nullptr)
        return kBadConfig;
    return ops->add(ctx, record, &cursor, key, value, path);
}

} // namespace

namespace ziz_paramfiles {

// Returns the answer of the last line handed to the Walk, not a sum: an add answering 3 followed
// by an ignored section gives 0. failed_line is written only when a line fails, not for -503 or a
// bad code.
int32_t read_other_image(void* ctx, const char* path, uint32_t code, void* record, const char* image,
                         uint32_t size, uint32_t* failed_line)
{
    std::unique_ptr<char[]> line(new (std::nothrow) char[INI_LINE_SIZE]);
    std::unique_ptr<char[]> key(new (std::nothrow) char[INI_LINE_SIZE]);
    std::unique_ptr<char[]> value(new (std::nothrow) char[INI_LINE_SIZE]);
    if (!line || !key || !value)
        return -503;
    // Guards the subscript into ini_file_kinds below.
    if (code == 0 || code > INI_OTHER_CODE_MAX) {
        report(ctx, path, 0, kBadConfig);
        return kBadConfig;
    }
    Walk walk{ctx, path, code, record, &ini_file_kinds[code]};
    char name[INI_NAME_MAX + 1];
    int32_t last = 0;
    uint32_t number = 0;
    uint32_t pos = 0;
    while (ziz_paramfiles::next_line(image, size, &pos, line.get())) {
        number++;
        if (ini_is_empty_line(line.get()) != 0)
            continue;
        int32_t rc = 0;
        if (ini_decode_subname(line.get(), name) != 0) {
            rc = walk.section(name);
        } else {
            if (keys_need_section(code) && !walk.in_section)
                continue;
            const int32_t decoded = code == 6 ? ini_decode_line_ex(line.get(), key.get(), value.get())
                                              : ini_decode_line(line.get(), key.get(), value.get());
            // A line the decoder answers 0 for is passed over without a report, and last keeps its
            // value.
            if (decoded == 0)
                continue;
            rc = walk.key(key.get(), value.get());
        }
        if (rc < 0) {
            report(ctx, path, number, rc);
            if (failed_line != nullptr)
                *failed_line = number;
            return rc;
        }
        last = rc;
    }
    return last;
}

} // namespace ziz_paramfiles

extern "C" {

// A null path counts as a file that cannot be opened. Out of memory (-503) is returned without a
// message; every other load failure becomes -140.
int32_t ini_read_other_info_for_posix_low(void* ctx, const char* path, uint32_t code, void* record)
{
    static const char kFunc[] = "ini_read_other_info_for_posix_low";
    char* image = nullptr;
    uint32_t size = 0;
    const int32_t orc = path == nullptr ? -140 : ziz_paramfiles::read_image(path, &image, &size);
    if (orc == -503)
        return -503;
    if (orc != 0) {
        aq_fprintf_inner(stderr, "Can not open ini file %s!\n", path != nullptr ? path : "");
        elog_report_ex(ELOG_ERROR, "Can not open ini file %s!\n", path != nullptr ? path : "");
        if (ctx != nullptr)
            zqerr_stk_push_failure(static_cast<zqenv*>(ctx)->err, -140, kFunc);
        return -140;
    }
    // Frees the image on return, so operations must copy whatever they keep of a line.
    std::unique_ptr<char, decltype(&free)> hold(image, &free);
    return ziz_paramfiles::read_other_image(ctx, path, code, record, image, size, nullptr);
}

int32_t ini_read_other_info_for_posix(void* ctx, const char* path, uint32_t code)
{
    return ini_read_other_info_for_posix_low(ctx, path, code, nullptr);
}

int32_t ini_get_other_ini_array_index(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return -1;
    // Binary search, about nine comparisons for 302 rows. It stops at the first name not below the
    // key, which may be a different one, hence the equality test after it.
    const auto at = std::lower_bound(kByName.begin(), kByName.end(), name, [](uint16_t row, const char* key) {
        return fold_cmp(kNames[row], key) < 0;
    });
    return at != kByName.end() && fold_cmp(kNames[*at], name) == 0 ? *at : -1;
}

const other_ini_info* ini_get_other_ini_info_by_index(uint32_t number)
{
    // The number is unsigned, so a -1 from the name lookup becomes 4294967295 and yields nullptr.
    return number < OTHER_INI_KEY_COUNT ? &other_ini_alter_array[number] : nullptr;
}

} // extern "C"
