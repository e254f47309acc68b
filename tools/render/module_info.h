// What the module tells a user: where it is, its programs, its version.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader/plugin_host.h"
#include "render/options.h"

// Beside the program in dist/, under ../lib/lxvst/ once installed.
std::string defaultModulePath();

// An effect of `module` that the renderer can drive: a sound record, two
// inputs and two outputs, and a replacing entry. Empty, with the reason in
// `error`, otherwise.
EffectInstance openEffect(const PluginModule& module, std::string& error);

std::vector<std::string> programNames(EffectInstance& effect);
// -1 with a reason when `wanted` names no program.
int findProgram(const std::string& wanted, const std::vector<std::string>& names, std::string& error);

// The samples by which the crossfeed delays the other channel as `effect`
// is set now; -1 when `effect` is another module's, whose parameters the
// crossfeed's descriptor does not describe.
std::int32_t crossDelaySamples(EffectInstance& effect);

// Sets the parameters the command line gives, over the program's.
void applyParameters(const RenderOptions& options, EffectInstance& effect);

// The --list and --version modes; each gives the exit status.
int listPrograms(EffectInstance& effect);
int printVersion(const PluginModule& module, const std::string& modulePath);
