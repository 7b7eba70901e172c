/* Composite types as the type rules see them: tests on class kinds
   (cursors, collections, ANY types, spatial and point-cloud classes), the
   class ids of the spatial names, the class hierarchy, array nesting, the
   word layout of static composite values, and the descriptors of the row
   pseudo fields. The composite-type descriptors belong to the host. */
#ifndef ZIZ_TYPES_TYP_COMP_H
#define ZIZ_TYPES_TYP_COMP_H

#include <stdint.h>

#include "types/dop_data.h"
#include "types/ntype.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Base of the spatial and point-cloud class ids. */
#define NTYPE_GEO_CLSID_BASE 0xE000000u

/* Host slots the composite rules call. */
#define DTA_HOOK_CLASS_BY_ID 5
typedef void* (*dta_hook_class_by_id_fn)(void* unused, uint32_t class_id);
/* Slot 14 (DTA_HOOK_CLASS_QUERY): a property of a class for a query number
   (4 or 6); -1 for none. */
typedef int32_t (*dta_hook_class_query_fn)(const ntype_comp* cls, uint32_t query);

/* A list of word offsets, its entries taken from a region heap. */
typedef struct ntype_off_node {
    uint32_t off;
    uint32_t pad;
    struct ntype_off_node* next;
} ntype_off_node;

typedef struct ntype_off_list {
    uint32_t count;
    uint32_t pad;
    ntype_off_node* first;
    ntype_off_node* last;
} ntype_off_list;

/* The four pseudo-field descriptors: VARBINARY(16), VARBINARY(1024),
   BLOB(0x8000), ROWID(12); null until ntype_oid_rowinfo_type_init. */
extern ntype* global_ntype_objtab_tp;

int32_t ntype_is_cursor(const ntype* d);
int32_t ntype_is_collection(const ntype* d);
int32_t ntype_is_varray(const ntype* d);
int32_t ntype_is_nsttab(const ntype* d);
int32_t ntype_is_indtab(const ntype* d);
int32_t ntype_is_any_cltn(const ntype* d);
int32_t ntype_is_anytp(const ntype* d);
int32_t ntype_is_anydts(const ntype* d);
int32_t ntype_is_unsure_pltype(const ntype* d);
int32_t ntype_is_geo_cls(const ntype* d);
int32_t ntype_is_geo2_cls(const ntype* d);
int32_t ntype_is_geo2_geometry_cls(const ntype* d);
int32_t ntype_is_geo2_geography_cls(const ntype* d);
int32_t ntype_is_spatial_sdo_cls(const ntype* d);
int32_t ntype_is_spatial_sdoaggrtype_cls(const ntype* d);
int32_t ntype_is_pointcloud_pcpoint_cls(const ntype* d);
int32_t ntype_is_pointcloud_pcpatch_cls(const ntype* d);
int32_t ntype_is_geo_blob(const ntype* d);
int32_t ntype_is_geo2_geometry_blob(const ntype* d);
int32_t ntype_is_geo2_geography_blob(const ntype* d);
int32_t ntype_is_spatial_sdo_blob(const ntype* d);
int32_t ntype_is_spatial_sdoaggrtype_blob(const ntype* d);
int32_t ntype_is_pointcloud_pcpoint_blob(const ntype* d);
int32_t ntype_is_pointcloud_pcpatch_blob(const ntype* d);
int32_t ntype_is_same_class_blob(const ntype* class_desc, const ntype* blob_desc);
int32_t ntype_belong_collection(uint32_t class_id);

/* Class ids by name; -1 for an unknown name. */
int32_t ntype_get_geo_clsid_by_name(void* session, const char* name);
int32_t ntype_get_geo2_clsid_by_name(void* session, const char* name);
int32_t ntype_get_pointcloud_clsid_by_name(void* session, const char* name);
int32_t ntype_get_sdo_clsid_by_name(void* session, const char* name);

int32_t ntype_cls_is_super_cls(const ntype_comp* a, const ntype_comp* b);
int32_t ntype_get_super_class_level(const ntype* a, const ntype* b);
int32_t ntype_get_pltype_schid(const ntype* d);

void ntype_set_array_ntype(ntype* arr, const ntype* element, uint16_t dims);
uint32_t ntype_get_array_dimension(const ntype* d);
void ntype_get_array_element_ntype(const ntype* arr, ntype* out, uint32_t level);

int32_t ntype_get_obj_off(void* session, const ntype* desc, uint32_t* offset,
                          ntype_off_list* objects, ntype_off_list* strings,
                          struct mem_heap* heap);
void ntype_static_comp_clear_data(void* session, struct rt_memobj* mem, const ntype* desc,
                                  void* data);
void ntype_static_comp_clear_data_2(void* session, struct rt_memobj* mem, uint32_t n,
                                    const uint32_t* offsets, void* data);
void ntype_static_comp_init_data(void* session, struct rt_memobj* mem, uint32_t n,
                                 const uint32_t* offsets, void* data, int32_t with_mem);

int32_t ntype_oid_rowinfo_type_init(void* session);
void nytpe_oid_rowinfo_type_deinit(void* session);
const ntype* ntype_get_oid_or_rowinfo_tp(int32_t field_no, int32_t wide);

ZQ_END_DECLS

#endif
