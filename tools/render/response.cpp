/*
 * Measures each program of the effect module by sending impulses through it, and turns the results
 * into CSV. measureResponses opens one probe instance only to count programs. It then opens a
 * fresh instance for each program and sets its block size and program before reading the program's
 * name and parameter texts. At each of the two rates it records a left-only impulse (direct and
 * cross) and an impulse on both inputs (centre), and computes dB magnitudes over the log-spaced
 * frequency grid. responseCsv writes four tables, and writeResponse checks the destination before
 * measuring, then prints the tables or commits them through a temporary file.
 */
#include "render/response.h"

#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <unistd.h>

#include "render/console.h"
#include "render/delay_text.h"
#include "render/module_info.h"
#include "render/safe_write.h"
#include "render/sink.h"

namespace {

// Three decades starting at 20 Hz give 3001 points, with index i at 20·10^(i/1000) Hz: i=0 is 20
// Hz, i=1000 is 200 Hz and i=3000 is 20000 Hz.
constexpr int kPointsPerDecade = 1000;
constexpr double kPi = 3.14159265358979323846;

// One impulse through a fresh effect on the given program.
void impulse(EffectInstance& effect, bool left, bool right, std::vector<double>& outLeft,
             std::vector<double>& outRight) {
    // Each buffer is kImpulseLength long, so a single processReplacing call covers every delay the
    // ring can hold plus one sample.
    std::vector<float> inL(kImpulseLength, 0.0f), inR(kImpulseLength, 0.0f);
    std::vector<float> outL(kImpulseLength, 0.0f), outR(kImpulseLength, 0.0f);
    // A channel gets a unit sample at index 0 only when its flag is set: (true, false) yields
    // direct and cross, and (true, true) yields the centred response.
    inL[0] = left ? 1.0f : 0.0f;
    inR[0] = right ? 1.0f : 0.0f;
    float* inputs[] = {inL.data(), inR.data()};
    float* outputs[] = {outL.data(), outR.data()};
    effect.power(true);
    effect.processReplacing(inputs, outputs, kImpulseLength);
    effect.power(false);  // clears the rings for the next impulse
    outLeft.assign(outL.begin(), outL.end());
    outRight.assign(outR.begin(), outR.end());
}

// Evaluates the discrete-time Fourier transform at one frequency, the sum of
// h[n]·e^(−i·2π·f·n/rate), skipping zero samples because they add nothing. A lone 1 at n=0 gives
// |sum| = 1, which is 0 dB; a sum of exactly zero gives log10(0), which is minus infinity.
double magnitudeDb(const std::vector<double>& response, double frequency, double rate) {
    std::complex<double> sum = 0.0;
    const double step = -2.0 * kPi * frequency / rate;
    for (std::size_t n = 0; n < response.size(); ++n)
        if (response[n] != 0.0) sum += response[n] * std::polar(1.0, step * static_cast<double>(n));
    return 20.0 * std::log10(std::abs(sum));
}

// Strips only spaces at the two ends, so "  40 % " becomes "40 %". Text made only of spaces
// becomes empty.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// Returns the index of the first non-zero cross sample; for example, a cross output that is first
// non-zero at n=92 gives 92.
int ProgramResponse::delaySamples() const {
    for (std::size_t n = 0; n < cross.size(); ++n)
        if (cross[n] != 0.0) return static_cast<int>(n);
    return -1;
}

double ProgramResponse::centreDbAt(double frequency, double rate) const {
    return magnitudeDb(centre, frequency, rate);
}

// By Parseval's theorem, the sum of squared impulse samples equals the mean of |H|² over
// frequency, so 10·log10 of it is the power-averaged level. A silent response gives minus
// infinity.
double ProgramResponse::averageDb() const {
    double energy = 0.0;
    for (double sample : centre) energy += sample * sample;
    return 10.0 * std::log10(energy);
}

std::vector<double> responseFrequencies() {
    std::vector<double> frequencies;
    const int points = 3 * kPointsPerDecade;
    for (int i = 0; i <= points; ++i) frequencies.push_back(20.0 * std::pow(10.0, i / double(kPointsPerDecade)));
    return frequencies;
}

std::vector<ProgramResponse> measureResponses(const PluginModule& module, std::string& error) {
    std::vector<ProgramResponse> responses;
    // The probe is used only to count programs; every program is then measured on its own new
    // instance.
    EffectInstance probe(openEffect(module, error));
    if (!probe) return responses;
    const int programs = probe.programCount();
    const auto frequencies = responseFrequencies();
    for (int program = 0; program < programs; ++program) {
        EffectInstance effect(openEffect(module, error));
        // Discards the programs already measured, so on failure the caller gets an empty result
        // with error set.
        if (!effect) return {};
        ProgramResponse response;
        // The block size matches the single processReplacing call of kImpulseLength samples that
        // each impulse makes.
        effect.setBlockSize(kImpulseLength);
        effect.setProgram(program);
        response.name = effect.programName();
        for (std::int32_t parameter = 0; parameter < crossfeed::kParameterCount; ++parameter)
            response.shown.push_back(trimmed(effect.parameterDisplay(parameter)));
        // Receives the right output of the centred impulse; centre keeps only the left output.
        std::vector<double> unused;
        // Each pass overwrites direct, cross and centre, so after the loop they hold the impulses
        // measured at kResponseRates[1]. Only centreDb keeps a separate result for each rate,
        // computed inside the pass.
        for (int rate = 0; rate < kRateCount; ++rate) {
            effect.setSampleRate(static_cast<float>(kResponseRates[rate]));
            impulse(effect, true, false, response.direct, response.cross);
            impulse(effect, true, true, response.centre, unused);
            for (double frequency : frequencies)
                response.centreDb[rate].push_back(magnitudeDb(response.centre, frequency, kResponseRates[rate]));
        }
        responses.push_back(std::move(response));
    }
    return responses;
}

namespace {

// Names may hold commas or quotes; CSV quotes them.
std::string csvField(const std::string& text) {
    // Text without a comma, quote or newline passes through unchanged. Otherwise it is wrapped in
    // quotes with inner quotes doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

namespace {

// Rows index centreDb[rate] by their position on responseFrequencies(), so this grid must be the
// same one measureResponses filled.
void magnitudeTable(std::ostringstream& out, const std::vector<ProgramResponse>& responses, int rate) {
    char number[64];
    out << "frequency_hz";
    for (const auto& response : responses) out << ',' << csvField(response.name);
    out << '\n';
    const auto frequencies = responseFrequencies();
    for (std::size_t i = 0; i < frequencies.size(); ++i) {
        std::snprintf(number, sizeof number, "%.3f", frequencies[i]);
        out << number;
        for (const auto& response : responses) {
            std::snprintf(number, sizeof number, ",%.6f", response.centreDb[rate][i]);
            out << number;
        }
        out << '\n';
    }
}

// Writes two columns per program and reads kImpulseLength samples from each, which impulse()
// guarantees by copying full buffers.
void impulseTable(std::ostringstream& out, const std::vector<ProgramResponse>& responses) {
    char number[64];
    out << "sample";
    for (const auto& response : responses)
        out << ',' << csvField(response.name + " direct") << ',' << csvField(response.name + " cross");
    out << '\n';
    for (int n = 0; n < kImpulseLength; ++n) {
        out << n;
        for (const auto& response : responses) {
            std::snprintf(number, sizeof number, ",%.9g,%.9g", response.direct[n], response.cross[n]);
            out << number;
        }
        out << '\n';
    }
}

// A two-tap comb: a centred source's level swings between the sum and the
// difference of the taps, with its first notch at rate / (2 delay) Hz; what
// the ear takes in where the notches crowd is the average.
void summaryTable(std::ostringstream& out, const std::vector<ProgramResponse>& responses) {
    out << "program";
    for (const crossfeed::ParameterFacts& facts : crossfeed::kParameters) out << ',' << facts.option.column;
    out << ",delay_samples,delay_ms_44100,delay_ms_48000,direct_db,cross_db,"
           "level_20hz_db_44100,level_20hz_db_48000,first_notch_hz_44100,first_notch_hz_48000,notch_db,"
           "notch_every_hz_44100,notch_every_hz_48000,average_db\n";
    char number[64];
    for (const auto& response : responses) {
        const int delay = response.delaySamples();
        out << csvField(response.name);
        for (const std::string& shown : response.shown) out << ',' << shown;
        out << ',' << delay;
        // A delay of −1 (no cross output) or 0 ends the row after the delay column, leaving the
        // later columns empty; dividing by a delay of 0 below would also give infinity.
        if (delay <= 0) {
            out << '\n';
            continue;
        }
        out << ',' << millisecondsAt(delay, kResponseRates[0]) << ',' << millisecondsAt(delay, kResponseRates[1]);
        // direct[0] and cross[delay] are the two tap gains, converted to dB.
        std::snprintf(number, sizeof number, ",%.2f,%.2f,%.2f,%.2f", 20.0 * std::log10(response.direct[0]),
                      20.0 * std::log10(response.cross[std::size_t(delay)]), response.centreDbAt(20.0, 44100.0),
                      response.centreDbAt(20.0, 48000.0));
        out << number;
        // The first notch is at rate / (2·delay) and the notches then repeat every 2·notch. For
        // example, a delay of 92 samples at 44100 Hz gives 44100/184 ≈ 239.7 Hz, with notches
        // every ≈ 479.3 Hz.
        const double notch = kResponseRates[0] / (2.0 * delay), notch48 = kResponseRates[1] / (2.0 * delay);
        std::snprintf(number, sizeof number, ",%.1f,%.1f,%.2f,%.1f,%.1f,%.2f\n", notch, notch48,
                      response.centreDbAt(notch, kResponseRates[0]), 2.0 * notch, 2.0 * notch48,
                      response.averageDb());
        out << number;
    }
}

}  // namespace

std::string responseCsv(const std::vector<ProgramResponse>& responses) {
    std::ostringstream out;
    // Blank lines part the tables, for gnuplot's `index`.
    out << "# Crossfeed responses measured through the module.\n"
           "# Table 1: magnitude in dB of a centred mono source (left = right input) at 44100 Hz.\n";
    // Table order is fixed (44.1 kHz magnitudes, impulses, 48 kHz magnitudes, summary), so
    // gnuplot's index 0 to 3 selects them in that order.
    magnitudeTable(out, responses, 0);
    out << "\n\n# Table 2: impulse responses, an impulse on the left input: left output (direct),"
           " right output (cross).\n";
    impulseTable(out, responses);
    out << "\n\n# Table 3: magnitude in dB of a centred mono source at 48000 Hz.\n";
    magnitudeTable(out, responses, 1);
    out << "\n\n# Table 4: each program in numbers: the module's texts, the delay in samples and in ms at"
           " 44.1 and 48 kHz, the taps, a centred source's level at 20 Hz, and its comb's notches.\n";
    summaryTable(out, responses);
    return out.str();
}

int writeResponse(const RenderOptions& options, const PluginModule& module, const std::string& modulePath) {
    std::string error, target;
    const std::string& path = options.response;
    // The destination is checked before measuring, so a refused path costs no work; "-" skips the
    // check because it means standard output.
    if (path != "-" && !checkOutputTarget(path, options.force, target, error)) return fail(path, error);
    const auto responses = measureResponses(module, error);
    if (responses.empty()) return fail(modulePath, error);
    const std::string text = responseCsv(responses);
    // Standard output as it was given: appending stays appending.
    if (path == "-") {
        return printOut(text);
    }
    // Every early return below runs the destructor's discard, which removes the partial file.
    TemporaryFile temporary;
    if (!temporary.create(target, error)) return fail(path, error);
    if (!writeAll(temporary.descriptor(), text.data(), text.size()))
        return fail(path, std::string("cannot write it completely: ") + std::strerror(errno));
    if (!temporary.commit(target, options.force, error)) return fail(path, error);
    return 0;
}
