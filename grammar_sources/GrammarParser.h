// The grammar parser object: holds the documents one grammar is loaded from (one
// clsGramParseTree each), the grammar's header, the edit log and the client's
// logging callback, and delivers every message to that callback under one
// process-wide lock. The compiler, checks, edits, loading roads and grammar log
// of this object build on these members.
#ifndef TQ_GRAMMAR_SOURCES_GRAMMARPARSER_H
#define TQ_GRAMMAR_SOURCES_GRAMMARPARSER_H

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "clsTypedBTS.h"
#include "core/fString.h"
#include "grammar_model/GrammarHeader.h"
#include "grammar_model/PCFG_RuleMap.h"
#include "grammar_model/PCFG_Symbol.h"
#include "grammar_sources/GramParserLog.h"
#include "grammar_sources/GramParserMessage.h"

class clsCS;
class clsGramParseTree;
class T_RULE_ALTER;
class T_RULE_EXP;
class T_SEQ_ELEM;

class clsGrammarParser {
public:
    typedef void (*LoggingCallback)(const char* text, int flags, void* data);
    typedef std::map<TQSTRING::fString, clsGramParseTree*> TreeMap;

    clsGrammarParser(LoggingCallback callback, void* data, const char* base);
    ~clsGrammarParser();

    void RegisterLoggingCallback(LoggingCallback callback, void* data);
    // Resolves `base` against the current base URI; none, or a failure, gives the
    // working directory.
    void SetBaseURI(const char* base);

    const GrammarHeader& GetHeader() const { return header; }
    GrammarHeader& GetHeader() { return header; }

    // A new document with this parser's keep-log setting. Its scope index is
    // `index` unless that is -1; then 0 for the main document or an edit text,
    // else the next of the further documents' numbers.
    clsGramParseTree* CreateParseTree(bool is_main, bool is_edit, int index);
    TreeMap& GetTreeMap() { return tree_map; }
    // The document under `uri` in tree_map, else in load_trees, else null.
    clsGramParseTree* GetTreePtr(const char* uri);
    // Deletes every document of tree_map and load_trees.
    void ReleaseTreeMap();

    // ---- edits and edit log ----

    // Adds the rules an ABNF rule text defines (format 1 is the only one); with
    // `name` and `alias` both given, a rule named `name` is stored as `alias`.
    // The OR of the status bits of the steps.
    int AddRule(const char* text, bool keepLog, int format, const char* name, const char* alias);
    // Removes a rule of the main grammar with its unnamed rules; 1 when there is none.
    int RemoveRule(const TQSTRING::fString& name, bool keepLog);
    // 0, or 2 when no rule has the name (the default root then).
    int SetRoot(const TQSTRING::fString& name, bool keepLog);
    // Adds to `removed` every unnamed rule reachable from the rules of `sym`.
    void RemoveRuleRecursive(PCFG_RuleMap& map, const PCFG_Symbol& sym, std::set<PCFG_Symbol>& removed);
    // Appends the current operation record, with its messages, to the grammar log.
    int AddEditLog();
    // Applies a stored operation record without logging it; the operation's own
    // result, or 1 (after 313) for a record that cannot be applied.
    int ReplayOperationBTS(clsTypedBTS& op);
    int ReplayAddRule(clsTypedBTS& op);
    int ReplayRemoveRule(clsTypedBTS& op);
    int ReplaySetRoot(clsTypedBTS& op);

    // ---- grammar log (stored form) ----

    // Completes log_tree (current ABNF text once edits exist, the label) and
    // lends it out.
    clsTypedBTS& GetBTS();
    // Rebuilds documents and rules from a stored log; 1 after 313 for a tree that
    // is no grammar log, else the OR of the steps' bits.
    int LoadGrammarFromBTS(clsTypedBTS& log);
    // Rebuilds the external documents of a stored log that the rebuilt documents
    // refer to.
    int LoadExtRefBTS(clsTypedBTS log);

    // 0 with the resolved URI and its fragment, or 1 after reporting 401-404.
    int ResURI(const char* uri, TQSTRING::fString& resolved, TQSTRING::fString& fragment);

    // Hands a rendered message to the logging callback under the report lock.
    void ReportError(int flags, const char* text);
    // Renders a message without document and hands it on; nothing is stored.
    void ReportError(int flags, GramParserErrCode code, int line, int column, const char* token,
                     const char* sourceLine, const char* extraText);
    // The same for messages of edits, kept in the edit log while keep_log is set.
    void ReportEditError(int flags, GramParserErrCode code, int line, int column, const char* token,
                         const char* sourceLine, const char* extraText);

    // ---- compiling and checking ----

    // Compiles every document of load_trees, in key order, then moves them to
    // tree_map. The OR of the per-document status bits.
    int TreeToMap();
    // Compiles the rules one document defines into rule_map.
    int InsertOneTreeToMap(clsGramParseTree* tree);
    // Compiles the rules of an edit text into scope 0, replacing earlier
    // definitions; a rule named `name` is stored under `alias`.
    int TreeToMapAddRule(clsGramParseTree* tree, const char* name, const char* alias);
    // One rule per alternative of `exp`, weights normalised over the alternatives.
    int AddRE(PCFG_Symbol lhs, T_RULE_EXP* exp, clsGramParseTree* tree);
    int AddRA(PCFG_Rule& rule, T_RULE_ALTER* alt, clsGramParseTree* tree);
    // Appends one element repeated min to max times (-1: unbounded) through a
    // chain of unnamed rules.
    int AddSE_RepNum(PCFG_Rule& rule, T_SEQ_ELEM* elem, int min, int max, clsGramParseTree* tree);
    int AddSE_Single(PCFG_Symbol& sym, T_SEQ_ELEM* elem, clsGramParseTree* tree);
    // The script a tag of `tree` runs as in the compiled grammar.
    std::string TagScript(const std::string& text, const clsGramParseTree* tree) const;

    // The reference check and, when asked, the left-recursion check; 0 or 1.
    int Verify(bool checkLeftRecursion);
    // 309 for every referenced rule that no longer exists; 1 when there was one.
    int CheckReference(bool isEdit);
    // True when left recursion is reachable from the start rules, or there are none.
    // Each recursion is reported (300) with `flags`: an error for edits, a
    // warning for loads.
    bool CheckLeftRecursion(bool isEdit, int flags = GP_FLAG_ERROR);
    // 0: `sym` derives no empty text and no left recursion was found; 1: it can
    // derive the empty text (shown in `nullText`); 2: left recursion found.
    int Check_LR_Rule(const PCFG_Symbol& sym, std::set<PCFG_Symbol> visited, TQSTRING::fString path,
                      TQSTRING::fString& nullText, bool isEdit, const std::map<int, TQSTRING::fString>& uris,
                      int flags = GP_FLAG_ERROR);
    // Replaces the start rules by <s> -> $name; a blank name, or one that names no
    // rule of the main grammar (2, warning 308), gives the default root.
    int SetRootInternal(bool isEdit, const TQSTRING::fString& name, clsGramParseTree* tree);
    // Every rule of the main grammar becomes an equally weighted start alternative.
    void SetDefaultRoot();

    // ---- loading road ----

    // A copy holds the rules, texts, header, grammar log and callback, never
    // the documents.
    clsGrammarParser(const clsGrammarParser& other);
    clsGrammarParser& operator=(const clsGrammarParser& other);
    // Back to an empty grammar; callback, base URI and keep-log setting stay.
    void Reset();
    // A load or edit starts with nothing taken against GramLoadLimits.
    void StartLoadBudget();
    void SetMode(const char* mode);
    bool ExistingURI(const char* uri);
    // The main document's resolved URI, or "Edit_Grammar" without one.
    const char* GetURI();
    // Scope index to document URI for the documents of tree_map.
    void GetIdxToURIMap(std::map<int, TQSTRING::fString>& out);
    void AddNewTreesToMap();
    // Frees the syntax memory of every document; texts, messages, headers stay.
    void ReleaseTreeMemory();
    // Loads the documents external references ask for until none is pending.
    int LoadExtRef();
    // One result: 4 fatal, else 1 error, else 2 warning, else 0. Running out of
    // memory ends a load as FailLoad says.
    int LoadGrammarFromURI(const char* uri, bool keepLog);
    int LoadGrammarFromBuffer(const char* text, int length, bool keepLog);
    // Ends a load that could not go on (memory ran out: `why`): the rules and the
    // grammar log go, the documents keep their messages but not their texts, and
    // 409 (fatal) with `why` reaches the main document. The object stays usable.
    // Returns 4.
    int FailLoad(const char* why);

    // ---- grammar log ----

    // Writes the document part of log_tree after a load.
    void ToBTS();

    // Built-in grammars (GramBuiltin.cpp). Registers, or with a null or empty URI
    // removes, the URI that serves one built-in grammar in this process; 0 success,
    // 1 failure told to `callback` (level 1, with `user`) when there is one.
    static int SetBuiltinURI(const char* name, bool dtmf, const char* uri, LoggingCallback callback, void* user);
    // The registered URI, or "". A name that has no key for the type is reported (316).
    TQSTRING::fString GetBuiltinGrammarURI(const char* name, bool dtmf);
    // The same lookup without a report: false when (name, dtmf) has no key.
    static bool LookupBuiltinURI(const char* name, bool dtmf, TQSTRING::fString& uri);
    // Registry key -> URI, process-wide, used only under BuiltinURILock().
    static std::map<int, TQSTRING::fString>& BuiltinGrammarURIs();
    static clsCS& BuiltinURILock();
    // The built-in grammar directory: TQLANG as read once at load; null when unset.
    static const char* BuiltinGrammarPath;
    // For tests only: points the directory elsewhere (null: none). Not thread-safe;
    // the directory is otherwise read-only after load.
    static void SetBuiltinGrammarPathForTests(const char* path);

    // ABNF text output and digest (AbnfWriter.cpp).
    // The grammar as ABNF text, rebuilt from the header and the rule texts of the
    // main grammar, rules in name order.
    void GetGrammarText_ABNF_UTF8(TQSTRING::fString& out);
    // Rule name -> right-hand-side source text, for the named rules of scope 0.
    void GetRuleRHSMap(std::map<TQSTRING::fString, TQSTRING::fString>& out);
    // Every rule of rule_map on standard output, each followed by an empty line.
    void Print();
    // The MD5 identifier of the document texts of the grammar log; 0, or -1.
    int compute_md5(GrammarId& id);

    PCFG_RuleMap rule_map;  // the editable rules
    TreeMap pending_trees;  // documents made for external references, not yet loaded (owned)
    // The nodes of the two symbol tables below lie together in blocks of their
    // own instead of scattered among the load's other memory, where walking a
    // large table would miss the cache at every node.
    PCFG_RuleNodePool rule_text_nodes;
    PCFG_RuleNodePool referenced_rule_nodes;
    using RuleTextMap = std::map<PCFG_Symbol, TQSTRING::fString, std::less<PCFG_Symbol>,
                                 PCFG_RuleNodeAllocator<std::pair<const PCFG_Symbol, TQSTRING::fString>>>;
    using SymbolSet = std::set<PCFG_Symbol, std::less<PCFG_Symbol>, PCFG_RuleNodeAllocator<PCFG_Symbol>>;
    // right-hand-side text per named rule
    RuleTextMap rule_texts{RuleTextMap::allocator_type(&rule_text_nodes)};
    TreeMap tree_map;       // documents of the last finished load
    clsGramParseTree* main_tree;
    TreeMap load_trees;  // documents of the load in progress
    SymbolSet referenced_rules{SymbolSet::allocator_type(&referenced_rule_nodes)};
    void* callback_data;
    LoggingCallback logging_callback;
    TQSTRING::fString base_uri;
    GramParserEditLog edit_log;
    int edit_op_count;
    clsTypedBTS log_tree;
    bool keep_log;
    int tree_counter;
    bool loading_from_log;
    GrammarHeader header;
    unsigned int unnamed_rule_counter;
    // What the current load (or edit) has taken so far, against GramLoadLimits.
    int load_documents;
    uint64_t load_fetched_bytes;
    bool load_limit_reached;  // a document was refused for one of those bounds

    // ---- compiling and loading, private ----
private:
    int LoadGrammarFromURIBody(const char* uri, bool keepLog);
    int LoadGrammarFromBufferBody(const char* text, int length, bool keepLog);
    int LoadGrammarFromBTSBody(clsTypedBTS& log);
    int AddRuleBody(const char* text, bool keepLog, int format, const char* name, const char* alias);
    // The common tail of both loads, after the main document was loaded.
    int FinishLoad(int bits, bool keepLog);
    // Frees the texts and syntax memory of every document of the load.
    void DropDocumentTexts();
    // Deletes the documents still pending, and every reference to them.
    void ReleasePendingTrees();
    // Drops the rules of a main-grammar rule, its unnamed rules, text and
    // reference entry.
    void RemoveCompiledRule(const TQSTRING::fString& name);

    // The named rule being compiled, for messages about its expansions.
    TQSTRING::fString compiling_rule;
};

#endif
