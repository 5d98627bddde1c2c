// Typed record tree and its image format.
//
// Image layout (all fields little-endian, fixed width, whatever the host):
//   "TQBT"  u16 version (1)  u16 flags (0)  tree
//   tree  := u64 entry count, then that many entries
//   entry := u32 key length, key bytes (no NUL), i64 index, u8 type, payload
//   payload: int    -> i32
//            bytes  -> u64 length, bytes
//            string -> u64 length, bytes; the last byte is the only NUL
//            tree   -> tree (nested)
// Entries are written in key order, so reading inserts at the end of the map in
// constant time and the whole image is read in linear time. Nothing after the root
// tree is allowed. Reading never recurses: nested trees are kept on an explicit
// stack bounded by kMaxDepth.
#include "clsTypedBTS.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

struct clsTypedBTS::Entry {
    int type = BTS_NONE;
    int32_t number = 0;
    std::string bytes;  // block bytes, or a string's text without its NUL
    clsTypedBTS tree;
};

namespace {

constexpr unsigned char kMagic[4] = {'T', 'Q', 'B', 'T'};
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderSize = 8;

void PutU8(std::vector<unsigned char>& out, unsigned v) { out.push_back(static_cast<unsigned char>(v)); }

void PutLE(std::vector<unsigned char>& out, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void PutBytes(std::vector<unsigned char>& out, const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    out.insert(out.end(), b, b + n);
}

}  // namespace

// Bounds-checked reader over one image. Every Take checks the remaining length first.
class BTSImageReader {
public:
    BTSImageReader(const unsigned char* data, size_t size) : p_(data), end_(data + size) {}

    // Builds `out` from the image; false (out untouched) on any fault.
    bool Read(clsTypedBTS& out);

private:
    bool Take(size_t n, const unsigned char*& at) {
        if (static_cast<size_t>(end_ - p_) < n) return false;
        at = p_;
        p_ += n;
        return true;
    }
    bool TakeLE(int width, uint64_t& v) {
        const unsigned char* b;
        if (!Take(width, b)) return false;
        v = 0;
        for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
        return true;
    }
    bool TakeLength(size_t& n) {
        uint64_t v;
        if (!TakeLE(8, v)) return false;
        if (v > static_cast<uint64_t>(end_ - p_)) return false;  // longer than what is left
        n = static_cast<size_t>(v);
        return true;
    }

    // One tree being filled: its remaining entry count and where it goes in its parent.
    struct Frame {
        clsTypedBTS tree;
        uint64_t left = 0;
        clsTypedBTS::Key slot;
    };

    static bool Insert(clsTypedBTS& t, clsTypedBTS::Key&& key,
                       std::shared_ptr<const clsTypedBTS::Entry> e) {
        size_t before = t.entries_.size();
        t.entries_.emplace_hint(t.entries_.end(), std::move(key), std::move(e));
        return t.entries_.size() != before;  // a repeated key and index is a fault
    }

    const unsigned char* p_;
    const unsigned char* end_;
};

bool BTSImageReader::Read(clsTypedBTS& out) {
    const unsigned char* h;
    if (!Take(kHeaderSize, h)) return false;
    if (std::memcmp(h, kMagic, 4) != 0) return false;
    if ((h[4] | (h[5] << 8)) != kVersion || (h[6] | (h[7] << 8)) != 0) return false;

    std::vector<Frame> stack;
    stack.reserve(clsTypedBTS::kMaxDepth);
    stack.emplace_back();
    if (!TakeLE(8, stack.back().left)) return false;

    for (;;) {
        Frame& top = stack.back();
        if (top.left == 0) {
            if (stack.size() == 1) break;
            auto e = std::make_shared<clsTypedBTS::Entry>();
            e->type = clsTypedBTS::BTS_TREE;
            e->tree = std::move(top.tree);
            clsTypedBTS::Key slot = std::move(top.slot);
            stack.pop_back();
            clsTypedBTS& parent = stack.back().tree;
            if (e->tree.depth_ + 1 > parent.depth_) parent.depth_ = e->tree.depth_ + 1;
            if (!Insert(parent, std::move(slot), std::move(e))) return false;
            continue;
        }
        --top.left;

        uint64_t keyLen, index, type;
        const unsigned char* keyBytes;
        if (!TakeLE(4, keyLen) || !Take(keyLen, keyBytes)) return false;
        if (std::memchr(keyBytes, 0, keyLen) != nullptr) return false;
        if (!TakeLE(8, index) || !TakeLE(1, type)) return false;
        clsTypedBTS::Key key(std::string(reinterpret_cast<const char*>(keyBytes), keyLen),
                             static_cast<long>(static_cast<int64_t>(index)));

        auto e = std::make_shared<clsTypedBTS::Entry>();
        e->type = static_cast<int>(type);
        switch (type) {
        case clsTypedBTS::BTS_INT: {
            uint64_t v;
            if (!TakeLE(4, v)) return false;
            e->number = static_cast<int32_t>(static_cast<uint32_t>(v));
            break;
        }
        case clsTypedBTS::BTS_VOID:
        case clsTypedBTS::BTS_STRING: {
            size_t n;
            const unsigned char* b;
            if (!TakeLength(n) || !Take(n, b)) return false;
            if (type == clsTypedBTS::BTS_STRING) {
                // The text must end in its NUL and hold no other.
                if (n == 0 || b[n - 1] != 0 || std::memchr(b, 0, n - 1) != nullptr) return false;
                --n;
            }
            e->bytes.assign(reinterpret_cast<const char*>(b), n);
            break;
        }
        case clsTypedBTS::BTS_TREE: {
            if (static_cast<int>(stack.size()) >= clsTypedBTS::kMaxDepth) return false;
            Frame f;
            if (!TakeLE(8, f.left)) return false;
            f.slot = std::move(key);
            stack.push_back(std::move(f));
            continue;
        }
        default:
            return false;
        }
        if (!Insert(top.tree, std::move(key), std::move(e))) return false;
    }
    if (p_ != end_) return false;  // trailing bytes
    out = std::move(stack.front().tree);
    return true;
}

clsTypedBTS::clsTypedBTS(unsigned long) {}
clsTypedBTS::clsTypedBTS(const clsTypedBTS& other) = default;
clsTypedBTS& clsTypedBTS::operator=(const clsTypedBTS& other) = default;
clsTypedBTS::~clsTypedBTS() = default;

clsTypedBTS::clsTypedBTS(clsTypedBTS&& other) noexcept
    : entries_(std::move(other.entries_)), depth_(other.depth_) {
    other.entries_.clear();
    other.depth_ = 1;
}

clsTypedBTS& clsTypedBTS::operator=(clsTypedBTS&& other) noexcept {
    if (this != &other) {
        entries_ = std::move(other.entries_);
        depth_ = other.depth_;
        other.entries_.clear();
        other.depth_ = 1;
    }
    return *this;
}

int clsTypedBTS::NewBTS(unsigned long) {
    entries_.clear();
    depth_ = 1;
    return 0;
}

const clsTypedBTS::Entry* clsTypedBTS::Find(const char* key, long index) const {
    if (key == nullptr) return nullptr;
    auto it = entries_.find(KeyLess::View(key, index));
    return it == entries_.end() ? nullptr : it->second.get();
}

void clsTypedBTS::Put(const char* key, long index, std::shared_ptr<const Entry> e) {
    int newDepth = e->type == BTS_TREE ? e->tree.depth_ + 1 : 1;
    const KeyLess::View view(key, index);
    auto it = entries_.lower_bound(view);
    bool rescan = false;
    if (it == entries_.end() || KeyLess()(view, it->first)) {
        entries_.emplace_hint(it, Key(key, index), std::move(e));
    } else {
        const Entry& old = *it->second;
        rescan = old.type == BTS_TREE && old.tree.depth_ + 1 == depth_ && newDepth < depth_;
        it->second = std::move(e);
    }
    if (newDepth > depth_) depth_ = newDepth;
    if (rescan) RecomputeDepth();  // the deepest branch may just have gone
}

void clsTypedBTS::RecomputeDepth() {
    depth_ = 1;
    for (const auto& kv : entries_)
        if (kv.second->type == BTS_TREE && kv.second->tree.depth_ + 1 > depth_)
            depth_ = kv.second->tree.depth_ + 1;
}

int clsTypedBTS::AddInt(unsigned long value, const char* key, long index) {
    if (key == nullptr) return -1;
    auto e = std::make_shared<Entry>();
    e->type = BTS_INT;
    e->number = static_cast<int32_t>(static_cast<uint32_t>(value));
    Put(key, index, std::move(e));
    return 0;
}

int clsTypedBTS::AddString(const char* text, const char* key, long index) {
    if (key == nullptr || text == nullptr) return -1;
    auto e = std::make_shared<Entry>();
    e->type = BTS_STRING;
    e->bytes = text;
    Put(key, index, std::move(e));
    return 0;
}

int clsTypedBTS::AddVoid(const void* bytes, unsigned long size, const char* key, long index) {
    if (key == nullptr || (bytes == nullptr && size > 0)) return -1;
    auto e = std::make_shared<Entry>();
    e->type = BTS_VOID;
    if (size > 0) e->bytes.assign(static_cast<const char*>(bytes), size);
    Put(key, index, std::move(e));
    return 0;
}

int clsTypedBTS::AddVoid(std::string&& bytes, const char* key, long index) {
    if (key == nullptr) return -1;
    auto e = std::make_shared<Entry>();
    e->type = BTS_VOID;
    e->bytes = std::move(bytes);
    Put(key, index, std::move(e));
    return 0;
}

int clsTypedBTS::AddBTS(const clsTypedBTS& tree, const char* key, long index, int) {
    if (key == nullptr) return -1;
    if (tree.depth_ + 1 > kMaxDepth) return -2;
    auto e = std::make_shared<Entry>();
    e->type = BTS_TREE;
    e->tree = tree;  // taken before Put, so adding a tree to itself is safe
    Put(key, index, std::move(e));
    return 0;
}

bool clsTypedBTS::KeyExists(const char* key, long index) const { return Find(key, index) != nullptr; }

int clsTypedBTS::GetDataType(const char* key, long index) const {
    const Entry* e = Find(key, index);
    return e ? e->type : BTS_NONE;
}

int clsTypedBTS::GetInt(const char* key, long index) const {
    const Entry* e = Find(key, index);
    return e && e->type == BTS_INT ? e->number : -1;
}

const char* clsTypedBTS::GetString(const char* key, long index) const {
    const Entry* e = Find(key, index);
    return e && e->type == BTS_STRING ? e->bytes.c_str() : nullptr;
}

const void* clsTypedBTS::GetVoid(const char* key, long index) const {
    const Entry* e = Find(key, index);
    if (e == nullptr || e->type != BTS_VOID) return nullptr;
    // An empty vector may give a null data pointer; a zero-size block still exists.
    static const char kEmptyBlock = 0;
    return e->bytes.empty() ? &kEmptyBlock : e->bytes.data();
}

unsigned long clsTypedBTS::GetDataSize(const char* key, long index) const {
    const Entry* e = Find(key, index);
    if (e == nullptr) return 0;
    switch (e->type) {
    case BTS_VOID: return e->bytes.size();
    case BTS_STRING: return e->bytes.size() + 1;
    case BTS_INT: return sizeof(int32_t);
    default: return 0;
    }
}

bool clsTypedBTS::GetBTS(clsTypedBTS& out, const char* key, bool, long index) const {
    if (key == nullptr) return false;
    auto it = entries_.find(KeyLess::View(key, index));
    if (it == entries_.end() || it->second->type != BTS_TREE) return false;
    // Held while copying: `out` may be this tree, whose map owns the entry.
    std::shared_ptr<const Entry> hold = it->second;
    out = hold->tree;
    return true;
}

size_t clsTypedBTS::EntryCount() const { return entries_.size(); }

int clsTypedBTS::ExistingBTS(const void* data, unsigned long size, bool) {
    if (data == nullptr) return -1;
    // An image may describe more entries than memory holds: that is a failure
    // like any other bad image, never an exception.
    try {
        clsTypedBTS fresh;
        BTSImageReader reader(static_cast<const unsigned char*>(data), size);
        if (!reader.Read(fresh)) return -1;
        *this = std::move(fresh);
        return 0;
    } catch (...) {
        return -1;
    }
}

int clsTypedBTS::WriteBTSImage(std::vector<unsigned char>& out) const {
    out.clear();
    PutBytes(out, kMagic, 4);
    PutLE(out, kVersion, 2);
    PutLE(out, 0, 2);

    // Walked with an explicit stack; depth is bounded by kMaxDepth anyway.
    using Iter = decltype(entries_)::const_iterator;
    struct Level { Iter it, end; };
    std::vector<Level> stack;
    PutLE(out, entries_.size(), 8);
    stack.push_back({entries_.begin(), entries_.end()});
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.it == top.end) {
            stack.pop_back();
            continue;
        }
        const Key& key = top.it->first;
        const Entry& e = *top.it->second;
        ++top.it;
        PutLE(out, key.first.size(), 4);
        PutBytes(out, key.first.data(), key.first.size());
        PutLE(out, static_cast<uint64_t>(static_cast<int64_t>(key.second)), 8);
        PutU8(out, static_cast<unsigned>(e.type));
        switch (e.type) {
        case BTS_INT:
            PutLE(out, static_cast<uint32_t>(e.number), 4);
            break;
        case BTS_VOID:
            PutLE(out, e.bytes.size(), 8);
            PutBytes(out, e.bytes.data(), e.bytes.size());
            break;
        case BTS_STRING:
            PutLE(out, e.bytes.size() + 1, 8);
            PutBytes(out, e.bytes.c_str(), e.bytes.size() + 1);
            break;
        case BTS_TREE:
            PutLE(out, e.tree.entries_.size(), 8);
            stack.push_back({e.tree.entries_.begin(), e.tree.entries_.end()});  // `top` is stale now
            break;
        }
    }
    return 0;
}

int clsTypedBTS::OpenExistingBTS(const char* path) {
    if (path == nullptr) return -1;
    // Opened without blocking, so that a FIFO without a writer cannot hold the
    // caller; only a regular file of bounded size is read at all.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    std::vector<unsigned char> image;
    bool failed = true;
    try {
        struct stat info;
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
            static_cast<unsigned long long>(info.st_size) <= kMaxFileBytes) {
            // One byte more than the file had: a file that grows while it is
            // read is refused rather than read past its checked size.
            image.resize(static_cast<size_t>(info.st_size) + 1);
            size_t held = 0;
            bool readError = false;
            while (held < image.size()) {
                const ssize_t got = read(fd, image.data() + held, image.size() - held);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) {
                    readError = got < 0;
                    break;
                }
                held += static_cast<size_t>(got);
            }
            failed = readError || held == 0 || held == image.size();
            image.resize(held);
        }
    } catch (...) {
        failed = true;
    }
    close(fd);
    if (failed) return -1;
    return ExistingBTS(image.data(), image.size());
}

int clsTypedBTS::WriteBTSFile(const char* path) const {
    if (path == nullptr) return -1;
    std::vector<unsigned char> image;
    if (WriteBTSImage(image) != 0) return -1;
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return -1;
    bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    ok = (std::fclose(f) == 0) && ok;
    return ok ? 0 : -1;
}
