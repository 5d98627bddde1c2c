// Message digests and passphrase encryption (Crypto++).
#ifndef TQ_CORE_DIGESTS_H
#define TQ_CORE_DIGESTS_H

#include <string>

// Raw digest bytes into `out`: 0 ok, -1 no data / length 0, -2 no output, -3 wrong size.
int GetSHA512Hash(const void* data, unsigned long length, char* out, unsigned long outSize);
int GetMD5Hash(const void* data, unsigned long length, char* out, unsigned long outSize);

// Upper-case hexadecimal ciphertext of `plain` under `passphrase`.
std::string EncryptString(const char* plain, const char* passphrase);
int EncryptString(const char* plain, const char* passphrase, char* out, unsigned long capacity);
int EncryptStringEx(const char* plain, const char* passphrase, char* out, unsigned long capacity);

std::string DecryptString(const char* cipherHex, const char* passphrase);
int DecryptString(const char* cipherHex, const char* passphrase, char* out, unsigned long capacity);
int DecryptStringEx(const char* cipherHex, const char* passphrase, char* out, unsigned long capacity);

#endif
