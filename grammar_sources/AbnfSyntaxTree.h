// ABNF syntax tree: one tree per rule definition, built by the ABNF parser and read
// by the grammar compiler. Every node, list cell and string lives in the memory pool
// of the document's parse object and goes when that pool is released; nodes are
// never destroyed one by one.
#ifndef TQ_GRAMMAR_SOURCES_ABNFSYNTAXTREE_H
#define TQ_GRAMMAR_SOURCES_ABNFSYNTAXTREE_H

#include <new>
#include <string>
#include <utility>

#include "core/posix_gpmemorypool.h"

// Nodes are never destroyed one by one, so the base has no virtual destructor,
// and they keep no pool of their own: every call that allocates is given the
// pool the node came from (a word list has millions of nodes).
class T_BaseTokenType {
public:
    static char* CopyString(clsMemoryPool* pool, const char* text);  // null for null
};

struct T_NodeListCell {
    T_NodeListCell* next;
    T_BaseTokenType* item;
};

// Singly linked list of nodes whose cells come from the pool given to Append.
struct T_NodeList {
    T_NodeList();
    void Append(clsMemoryPool* pool, T_BaseTokenType* item);

    T_NodeListCell* first;
    T_NodeListCell* last;
    int count;
    // The owning node's tags-only mark, in the word the count leaves free.
    bool tags_only;
};

class T_RULE_EXP;
class T_RULE_ALTER;
class T_TERMINAL;
class T_RULE_REF;
class T_ATTACHMENT;

// Kinds of a sequence element.
enum { SE_TERMINAL = 0, SE_RULE_REF = 1, SE_GROUP = 2, SE_SPECIAL_RULE = 3, SE_EXTERNAL_REF = 4, SE_TAG = 5 };
// Kinds of a rule reference.
enum { RR_SPECIAL = 0, RR_LOCAL = 1, RR_EXTERNAL = 2 };

// Constructors take the pool the node is carved from, for what they copy.
class T_RULE_DEF : public T_BaseTokenType {
public:
    explicit T_RULE_DEF(clsMemoryPool* pool);
    T_RULE_DEF(clsMemoryPool* pool, const char* name, T_RULE_EXP* expansion, bool isPublic);

    void SetName(clsMemoryPool* pool, const char* text);
    void SetRhsText(clsMemoryPool* pool, const char* text);

    T_RULE_EXP* expansion;
    bool is_public;
    char* name;      // without "$"
    char* rhs_text;  // source text of the right-hand side
};

// Alternatives separated by "|".
class T_RULE_EXP : public T_BaseTokenType {
public:
    explicit T_RULE_EXP(clsMemoryPool* pool);
    void Append(clsMemoryPool* pool, T_RULE_ALTER* alternative);
    // Every alternative appended is tags only.
    bool TagsOnly() const { return alternatives.tags_only; }

    T_NodeList alternatives;
};

class T_SEQ_ELEM;

class T_RULE_ALTER : public T_BaseTokenType {
public:
    explicit T_RULE_ALTER(clsMemoryPool* pool);
    void Append(clsMemoryPool* pool, T_SEQ_ELEM* element);
    // `text` is the weight token with its slashes.
    void SetWeight(const char* text);
    // Every element appended is a tag.
    bool TagsOnly() const { return elements.tags_only; }

    double weight;
    T_NodeList elements;
};

// The small fields sit together after the pointers, so that the element
// carries no padding between them.
class T_SEQ_ELEM : public T_BaseTokenType {
public:
    explicit T_SEQ_ELEM(clsMemoryPool* pool);

    void SetText(clsMemoryPool* pool, const char* text);
    void SetGroup(T_RULE_EXP* group);
    void SetFromTerminal(T_TERMINAL* terminal);
    void SetFromRuleRef(T_RULE_REF* reference);
    void SetAttachment(T_ATTACHMENT* attachment);
    // `tagText` is the tag as scanned, delimiters included.
    void SetTag(clsMemoryPool* pool, const char* tagText);
    // Applies a repeat range; `prob` -1.0 means none was given. Returns 0, or the
    // warning 202 (repeated VOID) or 204 (repeated tag).
    int SetRepeat(int min, int max, double prob);

    double repeat_prob;
    T_RULE_EXP* group;
    char* text;
    char* language;
    char* value;
    int repeat_min;
    int repeat_max;      // -1: unbounded
    unsigned char kind;  // SE_TERMINAL ... SE_TAG
    bool optional;       // written in square brackets
};

class T_TERMINAL : public T_BaseTokenType {
public:
    explicit T_TERMINAL(clsMemoryPool* pool);
    void SetText(clsMemoryPool* pool, const char* text);
    const char* GetText() const { return text; }

    char* text;
};

class T_RULE_REF : public T_BaseTokenType {
public:
    explicit T_RULE_REF(clsMemoryPool* pool);
    void SetName(clsMemoryPool* pool, const char* text);
    const char* GetName() const { return name; }

    int kind;
    char* name;
};

class T_ATTACHMENT : public T_BaseTokenType {
public:
    explicit T_ATTACHMENT(clsMemoryPool* pool);
    void Set(clsMemoryPool* pool, const char* language, const char* value);
    const char* GetLanguage() const { return language; }
    const char* GetValue() const { return value; }

    char* language;  // "!" included
    char* value;     // quotes kept
};

class T_REPEAT_OP : public T_BaseTokenType {
public:
    explicit T_REPEAT_OP(clsMemoryPool* pool);
    // `count` is "n", "n-" or "n-m"; `probability` the weight token or null.
    // Returns 0, or the warning 200 (bounds swapped) or 201 (probability ignored).
    // Counts beyond the int range are held at INT_MAX, never wrapped.
    int Set(const char* count, const char* probability);

    int min;
    int max;      // -1: unbounded
    double prob;  // -1.0 after a rejected probability
};

// The contents of a tag as scanned: "{!{" ... "}!}" loses three characters at each
// end, any other tag one.
std::string StripTagDelimiters(const char* tagText);

// Constructs a node of type T in pool memory carved for its size.
template <class T, class... Args>
T* NewPoolNode(clsMemoryPool* pool, Args&&... args) {
    void* memory = CarvePoolMemory(pool, sizeof(T));
    return new (memory) T(pool, std::forward<Args>(args)...);
}

#endif
