// The renderer's sample conversion (float pairs to interleaved integers,
// rounded, clipped and counted), against libsndfile converting the same
// samples itself, as a plain copy such as sndfile-convert does. Both write
// into a file that keeps nothing, so only the conversion is timed.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "render/samples.h"
#include "support/samples.h"

namespace {

// The renderer's chunk: what one read, one processing pass and one write take.
constexpr sf_count_t kFrames = 16384;

// A file that accepts every byte and keeps none.
struct Discard {
    sf_count_t position = 0, length = 0;
    static sf_count_t size(void* self) { return static_cast<Discard*>(self)->length; }
    static sf_count_t seek(sf_count_t offset, int whence, void* self) {
        auto* file = static_cast<Discard*>(self);
        file->position = (whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->length : 0) + offset;
        return file->position;
    }
    static sf_count_t read(void*, sf_count_t, void*) { return 0; }
    static sf_count_t write(const void*, sf_count_t bytes, void* self) {
        auto* file = static_cast<Discard*>(self);
        file->position += bytes;
        if (file->position > file->length) file->length = file->position;
        return bytes;
    }
    static sf_count_t tell(void* self) { return static_cast<Discard*>(self)->position; }
};

SNDFILE* openDiscard(Discard& sink, int format) {
    static SF_VIRTUAL_IO io = {Discard::size, Discard::seek, Discard::read, Discard::write, Discard::tell};
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format;
    return sf_open_virtual(&io, SFM_WRITE, &info, &sink);
}

// Music-like levels with a few samples beyond full scale, as after the crossfeed.
struct Samples {
    Samples() : left(noise(kFrames, 5)), right(noise(kFrames, 6)) {
        for (std::size_t i = 0; i < left.size(); i += 997) left[i] *= 1.5f;
        for (std::size_t i = 0; i < left.size(); ++i) {
            interleaved.push_back(left[i]);
            interleaved.push_back(right[i]);
        }
    }
    std::vector<float> left, right, interleaved;
};
const Samples& samples() {
    static const Samples shared;
    return shared;
}

void renderer(benchmark::State& state, int format) {
    Discard sink;
    SNDFILE* file = openDiscard(sink, format);
    if (!file) {
        state.SkipWithError(sf_strerror(nullptr));
        return;
    }
    SampleWriter writer(file, format, false);
    for (auto _ : state) benchmark::DoNotOptimize(writer.write(samples().left.data(), samples().right.data(), kFrames));
    sf_close(file);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void library(benchmark::State& state, int format) {
    Discard sink;
    SNDFILE* file = openDiscard(sink, format);
    if (!file) {
        state.SkipWithError(sf_strerror(nullptr));
        return;
    }
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    for (auto _ : state) benchmark::DoNotOptimize(sf_writef_float(file, samples().interleaved.data(), kFrames));
    sf_close(file);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// The most of libsndfile's time each may take: the renderer converts four
// samples at a time where libsndfile goes one by one, but float output
// (which libsndfile merely copies) is interleaved and checked.
struct Encoding {
    const char* name;
    int format;
    double target;
};
constexpr Encoding kEncodings[] = {{"16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.6},
                                   {"24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0},
                                   {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2.0}};

// CPU seconds per iteration of each benchmark, averaged over repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations <= 0) continue;
            Mean& mean = means[run.run_name.function_name];
            mean.sum += run.cpu_accumulated_time / double(run.iterations);
            ++mean.count;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double seconds(const std::string& name) const {
        const auto found = means.find(name);
        return found == means.end() ? 0.0 : found->second.sum / found->second.count;
    }

private:
    struct Mean {
        double sum = 0.0;
        int count = 0;
    };
    std::map<std::string, Mean> means;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Neighbours in the run are what gets compared, so time drifts hit both.
    for (const Encoding& encoding : kEncodings) {
        benchmark::RegisterBenchmark((std::string("renderer/") + encoding.name).c_str(), renderer, encoding.format);
        benchmark::RegisterBenchmark((std::string("libsndfile/") + encoding.name).c_str(), library, encoding.format);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nThe renderer's conversion against libsndfile's own (CPU time, same run, same samples)\n");
    bool met = true;
    for (const Encoding& encoding : kEncodings) {
        const double ours = reporter.seconds(std::string("renderer/") + encoding.name);
        const double theirs = reporter.seconds(std::string("libsndfile/") + encoding.name);
        if (ours <= 0.0 || theirs <= 0.0) continue;
        const bool ok = ours <= encoding.target * theirs;
        met = met && ok;
        std::printf("%-8s %.2fx libsndfile's time (target: at most %.1fx)%s\n", encoding.name, ours / theirs,
                    encoding.target, ok ? "" : "  above target");
    }
    std::printf("Targets: %s\n", met ? "met" : "NOT met");
    benchmark::Shutdown();
    return 0;
}
