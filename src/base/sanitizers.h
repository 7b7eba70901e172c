/* Which sanitizer a build carries, as g++ tells it (__SANITIZE_ADDRESS__,
   __SANITIZE_THREAD__); clang 14 tells it through __has_feature only, so
   the same names are set here for it. Code that must step aside for a
   sanitizer includes this header and tests those names. */
#ifndef ZIZ_BASE_SANITIZERS_H
#define ZIZ_BASE_SANITIZERS_H

#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(__SANITIZE_ADDRESS__)
#define __SANITIZE_ADDRESS__ 1
#endif
#if __has_feature(thread_sanitizer) && !defined(__SANITIZE_THREAD__)
#define __SANITIZE_THREAD__ 1
#endif
#endif

#endif
