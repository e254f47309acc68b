// What each port-based and CLAP interface tells a host about the
// parameters, written out and compared with the listing in tests/data:
// the LADSPA ports, the LV2 bundle's description files (version lines
// left out) and the CLAP parameters with their texts and the values typed
// texts read as. Any change to a name, range, default, unit or text shows.
//   interface_listing LADSPA_FILE LV2_BUNDLE CLAP_FILE EXPECTED [ACTUAL_OUT]
#include <dlfcn.h>
#include <ladspa.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "clap/clap_host.h"

namespace {

// %.17g prints enough digits to give the same double back, and the hex of its 64 bits shows what
// digits can hide, such as -0 against 0 or a NaN's payload: 1.0 gives 1 (3ff0000000000000).
std::string number(double value) {
    char text[64];
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::snprintf(text, sizeof text, "%.17g (%016" PRIx64 ")", value, bits);
    return text;
}

bool listLadspa(const char* path, std::ostringstream& out) {
    // RTLD_NOW resolves every symbol at load, so a library with an unresolved symbol fails here.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    const auto entry = library ? reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(library, "ladspa_descriptor"))
                               : nullptr;
    // Only the library's first descriptor, index 0, is listed; a missing library, entry point or
    // descriptor makes the listing fail.
    const LADSPA_Descriptor* d = entry ? entry(0) : nullptr;
    if (!d) return false;
    out << "LADSPA " << d->UniqueID << " " << d->Label << " \"" << d->Name << "\" properties " << d->Properties
        << " ports " << d->PortCount << "\n";
    for (unsigned long port = 0; port < d->PortCount; ++port) {
        const LADSPA_PortRangeHint& hint = d->PortRangeHints[port];
        out << "  port " << port << " descriptor " << d->PortDescriptors[port] << " \"" << d->PortNames[port]
            << "\" hints " << hint.HintDescriptor << " from " << number(hint.LowerBound) << " to "
            << number(hint.UpperBound) << "\n";
    }
    // The library is closed only after the last read of the descriptor, whose strings live in it.
    dlclose(library);
    return true;
}

bool listFile(const std::string& path, std::ostringstream& out) {
    std::ifstream file(path);
    if (!file) return false;
    // The name after the last slash; a path with no slash gives rfind npos, and npos + 1 is 0, the
    // whole path.
    out << "LV2 " << path.substr(path.rfind('/') + 1) << "\n";
    for (std::string line; std::getline(file, line);) {
        const bool version = line.find("doap:revision") != std::string::npos ||
                             line.find("lv2:minorVersion") != std::string::npos ||
                             line.find("lv2:microVersion") != std::string::npos;
        // A version line is kept as a placeholder, so the lines after it keep their numbers.
        out << "  " << (version ? "(version)" : line) << "\n";
    }
    return true;
}

bool listClap(const char* path, std::ostringstream& out) {
    std::string error;
    const std::unique_ptr<ClapLibrary> library = ClapLibrary::load(path, error);
    if (!library) return false;
    TestHost host;
    ClapInstance instance(*library, host);
    if (!instance) return false;
    const clap_plugin_params_t& params = instance.params();
    const std::uint32_t count = params.count(instance.plugin());
    out << "CLAP parameters " << count << "\n";
    for (std::uint32_t index = 0; index < count; ++index) {
        clap_param_info_t info;
        // A parameter whose info cannot be read fails the whole listing.
        if (!params.get_info(instance.plugin(), index, &info)) return false;
        out << "  " << info.id << " \"" << info.name << "\" \"" << info.module << "\" flags " << info.flags << " from "
            << number(info.min_value) << " to " << number(info.max_value) << " default "
            << number(info.default_value) << " value " << number(instance.value(info.id)) << "\n";
        // Values outside the sweep: negative, NaN, infinite, tiny, and just above the maximum.
        const double specials[] = {-1.0, NAN, INFINITY, 1e-300, info.max_value * 1.0000001};
        for (int step = 0; step <= 105; ++step) {
            // Steps 0 to 100 sweep from 0 to the maximum in hundredths, from 0 and not from
            // min_value: with a maximum of 100, step 50 is 50. Steps 101 to 105 take the specials
            // in order.
            const double value = step <= 100 ? info.max_value * step / 100.0 : specials[step - 101];
            // The call's result is not checked; a refused value that writes nothing still shows
            // the preset text.
            char text[64] = "(refused)";
            params.value_to_text(instance.plugin(), info.id, value, text, sizeof text);
            out << "    " << number(value) << " shows \"" << text << "\"\n";
        }
        for (const char* typed : {"0", "1", "2 ms", "30", "45.5 %", "99.99999", "100", "11.60998", "11.60997",
                                  "2.089796", "1.625396", ".5", "abc", "-1", "200"}) {
            double value = -1.0;
            const bool read = params.text_to_value(instance.plugin(), info.id, typed, &value);
            out << "    \"" << typed << "\" " << (read ? "reads " + number(value) : std::string("refused")) << "\n";
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: interface_listing LADSPA_FILE LV2_BUNDLE CLAP_FILE EXPECTED [ACTUAL_OUT]\n");
        return 2;
    }
    std::ostringstream listing;
    const std::string bundle = argv[2];
    if (!listLadspa(argv[1], listing) || !listFile(bundle + "/manifest.ttl", listing) ||
        !listFile(bundle + "/crossfeed.ttl", listing) || !listFile(bundle + "/presets.ttl", listing) ||
        !listClap(argv[3], listing)) {
        std::fprintf(stderr, "interface_listing: a plug-in could not be read\n");
        return 1;
    }
    // The actual listing is written before the comparison, whether or not it matches.
    if (argc == 6) std::ofstream(argv[5]) << listing.str();
    std::ifstream expectedFile(argv[4]);
    std::stringstream expected;
    expected << expectedFile.rdbuf();
    // The listings must match byte for byte.
    if (expected.str() == listing.str()) return 0;
    // The first line that differs, to start looking from.
    std::istringstream want(expected.str()), got(listing.str());
    std::string wanted, gotten;
    // Both listings are read a line at a time in step; the first line that differs is shown, (end)
    // standing for a listing that ran out.
    for (int line = 1;; ++line) {
        const bool more = static_cast<bool>(std::getline(want, wanted));
        const bool moreGot = static_cast<bool>(std::getline(got, gotten));
        if (!more && !moreGot) break;
        if (!more || !moreGot || wanted != gotten) {
            std::fprintf(stderr, "line %d differs:\n  expected: %s\n  actual:   %s\n", line,
                         more ? wanted.c_str() : "(end)", moreGot ? gotten.c_str() : "(end)");
            break;
        }
    }
    return 1;
}
