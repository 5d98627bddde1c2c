#include "grammar_api/LibraryVersion.h"

// Set for this file alone by the build, from the project's version.
#ifndef TQ_SPEECH_VERSION
#error "TQ_SPEECH_VERSION is not set"
#endif

const char* TqSpeechLibraryVersion() { return TQ_SPEECH_VERSION; }
