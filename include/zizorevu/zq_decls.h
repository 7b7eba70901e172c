/*
 * The bracket around every block of C declarations of the library: C linkage
 * for C++ readers and default visibility. The library is built with hidden
 * visibility, and only a name declared visible can be exported; which names
 * leave the library is decided by its export list alone.
 */
#ifndef ZIZOREVU_ZQ_DECLS_H
#define ZIZOREVU_ZQ_DECLS_H

#if defined(__GNUC__)
#define ZQ_VISIBILITY_PUSH_DEFAULT _Pragma("GCC visibility push(default)")
#define ZQ_VISIBILITY_POP _Pragma("GCC visibility pop")
#else
#define ZQ_VISIBILITY_PUSH_DEFAULT
#define ZQ_VISIBILITY_POP
#endif

#ifdef __cplusplus
#define ZQ_BEGIN_DECLS extern "C" { ZQ_VISIBILITY_PUSH_DEFAULT
#define ZQ_END_DECLS ZQ_VISIBILITY_POP }
#else
#define ZQ_BEGIN_DECLS ZQ_VISIBILITY_PUSH_DEFAULT
#define ZQ_END_DECLS ZQ_VISIBILITY_POP
#endif

#endif
