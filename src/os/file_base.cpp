/*
 * The base of the file layer: the kind of a path or handle, and the one place
 * that picks a kind's table of file operations for an operation. Raw devices
 * are local files; the device rule that tells them apart is here too.
 */
#include "os/file_base.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <initializer_list>

#include "os/file_methods.h"
#include "base/sys_calls.h"

extern "C" {

os_file_type os_file_type_of_stat(const struct stat* st)
{
    if (S_ISBLK(st->st_mode))
        return OS_FILE_TYPE_RAW;
    if (S_ISCHR(st->st_mode) && major(st->st_rdev) == OS_RAW_CHAR_DEV_MAJOR &&
        minor(st->st_rdev) != 0)
        return OS_FILE_TYPE_RAW;
    return OS_FILE_TYPE_NORMAL;
}

int32_t os_file_path_is_asm(const char* path) { return path != nullptr && path[0] == '+'; }

int32_t os_file_path_is_dfs(const char* path)
{
    return path != nullptr && path[0] == '$' && path[1] == '/';
}

os_file_type os_file_type_via_path(const char* path)
{
    if (os_file_path_is_asm(path))
        return OS_FILE_TYPE_ASM;
    if (os_file_path_is_dfs(path))
        return OS_FILE_TYPE_DFS;
    struct stat st;
    if (path == nullptr || ziz_sys.stat(path, &st) != 0)
        return OS_FILE_TYPE_NORMAL;
    return os_file_type_of_stat(&st);
}

os_file_type os_file_type_via_id(os_file_handle handle)
{
    if (handle == OS_FILE_HANDLE_INVALID)
        return OS_FILE_TYPE_INVALID;
    if (handle < 0)
        return OS_FILE_TYPE_ASM;
    if (handle >= OS_FILE_HANDLE_DFS_BIT)
        return OS_FILE_TYPE_DFS;
    struct stat st;
    if (ziz_sys.fstat(handle, &st) != 0)
        return OS_FILE_TYPE_NORMAL;
    return os_file_type_of_stat(&st);
}

const os_file_methods* os_file_methods_of_path(const char* path)
{
    if (os_file_path_is_asm(path))
        return &os_file_asm_methods;
    if (os_file_path_is_dfs(path))
        return &os_file_dfs_methods;
    return &os_file_local_methods;
}

const os_file_methods* os_file_methods_of_handle(os_file_handle handle)
{
    if (os_handle_is_asm(handle))
        return &os_file_asm_methods;
    if (os_handle_is_dfs(handle))
        return &os_file_dfs_methods;
    return &os_file_local_methods;
}

const os_file_methods* os_file_methods_of_paths(const char* first, const char* second)
{
    if (os_file_path_is_asm(first) || os_file_path_is_asm(second))
        return &os_file_asm_methods;
    if (os_file_path_is_dfs(first) || os_file_path_is_dfs(second))
        return &os_file_dfs_methods;
    return &os_file_local_methods;
}

/* Only the back-ends can tell their listing handles apart; the storage
   server is asked first. */
const os_file_methods* os_file_methods_of_listing(void* listing)
{
    for (const os_file_methods* m : {&os_file_asm_methods, &os_file_dfs_methods})
        if (m->owns_listing(listing))
            return m;
    return &os_file_local_methods;
}

}  // extern "C"
