// crossfeed-render: a command-line plug-in host that crossfeeds audio files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "crossfeed/descriptor.h"
#include "loader/plugin_host.h"
#include "render/console.h"
#include "render/module_info.h"
#include "render/options.h"
#include "render/paths.h"
#include "render/render.h"
#include "render/response.h"
#include "render/signal_cleanup.h"
#include "render/sink.h"

namespace {

// The program every file gets, and what its tags say; 1 on failure.
int planSettings(const RenderOptions& options, const PluginModule& module, const std::string& modulePath,
                 Settings& settings) {
    // Each failure goes out through fail() with the module's path or the option at fault; the
    // comment above has the function return 1 then, and 0 once every field of `settings` is filled
    // in.
    std::string error;
    EffectInstance effect(openEffect(module, error));
    if (!effect) return fail(modulePath, error);
    const auto names = programNames(effect);
    // A named program is looked up among the module's own program names; a negative index means it
    // was not found, and `error` says why.
    if (!options.program.empty()) {
        settings.program = findProgram(options.program, names, error);
        if (settings.program < 0) return fail("--program", error);
    }
    // With no program asked for, or a negative one left in `settings`, program 0 is used; a name
    // list shorter than the index gives "?".
    const std::size_t program = std::size_t(std::max(settings.program, 0));
    settings.programName = program < names.size() ? names[program] : "?";
    // The program is set before the parameters are applied, so each option typed changes its value
    // on top of the program instead of being reset by it.
    effect.setProgram(std::int32_t(program));
    applyParameters(options, effect);
    // Each parameter given on the command line adds ", symbol text unit" to the note, with the
    // text exactly as typed.
    for (std::int32_t parameter = 0; parameter < crossfeed::kParameterCount; ++parameter) {
        // The note states the delay heard in samples, not as typed.
        if (options.parameters[parameter] && !crossfeed::isRingDelay(parameter))
            settings.changes += std::string(", ") + crossfeed::kParameters[parameter].symbol + " " +
                                options.parameterTexts[parameter] + " " + crossfeed::kParameters[parameter].unit;
    }
    // The delay is shown only when crossDelaySamples gives a count of 0 or more; each ring-delay
    // parameter then overwrites delayShown, so the last one in order is the one kept.
    settings.delaySamples = crossDelaySamples(effect);
    if (settings.delaySamples >= 0) {
        for (std::int32_t parameter = 0; parameter < crossfeed::kParameterCount; ++parameter)
            if (crossfeed::isRingDelay(parameter)) settings.delayShown = effect.parameterDisplay(parameter);
    }
    // Leading spaces of the module's display text are stripped; a text of only spaces becomes "",
    // as find_first_not_of gives npos and erase(0, npos) clears it all.
    settings.delayShown.erase(0, settings.delayShown.find_first_not_of(' '));
    return 0;
}

// A closed standard descriptor would be the number of the next file opened,
// and be taken for it (standard output for the input file, say). /dev/null
// holds its place; a closed standard output stays one that cannot be written.
void holdClosedStandardDescriptors() {
    // This is tested before the loop, which puts /dev/null in a closed standard output's place.
    const bool outputClosed = fcntl(STDOUT_FILENO, F_GETFD) < 0;
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0) continue;
        // open() takes the lowest free number; with the lower ones already held, that is this
        // descriptor, and nothing needs moving.
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0 && null != descriptor) {
            dup2(null, descriptor);
            close(null);
        }
    }
    if (outputClosed) keepStandardOutput(-1);
}

}  // namespace

int main(int argc, char** argv) {
    // This runs first, before anything opens a file that could land on 0, 1 or 2.
    holdClosedStandardDescriptors();
    rememberProgramPath(argc > 0 ? argv[0] : nullptr);
    Console::get().catchLibraryLines();
    RenderOptions options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        Console::get().message(error);
        return 1;
    }
    // Help needs no module, so it is answered before one is loaded.
    if (options.help) return printOut(usageText());
    watchSignals();
    const std::string modulePath = options.module.empty() ? defaultModulePath() : options.module;
    auto module = PluginModule::load(modulePath, error);
    if (!module) return fail(modulePath, "cannot load the module: " + error);

    // Version, list and response each need the loaded module but no render settings, so they
    // return before any are planned.
    if (options.version) return printVersion(*module, modulePath);
    if (options.list) {
        EffectInstance effect(module->instantiateChecked(error));
        if (!effect) return fail(modulePath, error);
        return listPrograms(effect);
    }
    if (!options.response.empty()) return writeResponse(options, *module, modulePath);

    Settings settings;
    // The settings are planned once, and every file rendered, alone or from a folder, gets the
    // same program and parameters.
    if (planSettings(options, *module, modulePath, settings) != 0) return 1;
    if (!options.directory.empty()) return renderFolder(options, *module, modulePath, settings);
    return renderFile(options, *module, modulePath, settings, options.inputs[0], options.output);
}
