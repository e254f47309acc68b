/*
 * Builds the help text the renderer prints. The fixed usage lines are joined to one generated line
 * per crossfeed parameter, so adding a parameter to the module's table changes the help without
 * editing here. The limits for --jobs and --block, and the default block size, are read from the
 * render options, so the text keeps up with them.
 */
#include <algorithm>

#include "crossfeed/descriptor.h"
#include "render/delay_text.h"
#include "render/options.h"

namespace {

// Each parameter's option, its description in the column the others use.
std::string parameterOptions() {
    // Each parameter's symbol, argument, summary and range come from the module's parameter table,
    // in table order.
    std::string text;
    for (std::int32_t parameter = 0; parameter < crossfeed::kParameterCount; ++parameter) {
        const crossfeed::OptionText& option = crossfeed::kParameters[parameter].option;
        std::string name = std::string("  --") + crossfeed::kParameters[parameter].symbol + " " + option.argument;
        // Pads the option to a 20-character column, or adds one space if it is longer. For
        // example, an 11-character "  --name X" gets 9 spaces, so its summary starts where the
        // others do.
        name.resize(std::max<std::size_t>(name.size() + 1, 20), ' ');
        // Ring delays get a second line, indented to the same 20 columns, because their values are
        // in samples. Every other parameter's line ends with ", on top of the program".
        text += name + option.summary + ", " + plainRange(parameter) +
                (crossfeed::isRingDelay(parameter) ? "\n                    (in samples: it scales by 44100 / rate)\n"
                                                   : ", on top of the program\n");
    }
    return text;
}

}  // namespace

std::string usageText() {
    // Starting from an empty std::string makes every + that follows an append to a string. That
    // lets the literals sit beside parameterOptions() and the std::to_string values.
    return std::string() +
    "Usage: crossfeed-render [options] INPUT OUTPUT\n"
    "       crossfeed-render [options] -o DIR INPUT...\n"
    "       crossfeed-render [--module PATH] --list\n"
    "       crossfeed-render [--module PATH] [--force] --response FILE.csv\n"
    "       crossfeed-render [--module PATH] --version\n"
    "\n"
    "Crossfeeds audio files for headphones through the crossfeed module, loaded\n"
    "through its exported `main` as a plug-in host loads it. INPUT is any file\n"
    "libsndfile reads (WAV, FLAC, Ogg, MP3...), or - for standard input. OUTPUT's\n"
    "extension names its format; - writes standard output, in the input's format\n"
    "unless --type names another.\n"
    "\n"
    "Options:\n"
    "  --program N|NAME  program number (from 0) or name as --list shows it\n"
    "                    (default: the first)\n" +
    parameterOptions() +
    "  --bits 16|24|32|float  sample format of uncompressed or FLAC output\n"
    "  --dither          triangular dither before rounding to 16 bits or fewer\n"
    "  --quality Q       lossy output (MP3, Vorbis, Opus): 0 (smallest) to 10\n"
    "                    (best)\n"
    "  --type EXT        format of standard output, or of the files -o writes\n"
    "  -o DIR            render every INPUT into DIR under its own name\n"
    "  --jobs N          files rendered at once with -o, 1 to " + std::to_string(kMaxJobs) +
           " (default: the\n"
    "                    cores)\n"
    "  --block N         frames per processing call, 1 to " + std::to_string(kMaxBlock) + " (default " +
           std::to_string(RenderOptions{}.block) + ")\n"
    "  --force           replace an existing OUTPUT\n"
    "  --keep-partial    keep what was rendered of an input that ends early\n"
    "  --module PATH     module to load (default: crossfeed.so beside this program,\n"
    "                    else ../lib/lxvst/crossfeed.so)\n"
    "  --list            print the programs as the module reports them, and the\n"
    "                    delay heard at 44.1 and 48 kHz\n"
    "  --response FILE   measure each program at 44.1 and 48 kHz into a CSV file\n"
    "                    (- for standard output)\n"
    "  --version         print this tool's and the module's versions\n"
    "  --help            print this text\n"
    "\n"
    "Exit status: 0 when everything was rendered, 1 when anything failed, 130\n"
    "when interrupted, 128+N when ended by signal N.\n"
    "Formats, tags, safe writing and messages: man crossfeed-render\n";
}
