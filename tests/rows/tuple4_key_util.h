/* What the index-key tests share: a descriptor with key fields and the
   node total a host computes for it, a session whose flag word the
   comparisons use, and setters of key values. */
#ifndef ZIZ_TEST_TUPLE4_KEY_UTIL_H
#define ZIZ_TEST_TUPLE4_KEY_UTIL_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/err_catalog.h"
#include "rows/tuple4_key.h"
#include "tuple4_test_util.h"

namespace ziz_test {

struct KeyField {
    ntype type;
    uint16_t order = 'A';
};

/* A table of the key fields' types (field i of the table is key field i),
   plus any further non-key fields. */
struct KeyDesc {
    explicit KeyDesc(const std::vector<KeyField>& key, bool tabno = false,
                     std::vector<ntype> extra = {})
        : base(types_of(key, extra))
    {
        for (size_t i = 0; i < key.size(); ++i)
            keys.push_back({key[i].order, uint16_t(i)});
        nrec_desc* d = base.get();
        d->n_keys = uint16_t(keys.size());
        d->keys = keys.data();
        d->has_tabno_rec = tabno ? 1 : 0;
        d->tabno = 77;
        uint32_t sum = 0;
        for (const KeyField& f : key)
            sum += round8(ntype_get_dop_length_by_plsql_type(f.type.code));
        d->key_node_size = sum + (tabno ? 8 : 0) + 24;
    }
    static std::vector<ntype> types_of(const std::vector<KeyField>& key, std::vector<ntype> extra)
    {
        std::vector<ntype> t;
        for (const KeyField& f : key)
            t.push_back(f.type);
        t.insert(t.end(), extra.begin(), extra.end());
        return t;
    }
    static uint32_t round8(uint32_t n) { return (n + 7) & ~7u; }
    nrec_desc* get() { return &base.d; }
    T4Desc base;
    std::vector<nrec_key> keys;
};

/* A host session with its error stack; the flag word is blk().flag_word. */
struct KeySession {
    KeySession()
    {
        /* Pushes land only once the catalogue is built. */
        if (zqerr_sys_is_inited() == 0)
            zqerr_sys_init(1, 1);
        zqerr_stk_init_ex(&hs.err, stk.get(), 1);
    }
    void* s() { return &hs; }
    zq_dta_sess& blk() { return hs.blk; }
    ziz_types::host_sess hs{};
    std::unique_ptr<zqerr_stk> stk = std::make_unique<zqerr_stk>();
};

inline void key_int(dop_data* n, int32_t v, uint32_t flag = DOP_FLAG_VALUE)
{
    auto* p = reinterpret_cast<dop_int*>(n);
    p->flag = flag;
    p->val = v;
}

inline void key_bigint(dop_data* n, int64_t v, uint32_t flag = DOP_FLAG_VALUE)
{
    auto* p = reinterpret_cast<dop_bigint*>(n);
    p->flag = flag;
    p->val = v;
}

/* Text with blanks trailing blanks kept as their count. */
inline void key_str(CountingObj& mem, dop_data* n, const std::string& text, uint32_t blanks = 0)
{
    ASSERT_EQ(nstr_assign_const_ex2_no_clear(nullptr, mem.get(), t4_str(n), uint32_t(text.size()),
                                             blanks, reinterpret_cast<const uint8_t*>(text.data())),
              0);
}

inline int64_t key_rowno(const tuple4_key* k)
{
    return reinterpret_cast<const dop_rowid*>(k->key_vals[k->n_flds - 1].data)->val.rowno;
}

}  // namespace ziz_test

#endif
