/*
 * Reports +1 on construction and -1 on destruction to a function the host program exports, and
 * does nothing where there is none.
 */
#include "Q7EndHold.h"

#include <dlfcn.h>

namespace q7 {

namespace {

using Change = void (*)(int);

Change hostChange()
{
    // Looked up once and kept, null included, so a hold's two calls reach the same function or
    // none.
    static const Change change = reinterpret_cast<Change>(::dlsym(RTLD_DEFAULT, "Q7EndHoldChange"));
    return change;
}

}

TEndHold::TEndHold()
{
    if (const Change change = hostChange())
        change(1);
}

TEndHold::~TEndHold()
{
    if (const Change change = hostChange())
        change(-1);
}

}
