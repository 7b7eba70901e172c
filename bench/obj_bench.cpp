/* Object value images beside memcpy and msgpack-c on the same values:
   arrays of 1 to 1M INT and VARCHAR(20) and records nested three deep,
   written from application values and read back into owned values; the
   describe form read into a tree; and the reader's registry apart (an
   array of classes, each registered, beside an array of records of the
   same fields). memcpy copies the payload bytes alone; msgpack packs the
   same values (an array of ints or strings, nested arrays for records)
   and unpacks them into its object tree. */
#include <benchmark/benchmark.h>
#include <msgpack.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_zone_info.h"
#include "client_ext/zpi_obj.h"

namespace {

using ObjBytes = std::vector<uint8_t>;

// Appends the lowest byte first, whatever the byte order of the host: 117 becomes 75 00 00 00 in
// hex.
void obj_put32(ObjBytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The form of a plain type is three words, 12 bytes. The calls here use code 7 with 4 for INT and
// code 2 with 20 for VARCHAR(20).
ObjBytes obj_plain(uint32_t code, uint32_t prec)
{
    ObjBytes b;
    obj_put32(b, code);
    obj_put32(b, prec);
    obj_put32(b, 0);
    return b;
}

// Starts the form of a named type: the code, the name's length in one byte, a zero byte, the name,
// then the given number of zero bytes. The length is cut to one byte, so a name may have at most
// 255 characters. Code 117 with "A" and 20 gives 4 + 1 + 1 + 1 + 20 = 27 bytes.
ObjBytes obj_named(uint32_t code, const std::string& name, size_t ignored)
{
    ObjBytes b;
    obj_put32(b, code);
    b.push_back(static_cast<uint8_t>(name.size()));
    b.push_back(0);
    b.insert(b.end(), name.begin(), name.end());
    b.insert(b.end(), ignored, 0);
    return b;
}

// The element's whole form follows the array's header directly, so elements may themselves be
// records or classes.
ObjBytes obj_arr(const ObjBytes& elem)
{
    ObjBytes b = obj_named(117, "A", 20);
    b.insert(b.end(), elem.begin(), elem.end());
    return b;
}

// After the header come the field count, in one byte and thus at most 255, a zero byte and the
// complete form of each field in order. Two plain fields give 23 + 2 + 24 = 49 bytes.
ObjBytes obj_rec(const std::vector<ObjBytes>& fields)
{
    ObjBytes b = obj_named(121, "R", 16);
    b.push_back(static_cast<uint8_t>(fields.size()));
    b.push_back(0);
    for (const ObjBytes& f : fields)
        b.insert(b.end(), f.begin(), f.end());
    return b;
}

// Differs from a record in its code and in the four words that stand between the name and the
// field count.
ObjBytes obj_cls(const std::vector<ObjBytes>& fields)
{
    ObjBytes b = obj_named(119, "C", 0);
    for (uint32_t w : {1u, 0u, 0u, 0u})
        obj_put32(b, w);
    b.push_back(static_cast<uint8_t>(fields.size()));
    b.push_back(0);
    for (const ObjBytes& f : fields)
        b.insert(b.end(), f.begin(), f.end());
    return b;
}

/* Records nested three deep: (INT, VARCHAR(20), (INT, VARCHAR(20), (INT, VARCHAR(20)))). */
ObjBytes obj_deep()
{
    // Built from the inside out, since each level copies the finished form of the level below: 49,
    // 98 and then 147 bytes.
    ObjBytes inner = obj_rec({obj_plain(7, 4), obj_plain(2, 20)});
    ObjBytes mid = obj_rec({obj_plain(7, 4), obj_plain(2, 20), inner});
    return obj_rec({obj_plain(7, 4), obj_plain(2, 20), mid});
}

// The handles shared by the object benchmarks. The order of the calls matters: the connection is
// allocated under the environment, and the zone information is set up from the connection.
struct ObjEnv {
    zhenv env = nullptr;
    zhcon con = nullptr;
    zpi_zone_info zone{};
    ObjEnv()
    {
        zpi_alloc_env(&env);
        zpi_alloc_con(env, &con);
        zpi_init_zone_info(&zone, static_cast<zpi_con*>(con));
    }
    // Turns a form into a descriptor in two steps: the bytes are unpacked into a type tree, and
    // the descriptor is made from that tree. The tree is only needed in between and is freed
    // before the descriptor is returned.
    zpi_obj_desc* desc(const ObjBytes& form)
    {
        zpi_type_desc node{};
        uint32_t used = 0;
        zpi_type_unpack(form.data(), static_cast<uint32_t>(form.size()), &used, &node);
        zpi_obj_desc* d = nullptr;
        zpi_con* c = static_cast<zpi_con*>(con);
        zpi_get_obj_desc_with_new_desc(&c->diag, c, &node, &d);
        zpi_free_type_desc(&node);
        return d;
    }
    // Gives a new object bound to the descriptor. One descriptor may serve several objects, as the
    // read benchmarks do, and the caller frees each object with zpi_free_obj.
    zpi_obj* obj(zpi_obj_desc* d)
    {
        zhobj o = nullptr;
        zpi_alloc_obj(con, &o);
        zpi_bind_obj_desc(o, d);
        return static_cast<zpi_obj*>(o);
    }
};

// Built at the first call and kept for the rest of the run. The benchmarks call it before their
// timed loops, so the setup is not measured.
ObjEnv& obj_env()
{
    static ObjEnv e;
    return e;
}

/* The same values every way: n INT or n 20-byte strings. */
struct ObjValues {
    // Both lists are filled for either kind of run, which is why ints.size() serves as the element
    // count even where the texts are used.
    std::vector<int32_t> ints;
    std::vector<std::string> texts;
    explicit ObjValues(size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            // The multiplication scatters the values over the whole 32-bit range, negative ones
            // included: 0 stays 0 and 1 becomes -1640531535. This matters to msgpack, which packs
            // 0 in one byte and the other in five.
            ints.push_back(static_cast<int32_t>(i * 2654435761u));
            texts.push_back(std::string(20, static_cast<char>('a' + i % 26)));
        }
    }
};

/* An array object holding the values as application values. */
zpi_obj* obj_array(ObjEnv& e, bool text, const ObjValues& v)
{
    zpi_obj* o = e.obj(e.desc(obj_arr(text ? obj_plain(2, 20) : obj_plain(7, 4))));
    // Element numbers start at 1, so value i goes to position i + 1.
    for (size_t i = 0; i < v.ints.size(); ++i) {
        if (text)
            zpi_set_obj_val(o, static_cast<uzint4>(i + 1), ZSQL_C_NCHAR, const_cast<char*>(v.texts[i].data()), 20);
        else
            zpi_set_obj_val(o, static_cast<uzint4>(i + 1), ZSQL_C_SLONG, const_cast<int32_t*>(&v.ints[i]), 4);
    }
    return o;
}

void BM_ObjArrayWrite(benchmark::State& state)
{
    const bool text = state.range(1) != 0;
    ObjEnv& e = obj_env();
    const ObjValues v(static_cast<size_t>(state.range(0)));
    zpi_obj* o = obj_array(e, text, v);
    // Room for 64 bytes and 30 per element, above the 20 payload bytes of the longest value; 1000
    // elements get 30064 bytes.
    ObjBytes out(64 + v.ints.size() * 30);
    for (auto _ : state) {
        // Starts each image at the front of the buffer again; since the writer advances pos from
        // 0, it ends as the image's length.
        uint64_t pos = 0;
        zpi_comp_data_to_byte(out.data(), out.size(), &e.zone, o, &pos);
        benchmark::DoNotOptimize(pos);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    zpi_free_obj(o);
}

void BM_ObjArrayRead(benchmark::State& state)
{
    const bool text = state.range(1) != 0;
    ObjEnv& e = obj_env();
    const ObjValues v(static_cast<size_t>(state.range(0)));
    zpi_obj* o = obj_array(e, text, v);
    ObjBytes out(64 + v.ints.size() * 30);
    uint64_t pos = 0;
    // The image is written once outside the loop, and pos then tells the reader how many bytes are
    // valid, which is less than the buffer's size.
    zpi_comp_data_to_byte(out.data(), out.size(), &e.zone, o, &pos);
    zpi_obj* back = e.obj(o->desc);
    for (auto _ : state) {
        // The values of the previous pass are released inside the timed loop, so a figure covers
        // clearing and reading. The kind is set again after the clear, before each read.
        zpi_clear_obj_val(back);
        back->val_kind = 2;
        benchmark::DoNotOptimize(zpi_comp_data_from_byte(out.data(), pos, back));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    zpi_free_obj(back);
    zpi_free_obj(o);
}

void BM_MemcpyArray(benchmark::State& state)
{
    const bool text = state.range(1) != 0;
    const ObjValues v(static_cast<size_t>(state.range(0)));
    std::vector<char> flat;
    // Lays the values end to end, 20 bytes per text or 4 per INT, with no lengths or flags between
    // them, so this is a lower bound and not an equal format.
    for (size_t i = 0; i < v.ints.size(); ++i) {
        if (text)
            flat.insert(flat.end(), v.texts[i].begin(), v.texts[i].end());
        else
            flat.insert(flat.end(), reinterpret_cast<const char*>(&v.ints[i]),
                        reinterpret_cast<const char*>(&v.ints[i]) + 4);
    }
    std::vector<char> out(flat.size());
    for (auto _ : state) {
        std::memcpy(out.data(), flat.data(), flat.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void obj_pack_array(msgpack_packer* pk, bool text, const ObjValues& v)
{
    // The announced count must match the elements packed after it, and each string header of 20
    // must be followed by exactly 20 body bytes, or the message cannot be read back.
    msgpack_pack_array(pk, v.ints.size());
    for (size_t i = 0; i < v.ints.size(); ++i) {
        if (text) {
            msgpack_pack_str(pk, 20);
            msgpack_pack_str_body(pk, v.texts[i].data(), 20);
        } else {
            msgpack_pack_int32(pk, v.ints[i]);
        }
    }
}

void BM_MsgpackArrayWrite(benchmark::State& state)
{
    const bool text = state.range(1) != 0;
    const ObjValues v(static_cast<size_t>(state.range(0)));
    msgpack_sbuffer sb;
    msgpack_sbuffer_init(&sb);
    msgpack_packer pk;
    msgpack_packer_init(&pk, &sb, msgpack_sbuffer_write);
    for (auto _ : state) {
        // Clearing resets the size but keeps the allocation, so once the buffer has grown in the
        // first pass, later passes do not pay for growth.
        msgpack_sbuffer_clear(&sb);
        obj_pack_array(&pk, text, v);
        benchmark::DoNotOptimize(sb.size);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    msgpack_sbuffer_destroy(&sb);
}

void BM_MsgpackArrayRead(benchmark::State& state)
{
    const bool text = state.range(1) != 0;
    const ObjValues v(static_cast<size_t>(state.range(0)));
    msgpack_sbuffer sb;
    msgpack_sbuffer_init(&sb);
    msgpack_packer pk;
    msgpack_packer_init(&pk, &sb, msgpack_sbuffer_write);
    obj_pack_array(&pk, text, v);
    msgpack_unpacked up;
    msgpack_unpacked_init(&up);
    for (auto _ : state) {
        // The offset must go back to 0 for each pass; left at the end of the message, the next
        // call would find no data. The call also releases the tree of the previous pass, so that
        // cost is timed as it is for the object reader.
        size_t off = 0;
        benchmark::DoNotOptimize(msgpack_unpack_next(&up, sb.data, sb.size, &off));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // The string objects in the unpacked tree point into sb.data instead of owning copies, so the
    // buffer has to outlive the tree and is destroyed after it.
    msgpack_unpacked_destroy(&up);
    msgpack_sbuffer_destroy(&sb);
}

/* A deep record value: its three levels set from the values i. */
zpi_obj* obj_deep_value(ObjEnv& e, zpi_obj_desc* d, std::vector<zpi_obj*>* nested, int32_t* n, const char* s)
{
    zpi_obj* top = e.obj(d);
    zhobjdesc mid_d = nullptr;
    zhobjdesc inner_d = nullptr;
    // Field 3 of each outer level is the nested record, so its descriptor is fetched from the
    // parent and the nested object gets the very type the parent describes.
    zpi_get_obj_desc_attr(d, 3, ZSQL_ATTR_OBJ_DESC, &mid_d, 8, nullptr);
    zpi_get_obj_desc_attr(mid_d, 3, ZSQL_ATTR_OBJ_DESC, &inner_d, 8, nullptr);
    zpi_obj* mid = e.obj(static_cast<zpi_obj_desc*>(mid_d));
    zpi_obj* inner = e.obj(static_cast<zpi_obj_desc*>(inner_d));
    // All three levels get the same number and text in fields 1 and 2; the innermost record has no
    // third field.
    for (zpi_obj* o : {top, mid, inner}) {
        zpi_set_obj_val(o, 1, ZSQL_C_SLONG, n, 4);
        zpi_set_obj_val(o, 2, ZSQL_C_NCHAR, const_cast<char*>(s), 20);
    }
    // Joined from the inside out, so mid is complete before it is set into top.
    zpi_set_obj_val(mid, 3, ZSQL_C_RECORD, inner, 8);
    zpi_set_obj_val(top, 3, ZSQL_C_RECORD, mid, 8);
    // The nested objects were allocated separately, so they are handed back for the caller to free
    // along with top.
    nested->push_back(mid);
    nested->push_back(inner);
    return top;
}

void BM_ObjDeepRecordRoundTrip(benchmark::State& state)
{
    ObjEnv& e = obj_env();
    zpi_obj_desc* d = e.desc(obj_deep());
    std::vector<zpi_obj*> nested;
    int32_t n = 42;
    const std::string s(20, 'q');
    zpi_obj* top = obj_deep_value(e, d, &nested, &n, s.c_str());
    zpi_obj* back = e.obj(d);
    ObjBytes out(256);
    // One pass writes the image, clears the target and reads the image back, so the figure is for
    // the whole round trip.
    for (auto _ : state) {
        uint64_t pos = 0;
        zpi_comp_data_to_byte(out.data(), out.size(), &e.zone, top, &pos);
        zpi_clear_obj_val(back);
        back->val_kind = 2;
        benchmark::DoNotOptimize(zpi_comp_data_from_byte(out.data(), pos, back));
    }
    zpi_free_obj(back);
    zpi_free_obj(top);
    for (zpi_obj* o : nested)
        zpi_free_obj(o);
}

void BM_MsgpackDeepRecordRoundTrip(benchmark::State& state)
{
    const std::string s(20, 'q');
    msgpack_sbuffer sb;
    msgpack_sbuffer_init(&sb);
    msgpack_packer pk;
    msgpack_packer_init(&pk, &sb, msgpack_sbuffer_write);
    msgpack_unpacked up;
    msgpack_unpacked_init(&up);
    for (auto _ : state) {
        msgpack_sbuffer_clear(&sb);
        for (int level = 0; level < 3; ++level) {
            // The two outer levels announce three elements and pack only two themselves; the array
            // of the next level is the third. The loop thus yields one nested message, which a
            // single unpack call reads whole. Each level takes 23 bytes, 69 in all.
            msgpack_pack_array(&pk, level < 2 ? 3 : 2);
            msgpack_pack_int32(&pk, 42);
            msgpack_pack_str(&pk, 20);
            msgpack_pack_str_body(&pk, s.data(), 20);
        }
        size_t off = 0;
        benchmark::DoNotOptimize(msgpack_unpack_next(&up, sb.data, sb.size, &off));
    }
    msgpack_unpacked_destroy(&up);
    msgpack_sbuffer_destroy(&sb);
}

void BM_MemcpyDeepRecord(benchmark::State& state)
{
    // The payload of three levels, each a 4-byte INT and a 20-byte text: 3 * 24 = 72. It is copied
    // out and back to match a round trip.
    char src[72];
    std::memset(src, 'q', sizeof src);
    char out[72];
    for (auto _ : state) {
        std::memcpy(out, src, sizeof src);
        benchmark::ClobberMemory();
        std::memcpy(src, out, sizeof src);
        benchmark::ClobberMemory();
    }
}

void BM_ObjDescribeFormUnpack(benchmark::State& state)
{
    // Argument 0 takes the 147-byte form of the nested records, argument 1 a 76-byte array of
    // classes.
    const ObjBytes form = state.range(0) == 0 ? obj_deep() : obj_arr(obj_cls({obj_plain(7, 4), obj_plain(2, 20)}));
    for (auto _ : state) {
        // Each pass starts from an empty node and frees the tree it built, so the release is part
        // of the figure.
        zpi_type_desc node{};
        uint32_t used = 0;
        benchmark::DoNotOptimize(zpi_type_unpack(form.data(), static_cast<uint32_t>(form.size()), &used, &node));
        zpi_free_type_desc(&node);
    }
}

/* The registry apart: an array of n classes (each registered) beside an
   array of n records of the same two fields, the same block otherwise
   but for the class's reference flag byte. */
void BM_ObjRegistry(benchmark::State& state)
{
    const bool classes = state.range(1) != 0;
    const auto n = static_cast<uint32_t>(state.range(0));
    ObjEnv& e = obj_env();
    const ObjBytes fields[] = {obj_plain(7, 4), obj_plain(2, 20)};
    zpi_obj_desc* d = e.desc(obj_arr(classes ? obj_cls({fields[0], fields[1]}) : obj_rec({fields[0], fields[1]})));
    // The image is put together by hand instead of by the writer: five words, 20 bytes, with n in
    // the second, and then n elements.
    ObjBytes block;
    obj_put32(block, 0);
    obj_put32(block, n);
    for (int i = 0; i < 3; ++i)
        obj_put32(block, 0);
    for (uint32_t i = 0; i < n; ++i) {
        block.push_back(0);
        block.push_back(1);
        if (classes)
            block.push_back(0);
        // A class element takes 22 bytes in the block and a record element 21, and this word is
        // likewise one higher for the class.
        obj_put32(block, classes ? 24 : 23);
        // These 15 bytes hold the two field values and are the same for both kinds, so the fields
        // themselves add no difference between the two runs.
        const uint8_t elems[] = {0, 1, 4, 0, 1, 2, 3, 4, 0, 1, 3, 0, 'a', 'b', 'c'};
        block.insert(block.end(), elems, elems + sizeof elems);
    }
    zpi_obj* o = e.obj(d);
    for (auto _ : state) {
        zpi_clear_obj_val(o);
        o->val_kind = 2;
        benchmark::DoNotOptimize(zpi_comp_data_from_byte(block.data(), block.size(), o));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    zpi_free_obj(o);
}

}  // namespace

// The first argument is the element count and the second picks INT (0) or VARCHAR(20) (1). Sharing
// the list gives all five array benchmarks the same six runs, so their rows can be compared one to
// one.
#define OBJ_SIZES ->ArgsProduct({{1, 1000, 1000000}, {0, 1}})
BENCHMARK(BM_ObjArrayWrite) OBJ_SIZES;
BENCHMARK(BM_ObjArrayRead) OBJ_SIZES;
BENCHMARK(BM_MemcpyArray) OBJ_SIZES;
BENCHMARK(BM_MsgpackArrayWrite) OBJ_SIZES;
BENCHMARK(BM_MsgpackArrayRead) OBJ_SIZES;
BENCHMARK(BM_ObjDeepRecordRoundTrip);
BENCHMARK(BM_MsgpackDeepRecordRoundTrip);
BENCHMARK(BM_MemcpyDeepRecord);
BENCHMARK(BM_ObjDescribeFormUnpack)->Arg(0)->Arg(1);
// Here the second argument picks records (0) or classes (1); the difference between the two at the
// same count shows the cost of the registry.
BENCHMARK(BM_ObjRegistry)->ArgsProduct({{1000, 100000}, {0, 1}});
