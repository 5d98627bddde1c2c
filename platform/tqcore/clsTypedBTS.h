// Typed record tree: entries addressed by (key, index), each holding raw bytes,
// a string, a 32-bit integer or a nested tree. Index -1 is a key's single value;
// 0, 1, 2 ... are list elements. Trees copy deeply and can be written to and read
// from files and memory images (a versioned little-endian format whose reader is
// bounds-checked: a truncated or corrupt image is refused with a non-zero result).
#ifndef TQ_CLS_TYPED_BTS_H
#define TQ_CLS_TYPED_BTS_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class clsTypedBTS {
public:
    // Data types as GetDataType reports them; 0 for a missing entry.
    enum { BTS_NONE = 0, BTS_VOID = 1, BTS_STRING = 2, BTS_INT = 3, BTS_TREE = 4 };

    explicit clsTypedBTS(unsigned long size = 4096);
    clsTypedBTS(const clsTypedBTS& other);
    clsTypedBTS& operator=(const clsTypedBTS& other);
    clsTypedBTS(clsTypedBTS&& other) noexcept;  // leaves `other` empty
    clsTypedBTS& operator=(clsTypedBTS&& other) noexcept;
    ~clsTypedBTS();

    // Empties the tree. Returns 0.
    int NewBTS(unsigned long size = 4096);

    // Each Add stores a copy, replacing whatever the key and index held. Returns 0 on
    // success, a negative value for a null key (or null text / null bytes with size > 0).
    // AddBTS also refuses a tree that would nest deeper than kMaxDepth levels, so that
    // every tree can be written and read back.
    int AddInt(unsigned long value, const char* key, long index = -1);
    int AddString(const char* text, const char* key, long index = -1);
    int AddVoid(const void* bytes, unsigned long size, const char* key, long index = -1);
    // The same, taking the block over instead of copying it.
    int AddVoid(std::string&& bytes, const char* key, long index = -1);
    int AddBTS(const clsTypedBTS& tree, const char* key, long index = -1, int nCompType = 0);

    bool KeyExists(const char* key, long index = -1) const;
    int GetDataType(const char* key, long index = -1) const;

    // The stored 32 bits as a signed value; -1 for a missing entry or another type.
    int GetInt(const char* key, long index = -1) const;
    // The tree's own text, or null when absent or of another type.
    const char* GetString(const char* key, long index = -1) const;
    // The stored bytes (non-null even for a zero-size block), or null when absent.
    const void* GetVoid(const char* key, long index = -1) const;
    // Byte count of a block (or string length + 1, or 4 for an integer); 0 when absent
    // or a tree.
    unsigned long GetDataSize(const char* key, long index = -1) const;
    // Copies the nested tree into `out`; false (out untouched) when absent or not a tree.
    bool GetBTS(clsTypedBTS& out, const char* key, bool flag = true, long index = -1) const;

    // Replaces this tree with one read from a file / a memory image. 0 on success,
    // non-zero when the file cannot be read or the image is not a valid tree (the
    // tree is then left unchanged). The image is copied; the caller keeps its memory.
    // Only a regular file of at most kMaxFileBytes is read (a FIFO, device or
    // socket fails at once); running out of memory is a failure like the others.
    int OpenExistingBTS(const char* path);
    int ExistingBTS(const void* data, unsigned long size, bool copy = true);

    // Largest tree file OpenExistingBTS reads.
    static constexpr unsigned long long kMaxFileBytes = 256ull << 20;

    // Writes the tree to a file / appends its image to `out` (which is cleared first).
    // 0 on success.
    int WriteBTSFile(const char* path) const;
    int WriteBTSImage(std::vector<unsigned char>& out) const;

    // Number of entries directly in this tree.
    size_t EntryCount() const;

    // Most levels a tree may have, itself included.
    static constexpr int kMaxDepth = 64;

    struct Entry;

private:
    friend class BTSImageReader;

    using Key = std::pair<std::string, long>;
    // Lets lookups compare a key text in place, without building a std::string.
    struct KeyLess {
        using is_transparent = void;
        using View = std::pair<std::string_view, long>;
        static View view(const Key& k) { return {k.first, k.second}; }
        static const View& view(const View& v) { return v; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const { return view(a) < view(b); }
    };
    // Stored values never change once made (an Add replaces the whole entry), so copies
    // of a tree share them: copying costs one pointer per entry, never the data.
    std::map<Key, std::shared_ptr<const Entry>, KeyLess> entries_;
    int depth_ = 1;  // levels of this tree, itself included

    const Entry* Find(const char* key, long index) const;
    void Put(const char* key, long index, std::shared_ptr<const Entry> e);
    void RecomputeDepth();
};

#endif
