/* Object value blocks read under fixed types: an array of VARBINARY, a
   record of a VARBINARY, a BLOB and a class, and an index-by table keyed
   by VARCHAR. The first input byte picks the type, the rest is the block.
   Invariants: nothing is read outside the block, a failed read leaves the
   object cleared, slot counts follow the type, every value is released
   (leaks are reported per input), and the values read, set again as
   application values and written, read back equal (inputs whose keys the
   setting would merge, or whose slots nest, are not set again). */
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_stmt.h"
#include "client/zpi_zone_info.h"
#include "client_ext/zpi_obj.h"
#include "fuzz_check.h"
#include "fuzz_obj_forms.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ziz_fuzz::obj_form_le32;
using ziz_fuzz::obj_form_named;
using ziz_fuzz::obj_form_plain;

struct Types {
    zpi_type_desc nodes[4]{};
    zhenv env = nullptr;
    zhcon con = nullptr;
    zpi_obj_desc* descs[4]{};
    Types()
    {
        Bytes arr(20, 0);
        const Bytes vb = obj_form_plain(18, 100);
        arr.insert(arr.end(), vb.begin(), vb.end());
        Bytes rec(16, 0);
        rec.push_back(3);
        rec.push_back(0);
        rec.insert(rec.end(), vb.begin(), vb.end());
        const Bytes blob = obj_form_plain(12, 0);
        rec.insert(rec.end(), blob.begin(), blob.end());
        Bytes cls;
        obj_form_le32(cls, 1);
        obj_form_le32(cls, 0);
        obj_form_le32(cls, 0);
        obj_form_le32(cls, 0);
        cls.push_back(1);
        cls.push_back(0);
        cls.insert(cls.end(), vb.begin(), vb.end());
        const Bytes cls_entry = obj_form_named(119, cls);
        rec.insert(rec.end(), cls_entry.begin(), cls_entry.end());
        Bytes ib;
        obj_form_le32(ib, 1);
        obj_form_le32(ib, 0);
        obj_form_le32(ib, 4);
        obj_form_le32(ib, 0);
        obj_form_le32(ib, 0);
        obj_form_le32(ib, 0);
        ib.push_back(0);
        ib.push_back(0);
        ib.push_back(3);
        ib.push_back(0);
        obj_form_le32(ib, 0);
        const Bytes key = obj_form_plain(2, 20);
        ib.insert(ib.end(), key.begin(), key.end());
        ib.insert(ib.end(), vb.begin(), vb.end());
        const Bytes forms[4] = {obj_form_named(117, arr), obj_form_named(121, rec), cls_entry, obj_form_named(119, ib)};
        zpi_alloc_env(&env);
        zpi_alloc_con(env, &con);
        for (int i = 0; i < 4; ++i) {
            uint32_t used = 0;
            FUZZ_CHECK(zpi_type_unpack(forms[i].data(), static_cast<uint32_t>(forms[i].size()), &used, &nodes[i]) ==
                       70000);
            zpi_con* c = static_cast<zpi_con*>(con);
            FUZZ_CHECK(zpi_get_obj_desc(&c->diag, c, &nodes[i], &descs[i]) == 0);
        }
    }
};

Types& types()
{
    static Types t;
    return t;
}

/* The owned scalar values of an object in slot order; nested values
   (the class of the record) by their own slots. */
void collect(const zpi_obj* o, std::vector<std::string>* out)
{
    const bool indtab = zpi_type_is_indtab(o->type_desc);
    for (uint32_t i = 0; i < o->nvals; ++i) {
        const void* v = o->vals[i];
        const zpi_type_desc* t = zpi_get_obj_nth_fld_type(o->type_desc, i);
        if (indtab && v != nullptr) {
            const auto* e = static_cast<const zpi_indtab_entry*>(v);
            out->push_back("key:" + std::string(static_cast<const char*>(e->key)));
            v = e->value;
        }
        if (v == nullptr) {
            out->push_back("<null>");
        } else if (zpi_node_is_obj_low(t)) {
            out->push_back("{");
            collect(static_cast<const zpi_obj*>(v), out);
            out->push_back("}");
        } else {
            const auto* ov = static_cast<const zpi_obj_oval*>(v);
            out->push_back(std::string(reinterpret_cast<const char*>(ov->data), static_cast<size_t>(ov->len)));
        }
    }
}

/* Sets the owned values of a flat object (no nested slots, keys NUL-free)
   as application values of a fresh object bound to the same descriptor. */
bool set_again(const zpi_obj* from, zpi_obj* to)
{
    const bool indtab = zpi_type_is_indtab(from->type_desc);
    /* Keys equal but for case are one node when set. */
    std::vector<std::string> keys;
    for (uint32_t i = 0; i < from->nvals; ++i) {
        const void* v = from->vals[i];
        const zpi_type_desc* t = zpi_get_obj_nth_fld_type(from->type_desc, i);
        if (zpi_node_is_obj_low(t))
            return false;
        if (indtab) {
            const auto* e = static_cast<const zpi_indtab_entry*>(v);
            if (std::strlen(static_cast<const char*>(e->key)) != static_cast<size_t>(e->key_len))
                return false;
            std::string k(static_cast<const char*>(e->key));
            for (char& c : k)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (const std::string& seen : keys)
                if (seen == k)
                    return false;
            keys.push_back(k);
            const auto* ov = static_cast<const zpi_obj_oval*>(e->value);
            if (zpi_set_indtab_node(to, ZSQL_C_NCHAR, e->key, e->key_len, ZSQL_C_BINARY,
                                    ov != nullptr ? ov->data : nullptr, ov != nullptr ? ov->len : -1) != 0)
                return false;
            continue;
        }
        const auto* ov = static_cast<const zpi_obj_oval*>(v);
        if (ov != nullptr && ov->len == 0)
            return false;
        if (zpi_set_obj_val(to, i + 1, ZSQL_C_BINARY, ov != nullptr ? ov->data : nullptr,
                            ov != nullptr ? ov->len : -1) != 0)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    Types& t = types();
    const int which = data[0] % 4;
    zpi_obj_desc* d = t.descs[which];
    const size_t n = size - 1;
    std::unique_ptr<uint8_t[]> exact(new uint8_t[n == 0 ? 1 : n]);
    if (n != 0)
        std::memcpy(exact.get(), data + 1, n);
    zhobj h = nullptr;
    FUZZ_CHECK(zpi_alloc_obj(t.con, &h) == 0);
    FUZZ_CHECK(zpi_bind_obj_desc(h, d) == 0);
    auto* o = static_cast<zpi_obj*>(h);
    zpi_clear_obj_val(o);
    o->val_kind = 2;
    const int32_t rc = zpi_comp_data_from_byte(exact.get(), n, o);
    if (rc != 70000) {
        FUZZ_CHECK(rc == -70013 || rc == -70017 || rc == -70003);
        zpi_clear_obj_val(o);
        FUZZ_CHECK(zpi_free_obj(h) == 0);
        return 0;
    }
    if ((d->node.type & 0xFFFF) == NTYPE_RECORD)
        FUZZ_CHECK(o->nvals == 3);
    std::vector<std::string> first;
    collect(o, &first);
    zhobj h2 = nullptr;
    FUZZ_CHECK(zpi_alloc_obj(t.con, &h2) == 0);
    FUZZ_CHECK(zpi_bind_obj_desc(h2, d) == 0);
    auto* o2 = static_cast<zpi_obj*>(h2);
    if (o->shared == 0 && set_again(o, o2)) {
        zpi_zone_info zone;
        zpi_init_zone_info(&zone, static_cast<zpi_con*>(t.con));
        std::vector<uint8_t> block(n + 64 + 8 * static_cast<size_t>(o->nvals));
        uint64_t pos = 0;
        const int32_t wrc = zpi_comp_data_to_byte(block.data(), block.size(), &zone, o2, &pos);
        if (wrc == 70000) {
            zhobj h3 = nullptr;
            FUZZ_CHECK(zpi_alloc_obj(t.con, &h3) == 0);
            FUZZ_CHECK(zpi_bind_obj_desc(h3, d) == 0);
            auto* o3 = static_cast<zpi_obj*>(h3);
            o3->val_kind = 2;
            FUZZ_CHECK(zpi_comp_data_from_byte(block.data(), pos, o3) == 70000);
            std::vector<std::string> again;
            collect(o3, &again);
            FUZZ_CHECK(again == first);
            FUZZ_CHECK(zpi_free_obj(h3) == 0);
        }
    }
    FUZZ_CHECK(zpi_free_obj(h2) == 0);
    FUZZ_CHECK(zpi_free_obj(h) == 0);
    return 0;
}
