/* A library that loads by the name it is given, from its own code: the loader searches a plain
   name by this library's search path and reads "$ORIGIN" as its folder. Built once for each way
   of naming its folders, Q7_CALLER naming its function. */
#include <dlfcn.h>

void* Q7_CALLER(const char* name)
{
    /* Not a tail call: the loader knows its caller by the address it returns to, which a tail
       call would make this library's caller's. */
    void* volatile handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    return handle;
}
