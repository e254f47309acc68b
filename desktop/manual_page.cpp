// Writes the command's manual page from its template, with the version,
// settings and programs of this build:  desktop_manual TEMPLATE PAGE
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "settings.h"

namespace {

// Builds one roff .TP entry per parameter: bold symbol, optional italic VALUE, then its
// description and range.
std::string settings() {
    std::string text;
    for (int parameter = 0; parameter < desktop::kParameterCount; ++parameter) {
        const crossfeed::ParameterFacts& facts = crossfeed::kParameters[parameter];
        text += ".TP\n\\fB" + std::string(facts.symbol) + "\\fR [\\fIVALUE\\fR]\n" + facts.description +
                "\nFrom " + desktop::rangeText(parameter) + "; without a value, the value now.\n";
    }
    return text;
}

// Builds one entry per program: bold number and name, then each parameter's symbol, value and
// unit, separated by commas.
std::string programs() {
    std::string text;
    for (int program = 0; program < crossfeed::kPresetCount; ++program) {
        text += ".TP\n\\fB" + std::to_string(program) + " " + crossfeed::kPresets[program].name + "\\fR\n";
        for (int parameter = 0; parameter < desktop::kParameterCount; ++parameter)
            text += std::string(parameter ? ", " : "") + crossfeed::kParameters[parameter].symbol + " " +
                    desktop::floatText(desktop::programControl(program, parameter)) + " " +
                    crossfeed::kParameters[parameter].unit;
        text += "\n";
    }
    return text;
}

}  // namespace

// Exits with 2 on wrong usage, and with 1 on an incomplete template or a failed write.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: desktop_manual TEMPLATE PAGE\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream read;
    read << in.rdbuf();
    std::string page = read.str();
    const std::pair<const char*, std::string> fillings[] = {
        {"@VERSION@", crossfeed::versionText(crossfeed::kVersion).text},
        {"@SETTINGS@", settings()},
        {"@PROGRAMS@", programs()},
    };
    for (const auto& [key, value] : fillings)
        for (std::size_t at; (at = page.find(key)) != std::string::npos;) page.replace(at, std::string(key).size(), value);
    // Any '@' left after filling counts as incomplete, including one inside a filling; a template
    // that could not be read also ends here, before the page is written.
    if (!in || page.find('@') != std::string::npos) {
        std::fprintf(stderr, "desktop_manual: %s is not a complete template\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << page;
    out.close();
    // Closing first lets the status also catch errors that appear when the page is flushed.
    return out ? 0 : 1;
}
