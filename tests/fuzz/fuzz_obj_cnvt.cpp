/* The object converters of the conversion tables on arbitrary server
   values and application images, under a class, a record, an array and a
   BLOB that holds the class. The first byte picks the type; the rest is
   the value (and, taken as it is, an application image). Invariants: the
   image of a value is its head (magic, descriptor length, the type's own
   descriptor) and the value's bytes, and a buffer one byte short is
   refused with nothing written past it; the value taken back from that
   image is the value itself (and a buffer one byte short gets the part
   answer; the image of no bytes is refused); an application image is taken only when its head is the
   type's, and then gives exactly the bytes behind the head; a value read
   into a handle, directly or through its BLOB image, uses the whole value
   and writes one handle, both roads read the same value, and what the
   handle writes back reads back to the same bytes. Every handle is freed
   (leaks are reported per input). */
#include <cstring>
#include <memory>
#include <vector>

#include "base/byte_order.h"
#include "client/zpi_con.h"
#include "client/zpi_zone_info.h"
#include "client_ext/zpi_obj.h"
#include "convert/cnvt_frame.h"
#include "convert/cnvt_funcs.h"
#include "fuzz_check.h"
#include "fuzz_obj_forms.h"

namespace {

using CnvtBytes = std::vector<uint8_t>;
using ziz_fuzz::obj_form_le32;
using ziz_fuzz::obj_form_named;
using ziz_fuzz::obj_form_plain;

constexpr uint32_t kCnvtBlobType = 12;
constexpr uint32_t kCnvtObjBlobScale = 5;
constexpr size_t kCnvtGuard = 8;

/* A class of a VARBINARY and an INT, a record of a VARBINARY and the
   class, an array of VARCHAR, and descriptors over them. */
struct CnvtWorld {
    zpi_type_desc nodes[3]{};
    zhenv env = nullptr;
    zhcon con = nullptr;
    zpi_obj_desc* descs[3]{};
    zpi_zone_info zone{};
    CnvtWorld()
    {
        const CnvtBytes vb = obj_form_plain(18, 100);
        const CnvtBytes in = obj_form_plain(7, 4);
        CnvtBytes cls;
        for (int i = 0; i < 4; ++i)
            obj_form_le32(cls, 0);
        cls.push_back(2);
        cls.push_back(0);
        cls.insert(cls.end(), vb.begin(), vb.end());
        cls.insert(cls.end(), in.begin(), in.end());
        const CnvtBytes cls_form = obj_form_named(119, cls);
        CnvtBytes rec(16, 0);
        rec.push_back(2);
        rec.push_back(0);
        rec.insert(rec.end(), vb.begin(), vb.end());
        rec.insert(rec.end(), cls_form.begin(), cls_form.end());
        CnvtBytes arr(20, 0);
        const CnvtBytes vc = obj_form_plain(2, 30);
        arr.insert(arr.end(), vc.begin(), vc.end());
        const CnvtBytes forms[3] = {cls_form, obj_form_named(121, rec), obj_form_named(117, arr)};
        zpi_alloc_env(&env);
        zpi_alloc_con(env, &con);
        auto* c = static_cast<zpi_con*>(con);
        zpi_init_zone_info(&zone, c);
        for (int i = 0; i < 3; ++i) {
            uint32_t used = 0;
            FUZZ_CHECK(zpi_type_unpack(forms[i].data(), static_cast<uint32_t>(forms[i].size()), &used, &nodes[i]) ==
                       70000);
            FUZZ_CHECK(zpi_get_obj_desc(&c->diag, c, &nodes[i], &descs[i]) == 0);
        }
    }
};

CnvtWorld& cnvt_world()
{
    static CnvtWorld* w = new CnvtWorld();
    return *w;
}

zpi_dtype_info cnvt_info_of(const zpi_type_desc& node)
{
    zpi_dtype_info t{};
    t.type = static_cast<uint32_t>(node.type);
    t.length = static_cast<uint32_t>(node.prec);
    t.scale = static_cast<uint32_t>(node.scale);
    t.obj_type = node.obj_desc;
    return t;
}

/* A buffer of room bytes followed by a guard that must stay as it was. */
struct CnvtBuf {
    CnvtBytes bytes;
    size_t room;
    explicit CnvtBuf(size_t n) : bytes(n + kCnvtGuard, ziz_fuzz::kFill), room(n) {}
    uint8_t* data() { return bytes.data(); }
    bool guard_whole() const
    {
        for (size_t i = room; i < bytes.size(); ++i)
            if (bytes[i] != ziz_fuzz::kFill)
                return false;
        return true;
    }
};

/* The value blocks a handle writes: the canonical form of what it holds. */
CnvtBytes cnvt_written(zpi_obj* o, const zpi_zone_info* zone)
{
    CnvtBytes out(1u << 18);
    uint64_t pos = 0;
    const int32_t rc = zpi_comp_data_to_byte(out.data(), out.size(), zone, o, &pos);
    FUZZ_CHECK(rc == ZPI_CNVT_OK || rc < 0);
    if (rc != ZPI_CNVT_OK)
        return {};
    FUZZ_CHECK(pos <= out.size());
    out.resize(pos);
    return out;
}

/* A fresh handle bound to desc, read from value by the converter read;
   the converter's result, and what the handle writes back. */
template <typename Read>
int32_t cnvt_read_handle(zpi_obj_desc* desc, Read read, CnvtBytes* back)
{
    CnvtWorld& w = cnvt_world();
    zhobj h = nullptr;
    FUZZ_CHECK(zpi_alloc_obj(w.con, &h) == 0);
    FUZZ_CHECK(zpi_bind_obj_desc(h, desc) == 0);
    void* slot = h;
    int32_t used = -1;
    int64_t written = -1;
    int64_t full = -1;
    const int32_t rc = read(&slot, &used, &written, &full);
    FUZZ_CHECK(rc == ZPI_CNVT_OK || rc == ZPI_CNVT_FAILURE || rc == -70017 || rc == -70003 ||
               rc == ZPI_CNVT_BAD_BUFFER);
    if (rc == ZPI_CNVT_OK) {
        FUZZ_CHECK(written == static_cast<int64_t>(sizeof(void*)));
        FUZZ_CHECK(full == written);
        *back = cnvt_written(static_cast<zpi_obj*>(h), &w.zone);
    }
    FUZZ_CHECK(zpi_free_obj(h) == 0);
    return rc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    CnvtWorld& w = cnvt_world();
    const int which = data[0] % 4;
    /* The BLOB road holds values of the class. */
    const zpi_type_desc& node = w.nodes[which == 3 ? 0 : which];
    zpi_obj_desc* desc = w.descs[which == 3 ? 0 : which];
    zpi_dtype_info type = cnvt_info_of(node);
    const auto n = static_cast<uint32_t>(size - 1);
    std::unique_ptr<uint8_t[]> value(new uint8_t[n == 0 ? 1 : n]);
    if (n != 0)
        std::memcpy(value.get(), data + 1, n);
    const uint32_t d = zpi_calc_type_desc_len(&node);
    CnvtBytes own(d);
    zpi_get_type_desc(&node, own.data());

    /* The value's image. */
    const size_t image_len = 8u + d + n;
    CnvtBuf image(image_len);
    int32_t used = -1;
    int64_t written = -1;
    int64_t full = -1;
    FUZZ_CHECK(zpi_dcls2cbin(value.get(), n, &type, image.data(), static_cast<int64_t>(image_len), &w.zone, &used,
                             &written, &full) == ZPI_CNVT_OK);
    FUZZ_CHECK(full == static_cast<int64_t>(image_len) && written == full && used == static_cast<int32_t>(n));
    FUZZ_CHECK(image.guard_whole());
    FUZZ_CHECK(zq_get_le32(image.data()) == ZPI_OBJ_IMAGE_MAGIC && zq_get_le32(image.data() + 4) == d);
    FUZZ_CHECK(std::memcmp(image.data() + 8, own.data(), d) == 0);
    FUZZ_CHECK(n == 0 || std::memcmp(image.data() + 8 + d, value.get(), n) == 0);
    CnvtBuf short_image(image_len - 1);
    FUZZ_CHECK(zpi_dcls2cbin(value.get(), n, &type, short_image.data(), static_cast<int64_t>(image_len - 1), &w.zone,
                             &used, &written, &full) == ZPI_CNVT_SHORT_BUFFER);
    FUZZ_CHECK(short_image.guard_whole());

    /* The image taken back is the value. */
    {
        CnvtBuf back(n);
        uint64_t out = 0;
        uint64_t src_used = 0;
        uint64_t taken = 0;
        const int32_t rc = zpi_cbin2dcls(image.data(), static_cast<int64_t>(image_len), back.data(), n, &type,
                                         &w.zone, &out, &src_used, &taken);
        /* An image holds more than its head. */
        FUZZ_CHECK(rc == (n > 0 ? ZPI_CNVT_OK : ZPI_CNVT_FAILURE));
        FUZZ_CHECK(n == 0 || (out == n && src_used == image_len && taken == image_len));
        FUZZ_CHECK(n == 0 || std::memcmp(back.data(), value.get(), n) == 0);
        FUZZ_CHECK(back.guard_whole());
        if (n > 0) {
            CnvtBuf less(n - 1);
            FUZZ_CHECK(zpi_cbin2dcls(image.data(), static_cast<int64_t>(image_len), less.data(), n - 1, &type,
                                     &w.zone, &out, &src_used, &taken) == ZPI_CNVT_PART);
            FUZZ_CHECK(less.guard_whole());
        }
    }

    /* The input itself as an application image. */
    {
        CnvtBuf back(n);
        uint64_t out = 0;
        uint64_t src_used = 0;
        uint64_t taken = 0;
        const int32_t rc = zpi_cbin2dcls(value.get(), static_cast<int64_t>(n), back.data(), n, &type, &w.zone, &out,
                                         &src_used, &taken);
        FUZZ_CHECK(rc == ZPI_CNVT_OK || rc == ZPI_CNVT_FAILURE || rc == -70017);
        FUZZ_CHECK(back.guard_whole());
        if (rc == ZPI_CNVT_OK) {
            FUZZ_CHECK(n > 8u + d && zq_get_le32(value.get()) == ZPI_OBJ_IMAGE_MAGIC);
            FUZZ_CHECK(std::memcmp(value.get() + 8, own.data(), d) == 0);
            FUZZ_CHECK(out == n - 8 - d && src_used == n);
            FUZZ_CHECK(std::memcmp(back.data(), value.get() + 8 + d, out) == 0);
        }
    }

    /* The value into a handle: as the type's own value, or, for the BLOB
       that holds the class, through its image. */
    CnvtBytes first;
    int32_t rc = 0;
    if (which == 3) {
        zpi_dtype_info blob = type;
        blob.type = kCnvtBlobType;
        blob.scale = kCnvtObjBlobScale;
        rc = cnvt_read_handle(desc,
                              [&](void* slot, int32_t* u, int64_t* wr, int64_t* fl) {
                                  const int32_t r = zpi_dblob2ccls(image.data(), static_cast<uint32_t>(image_len), &blob,
                                                                   slot, sizeof(void*), &w.zone, u, wr, fl);
                                  if (r == ZPI_CNVT_OK)
                                      FUZZ_CHECK(*u == static_cast<int32_t>(image_len));
                                  return r;
                              },
                              &first);
    } else {
        rc = cnvt_read_handle(desc,
                              [&](void* slot, int32_t* u, int64_t* wr, int64_t* fl) {
                                  const int32_t r = zpi_dcls2ccls(value.get(), n, &type, slot, sizeof(void*), &w.zone,
                                                                  u, wr, fl);
                                  if (r == ZPI_CNVT_OK)
                                      FUZZ_CHECK(*u == static_cast<int32_t>(n));
                                  return r;
                              },
                              &first);
    }
    /* Both roads read the same value (an image holds more than its head). */
    if (which == 3 && n > 0) {
        CnvtBytes direct;
        const int32_t rd = cnvt_read_handle(
            desc,
            [&](void* slot, int32_t* u, int64_t* wr, int64_t* fl) {
                return zpi_dcls2ccls(value.get(), n, &type, slot, sizeof(void*), &w.zone, u, wr, fl);
            },
            &direct);
        FUZZ_CHECK(rd == rc);
        FUZZ_CHECK(direct == first);
    }
    /* What the handle writes reads back to the same bytes. */
    if (rc == ZPI_CNVT_OK && !first.empty()) {
        CnvtBytes again;
        const int32_t r2 = cnvt_read_handle(
            desc,
            [&](void* slot, int32_t* u, int64_t* wr, int64_t* fl) {
                return zpi_dcls2ccls(first.data(), static_cast<uint32_t>(first.size()), &type, slot, sizeof(void*),
                                     &w.zone, u, wr, fl);
            },
            &again);
        FUZZ_CHECK(r2 == ZPI_CNVT_OK);
        FUZZ_CHECK(again == first);
    }
    return 0;
}
