/* Prints the version and the build identity of the loaded zizorevu library.
   Uses only the public headers. */
#include <stdio.h>

#include <zizorevu/zpi.h>
#include <zizorevu/zq_version.h>

int main(void)
{
    char version[32];
    char identity[128];

    utl_number_to_version(utl_global_version_to_number(), version);
    utl_get_compile_ssn(identity);
    printf("zizorevu %s\n", version);
    printf("build identity: %s\n", identity);
    return 0;
}
