/* The file tests' old name for the seam helper, kept until they name
   ScopedSeam themselves. */
#ifndef ZIZ_TESTS_SUPPORT_FILE_FAULT_H
#define ZIZ_TESTS_SUPPORT_FILE_FAULT_H

#include "os/file_sys.h"
#include "seam.h"

namespace ziz_test {
using ScopedFileSys = ScopedSeam;
}

#endif
