/*
 * The fatal stop: ends the process when a component cannot go on, after
 * leaving the reason, the code and, when configured, a backtrace of every
 * thread in the event log, and after letting the host take its last steps.
 */
#ifndef ZIZ_BASE_HALT_H
#define ZIZ_BASE_HALT_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Code of the catalogue text "DB version mismatch": ends without backtrace. */
#define ZQ_HALT_CODE_VERSION_MISMATCH (-109)

void zq_sys_halt(const char* text, int32_t code) __attribute__((noreturn));
/* msg_no -1 logs the text itself, any other a numbered message instead. */
void zq_sys_halt_low_inner(const char* text, int32_t code, int32_t backtrace, int32_t msg_no)
    __attribute__((noreturn));
/* Appends the backtrace of all threads to the log folder; the status of
   the backtrace command, or 0 when it could not start. */
int32_t zq_sys_halt_gdb(int32_t flag, int32_t unused);

ZQ_END_DECLS

#endif
