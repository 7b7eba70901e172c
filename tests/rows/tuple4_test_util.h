/* What the tuple and field-list tests share: type descriptors, a record
   descriptor laid out as a host lays it, and string values set through
   the counted memory object. */
#ifndef ZIZ_TEST_TUPLE4_UTIL_H
#define ZIZ_TEST_TUPLE4_UTIL_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../batch/batch_test_util.h"
#include "rows/tuple4_space.h"
#include "types/nstr.h"

namespace ziz_test {

inline ntype t4_type(uint16_t code, uint16_t len = 0)
{
    ntype t{};
    t.code = code;
    t.len = len;
    return t;
}

struct T4Desc {
    explicit T4Desc(std::vector<ntype> types) : fld(types.size()), pos(types.size())
    {
        for (size_t i = 0; i < types.size(); ++i) {
            fld[i].type = types[i];
            fld[i].dflt_len = 0xFFFE;
            fld[i].rec_off = 0xFFFF;
            fld[i].rec_pos = uint16_t(i);
            pos[i] = uint16_t(i);
        }
        d.pos_fld = pos.data();
        d.n_flds = uint16_t(types.size());
        d.n_napp = d.n_flds;
        d.flds = fld.data();
    }
    nrec_desc* get()
    {
        tuple4_desc_layout(&d);
        return &d;
    }
    std::vector<nrec_fld> fld;
    std::vector<uint16_t> pos;
    nrec_desc d{};
};

inline dop_nstr* t4_str(dop_data* n) { return reinterpret_cast<dop_nstr*>(n); }

inline void t4_text(CountingObj& mem, dop_data* node, const std::string& text)
{
    ASSERT_EQ(nstr_assign_const_ex(nullptr, mem.get(), t4_str(node), uint32_t(text.size()),
                                   reinterpret_cast<const uint8_t*>(text.data())),
              0);
}

inline std::string t4_get(dop_data* node)
{
    return std::string(reinterpret_cast<const char*>(t4_str(node)->data), t4_str(node)->len);
}

/* One INTEGER field of an object table whose trailer the host extends, and
   a stored record of it: the field (1) | OID A0..AF | row information
   (kind 2, id 5, length 9, group 1, file 2, page 3) | extra value 0x44 |
   version block | trx id 0x55. */
inline void t4_objtab_flags(T4Desc& td)
{
    td.fld[0].rec_off = 0;
    td.d.ext_rec = 1;
    td.d.is_objtab = 1;
    td.d.rowid_by_host = 1;
    td.d.has_ext_val = 1;
}

inline std::vector<uint8_t> t4_objtab_record()
{
    std::vector<uint8_t> rec = {0, 0, 0x00, 1, 0, 0, 0};
    for (uint8_t i = 0; i < 16; ++i)
        rec.push_back(uint8_t(0xA0 + i));
    const std::vector<uint8_t> rowinfo = {2, 5, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 1, 0, 2, 0, 3, 0, 0, 0};
    rec.insert(rec.end(), rowinfo.begin(), rowinfo.end());
    const std::vector<uint8_t> tail = {0x44, 0, 0, 0, 0, 0, 0x07, 0x01, 0x00, 0x00,
                                       0x80, 0x02, 0x00, 0x55, 0, 0, 0, 0, 0};
    rec.insert(rec.end(), tail.begin(), tail.end());
    rec[1] = uint8_t(rec.size());
    return rec;
}

}  // namespace ziz_test

#endif
