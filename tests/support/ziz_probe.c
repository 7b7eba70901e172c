/*
 * A tiny loadable library for the library-loader tests. Each build answers
 * the value it was compiled with, so that copies planted in different
 * folders can be told apart; the broken build needs a symbol nobody has.
 */
#ifdef ZIZ_PROBE_BROKEN
int ziz_probe_missing_symbol(void);
#endif

int ziz_probe(void)
{
#ifdef ZIZ_PROBE_BROKEN
    return ziz_probe_missing_symbol();
#else
    return ZIZ_PROBE_VALUE;
#endif
}
