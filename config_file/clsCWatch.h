// clsCWatch comes from the core utility holders; this stands in only while that
// header is absent from the tree, so the two never both define it.
#ifndef TQ_CONFIG_FILE_CLSCWATCH_H
#define TQ_CONFIG_FILE_CLSCWATCH_H

#if __has_include("core/UtilityHolders.h")
#include "core/UtilityHolders.h"
#else
template <class T>
class clsCWatch {};
#endif

#endif
