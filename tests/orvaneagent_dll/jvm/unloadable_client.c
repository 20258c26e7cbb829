/* A stand-in for an analysis client that the agent cannot load: built as
 * "profiler" with a dependency (libovgone.so) that is removed after linking. */
extern int ovgone_marker(void);
int broken_client(void)
{
    return ovgone_marker();
}
