/*
 * Entry points for a host process that embeds the library: the switches
 * that only the program owning the process may turn on. The library never
 * writes to the console on its own; a host opts in here.
 */
#ifndef ZIZOREVU_ZQ_HOST_H
#define ZIZOREVU_ZQ_HOST_H

#ifdef __cplusplus
extern "C" {
#endif

/* Lets the library write to standard output and standard error from now
   on. Nothing turns it off again. */
void aq_enable_print(void);

#ifdef __cplusplus
}
#endif

#endif
