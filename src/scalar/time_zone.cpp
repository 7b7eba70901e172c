/*
 * Time zones: offsets in minutes, their text, and the named regions. The
 * region table is data generated from the IANA database (time_zone_rows.inc);
 * the host may build a hash index over it, and every look-up falls back to a
 * scan while the index is not built.
 */
#include "scalar/time_zone.h"

#include <strings.h>

#include <cstring>

#include "base/checksum.h"
#include "base/text_util.h"
#include "os/mem_temp.h"
#include "scalar/calc_var.h"
#include "scalar/interval_parse.h"

namespace {

// Converts zone offsets between minutes and text, and resolves region names to offset texts. The
// index lives in one global record and threads each node twice: through prev and next for freeing,
// and through bucket_next for look-ups. Initialisation sets the built flag only after the last row
// is linked, and look-ups that do not see it scan the static rows instead, so a failed build costs
// speed and not answers. No lock is taken here, so building and freeing must not overlap look-ups.
constexpr const char* kTimeZoneFile = "time_zone.cpp";

mem_ctx* mem_of(void* ctx) { return static_cast<mem_ctx*>(ctx); }

// Guards the work buffer of fold_of, which is one byte larger than this limit for the terminator.
// A null name counts as unknown.
bool name_fits(const char* name)
{
    return name != nullptr && std::strlen(name) <= ZQTIME_TZ_NAME_MAX;
}

// Copies a fixed number of bytes, so each row's offset must be a full "+hh:mm" text. A null offset
// lets a caller ask only whether the name exists.
void copy_offset(const zqtime_tz_row* row, char* offset)
{
    if (offset != nullptr)
        std::memcpy(offset, row->offset, ZQTIME_TZ_TEXT_SIZE);
}

/* Upper-case copy and its fold, as both building and looking up take it. */
uint32_t fold_of(const char* name)
{
    char work[ZQTIME_TZ_NAME_MAX + 1];
    // The length is not checked here: look-ups call name_fits first, and names in the row table
    // must keep within ZQTIME_TZ_NAME_MAX.
    const size_t n = std::strlen(name);
    std::memcpy(work, name, n + 1);
    zq_strupr(work);
    return utl_hash_get_bkdr_fold(work, static_cast<uint32_t>(n));
}

// Also handles a partly built index, as initialisation calls it on failure. The flag is cleared
// first, and resetting all the fields makes a second call harmless.
void free_index(void* ctx)
{
    zqtime_tz_info& info = global_time_zone_info;
    info.built = 0;
    for (zqtime_tz_node* node = info.head; node != nullptr;) {
        zqtime_tz_node* next = node->next;
        mem2_tfree(mem_of(ctx), node);
        node = next;
    }
    info.head = info.tail = nullptr;
    info.n_nodes = 0;
    if (info.table != nullptr && global_calc_hook.hash_free != nullptr)
        global_calc_hook.hash_free(ctx, info.table, nullptr);
    info.table = nullptr;
}

}  // namespace

extern "C" {

const zqtime_tz_row global_time_zone[] = {
#include "scalar/time_zone_rows.inc"
};

const uint32_t global_time_zone_count = sizeof global_time_zone / sizeof global_time_zone[0];

zqtime_tz_info global_time_zone_info = {0, 0, nullptr, nullptr, nullptr};

int32_t zqtime_get_tz(const zqtime* value) { return value->tz; }

// Narrows to 16 bits without a range check, so the caller must pass a zone that fits.
void zqtime_set_tz(zqtime* value, int32_t zone) { value->tz = static_cast<int16_t>(zone); }

// Division truncates towards zero, so hour and minute both carry the sign: -330 gives -5 here and
// -30 from zqtime_get_zone_min.
int32_t zqtime_get_zone_hour(const zqtime* value) { return value->tz / 60; }

int32_t zqtime_get_zone_min(const zqtime* value) { return value->tz % 60; }

// The sign is written apart from the digits, so -330 gives "-05:30" and -30 gives "-00:30", where
// the hour alone could not show it.
int32_t zqtime_tz_to_str(int32_t zone, char* out)
{
    const int32_t rc = zqtime_tz_validate(zone);
    if (rc != 0)
        return rc;
    /* After the range check both numbers have two digits. */
    const int32_t hours = zone >= 0 ? zone / 60 : -zone / 60;
    const int32_t minutes = zone >= 0 ? zone % 60 : -(zone % 60);
    const char text[ZQTIME_TZ_TEXT_SIZE] = {
        zone >= 0 ? '+' : '-',
        static_cast<char>('0' + hours / 10), static_cast<char>('0' + hours % 10), ':',
        static_cast<char>('0' + minutes / 10), static_cast<char>('0' + minutes % 10), '\0'};
    std::memcpy(out, text, sizeof text);
    return 0;
}

// Reads the text as an interval of hours and minutes and joins them: 5 and 30 give 330. Every
// failure answers ZQTIME_ERR_ZONE and leaves zone unwritten.
int32_t zqtime_check_time_zone(const char* text, int16_t* zone)
{
    interval_dt iv;
    int32_t sign = 1;
    if (text == nullptr || zq_get_dt_from_str(text, ZQTIME_TZ_TEXT_QUA, &iv, &sign) != 0)
        return ZQTIME_ERR_ZONE;
    /* The range is checked before narrowing, so that a large hour cannot
       wrap into the range. */
    const int64_t minutes = static_cast<int64_t>(iv.hours) * 60 + iv.minutes;
    if (minutes < ZQTIME_TZ_MIN || minutes > ZQTIME_TZ_MAX)
        return ZQTIME_ERR_ZONE;
    *zone = static_cast<int16_t>(minutes);
    return 0;
}

// Answers 0 even when no index results, because look-ups then scan.
int32_t zqtime_time_zone_init(void* ctx)
{
    zqtime_tz_info& info = global_time_zone_info;
    info.built = 0;
    // An earlier index is released through this call's ctx, so it must be the context that index
    // was built with.
    if (info.table != nullptr || info.head != nullptr)
        free_index(ctx);
    if (global_calc_hook.hash_create == nullptr)
        return 0;
    info.table = static_cast<zq_hash_table*>(
        global_calc_hook.hash_create(ctx, ZQTIME_TZ_HASH_SIZE, kTimeZoneFile, __LINE__));
    if (info.table == nullptr)
        return 0;
    if (info.table->n_cells == 0) {
        free_index(ctx);
        return 0;
    }
    for (uint32_t i = 0; i < global_time_zone_count; ++i) {
        const zqtime_tz_row* row = &global_time_zone[i];
        auto* node = static_cast<zqtime_tz_node*>(
            mem2_talloc_with_flinfo(mem_of(ctx), sizeof(zqtime_tz_node), nullptr, kTimeZoneFile, __LINE__));
        if (node == nullptr) {
            // A partial index would deny names that the table has, so it is dropped whole.
            free_index(ctx);
            return 0;
        }
        node->row = row;
        node->fold = fold_of(row->name);
        node->pad = 0;
        node->prev = info.tail;
        node->next = nullptr;
        if (info.tail != nullptr)
            info.tail->next = node;
        else
            info.head = node;
        info.tail = node;
        ++info.n_nodes;
        zq_hash_cell& cell = info.table->cells[zq_hash_cell_of(node->fold, info.table->n_cells)];
        // New nodes go to the front of the chain, while the scan takes the first row. The two
        // agree only as long as no two rows have names equal in all but letter case.
        node->bucket_next = static_cast<zqtime_tz_node*>(cell.head);
        cell.head = node;
    }
    info.built = 1;
    return 0;
}

void zqtime_time_zone_deinit_low(void* ctx) { free_index(ctx); }

// Frees only a completed index; zqtime_time_zone_deinit_low frees unconditionally.
void zqtime_time_zone_deinit(void* ctx)
{
    if (global_time_zone_info.built == 1)
        zqtime_time_zone_deinit_low(ctx);
}

int32_t zqtime_time_zone_scan(const char* name, char* offset)
{
    if (!name_fits(name))
        return 0;
    for (uint32_t i = 0; i < global_time_zone_count; ++i) {
        if (strcasecmp(global_time_zone[i].name, name) == 0) {
            copy_offset(&global_time_zone[i], offset);
            return 1;
        }
    }
    return 0;
}

int32_t zqtime_time_zone_is_valid(const char* name, char* offset)
{
    const zqtime_tz_info& info = global_time_zone_info;
    if (info.built != 1 || info.table == nullptr)
        return zqtime_time_zone_scan(name, offset);
    // Must come before fold_of, which copies the name into a fixed buffer.
    if (!name_fits(name))
        return 0;
    const uint32_t fold = fold_of(name);
    const zq_hash_cell& cell = info.table->cells[zq_hash_cell_of(fold, info.table->n_cells)];
    for (auto* node = static_cast<const zqtime_tz_node*>(cell.head); node != nullptr;
         node = node->bucket_next) {
        // Different names can share a fold, so the fold only filters and the name comparison
        // decides.
        if (node->fold == fold && strcasecmp(node->row->name, name) == 0) {
            copy_offset(node->row, offset);
            return 1;
        }
    }
    return 0;
}

}  // extern "C"
