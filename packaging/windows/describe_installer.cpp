// Writes the Windows installer's texts as an NSIS include, from the effect's
// descriptor (name, vendor, version, description, programs) and the zip's
// README.txt (what each file is for, the Equalizer APO steps), so the
// installer says what they say.
//   installer-describe README.TXT OUT.NSH
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crossfeed/descriptor.h"

namespace {

std::string readmePath;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "installer-describe: %s: %s\n", readmePath.c_str(), message.c_str());
    std::exit(1);
}

// The body of an NSIS string: $ and " escaped, lines ending in CR LF.
std::string nsisText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '$')
            out += "$$";
        else if (c == '"')
            out += "$\\\"";
        else if (c == '\n')
            out += "$\\r$\\n";
        else
            out += c;
    }
    return out;
}

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) fail("cannot read it");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool isRule(const std::string& line) { return !line.empty() && line.find_first_not_of('-') == std::string::npos; }

std::size_t indentOf(const std::string& line) {
    const std::size_t at = line.find_first_not_of(' ');
    return at == std::string::npos ? line.size() : at;
}

// The lines under a title underlined with dashes, up to the next such title.
std::vector<std::string> section(const std::vector<std::string>& lines, const std::string& title) {
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != title || !isRule(lines[i + 1])) continue;
        std::vector<std::string> body;
        for (std::size_t j = i + 2; j < lines.size() && !(j + 1 < lines.size() && isRule(lines[j + 1])); ++j)
            body.push_back(lines[j]);
        return body;
    }
    fail("no section \"" + title + "\"");
}

struct Item {
    std::string head;  // the file name, or the step's number
    std::string text;  // its lines joined by spaces
};

// An indented list: an item starts at the list's indent, deeper lines
// continue it, and a blank line ends the list. `split` separates an item's
// head from its text on its first line.
std::vector<Item> list(const std::vector<std::string>& body, std::size_t& at, const std::string& split) {
    while (at < body.size() && (body[at].empty() || indentOf(body[at]) == 0)) ++at;
    std::vector<Item> items;
    const std::size_t indent = at < body.size() ? indentOf(body[at]) : 0;
    for (; at < body.size() && !body[at].empty(); ++at) {
        const std::string& line = body[at];
        const std::string words = line.substr(indentOf(line));
        if (indentOf(line) == indent) {
            const std::size_t end = line.find(split, indent);
            if (end == std::string::npos) fail("list item without \"" + split + "\": " + line);
            const std::size_t text = line.find_first_not_of(' ', end + split.size());
            items.push_back({line.substr(indent, end - indent), text == std::string::npos ? "" : line.substr(text)});
        } else if (indentOf(line) > indent && !items.empty()) {
            items.back().text += " " + words;
        } else {
            fail("list line out of place: " + line);
        }
    }
    return items;
}

// The paragraph that follows `at`, joined into one line.
std::string paragraph(const std::vector<std::string>& body, std::size_t at) {
    while (at < body.size() && body[at].empty()) ++at;
    std::string text;
    for (; at < body.size() && !body[at].empty(); ++at) text += (text.empty() ? "" : " ") + body[at];
    return text;
}

// A define's name from a file's path in the zip: win64\crossfeed.dll is
// FOR_WIN64_CROSSFEED_DLL.
std::string defineFor(const std::string& member) {
    std::string name = "FOR_";
    for (char c : member)
        name += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(c)) : '_';
    return name;
}

void define(std::ostringstream& out, const std::string& name, const std::string& text) {
    out << "!define " << name << " \"" << nsisText(text) << "\"\n";
}

std::string description(const std::vector<std::string>& readme) {
    constexpr crossfeed::Version version = crossfeed::kVersion;
    const std::string versionText = crossfeed::versionText(version).text;
    std::ostringstream out;
    out << "; Written by installer-describe from the effect's descriptor and README.txt.\n";
    define(out, "PRODUCT_NAME", crossfeed::kProductName);
    define(out, "EFFECT_NAME", crossfeed::kEffectName);
    define(out, "VENDOR", crossfeed::kVendorName);
    define(out, "VERSION", versionText);
    // Windows' version resources take four numbers.
    define(out, "VERSION_QUAD", versionText + ".0");
    define(out, "DESCRIPTION", crossfeed::kDescription);
    std::string programs;
    for (std::int32_t i = 0; i < crossfeed::kPresetCount; ++i)
        programs += std::string(i == 0 ? "" : i + 1 == crossfeed::kPresetCount ? " and " : ", ") + "\"" +
                    crossfeed::kPresets[i].name + "\"";
    define(out, "PROGRAMS", programs);

    const std::vector<std::string> which = section(readme, "Which file");
    std::size_t at = 0;
    const std::vector<Item> files = list(which, at, " ");
    if (files.empty()) fail("\"Which file\" lists no file");
    for (const Item& file : files) define(out, defineFor(file.head), file.text);

    // The first step copies the module, which the installer has done; the
    // rest add it to an output.
    const std::vector<std::string> apo = section(readme, "For all of Windows' sound (Equalizer APO)");
    at = 0;
    const std::vector<Item> steps = list(apo, at, ". ");
    if (steps.size() < 2 || steps[0].text.compare(0, 5, "Copy ") != 0)
        fail("the Equalizer APO steps do not start with copying the module");
    std::string after;
    for (std::size_t i = 1; i < steps.size(); ++i)
        after += (i == 1 ? "" : "\n") + std::to_string(i) + ". " + steps[i].text;
    define(out, "APO_STEPS_AFTER_COPY", after);
    define(out, "APO_NOTE", paragraph(apo, at));
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: installer-describe README.TXT OUT.NSH\n");
        return 2;
    }
    readmePath = argv[1];
    const std::string text = description(readLines(readmePath));
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::fprintf(stderr, "installer-describe: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
