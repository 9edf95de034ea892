// The page entries of V5.so that lay out, draw and print the pages of a working copy.
#include "V5ExportsCommon.h"

using namespace v5;
using namespace v5exports;

extern "C" {

}
