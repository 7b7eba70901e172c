/* The head of an object image bound as bytes, checked against a fixed
   class of a VARCHAR, a record and an array, and the compatibility walk of
   an image's descriptor. Invariants: nothing is read outside the input, an
   exact match has the type's own descriptor at offset 8, the descriptor
   handed back is the type's, and the walk answers 0 or 1. */
#include <cstring>
#include <memory>
#include <vector>

#include "client/mem_mgmt.h"
#include "client_ext/zpi_obj.h"
#include "fuzz_check.h"

namespace {

const zpi_type_desc& head_type()
{
    static zpi_type_desc node = [] {
        static const uint8_t form[] = {
            0x77, 0, 0, 0, 1, 0, 'C', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0,  // class, 3 fields
            2, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0,                                             // VARCHAR(10)
            0x79, 0, 0, 0, 1, 0, 'R', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,  // record of 1
            7, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0,                                              // INT
            0x75, 0, 0, 0, 1, 0, 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
            0, 0,                                                                            // array, 20 ignored
            2, 0, 0, 0, 9, 0, 0, 0, 7, 0, 0, 0,                                              // VARCHAR(9) scale 7
        };
        zpi_type_desc n{};
        uint32_t used = 0;
        FUZZ_CHECK(zpi_type_unpack(form, sizeof form, &used, &n) == 70000);
        return n;
    }();
    return node;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    const zpi_type_desc& node = head_type();
    const int32_t code_page = data[0] & 1 ? 1 : 10;
    const size_t n = size - 1;
    std::unique_ptr<uint8_t[]> exact(new uint8_t[n == 0 ? 1 : n]);
    if (n != 0)
        std::memcpy(exact.get(), data + 1, n);
    const uint32_t d = zpi_calc_type_desc_len(&node);
    std::vector<uint8_t> own(d);
    zpi_get_type_desc(&node, own.data());
    uint8_t* out = nullptr;
    uint32_t out_len = 0;
    const int32_t rc = zpi_is_valid_cls_data(exact.get(), n, &node, &out, &out_len);
    FUZZ_CHECK(rc == 0 || rc == 1 || rc == 2);
    FUZZ_CHECK(out_len == d);
    if (rc == 1) {
        FUZZ_CHECK(out == exact.get());
        FUZZ_CHECK(std::memcmp(exact.get() + 8, own.data(), d) == 0);
    } else {
        FUZZ_CHECK(std::memcmp(out, own.data(), d) == 0);
        di_free(&zpi_mem_mgmt, out);
    }
    const int32_t fits = zpi_can_adjust_obj_data(exact.get(), static_cast<uint32_t>(n), &node, code_page);
    FUZZ_CHECK(fits == 0 || fits == 1);
    return 0;
}
