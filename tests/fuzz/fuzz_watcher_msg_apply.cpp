/* The apply statistics readers on arbitrary bytes: a block is refused or
   read whole with its list within the 320 entries; the block filled again
   from what was read is the same bytes; a list is refused or read within
   the records given, each record's list within its entries. */
#include "watcher_msg_fuzz.h"

namespace {

// Round trip of one block: the values read are handed to the fill function in the same order, so a
// field that is lost, swapped or cut short shows up as a differing byte.
void block(const wm_fuzz::Input& in)
{
    int32_t i32[8] = {};
    int64_t i64[26] = {};
    uint8_t p25 = 0;
    char p24[17];
    // Sized to the same limit that is passed to the reader as the list's capacity, so an accepted
    // block of 320 entries still fits.
    std::vector<int64_t> list(RAPPLY_STAT_LIST_MAX);
    const int32_t rc = nmsg_udp_apply_stat_get(
        in.msg.data(), in.n, &i32[0], &i64[0], &i64[1], &i64[2], &i64[3], &i64[4], &i64[5],
        &i64[6], &i64[7], &i64[8], &i64[9], &i32[1], &i32[2], &i64[10], &i64[11], &i64[12],
        &i32[3], &i32[4], &i64[13], &i64[14], &i64[15], &i64[16], &i64[17], p24, &p25, &i64[18],
        &i64[19], &i64[20], &i64[21], &i32[5], &i64[22], &i32[6], list.data(),
        RAPPLY_STAT_LIST_MAX, &i64[23], &i64[24]);
    wm_fuzz::check_len(rc, in.n);
    if (rc < 0)
        return;
    // The count is signed, so its range is checked before the casts below, where -1 would become
    // 4294967295.
    FUZZ_CHECK(i32[6] >= 0 && i32[6] <= RAPPLY_STAT_LIST_MAX);
    FUZZ_CHECK((uint32_t)rc == nmsg_udp_apply_stat_calc((uint32_t)i32[6]));
    wm_fuzz::check_text(p24, 17);
    // Exactly the length read, with no slack: the fill has to manage with rc bytes. The input may
    // go on after the block, so only its first rc bytes are compared.
    std::vector<uint8_t> again((size_t)rc);
    FUZZ_CHECK(nmsg_udp_apply_stat_fill(again.data(), (uint32_t)again.size(), i32[0], i64[0],
                                        i64[1], i64[2], i64[3], i64[4], i64[5], i64[6], i64[7],
                                        i64[8], i64[9], i32[1], i32[2], i64[10], i64[11], i64[12],
                                        i32[3], i32[4], i64[13], i64[14], i64[15], i64[16], i64[17],
                                        p24, p25, i64[18], i64[19], i64[20], i64[21], i32[5],
                                        i64[22], i32[6], list.data(), i64[23], i64[24]) == rc);
    FUZZ_CHECK(memcmp(again.data(), in.msg.data(), (size_t)rc) == 0);
}

void list(const wm_fuzz::Input& in)
{
    // Passed as the capacity of recs; an accepted list with a larger count would send the loop
    // below past the array.
    constexpr uint32_t kRecs = 3;
    std::vector<rapply_stat> recs(kRecs);
    uint16_t count = 0;
    const int32_t rc = nmsg_rapply_stat_parse(in.msg.data(), in.n, &count, recs.data(), kRecs);
    wm_fuzz::check_len(rc, in.n);
    if (rc < 0)
        return;
    FUZZ_CHECK(count <= kRecs);
    // Two bytes come before the records, so an accepted list of no records must return 2, and each
    // record adds the size for its own n_list.
    uint32_t total = 2;
    for (uint32_t i = 0; i < count; ++i) {
        FUZZ_CHECK(recs[i].n_list >= 0 && recs[i].n_list <= RAPPLY_STAT_LIST_MAX);
        wm_fuzz::check_text(recs[i].name, 17);
        total += nmsg_udp_apply_stat_calc((uint32_t)recs[i].n_list);
    }
    FUZZ_CHECK(total == (uint32_t)rc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wm_fuzz::Input in;
    if (!wm_fuzz::split(data, size, in))
        return 0;
    // An even selector such as 4 goes to the single block, an odd one such as 7 to the list.
    if (in.which % 2 == 0)
        block(in);
    else
        list(in);
    return 0;
}
