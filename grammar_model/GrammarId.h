// The identifier of one version of a grammar: a braced GUID-form text of up to
// 38 characters (from a new GUID or the MD5 digest of the grammar text) and a kind.
#ifndef TQ_GRAMMAR_MODEL_GRAMMARID_H
#define TQ_GRAMMAR_MODEL_GRAMMARID_H

#include <cstdint>

class clsTypedBTS;

class GrammarId {
public:
    // Room for 38 characters and the terminating zero byte.
    static const int size = 39;

    // Every identifier made here has kind 0; a loaded one keeps its stored kind.
    enum id_type : int32_t { STANDARD_ID = 0 };

    explicit GrammarId(id_type kind);
    GrammarId(const GrammarId& other);
    GrammarId& operator=(const GrammarId& other);
    ~GrammarId();

    bool operator==(const GrammarId& other) const;
    bool operator<(const GrammarId& other) const;

    // -1 (unchanged) when the tree is not an identifier record, else 0.
    int load_from_bts(clsTypedBTS& tree);
    // Empties the tree, then writes GRAMMAR_ID_TYPE and GRAMMAR_ID_VALUE.
    void save_to_bts(clsTypedBTS& tree) const;

    char* value;  // owned buffer of `size` bytes; the last byte is always zero
    id_type type;
};

bool validate_grammar_id_bts(clsTypedBTS& tree);

// Puts the text of a new GUID into the identifier (its kind unchanged). 0, or the
// negative code of the GUID call with the identifier untouched.
int create_guid(GrammarId& id);

// Library-internal: the identifier made from the MD5 digest of `length` bytes at
// `data`, kind 0. 0, or -1 with the identifier unchanged when the digest fails.
int make_md5_grammar_id(const void* data, unsigned long length, GrammarId& id);

#endif
