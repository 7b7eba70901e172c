/* Zone offsets and region names from arbitrary bytes: an accepted offset
   lies in -779..840, prints as text that reads back to it, and a refused
   one leaves the output alone; a region name gives the same answer and
   offset through the hash index and the scan, and every offset of the
   table reads as a valid zone. */
#include <cstring>
#include <string>

#include "common/hash_table.h"
#include "fuzz_check.h"
#include "scalar/calc_var.h"
#include "scalar/time_zone.h"

namespace {

void* create_table(void*, uint32_t buckets, const char*, int32_t) { return hash_create_from_os(buckets); }

void release_table(void*, void* table, void*)
{
    hash_table_free_from_os(static_cast<zq_hash_table*>(table));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (global_time_zone_info.built == 0) {
        global_calc_hook.hash_create = create_table;
        global_calc_hook.hash_free = release_table;
        zqtime_time_zone_init(nullptr);
        FUZZ_CHECK(global_time_zone_info.built == 1);
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));

    int16_t zone = 4242;
    if (zqtime_check_time_zone(text.c_str(), &zone) == 0) {
        FUZZ_CHECK(zone >= ZQTIME_TZ_MIN && zone <= ZQTIME_TZ_MAX);
        char printed[ZQTIME_TZ_TEXT_SIZE];
        FUZZ_CHECK(zqtime_tz_to_str(zone, printed) == 0);
        int16_t again = 0;
        FUZZ_CHECK(zqtime_check_time_zone(printed, &again) == 0 && again == zone);
    } else {
        FUZZ_CHECK(zone == 4242);
    }

    char by_index[ZQTIME_TZ_TEXT_SIZE] = "", by_scan[ZQTIME_TZ_TEXT_SIZE] = "";
    const int32_t a = zqtime_time_zone_is_valid(text.c_str(), by_index);
    const int32_t b = zqtime_time_zone_scan(text.c_str(), by_scan);
    FUZZ_CHECK(a == b);
    FUZZ_CHECK(std::strcmp(by_index, by_scan) == 0);
    if (a == 1) {
        int16_t z = 0;
        FUZZ_CHECK(zqtime_check_time_zone(by_index, &z) == 0);
    }
    return 0;
}
