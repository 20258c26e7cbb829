/* A tiny library that the library-loading tests load by bare name. */

__attribute__((visibility("default"))) int ov_test_answer(void)
{
    return 42;
}

static int counter;

/* Counts calls: a library loaded twice is one instance with one counter. */
__attribute__((visibility("default"))) int ov_test_bump(void)
{
    return ++counter;
}
