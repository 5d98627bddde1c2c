// Fuzz target of stored script value trees: a record tree read leniently from
// the input (see FuzzSupport.h; seeds are images of stored values) is read as
// a value. A value that reads must print in both forms, store, and read back
// to a value that prints the same.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "ecma_engine/JS_DATA_Printer.h"
#include "ecma_engine/JS_DATA_Storage.h"

using namespace JS_DATA_TYPE;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    clsTypedBTS tree(4096);
    fuzz::LenientTree(data, size).Read(tree);
    T_DATA_PRIMITIVE* value = LoadJSDataFromFile(tree);
    if (value == nullptr) return 0;

    T_JS_DATA_ECMA_Printer ecma;
    ecma.print(value, 0, true);
    T_JS_DATA_XML_Printer xml;
    xml.print(value, 0, true);

    clsTypedBTS stored(4096);
    if (SaveJSDataToFile(stored, value)) {
        T_DATA_PRIMITIVE* back = LoadJSDataFromFile(stored);
        if (back == nullptr) std::abort();
        T_JS_DATA_ECMA_Printer again;
        again.print(back, 0, true);
        if (again.out != ecma.out) std::abort();
        ReleaseJSData(back);
    }
    ReleaseJSData(value);
    return 0;
}
