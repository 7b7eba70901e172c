/* The ways a library and the folder that holds it can be ones that another
   user could have put in place, each with the words the library loader
   refuses it with, for the tests of every place a library is loaded from a
   folder of the library's own choosing. A row spoils a library planted as
   file in folder; faked owners go through the fstat entry of the seam, so
   the rows run without root. */
#ifndef ZIZ_TESTS_SUPPORT_LIBRARY_PLACEMENTS_H
#define ZIZ_TESTS_SUPPORT_LIBRARY_PLACEMENTS_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "seam.h"

namespace ziz_test {

/* The owner that faked rows give a file or folder. */
constexpr uid_t kForeignOwner = 4242;

struct LibraryPlacement {
    const char* what;
    void (*spoil)(ScopedSeam& seam, const std::string& folder, const std::string& file);
    /* What follows "is not loaded: " in the refusal; empty when the library
       is still loaded. */
    std::string reason;
};

/* As planted, then each way it is refused or still accepted. */
const std::vector<LibraryPlacement>& library_placements();

/* fstat answers the owner for the file or folder now at path. */
void fake_owner(ScopedSeam& seam, const std::string& path, uid_t owner = kForeignOwner);

/* The event-log text that refuses the library at path for the reason. */
std::string library_refusal(const std::string& path, const std::string& reason);

}  // namespace ziz_test

#endif
