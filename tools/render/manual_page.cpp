// Writes the renderer's manual page from its template, with the version,
// ranges and programs of this build:  manual_page TEMPLATE PAGE
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "crossfeed/descriptor.h"
#include "loader/plugin_host.h"
#include "render/delay_text.h"
#include "render/options.h"

namespace {

// Each program as --list shows it, as a tagged paragraph.
std::string programs() {
    using namespace crossfeed;
    // For each preset this writes a ".TP" line with "index: name" in bold, then its parameter
    // values with their labels joined by ", ", then the true delay those values give.
    std::string text;
    for (std::int32_t i = 0; i < kPresetCount; ++i) {
        text += ".TP\n\\fB" + std::to_string(i) + ": " + kPresets[i].name + "\\fR\n";
        // The values are kept so that the whole set can go to tailSamplesFor once the line is
        // written.
        float values[kParameterCount];
        for (std::int32_t parameter = 0; parameter < kParameterCount; ++parameter) {
            values[parameter] = presetValue(i, parameter);
            text += (parameter ? ", " : "") + shownText(parameter, values[parameter]) + " " +
                    kParameters[parameter].vstLabel;
        }
        text += "; true delay " + delayAtCommonRates(tailSamplesFor(values)) + ".\n";
    }
    return text;
}

// Roff takes a hyphen for a hyphen, and a minus for what is typed.
std::string typedText(const std::string& text) {
    std::string escaped;
    // For example "--x" becomes "\-\-x", which roff prints as minus signs that can be typed and
    // copied.
    for (char c : text) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    return escaped;
}

// Each parameter's option, as a tagged paragraph.
std::string parameterOptions() {
    using namespace crossfeed;
    std::string text;
    for (std::int32_t parameter = 0; parameter < kParameterCount; ++parameter) {
        const OptionText& option = kParameters[parameter].option;
        std::string summary = option.summary;
        // The cast to unsigned char keeps std::toupper from being given a negative char.
        if (!summary.empty()) summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
        // Each entry is "--symbol" in bold and its argument in italics, then the summary and the
        // parameter's range.
        text += ".TP\n\\fB" + typedText(std::string("--") + kParameters[parameter].symbol) + "\\fR \\fI" +
                option.argument + "\\fR\n" + summary + " from " + plainRange(parameter);
        text += isRingDelay(parameter)
                    ? ": the module's delay is a number of\n"
                      "samples, shown as milliseconds at 44.1 kHz, so at other sample rates it\n"
                      "scales by 44100 / rate.\n"
                      "The samples and the milliseconds heard are given by \\fB\\-\\-list\\fR, in\n"
                      "each output's encoder tag, and on standard error for a file at a rate other\n"
                      "than 44.1 kHz (see \\fBPROGRAMS\\fR).\n"
                    : ", on top of the program.\n";
    }
    // Each paragraph ends in '\n'; only the last one's is dropped, since the template's own line
    // break follows the key.
    text.pop_back();  // the template's line ends it
    return text;
}

struct Filling {
    const char* key;
    std::string text;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: manual_page TEMPLATE PAGE\n");
        return 2;
    }
    // The whole template is read at once; a template that cannot be opened leaves `in` failed,
    // which the check below reports.
    std::ifstream in(argv[1]);
    std::stringstream read;
    read << in.rdbuf();
    std::string page = read.str();
    const Filling fillings[] = {
        {"@VERSION@", crossfeed::versionText(crossfeed::kVersion).text},
        {"@PARAMETER_OPTIONS@", parameterOptions()},
        {"@BLOCK_MAX@", std::to_string(kMaxBlock)},
        {"@BLOCK_DEFAULT@", std::to_string(RenderOptions{}.block)},
        {"@JOBS_MAX@", std::to_string(kMaxJobs)},
        {"@MOST_PROGRAMS@", std::to_string(kMostPrograms)},
        {"@MOST_PARAMETERS@", std::to_string(kMostParameters)},
        {"@MOST_CHANNELS@", std::to_string(kMostChannels)},
        {"@PROGRAMS@", programs()},
    };
    // Every occurrence of each key is replaced, searching from the start of the page again after
    // each replacement.
    for (const Filling& filling : fillings)
        for (std::size_t at; (at = page.find(filling.key)) != std::string::npos;)
            page.replace(at, std::string(filling.key).size(), filling.text);
    // An '@' left after filling means a key that nothing here fills, or a filling whose text holds
    // '@'; either way the page is not written and 1 is returned.
    if (!in || page.find('@') != std::string::npos) {
        std::fprintf(stderr, "manual_page: %s cannot be read, or holds a key not filled in\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2]);
    out << page;
    // good() turns false if the page could not be opened for writing or written, and either case
    // gives 1.
    return out.good() ? 0 : 1;
}
