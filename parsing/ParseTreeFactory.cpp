// Parse-tree factory of the parallel parser: symbol sequence and tokens to the
// stored parse-tree record, and the record to a rated tree.
#include "parsing/ParseTreeFactory.h"

#include "clsTypedBTS.h"
#include "parsing/ParseTreeScores.h"

namespace {

// The symbol record entry: NR by its label, a tag by its text, the others by
// their identifying text.
void WriteSymbol(clsTypedBTS& record, int index, const PCFG_IndexedSymbol& c) {
    PCFG_Symbol s;
    s.type = static_cast<PCFG_Symbol::symbol_type>(c.type);
    const char* label = c.label ? c.label : "";
    const char* id = c.id ? c.id : "";
    s.ID_String(c.type == PCFG_Symbol::TAG ? label : id);
    if (c.type == PCFG_Symbol::NR) s.Label(label);
    s.ToBTS(record, index);
}

unsigned long Stored(int value) { return static_cast<unsigned long>(static_cast<uint32_t>(value)); }

}  // namespace

bool ParseTreeFactory::Build(const std::vector<SpeechToken*>& tokens, const PCFG_IndexedSymbol* symbols_begin,
                             const PCFG_IndexedSymbol* symbols_end, const GrammarHeader& header,
                             SpeechParseTree& tree) {
    clsTypedBTS record(4096), symbols(4096), input(4096), header_record(4096);
    int s = 0, t = 0, garbage = 0;
    size_t current = 0;
    for (const PCFG_IndexedSymbol* p = symbols_begin; p != symbols_end; ++p) {
        switch (p->type) {
        case PCFG_Symbol::VOID_RULE: return false;
        case PCFG_Symbol::GARBAGE_RULE: ++garbage; continue;
        case PCFG_Symbol::WILDCARD:
            // Stands for the out-of-vocabulary token a garbage section took.
            if (current < tokens.size()) ++current;
            continue;
        case PCFG_Symbol::END_OF_RULE:
            if (garbage > 0) {
                --garbage;
                continue;
            }
            break;
        default: break;
        }
        WriteSymbol(symbols, s++, *p);
        if (p->type == PCFG_Symbol::TER) {
            if (current >= tokens.size()) return false;
            SpeechToken& token = *tokens[current++];
            token.Word(p->label ? p->label : "");
            token.SaveToBTS(input, t++);
        }
    }
    symbols.AddInt(Stored(s), "N", -1);
    input.AddInt(Stored(t), "FCOUNT", -1);
    header.SaveToBTS(header_record, -1);
    record.AddBTS(symbols, "SYMBOL_BTS", -1, 0);
    record.AddBTS(input, "INPUT_BTS", -1, 0);
    record.AddBTS(header_record, "HEADER_BTS", -1, 0);
    record.AddInt(0, "SCORE", -1);
    record.AddInt(2, "SPT_VERSION", -1);

    // The tokens are the recogniser's for the grammar's own words: a word that
    // is a filler keeps its token.
    if (!tree.LoadFromFile(record, false)) return false;
    tree.Score(RateParseTree(tree));
    return true;
}
