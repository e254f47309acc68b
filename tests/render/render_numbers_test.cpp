// The numbers a listener reads: what --list, the tags, the summary lines,
// the response measurement, the README and the manual page say of each
// program and its delay, against one another and against what the module does.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "crossfeed/descriptor.h"
#include "render/render_support.h"
#include "support/module_under_test.h"

namespace fs = std::filesystem;

namespace {

using namespace render_support;

using RenderNumbers = RenderWholePaths;

// Checks that every number a listener reads about the crossfeed programs and their delay agrees
// across outputs: the --list text, the notes on the error stream, the FLAC tags, the folder
// summary, the --response CSV, --help, the README and the manual page. These are also checked
// against the module's own descriptor (kPresets, delaySamplesFor, kParameters). Each test drives
// the tool through the RenderWholePaths fixture's run and shell, and reads their status, out and
// err. The Table, fieldsOf, csvTables and firstNotch helpers split the --response CSV into tables,
// so its summary and magnitude columns can be compared with the other texts.
TEST_F(RenderNumbers, ListShowsTheModulesTextsAndTheDelayHeard) {
    const Outcome result = run("--list");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "0: Bedroom studio\n"
              "    Inter-Aural  30.00000  X-Over (%)\n"
              "    Inter-Aural  2.089796  Delay (ms)\n"
              "    true delay   92 samples = 2.09 ms at 44.1 kHz, 1.92 ms at 48 kHz\n"
              "1: Lounge room\n"
              "    Inter-Aural  45.00000  X-Over (%)\n"
              "    Inter-Aural  1.625396  Delay (ms)\n"
              "    true delay   71 samples = 1.61 ms at 44.1 kHz, 1.48 ms at 48 kHz\n"
              "2: Big Head\n"
              "    Inter-Aural  20.00000  X-Over (%)\n"
              "    Inter-Aural  11.60997  Delay (ms)\n"
              "    true delay   511 samples = 11.59 ms at 44.1 kHz, 10.65 ms at 48 kHz\n"
              "3: Car stereo\n"
              "    Inter-Aural  25.00000  X-Over (%)\n"
              "    Inter-Aural  1.160997  Delay (ms)\n"
              "    true delay   51 samples = 1.16 ms at 44.1 kHz, 1.06 ms at 48 kHz\n");
    // The samples are the ones processing applies to each preset.
    for (int i = 0; i < crossfeed::kPresetCount; ++i)
        EXPECT_NE(result.out.find("true delay   " + std::to_string(crossfeed::delaySamplesFor(crossfeed::kPresets[i].delay)) +
                                  " samples"),
                  std::string::npos)
            << crossfeed::kPresets[i].name;
}

TEST_F(RenderNumbers, TheDelayAtTheFilesRateIsSaidAndTagged) {
    // One 96 kHz file and one 44.1 kHz file, so the delay note and tag can be checked at a rate
    // where the module's millisecond text no longer matches what is heard.
    writeAudio(dir / "in96.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 96000, noise(2 * 9600, 34));
    writeAudio(dir / "in44.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, noise(2 * 4410, 35));
    const Outcome one = run(at("in96.wav") + " " + at("out96.flac"));
    ASSERT_EQ(one.status, 0) << one.err;
    // 92 samples at 96000 Hz is 92 / 96000 = 0.958 ms, printed as 0.96. The module's 2.089796 ms
    // only holds when those samples are counted at 44.1 kHz, which is why the note names that
    // rate.
    EXPECT_NE(one.err.find("out96.flac: delay 92 samples = 0.96 ms at 96000 Hz (the module shows 2.089796 ms, "
                           "counted at 44.1 kHz)"),
              std::string::npos)
        << one.err;
    const Outcome tags = shell("metaflac --export-tags-to=- out96.flac");
    // The tag reuses the delay wording of the note but drops the "counted at 44.1 kHz" remark, and
    // is prefixed by the encoder name and the version text.
    EXPECT_NE(tags.out.find("ENCODER=crossfeed-render " + std::string(crossfeed::versionText(crossfeed::kVersion).text) +
                            ": crossfeed program \"Bedroom studio\", delay 92 samples = 0.96 ms at 96000 Hz\n"),
              std::string::npos)
        << tags.out;
    // At 44.1 kHz the texts shown are close to what is heard: nothing said.
    const Outcome quiet = run(at("in44.wav") + " " + at("out44.wav"));
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    // An empty error stream also proves that a successful single render at 44.1 kHz prints nothing
    // else there.
    EXPECT_EQ(quiet.err, "");
    // A folder's summary gives it at each rate rendered, with the options set.
    const Outcome folder = run("--program 'Car stereo' --delay 2 -o " + at("out") + " " + at("in96.wav") + " " +
                               at("in44.wav"));
    ASSERT_EQ(folder.status, 0) << folder.err;
    EXPECT_NE(folder.err.find("2 of 2 files rendered into " + (dir / "out").string() +
                              "; delay 88 samples = 2.00 ms at 44100 Hz, 0.92 ms at 96000 Hz\n"),
              std::string::npos)
        << folder.err;
    // Even though a 96 kHz file was rendered, the folder summary carries no "counted at 44.1 kHz"
    // remark.
    EXPECT_EQ(folder.err.find("counted at 44.1 kHz"), std::string::npos) << folder.err;
}

// The tables of the --response CSV, each a header and rows of fields.
struct Table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    // Gives the index of the named header field. A name missing from the header yields
    // header.size(), so callers must only ask for columns the CSV has.
    std::size_t column(const std::string& name) const {
        return std::size_t(std::find(header.begin(), header.end(), name) - header.begin());
    }
};

// Splits on every comma with no quoting. An empty line gives no fields, and a trailing comma adds
// no empty last field, because getline stops at the end of the stream.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    return fields;
}

// Comment lines starting with '#' are dropped wherever they appear. A blank line closes the
// current table only once it has a header, so leading or repeated blank lines add no empty tables.
// A blank line after the last table does leave an empty Table at the end.
std::vector<Table> csvTables(const std::string& text) {
    std::vector<Table> tables(1);
    std::istringstream csv(text);
    for (std::string line; std::getline(csv, line);) {
        if (!line.empty() && line[0] == '#') continue;
        if (line.empty()) {
            if (!tables.back().header.empty()) tables.emplace_back();
            continue;
        }
        // The first non-comment line of each table becomes its header, and every later line up to
        // the next blank line becomes a row.
        if (tables.back().header.empty()) tables.back().header = fieldsOf(line);
        else tables.back().rows.push_back(fieldsOf(line));
    }
    return tables;
}

// The first frequency of a magnitude column where the level stops falling.
double firstNotch(const Table& table, std::size_t column) {
    // A row counts as a notch when its level is strictly below the row before and no higher than
    // the row after. For example, -0.1, -0.5, -0.5 picks the middle row. The first and last rows
    // are never tested, and 0.0 means no notch was found.
    for (std::size_t i = 1; i + 1 < table.rows.size(); ++i)
        if (std::stod(table.rows[i][column]) < std::stod(table.rows[i - 1][column]) &&
            std::stod(table.rows[i][column]) <= std::stod(table.rows[i + 1][column]))
            return std::stod(table.rows[i][0]);
    return 0.0;
}

TEST_F(RenderNumbers, ResponseMeasuresTheCombOfACentredSourceAtBothRates) {
    const Outcome result = run("--response " + at("presets.csv"));
    ASSERT_EQ(result.status, 0) << result.err;
    const auto tables = csvTables(slurp(dir / "presets.csv"));
    // The order is fixed: 44.1 kHz magnitudes, then impulses, then 48 kHz magnitudes, then the
    // per-program summary.
    ASSERT_EQ(tables.size(), 4u);
    const Table &at44 = tables[0], &impulses = tables[1], &at48 = tables[2], &summary = tables[3];
    for (const Table* table : {&at44, &at48}) {
        EXPECT_EQ(table->header, fieldsOf("frequency_hz,Bedroom studio,Lounge room,Big Head,Car stereo"));
        ASSERT_GT(table->rows.size(), 1000u);
        EXPECT_NEAR(std::stod(table->rows.front()[0]), 20.0, 1e-3);
        EXPECT_NEAR(std::stod(table->rows.back()[0]), 20000.0, 1e-3);
        // Bedroom studio: 0.85 direct plus 0.15 cross 92 samples later. A
        // centred source swings between their sum and their difference.
        double low = 0.0, high = -100.0;
        for (const auto& row : table->rows) {
            low = std::min(low, std::stod(row[1]));
            high = std::max(high, std::stod(row[1]));
        }
        EXPECT_NEAR(high, 0.0, 0.01);
        EXPECT_NEAR(low, 20.0 * std::log10(0.7), 0.05);
    }
    // One impulse row per ring slot. Column 1 is the direct path, with 0.85 only at n = 0, and
    // column 2 is the cross path, with 0.15 only at n = 92, the Bedroom studio delay.
    ASSERT_EQ(impulses.rows.size(), std::size_t(crossfeed::kRingLength));
    for (const auto& row : impulses.rows) {
        const int n = std::stoi(row[0]);
        EXPECT_NEAR(std::stod(row[1]), n == 0 ? 0.85 : 0.0, 1e-7) << n;
        EXPECT_NEAR(std::stod(row[2]), n == 92 ? 0.15 : 0.0, 1e-7) << n;
    }

    // Each program in numbers: the delay measured is the one --list gives,
    // and the notches lie where the magnitude tables have them.
    const std::string list = run("--list").out;
    ASSERT_EQ(summary.rows.size(), 4u);
    for (std::size_t p = 0; p < summary.rows.size(); ++p) {
        const auto& row = summary.rows[p];
        const std::string delay = row[summary.column("delay_samples")] + " samples = " +
                                  row[summary.column("delay_ms_44100")] + " ms at 44.1 kHz, " +
                                  row[summary.column("delay_ms_48000")] + " ms at 48 kHz";
        // The first three summary fields are taken by position and must reproduce the --list entry
        // exactly, so the CSV must format the name, level and shown delay just as --list does.
        EXPECT_NE(list.find(row[0] + "\n    Inter-Aural  " + row[1] + "  X-Over (%)\n    Inter-Aural  " + row[2] +
                            "  Delay (ms)\n    true delay   " + delay + "\n"),
                  std::string::npos)
            << row[0] << "\n" << list;
        EXPECT_EQ(std::stoi(row[summary.column("delay_samples")]),
                  crossfeed::delaySamplesFor(crossfeed::kPresets[p].delay));
        // Column p + 1 is the program's magnitude column, because column 0 holds the frequency.
        // The measured notch is a grid point, so it only has to lie within 0.3 % of the reported
        // frequency.
        EXPECT_NEAR(firstNotch(at44, p + 1), std::stod(row[summary.column("first_notch_hz_44100")]),
                    std::stod(row[summary.column("first_notch_hz_44100")]) * 0.003)
            << row[0];
        EXPECT_NEAR(firstNotch(at48, p + 1), std::stod(row[summary.column("first_notch_hz_48000")]),
                    std::stod(row[summary.column("first_notch_hz_48000")]) * 0.003)
            << row[0];
    }
    // The longest delay puts the first notch in the bass.
    EXPECT_EQ(summary.rows[2][summary.column("level_20hz_db_44100")], "-0.75");
    // 43.2 is 44100 / (2 × 511) ≈ 43.15 rounded, which is half the sample rate divided by the Big
    // Head delay.
    EXPECT_EQ(summary.rows[2][summary.column("first_notch_hz_44100")], "43.2");
    EXPECT_EQ(summary.rows[2][summary.column("notch_db")], "-1.94");
}

TEST_F(RenderNumbers, TheReadmeAndTheManualPageSayWhatTheToolMeasures) {
    const Outcome response = run("--response -");
    ASSERT_EQ(response.status, 0) << response.err;
    // With "-" the CSV comes on standard output, and its last table is the summary, provided the
    // output does not end in a blank line.
    const Table summary = csvTables(response.out).back();
    const std::string list = run("--list").out, readme = slurp(README), manual = slurp(MANUAL_PAGE);
    ASSERT_EQ(summary.rows.size(), std::size_t(crossfeed::kPresetCount));
    for (std::size_t p = 0; p < summary.rows.size(); ++p) {
        // This lambda shadows the fixture's at inside the loop and reads program p's field by
        // column name.
        auto at = [&](const char* name) { return summary.rows[p][summary.column(name)]; };
        const std::string heard = at("delay_samples") + " samples = " + at("delay_ms_44100") + " ms at 44.1 kHz, " +
                                  at("delay_ms_48000") + " ms at 48 kHz";
        // The README row is rebuilt field by field from the summary, so any change of wording or
        // rounding in either one breaks this match.
        const std::string row = "| " + std::to_string(p) + ": " + at("program") + " | " + at("level_shown") +
                                " X-Over (%), " + at("delay_shown_ms") + " Delay (ms) | " + heard + " | " +
                                at("level_20hz_db_44100") + " dB at 20 Hz; first notch " + at("notch_db") +
                                " dB at " + at("first_notch_hz_44100") + " Hz (" + at("first_notch_hz_48000") +
                                " Hz at 48 kHz), then one every " + at("notch_every_hz_44100") + " Hz (" +
                                at("notch_every_hz_48000") + " Hz); average " + at("average_db") + " dB |\n";
        EXPECT_NE(readme.find(row), std::string::npos) << "README.md lacks\n" << row;
        EXPECT_NE(list.find("true delay   " + heard + "\n"), std::string::npos) << list;
        EXPECT_NE(manual.find(at("level_shown") + " X-Over (%), " + at("delay_shown_ms") +
                              " Delay (ms); true delay " + heard + ".\n"),
                  std::string::npos)
            << "the manual page lacks " << heard;
    }
    // The delay option's range, as --help gives it.
    const std::string help = run("--help").out;
    const auto top = help.find("cross delay, 0 to ");
    ASSERT_NE(top, std::string::npos) << help;
    // The offset 18 is the length of "cross delay, 0 to ", and the number taken runs up to the
    // next space.
    const std::string largest = help.substr(top + 18, help.find(' ', top + 18) - top - 18);
    EXPECT_NE(readme.find("| 0 to " + largest + " ms as shown, counted at 44.1 kHz;"), std::string::npos) << largest;
    EXPECT_NE(manual.find("Cross delay from 0 to " + largest + " ms at 44.1 kHz"), std::string::npos) << largest;
}

// A parameter of the effect that the options, --help or the manual page
// leave out, or whose top as shown an option refuses.
TEST_F(RenderNumbers, EveryParameterHasItsOptionAndItsRangeEverywhere) {
    const std::string help = run("--help").out, manual = slurp(MANUAL_PAGE);
    writeAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, noise(2 * 441, 36));
    // The line after `at` in `text`.
    auto lineAfter = [](const std::string& text, std::size_t at) {
        // If no newline follows, find returns npos and substr takes the rest of the text.
        return text.substr(at, text.find('\n', at) - at);
    };
    for (const crossfeed::ParameterFacts& facts : crossfeed::kParameters) {
        const std::string option = std::string("--") + facts.symbol, unit = std::string(" ") + facts.unit;
        // The leading newline and two spaces anchor the match to the start of an option line in
        // --help, rather than to a mention inside another line.
        const auto line = help.find("\n  " + option + " " + facts.option.argument + " ");
        ASSERT_NE(line, std::string::npos) << help;
        const std::string usage = lineAfter(help, line + 1);
        const auto from = usage.find(", 0 to ");
        ASSERT_NE(from, std::string::npos) << usage;
        // The offset 7 skips ", 0 to ", and the top value ends where the unit, preceded by a
        // space, begins.
        const std::string top = usage.substr(from + 7, usage.find(unit, from) - from - 7);
        // The tolerance is relative, one millionth of the maximum, so it scales with each
        // parameter's range.
        EXPECT_NEAR(std::strtod(top.c_str(), nullptr), facts.maximum, 1e-6 * facts.maximum) << usage;
        // Builds the man page entry in roff form: the option in bold with each '-' written as
        // "\-", then the argument in italics, ending the line.
        std::string entry = "\\fB";
        for (char c : option) entry += c == '-' ? std::string("\\-") : std::string(1, c);
        entry += std::string("\\fR \\fI") + facts.option.argument + "\\fR\n";
        const auto page = manual.find(entry);
        ASSERT_NE(page, std::string::npos) << "the manual page lacks " << entry;
        // The range must appear on the manual line right after the entry, with the same top text
        // and unit that --help gives.
        EXPECT_NE(lineAfter(manual, page + entry.size()).find(" from 0 to " + top + unit), std::string::npos)
            << entry << " lacks the range " << top << unit;
        const Outcome taken =
            run(option + " " + top + " " + at("in.wav") + " " + at(std::string(facts.symbol) + ".wav"));
        EXPECT_EQ(taken.status, 0) << option << " " << top << ": " << taken.err;
        // One percent above the maximum must be refused, with an error that quotes the option
        // followed by " '", and no output file may be created.
        const Outcome refused = run(option + " " + std::to_string(facts.maximum * 1.01) + " " + at("in.wav") + " " +
                                    at("refused.wav"));
        EXPECT_NE(refused.err.find(option + " '"), std::string::npos) << refused.err;
        EXPECT_FALSE(fs::exists(dir / "refused.wav"));
    }
}

}  // namespace
