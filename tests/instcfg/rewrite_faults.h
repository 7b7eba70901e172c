/* The ways a crash-safe rewrite of a host file can fail half-way: the
   disk fills after half of the bytes, fsync fails, rename fails. Tests of
   every writer run their change under each and expect the old file. */
#ifndef ZIZ_TESTS_INSTCFG_REWRITE_FAULTS_H
#define ZIZ_TESTS_INSTCFG_REWRITE_FAULTS_H

#include <cerrno>
#include <vector>

#include "seam.h"

namespace ziz_test {

using RewriteFault = void (*)(ScopedSeam&);

inline std::vector<RewriteFault> rewrite_faults()
{
    return {+[](ScopedSeam& s) {
                s.replace<&ziz_sys_table::write>([&s](int fd, const void* b, size_t n) -> ssize_t {
                    if (n > 1)
                        return s.real<&ziz_sys_table::write>()(fd, b, n / 2);
                    errno = ENOSPC;
                    return -1;
                });
            },
            +[](ScopedSeam& s) { s.fail<&ziz_sys_table::fsync>(EIO); },
            +[](ScopedSeam& s) { s.fail<&ziz_sys_table::rename>(EACCES); }};
}

}  // namespace ziz_test

#endif
