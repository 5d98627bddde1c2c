// Message digests and passphrase encryption on Crypto++. Ciphertexts use the
// DES-EDE2 + HMAC-SHA1 passphrase format (Crypto++'s "Legacy" encryptor with MAC)
// so that texts written by earlier releases still decrypt; they travel as
// upper-case hexadecimal.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include "core/Digests.h"

#include <climits>
#include <cstring>

#include <crypto++/default.h>
#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/md5.h>
#include <crypto++/sha.h>

namespace {

template <class Hash>
int Digest(const void* data, unsigned long length, char* out, unsigned long outSize) {
    if (data == nullptr || length == 0) return -1;
    if (out == nullptr || outSize == 0) return -2;
    if (outSize != Hash::DIGESTSIZE) return -3;
    Hash hash;
    hash.Update(static_cast<const CryptoPP::byte*>(data), length);
    hash.Final(reinterpret_cast<CryptoPP::byte*>(out));
    return 0;
}

// Copies `text` (up to its first zero byte) with a terminator when it fits in
// `capacity` characters; otherwise writes nothing and returns the needed length,
// or -1 when `tooLongIsError` (or when the length does not fit the int result).
int CopyOut(const std::string& text, char* out, unsigned long capacity, bool tooLongIsError) {
    if (text.size() > capacity) {
        if (tooLongIsError || text.size() > static_cast<std::size_t>(INT_MAX)) return -1;
        return static_cast<int>(text.size());
    }
    const std::size_t n = std::strlen(text.c_str());
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return 0;
}

// Buffer forms are C-style: the engine's exceptions (bad passphrase, bad MAC,
// allocation) end here as -2 and the caller's buffer stays untouched.
int EncryptToBuffer(const char* plain, const char* passphrase, char* out, unsigned long capacity,
                    bool tooLongIsError) {
    if (plain == nullptr || passphrase == nullptr || out == nullptr) return -1;
    try {
        return CopyOut(EncryptString(plain, passphrase), out, capacity, tooLongIsError);
    } catch (...) {
        return -2;
    }
}

int DecryptToBuffer(const char* cipherHex, const char* passphrase, char* out,
                    unsigned long capacity, bool tooLongIsError) {
    if (cipherHex == nullptr || passphrase == nullptr || out == nullptr) return -1;
    try {
        return CopyOut(DecryptString(cipherHex, passphrase), out, capacity, tooLongIsError);
    } catch (...) {
        return -2;
    }
}

}  // namespace

int GetSHA512Hash(const void* data, unsigned long length, char* out, unsigned long outSize) {
    return Digest<CryptoPP::SHA512>(data, length, out, outSize);
}

int GetMD5Hash(const void* data, unsigned long length, char* out, unsigned long outSize) {
    return Digest<CryptoPP::Weak::MD5>(data, length, out, outSize);
}

std::string EncryptString(const char* plain, const char* passphrase) {
    std::string result;
    CryptoPP::LegacyEncryptorWithMAC encryptor(
        passphrase, new CryptoPP::HexEncoder(new CryptoPP::StringSink(result), true));
    encryptor.Put(reinterpret_cast<const CryptoPP::byte*>(plain), std::strlen(plain));
    encryptor.MessageEnd();
    return result;
}

int EncryptString(const char* plain, const char* passphrase, char* out, unsigned long capacity) {
    return EncryptToBuffer(plain, passphrase, out, capacity, true);
}

int EncryptStringEx(const char* plain, const char* passphrase, char* out, unsigned long capacity) {
    return EncryptToBuffer(plain, passphrase, out, capacity, false);
}

std::string DecryptString(const char* cipherHex, const char* passphrase) {
    std::string result;
    CryptoPP::HexDecoder decoder(new CryptoPP::LegacyDecryptorWithMAC(
        passphrase, new CryptoPP::StringSink(result), true));
    decoder.Put(reinterpret_cast<const CryptoPP::byte*>(cipherHex), std::strlen(cipherHex));
    decoder.MessageEnd();
    return result;
}

int DecryptString(const char* cipherHex, const char* passphrase, char* out,
                  unsigned long capacity) {
    return DecryptToBuffer(cipherHex, passphrase, out, capacity, true);
}

int DecryptStringEx(const char* cipherHex, const char* passphrase, char* out,
                    unsigned long capacity) {
    return DecryptToBuffer(cipherHex, passphrase, out, capacity, false);
}
