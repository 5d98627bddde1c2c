// Message digests and passphrase encryption (Crypto++).
// Ciphertexts are upper-case hexadecimal (two digits per byte, no separators).
#ifndef TQ_CORE_DIGESTS_H
#define TQ_CORE_DIGESTS_H

#include <string>

// Raw digest bytes into `out`: 0 ok, -1 no data / length 0, -2 no output, -3 wrong size
// (64 bytes for SHA-512, 16 for MD5).
int GetSHA512Hash(const void* data, unsigned long length, char* out, unsigned long outSize);
int GetMD5Hash(const void* data, unsigned long length, char* out, unsigned long outSize);

// Buffer forms: `capacity` counts characters without the terminator, so `out` must hold
// capacity + 1 bytes. They return 0 when the text was written, -1 for a null argument
// (`out` included), -2 when the cipher engine failed (wrong passphrase, damaged or
// malformed ciphertext, out of memory); they never throw, and on any non-zero result
// `out` is left untouched. A text longer than `capacity` gives -1 from the plain forms
// and the text's length (> 0) from the Ex forms.

// Upper-case hexadecimal ciphertext of `plain` under `passphrase`.
// Takes no null pointers; throws CryptoPP::Exception or std::bad_alloc on failure.
std::string EncryptString(const char* plain, const char* passphrase);
int EncryptString(const char* plain, const char* passphrase, char* out, unsigned long capacity);
int EncryptStringEx(const char* plain, const char* passphrase, char* out, unsigned long capacity);

// Plain text of `cipherHex` under `passphrase`. Takes no null pointers; throws
// CryptoPP::DataDecryptorErr (KeyBadErr, MACBadErr) for a wrong passphrase or a damaged
// ciphertext, and other CryptoPP::Exception or std::bad_alloc on other failures.
std::string DecryptString(const char* cipherHex, const char* passphrase);
int DecryptString(const char* cipherHex, const char* passphrase, char* out, unsigned long capacity);
int DecryptStringEx(const char* cipherHex, const char* passphrase, char* out, unsigned long capacity);

#endif
