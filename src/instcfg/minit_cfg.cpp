/* The multi-instance initialisation file: the reader's operations (file
   code 9), the linking of standbys to their primaries with the role rules
   of a primary-standby system, and the checks of ports, paths and site
   numbers between instances. One tool thread reads it: no lock. */
#include "instcfg/minit_cfg.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "base/console.h"
#include "base/path.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/mal_cfg_low.h"
#include "os/os_memory.h"
#include "paramfiles/ini_files.h"
#include "paramfiles/other_ini_read.h"

// Loads one file into a process-wide record and checks it as a whole. minit_cfg_sys_init empties
// the record and runs the generic reader, whose callbacks append an instance for each section and
// store values by their row in the shared key table. When the reader is done, standbys are hooked
// to their primaries and the instances are compared pairwise. The instance list owns the heap
// blocks; the standby links point into the same blocks and own nothing. A failure in any of these
// steps frees the list again.
minit_cfg_sys g_minit_cfg_sys;

namespace {

// Returned when roles or the links between instances break a rule; a malformed or conflicting
// value gives kBadValue instead.
constexpr int32_t kRule = -104;
using ziz_instcfg::kNoMemory;
using ziz_instcfg::kDuplicate;
using ziz_instcfg::kBadKey;
using ziz_instcfg::kBadValue;
using ziz_instcfg::kBadSection;
using ziz_instcfg::kFull;

// The limits count characters without the terminating zero, so buffers and fields need at least
// one byte more: kHostMax 66 goes with host[67], kNameMax 128 with db_name[129].
constexpr size_t kValueMax = 255;
constexpr size_t kHostMax = 66;
constexpr size_t kNameMax = 128;
constexpr size_t kPathMax = 256;

// Row numbers as ini_get_other_ini_array_index returns them, so they must stay in step with the
// shared table. The keys of a single instance are the unbroken run 202 to 209, which
// is_instance_row relies on.
enum Row : int32_t {
    kArchFileSize = 29,
    kArchSpaceLimit = 30,
    kArchHangFlag = 31,
    kExtentSize = 194,
    kPageSize = 195,
    kLogSize = 196,
    kCaseSensitive = 197,
    kUnicodeFlag = 198,
    kDbName = 199,
    kTimeZone = 200,
    kPageCheck = 201,
    kInstHostAddr = 202,
    kLsnrPort = 203,
    kMalLsnrPort = 204,
    kDbPath = 205,
    kMppSeqno = 206,
    kArchPath = 207,
    kSysMode = 208,
    kPrimaryInst = 209,
};

// The roles and the primary's name are words, whatever the shared table
// says of their kind.
bool is_text_row(int32_t row, const other_ini_info* info)
{
    return row == kSysMode || row == kPrimaryInst || info->kind == OTHER_INI_KIND_TEXT;
}

// The ranges the record's fields take, beyond the shared table's.
bool in_field_range(int32_t row, uint64_t n)
{
    // A value must pass both this test and the table's range: a page size of 12 lies between 4 and
    // 32 but is refused here, because four sizes alone are accepted.
    switch (row) {
    case kExtentSize: return n == 16 || n == 32;
    case kPageSize: return n == 4 || n == 8 || n == 16 || n == 32;
    case kLogSize: return n >= 64 && n <= 2048;
    case kCaseSensitive:
    case kUnicodeFlag: return n <= 1;
    case kPageCheck: return n <= 2;
    case kLsnrPort:
    case kMalLsnrPort: return n <= 65534;
    case kMppSeqno: return n <= 32767; // the field is 16 bits signed
    default: return true;
    }
}

// A range test: a new instance key whose row lies outside the run would reach store without the
// null check on inst.
bool is_instance_row(int32_t row) { return row >= kInstHostAddr && row <= kPrimaryInst; }

bool is_monitor(const minit_inst* i) { return strcasecmp(i->name, "MONITOR") == 0; }

// One trailing folder separator is cut; the rest must be a path name.
int32_t take_path(char* field, const char* value, const char* message)
{
    // The work is done on a copy, so the field keeps its old content when the path is refused. The
    // buffer is large enough because minit_cfg_add_value has already limited the value to 255
    // characters.
    char path[kValueMax + 1];
    snprintf(path, sizeof path, "%s", value);
    size_t n = strlen(path);
    if (n == 0)
        return kBadValue;
    // "/data/" of 6 characters becomes "/data" of 5, while "/" alone stays as it is because n must
    // exceed 1. Without the cut, two spellings of one folder would pass the path comparison
    // between instances.
    if (n > 1 && path[n - 1] == '/')
        path[--n] = '\0';
    // A relative path needs to pass the first test alone; the stricter absolute check applies when
    // is_absolute_dir says so.
    if (n > kPathMax || is_valid_pathname_raw(path, 0) == 0
        || (is_absolute_dir(path) != 0 && is_valid_absolute_path(path) == 0)) {
        aq_fprintf_inner(stderr, "%s", message);
        return kBadValue;
    }
    memcpy(field, path, n + 1);
    return 0;
}

int32_t store(minit_cfg_sys* r, minit_inst* inst, int32_t row, const char* value, uint64_t n)
{
    // A null inst means that no section is open. The test comes before the switch because the
    // instance cases below use inst unchecked.
    if (is_instance_row(row) && inst == nullptr)
        return kRule;
    const uint32_t u = static_cast<uint32_t>(n);
    switch (row) {
    case kExtentSize: r->extent_size = u; return 0;
    case kPageSize: r->page_size = u; return 0;
    case kLogSize: r->log_size = u; return 0;
    case kCaseSensitive: r->case_sensitive = u; return 0;
    case kUnicodeFlag: r->unicode_flag = u; return 0;
    case kPageCheck: r->page_check = u; return 0;
    case kArchFileSize: r->arch_file_size = u; return 0;
    case kArchSpaceLimit: r->arch_space_limit = u; return 0;
    case kArchHangFlag: r->arch_hang_flag = u; return 0;
    case kDbName:
        if (strlen(value) > kNameMax)
            return kBadValue;
        memcpy(r->db_name, value, strlen(value) + 1);
        return 0;
    case kTimeZone: snprintf(r->time_zone, sizeof r->time_zone, "%s", value); return 0;
    case kInstHostAddr:
        if (value[0] == '\0' || strlen(value) > kHostMax)
            return kBadValue;
        memcpy(inst->host, value, strlen(value) + 1);
        return 0;
    case kLsnrPort: inst->lsnr_port = u; return 0;
    case kMalLsnrPort: inst->mal_lsnr_port = u; return 0;
    // in_field_range has capped the number at 32767, so the cast keeps it and cannot produce -1,
    // which marks a missing site number.
    case kMppSeqno: inst->mpp_seqno = static_cast<int16_t>(n); return 0;
    case kDbPath: return take_path(inst->db_path, value, "db path value error\n");
    case kArchPath: return take_path(inst->arch_path, value, "arch path value error\n");
    case kSysMode:
        if (value[0] == '\0')
            return kBadValue;
        // The role word is compared without regard to case. An unknown word is reported with the
        // instance's name and leaves the role as it was.
        if (strcasecmp(value, "NORMAL") == 0)
            inst->sys_mode = MINIT_MODE_NORMAL;
        else if (strcasecmp(value, "PRIMARY") == 0)
            inst->sys_mode = MINIT_MODE_PRIMARY;
        else if (strcasecmp(value, "STANDBY") == 0)
            inst->sys_mode = MINIT_MODE_STANDBY;
        else {
            aq_fprintf_inner(stderr, "%s sys mode invalid\n", inst->name);
            return kRule;
        }
        return 0;
    // The name is kept as text and not looked up here, since the primary's section may come later
    // in the file; minit_resolve_lst_stdbys does the search.
    case kPrimaryInst:
        if (strlen(value) > kNameMax)
            return kRule;
        memcpy(inst->primary_name, value, strlen(value) + 1);
        ziz_instcfg::upper(inst->primary_name);
        return 0;
    default: return kBadKey;
    }
}

// The format must contain exactly one %s, which takes the name. Returning the code lets a caller
// report and leave in one statement.
int32_t rule(const char* format, const char* name)
{
    aq_fprintf_inner(stderr, format, name);
    return kRule;
}

int32_t check(const char* text)
{
    aq_fprintf_inner(stderr, "%s", text);
    return kBadValue;
}

// Compares each port of one instance with both ports of the other: 5000/6000 and 6000/7000 meet
// because the first one's MAL port is the second one's listener port. Equal ports within one
// instance are tested by the caller.
bool ports_meet(const minit_inst* a, const minit_inst* b)
{
    return a->mal_lsnr_port == b->lsnr_port || a->mal_lsnr_port == b->mal_lsnr_port
        || a->lsnr_port == b->lsnr_port || a->lsnr_port == b->mal_lsnr_port;
}

} // namespace

namespace ziz_instcfg {

int32_t minit_read_create(void*, void*, const char* name, ini_other_cursor* cursor, const char*)
{
    minit_inst* inst = nullptr;
    const int32_t rc = minit_cfg_create(name, &inst);
    // minit_cfg_create clears its result before any test, so after a failed section the cursor
    // holds null and not the previous instance.
    cursor->current = inst;
    return rc;
}

int32_t minit_read_add(void*, void*, ini_other_cursor* cursor, const char* key, const char* value, const char*)
{
    return minit_cfg_add_value(static_cast<minit_inst*>(cursor->current), key, value);
}

} // namespace ziz_instcfg

extern "C" {

minit_cfg_sys* minit_cfg_sys_get(void) { return &g_minit_cfg_sys; }

// minit_cfg_sys_init zeroes the whole record, so a value set before it is lost; set it after the
// load.
void minit_cfg_set_tz(int16_t value) { g_minit_cfg_sys.tz_value = value; }

minit_inst* minit_cfg_find_by_name(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (minit_inst* i = g_minit_cfg_sys.first; i != nullptr; i = i->next)
        if (strcasecmp(i->name, name) == 0)
            return i;
    return nullptr;
}

int32_t minit_cfg_create(const char* name, minit_inst** place)
{
    if (place != nullptr)
        *place = nullptr;
    // Names end at 127 characters, one less than primary_name accepts.
    if (name == nullptr || name[0] == '\0' || strlen(name) > 127)
        return kBadSection;
    if (minit_cfg_find_by_name(name) != nullptr)
        return kDuplicate;
    minit_inst* inst = static_cast<minit_inst*>(os_malloc(sizeof(minit_inst)));
    if (inst == nullptr)
        return kNoMemory;
    // Zeroing also clears the list and standby links and leaves the optional texts empty, which
    // later checks read as not configured.
    memset(inst, 0, sizeof *inst);
    inst->sys_mode = MINIT_MODE_NORMAL;
    // Zero is a valid site number, so a missing one is marked by -1.
    inst->mpp_seqno = -1;
    // The listener port starts at MINIT_UNSET and the MAL port at 0, so an instance with neither
    // key does not fail the test for equal ports of its own.
    inst->lsnr_port = MINIT_UNSET;
    memcpy(inst->name, name, strlen(name) + 1);
    ziz_instcfg::upper(inst->name);
    minit_cfg_sys& r = g_minit_cfg_sys;
    // The instance joins the list before the count is tested. The 1025th one therefore gives kFull
    // while already in the list, where minit_cfg_sys_destroy finds and frees it.
    inst->prev = r.last;
    if (r.last != nullptr)
        r.last->next = inst;
    else
        r.first = inst;
    r.last = inst;
    r.n_inst++;
    if (r.n_inst > MINIT_MAX_INSTS)
        return kFull;
    if (place != nullptr)
        *place = inst;
    return 0;
}

// Turns the key into a table row, checks the value by the row's kind and passes both to store. A
// null inst is accepted for the common settings.
int32_t minit_cfg_add_value(minit_inst* inst, const char* key, const char* value)
{
    if (key == nullptr || value == nullptr)
        return kBadValue;
    const size_t len = strlen(value);
    if (len > kValueMax)
        return kBadValue;
    const int32_t row = ini_get_other_ini_array_index(key);
    if (row < 0)
        return kBadKey;
    const other_ini_info* info = ini_get_other_ini_info_by_index(static_cast<uint32_t>(row));
    uint64_t n = 0;
    if (!is_text_row(row, info)) {
        char text[kValueMax + 1];
        // auto_number gets a writable copy, so the caller's value stays as it was read.
        memcpy(text, value, len + 1);
        if (!ziz_instcfg::auto_number(text, &n))
            return kBadValue;
        // The upper bound is tested first and unsigned, so a huge number is refused before the
        // signed comparison could see it as negative.
        const bool in_table = n <= static_cast<uint64_t>(info->max) && static_cast<int64_t>(n) >= info->min;
        // An archive space limit of 0 is let through even where the table's minimum is higher; it
        // is also the default that minit_cfg_sys_init sets.
        if (!(in_table || (row == kArchSpaceLimit && n == 0)) || !in_field_range(row, n))
            return kBadValue;
    }
    return store(&g_minit_cfg_sys, inst, row, value, n);
}

// Checks the roles in list order and hangs each standby on its primary. Run it once per load,
// after the last section is read: a second pass would append the standbys again to lists that
// already hold them.
int32_t minit_resolve_lst_stdbys(void)
{
    minit_cfg_sys& r = g_minit_cfg_sys;
    bool ps_seen = false;
    bool monitor = false;
    for (minit_inst* i = r.first; i != nullptr; i = i->next) {
        if (i->sys_mode == MINIT_MODE_NORMAL) {
            if (is_monitor(i))
                monitor = true;
            else if (ps_seen)
                return rule("%s is normal mode, mpp system is primary&standby mode.\n", i->name);
            continue;
        }
        if (is_monitor(i))
            return rule("monitor inst %s mode is not normal\n", i->name);
        ps_seen = true;
        if (i->sys_mode == MINIT_MODE_PRIMARY) {
            // The -1 from minit_cfg_create is still there, so the file gave no site number; a
            // primary must have one.
            if (i->mpp_seqno == -1)
                return rule("%s primary inst does not configured mpp seqno\n", i->name);
            continue;
        }
        if (i->primary_name[0] == '\0')
            return rule("standby %s does not configured primary inst\n", i->name);
        if (strcasecmp(i->primary_name, "MONITOR") == 0 || strcasecmp(i->primary_name, i->name) == 0)
            return rule("%s's primary inst is monitor or self.\n", i->name);
        minit_inst* p = minit_cfg_find_by_name(i->primary_name);
        if (p == nullptr)
            return rule("can't find primary inst of %s\n", i->name);
        if (p->sys_mode != MINIT_MODE_PRIMARY)
            return rule("%s inst not in primary mode\n", p->name);
        // Appending at the tail keeps the standbys of a primary in file order. These links are
        // separate from next and prev, which go on holding the list of all instances.
        i->prev_standby = p->last_standby;
        i->next_standby = nullptr;
        if (p->last_standby != nullptr)
            p->last_standby->next_standby = i;
        else
            p->first_standby = i;
        p->last_standby = i;
        p->n_standby++;
        // The count is tested after linking, so the ninth standby is already in the list when the
        // error returns; minit_cfg_sys_init then drops everything.
        if (p->n_standby > MINIT_MAX_STANDBYS)
            return rule("%s inst has too many standby\n", p->name);
    }
    if (ps_seen) {
        if (!monitor) {
            aq_fprintf_inner(stderr, "mpp system does not configured monitor\n");
            return kRule;
        }
        r.primary_standby = 1;
    } else if (r.primary_standby == 0) {
        return 0;
    }
    // This needs its own pass, because a primary's standbys may follow it in the list and the
    // count is final once all links are made.
    for (minit_inst* i = r.first; i != nullptr; i = i->next)
        if (i->sys_mode == MINIT_MODE_PRIMARY && i->n_standby == 0)
            return rule("primary %s does not configured standby\n", i->name);
    return 0;
}

// Compares each instance with all others, so a pair is visited in both orders and the work grows
// with the square of the count. The first conflict ends the check.
int32_t minit_cfg_sys_validate(void)
{
    minit_cfg_sys& r = g_minit_cfg_sys;
    if (r.n_inst == 0 || r.first == nullptr)
        return check("ERROR: minit_cfg_sys contains 0 inst\n");
    for (minit_inst* a = r.first; a != nullptr; a = a->next) {
        if (a->lsnr_port == a->mal_lsnr_port)
            return check("ERROR: lsnr port is same with mal port\n");
        for (minit_inst* b = r.first; b != nullptr; b = b->next) {
            // Names are unique without regard to case, so this skips just the instance itself.
            if (strcasecmp(a->name, b->name) == 0)
                continue;
            // Hosts are compared as text, so two spellings of one machine count as two hosts.
            // Ports and paths may repeat on different hosts.
            if (strcmp(a->host, b->host) == 0) {
                if (ports_meet(a, b))
                    return check("ERROR: port is same on same host\n");
                if (strcasecmp(a->db_path, b->db_path) == 0)
                    return check("ERROR: db path is same on same host\n");
                if (a->arch_path[0] != '\0' && b->arch_path[0] != '\0' && strcasecmp(a->arch_path, b->arch_path) == 0)
                    return check("ERROR: arch path is same on same host\n");
            }
            // Site numbers must differ across all hosts, so this stands outside the host test.
            // Instances without one are left out, or two of them would clash on -1.
            if (a->mpp_seqno != -1 && a->mpp_seqno == b->mpp_seqno) {
                aq_fprintf_inner(stderr, "ERROR: mpp_seqno is same between instance %s and %s\n", b->name, a->name);
                return kBadValue;
            }
        }
    }
    return 0;
}

void minit_cfg_sys_destroy(void)
{
    minit_cfg_sys& r = g_minit_cfg_sys;
    while (r.first != nullptr) {
        minit_inst* i = r.first;
        // The next pointer is read before the block is freed. Pointers from minit_cfg_find_by_name
        // and the standby links are invalid afterwards; the common settings keep their values.
        r.first = i->next;
        os_free(i);
        if (r.n_inst > 0)
            r.n_inst--;
    }
    r.last = nullptr;
    r.n_inst = 0;
}

int32_t minit_cfg_sys_init(void* ctx, const char* path)
{
    // The old list has to be freed before the memset, which would wipe the pointer to it.
    minit_cfg_sys_destroy();
    minit_cfg_sys& r = g_minit_cfg_sys;
    memset(&r, 0, sizeof r);
    // MINIT_UNSET lets a reader of the record tell a missing key from a configured 0, which is
    // valid for case_sensitive, unicode_flag and page_check.
    r.extent_size = MINIT_UNSET;
    r.page_size = MINIT_UNSET;
    r.log_size = MINIT_UNSET;
    r.case_sensitive = MINIT_UNSET;
    r.unicode_flag = MINIT_UNSET;
    r.page_check = MINIT_UNSET;
    r.arch_file_size = 128;
    r.arch_space_limit = 0;
    r.arch_hang_flag = 1;
    if (path == nullptr || strlen(path) > kPathMax)
        return kBadValue;
    int32_t rc = ini_read_other_info_for_posix(ctx, path, 9);
    // Linking and validation run just when the step before gave no negative code; positive results
    // count as success.
    if (rc >= 0)
        rc = minit_resolve_lst_stdbys();
    if (rc >= 0)
        rc = minit_cfg_sys_validate();
    if (rc < 0) {
        minit_cfg_sys_destroy();
        return rc;
    }
    return 0;
}

} // extern "C"
