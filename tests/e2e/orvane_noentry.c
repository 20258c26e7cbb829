/* A loadable library without the analysis entries Orvane_JVMPI and
 * Orvane_JVMTI, for the start-up library's missing-entry road. */
__attribute__((visibility("default"))) int orvane_noentry_marker(void)
{
    return 1;
}
