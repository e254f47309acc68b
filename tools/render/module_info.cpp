/*
 * Answers what a user asks about the plugin module: where it lies, whether an instance can be
 * rendered with, its programs and parameters, the crossfeed delay and the version texts.
 * openEffect gates every render on the instance's entry and channel counts. programNames,
 * findProgram and applyParameters choose and set what a render plays. listPrograms and
 * printVersion build the --list and --version text and return an exit status. Reading program
 * names makes each program current in turn, so the effect is left on its last program afterwards.
 */
#include "render/module_info.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "crossfeed/descriptor.h"
#include "render/console.h"
#include "render/delay_text.h"
#include "render/paths.h"

namespace {

// Resolves the running executable through /proc/self/exe and keeps everything up to and including
// the last slash, so "/opt/cf/bin/crossfeed-render" gives "/opt/cf/bin/". When the link cannot be
// read it falls back to "./".
std::string selfDirectory() {
    // One byte is held back because readlink does not terminate what it writes; the returned
    // length sizes the string instead.
    std::string self(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0) return "./";
    self.resize(static_cast<std::size_t>(length));
    return self.substr(0, self.rfind('/') + 1);
}

std::string effectText(EffectInstance& effect, std::int32_t opcode) {
    char buffer[256] = {};  // far more than the 32 bytes these texts may take
    effect.dispatch(opcode, 0, 0, buffer);
    // Forces a terminator even if the effect filled the whole buffer without one.
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

std::string counted(int count, const char* what) {
    // Appends "s" for any count but one: 1 gives "1 input", 0 gives "0 outputs".
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

}  // namespace

std::string defaultModulePath() {
    const std::string directory = selfDirectory();
    const std::string beside = directory + "crossfeed.so";
    if (access(beside.c_str(), F_OK) == 0) return beside;
    // Installed, the module sits where Linux VST hosts look for it too.
    const std::string installed = directory + "../lib/lxvst/crossfeed.so";
    if (access(installed.c_str(), F_OK) == 0) return installed;
    // When neither file exists, the path beside the executable is still returned rather than an
    // empty string.
    return beside;
}

EffectInstance openEffect(const PluginModule& module, std::string& error) {
    // instantiateChecked leaves its reason in error when it gives an empty instance, and that
    // empty instance is passed straight back.
    EffectInstance effect(module.instantiateChecked(error));
    if (!effect) return effect;
    // Only the first failing check sets error: the replacing entry first, then exactly two inputs
    // and two outputs.
    if (!effect.hasReplacingEntry())
        error = "the effect has no replacing entry, which this renderer calls";
    else if (effect.inputCount() != 2 || effect.outputCount() != 2)
        error = "the effect has " + counted(effect.inputCount(), "input") + " and " +
                counted(effect.outputCount(), "output") + "; only a stereo effect (2 and 2) can be rendered";
    // A refused instance is closed before it is returned, so the caller gets it together with a
    // non-empty error.
    if (!error.empty()) effect.close();
    return effect;
}

std::vector<std::string> programNames(EffectInstance& effect) {
    std::vector<std::string> names;
    const int count = effect.programCount();
    for (int program = 0; program < count; ++program) {
        // Each program is made current to read its name, so the effect ends on the last program.
        effect.setProgram(program);
        names.push_back(effect.programName());
    }
    return names;
}

int findProgram(const std::string& wanted, const std::vector<std::string>& names, std::string& error) {
    const int count = static_cast<int>(names.size());
    // Text made only of digits is always taken as an index and never as a name, so a program
    // literally named "2" is reachable only by its number.
    if (std::all_of(wanted.begin(), wanted.end(), [](unsigned char c) { return std::isdigit(c); })) {
        // More than nine digits counts as out of range without calling stol, which keeps the
        // conversion within long. With 5 programs, "3" gives 3 and "7" gives the error.
        const long number = wanted.size() > 9 ? count : std::stol(wanted);
        if (number < count) return static_cast<int>(number);
        error = "there is no program " + wanted + " (the module has " + std::to_string(count) + ", from 0)";
        return -1;
    }
    // An exact, case-sensitive match wins first, and the first program of that name is returned.
    for (int i = 0; i < count; ++i)
        if (names[static_cast<std::size_t>(i)] == wanted) return i;
    // Otherwise a case-insensitive match counts only if it is unique: "warm" finds "Warm", but is
    // refused when both "Warm" and "WARM" exist.
    int found = -1;
    for (int i = 0; i < count; ++i) {
        if (lowered(names[static_cast<std::size_t>(i)]) != lowered(wanted)) continue;
        if (found >= 0) {
            error = "'" + wanted + "' matches more than one program";
            return -1;
        }
        found = i;
    }
    if (found < 0) error = "no program is called '" + wanted + "' (see --list)";
    return found;
}

std::int32_t crossDelaySamples(EffectInstance& effect) {
    const char* id = crossfeed::kVstUniqueId;
    // Both the four-character id and the parameter count must match, so the descriptor's tables
    // are applied only to the module they describe.
    if (effect.uniqueId() != fourCharCode(id[0], id[1], id[2], id[3]) ||
        effect.parameterCount() != crossfeed::kParameterCount)
        return -1;
    // The other channel arrives as much later as the effect rings on.
    float values[crossfeed::kParameterCount];
    // Reads the current values, so the result follows any setProgram and setParameter calls made
    // before.
    for (std::int32_t parameter = 0; parameter < crossfeed::kParameterCount; ++parameter)
        values[parameter] = effect.getParameter(parameter);
    return crossfeed::tailSamplesFor(values);
}

void applyParameters(const RenderOptions& options, EffectInstance& effect) {
    // Only parameters given on the command line are set; the rest keep the current program's
    // values.
    for (std::int32_t parameter = 0; parameter < crossfeed::kParameterCount; ++parameter)
        if (options.parameters[parameter]) effect.setParameter(parameter, *options.parameters[parameter]);
}

int listPrograms(EffectInstance& effect) {
    const auto names = programNames(effect);
    const int parameters = effect.parameterCount();
    std::string text;
    char line[512];
    for (std::size_t program = 0; program < names.size(); ++program) {
        // The program is made current first, since names, displays and labels describe the current
        // program.
        effect.setProgram(static_cast<std::int32_t>(program));
        // snprintf cuts a line past 511 characters instead of overrunning the buffer.
        std::snprintf(line, sizeof line, "%zu: %s\n", program, names[program].c_str());
        text += line;
        for (int parameter = 0; parameter < parameters; ++parameter) {
            std::snprintf(line, sizeof line, "    %-12s %-9s %s\n", effect.parameterName(parameter).c_str(),
                          effect.parameterDisplay(parameter).c_str(), effect.parameterLabel(parameter).c_str());
            text += line;
        }
        // The delay shown counts milliseconds at 44.1 kHz, of a ring fraction
        // that processing rounds down: what is heard, beside it.
        const std::int32_t delay = crossDelaySamples(effect);
        // Other modules give -1, and the delay line is left out for them.
        if (delay >= 0) text += "    true delay   " + delayAtCommonRates(delay) + "\n";
    }
    return printOut(text);
}

int printVersion(const PluginModule& module, const std::string& modulePath) {
    std::string error;
    EffectInstance effect(module.instantiateChecked(error));
    if (!effect) return fail(modulePath, error);
    // The vendor version comes back as the dispatch result, cut to 32 bits.
    const auto number = static_cast<std::int32_t>(effect.dispatch(kEffectGetVendorVersion));
    std::string product = effectText(effect, kEffectGetProductString);
    // The effect's name stands in when the product string is empty.
    if (product.empty()) product = effectText(effect, kEffectGetEffectName);
    const std::string vendor = effectText(effect, kEffectGetVendorString);
    crossfeed::Version version{};
    std::string numbered = "unknown";
    // A number the descriptor decodes is shown as text with the raw number in parentheses. Any
    // other non-zero number is shown bare, and zero stays "unknown".
    if (crossfeed::versionOfVendorVersion(number, version))
        numbered = std::string(crossfeed::versionText(version).text) + " (" + std::to_string(number) + ")";
    else if (number != 0)
        numbered = std::to_string(number);
    // Prints the tool's own version, then a line of the form "module PATH: NAME by VENDOR, version
    // TEXT". Without a vendor the " by " is dropped, and an empty name reads "unnamed".
    return printOut(std::string(kTool) + " " + crossfeed::versionText(crossfeed::kVersion).text + "\nmodule " +
                    modulePath + ": " + (product.empty() ? "unnamed" : product) + (vendor.empty() ? "" : " by ") +
                    vendor + ", version " + numbered + "\n");
}
