// Returning freed heap pages (glibc).
#include "core/FreedMemory.h"

#include <malloc.h>

void ReturnFreedMemory() { malloc_trim(0); }
