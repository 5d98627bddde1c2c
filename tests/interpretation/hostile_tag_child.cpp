// Child program of the hostile-tag tests: loads one grammar through the grammar
// object, parses the sentence and interprets it, and prints on standard output
//   "result <number of interpretations> <milliseconds> <messages> <peak KiB>"
// then each interpretation's ECMAScript text on a line of its own ("\n" as
// "\\n") and each message's "ECMAScript error:" line ("-" when it has none).
// Arguments: tag format, rules (root $r), sentence, and optionally the time
// limit in milliseconds and the heap limit in MiB. The peak is the process's own high-water mark of
// resident memory (VmHWM: not what the parent held before the program ran).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "grammar_api/SpeechGrammar.h"
#include "parsing/SpeechInterpretation.h"
#include "parsing/TTagInterpreter.h"

namespace {

std::vector<std::string> g_messages;

void Record(const char* text, int, void*) {
    const std::string message = text ? text : "";
    const size_t at = message.find("ECMAScript error:");
    std::string line = at == std::string::npos ? message : message.substr(at);
    line = line.substr(0, line.find('\n'));
    if (message.size() > 4096)
        line += " (longer than the cut)";
    else if (message.find("[... cut") != std::string::npos)
        line += " [cut]";
    g_messages.push_back(line.empty() ? "-" : line);
}

long PeakKiB() {
    long kib = -1;
    FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    while (status && std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    if (status)
        std::fclose(status);
    return kib;
}

std::string OneLine(const char* text) {
    std::string out;
    for (const char* p = text; p && *p; ++p)
        out += *p == '\n' ? std::string("\\n") : std::string(1, *p);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return 2;
    if (argc > 4)
        TTagInterpreter::SetTimeLimit(static_cast<unsigned>(std::atoi(argv[4])));
    if (argc > 5)
        TTagInterpreter::SetHeapLimit(static_cast<uint32_t>(std::atoi(argv[5])) << 20);
    const std::string text = std::string("#ABNF 1.0 UTF-8;\nlanguage en-US;\ntag-format <") + argv[1] +
                             ">;\nroot $r;\n" + argv[2];
    SpeechGrammar grammar;
    grammar.RegisterLoggingCallback(&Record, nullptr);
    if (grammar.LoadGrammarFromBuffer(text.c_str()) & 5)
        return 3;
    g_messages.clear();
    const auto start = std::chrono::steady_clock::now();
    grammar.ParseText(argv[3]);
    const int n = grammar.InterpretParses();
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    std::printf("result %d %ld %zu %ld\n", n, ms, g_messages.size(), PeakKiB());
    for (int i = 0; i < n; ++i)
        std::printf("%s\n", OneLine(grammar.GetInterpretation(i).InterpretationString(0)).c_str());
    for (const std::string& m : g_messages)
        std::printf("%s\n", m.c_str());
    const std::string result_name = std::string(argv[1]) == "tesqoran/1.0" ? "$" : "out";
    const std::string plain = std::string("#ABNF 1.0 UTF-8;\nlanguage en-US;\ntag-format <") + argv[1] +
                              ">;\nroot $r;\n$r = go {!{" + result_name + " = 'ok';}!};\n";
    SpeechGrammar after;
    after.LoadGrammarFromBuffer(plain.c_str());
    after.ParseText("go");
    std::printf("again %s\n", after.InterpretParses() == 1 ? after.GetInterpretation(0).InterpretationString(0) : "-");
    return 0;
}
