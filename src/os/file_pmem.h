/*
 * Files on persistent memory: libpmem is opened at run time, a file is
 * mapped only when it really lies on persistent memory, and the host copies
 * in and out of the mapping, drains its writes and unmaps it. Nothing else
 * in the library uses it.
 */
#ifndef ZIZ_OS_FILE_PMEM_H
#define ZIZ_OS_FILE_PMEM_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The libpmem entry points, in this order, then the library handle
   (NULL = not loaded). Written once by os_pmem_load_lib. */
typedef struct os_pmem_lib {
    const char* (*pmem_check_version)(unsigned major_required, unsigned minor_required);
    int (*pmem_is_pmem)(const void* address, size_t length);
    void* (*pmem_map_file)(const char* path, size_t length, int flags, mode_t mode,
                           size_t* mapped_length, int* is_pmem);
    int (*pmem_unmap)(void* address, size_t length);
    void* (*pmem_memcpy_persist)(void* destination, const void* source, size_t length);
    void* (*pmem_memcpy_nodrain)(void* destination, const void* source, size_t length);
    void (*pmem_drain)(void);
    void* handle;
} os_pmem_lib;

extern os_pmem_lib g_pmem_lib;

/* The libpmem version this layer is written against. */
#define OS_PMEM_MAJOR_REQUIRED 1u
#define OS_PMEM_MINOR_REQUIRED 1u

/* 1 when libpmem is loaded and passed its version check, else 0 (logged). */
int32_t os_pmem_load_lib(void);
void os_pmem_lib_deinit(void);
/* The mapping of a whole file that lies on persistent memory, its length in
   *mapped_length; NULL (length 0) when the library is not loaded, the file
   cannot be mapped or it is not on persistent memory. */
void* os_pmem_map_file(const char* path, uint64_t* mapped_length);
/* A failure stops the process. Without the library the mapping is
   released by the system call. */
void os_pmem_unmap(void* address, uint64_t length);
/* Copies between a mapping and memory: 1; a write needs the library (0
   without) and lasts only after os_pmem_flush. */
int32_t os_pmem_read_by_offset(const void* mapping, uint64_t offset, void* destination,
                               uint32_t length);
int32_t os_pmem_write_by_offset(void* mapping, uint64_t offset, const void* source,
                                uint32_t length);
/* Drains the writes made so far; 1, or 0 without the library. */
int32_t os_pmem_flush(void);

ZQ_END_DECLS

#endif
