// The path a client of the parallel parser followed: the transitions it took,
// in order, each with the recogniser's token for it. The parser turns a path
// back into parse trees; building them writes the grammar's words into the
// path's tokens. A path is valid as long as the transitions it holds.
#ifndef TQ_PARSING_DISTRIBUTEDPARSERPATH_H
#define TQ_PARSING_DISTRIBUTEDPARSERPATH_H

#include <list>

#include "parsing/DistributedParserState.h"
#include "parsing/SpeechToken.h"

class DistributedParserPath {
public:
    class Element {
    public:
        Element(const DistributedTransitionData& transition, const SpeechToken& token);
        Element(const Element&) = default;
        Element& operator=(const Element&) = default;

        DistributedTransitionData transition;
        SpeechToken token;
    };

    // The tokens of the elements, in path order.
    class TokenIterator {
    public:
        TokenIterator() = default;
        explicit TokenIterator(std::list<Element>::iterator at) : at_(at) {}
        SpeechToken& operator*() const { return at_->token; }
        SpeechToken* operator->() const { return &at_->token; }
        TokenIterator& operator++() {
            ++at_;
            return *this;
        }
        TokenIterator operator++(int) {
            TokenIterator old(*this);
            ++at_;
            return old;
        }
        bool operator==(const TokenIterator& other) const { return at_ == other.at_; }
        bool operator!=(const TokenIterator& other) const { return at_ != other.at_; }

    private:
        std::list<Element>::iterator at_;
    };

    DistributedParserPath() = default;
    DistributedParserPath(const DistributedParserPath&) = default;
    DistributedParserPath& operator=(const DistributedParserPath&) = default;

    void Append(const Element& element) { elements.push_back(element); }
    void Reset() { elements.clear(); }

    TokenIterator TokensBegin() { return TokenIterator(elements.begin()); }
    TokenIterator TokensEnd() { return TokenIterator(elements.end()); }

    std::list<Element> elements;
};

#endif
