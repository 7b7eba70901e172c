/*
 * Entry points for a host process that embeds the library: the switches
 * that only the program owning the process may turn on. The library never
 * writes to the console on its own; a host opts in here.
 */
#ifndef ZIZOREVU_ZQ_HOST_H
#define ZIZOREVU_ZQ_HOST_H

#include <stddef.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Lets the library write to standard output and standard error from now
   on. Nothing turns it off again. */
void aq_enable_print(void);

/* Writes the settings that the library read at start-up into buf, cut to
   size bytes and NUL-ended: the service file used, one "KEY = value" line
   per setting (named as in the service file) and the services with their
   server lists. Starts the library first when it is not started. Answers
   the length of the whole text, so that a caller can size its buffer.
   Passwords and other secrets are never part of it. */
size_t zq_host_describe_settings(char* buf, size_t size);

ZQ_END_DECLS

#endif
