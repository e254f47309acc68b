// Writes the bundle's description files from the effect's descriptor, so
// the description cannot drift from the code. With --controls it prints
// each program's control values instead.
//   lv2-describe BUNDLE_FOLDER BINARY_NAME
//   lv2-describe --controls
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "adapter/port_instance.h"
#include "crossfeed/descriptor.h"

using namespace crossfeed_ports;

namespace {

// The preset, group and unit URIs below are all built by appending to this one, so they share the
// plug-in's namespace.
const std::string kUri = crossfeed::kLv2Uri;
const std::string kPresetPrefix = kUri + ":preset:";
const std::string kInputGroup = kUri + ":group:in";
const std::string kOutputGroup = kUri + ":group:out";
// One program as the bundle states it: its name and, in parameter order, the control text for each
// parameter, printed by --controls and written into presets.ttl.
struct Program {
    std::string name;
    std::vector<std::string> controls;  // one a parameter
};

// The shortest decimal text whose float, read by any host, sets exactly
// `value` as a control. It stays within the port's range as a float, which
// is what hosts check.
std::string controlText(std::int32_t parameter, float value) {
    // Tries 1 to 9 decimals of the plain value, for example "%.1f" then "%.2f", and keeps the
    // first text that passes; fewer decimals are tried first, so the shortest passing text wins.
    const double maximum = crossfeed::kParameters[parameter].maximum;
    const float largest = static_cast<float>(maximum);
    const double approximate = crossfeed::plainFromParameter(parameter, value);
    for (int decimals = 1; decimals <= 9; ++decimals) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*f", decimals, approximate);
        const float asFloat = std::strtof(text, nullptr);
        const float viaDouble = static_cast<float>(std::strtod(text, nullptr));
        // A host may read the text straight as a float or as a double narrowed to float, and the
        // two can round differently, so both readings must stay at or under the float maximum and
        // map back to exactly `value`.
        if (asFloat <= largest && viaDouble <= largest && crossfeed::parameterFromControl(parameter, asFloat) == value &&
            crossfeed::parameterFromControl(parameter, viaDouble) == value)
            return text;
    }
    // With no passing text the tool stops, so no description is written with a control that would
    // not restore the parameter.
    std::fprintf(stderr, "lv2-describe: no control value gives the parameter %.9g\n", value);
    std::exit(1);
}

std::vector<Program> programs() {
    std::vector<Program> all;
    // Every preset in table order, each with every parameter, so `controls[parameter]` is valid
    // for each index below kParameterCount.
    for (std::int32_t program = 0; program < crossfeed::kPresetCount; ++program) {
        all.push_back({crossfeed::kPresets[program].name, {}});
        for (std::int32_t parameter = 0; parameter < crossfeed::kParameterCount; ++parameter)
            all.back().controls.push_back(controlText(parameter, crossfeed::presetValue(program, parameter)));
    }
    return all;
}

std::string slugOf(const std::string& name) {
    std::string slug;
    // Letters and digits become lower case and anything else a dash, so "A B" gives "a-b"; names
    // that agree after this give the same preset URI.
    for (char c : name) slug += std::isalnum(static_cast<unsigned char>(c)) ? std::tolower(c) : '-';
    return slug;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Only the quote and the backslash are escaped for the Turtle string.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string node(const std::string& uri) { return "<" + uri + ">"; }

// Written at the head of each of the three files, so each one parses on its own.
const char kPrefixes[] =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";

std::string manifest(const std::vector<Program>& all, const std::string& binary) {
    std::ostringstream out;
    out << kPrefixes;
    // The file names seeAlso points to here must match the ones main writes: crossfeed.ttl and
    // presets.ttl.
    out << node(kUri) << "\n    a lv2:Plugin ;\n    lv2:binary <" << binary << "> ;\n    rdfs:seeAlso <crossfeed.ttl> .\n";
    for (const Program& program : all)
        out << "\n" << node(kPresetPrefix + slugOf(program.name)) << "\n    a pset:Preset ;\n    lv2:appliesTo "
            << node(kUri) << "\n    ; rdfs:seeAlso <presets.ttl> .\n";
    return out.str();
}

// The stereo pair in and out, as one stream each.
std::string groups() {
    std::ostringstream out;
    // The output group names the input group as its source, marking the stereo pair out as the
    // processed stereo pair in.
    out << node(kInputGroup) << "\n    a pg:StereoGroup , pg:InputGroup ;\n    lv2:symbol \"in\" ;\n"
        << "    rdfs:label \"Input\" .\n\n"
        << node(kOutputGroup) << "\n    a pg:StereoGroup , pg:OutputGroup ;\n    lv2:symbol \"out\" ;\n"
        << "    rdfs:label \"Output\" ;\n    pg:source " << node(kInputGroup) << " .\n\n";
    return out.str();
}

// A unit LV2 does not name, as the bundle defines it.
std::string unitNode(const crossfeed::Lv2Unit& unit) { return node(kUri + ":unit:" + unit.id); }

// The units of our own that the controls use.
std::string units() {
    std::ostringstream out;
    for (const crossfeed::ParameterFacts& facts : crossfeed::kParameters) {
        const crossfeed::Lv2Unit& unit = facts.lv2Unit;
        // Standard units are named directly as units:<name> in writeControlPort; only the others
        // need a definition here, with a conversion to frames by framesPerUnit.
        if (unit.standard) continue;
        out << unitNode(unit) << "\n    a units:Unit ;\n    rdfs:label " << quoted(unit.label) << " ;\n"
            << "    units:symbol " << quoted(unit.symbol) << " ;\n    units:render \"%f " << facts.unit << "\" ;\n"
            << "    units:conversion [\n        units:to units:frame ;\n        units:factor " << unit.framesPerUnit
            << "\n    ] .\n\n";
    }
    return out.str();
}

void writeAudioPort(std::ostringstream& out, std::uint32_t index) {
    const PortInfo port = portInfo(index);
    const bool input = port.kind == PortKind::kAudioInput;
    // Only the two left ports get the left designation; every other audio port is designated
    // right.
    const bool left = index == kInLeft || index == kOutLeft;
    out << "        a lv2:AudioPort , lv2:" << (input ? "InputPort" : "OutputPort") << " ;\n        lv2:index "
        << index << " ;\n        lv2:symbol \"" << port.symbol << "\" ;\n        lv2:name \"" << port.name
        << "\" ;\n        pg:group " << node(input ? kInputGroup : kOutputGroup) << " ;\n        lv2:designation pg:"
        << (left ? "left" : "right");
}

void writeControlPort(std::ostringstream& out, std::uint32_t index) {
    const PortInfo port = portInfo(index);
    const std::int32_t parameter = parameterOf(index);
    const crossfeed::ParameterFacts& facts = crossfeed::kParameters[parameter];
    // The default and maximum go through controlText, so they are exactly what the parameter's
    // default and its top of 1.0 read back as; the minimum is written as 0.
    out << "        a lv2:ControlPort , lv2:InputPort ;\n        lv2:index " << index << " ;\n        lv2:symbol \""
        << port.symbol << "\" ;\n        lv2:name \"" << port.name << "\" ;\n        rdfs:comment "
        << quoted(facts.description) << " ;\n        lv2:default "
        << controlText(parameter, crossfeed::defaultValue(parameter)) << " ;\n        lv2:minimum 0 ;\n"
        << "        lv2:maximum " << controlText(parameter, 1.0f) << " ;\n        units:unit "
        << (facts.lv2Unit.standard ? std::string("units:") + facts.lv2Unit.standard : unitNode(facts.lv2Unit));
}

std::string pluginDescription() {
    constexpr crossfeed::Version version = crossfeed::kVersion;
    std::ostringstream out;
    out << kPrefixes << groups() << units();
    out << node(kUri) << "\n    a lv2:Plugin , lv2:" << crossfeed::kLv2Class << " , doap:Project ;\n    doap:name "
        << quoted(crossfeed::kEffectName) << " ;\n    doap:license <" << crossfeed::kLicenceUri
        << "> ;\n    doap:maintainer [ foaf:name " << quoted(crossfeed::kVendorName) << " ] ;\n"
        << "    # LV2 versions are minor.micro, both even for a release: M.m.p is minor 2(10M + m), micro 2p.\n"
        << "    doap:release [ doap:revision " << quoted(crossfeed::versionText(version).text) << " ] ;\n"
        << "    lv2:minorVersion " << crossfeed::lv2MinorVersionOf(version) << " ;\n    lv2:microVersion "
        << crossfeed::lv2MicroVersionOf(version) << " ;\n    rdfs:comment " << quoted(crossfeed::kDescription)
        << " ;\n    lv2:optionalFeature lv2:hardRTCapable ;\n    pg:mainInput " << node(kInputGroup)
        << " ;\n    pg:mainOutput " << node(kOutputGroup) << " ;\n    lv2:port [\n";
    // Ports are written in index order with lv2:index equal to the loop index; each block but the
    // last is followed by "] , [" and the last closes the list with "] .".
    for (std::uint32_t index = 0; index < kPortCount; ++index) {
        if (isControl(index))
            writeControlPort(out, index);
        else
            writeAudioPort(out, index);
        out << (index + 1 < kPortCount ? "\n    ] , [\n" : "\n    ] .\n");
    }
    return out.str();
}

std::string presets(const std::vector<Program>& all) {
    std::ostringstream out;
    out << kPrefixes;
    for (const Program& program : all) {
        out << node(kPresetPrefix + slugOf(program.name)) << "\n    a pset:Preset ;\n    lv2:appliesTo " << node(kUri)
            << "\n    ; rdfs:label " << quoted(program.name) << " ;\n    lv2:port [\n";
        // Every parameter is given by its symbol, with the same text --controls prints for this
        // program.
        for (std::int32_t parameter = 0; parameter < crossfeed::kParameterCount; ++parameter) {
            const char* symbol = crossfeed::kParameters[parameter].symbol;
            out << (parameter ? "    ] , [\n" : "") << "        lv2:symbol \"" << symbol << "\" ;\n        pset:value "
                << program.controls[parameter] << "\n";
        }
        out << "    ] .\n\n";
    }
    return out.str();
}

// The stream is checked after close, so a failure while flushing also counts as not written.
bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (file) return true;
    std::fprintf(stderr, "lv2-describe: cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Program> all = programs();
    // With --controls alone, one line per program: its name, then each control text after a tab.
    if (argc == 2 && std::strcmp(argv[1], "--controls") == 0) {
        for (const Program& program : all) {
            std::printf("%s", program.name.c_str());
            for (const std::string& control : program.controls) std::printf("\t%s", control.c_str());
            std::printf("\n");
        }
        return 0;
    }
    // Any other argument count is a usage error, exit status 2.
    if (argc != 3) {
        std::fprintf(stderr, "usage: lv2-describe BUNDLE_FOLDER BINARY_NAME | --controls\n");
        return 2;
    }
    const std::string folder = argv[1];
    // The writes run in order and stop at the first failure, which gives exit status 1; files
    // written before it stay.
    const bool written = writeFile(folder + "/manifest.ttl", manifest(all, argv[2])) &&
                         writeFile(folder + "/crossfeed.ttl", pluginDescription()) &&
                         writeFile(folder + "/presets.ttl", presets(all));
    return written ? 0 : 1;
}
