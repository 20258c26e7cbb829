/* A stand-in for an analysis client that the agent loads but cannot start:
 * built as "coverage", without Orvane_Initialize. */
int not_an_initializer(void)
{
    return 0;
}
