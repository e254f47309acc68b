/*
 * Reads, checks, writes and converts the desktop settings, deriving every control value from the
 * effect's own programs. The program table is built once by loading each program into a
 * CrossfeedEffect and reading its parameters back. controlFor then finds a control whose
 * conversion reproduces a program's value exactly, which programOf and defaultSettings rely on.
 * loadSettings starts from the defaults and lets parseSettings apply each usable `key = value`
 * line over them, while saveSettings writes formatSettings's text through a temporary file and a
 * rename. SettingsLock holds an exclusive flock on the folder so commands do not interleave their
 * read-change-write cycles.
 */
#include "settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "crossfeed/crossfeed_effect.h"
#include "host/value_text.h"

namespace desktop {

namespace {

constexpr char kFileName[] = "desktop.conf";
constexpr char kBypassKey[] = "bypass";
// Both keys may repeat, one output name per line, and each line adds a name to its list.
constexpr char kMarkedKey[] = "headphones";
constexpr char kUnmarkedKey[] = "not-headphones";

using ProgramTable = std::array<std::array<float, kParameterCount>, crossfeed::kPresetCount>;

// The programs as the effect loads them, read back one parameter at a time.
const ProgramTable& programTable() {
    // A function-local static, so the lambda runs on the first call only and later calls return
    // the same table.
    static const ProgramTable table = [] {
        ProgramTable values{};
        CrossfeedEffect effect(nullptr);
        for (int program = 0; program < crossfeed::kPresetCount; ++program) {
            effect.setProgram(program);
            for (int parameter = 0; parameter < kParameterCount; ++parameter)
                values[program][parameter] = effect.getParameter(parameter);
        }
        return values;
    }();
    return table;
}

// Carriage returns are trimmed too, so files with CRLF endings parse; an all-blank line gives "".
// Example: "  a b\r" gives first 2, last 4, so substr(2, 3) is "a b".
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string lowered(std::string text) {
    // tolower takes the char as unsigned char, since a negative char value is undefined behavior
    // for it.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Keeps first-seen order and drops repeats, so a name written twice is stored once.
void addUnique(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

// The comma operator stores the switch and returns true; on an unknown word `value` is left
// unchanged.
bool parseSwitch(const std::string& text, bool& value) {
    const std::string word = lowered(text);
    if (word == "on" || word == "yes" || word == "true" || word == "1") return value = true, true;
    if (word == "off" || word == "no" || word == "false" || word == "0") return value = false, true;
    return false;
}

// Falls back from a non-empty HOME to the password entry, then to "/".
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

}  // namespace

bool Settings::operator==(const Settings& other) const {
    // Bits, not values: a control is the same only when the filter gets the same float.
    for (int i = 0; i < kParameterCount; ++i)
        if (std::memcmp(&controls[i], &other.controls[i], sizeof(float)) != 0) return false;
    // The name lists compare in order, so the same names in another order count as different.
    return bypass == other.bypass && marked == other.marked && unmarked == other.unmarked;
}

Settings defaultSettings() {
    Settings settings;
    for (int parameter = 0; parameter < kParameterCount; ++parameter)
        settings.controls[parameter] = programControl(0, parameter);
    return settings;
}

// Exact, case-sensitive match against the descriptor's symbols; a linear search over the
// parameters.
int parameterBySymbol(const std::string& symbol) {
    for (int parameter = 0; parameter < kParameterCount; ++parameter)
        if (symbol == crossfeed::kParameters[parameter].symbol) return parameter;
    return -1;
}

crossfeed::Parameter parameterAt(int index) { return static_cast<crossfeed::Parameter>(index); }

float controlFor(int parameter, float value) {
    const crossfeed::Parameter which = parameterAt(parameter);
    const double plain = crossfeed::plainFromParameter(which, value);
    // A candidate above the port's maximum is skipped even if it converts correctly.
    const float top = static_cast<float>(crossfeed::kParameters[parameter].maximum);
    // The shortest decimal that gives it, as the LV2 presets write it, and
    // within the port's range, which hosts check.
    for (int digits = 1; digits <= 9; ++digits) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*g", digits, plain);
        const float control = std::strtof(text, nullptr);
        if (!std::strchr(text, 'e') && control <= top && crossfeed::parameterFromControl(which, control) == value)
            return control;
    }
    // The conversion rounds twice, so the nearest float may land a step off.
    float down = static_cast<float>(plain), up = down;
    for (int step = 0; step < 16; ++step) {
        if (crossfeed::parameterFromControl(which, down) == value) return down;
        if (crossfeed::parameterFromControl(which, up) == value) return up;
        down = std::nextafter(down, -HUGE_VALF);
        up = std::nextafter(up, HUGE_VALF);
    }
    // When nothing within those steps converts back exactly, the nearest float is returned as is.
    return static_cast<float>(plain);
}

float programValue(int program, int parameter) { return programTable()[program][parameter]; }

float programControl(int program, int parameter) { return controlFor(parameter, programValue(program, parameter)); }

// Compares converted parameter values, not control bits, so any control that converts to a
// program's values matches it. The first matching program wins.
int programOf(const Settings& settings) {
    for (int program = 0; program < crossfeed::kPresetCount; ++program) {
        bool same = true;
        for (int parameter = 0; parameter < kParameterCount; ++parameter)
            same = same && crossfeed::parameterFromControl(parameterAt(parameter), settings.controls[parameter]) ==
                               programValue(program, parameter);
        if (same) return program;
    }
    return -1;
}

int programByText(const std::string& text) {
    const std::string wanted = lowered(trimmed(text));
    for (int program = 0; program < crossfeed::kPresetCount; ++program)
        if (wanted == lowered(crossfeed::kPresets[program].name)) return program;
    // Names are tried first. Example: "2" gives 2 when there are more than two programs; "2x"
    // fails because `end` stops at 'x', and "" fails on the empty check.
    char* end = nullptr;
    const long number = std::strtol(wanted.c_str(), &end, 10);
    // Numbered from 0, as the renderer and VST hosts' lists number them.
    if (!wanted.empty() && *end == '\0' && number >= 0 && number < crossfeed::kPresetCount)
        return static_cast<int>(number);
    return -1;
}

std::string floatText(float value) {
    char text[32];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        // Exponent forms are skipped until 9 digits, where the text is kept as is. Example: 1.6f
        // gives "2", which reads back as 2, then "1.6", which reads back as 1.6f and ends the
        // loop.
        if (std::strchr(text, 'e') && digits < 9) continue;
        if (std::strtof(text, nullptr) == value) break;
    }
    return text;
}

std::string rangeText(int parameter) {
    // The top as the effect displays it, without trailing zeros: "100", "11.60998".
    char shown[kNumberTextBytes] = {};
    // 1.0f is the top of the 0-to-1 parameter range, so this is the largest value the parameter
    // shows.
    formatFloatText(crossfeed::shownValue(parameterAt(parameter), 1.0f), shown);
    std::string top = trimmed(shown);
    // Zeros are stripped only after a decimal point, so "100" keeps its zeros while "11.609980"
    // becomes "11.60998".
    if (top.find('.') != std::string::npos) {
        top.erase(top.find_last_not_of('0') + 1);
        if (top.back() == '.') top.pop_back();
    }
    return "0 to " + top + " " + crossfeed::kParameters[parameter].unit;
}

bool controlFromText(int parameter, const std::string& text, float& control) {
    const std::string number = trimmed(text);
    // Decimal only: strtod would take hexadecimal and names too.
    if (number.empty() || number.find_first_not_of("0123456789.+-eE") != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    const double plain = std::strtod(number.c_str(), &end);
    // ERANGE, trailing text and non-finite results are rejected; the range is then checked in
    // plain units before the value is converted to a control.
    if (errno != 0 || *end != '\0' || !std::isfinite(plain)) return false;
    if (!crossfeed::plainInRange(parameterAt(parameter), plain)) return false;
    control = controlFor(parameter, crossfeed::parameterFromPlain(parameterAt(parameter), plain));
    return true;
}

bool countsSamples(int parameter) {
    // A unit beginning "ms at " marks a delay parameter.
    return std::strncmp(crossfeed::kParameters[parameter].unit, "ms at ", 6) == 0;
}

std::int32_t samplesOf(int parameter, float control) {
    return crossfeed::delaySamplesFor(crossfeed::parameterFromControl(parameterAt(parameter), control));
}

std::string configFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // XDG's base directory rules ignore a relative path.
    const std::string base = config && config[0] == '/' ? config : homeFolder() + "/.config";
    return base + "/crossfeed";
}

std::string configPath() { return configFolder() + "/" + kFileName; }

void parseSettings(const std::string& text, Settings& settings, std::vector<std::string>& problems) {
    std::istringstream lines(text);
    std::string line;
    // Lines are counted from 1, blank and comment lines included, so a problem names the line as
    // an editor shows it.
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        line = trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        const auto equals = line.find('=');
        const std::string where = "line " + std::to_string(number) + " (" + line + ")";
        if (equals == std::string::npos) {
            problems.push_back(where + ": not `key = value`");
            continue;
        }
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        // A parameter given twice takes its last valid value; an invalid value leaves the earlier
        // one in place.
        if (const int parameter = parameterBySymbol(key); parameter >= 0) {
            float control = 0.0f;
            if (controlFromText(parameter, value, control))
                settings.controls[parameter] = control;
            else
                problems.push_back(where + ": " + key + " takes a number from " + rangeText(parameter));
        } else if (key == kBypassKey) {
            if (!parseSwitch(value, settings.bypass)) problems.push_back(where + ": bypass is on or off");
        } else if (key == kMarkedKey || key == kUnmarkedKey) {
            if (value.empty()) {
                problems.push_back(where + ": no output named");
                continue;
            }
            addUnique(key == kMarkedKey ? settings.marked : settings.unmarked, value);
        } else {
            problems.push_back(where + ": unknown setting " + key);
        }
    }
}

std::string formatSettings(const Settings& settings) {
    std::ostringstream out;
    out << "# crossfeed-desktop's settings. The command writes them and the service\n"
           "# follows each change as it is written; values are in the units that\n"
           "# `crossfeed-desktop status` shows.\n";
    // Every parameter is written, defaults included, each with floatText.
    for (int parameter = 0; parameter < kParameterCount; ++parameter)
        out << crossfeed::kParameters[parameter].symbol << " = " << floatText(settings.controls[parameter]) << "\n";
    out << kBypassKey << " = " << (settings.bypass ? "on" : "off") << "\n";
    for (const std::string& name : settings.marked) out << kMarkedKey << " = " << name << "\n";
    for (const std::string& name : settings.unmarked) out << kUnmarkedKey << " = " << name << "\n";
    return out.str();
}

bool loadSettings(const std::string& path, Settings& settings, std::vector<std::string>& problems,
                  std::string& error) {
    // Reset first, so `settings` holds the defaults even when false is returned.
    settings = defaultSettings();
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // Reads the errno the failed open left: a missing file is success with the defaults, while
        // any other failure is an error.
        if (errno == ENOENT) return true;
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        error = path + ": cannot be read";
        return false;
    }
    // Unusable lines end up in `problems` and the call still succeeds.
    parseSettings(text.str(), settings, problems);
    return true;
}

bool makeFolders(const std::string& path, std::string& error) {
    // Creates every prefix ending before a '/' and then the whole path, treating folders that
    // already exist as success. Example: "/a/b" makes "/a", then "/a/b".
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            error = part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool saveSettings(const std::string& path, const Settings& settings, std::string& error) {
    const std::string folder = path.substr(0, path.find_last_of('/'));
    if (!makeFolders(folder, error)) return false;
    // mkstemp fills in the X's and creates the file, so the temporary sits in the same folder and
    // rename replaces the target in one step.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    const std::string text = formatSettings(settings);
    std::size_t written = 0;
    // Retries after EINTR and continues after short writes, stopping on any other error or a
    // zero-byte write.
    while (written < text.size()) {
        const ssize_t now = write(fd, text.data() + written, text.size() - written);
        if (now < 0 && errno == EINTR) continue;
        if (now <= 0) break;
        written += static_cast<std::size_t>(now);
    }
    // fchmod widens the mode mkstemp creates to 0644, and fsync runs before the rename so the new
    // contents are on disk first.
    const bool whole = written == text.size() && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    // Saved because close can overwrite errno.
    const int saved = errno;
    // close always runs, and rename is tried only when the write succeeded. The message names the
    // saved errno when the write failed, otherwise errno from close or rename.
    if (close(fd) != 0 || !whole || rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(whole ? errno : saved);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

SettingsLock::SettingsLock(const std::string& folder) {
    // flock blocks until any other holder releases the lock; if the folder cannot be opened, no
    // lock is taken and nothing reports it.
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
}

SettingsLock::~SettingsLock() {
    // Closing the descriptor releases the flock.
    if (fd_ >= 0) close(fd_);
}

}  // namespace desktop
