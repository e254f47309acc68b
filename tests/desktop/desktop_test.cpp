// The desktop part's own logic: settings as the file keeps them, the
// values the filter gets, and which outputs count as headphones, judged on
// object dumps of sound cards and Bluetooth devices in pw-dump's format.
#include <gtest/gtest.h>
#include <spa/param/param.h>
#include <spa/param/route.h>
#include <spa/pod/builder.h>
#include <spa/utils/json.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "filter.h"
#include "graph.h"
#include "headphones.h"
#include "settings.h"

using namespace desktop;

namespace {

// Just enough JSON for pw-dump's output, read with SPA's own parser.
struct Json {
    // What kind of JSON value this is; the default, other, also stands for an empty or unreadable
    // file, and covers literals such as true, false and null.
    enum class Kind { object, array, string, number, other } kind = Kind::other;
    std::string text;  // a string's text, or a number's or literal's
    // An object's members in the order the file gives them; a key given twice stays twice, and
    // member() returns the first.
    std::vector<std::pair<std::string, Json>> members;
    std::vector<Json> items;

    // A linear search of members, so any value that is not an object, having none, answers nullptr
    // for every key.
    const Json* member(const std::string& key) const {
        for (const auto& [name, value] : members)
            if (name == key) return &value;
        return nullptr;
    }
};

// The buffer starts as length + 1 zero bytes, enough for the decoded text and its terminator.
// spa_json_parse_stringn strips the quotes and undoes escapes, so the text is usually shorter than
// the token: the 6-byte token "a\"b" becomes the 3 characters a"b, and the resize to strlen drops
// the zeros left over.
std::string stringOf(const char* value, int length) {
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    spa_json_parse_stringn(value, length, text.data(), static_cast<int>(text.size()));
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Value and length are the token that spa_json_next just returned from iter. For an object or
// array, spa_json_enter opens that same token from iter, so it must be called before iter moves
// on, and each nested value is parsed against the inner iterator.
Json parseValue(spa_json* iter, const char* value, int length) {
    Json json;
    if (spa_json_is_object(value, length)) {
        json.kind = Json::Kind::object;
        spa_json members;
        spa_json_enter(iter, &members);
        const char* key;
        // Keys and values alternate: the loop ends when no key is left, and a key with no value
        // after it ends the object without that member.
        for (int keyLength; (keyLength = spa_json_next(&members, &key)) > 0;) {
            const char* item;
            const int itemLength = spa_json_next(&members, &item);
            if (itemLength <= 0) break;
            json.members.emplace_back(stringOf(key, keyLength), parseValue(&members, item, itemLength));
        }
    } else if (spa_json_is_array(value, length)) {
        json.kind = Json::Kind::array;
        spa_json items;
        spa_json_enter(iter, &items);
        const char* item;
        for (int itemLength; (itemLength = spa_json_next(&items, &item)) > 0;)
            json.items.push_back(parseValue(&items, item, itemLength));
    } else if (spa_json_is_string(value, length)) {
        json.kind = Json::Kind::string;
        json.text = stringOf(value, length);
    } else {
        // Numbers and literals keep their raw text unparsed, so a property that is true in the
        // dump reaches the Properties map as the text true.
        json.kind = spa_json_is_float(value, length) ? Json::Kind::number : Json::Kind::other;
        json.text.assign(value, static_cast<std::size_t>(length));
    }
    return json;
}

// A missing or empty file gives an empty string, spa_json_next returns no token, and the result is
// a Json with no items, so graphOf finds no objects in it. The file's text stays alive in data
// while parseValue copies everything it keeps.
Json readJson(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    const std::string data = text.str();
    spa_json iter;
    spa_json_init(&iter, data.data(), data.size());
    const char* value;
    const int length = spa_json_next(&iter, &value);
    return length > 0 ? parseValue(&iter, value, length) : Json{};
}

// Each member's text becomes a property; a nested object or array has no text of its own and gives
// an empty value. A null props gives an empty map.
Properties propertiesOf(const Json* props) {
    Properties properties;
    if (props)
        for (const auto& [key, value] : props->members) properties[key] = value.text;
    return properties;
}

// The id is the raw text of the object's id member, read with atoi.
std::uint32_t idOf(const Json& object) { return static_cast<std::uint32_t>(std::atoi(object.member("id")->text.c_str())); }

// A route as a device sends it: the Route param pod, built from the dump.
std::vector<std::uint8_t> routePod(const Json& route) {
    // The pod is built from the start of a 4096-byte buffer, so data() points at the spa_pod
    // itself; the whole buffer is returned, trailing unused bytes included.
    std::vector<std::uint8_t> buffer(4096);
    spa_pod_builder builder;
    spa_pod_builder_init(&builder, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    spa_pod_frame object, info;
    spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_ParamRoute, SPA_PARAM_Route);
    // A key missing from the dump gives empty text, which atoi reads as 0 and which becomes an
    // empty string in the pod.
    const auto text = [&](const char* key) { return route.member(key) ? route.member(key)->text : std::string(); };
    spa_pod_builder_prop(&builder, SPA_PARAM_ROUTE_index, 0);
    spa_pod_builder_int(&builder, std::atoi(text("index").c_str()));
    spa_pod_builder_prop(&builder, SPA_PARAM_ROUTE_direction, 0);
    // Only the exact text Output gives an output route; anything else, a missing direction
    // included, is taken as input.
    spa_pod_builder_id(&builder, text("direction") == "Output" ? SPA_DIRECTION_OUTPUT : SPA_DIRECTION_INPUT);
    spa_pod_builder_prop(&builder, SPA_PARAM_ROUTE_device, 0);
    spa_pod_builder_int(&builder, std::atoi(text("device").c_str()));
    spa_pod_builder_prop(&builder, SPA_PARAM_ROUTE_name, 0);
    spa_pod_builder_string(&builder, text("name").c_str());
    spa_pod_builder_prop(&builder, SPA_PARAM_ROUTE_description, 0);
    spa_pod_builder_string(&builder, text("description").c_str());
    const std::string available = text("available");
    spa_pod_builder_prop(&builder, SPA_PARAM_ROUTE_available, 0);
    // Availability is yes or no only for those exact texts; any other or missing value becomes
    // unknown.
    spa_pod_builder_id(&builder, available == "yes"  ? SPA_PARAM_AVAILABILITY_yes
                                 : available == "no" ? SPA_PARAM_AVAILABILITY_no
                                                     : SPA_PARAM_AVAILABILITY_unknown);
    // pw-dump writes the info struct as it is: the count, then the pairs.
    spa_pod_builder_prop(&builder, SPA_PARAM_ROUTE_info, 0);
    spa_pod_builder_push_struct(&builder, &info);
    const Json* pairs = route.member("info");
    // The first item is written as an Int and the rest as Strings, so an info of [1, "k", "v"]
    // becomes Int 1, String k, String v.
    for (std::size_t i = 0; pairs && i < pairs->items.size(); ++i) {
        if (i == 0)
            spa_pod_builder_int(&builder, std::atoi(pairs->items[i].text.c_str()));
        else
            spa_pod_builder_string(&builder, pairs->items[i].text.c_str());
    }
    // The struct frame is popped before the object frame, the reverse of how they were pushed, so
    // the builder closes the struct inside the object.
    spa_pod_builder_pop(&builder, &info);
    spa_pod_builder_pop(&builder, &object);
    return buffer;
}

// A dump as the watcher would have it: outputs, and devices with the
// routes their Route params give.
Graph graphOf(const std::string& file) {
    // Only nodes and devices are kept from the dump; links, ports and every other object type are
    // skipped, so the graph has no links. Each device's routes go through routeFromPod, which puts
    // the route parser to the test on real dumps as well.
    Graph graph;
    const Json dump = readJson(std::string(DESKTOP_DUMPS) + "/" + file);
    for (const Json& object : dump.items) {
        const Json* info = object.member("info");
        // Every top-level object in the dump is taken to have a type member.
        const std::string type = object.member("type")->text;
        const Properties properties = propertiesOf(info ? info->member("props") : nullptr);
        if (type == "PipeWire:Interface:Node") {
            Node node;
            node.id = idOf(object);
            node.properties = properties;
            // Every dumped node is marked complete.
            node.complete = true;
            graph.nodes[node.id] = node;
        } else if (type == "PipeWire:Interface:Device") {
            Device device{idOf(object), properties, {}};
            const Json* params = info ? info->member("params") : nullptr;
            const Json* routes = params ? params->member("Route") : nullptr;
            for (std::size_t i = 0; routes && i < routes->items.size(); ++i) {
                const std::vector<std::uint8_t> pod = routePod(routes->items[i]);
                Route route;
                // A route the parser refuses fails the test, naming the dump, but is still added
                // to the device.
                EXPECT_TRUE(routeFromPod(reinterpret_cast<const spa_pod*>(pod.data()), route)) << file;
                device.routes.push_back(route);
            }
            graph.devices[device.id] = device;
        }
    }
    return graph;
}

// A node missing from the dump fails the test and gives a default Verdict instead of a
// classification.
Verdict verdictOf(const Graph& graph, const std::string& name, const Settings& settings = defaultSettings()) {
    const Node* node = graph.nodeByName(name);
    EXPECT_NE(node, nullptr) << name;
    return node ? classify(*node, graph.deviceOf(*node), settings) : Verdict{};
}

// One node of one dump, whether it must count as headphones, and a piece of text the verdict's
// reason must contain.
struct Case {
    const char* file;
    const char* node;
    bool headphones;
    // Matched as a substring, so a case names only the part of the reason that matters.
    const char* reason;  // a part of it
};

}  // namespace

// Each case reads its dump afresh and checks both the answer and that the reason contains the
// case's text.
TEST(DesktopHeadphones, DevicesAndActiveRoutesOfRealCards) {
    const Case cases[] = {
        {"laptop-analog.json", "alsa_output.pci-0000_00_1f.3.analog-stereo", true,
         "the card's headphone port (Headphones) is its active output"},
        {"laptop-analog.json", "alsa_output.pci-0000_01_00.1.hdmi-stereo", false,
         "the card's active port is HDMI / DisplayPort"},
        {"laptop-speakers.json", "alsa_output.pci-0000_00_1f.3.analog-stereo", false,
         "the card's active port is Speakers"},
        {"laptop-ucm.json", "alsa_output.pci-0000_00_1f.3-platform-skl_hda_dsp_generic.HiFi__hw_sofhdadsp_1__sink",
         true, "headphone port (Headphones)"},
        {"laptop-ucm.json", "alsa_output.pci-0000_00_1f.3-platform-skl_hda_dsp_generic.HiFi__hw_sofhdadsp__sink", false,
         "active port is Speaker"},
        {"usb.json", "alsa_output.usb-Logitech_G_Pro_X_Gaming_Headset-00.analog-stereo", true,
         "its device says it is a headset"},
        {"usb.json", "alsa_output.usb-Audioengine_D1-00.analog-stereo", false, "the card's active port is Analog Output"},
        {"bluetooth.json", "bluez_output.38_18_4C_11_22_33.1", true, "its device says it is a headset"},
        {"bluetooth.json", "bluez_output.FC_58_FA_44_55_66.1", false, "its device calls itself \"speaker\""},
        {"bluetooth.json", "bluez_output.00_1B_66_77_88_99.1", true, "a Bluetooth headset profile (headset-head-unit)"},
        {"bluetooth.json", "bluez_output.9C_8C_6E_AA_BB_CC.1", false, "its device calls itself \"car\""},
    };
    for (const Case& c : cases) {
        const Verdict verdict = verdictOf(graphOf(c.file), c.node);
        EXPECT_EQ(verdict.headphones, c.headphones) << c.node << ": " << verdict.reason;
        EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << c.node << ": " << verdict.reason;
    }
}

// The listener's own marks win over what the device says: the DAC, whose active port is Analog
// Output, counts once marked, and the headset, whose device says headset, does not once unmarked.
TEST(DesktopHeadphones, TheListenersMarksComeFirst) {
    const Graph graph = graphOf("usb.json");
    const std::string dac = "alsa_output.usb-Audioengine_D1-00.analog-stereo";
    const std::string headset = "alsa_output.usb-Logitech_G_Pro_X_Gaming_Headset-00.analog-stereo";
    Settings settings = defaultSettings();
    settings.marked = {dac};
    settings.unmarked = {headset};
    EXPECT_TRUE(verdictOf(graph, dac, settings).headphones);
    EXPECT_FALSE(verdictOf(graph, headset, settings).headphones);
    // Found by what the desktop shows too, any case; a name shown twice is no one's.
    EXPECT_EQ(outputByName(graph, "usb audio dac analog stereo"), graph.nodeByName(dac));
    // The copy keeps the DAC's description under a second node, so that description now names two
    // nodes and finds none, while the unique node.name another still finds its node.
    Graph twice = graph;
    twice.nodes[99] = *graph.nodeByName(dac);
    twice.nodes[99].properties["node.name"] = "another";
    EXPECT_EQ(outputByName(twice, "USB Audio DAC Analog Stereo"), nullptr);
    EXPECT_EQ(outputByName(twice, "another"), &twice.nodes[99]);
}

// The same laptop output counts as headphones in the other test; with every route of every device
// set unavailable, it no longer does.
TEST(DesktopHeadphones, AJackWithNothingInItIsNotHeadphones) {
    Graph graph = graphOf("laptop-analog.json");
    for (auto& [id, device] : graph.devices)
        for (Route& route : device.routes) route.available = Route::Availability::no;
    EXPECT_FALSE(verdictOf(graph, "alsa_output.pci-0000_00_1f.3.analog-stereo").headphones);
}

// The name is read out of the default output's JSON value, escaped quotes decoded; a value with no
// name member, or that is not JSON, gives an empty string.
TEST(DesktopGraph, TheDefaultOutputsName) {
    EXPECT_EQ(nameInDefaultValue("{\"name\":\"alsa_output.usb-X-00.analog-stereo\"}"),
              "alsa_output.usb-X-00.analog-stereo");
    EXPECT_EQ(nameInDefaultValue("{ \"name\": \"a \\\"quoted\\\" sink\" }"), "a \"quoted\" sink");
    EXPECT_EQ(nameInDefaultValue("{ \"other\": 1 }"), "");
    EXPECT_EQ(nameInDefaultValue("not json"), "");
}

// Every program and every value typed reaches the effect as the renderer
// sets it, through the plug-in's own conversion of the control.
TEST(DesktopSettings, ControlsGiveTheRenderersValuesExactly) {
    // For every program and parameter, the control the desktop part stores must convert back
    // through the plug-in's conversion to the program's value exactly, bit for bit.
    for (int program = 0; program < crossfeed::kPresetCount; ++program)
        for (int parameter = 0; parameter < kParameterCount; ++parameter) {
            const float control = programControl(program, parameter);
            EXPECT_EQ(crossfeed::parameterFromControl(parameterAt(parameter), control), programValue(program, parameter))
                << crossfeed::kPresets[program].name << " " << crossfeed::kParameters[parameter].symbol;
        }
    // A typed text is taken exactly when its plain value is in the parameter's range, and a taken
    // text's control must convert to the same value as converting the plain value directly.
    for (int parameter = 0; parameter < kParameterCount; ++parameter)
        for (const char* typed : {"0", "1", "1.6", "2.5", "45", "11.60998", "99.9"}) {
            const double plain = std::strtod(typed, nullptr);
            float control = -1.0f;
            const bool taken = controlFromText(parameter, typed, control);
            EXPECT_EQ(taken, crossfeed::plainInRange(parameterAt(parameter), plain)) << typed;
            if (taken) {
                EXPECT_EQ(crossfeed::parameterFromControl(parameterAt(parameter), control),
                          crossfeed::parameterFromPlain(parameterAt(parameter), plain))
                    << crossfeed::kParameters[parameter].symbol << " " << typed;
            }
        }
    float control = 0.0f;
    // Texts that are empty, negative, not finite, far too large, carry a unit, hold a space or are
    // hexadecimal are all refused for the first parameter.
    for (const char* bad : {"", "-1", "nan", "inf", "1e9", "45%", "4 5", "0x10"})
        EXPECT_FALSE(controlFromText(0, bad, control)) << bad;
}

// A program is found by its exact preset name or by its index in decimal, and programOf recovers
// the program from the controls it sets.
TEST(DesktopSettings, ProgramsByNameOrNumber) {
    for (int program = 0; program < crossfeed::kPresetCount; ++program) {
        EXPECT_EQ(programByText(crossfeed::kPresets[program].name), program);
        EXPECT_EQ(programByText(std::to_string(program)), program);
        Settings settings = defaultSettings();
        for (int parameter = 0; parameter < kParameterCount; ++parameter)
            settings.controls[parameter] = programControl(program, parameter);
        EXPECT_EQ(programOf(settings), program);
    }
    // Names match in any case, but a partial name, and numbers that are not a program's index in
    // plain decimal, give -1.
    EXPECT_EQ(programByText("lounge ROOM"), 1);
    for (const char* unknown : {"", "4", "-1", "1.0", "Lounge"}) EXPECT_EQ(programByText(unknown), -1) << unknown;
}

// Program 2's controls, the bypass and names holding = and # survive a write and a read unchanged,
// with no problem reported.
TEST(DesktopSettings, TheFileKeepsEveryBitAndNamesWhatItCannotUse) {
    Settings settings = defaultSettings();
    for (int parameter = 0; parameter < kParameterCount; ++parameter)
        settings.controls[parameter] = programControl(2, parameter);
    settings.bypass = true;
    settings.marked = {"alsa_output.usb-A-00.analog-stereo", "a name with = and # in it"};
    settings.unmarked = {"bluez_output.00_11.1"};
    Settings read = defaultSettings();
    std::vector<std::string> problems;
    parseSettings(formatSettings(settings), read, problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(read, settings);

    Settings kept = settings;
    problems.clear();
    // Six lines: a value out of range, a bypass that is neither on nor off, an unknown key, a line
    // with no equals sign, an empty value and a comment. Only the comment is no problem, so five
    // are reported and every setting keeps its earlier value; the first problem names the first
    // parameter's range.
    parseSettings("level = 130\nbypass = maybe\nvolume = 3\nno equals sign\nheadphones =\n# a comment\n", kept, problems);
    EXPECT_EQ(problems.size(), 5u);
    EXPECT_EQ(kept, settings);
    EXPECT_NE(problems[0].find(rangeText(0)), std::string::npos) << problems[0];
}

TEST(DesktopSettings, WrittenWholeOrNotAtAll) {
    // mkdtemp replaces the Xs with a unique folder name; sub does not exist inside it at first.
    char folder[] = "/tmp/crossfeed-desktop-test.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/sub/desktop.conf";
    Settings loaded;
    std::vector<std::string> problems;
    std::string error;
    // No file yet: the first program.
    ASSERT_TRUE(loadSettings(path, loaded, problems, error)) << error;
    EXPECT_EQ(loaded, defaultSettings());
    Settings settings = defaultSettings();
    settings.bypass = true;
    // The save must succeed although sub did not exist when the test began.
    ASSERT_TRUE(saveSettings(path, settings, error)) << error;
    ASSERT_TRUE(loadSettings(path, loaded, problems, error)) << error;
    EXPECT_EQ(loaded, settings);
    // Nothing but the file itself is left beside it.
    std::vector<std::string> names;
    // After the save, the folder holds the settings file and no other entry, no temporary file or
    // copy.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(folder) + "/sub"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"desktop.conf"});
    std::filesystem::remove_all(folder);
}

// The bypass changes two gains per channel; between the two changes the
// filter may run a block, which must never hold both sounds at once.
TEST(DesktopFilter, TheBypassNeverPlaysBothSoundsAtOnce) {
    // Both directions are checked: bypass off to on, then on to off.
    Settings off = defaultSettings(), on = off;
    on.bypass = true;
    for (const auto& [from, to] : {std::pair{off, on}, std::pair{on, off}}) {
        // Gains start as those of the starting state; a name never set reads as 0 through the map.
        std::map<std::string, float> gains;
        for (const auto& [name, value] : Filter::gains(from.bypass)) gains[name] = value;
        // Each change is applied alone and the sums checked after every one; if an order raised
        // one mix gain to 1 before the other fell to 0, the sum would reach 2 and fail here.
        for (const auto& [name, value] : Filter::changes(from, to)) {
            gains[name] = value;
            for (const char* mix : {"mix_left", "mix_right"})
                EXPECT_LE(gains[std::string(mix) + ":Gain 1"] + gains[std::string(mix) + ":Gain 2"], 1.0f);
        }
        // Once all changes are applied, every gain must equal the target state's.
        for (const auto& [name, value] : Filter::gains(to.bypass)) EXPECT_EQ(gains[name], value) << name;
    }
}
