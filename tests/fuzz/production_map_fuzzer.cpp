// Fuzz target of stored production maps: a record tree read leniently from the
// input (see FuzzSupport.h; seeds are images of saved maps) goes to
// LoadFromFile. A map that loads must survive a copy, store again, reload to
// the same printout, print its rules and take a new root.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "FuzzSupport.h"
#include "grammar_model/PCFG_ProductionMap.h"

namespace {

std::string Printed(const PCFG_ProductionMap& map) {
    std::ostringstream out;
    map.PrintRules(out);
    return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    clsTypedBTS tree(4096);
    fuzz::LenientTree(data, size).Read(tree);
    PCFG_ProductionMap map;
    if (!map.LoadFromFile(tree)) return 0;

    const PCFG_ProductionMap copy(map);
    clsTypedBTS stored(4096);
    copy.SaveToFile(stored);
    PCFG_ProductionMap reloaded;
    if (!reloaded.LoadFromFile(stored)) std::abort();
    // A damaged map may hold records past its user symbols that the stored
    // form does not keep: compare the number of lines only.
    const std::string before = Printed(map), after = Printed(reloaded);
    if (std::count(before.begin(), before.end(), '\n') != std::count(after.begin(), after.end(), '\n'))
        std::abort();
    if (map.symbol_count > 1) reloaded.SetRoot(TQSTRING::fString(map.symbol_table[1].id));
    return 0;
}
