/* A plug-in a library of the loader's test loads by a plain name. */
int q7_plugin_answer(void)
{
    return 42;
}
