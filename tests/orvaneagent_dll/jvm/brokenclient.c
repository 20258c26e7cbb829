/* Stand-ins for analysis clients that the agent cannot use: built as
 * "profiler" with a dependency that is not there (so it cannot be loaded) and
 * as "coverage" without Orvane_Initialize. */
#ifdef NEEDS_MISSING
extern int ovgone_marker(void);
int broken_client(void)
{
    return ovgone_marker();
}
#else
int not_an_initializer(void)
{
    return 0;
}
#endif
