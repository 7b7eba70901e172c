/* The describe form of a type as the server sends it. Invariants: nothing
   is read outside the input (it sits in a buffer of exactly its length), a
   refused entry leaves no tree, an accepted one consumed no more than the
   input, its packed descriptor has the length measured for it, and a deep
   copy is equal to it and packs the same. */
#include <cstring>
#include <memory>
#include <vector>

#include "client_ext/zpi_obj_type.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size == 0 ? 1 : size]);
    if (size != 0)
        std::memcpy(exact.get(), data, size);
    zpi_type_desc node{};
    uint32_t used = 0;
    const int32_t rc = zpi_type_unpack(exact.get(), static_cast<uint32_t>(size), &used, &node);
    if (rc != 70000) {
        FUZZ_CHECK(rc == -70017 || rc == -70087 || rc == -70099 || rc == -70101);
        FUZZ_CHECK(node.obj_desc == nullptr);
        return 0;
    }
    FUZZ_CHECK(used <= size);
    const uint32_t len = zpi_calc_type_desc_len(&node);
    std::vector<uint8_t> packed(len + 1, 0xA5);
    FUZZ_CHECK(zpi_get_type_desc(&node, packed.data()) == len);
    FUZZ_CHECK(packed[len] == 0xA5);
    zpi_type_desc copy{};
    FUZZ_CHECK(zpi_copy_dtype_with_new_desc(&copy, &node) == 70000);
    FUZZ_CHECK(zpi_type_is_same(&copy, &node) == 1);
    std::vector<uint8_t> again(len);
    FUZZ_CHECK(zpi_get_type_desc(&copy, again.data()) == len);
    FUZZ_CHECK(std::memcmp(again.data(), packed.data(), len) == 0);
    zpi_free_type_desc(&copy);
    zpi_free_type_desc(&node);
    return 0;
}
