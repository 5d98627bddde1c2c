// Writes the seed corpus of record_image_fuzzer: grammar logs of the grammar
// source object (plain, edited, GrXML, with an external document, with repeats,
// tags and markup characters), a document record alone, a grammar-log set and
// phonetic-lattice records with and without detections, each as an options byte
// followed by the tree's image. Usage:
//   record_image_seeds tests/fuzz/corpus/record_image
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "clsTypedBTS.h"
#include "grammar_api/PhoneticLatticeDecoderApp.h"
#include "grammar_api/PhoneticLatticeGrammar.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "grammar_sources/GramParserLog.h"
#include "tests/fuzz/SeedFiles.h"
#include "tests/fuzz/SeedMain.h"

namespace {

const char kHeader[] = "#ABNF 1.0 UTF-8;\nlanguage en-US;\n";

// The options byte goes in front as a one-character prefix, because the fuzzer takes data[0] as
// its options and reads the tree image from data + 1.
bool WriteSeed(const std::string& folder, const char* name, unsigned char options, const clsTypedBTS& tree) {
    return tq_fuzz::WriteSeed(folder, name, tree, std::string(1, static_cast<char>(options)));
}

// The edit comes after the load, so the log is of a grammar changed since its text was read. The
// log is returned by value because g, which hands out the pointer, ends with this function.
clsTypedBTS LogOf(const std::string& text, bool edit = false) {
    ABNF_Grammar g;
    g.LoadGrammarFromBuffer(text.c_str());
    if (edit) g.AddRule("extra", "more | less");
    g.Label("seed");
    return *g.SRGSGrammarLog();
}

clsTypedBTS Record(const char* uri, const std::string& text) {
    clsTypedBTS record(4096);
    record.AddInt(1, GP_GRAM_FORMAT, -1);
    record.AddString(uri, GP_URI, -1);
    record.AddString(text.c_str(), GP_RAW_TEXT, -1);
    record.AddInt(0, GP_NUM_OF_ERR, -1);
    record.AddInt(0, GP_NUM_OF_WNG, -1);
    return record;
}

}  // namespace

static int WriteSeeds(const std::string& folder) {
    const std::string plain = std::string(kHeader) + "root $main;\n$main = yes | no;\n";
    // The markup characters test the escaping of regenerated GrXML, which must parse as XML: a
    // bare & or < breaks text, ]]> ends a CDATA section, and -- is not allowed inside a comment.
    const std::string repeats = std::string(kHeader) +
                                "root $main;\nmeta \"k\" is \"v&<\";\n{header};\n"
                                "$main = a<0-> b<1-> (c d)<0-3> e:\"v\" {t = \"&<]]>--\"} $NULL $VOID;\n";
    const std::string grxml =
        "<?xml version=\"1.0\"?>\n<grammar xmlns=\"http://www.w3.org/2001/06/grammar\" version=\"1.0\" "
        "xml:lang=\"en-US\" root=\"r\"><rule id=\"r\"><one-of><item>yes</item><item weight=\"2\">no</item>"
        "</one-of></rule></grammar>\n";

    clsTypedBTS twoDocuments(4096);
    twoDocuments.AddString("seed", GP_LABEL, -1);
    twoDocuments.AddInt(2, GP_NUM_OF_GRAM, -1);
    twoDocuments.AddInt(0, GP_ROOT_IDX, -1);
    twoDocuments.AddBTS(Record("file:///g/a.gram", std::string(kHeader) + "root $a;\n$a = go $<b.gram#b>;\n"),
                        GP_GRAM_BTS, 0, 0);
    twoDocuments.AddBTS(Record("file:///g/b.gram", std::string(kHeader) + "public $b = home | away;\n"), GP_GRAM_BTS,
                        1, 0);

    clsTypedBTS set(4096);
    set.AddInt(2, "NUMBER_SRGS_GRAMMAR_LOG", -1);
    set.AddBTS(LogOf(plain), "SRGS_GRAMMAR_LOG", 0, 0);
    set.AddBTS(twoDocuments, "SRGS_GRAMMAR_LOG", 1, 0);

    PhoneticLatticeGrammar lattice;
    lattice.SetDefaultThreshold(-500);
    lattice.AddPhonemeStream("yes", "y eh s", -300);
    // This entry shares its id with the one before, so only the pronunciation tells the two apart.
    lattice.AddPhonemeStream("yes", "y ae", 4);
    clsTypedBTS latticeRecord(4096);
    lattice.Compile(latticeRecord);
    PhoneticLatticeDecoderApp decoder;
    decoder.LoadFromFile(latticeRecord);
    decoder.OutputDetected("yes", "Y EH S", -120, 3, 40);
    decoder.OutputDetected("SIL", "SIL", 0, 40, 90);
    // Detections are saved to a record of their own, which leaves latticeRecord as the seed
    // without any.
    clsTypedBTS detections(4096);
    decoder.SaveToFile(detections);

    // Each write stands left of && ok, so a failed seed does not stop the later ones but still
    // makes the result 1. Options 3 regenerates first with local URIs and then without setting
    // them; options 2 does it the other way round.
    bool ok = WriteSeed(folder, "plain_log", 1, LogOf(plain));
    ok = WriteSeed(folder, "edited_log", 0, LogOf(plain, true)) && ok;
    ok = WriteSeed(folder, "grxml_log", 3, LogOf(grxml)) && ok;
    ok = WriteSeed(folder, "repeats_tags_log", 1, LogOf(repeats)) && ok;
    ok = WriteSeed(folder, "two_documents_log", 3, twoDocuments) && ok;
    ok = WriteSeed(folder, "document_record", 0, Record("file:///g/a.gram", plain)) && ok;
    ok = WriteSeed(folder, "log_set", 2, set) && ok;
    ok = WriteSeed(folder, "lattice_record", 0, latticeRecord) && ok;
    ok = WriteSeed(folder, "lattice_detections", 0, detections) && ok;
    return ok ? 0 : 1;
}

int main(int argc, char** argv) { return tq_fuzz::SeedMain(argc, argv, WriteSeeds); }
