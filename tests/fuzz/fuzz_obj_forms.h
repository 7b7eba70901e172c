/* The type descriptions that the object fuzz targets build their types
   from, written field by field in the server's form. */
#ifndef ZIZ_TESTS_FUZZ_FUZZ_OBJ_FORMS_H
#define ZIZ_TESTS_FUZZ_FUZZ_OBJ_FORMS_H

#include <cstdint>
#include <vector>

namespace ziz_fuzz {

using ObjForm = std::vector<uint8_t>;

inline void obj_form_le32(ObjForm& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

/* A scalar: code, precision, scale 0. */
inline ObjForm obj_form_plain(uint32_t code, uint32_t prec)
{
    ObjForm b;
    obj_form_le32(b, code);
    obj_form_le32(b, prec);
    obj_form_le32(b, 0);
    return b;
}

/* A composite named "T": its code, the name, then the rest of its form. */
inline ObjForm obj_form_named(uint32_t code, const ObjForm& rest)
{
    ObjForm b;
    obj_form_le32(b, code);
    b.push_back(1);
    b.push_back(0);
    b.push_back('T');
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

}  // namespace ziz_fuzz

#endif
