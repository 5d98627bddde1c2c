// The version of the installed libraries, as the build gave it ("0.1.0"): the
// same as their file names' (libtq_speech_grammar.so.0.1.0) and the CMake and
// pkg-config packages'.
#ifndef TQ_GRAMMAR_API_LIBRARYVERSION_H
#define TQ_GRAMMAR_API_LIBRARYVERSION_H

const char* TqSpeechLibraryVersion();

#endif
