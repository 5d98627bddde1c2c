// The part of the plug-in interface that every plug-in shares.
#include "TQTestPlugIn.h"

TQTestPlugIn::TQTestPlugIn(const std::string& parentRegistryName) : m_parentRegistryName(parentRegistryName) {}
