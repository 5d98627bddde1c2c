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

// Nodes are never destroyed one by one, so the base has no virtual destructor
// (a word list has hundreds of thousands of nodes).
class T_BaseTokenType {
public:
    explicit T_BaseTokenType(clsMemoryPool* pool);

    void* Allocate(unsigned int size);
    char* CopyString(const char* text);  // null for null

    clsMemoryPool* pool;
};

struct T_NodeListCell {
    T_NodeListCell* next;
    T_BaseTokenType* item;
};

// Singly linked list of nodes whose cells come from the owning node's pool.
struct T_NodeList {
    explicit T_NodeList(clsMemoryPool* pool);
    void Append(T_BaseTokenType* item);

    T_NodeListCell* first;
    T_NodeListCell* last;
    int count;
    clsMemoryPool* pool;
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

class T_RULE_DEF : public T_BaseTokenType {
public:
    explicit T_RULE_DEF(clsMemoryPool* pool);
    T_RULE_DEF(clsMemoryPool* pool, const char* name, T_RULE_EXP* expansion, bool isPublic);

    void SetName(const char* text);
    void SetRhsText(const char* text);

    T_RULE_EXP* expansion;
    bool is_public;
    char* name;      // without "$"
    char* rhs_text;  // source text of the right-hand side
};

// Alternatives separated by "|".
class T_RULE_EXP : public T_BaseTokenType {
public:
    explicit T_RULE_EXP(clsMemoryPool* pool);
    void Append(T_RULE_ALTER* alternative);

    T_NodeList alternatives;
    bool tags_only;  // every alternative appended is tags only
};

class T_SEQ_ELEM;

class T_RULE_ALTER : public T_BaseTokenType {
public:
    explicit T_RULE_ALTER(clsMemoryPool* pool);
    void Append(T_SEQ_ELEM* element);
    // `text` is the weight token with its slashes.
    void SetWeight(const char* text);

    double weight;
    bool tags_only;  // every element appended is a tag
    T_NodeList elements;
};

class T_SEQ_ELEM : public T_BaseTokenType {
public:
    explicit T_SEQ_ELEM(clsMemoryPool* pool);

    void SetText(const char* text);
    void SetGroup(T_RULE_EXP* group);
    void SetFromTerminal(T_TERMINAL* terminal);
    void SetFromRuleRef(T_RULE_REF* reference);
    void SetAttachment(T_ATTACHMENT* attachment);
    // `tagText` is the tag as scanned, delimiters included.
    void SetTag(const char* tagText);
    // Applies a repeat range; `prob` -1.0 means none was given. Returns 0, or the
    // warning 202 (repeated VOID) or 204 (repeated tag).
    int SetRepeat(int min, int max, double prob);

    int kind;
    int repeat_min;
    int repeat_max;  // -1: unbounded
    bool optional;   // written in square brackets
    double repeat_prob;
    T_RULE_EXP* group;
    char* text;
    char* language;
    char* value;
};

class T_TERMINAL : public T_BaseTokenType {
public:
    explicit T_TERMINAL(clsMemoryPool* pool);
    void SetText(const char* text);
    const char* GetText() const { return text; }

    char* text;
};

class T_RULE_REF : public T_BaseTokenType {
public:
    explicit T_RULE_REF(clsMemoryPool* pool);
    void SetName(const char* text);
    const char* GetName() const { return name; }

    int kind;
    char* name;
};

class T_ATTACHMENT : public T_BaseTokenType {
public:
    explicit T_ATTACHMENT(clsMemoryPool* pool);
    void Set(const char* language, const char* value);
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
