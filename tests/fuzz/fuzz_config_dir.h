/* A configuration folder for the readers that find their file through
   CONFIG_PATH: made once per process, named as CONFIG_PATH, each input
   written into it under the reader's file name; and the host's hash-table
   slots over the library's own tables. */
#ifndef ZIZ_TESTS_FUZZ_FUZZ_CONFIG_DIR_H
#define ZIZ_TESTS_FUZZ_FUZZ_CONFIG_DIR_H

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "base/ini_para_no.h"
#include "common/hash_table.h"
#include "fuzz_check.h"
#include "paramfiles/ini_text.h"
#include "params/cfg_hook.h"
#include "params/ini_info.h"

inline zq_hash_table* fuzz_hash_create(void*, uint32_t n, const char*, uint32_t) { return hash_create_from_os(n); }
inline void fuzz_hash_free(void*, zq_hash_table* t) { hash_table_free_from_os(t); }

/* The folder, set as CONFIG_PATH with the hash slots installed; null when
   it cannot be made. */
inline const char* fuzz_config_dir()
{
    static std::string dir = ziz_fuzz::tmp_root() + "/fuzz_config_XXXXXX";
    static const bool made = [] {
        if (mkdtemp(dir.data()) == nullptr)
            return false;
        ini_mutex_create();
        global_cfg_hook.hash_create = reinterpret_cast<cfg_hook_any_fn>(fuzz_hash_create);
        global_cfg_hook.hash_free = reinterpret_cast<cfg_hook_any_fn>(fuzz_hash_free);
        ini_enter();
        ini_set_str_value(INI_PARA_CONFIG_PATH, dir.c_str());
        ini_leave();
        return true;
    }();
    return made ? dir.c_str() : nullptr;
}

/* The bytes as the folder's file of that name; false when not written. */
inline bool fuzz_config_put(const char* name, const std::string& bytes)
{
    const char* dir = fuzz_config_dir();
    FILE* f = dir != nullptr ? fopen((std::string(dir) + "/" + name).c_str(), "wb") : nullptr;
    if (f == nullptr)
        return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

#endif
