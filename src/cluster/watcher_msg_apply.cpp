/* The redo-apply statistics a standby ships to its watcher and primary:
   the readers of the statistics record (response, wait and apply times with
   their latest samples, the general values), the block that carries them,
   and the reader of a counted list of blocks into records. */
#include "cluster/watcher_msg_io.h"

#include <initializer_list>

using namespace ziz::wmsg;

namespace {

/* Index of the latest sample: the sample position, else the count, less
   one; an absent array or a position before the first gives 0. */
template <class T>
T latest(const rapply_stat* rec, const T* samples)
{
    // A non-zero sample_pos wins over n_samples. With sample_pos 3 and n_samples 9 the value is
    // samples[2]; with sample_pos 0 and n_samples 5 it is samples[4].
    const int32_t pos = rec->sample_pos != 0 ? rec->sample_pos : rec->n_samples;
    if (samples == nullptr || pos <= 0)
        return 0;
    return samples[pos - 1];
}

// A null output means the caller does not want that value, so the getters can hand over their
// pointers untested. Both arguments deduce the same T, so an output's type must match its field
// exactly; a mismatch fails to compile instead of converting silently.
template <class T>
void out(T* p, T v)
{
    if (p != nullptr)
        *p = v;
}

/* The block's items, in wire order, as the record names them. */
struct ApplyItems {
    // nmsg_udp_apply_stat_fill initialises this struct by position, so members must keep this
    // order; moving one would put values into the wrong wire items.
    int32_t p1;
    int64_t p2, p3, p4, p5, p6, p7, p8, p9, p10, p11;
    int32_t p12, p13;
    int64_t p14, p15, p16;
    int32_t p17, p18;
    int64_t p19, p20, p21, p22, p23;
    // Only 16 characters travel. The 17th byte is there because rapply_stat_get clears 17 bytes
    // when it fills this member.
    char p24[17];
    uint8_t p25;
    int64_t p26, p27, p28, p29;
    int32_t p30;
    int64_t p31;
    int32_t p32;
    // Borrowed from the caller or the record, never copied. It is read only while apply_put runs
    // and may be null when p32 is 0.
    const int64_t* p33;
    int64_t p34, p35;
};

// Writes the items one behind the other without padding. Everything except the list takes 245
// bytes, the constant in nmsg_udp_apply_stat_calc; adding or widening an item here means changing
// that constant and apply_get as well.
void apply_put(Out& o, const ApplyItems& v)
{
    /* The list travels with the record's 320 entries at most. */
    if (v.p32 < 0 || v.p32 > RAPPLY_STAT_LIST_MAX)
        o.fail();
    o.i32(v.p1);
    for (int64_t x : {v.p2, v.p3, v.p4, v.p5, v.p6, v.p7, v.p8, v.p9, v.p10, v.p11})
        o.i64(x);
    o.i32(v.p12);
    o.i32(v.p13);
    o.i64(v.p14);
    o.i64(v.p15);
    o.i64(v.p16);
    o.i32(v.p17);
    o.i32(v.p18);
    for (int64_t x : {v.p19, v.p20, v.p21, v.p22, v.p23})
        o.i64(x);
    o.bytes(v.p24, 16);
    o.u8(v.p25);
    for (int64_t x : {v.p26, v.p27, v.p28, v.p29})
        o.i64(x);
    o.i32(v.p30);
    o.i64(v.p31);
    o.i32(v.p32);
    // A refused count must not reach the loop: a p32 of 321 would read p33 past the 320 entries a
    // record holds.
    if (!o.bad) {
        for (int32_t i = 0; i < v.p32; ++i)
            o.i64(v.p33[i]);
    }
    o.i64(v.p34);
    o.i64(v.p35);
}

/* Reads one block into a record, each item into the field it came from. */
void apply_get(In& r, rapply_stat* rec, int64_t* list, uint32_t list_cap)
{
    // The reads repeat the order of apply_put, p1 to p35, and the width of each comes from the
    // field's type. Changing a field's type in the record would shift everything read after it.
    r.get(&rec->n_samples);
    r.get(&rec->res_time1);
    r.get(&rec->res_time2);
    r.get(&rec->apply_time1);
    r.get(&rec->apply_time2);
    r.get(&rec->res_time3);
    r.get(&rec->wait_time1);
    r.get(&rec->apply_time3);
    r.get(&rec->res_time4);
    r.get(&rec->wait_time2);
    r.get(&rec->apply_time4);
    r.get(&rec->apply_time5);
    r.get(&rec->latest_res32);
    r.get(&rec->latest_res64);
    r.get(&rec->latest_wait);
    r.get(&rec->latest_apply64);
    r.get(&rec->latest_apply32);
    r.get(&rec->apply_time8);
    r.get(&rec->res_time5);
    r.get(&rec->res_time6);
    r.get(&rec->wait_time3);
    r.get(&rec->apply_time7);
    r.get(&rec->apply_time6);
    r.name(rec->name, 16);
    r.get(&rec->status);
    r.get(&rec->g4);
    r.get(&rec->g5);
    r.get(&rec->g6);
    r.get(&rec->g7);
    r.get(&rec->g8);
    r.get(&rec->g9);
    // Read unsigned, although the writer puts an int32: a count of -1 arrives as 4294967295, so
    // the single upper bound below refuses negative counts too.
    const uint32_t m = r.u32();
    r.check(m <= RAPPLY_STAT_LIST_MAX);
    r.put(&rec->n_list, (int32_t)m);
    r.room(list, m, list_cap);
    // Without a list the entries must still be passed over, 8 bytes each, so that total1 and
    // total2 are read from their own place. A count of 3 skips 24 bytes.
    if (list != nullptr) {
        for (uint32_t i = 0; i < m && !r.bad; ++i)
            r.get(list + i);
    } else {
        r.skip(8 * m);
    }
    r.get(&rec->total1);
    r.get(&rec->total2);
}

}  // namespace

extern "C" {

// The latest values come from the sample arrays through latest(), not from latest_res32 and
// latest_res64, the fields apply_get fills.
void rapply_stat_res_time_get(const rapply_stat* rec, int64_t* res_time1, int64_t* res_time2,
                              int64_t* res_time3, int64_t* res_time4, int32_t* latest32,
                              int64_t* latest64, int64_t* res_time5, int64_t* res_time6)
{
    // With no samples every output becomes 0, whatever the record's fields still hold.
    const bool any = rec->n_samples != 0;
    out(res_time1, any ? rec->res_time1 : 0);
    out(res_time2, any ? rec->res_time2 : 0);
    out(res_time3, any ? rec->res_time3 : 0);
    out(res_time4, any ? rec->res_time4 : 0);
    out(latest32, any ? latest(rec, rec->res_samples32) : 0);
    out(latest64, any ? latest(rec, rec->res_samples64) : 0);
    out(res_time5, any ? rec->res_time5 : 0);
    out(res_time6, any ? rec->res_time6 : 0);
}

void rapply_stat_wait_time_get(const rapply_stat* rec, int64_t* wait_time1,
                               int64_t* wait_time2, int64_t* latest_out, int64_t* wait_time3)
{
    const bool any = rec->n_samples != 0;
    out(wait_time1, any ? rec->wait_time1 : 0);
    out(wait_time2, any ? rec->wait_time2 : 0);
    out(latest_out, any ? latest(rec, rec->wait_samples) : 0);
    out(wait_time3, any ? rec->wait_time3 : 0);
}

// The parameter order is not the numeric one: apply_time5 stands before apply_time4, and the two
// latest values stand before apply_time6. Callers must pass by position with care, as
// nmsg_apply_stat_fill does.
void rapply_stat_apply_time_get(const rapply_stat* rec, int64_t* apply_time1,
                                int64_t* apply_time2, int64_t* apply_time3,
                                int32_t* apply_time5, int64_t* apply_time4, int32_t* latest32,
                                int64_t* latest64, int64_t* apply_time6, int64_t* apply_time7,
                                int32_t* apply_time8)
{
    const bool any = rec->n_samples != 0;
    out(apply_time1, any ? rec->apply_time1 : 0);
    out(apply_time2, any ? rec->apply_time2 : 0);
    out(apply_time3, any ? rec->apply_time3 : 0);
    out(apply_time5, any ? rec->apply_time5 : 0);
    out(apply_time4, any ? rec->apply_time4 : 0);
    out(latest32, any ? latest(rec, rec->apply_samples32) : 0);
    out(latest64, any ? latest(rec, rec->apply_samples64) : 0);
    out(apply_time6, any ? rec->apply_time6 : 0);
    out(apply_time7, any ? rec->apply_time7 : 0);
    out(apply_time8, any ? rec->apply_time8 : 0);
}

// Unlike the three time getters, this one does not look at n_samples; the values are handed out as
// they stand. g8 has no output here, so nmsg_apply_stat_fill takes it from the record itself.
void rapply_stat_get(const rapply_stat* rec, char* name_out, uint8_t* status, int64_t* g4,
                     int64_t* g5, int64_t* g6, int64_t* g7, int64_t* g9, int32_t* n_list,
                     int64_t* list_out, int64_t* total1, int64_t* total2)
{
    if (name_out != nullptr) {
        // The name may fill its 16 bytes without a terminator, hence the bounded length. Clearing
        // 17 bytes first ends the copy and zeroes its tail: a name of 2 characters is followed by
        // 15 zeros.
        const size_t len = strnlen(rec->name, 16);
        memset(name_out, 0, 17);
        memcpy(name_out, rec->name, len);
    }
    out(status, rec->status);
    out(g4, rec->g4);
    out(g5, rec->g5);
    out(g6, rec->g6);
    out(g7, rec->g7);
    out(g9, rec->g9);
    // The clamp to 0..320 protects the copy only. n_list reports the record's own count, so a
    // count of 400 copies 320 entries and still answers 400, which lets apply_put refuse it.
    int32_t m = rec->n_list;
    if (m < 0)
        m = 0;
    if (m > RAPPLY_STAT_LIST_MAX)
        m = RAPPLY_STAT_LIST_MAX;
    out(n_list, rec->n_list);
    if (list_out != nullptr && m > 0)
        memcpy(list_out, rec->list, sizeof(int64_t) * (size_t)m);
    out(total1, rec->total1);
    out(total2, rec->total2);
}

// The size of a block with m list entries, as apply_put lays it out: 245 fixed bytes and 8 for
// each entry. For m 3 that is 269, for the full 320 it is 2805.
uint32_t nmsg_udp_apply_stat_calc(uint32_t m)
{
    return 8 * m + 245;
}

int32_t nmsg_udp_apply_stat_fill(void* block, uint32_t size, int32_t p1, int64_t p2, int64_t p3,
                                 int64_t p4, int64_t p5, int64_t p6, int64_t p7, int64_t p8,
                                 int64_t p9, int64_t p10, int64_t p11, int32_t p12, int32_t p13,
                                 int64_t p14, int64_t p15, int64_t p16, int32_t p17, int32_t p18,
                                 int64_t p19, int64_t p20, int64_t p21, int64_t p22, int64_t p23,
                                 const char* p24, uint8_t p25, int64_t p26, int64_t p27,
                                 int64_t p28, int64_t p29, int32_t p30, int64_t p31, int32_t p32,
                                 const int64_t* p33, int64_t p34, int64_t p35)
{
    ApplyItems v{p1,  p2,  p3,  p4,  p5,  p6,  p7,  p8,  p9,  p10, p11, p12, p13, p14, p15,
                 p16, p17, p18, p19, p20, p21, p22, p23, {},  p25, p26, p27, p28, p29, p30,
                 p31, p32, p33, p34, p35};
    // Copies 16 bytes whatever the name's length, so p24 must point at 16 readable bytes or more.
    // A null p24 sends zeros from the empty initialiser above.
    if (p24 != nullptr)
        memcpy(v.p24, p24, 16);
    return (int32_t)write2(block, size, false, [&](Out& o) { apply_put(o, v); });
}

// The items are parsed into a local record and handed out only once the block is accepted. The
// list is the exception: apply_get stores it straight into p33, so only p33 can have been written
// when the result is negative.
int32_t nmsg_udp_apply_stat_get(const void* block, uint32_t received, int32_t* p1, int64_t* p2,
                                int64_t* p3, int64_t* p4, int64_t* p5, int64_t* p6,
                                int64_t* p7, int64_t* p8, int64_t* p9, int64_t* p10,
                                int64_t* p11, int32_t* p12, int32_t* p13, int64_t* p14,
                                int64_t* p15, int64_t* p16, int32_t* p17, int32_t* p18,
                                int64_t* p19, int64_t* p20, int64_t* p21, int64_t* p22,
                                int64_t* p23, char* p24, uint8_t* p25, int64_t* p26,
                                int64_t* p27, int64_t* p28, int64_t* p29, int32_t* p30,
                                int64_t* p31, int32_t* p32, int64_t* p33, uint32_t p33_cap,
                                int64_t* p34, int64_t* p35)
{
    rapply_stat rec;
    const int32_t len = read2(block, received, [&](In& r) {
        apply_get(r, &rec, p33, p33_cap);
        return (int32_t)r.pos;
    });
    if (len < 0)
        return len;
    out(p1, rec.n_samples);
    out(p2, rec.res_time1);
    out(p3, rec.res_time2);
    out(p4, rec.apply_time1);
    out(p5, rec.apply_time2);
    out(p6, rec.res_time3);
    out(p7, rec.wait_time1);
    out(p8, rec.apply_time3);
    out(p9, rec.res_time4);
    out(p10, rec.wait_time2);
    out(p11, rec.apply_time4);
    out(p12, rec.apply_time5);
    out(p13, rec.latest_res32);
    out(p14, rec.latest_res64);
    out(p15, rec.latest_wait);
    out(p16, rec.latest_apply64);
    out(p17, rec.latest_apply32);
    out(p18, rec.apply_time8);
    out(p19, rec.res_time5);
    out(p20, rec.res_time6);
    out(p21, rec.wait_time3);
    out(p22, rec.apply_time7);
    out(p23, rec.apply_time6);
    // Copies the terminator too, so p24 needs 17 bytes here, where the fill function reads 16.
    if (p24 != nullptr)
        memcpy(p24, rec.name, 17);
    out(p25, rec.status);
    out(p26, rec.g4);
    out(p27, rec.g5);
    out(p28, rec.g6);
    out(p29, rec.g7);
    out(p30, rec.g8);
    out(p31, rec.g9);
    out(p32, rec.n_list);
    out(p34, rec.total1);
    out(p35, rec.total2);
    return len;
}

int32_t nmsg_apply_stat_fill(void* block, uint32_t size, const rapply_stat* rec)
{
    ApplyItems v{};
    // The getters' outputs are wired to wire positions: p7, p10, p15 and p21 are the wait items.
    // Going through the getters means a record without samples ships zeros for its times.
    rapply_stat_wait_time_get(rec, &v.p7, &v.p10, &v.p15, &v.p21);
    rapply_stat_apply_time_get(rec, &v.p4, &v.p5, &v.p8, &v.p12, &v.p11, &v.p17, &v.p16,
                               &v.p23, &v.p22, &v.p18);
    rapply_stat_res_time_get(rec, &v.p2, &v.p3, &v.p6, &v.p9, &v.p13, &v.p14, &v.p19, &v.p20);
    // The null list output avoids a copy of the list; p33 is pointed at the record's own array
    // below instead.
    rapply_stat_get(rec, v.p24, &v.p25, &v.p26, &v.p27, &v.p28, &v.p29, &v.p31, &v.p32, nullptr,
                    &v.p34, &v.p35);
    v.p1 = rec->n_samples;
    v.p30 = rec->g8;
    v.p33 = rec->list;
    return (int32_t)write2(block, size, false, [&](Out& o) { apply_put(o, v); });
}

int32_t nmsg_rapply_stat_parse(const void* list, uint32_t received, uint16_t* count,
                               rapply_stat* recs, uint32_t recs_cap)
{
    return read2(list, received, [&](In& r) {
        const uint32_t n = r.u16();
        r.put(count, (uint16_t)n);
        r.room(recs, n, recs_cap);
        // Receives each block in turn when the caller passes no records, so the blocks are still
        // checked and their length is still counted.
        rapply_stat scratch;
        for (uint32_t i = 0; i < n && !r.bad; ++i) {
            rapply_stat* rec = recs != nullptr ? &recs[i] : &scratch;
            // Each block starts where the one before ended. Blocks with 0 and 3 list entries give
            // 2 + 245 + 269, a result of 516.
            apply_get(r, rec, rec->list, RAPPLY_STAT_LIST_MAX);
        }
        return (int32_t)r.pos;
    });
}

}  // extern "C"
