// Grammar identifiers: copying, order, the stored record, and the GUID and MD5
// forms of the identifier text.
#include "grammar_model/GrammarId.h"

#include <cstring>
#include <string>

#include "clsGUID.h"
#include "clsTypedBTS.h"
#include "core/Digests.h"

namespace {

// Manages an identifier made of a kind and a text in an owned buffer of fixed size. Comparison,
// copying and saving rely on the buffer being zero-terminated, which the constructors set up and
// the writers keep. New texts come from a GUID, an MD5 digest or a stored record, and a failed
// source leaves the identifier as it was.
const char kTypeKey[] = "GRAMMAR_ID_TYPE";
const char kValueKey[] = "GRAMMAR_ID_VALUE";

// Copies at most size - 1 characters and zero-fills the rest of the buffer.
void SetText(char* buffer, const char* text) {
    std::memset(buffer, 0, GrammarId::size);
    // strnlen stops at the limit, so a 50-character text gives n = 38 and byte 38 keeps the zero
    // from memset.
    const size_t n = strnlen(text, GrammarId::size - 1);
    std::memcpy(buffer, text, n);
}

}  // namespace

GrammarId::GrammarId(id_type kind) : value(new char[size]()), type(kind) {}

GrammarId::GrammarId(const GrammarId& other) : value(new char[size]), type(other.type) {
    std::memcpy(value, other.value, size);
}

GrammarId& GrammarId::operator=(const GrammarId& other) {
    // Copying a buffer onto itself with memcpy is undefined, hence the test. Otherwise the
    // existing buffer is reused and `value` keeps its address.
    if (this != &other) {
        type = other.type;
        std::memcpy(value, other.value, size);
    }
    return *this;
}

GrammarId::~GrammarId() { delete[] value; }

bool GrammarId::operator==(const GrammarId& other) const {
    return type == other.type && std::strcmp(value, other.value) == 0;
}

bool GrammarId::operator<(const GrammarId& other) const {
    // The kind decides first and the text only breaks ties, which agrees with operator==: two
    // identifiers are equal exactly when neither is less.
    if (type != other.type) return type < other.type;
    return std::strcmp(value, other.value) < 0;  // strcmp compares unsigned bytes
}

int GrammarId::load_from_bts(clsTypedBTS& tree) {
    if (!validate_grammar_id_bts(tree)) return -1;
    const char* text = tree.GetString(kValueKey, -1);
    type = static_cast<id_type>(tree.GetInt(kTypeKey, -1));
    // A stored text longer than 38 characters is cut to fit the buffer.
    SetText(value, text ? text : "");
    return 0;
}

void GrammarId::save_to_bts(clsTypedBTS& tree) const {
    tree.NewBTS(4096);
    tree.AddInt(static_cast<unsigned long>(static_cast<uint32_t>(type)), kTypeKey, -1);
    tree.AddString(value, kValueKey, -1);
}

bool validate_grammar_id_bts(clsTypedBTS& tree) {
    return tree.KeyExists(kTypeKey, -1) && tree.GetDataType(kTypeKey, -1) == 3 &&
           tree.KeyExists(kValueKey, -1) && tree.GetDataType(kValueKey, -1) == 2;
}

int create_guid(GrammarId& id) {
    clsGUID guid;
    // The argument type selects the clsGUID overload, so this is no recursion.
    const int rc = create_guid(guid);
    if (rc < 0) return rc;
    const std::string text = guid.to_string();
    SetText(id.value, text.c_str());
    return 0;
}

int make_md5_grammar_id(const void* data, unsigned long length, GrammarId& id) {
    unsigned char digest[16];
    // The digest is complete before the buffer is touched, so a failure changes nothing.
    if (GetMD5Hash(data, length, reinterpret_cast<char*>(digest), sizeof digest) != 0) return -1;
    static const char kHex[] = "0123456789ABCDEF";
    // Byte groups 4-2-2-2-6 in digest order.
    static const int kGroupEnds[] = {4, 6, 8, 10, 16};
    char* out = id.value;
    *out++ = '{';
    // `byte` runs on across the groups, giving 8-4-4-4-12 hex digits; a byte 0xA7 is written as
    // "A7". Braces, 32 digits and 4 dashes make 38 characters, so the buffer's last byte is not
    // written and stays zero.
    int byte = 0;
    for (int g = 0; g < 5; ++g) {
        if (g > 0) *out++ = '-';
        for (; byte < kGroupEnds[g]; ++byte) {
            *out++ = kHex[digest[byte] >> 4];
            *out++ = kHex[digest[byte] & 0x0F];
        }
    }
    *out++ = '}';
    id.type = GrammarId::STANDARD_ID;
    return 0;
}
