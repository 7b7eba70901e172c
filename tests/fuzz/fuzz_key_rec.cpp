/* Index keys read from stored records taken as outside input. The first
   byte picks an index descriptor (fixed and varying key fields, out-text,
   a table number, each trailer form), the second how the host's field
   hooks behave (honest, or one field answered outside the record, too
   long or failing); the rest is the record, held in a buffer of exactly
   its size so that a read past it is caught. The hooks locate fields
   with the library's own record reader. Invariants: a refused comparison
   leaves 3 and 0; a key that fills from the record compares equal to it;
   a failed filled creation leaves no memory behind. */
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_key_hooks.h"
#include "rows/nrec_frame.h"
#include "rows/nrec_hooks.h"
#include "rows/nrec_read.h"
#include "rows/tuple4_key.h"
#include "rows/tuple4_key_nrec.h"
#include "rows/tuple4_space.h"

namespace {

using Bytes = std::vector<uint8_t>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > NREC_MAX_LEN + 2)
        return 0;
    kr_install();
    const KrDesc f = kr_desc(data[0]);
    const nrec_desc* d = &f.d;
    const Bytes rec(data + 2, data + size);
    g_host.rec = rec.data();
    g_host.room = static_cast<uint32_t>(rec.size());
    g_host.lie = data[1] & 3;
    g_host.lie_fld = static_cast<uint16_t>((data[1] >> 2) % d->n_flds);
    /* The length word may claim more than the input holds: the key code
       only ever sees records whose length fits their buffer, as on a page. */
    if (nrec_get_len(rec.data()) > rec.size())
        return 0;
    KrMem mem;
    tuple4_key* key = tuple4_key_from_nrec(nullptr, &mem.obj, rec.data(), d);
    if (key == nullptr) {
        FUZZ_CHECK(mem.live == 0);
        key = tuple4_key_space_create_with_flinfo(nullptr, &mem.obj, d, nullptr, 0);
        FUZZ_CHECK(key != nullptr);
        int32_t result = 0;
        uint16_t pos = 9;
        if (tuple4_key_cmp_rec_with_prefix(nullptr, &mem.obj, rec.data(), d, key, 0, 0, &result,
                                           &pos) < 0) {
            FUZZ_CHECK(result == TUPLE4_KEY_REC_UNDECIDED && pos == 0);
        }
        if (tuple4_key_cmp_rec_with_prefix_fast(nullptr, &mem.obj, rec.data(), d, key, 1, 1,
                                                &result, &pos) < 0) {
            FUZZ_CHECK(result == TUPLE4_KEY_REC_UNDECIDED && pos == 0);
        }
    } else {
        /* The key stands for the record: the record compares equal. */
        int32_t result = 9;
        uint16_t pos = 9;
        FUZZ_CHECK(tuple4_key_cmp_rec_with_prefix(nullptr, &mem.obj, rec.data(), d, key, 0, 0,
                                                  &result, &pos) == 0);
        FUZZ_CHECK(result == 0 && pos == d->n_keys);
    }
    tuple4_key_free(nullptr, &mem.obj, key, d);
    FUZZ_CHECK(mem.live == 0);
    return 0;
}
