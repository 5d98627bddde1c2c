// Digests and passphrase encryption: argument checks, known digests, the ciphertext
// form, and the buffer forms' capacity rules and error codes.
#include "core/Digests.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

// Tests the two digest functions and the string encryption built on a passphrase. Digests are
// compared with known values, while encryption is checked by decrypting again and by the length
// and alphabet of the ciphertext. Encryption and decryption come in a form that returns a string
// and in two forms that fill a caller's buffer. The buffer forms report trouble by return code,
// and the string form of DecryptString throws. Buffers are filled with 'X' beforehand, so a call
// that fails can be shown to have written nothing.
std::string Hex(const char* bytes, std::size_t n) {
    std::string s;
    char two[3];
    for (std::size_t i = 0; i < n; ++i) {
        // Without the cast a byte such as 0x90 could be a negative char, widen to ffffff90 and be
        // cut to the wrong two digits.
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(bytes[i]));
        s += two;
    }
    return s;
}

TEST(Digests, KnownDigestsOfAbc) {
    char md5[16];
    // The digest is written as raw bytes that fill the array exactly, with no terminator.
    ASSERT_EQ(GetMD5Hash("abc", 3, md5, sizeof md5), 0);
    EXPECT_EQ(Hex(md5, sizeof md5), "900150983cd24fb0d6963f7d28e17f72");

    char sha[64];
    ASSERT_EQ(GetSHA512Hash("abc", 3, sha, sizeof sha), 0);
    EXPECT_EQ(Hex(sha, sizeof sha),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

using DigestFn = int (*)(const void*, unsigned long, char*, unsigned long);

// One call and its expected code. outSize is what the function is told, whatever the real buffer
// holds; withOutput false passes a null pointer instead.
struct DigestArgCase {
    const char* name;
    DigestFn fn;
    const void* data;
    unsigned long length;
    bool withOutput;
    unsigned long outSize;
    int expected;
};

TEST(Digests, ArgumentErrorsLeaveOutputUntouched) {
    // The codes follow the order of the checks: bad data gives -1 even when the output is bad too,
    // a null or zero-sized output gives -2, and a size other than the digest's own gives -3. A
    // larger buffer is refused as well, so MD5 does not accept 32.
    const DigestArgCase cases[] = {
        {"md5 null data", GetMD5Hash, nullptr, 3, true, 16, -1},
        {"md5 zero length", GetMD5Hash, "abc", 0, true, 16, -1},
        {"md5 data checked before output", GetMD5Hash, nullptr, 0, false, 0, -1},
        {"md5 null output", GetMD5Hash, "abc", 3, false, 16, -2},
        {"md5 output size 0", GetMD5Hash, "abc", 3, true, 0, -2},
        {"md5 output size 32", GetMD5Hash, "abc", 3, true, 32, -3},
        {"md5 output size 64", GetMD5Hash, "abc", 3, true, 64, -3},
        {"sha512 zero length", GetSHA512Hash, "abc", 0, true, 64, -1},
        {"sha512 null data", GetSHA512Hash, nullptr, 3, true, 64, -1},
        {"sha512 null output", GetSHA512Hash, "abc", 3, false, 64, -2},
        {"sha512 output size 16", GetSHA512Hash, "abc", 3, true, 16, -3},
    };
    for (const DigestArgCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is longer than the largest size passed, 64, so a wrong write would show up
        // inside it.
        std::vector<char> out(80, 'X');
        EXPECT_EQ(c.fn(c.data, c.length, c.withOutput ? out.data() : nullptr, c.outSize),
                  c.expected);
        EXPECT_EQ(out, std::vector<char>(80, 'X'));
    }
}

const char* const kPlainTexts[] = {
    "", "a", "hello world", "twenty-one characters",
    "caf\xc3\xa9 \xe2\x82\xac", "0123456789012345678901234567890123456789012345678901234567890123",
};

// Salt (8) + key check block (8) + CBC of text + HMAC-SHA1 (20) padded to DES blocks (8).
std::size_t LegacyHexLength(std::size_t plainLength) {
    // For 11 characters, 11 + 20 = 31 bytes take 31 / 8 + 1 = 4 blocks, so 8 + 8 + 32 = 48 bytes
    // or 96 digits. The + 1 also applies to exact multiples: 4 characters make 24 bytes but 4
    // blocks, the last one all padding.
    return 2 * (8 + 8 + ((plainLength + 20) / 8 + 1) * 8);
}

TEST(Encryption, RoundTripAndCiphertextForm) {
    for (const char* plain : kPlainTexts) {
        for (const char* pass : {"secret", "", "p\xc3\xa4ss phrase"}) {
            SCOPED_TRACE(std::string(plain) + " / " + pass);
            const std::string cipher = EncryptString(plain, pass);
            EXPECT_EQ(cipher.size(), LegacyHexLength(std::strlen(plain)));
            EXPECT_EQ(cipher.size() % 2, 0u);
            EXPECT_EQ(cipher.find_first_not_of("0123456789ABCDEF"), std::string::npos);
            EXPECT_EQ(DecryptString(cipher.c_str(), pass), plain);

            std::vector<char> out(std::strlen(plain) + 1, 'X');
            // The capacity does not count the terminator: the buffer has one byte more than the
            // length passed. For the empty text, a capacity of 0 is therefore enough.
            EXPECT_EQ(DecryptString(cipher.c_str(), pass, out.data(), std::strlen(plain)), 0);
            EXPECT_STREQ(out.data(), plain);
        }
    }
}

// Written by an earlier build: the stored format must keep decrypting.
TEST(Encryption, DecryptsStoredCiphertext) {
    // A fixed ciphertext catches a change made to both directions at once, which a round trip
    // would not notice.
    const char* stored =
        "BADD91F168CE3C81DDD5075125D943BFF1C8F83C40E7FCD3BD6731995A77A4A6"
        "28FD9B05E0C2450948CFEB31846E5E43";
    EXPECT_EQ(DecryptString(stored, "secret"), "stored text");
}

TEST(Encryption, EncryptBufferCapacity) {
    const char* plain = "capacity check";
    const std::size_t len = LegacyHexLength(std::strlen(plain));

    std::vector<char> out(len + 1, 'X');
    // With too little room the Ex form returns the length needed, so a capacity of 0 serves as a
    // size query. Here 14 characters need 112 digits.
    EXPECT_EQ(EncryptStringEx(plain, "pw", out.data(), 0), static_cast<int>(len));
    EXPECT_EQ(EncryptStringEx(plain, "pw", out.data(), len - 1), static_cast<int>(len));
    // The plain form only says -1 for the same shortage.
    EXPECT_EQ(EncryptString(plain, "pw", out.data(), len - 1), -1);
    EXPECT_EQ(out, std::vector<char>(len + 1, 'X'));

    // A capacity of exactly len succeeds, with the terminator in the extra byte after it.
    ASSERT_EQ(EncryptStringEx(plain, "pw", out.data(), len), 0);
    EXPECT_EQ(out[len], '\0');
    EXPECT_EQ(DecryptString(out.data(), "pw"), plain);

    std::vector<char> roomy(len + 10, 'X');
    ASSERT_EQ(EncryptString(plain, "pw", roomy.data(), len + 9), 0);
    EXPECT_EQ(std::strlen(roomy.data()), len);
    EXPECT_EQ(DecryptString(roomy.data(), "pw"), plain);
}

TEST(Encryption, DecryptBufferCapacity) {
    const std::string cipher = EncryptString("eleven char", "pw");
    std::vector<char> out(12, 'X');
    // The text has 11 characters, so 10 is one short; the two forms differ in the same way as when
    // encrypting.
    EXPECT_EQ(DecryptString(cipher.c_str(), "pw", out.data(), 10), -1);
    EXPECT_EQ(DecryptStringEx(cipher.c_str(), "pw", out.data(), 10), 11);
    EXPECT_EQ(DecryptStringEx(cipher.c_str(), "pw", out.data(), 0), 11);
    EXPECT_EQ(out, std::vector<char>(12, 'X'));

    ASSERT_EQ(DecryptStringEx(cipher.c_str(), "pw", out.data(), 11), 0);
    EXPECT_STREQ(out.data(), "eleven char");
}

using BufferFn = int (*)(const char*, const char*, char*, unsigned long);

// One call of a buffer form; a false flag passes null for that argument.
struct NullArgCase {
    const char* name;
    BufferFn fn;
    bool text, pass, out;
};

TEST(Encryption, BufferFormsRefuseNullArguments) {
    const std::string cipher = EncryptString("x", "pw");
    const NullArgCase cases[] = {
        {"encrypt null text", EncryptString, false, true, true},
        {"encrypt null passphrase", EncryptString, true, false, true},
        {"encrypt null output", EncryptString, true, true, false},
        {"encryptEx null text", EncryptStringEx, false, true, true},
        {"encryptEx null passphrase", EncryptStringEx, true, false, true},
        {"encryptEx null output", EncryptStringEx, true, true, false},
        {"decrypt null text", DecryptString, false, true, true},
        {"decrypt null passphrase", DecryptString, true, false, true},
        {"decrypt null output", DecryptString, true, true, false},
        {"decryptEx null text", DecryptStringEx, false, true, true},
        {"decryptEx null passphrase", DecryptStringEx, true, false, true},
        {"decryptEx null output", DecryptStringEx, true, true, false},
    };
    for (const NullArgCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> out(200, 'X');
        // The encrypting forms get the ciphertext as their text too, since only the null argument
        // matters here. In the Ex forms the result must be -1, not a positive length.
        EXPECT_EQ(c.fn(c.text ? cipher.c_str() : nullptr, c.pass ? "pw" : nullptr,
                       c.out ? out.data() : nullptr, 199),
                  -1);
        EXPECT_EQ(out, std::vector<char>(200, 'X'));
    }
}

TEST(Encryption, BadCiphertextIsAnErrorCodeFromBufferForms) {
    const std::string good = EncryptString("some plain text", "right");
    std::string badMac = good;
    // The last digit is swapped for a different one that is still hexadecimal, so the failure
    // comes from the contents and not from the parsing.
    badMac[badMac.size() - 1] = badMac.back() == '0' ? '1' : '0';

    struct Case {
        const char* name;
        std::string cipher;
        const char* pass;
    };
    // The truncated case keeps 16 digits, which are 8 bytes: the salt and nothing after it.
    const Case cases[] = {
        {"wrong passphrase", good, "wrong"},
        {"damaged last block", badMac, "right"},
        {"truncated", good.substr(0, 16), "right"},
        {"empty", "", "right"},
        {"not hexadecimal", "this is not a ciphertext", "right"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> out(100, 'X');
        // Bad ciphertext gives -2, apart from the -1 for null arguments or a short buffer, and no
        // exception may leave a buffer form.
        EXPECT_NO_THROW(EXPECT_EQ(DecryptString(c.cipher.c_str(), c.pass, out.data(), 99), -2));
        EXPECT_NO_THROW(EXPECT_EQ(DecryptStringEx(c.cipher.c_str(), c.pass, out.data(), 99), -2));
        EXPECT_EQ(out, std::vector<char>(100, 'X'));
        EXPECT_THROW(DecryptString(c.cipher.c_str(), c.pass), std::exception);
    }
}

}  // namespace
