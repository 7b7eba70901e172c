/* The converters between object value handles or object images in
   application buffers and the server's class, record, array and
   object-holding BLOB values. The converter tables reach them by name; a
   column's type arrives as its type description, whose object pointer is
   the root of the column's type tree. */
#include <cstring>

#include "base/byte_order.h"
#include "client/mem_mgmt.h"
#include "client/zpi_handle.h"
#include "client_ext/zpi_obj.h"
#include "convert/cnvt_frame.h"
#include "convert/cnvt_funcs.h"

namespace {

// The scale that marks a BLOB column as one that holds objects; zpi_ccls2dblob refuses a BLOB of
// another scale.
constexpr uint32_t kObjectBlobScale = 5;
// A bound object's buffer holds a handle pointer, not the value, so this is the length told to the
// application and counted as consumed, however large the value is.
constexpr int64_t kHandleSize = sizeof(void*);

/* The column's type as a tree node. */
zpi_type_desc node_of(const zpi_dtype_info* type)
{
    // Fields not set below stay zero. The object pointer is borrowed from the column's
    // description, so the node may live on the stack and must not outlast that description.
    zpi_type_desc n{};
    n.type = static_cast<int32_t>(type->type);
    n.prec = static_cast<int32_t>(type->length);
    n.scale = static_cast<int32_t>(type->scale);
    n.obj_desc = type->obj_type;
    return n;
}

/* The handle an application buffer points to; null when there is none. */
zpi_obj* handle_in(const void* buffer)
{
    if (buffer == nullptr)
        return nullptr;
    void* h = nullptr;
    // Copied bytewise because an application buffer need not be aligned for a pointer.
    std::memcpy(&h, buffer, sizeof h);
    return h != nullptr && hhead_magic_valid(h, ZPI_HANDLE_OBJ) ? static_cast<zpi_obj*>(h) : nullptr;
}

/* An image usable for a column of type node: 70000 with the length of its
   descriptor, or -70013. An image of another version of the type is
   taken when the context allows adjusting; *packed then holds the
   column's descriptor to write in its place. */
int32_t check_image(const uint8_t* src, uint64_t len, const zpi_type_desc* node, const zpi_zone_info* zone,
                    uint8_t** packed, uint32_t* d)
{
    *packed = nullptr;
    uint8_t* out = nullptr;
    const int32_t head = zpi_is_valid_cls_data(src, len, node, &out, d);
    if (head < 0)
        return head;
    if (head == 1)
        return ZPI_CNVT_OK;
    // Both offsets skip the two 4-byte head words, so the check sees the packed descriptor and the
    // value behind it. On success the packed descriptor passes to the caller, who must free it.
    if (head == 2 && zone->obj_adjust == 1 &&
        zpi_can_adjust_obj_data(src + 8, static_cast<uint32_t>(len - 8), node, zone->local_code) != 0) {
        *packed = out;
        return ZPI_CNVT_OK;
    }
    // Reached for a result of 0 and for a 2 that may not be adjusted; in both cases the packed
    // descriptor is still owned here.
    di_free(&zpi_mem_mgmt, out);
    return ZPI_CNVT_FAILURE;
}

// The converters that end here take a source whole or not at all, so used and taken are the same
// number. They call it only on success; on failure the caller's counters stay as they were.
void done_c2d(uint64_t* written, uint64_t* used, uint64_t* taken, uint64_t out, uint64_t src)
{
    *written = out;
    *used = src;
    *taken = src;
}

/* A fetched value into the handle the buffer points to. */
int32_t fill_handle(const uint8_t* value, uint64_t len, zpi_obj* o, const zpi_zone_info* zone)
{
    // The old value goes first, so a failed read leaves the handle empty rather than with its
    // former contents. Kind 2 marks the new value as owned, which is what later stops
    // zpi_ccls2dcls from sending it back unchanged.
    zpi_clear_obj_val(o);
    o->val_kind = 2;
    o->svr_idx = zone->owner_id;
    const int32_t rc = zpi_comp_data_from_byte(value, len, o);
    if (rc != ZPI_CNVT_OK)
        zpi_clear_obj_val(o);
    return rc;
}

/* A handle fit to be sent for a column of type node. */
bool sendable(const zpi_obj* o, const zpi_type_desc* node)
{
    // Only a top-level handle qualifies, since a nested one belongs to its parent's value.
    // zpi_dcls2ccls applies the same test to the handle that receives a fetched value.
    return o != nullptr && o->nested == 0 && o->type_desc != nullptr && zpi_type_is_same(o->type_desc, node);
}

}  // namespace

// The two argument lists differ in more than direction: here the type follows the destination and
// the source length is signed 64-bit, while below the type precedes the destination and the source
// length is unsigned 32-bit.
#define OBJ_C2D_ARGS                                                                           \
    const void *src, int64_t src_len, void *dst, uint64_t dst_size, const zpi_dtype_info *type, \
        const zpi_zone_info *zone, uint64_t *written, uint64_t *src_used, uint64_t *src_taken
#define OBJ_D2C_ARGS                                                                                     \
    const void *src, uint32_t src_len, const zpi_dtype_info *type, void *dst, int64_t dst_size,          \
        const zpi_zone_info *zone, int32_t *src_used, int64_t *written, int64_t *full_len

extern "C" {

// A class column stores the value without head or descriptor, so both are checked and then
// stripped. The column's own descriptor, handed back for an adjusted image, is therefore not
// needed and is freed at once.
int32_t zpi_cbin2dcls(OBJ_C2D_ARGS)
{
    if (src_len < 0 || src == nullptr)
        return ZPI_CNVT_FAILURE;
    const zpi_type_desc node = node_of(type);
    uint8_t* packed = nullptr;
    uint32_t d = 0;
    const int32_t rc = check_image(static_cast<const uint8_t*>(src), static_cast<uint64_t>(src_len), &node, zone,
                                   &packed, &d);
    if (packed != nullptr)
        di_free(&zpi_mem_mgmt, packed);
    if (rc != ZPI_CNVT_OK)
        return rc;
    // With a source of 100 bytes and a descriptor of 20, 100 - 8 - 20 = 72 bytes are stored.
    const uint64_t n = static_cast<uint64_t>(src_len) - 8 - d;
    if (n > dst_size)
        return ZPI_CNVT_PART;
    std::memcpy(dst, static_cast<const uint8_t*>(src) + 8 + d, n);
    done_c2d(written, src_used, src_taken, n, static_cast<uint64_t>(src_len));
    return ZPI_CNVT_OK;
}

/* An image bound as bytes for a BLOB that holds objects. */
int32_t zpi_cbin2dblob_cls(OBJ_C2D_ARGS)
{
    if (src_len < 0 || src == nullptr)
        return ZPI_CNVT_FAILURE;
    zpi_type_desc node = node_of(type);
    // The image describes a class while the column is a BLOB, so the node takes the class type
    // before the two are compared.
    node.type = NTYPE_CLASS;
    uint8_t* packed = nullptr;
    uint32_t d = 0;
    const auto* bytes = static_cast<const uint8_t*>(src);
    const int32_t rc = check_image(bytes, static_cast<uint64_t>(src_len), &node, zone, &packed, &d);
    if (rc != ZPI_CNVT_OK)
        return rc;
    const auto n = static_cast<uint64_t>(src_len);
    if (n > dst_size) {
        di_free(&zpi_mem_mgmt, packed);
        return ZPI_CNVT_PART;
    }
    // Unlike a class column, the BLOB keeps the image whole. For an adjusted image the column's
    // descriptor then overwrites the one at byte 8, so the stored image names the column's version
    // of the type.
    std::memcpy(dst, bytes, n);
    if (packed != nullptr) {
        std::memcpy(static_cast<uint8_t*>(dst) + 8, packed, d);
        di_free(&zpi_mem_mgmt, packed);
    }
    done_c2d(written, src_used, src_taken, n, n);
    return ZPI_CNVT_OK;
}

// Builds the full image in place: magic, descriptor length, descriptor, value. Only a value set by
// the application (kind 1) is taken; an empty handle is refused as well as a fetched one.
int32_t zpi_ccls2dblob(OBJ_C2D_ARGS)
{
    (void)src_len;
    const zpi_type_desc node = node_of(type);
    if ((node.type & 0xFFFF) != NTYPE_BLOB || type->scale != kObjectBlobScale)
        return ZPI_CNVT_NO_PAIR;
    zpi_obj* o = handle_in(src);
    if (o == nullptr || o->nested != 0 || o->val_kind != 1 || o->type_desc == nullptr)
        return ZPI_CNVT_BAD_BUFFER;
    if (!zpi_type_is_same(o->type_desc, &node))
        return ZPI_CNVT_NO_PAIR;
    const uint32_t d = zpi_calc_type_desc_len(o->type_desc);
    if (uint64_t{d} + 8 > dst_size)
        return ZPI_CNVT_PART;
    auto* out = static_cast<uint8_t*>(dst);
    zq_put_le32(out, ZPI_OBJ_IMAGE_MAGIC);
    zq_put_le32(out + 4, d);
    zpi_get_type_desc(o->type_desc, out + 8);
    uint64_t pos = 8 + d;
    // Writing resumes behind the descriptor, and the space passed is what remains there. The
    // position comes back as the length of the whole image, head included.
    const int32_t rc = zpi_comp_data_to_byte(out, dst_size - pos, zone, o, &pos);
    if (rc != ZPI_CNVT_OK)
        return rc;
    done_c2d(written, src_used, src_taken, pos, kHandleSize);
    return ZPI_CNVT_OK;
}

// Writes the bare value from position 0, because the column's type already describes it. An empty
// handle (kind 0) passes the test here, unlike in zpi_ccls2dblob.
int32_t zpi_ccls2dcls(OBJ_C2D_ARGS)
{
    (void)src_len;
    const zpi_type_desc node = node_of(type);
    zpi_obj* o = handle_in(src);
    /* A value read from the server goes back only once the application
       has set it again. */
    if (!sendable(o, &node) || o->val_kind == 2)
        return ZPI_CNVT_BAD_BUFFER;
    uint64_t pos = 0;
    const int32_t rc = zpi_comp_data_to_byte(static_cast<uint8_t*>(dst), dst_size, zone, o, &pos);
    if (rc != ZPI_CNVT_OK)
        return rc;
    done_c2d(written, src_used, src_taken, pos, kHandleSize);
    return ZPI_CNVT_OK;
}

// Records and both array kinds share the class path: the handle's type description, not the
// function called, tells them apart.
int32_t zpi_crec2drec(OBJ_C2D_ARGS)
{
    return zpi_ccls2dcls(src, src_len, dst, dst_size, type, zone, written, src_used, src_taken);
}

int32_t zpi_carr2darr(OBJ_C2D_ARGS)
{
    return zpi_ccls2dcls(src, src_len, dst, dst_size, type, zone, written, src_used, src_taken);
}

int32_t zpi_csarr2dsarr(OBJ_C2D_ARGS)
{
    return zpi_ccls2dcls(src, src_len, dst, dst_size, type, zone, written, src_used, src_taken);
}

// The image is checked against the handle's own type, not the column's. Only an exact match is
// read; a differing descriptor is refused here even when the context allows adjusting.
int32_t zpi_dblob2ccls(OBJ_D2C_ARGS)
{
    (void)type;
    (void)dst_size;
    zpi_obj* o = handle_in(dst);
    if (o == nullptr || o->nested != 0 || o->type_desc == nullptr)
        return ZPI_CNVT_BAD_BUFFER;
    uint8_t* packed = nullptr;
    uint32_t d = 0;
    const auto* bytes = static_cast<const uint8_t*>(src);
    const int32_t head = zpi_is_valid_cls_data(bytes, src_len, o->type_desc, &packed, &d);
    if (head < 0)
        return head;
    if (head != 1) {
        di_free(&zpi_mem_mgmt, packed);
        return ZPI_CNVT_BAD_BUFFER;
    }
    // The value starts behind the head and the descriptor, whose length the check has returned.
    const int32_t rc = fill_handle(bytes + 8 + d, src_len - 8 - d, o, zone);
    if (rc != ZPI_CNVT_OK)
        return rc;
    *src_used = static_cast<int32_t>(src_len);
    *written = kHandleSize;
    *full_len = kHandleSize;
    return ZPI_CNVT_OK;
}

// The fetched value carries no descriptor, so the handle's type must equal the column's before the
// bytes can be read by it.
int32_t zpi_dcls2ccls(OBJ_D2C_ARGS)
{
    (void)dst_size;
    const zpi_type_desc node = node_of(type);
    zpi_obj* o = handle_in(dst);
    if (!sendable(o, &node))
        return ZPI_CNVT_BAD_BUFFER;
    const int32_t rc = fill_handle(static_cast<const uint8_t*>(src), src_len, o, zone);
    if (rc != ZPI_CNVT_OK)
        return rc;
    *src_used = static_cast<int32_t>(src_len);
    *written = kHandleSize;
    *full_len = kHandleSize;
    return ZPI_CNVT_OK;
}

int32_t zpi_drec2crec(OBJ_D2C_ARGS)
{
    return zpi_dcls2ccls(src, src_len, type, dst, dst_size, zone, src_used, written, full_len);
}

int32_t zpi_darr2carr(OBJ_D2C_ARGS)
{
    return zpi_dcls2ccls(src, src_len, type, dst, dst_size, zone, src_used, written, full_len);
}

int32_t zpi_dsarr2csarr(OBJ_D2C_ARGS)
{
    return zpi_dcls2ccls(src, src_len, type, dst, dst_size, zone, src_used, written, full_len);
}

// Puts the head and the column's descriptor before the fetched value, giving the layout that
// zpi_cbin2dcls strips again when the bytes are bound.
int32_t zpi_dcls2cbin(OBJ_D2C_ARGS)
{
    (void)zone;
    const zpi_type_desc node = node_of(type);
    const uint32_t d = zpi_calc_type_desc_len(&node);
    // Summed in 64 bits so that a large value cannot wrap the total. A descriptor of 40 bytes and
    // a value of 100 need 148.
    const int64_t total = 8 + int64_t{d} + src_len;
    *full_len = total;
    // Without a buffer the call only tells the needed length. A buffer that is too small gets no
    // partial image either, as a cut one could not be read back; the full length is already set in
    // both cases.
    if (dst == nullptr) {
        *written = 0;
        *src_used = 0;
        return ZPI_CNVT_TRUNC;
    }
    if (dst_size < total)
        return ZPI_CNVT_SHORT_BUFFER;
    auto* out = static_cast<uint8_t*>(dst);
    zq_put_le32(out, ZPI_OBJ_IMAGE_MAGIC);
    zq_put_le32(out + 4, d);
    zpi_get_type_desc(&node, out + 8);
    // An empty value yields a head and descriptor alone, and the source pointer is then not
    // touched.
    if (src_len != 0)
        std::memcpy(out + 8 + d, src, src_len);
    *src_used = static_cast<int32_t>(src_len);
    *written = total;
    return ZPI_CNVT_OK;
}

}  // extern "C"

#undef OBJ_C2D_ARGS
#undef OBJ_D2C_ARGS
