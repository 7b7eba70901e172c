/*
 * A stand-in for the KAE hardware build of zlib: it exports the device
 * query and compress2/uncompress, which count their calls and forward to
 * the system zlib. Variants answer no devices or lack uncompress, so that
 * every refusal of the loader can be shown.
 */
#include <dlfcn.h>
#include <stddef.h>

typedef int (*compress2_fn)(unsigned char*, unsigned long*, const unsigned char*, unsigned long,
                            int);
typedef int (*uncompress_fn)(unsigned char*, unsigned long*, const unsigned char*, unsigned long);

static int calls;

/* The system zlib, opened privately so that its symbols never replace ours. */
static void* system_zlib(const char* symbol)
{
    static void* handle;
    if (handle == NULL)
        handle = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    return handle != NULL ? dlsym(handle, symbol) : NULL;
}

int kz_get_devices(void)
{
#ifdef FAKE_KAE_NO_DEVICES
    return 0;
#else
    return 1;
#endif
}

/* How many compress2 and uncompress calls reached this library. */
int fake_kae_calls(void)
{
    return calls;
}

int compress2(unsigned char* dest, unsigned long* dest_len, const unsigned char* source,
              unsigned long source_len, int level)
{
    compress2_fn real = (compress2_fn)system_zlib("compress2");
    calls++;
    return real != NULL ? real(dest, dest_len, source, source_len, level) : -2;
}

#ifndef FAKE_KAE_NO_UNCOMPRESS
int uncompress(unsigned char* dest, unsigned long* dest_len, const unsigned char* source,
               unsigned long source_len)
{
    uncompress_fn real = (uncompress_fn)system_zlib("uncompress");
    calls++;
    return real != NULL ? real(dest, dest_len, source, source_len) : -2;
}
#endif
