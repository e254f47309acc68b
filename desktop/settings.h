// The listener's desktop settings: one control value per parameter of the
// descriptor's table (in the plug-in's units, as its ports take them), the
// bypass, and the outputs marked as headphones or not. Kept in
// $XDG_CONFIG_HOME/crossfeed/desktop.conf, one `key = value` a line, the
// keys being the parameters' symbols.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "crossfeed/descriptor.h"

namespace desktop {

constexpr int kParameterCount = crossfeed::kParameterCount;

struct Settings {
    // Control values exactly as the filter's plug-in receives them.
    std::array<float, kParameterCount> controls{};
    bool bypass = false;
    std::vector<std::string> marked;    // node names counted as headphones
    std::vector<std::string> unmarked;  // node names never counted as headphones

    bool operator==(const Settings& other) const;
    bool operator!=(const Settings& other) const { return !(*this == other); }
};

// The first program, nothing bypassed, nothing marked.
Settings defaultSettings();

// The parameter whose symbol this is, or -1.
int parameterBySymbol(const std::string& symbol);
crossfeed::Parameter parameterAt(int index);

// The control value that gives exactly this parameter value (0 to 1) through
// the plug-in's conversion, so a program reaches the effect bit for bit.
float controlFor(int parameter, float value);
// A program's value of a parameter, as the effect holds it.
float programValue(int program, int parameter);
float programControl(int program, int parameter);
// The program whose values these are, or -1.
int programOf(const Settings& settings);
// A program by its name (any case) or its number from 0; -1 if none.
int programByText(const std::string& text);

// The shortest decimal text that reads back as exactly this float: "1.6".
std::string floatText(float value);
// What a parameter takes, in its unit: "0 to 100 %".
std::string rangeText(int parameter);
// A typed plain value, if it is a number in the parameter's range.
bool controlFromText(int parameter, const std::string& text, float& control);
// Whether a parameter is a time counted in samples (shown at 44.1 kHz): its
// value is then also said in samples and at the output's rate.
bool countsSamples(int parameter);
std::int32_t samplesOf(int parameter, float control);

// $XDG_CONFIG_HOME/crossfeed (or ~/.config/crossfeed) and the file in it.
std::string configFolder();
std::string configPath();

// Reads the text of a settings file over `settings`; lines it cannot use
// are named in `problems` and skipped.
void parseSettings(const std::string& text, Settings& settings, std::vector<std::string>& problems);
std::string formatSettings(const Settings& settings);
// A missing file gives the defaults. False only when the file exists and
// cannot be read.
bool loadSettings(const std::string& path, Settings& settings, std::vector<std::string>& problems,
                  std::string& error);
// Written to a temporary file beside it, flushed, then renamed over it: a
// reader sees the old file or the new one, never a part.
bool saveSettings(const std::string& path, const Settings& settings, std::string& error);

// Held while a command reads, changes and writes the file, so two commands
// at once do not lose one's change. Released when it goes.
class SettingsLock {
public:
    explicit SettingsLock(const std::string& folder);
    ~SettingsLock();
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

private:
    int fd_ = -1;
};

bool makeFolders(const std::string& path, std::string& error);

}  // namespace desktop
