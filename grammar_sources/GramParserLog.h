// The grammar log (GramParserLog): a typed record tree with one record per
// document of a load and one per logged edit operation, plus the grammar's label.
// Its keys are a contract with the readers of stored logs (the grammar-log views
// and the GrXML regeneration), so they are named here once. The writers and the
// loader are members of clsGrammarParser and clsGramParseTree.
#ifndef TQ_GRAMMAR_SOURCES_GRAMPARSERLOG_H
#define TQ_GRAMMAR_SOURCES_GRAMPARSERLOG_H

#include "clsTypedBTS.h"

// Top level.
inline constexpr char GP_NUM_OF_GRAM[] = "GP_NUM_OF_GRAM";
inline constexpr char GP_GRAM_BTS[] = "GP_GRAM_BTS";
inline constexpr char GP_ROOT_IDX[] = "GP_ROOT_IDX";
inline constexpr char GP_NUM_OF_OP[] = "GP_NUM_OF_OP";
inline constexpr char GP_OP_BTS[] = "GP_OP_BTS";
inline constexpr char GP_LABEL[] = "GP_LABEL";

// Document record.
inline constexpr char GP_GRAM_FORMAT[] = "GP_GRAM_FORMAT";
inline constexpr char GP_URI[] = "GP_URI";
inline constexpr char GP_RAW_TEXT[] = "GP_RAW_TEXT";
inline constexpr char GP_TANS[] = "GP_TANS";
inline constexpr char GP_NUM_OF_ERR[] = "GP_NUM_OF_ERR";
inline constexpr char GP_ERR[] = "GP_ERR";
inline constexpr char GP_NUM_OF_WNG[] = "GP_NUM_OF_WNG";
inline constexpr char GP_WNG[] = "GP_WNG";
inline constexpr char GP_MODIFIED[] = "GP_MODIFIED";

// Operation record.
inline constexpr char GP_OP_ID[] = "GP_OP_ID";
inline constexpr char GP_ADD_RULE_RAW_TEXT[] = "GP_ADD_RULE_RAW_TEXT";
inline constexpr char GP_DEL_RULE_RULENAME[] = "GP_DEL_RULE_RULENAME";
inline constexpr char GP_SET_ROOT_RULENAME[] = "GP_SET_ROOT_RULENAME";
inline constexpr char GP_OP_NUM_OF_WNG[] = "GP_OP_NUM_OF_WNG";
inline constexpr char GP_OP_WNG[] = "GP_OP_WNG";
inline constexpr char GP_OP_NUM_OF_ERR[] = "GP_OP_NUM_OF_ERR";
inline constexpr char GP_OP_ERR[] = "GP_OP_ERR";

// Operation kinds (GP_OP_ID).
enum { GP_OP_ADD_RULE = 0, GP_OP_REMOVE_RULE = 1, GP_OP_SET_ROOT = 2 };

// Document texts that stand in for a URI.
inline constexpr char GP_BUFFER_GRAMMAR[] = "Buffer_Grammar";
inline constexpr char GP_EDIT_GRAMMAR[] = "Edit_Grammar";

// The string key an operation kind carries its text under; null for another kind.
const char* GramParserOpTextKey(int opId);

// True when `tree` has the form of a grammar log: the document count and every
// document record with its URI, format and message lists, the root index in range,
// and every operation record with a known kind, its text and its message lists.
bool ValidGramParserBTS(clsTypedBTS& tree);

#endif
