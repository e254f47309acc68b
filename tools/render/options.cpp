/*
 * Turns argv into a RenderOptions and checks that what was typed fits exactly one mode.
 * readArguments drives getopt_long over a table of fixed options plus one long option per
 * crossfeed parameter. It hands each option to applyOption, which records render-only options in a
 * Given beside the positional words and passes numbers to applyNumber. parseOptions then counts
 * the query modes and applies checkQueryMode or checkRenderMode, which either fill in inputs and
 * output or name the first stray word. Parsing stops at the first mistake with one message.
 */
#include "render/options.h"

#include "crossfeed/descriptor.h"
#include "render/delay_text.h"

#include <getopt.h>

#include <cmath>
#include <cstdlib>

namespace {

// Plain decimal only: no sign, exponent, hexadecimal, "inf" or "nan".
bool parseNumber(const std::string& text, double& value) {
    // Accepts digits with at most one decimal point anywhere: "12", ".5" and "5." pass, "." fails
    // for want of a digit, and "1.2.3" fails at the second point.
    bool digits = false, point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // The 40-character cap keeps the text short, and with no sign allowed the value is never
    // negative.
    if (!digits || text.size() > 40) return false;
    value = std::strtod(text.c_str(), nullptr);
    return std::isfinite(value);
}

bool parseWhole(const std::string& text, long& value) {
    // At most nine digits keeps the value below 1e9, so strtol cannot overflow and the callers'
    // range checks see the exact number; empty text is refused.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    return true;
}

// Short options use their own letters as keys. Long-only keys start at 256, above every character,
// so they never collide with a letter or with the '?' and ':' that getopt_long returns.
enum Key : int {
    kHelp = 'h',
    kForce = 'f',
    kDirectory = 'o',
    kJobs = 'j',
    kVersion = 256,
    kList,
    kModule,
    kResponse,
    kProgram,
    kBlock,
    kBits,
    kQuality,
    kType,
    kDither,
    kKeepPartial,
    kFirstParameter,  // then one key for each parameter's option
};

std::vector<option> longOptions() {
    std::vector<option> options = {
        {"help", no_argument, nullptr, kHelp},          {"version", no_argument, nullptr, kVersion},
        {"force", no_argument, nullptr, kForce},        {"list", no_argument, nullptr, kList},
        {"module", required_argument, nullptr, kModule}, {"response", required_argument, nullptr, kResponse},
        {"program", required_argument, nullptr, kProgram},
    };
    // Each parameter's long option is named by its descriptor symbol and keyed kFirstParameter
    // plus its index, which applyNumber turns back into the index.
    for (std::int32_t parameter = 0; parameter < crossfeed::kParameterCount; ++parameter)
        options.push_back({crossfeed::kParameters[parameter].symbol, required_argument, nullptr,
                           kFirstParameter + parameter});
    // The all-null last entry is the terminator getopt_long needs to find the table's end.
    options.insert(options.end(), {
        {"block", required_argument, nullptr, kBlock},
        {"bits", required_argument, nullptr, kBits},    {"quality", required_argument, nullptr, kQuality},
        {"type", required_argument, nullptr, kType},    {"output-dir", required_argument, nullptr, kDirectory},
        {"jobs", required_argument, nullptr, kJobs},    {"dither", no_argument, nullptr, kDither},
        {"keep-partial", no_argument, nullptr, kKeepPartial}, {nullptr, 0, nullptr, 0},
    });
    return options;
}
const std::vector<option> kLongOptions = longOptions();

// The leading colon makes getopt_long answer ':' rather than '?' for a missing value, so refusal
// can tell the two apart. h and f take nothing; o and j take a value.
constexpr char kShortOptions[] = ":hfo:j:";

// What the command line said, before the mode's rules are applied.
struct Given {
    std::vector<std::string> positional;
    std::vector<std::string> renderOnly;  // options only a render uses, as given
    bool force = false;
};

// The long name, as messages give it whichever form was typed.
std::string nameOf(int key) {
    // The terminator's null name is skipped, and a key with no long option gives an empty string;
    // -j is thus recorded as "--jobs".
    for (const option& entry : kLongOptions)
        if (entry.name && entry.val == key) return std::string("--") + entry.name;
    return {};
}

bool needText(const std::string& typed, const std::string& value, const char* what, std::string& error) {
    // An empty value comes from a form such as "--module=" with nothing after the equals sign.
    if (!value.empty()) return true;
    error = typed + " needs " + what;
    return false;
}

// Options with numbers in them; false with the reason in `error`.
bool applyNumber(int key, const std::string& typed, const std::string& value, RenderOptions& options,
                 std::string& error) {
    double number = 0.0;
    long whole = 0;
    // Every key from kFirstParameter up belongs to a parameter, so subtraction recovers its index.
    if (key >= kFirstParameter) {
        const std::int32_t parameter = key - kFirstParameter;
        // The number is checked in the parameter's plain units, stored after parameterFromPlain
        // converts it, and its typed text is kept.
        if (!parseNumber(value, number) || !crossfeed::plainInRange(parameter, number)) {
            error = typed + " '" + value + "' is not a " + crossfeed::kParameters[parameter].option.noun + " from " +
                    plainRange(parameter);
            return false;
        }
        options.parameters[parameter] = crossfeed::parameterFromPlain(parameter, number);
        options.parameterTexts[parameter] = value;
        return true;
    }
    switch (key) {
    case kBlock:
        // "--block 0" and any count above kMaxBlock are refused, as is any text that is not whole
        // digits.
        if (!parseWhole(value, whole) || whole < 1 || whole > kMaxBlock) {
            error = "--block '" + value + "' is not a frame count from 1 to " + std::to_string(kMaxBlock);
            return false;
        }
        options.block = static_cast<int>(whole);
        return true;
    case kQuality:
        // parseNumber already rules out a sign, so only the upper bound of 10 needs checking.
        if (!parseNumber(value, number) || number > 10.0) {
            error = "--quality '" + value + "' is not a number from 0 to 10";
            return false;
        }
        options.quality = number;
        return true;
    // Only --jobs or -j reach this branch, because every other key is handled earlier. The message
    // repeats whichever form was typed.
    default:  // kJobs
        if (!parseWhole(value, whole) || whole < 1 || whole > kMaxJobs) {
            error = typed + " '" + value + "' is not a count from 1 to " + std::to_string(kMaxJobs);
            return false;
        }
        options.jobs = static_cast<int>(whole);
        return true;
    }
}

bool applyOption(int key, const std::string& typed, const std::string& value, RenderOptions& options, Given& given,
                 std::string& error) {
    // Options every mode may use return here, before anything is recorded as render-only.
    switch (key) {
    case kHelp: options.help = true; return true;
    case kVersion: options.version = true; return true;
    case kForce: options.force = given.force = true; return true;
    case kList: options.list = true; return true;
    // The value is stored before needText checks it, but an empty value still ends parsing with an
    // error.
    case kModule: options.module = value; return needText(typed, value, "a path", error);
    case kResponse: options.response = value; return needText(typed, value, "a file name", error);
    case kDirectory: options.directory = value; return needText(typed, value, "a directory", error);
    default: break;
    }
    // Every remaining option only a render uses; recording it lets checkQueryMode refuse it in a
    // query mode.
    given.renderOnly.push_back(nameOf(key));
    switch (key) {
    case kProgram: options.program = value; return needText(typed, value, "a number or a name", error);
    case kBits:
        if (value != "16" && value != "24" && value != "32" && value != "float") {
            error = "--bits '" + value + "' is not 16, 24, 32 or float";
            return false;
        }
        options.bits = value;
        return true;
    case kType:
        // A leading dot is dropped, so "--type .flac" and "--type flac" both store "flac".
        options.type = !value.empty() && value[0] == '.' ? value.substr(1) : value;
        return needText(typed, value, "an extension", error);
    case kDither: options.dither = true; return true;
    case kKeepPartial: options.keepPartial = true; return true;
    default: return applyNumber(key, typed, value, options, error);
    }
}

// The word on the command line that getopt_long has just read.
std::string wordRead(char** argv, int index, bool separateValue) {
    // After getopt_long, optind points past what it consumed. The option word is one back, or two
    // back when its value was a separate word, as in "--block 512".
    const std::string word = argv[optind - (separateValue ? 2 : 1)];
    // For a long option the text from '=' on is cut, so "--block=512" gives "--block".
    return index >= 0 ? word.substr(0, word.find('=')) : word;
}

std::string refusal(int key, char** argv) {
    const std::string word = wordRead(argv, -1, false);
    // ':' means a required value was missing; the other branches sort out the '?' cases.
    if (key == ':') return word + " needs a value";
    // A non-zero optopt with a "--" word is a long option given a value it does not take, such as
    // "--help=x". A non-zero optopt otherwise names an unknown short letter, and zero an unknown
    // long name.
    if (optopt != 0 && word.rfind("--", 0) == 0) return word.substr(0, word.find('=')) + " takes no value";
    if (optopt != 0) return "unknown option '-" + std::string(1, char(optopt)) + "' (see --help)";
    return "unknown option '" + word.substr(0, word.find('=')) + "' (see --help)";
}

// Reads every option and positional word; false on the first mistake.
bool readArguments(int argc, char** argv, RenderOptions& options, Given& given, std::string& error) {
    opterr = 0;  // our own messages
    optind = 0;  // a fresh scan, also for a second call
    for (;;) {
        int index = -1;
        const int key = getopt_long(argc, argv, kShortOptions, kLongOptions.data(), &index);
        if (key == -1) break;
        if (key == '?' || key == ':') {
            error = refusal(key, argv);
            return false;
        }
        // optarg equal to argv[optind - 1] means the value was its own word. Otherwise the value
        // was attached, or there was none.
        const std::string typed = wordRead(argv, index, optarg && optarg == argv[optind - 1]);
        // Whole names only: an abbreviation could come to mean another option.
        if (index >= 0 && typed != std::string("--") + kLongOptions[index].name) {
            // "--prog=1", for example, is matched to --program by getopt_long but refused here,
            // because the typed word is not the full name.
            error = "unknown option '" + typed + "' (see --help)";
            return false;
        }
        if (!applyOption(key, typed, optarg ? optarg : "", options, given, error)) return false;
    }
    // getopt_long moves non-option words behind the options, so everything from optind on is
    // positional, including words after "--".
    for (int i = optind; i < argc; ++i) given.positional.push_back(argv[i]);
    return true;
}

// --version, --list and --response take nothing a render uses.
bool checkQueryMode(const char* mode, const RenderOptions& options, const Given& given, std::string& error) {
    // The first problem found is reported, in this order: a render-only option, -o, --force
    // outside --response, then any positional word.
    if (!given.renderOnly.empty()) error = given.renderOnly.front() + " is not used with " + mode;
    else if (!options.directory.empty()) error = std::string("-o is not used with ") + mode;
    else if (given.force && options.response.empty()) error = std::string("--force is not used with ") + mode;
    else if (!given.positional.empty()) error = std::string(mode) + " takes no INPUT or OUTPUT";
    return error.empty();
}

bool checkRenderMode(RenderOptions& options, const Given& given, std::string& error) {
    const auto& positional = given.positional;
    // With -o DIR every positional word is an input, at least one is required, and "-" is refused.
    if (!options.directory.empty()) {
        if (positional.empty()) error = "-o DIR needs at least one INPUT";
        for (const auto& input : positional)
            if (input == "-") error = "-o DIR cannot read standard input";
        options.inputs = positional;
        return error.empty();
    }
    // Without -o exactly INPUT and OUTPUT are needed. A non-zero jobs count means --jobs was
    // given, since it accepts only 1 and up. --type is refused unless OUTPUT is "-".
    if (positional.size() != 2) error = "needs INPUT and OUTPUT (see --help)";
    else if (options.jobs) error = "--jobs is used only with -o DIR";
    else if (!options.type.empty() && positional[1] != "-")
        error = "--type is used only with - as OUTPUT or with -o DIR; OUTPUT's extension names its format";
    if (!error.empty()) return false;
    options.inputs = {positional[0]};
    options.output = positional[1];
    return true;
}

}  // namespace

bool parseOptions(int argc, char** argv, RenderOptions& options, std::string& error) {
    Given given;
    if (!readArguments(argc, argv, options, given, error)) return false;
    // --help returns before any mode check, so it succeeds alongside any other options that
    // parsed.
    if (options.help) return true;
    // Exactly one mode; an option the mode does not use is a mistake.
    const int modes = int(options.version) + int(options.list) + int(!options.response.empty());
    // Each query mode given adds one to the count; zero means a render.
    if (modes > 1) {
        error = "--version, --list and --response cannot be combined";
        return false;
    }
    if (modes == 1) {
        const char* mode = options.version ? "--version" : options.list ? "--list" : "--response";
        return checkQueryMode(mode, options, given, error);
    }
    return checkRenderMode(options, given, error);
}
