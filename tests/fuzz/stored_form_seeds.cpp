// Writes the seed corpora of the stored-form fuzz targets (tests/fuzz/corpus/):
// images of saved production maps, grammar logs, grammar file trees, headers and
// script values, and concept buffers, all made through the library's own
// writers, plus a few configuration files, dictionaries and URIs. Run by hand
// when a stored form changes:
//   stored_form_seeds tests/fuzz/corpus tests/data/dict
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DICT.h"
#include "clsTypedBTS.h"
#include "ecma_engine/JS_DATA_Storage.h"
#include "grammar_model/GrammarHeader.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "grammar_sources/ABNF_Grammar.h"

namespace {

// The corpus folder that Write puts its paths under; main sets it before the first write.
std::string g_root;

// An existing folder makes mkdir fail, which is ignored so that the tool can be run again over an
// old corpus. mkdir creates one level at a time, so g_root must exist already. Binary mode and the
// explicit size keep NUL and newline bytes as they are.
void Write(const std::string& folder, const std::string& name, const std::string& bytes) {
    const std::string dir = g_root + "/" + folder;
    mkdir(dir.c_str(), 0755);
    FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string Image(const clsTypedBTS& tree) {
    std::vector<unsigned char> image;
    tree.WriteBTSImage(image);
    return std::string(image.begin(), image.end());
}

// Seeds of one stored form go to its own target and to the image target.
void WriteTree(const std::string& folder, const std::string& name, const clsTypedBTS& tree) {
    Write(folder, name, Image(tree));
    // The folder name becomes a prefix, as in bts_image/production_map_words.bts, so equal file
    // names from different folders do not overwrite each other.
    Write("bts_image", folder + "_" + name, Image(tree));
}

// One grammar with an optional part, a tag, a weighted alternative, a bounded repeat, references
// in both the plain and the URI form, and $NULL, so that the trees saved from it hold many kinds
// of expansion.
const char kWords[] =
    "#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $main;\n"
    "$main = [please] $action {out = \"x\";} | /0.5/ hello <1-3>;\n"
    "public $action = call | dial $<#number>;\n$number = one | two | $NULL;\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <corpus folder> <dictionary folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    mkdir(g_root.c_str(), 0755);
    // Set before any grammar is loaded, so that it is in force when the production map below is
    // loaded for en-US.
    DICT::SetDictionaryDirectory(argv[2]);

    ABNF_Grammar words;
    words.LoadGrammarFromBuffer(kWords);
    {
        clsTypedBTS tree(4096);
        // Three maps are stored: one constructed straight from the grammar, one loaded for a
        // language, and one default-constructed that never saw a grammar.
        PCFG_ProductionMap(words).SaveToFile(tree);
        WriteTree("production_map", "words.bts", tree);
        PCFG_ProductionMap pronounced;
        pronounced.LoadGrammar(words, "en-US");
        clsTypedBTS withPron(4096);
        pronounced.SaveToFile(withPron);
        WriteTree("production_map", "pronounced.bts", withPron);
        clsTypedBTS empty(4096);
        PCFG_ProductionMap().SaveToFile(empty);
        WriteTree("production_map", "default.bts", empty);
    }
    {
        WriteTree("grammar_log", "log.bts", *words.SRGSGrammarLog());
        ABNF_Grammar edited;
        edited.LoadGrammarFromBuffer(kWords);
        edited.AddRule("extra", "more | less");
        // The root moves to the added rule before another rule is removed. The removed rule,
        // number, is one that $action refers to in kWords, so this seed differs from the plain log
        // by an addition, a new root and a removal.
        edited.SetRoot("extra");
        edited.RemoveRule("number");
        clsTypedBTS saved(4096);
        edited.SaveGrammarToBTS(saved);
        WriteTree("grammar_log", "edited_file.bts", saved);
        WriteTree("grammar_log", "edited_log.bts", *edited.SRGSGrammarLog());
        // This grammar is built from phrases and has no source text, so its saved file and its
        // phrase buffer are seeds that the text grammars above do not give.
        ABNF_Grammar concepts;
        concepts.AddPhrase("yes", "yes please");
        concepts.AddPhrase("no", "no thanks");
        clsTypedBTS conceptFile(4096);
        concepts.SaveGrammarToBTS(conceptFile);
        WriteTree("grammar_log", "concept_file.bts", conceptFile);
        // The size is passed along with the pointer, so a NUL byte inside the buffer would not cut
        // the seed short.
        Write("concept_buffer", "yes_no.buf",
              std::string(concepts.ConceptPhraseBuffer(), concepts.ConceptPhraseBufferSize()));
        clsTypedBTS header(4096);
        words.GetHeader().SaveToBTS(header, -1);
        WriteTree("grammar_log", "header.bts", header);
    }
    {
        using namespace JS_DATA_TYPE;
        // The object tree is built from the root down and released through the root alone, so the
        // children must not be released separately.
        T_DATA_OBJECT* root = CreateObject();
        T_DATA_STRING* text = CreateString();
        text->value = "call <home>";
        root->AddPropertyData("action", text);
        T_DATA_ARRAY* list = CreateArray();
        // The integer, boolean and null keep the values they are created with; the double and the
        // string are given their own.
        list->elements.push_back(CreateInt());
        T_DATA_DOUBLE* d = CreateDouble();
        d->value = 0.25;
        list->elements.push_back(d);
        list->elements.push_back(CreateBool());
        list->elements.push_back(CreateNull());
        root->AddPropertyData("list", list);
        root->AddPropertyData("JS_DATA_TYPE", CreateObject());  // a name equal to a record key
        clsTypedBTS tree(4096);
        SaveJSDataToFile(tree, root);
        WriteTree("script_value", "object.bts", tree);
        ReleaseJSData(root);
    }
    // Has a setting before any section, both comment signs, an equals sign with and without
    // spaces, a section without settings and a line padded on both sides.
    Write("config_file", "sections.conf",
          "# comment\n; other comment\nname = value\n[server]\nport = 8080\nratio=0.5\n[empty]\n  spaced  =  x  \n");
    // Repeats hello with two pronunciations and has an entry of two words, which shows that the
    // tab, not the space, ends the word.
    Write("dictionary", "words.dict", "# words\nhello\thh ah l ow\nhello\thh eh l ow\nNew York\tn uw y ao r k\n\n");
    // The lengths are explicit because the NUL between reference and base would end a C string.
    // Here 15 characters, the NUL and 19 characters make 35; a changed literal needs its length
    // counted again.
    Write("uri", "relative", std::string("sub/a.gram#rule\0file:///g/main.gram", 35));
    Write("uri", "http", std::string("../b.gram?x=1\0http://host:80/dir/c.gram", 39));
    // Ends in the NUL, so the base is empty, while the reference holds an encoded space and an
    // encoded NUL for the decoder.
    Write("uri", "escapes", std::string("a%20b%00c.gram\0", 15));
    Write("uri", "builtin", std::string("builtin:grammar/digits?minlength=2\0ftp://h/", 43));
    return 0;
}
