/* The MPP hash maps and error sites: 10,000 buckets that each name the
   EP holding a row's hash fold, built for a first EP set, grown by new
   EPs without moving the buckets of the others, and handed from EPs out
   of service to the OK ones in a cycle. */
#include <stdio.h>
#include <string.h>

#include <bitset>
#include <memory>

#include "base/console.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/mpp_cfg.h"
#include "instcfg/mpp_cfg_low.h"

namespace {

using ziz_instcfg::kBadValue;

// A null record stands for the process-wide one.
mpp_cfg_sys* rec(mpp_cfg_sys* record) { return record != nullptr ? record : &g_mpp_cfg_sys; }

bool err_site_listed(const mpp_cfg_sys* r, uint16_t seqno)
{
    for (uint16_t i = 0; i < r->n_err_site && i < MPP_CFG_MAX_SITES; i++)
        if (r->err_sites[i] == seqno)
            return true;
    return false;
}

// Takes the site number as slot index, and ignores numbers outside the slots.
void set_err_flag(mpp_cfg_sys* r, uint16_t seqno, uint32_t flag)
{
    if (seqno < MPP_CFG_MAX_SITES)
        r->sites[seqno].err_flag = flag;
}

} // namespace

extern "C" {

// Repeats the first n entries of source over count buckets: sites 4, 5, 6 with n = 3 give 4 5 6 4
// 5 6 and so on. With n = 0 source is copied straight and must hold count entries. As the result
// is built in scratch, which needs room for count entries, destination may be source itself.
int32_t mpp_cfg_hash_map_init(uint16_t n, const uint16_t* source, uint32_t count, uint16_t* scratch,
                              uint16_t* destination)
{
    for (uint32_t i = 0; i < count; i++)
        scratch[i] = source[n != 0 ? i % n : i];
    memcpy(destination, scratch, count * sizeof *scratch);
    return 0;
}

// n is the number of EPs before the new one. Each run of n + 1 buckets gives its last to the
// newcomer: with n = 2 it takes buckets 2, 5, 8 up to 9998, 3333 in all. The other buckets keep
// their EP, so only rows that go to the new EP move.
int32_t mpp_cfg_hashmap_add_one_site(uint16_t seqno, uint16_t n, uint16_t* map)
{
    for (uint32_t i = n; i < MPP_CFG_HASH_SIZE; i += n + 1u)
        map[i] = seqno;
    return 0;
}

int32_t mpp_cfg_hashmap_add_multi_sites(uint16_t k, const uint16_t* seqnos, uint16_t n, uint16_t* map)
{
    // Nothing to place: the walk would not advance.
    if (k == 0 && n == 0)
        return 0;
    // The last k buckets of each run of k + n go to the new EPs in turn: with n = 3 and k = 2
    // these are 3 and 4, then 8 and 9. The inner bound matters when the final run is cut off by
    // the end of the map.
    for (uint32_t i = n; i < MPP_CFG_HASH_SIZE; i += k + n)
        for (uint32_t j = 0; j < k && i + j < MPP_CFG_HASH_SIZE; j++)
            map[i + j] = seqnos[j];
    return 0;
}

int32_t mpp_cfg_hashmap_delete_one_site_low(uint16_t seqno, uint16_t m, const uint16_t* source, uint16_t* map)
{
    return mpp_cfg_hashmap_delete_multi_sites_low(1, &seqno, m, source, map);
}

// Buckets of the k listed sites go to the m EPs of source in a cycle; the others stay. source
// should not name a listed site, or that site would be given buckets again.
int32_t mpp_cfg_hashmap_delete_multi_sites_low(uint16_t k, const uint16_t* seqnos, uint16_t m,
                                               const uint16_t* source, uint16_t* map)
{
    // With no EP to take over, the map stays as it is; c % m would also divide by zero.
    if (k == 0 || m == 0)
        return 0;
    // One pass over the buckets whatever the number of sites listed.
    std::bitset<65536> listed;
    for (uint16_t j = 0; j < k; j++)
        listed.set(seqnos[j]);
    // c counts replaced buckets only, which spreads them evenly over source. Map 0 1 2 0 1 2 with
    // site 2 listed and source 0, 1 becomes 0 1 0 0 1 1.
    uint32_t c = 0;
    for (uint32_t b = 0; b < MPP_CFG_HASH_SIZE; b++)
        if (listed.test(map[b]))
            map[b] = source[c++ % m];
    return 0;
}

// The site must already be marked as an error site, or the OK list would still offer it as a
// taker. Only old_hash_map changes.
int32_t mpp_cfg_hashmap_delete_one_site(mpp_cfg_sys* record, uint16_t seqno)
{
    mpp_cfg_sys* r = rec(record);
    uint16_t ok[MPP_CFG_MAX_SITES];
    const uint16_t m = ziz_instcfg::mpp_ok_list(r, ok);
    return mpp_cfg_hashmap_delete_one_site_low(seqno, m, ok, r->old_hash_map);
}

// Rebuilds old_hash_map from hash_map and removes the error sites in one pass.
// mpp_cfg_recv_fast_hashmap_ex removes them one by one, so with several error sites the two can
// give different maps.
int32_t mpp_cfg_hashmap_delete_err_sites(mpp_cfg_sys* record)
{
    mpp_cfg_sys* r = rec(record);
    memcpy(r->old_hash_map, r->hash_map, sizeof r->old_hash_map);
    if (r->n_err_site == 0)
        return 0;
    uint16_t ok[MPP_CFG_MAX_SITES];
    const uint16_t m = ziz_instcfg::mpp_ok_list(r, ok);
    const uint16_t k = r->n_err_site > MPP_CFG_MAX_SITES ? MPP_CFG_MAX_SITES : r->n_err_site;
    return mpp_cfg_hashmap_delete_multi_sites_low(k, r->err_sites, m, ok, r->old_hash_map);
}

int32_t mpp_cfg_recv_fast_hashmap_ex(void)
{
    mpp_cfg_sys* r = &g_mpp_cfg_sys;
    memcpy(r->old_hash_map, r->hash_map, sizeof r->old_hash_map);
    const uint16_t k = r->n_err_site > MPP_CFG_MAX_SITES ? MPP_CFG_MAX_SITES : r->n_err_site;
    if (k == 0)
        return 0;
    // The flags are cleared first so that error sites whose turn has not come count as OK; the
    // loop below sets them again.
    for (uint16_t i = 0; i < k; i++)
        set_err_flag(r, r->err_sites[i], 0);
    // One error site after the other: each hands its buckets to the EPs
    // still OK at its turn, so a later error site's share is handed on.
    uint16_t ok[MPP_CFG_MAX_SITES];
    for (uint16_t i = 0; i < k; i++) {
        const uint16_t e = r->err_sites[i];
        set_err_flag(r, e, 1);
        // Take EPs 0 to 3 in a plain cycle, with error sites 2 and then 3. Site 2 hands buckets 2,
        // 6 and 10 to 0, 1 and 3; then site 3 hands 3, 7, 10 and 11 to 0, 1, 0 and 1. The result
        // thus depends on the order of err_sites.
        const uint16_t m = ziz_instcfg::mpp_ok_list(r, ok);
        mpp_cfg_hashmap_delete_one_site_low(e, m, ok, r->old_hash_map);
    }
    return 0;
}

// Makes old_hash_map the content of both maps; mpp_cfg_recv_hashmap_old_hashmap copies the other
// way.
void mpp_cfg_sync_hashmap_old_hashmap(void)
{
    memcpy(g_mpp_cfg_sys.hash_map, g_mpp_cfg_sys.old_hash_map, sizeof g_mpp_cfg_sys.hash_map);
}

void mpp_cfg_recv_hashmap_old_hashmap(mpp_cfg_sys* record)
{
    mpp_cfg_sys* r = rec(record);
    memcpy(r->old_hash_map, r->hash_map, sizeof r->old_hash_map);
}

int32_t mpp_cfg_hashmap_is_same(void)
{
    return memcmp(g_mpp_cfg_sys.hash_map, g_mpp_cfg_sys.old_hash_map, sizeof g_mpp_cfg_sys.hash_map) == 0 ? 1
                                                                                                       : 0;
}

uint16_t mpp_cfg_get_ep_seqno_by_hash_fold(uint32_t fold, int32_t use_hash_map)
{
    const mpp_cfg_sys& r = g_mpp_cfg_sys;
    const uint16_t* map = use_hash_map != 0 ? r.hash_map : r.old_hash_map;
    // Fold 123456 falls into bucket 3456. The answer is read from the slot rather than from the
    // bucket, so a bucket that names an empty slot gives MPP_CFG_NO_SITE.
    const uint16_t v = map[fold % MPP_CFG_HASH_SIZE];
    return v < MPP_CFG_MAX_SITES ? r.sites[v].ep_seqno : MPP_CFG_NO_SITE;
}

// Writes one MAL site number for each fold; out must hold count entries. m = 0 leaves these
// numbers as they are, while other values reduce them to the range 0 to m - 1.
int32_t mpp_cfg_get_mal_site_arr_by_hash_map(uint16_t m, uint32_t count, const uint32_t* folds, uint16_t* out,
                                             int32_t use_hash_map)
{
    const mpp_cfg_sys& r = g_mpp_cfg_sys;
    const uint16_t* map = use_hash_map != 0 ? r.hash_map : r.old_hash_map;
    auto mal_of = [&](uint16_t v) -> uint16_t {
        if (v >= MPP_CFG_MAX_SITES)
            return MPP_CFG_NO_SITE;
        const mpp_cfg& s = r.sites[v];
        return s.ep_seqno != MPP_CFG_NO_SITE && s.mal_site != nullptr ? s.mal_site->seqno : MPP_CFG_NO_SITE;
    };
    // Below 4096 rows, filling the table of 1024 sites would not pay off. Both branches give the
    // same numbers.
    if (count < 4 * MPP_CFG_MAX_SITES) {
        for (uint32_t i = 0; i < count; i++)
            out[i] = mal_of(map[folds[i] % MPP_CFG_HASH_SIZE]);
    } else {
        // Many rows: the MAL number of every site once, then two indexes
        // a row.
        uint16_t mal[MPP_CFG_MAX_SITES];
        for (uint16_t s = 0; s < MPP_CFG_MAX_SITES; s++)
            mal[s] = mal_of(s);
        for (uint32_t i = 0; i < count; i++) {
            const uint16_t v = map[folds[i] % MPP_CFG_HASH_SIZE];
            out[i] = v < MPP_CFG_MAX_SITES ? mal[v] : MPP_CFG_NO_SITE;
        }
    }
    // Any number modulo 1 is 0, so the division is spared.
    if (m == 1) {
        memset(out, 0, count * sizeof *out);
    } else if (m >= 2) {
        for (uint32_t i = 0; i < count; i++)
            out[i] = static_cast<uint16_t>(out[i] % m);
    }
    return 0;
}

// Keeps the list and the slot's flag in step. The answer -1 means the site was listed already and
// nothing changed.
int32_t mpp_cfg_add_err_site(mpp_cfg_sys* record, uint16_t seqno)
{
    mpp_cfg_sys* r = rec(record);
    if (seqno >= MPP_CFG_MAX_SITES)
        return kBadValue;
    if (err_site_listed(r, seqno))
        return -1;
    if (r->n_err_site >= MPP_CFG_MAX_SITES)
        return kBadValue;
    r->err_sites[r->n_err_site++] = seqno;
    r->sites[seqno].err_flag = 1;
    return 0;
}

int32_t mpp_cfg_remove_err_site(uint16_t seqno)
{
    mpp_cfg_sys* r = &g_mpp_cfg_sys;
    if (seqno >= MPP_CFG_MAX_SITES)
        return kBadValue;
    for (uint16_t i = 0; i < r->n_err_site && i < MPP_CFG_MAX_SITES; i++)
        if (r->err_sites[i] == seqno) {
            r->n_err_site--;
            // The last entry fills the gap, so the order is not kept: removing 3 from 3, 7, 9
            // leaves 9, 7.
            r->err_sites[i] = r->err_sites[r->n_err_site];
            r->err_sites[r->n_err_site] = MPP_CFG_NO_SITE;
            break;
        }
    // Cleared even when the site was not in the list.
    r->sites[seqno].err_flag = 0;
    return 0;
}

// Takes an EP out of service under the record's lock: it joins the error sites, its buckets in
// old_hash_map pass to the OK EPs, and the control file is rewritten. A site already listed is
// answered with 0 and nothing is written.
int32_t mpp_cfg_del_err_site(uint16_t seqno)
{
    if (seqno >= MPP_CFG_MAX_SITES)
        return kBadValue;
    mpp_cfg_sys_enter();
    int32_t rc = 0;
    if (!err_site_listed(&g_mpp_cfg_sys, seqno)) {
        aq_printf_inner("delete inst :%d\n", seqno);
        // Must come before the hash-map change, which picks the takers from the EPs still OK.
        rc = mpp_cfg_add_err_site(nullptr, seqno);
        if (rc == 0)
            rc = mpp_cfg_hashmap_delete_one_site(nullptr, seqno);
        // The EP is down whether or not the file could follow: the error
        // site stays and the failure is answered.
        if (rc == 0)
            rc = mpp_ctl_flush_to_file(nullptr);
    }
    // The steps above set rc instead of returning, so the lock is released here whichever of them
    // failed.
    mpp_cfg_sys_exit();
    return rc;
}

} // extern "C"
