/* A library that the broken client needs and that is removed after linking. */
__attribute__((visibility("default"))) int ovgone_marker(void)
{
    return 1;
}
