/*
 * Renders audio files through the plugin effect, either one file or a whole folder in parallel.
 * FileRender carries one file through steps that renderFile calls in order: checkPaths, openInput,
 * chooseFormat, opening the effect, openOutput, startEffect, process, finish. Each step prints its
 * own failure, and the first false stops that file. Audio goes into a PendingOutput, which finish
 * discards or commits after tags are written. renderFolder builds an output name per input and
 * runs renderFile on worker threads that draw indices from a shared atomic counter.
 */
#include "render/render.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "crossfeed/descriptor.h"
#include "render/console.h"
#include "render/delay_text.h"
#include "render/formats.h"
#include "render/input.h"
#include "render/library_calls.h"
#include "render/module_info.h"
#include "render/output.h"
#include "render/paths.h"
#include "render/samples.h"
#include "render/sink.h"
#include "render/tags.h"

namespace {

// Prints through fail and answers false, so each step can return it in one line.
bool refuse(const std::string& subject, const std::string& reason) {
    fail(subject, reason);
    return false;
}

// A progress line on a terminal for as long as it lives.
class Progress {
public:
    // A line opens only on a terminal, with a known length and more than five seconds of audio: at
    // 44100 Hz, more than 220500 frames.
    Progress(const std::string& name, std::uint64_t frames, int rate)
        : frames_(frames),
          line_(Console::get().terminal() && frames != kUnknownFrames && frames > 5 * std::uint64_t(rate)
                    ? Console::get().open(name)
                    : -1) {}
    ~Progress() {
        if (line_ >= 0) Console::get().close(line_);
    }
    // An open line implies frames_ above zero, so the division is safe. The percentage is capped
    // at 100 for input running longer than expected.
    void update(sf_count_t done) {
        if (line_ < 0) return;
        Console::get().update(line_, int(std::min<std::uint64_t>(100, std::uint64_t(done) * 100 / frames_)));
    }

private:
    std::uint64_t frames_;
    int line_;
};

// One input rendered into one output. Each step prints its own failure line
// and answers false; nothing reaches OUTPUT unless every step succeeds.
class FileRender {
public:
    // target_ starts as the output path and may be replaced by checkOutputTarget.
    FileRender(const RenderOptions& options, const Settings& settings, const std::string& inputPath,
               const std::string& outputPath)
        : options_(options), settings_(settings), inputPath_(inputPath), outputPath_(outputPath),
          shownInput_(shownName(inputPath)), shownOutput_(outputPath == "-" ? "standard output" : outputPath),
          target_(outputPath) {}
    // Clears the reading mark set by openInput on every way out of the render.
    ~FileRender() {
        if (reading_) Console::get().reading(shownInput_, false);
    }

    bool checkPaths();
    bool openInput();
    bool chooseFormat();
    bool openOutput();
    void startEffect(EffectInstance& effect) const;
    bool process(EffectInstance& effect, sf_count_t& done);
    int finish(sf_count_t done);
    int sampleRate() const { return input_.info().samplerate; }

private:
    bool copyTags();
    void reportChanged() const;
    const RenderOptions& options_;
    const Settings& settings_;
    const std::string inputPath_, outputPath_, shownInput_, shownOutput_;
    std::string target_;
    InputFile input_;
    int format_ = 0;
    OutputSize size_;
    PendingOutput output_;
    std::uint64_t clipped_ = 0, notNumbers_ = 0;
    bool reading_ = false;
};

bool FileRender::checkPaths() {
    // "-" on either side is never compared. Otherwise equal strings or the same inode refuse, so
    // "./a.wav" against "a.wav" is caught too.
    if (inputPath_ != "-" && outputPath_ != "-" && (inputPath_ == outputPath_ || sameFile(inputPath_, outputPath_)))
        return refuse(outputPath_, "is the input file; choose another output name");
    if (outputPath_ == "-") return true;
    std::string error;
    if (!checkOutputTarget(outputPath_, options_.force, target_, error)) return refuse(outputPath_, error);
    // Leftover temporaries are only reported; they are not removed and do not stop the render.
    for (const auto& stale : staleTemporaries(target_))
        Console::get().message(stale + ": left by an earlier run that did not finish; remove it if unwanted");
    return true;
}

bool FileRender::openInput() {
    // What the decoders print while this file is read is said to be of it.
    Console::get().reading(shownInput_, true);
    // The flag is set before opening, so the destructor clears the mark even after a failed open.
    reading_ = true;
    std::string error;
    if (!input_.open(inputPath_, error, outputPath_)) return refuse(shownInput_, error);
    // Appending to the file being read would read what was written.
    if (outputPath_ == "-" && input_.sameAs(standardOutput()))
        return refuse(shownOutput_, "is the input file; choose another output");
    return true;
}

bool FileRender::chooseFormat() {
    const SF_INFO& info = input_.info();
    // --type decides the format for standard output, and for a folder when it is given; otherwise
    // the output's own extension decides.
    const std::string extension = outputPath_ == "-" || (!options_.directory.empty() && !options_.type.empty())
                                      ? lowered(options_.type)
                                      : extensionOf(outputPath_);
    std::string error;
    const std::string resampled = throughFfmpeg(inputPath_, "-ar 48000 -ac 2", outputPath_);
    if (!chooseOutputFormat(extension, info.format, info.samplerate, options_.bits, resampled, format_, error))
        return refuse(shownOutput_, error);
    if (options_.quality && !isLossy(format_))
        return refuse(shownOutput_, "--quality applies only to lossy output (MP3, Vorbis, Opus), not " +
                                      formatName(format_));
    if (options_.dither && !(isInteger(format_) && integerBits(format_) <= 16))
        return refuse(shownOutput_, "--dither applies only to output of 16 bits or fewer, not " + formatName(format_));
    // The format is saved before planOutputSize, which may switch it to RF64.
    const int chosen = format_;
    if (!planOutputSize(format_, input_.expectedFrames(), info.samplerate, size_, error))
        return refuse(shownOutput_, error);
    // The RF64 note appears only when planning made that switch and size_.downgrade is unset.
    if ((chosen & SF_FORMAT_TYPEMASK) != SF_FORMAT_RF64 && (format_ & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64 &&
        !size_.downgrade)
        Console::get().message(shownOutput_ + ": more than 4 GiB of audio: writing RF64, as WAV cannot hold it");
    return true;
}

bool FileRender::openOutput() {
    // Mono input still goes out as stereo; this line only tells the user.
    if (input_.info().channels == 1)
        Console::get().message(shownInput_ + " is mono: feeding it to both channels and writing stereo");
    std::string error;
    if (!output_.create(target_, format_, input_.info().samplerate, size_, error))
        return refuse(shownOutput_, error);
    if (options_.quality) {
        // libsndfile's compression level runs from 0 to 1, so quality 10 gives 0.0, quality 0
        // gives 1.0 and quality 7.5 gives 0.25.
        double level = 1.0 - *options_.quality / 10.0;
        sf_command(output_.file(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    return true;
}

void FileRender::startEffect(EffectInstance& effect) const {
    // Rate and block size are set before power comes on, and parameters after the program, so
    // command-line values override the program's.
    effect.setSampleRate(static_cast<float>(input_.info().samplerate));
    effect.setBlockSize(options_.block);
    effect.power(true);
    if (settings_.program >= 0) effect.setProgram(settings_.program);
    applyParameters(options_, effect);
}

bool FileRender::process(EffectInstance& effect, sf_count_t& done) {
    // Large reads and writes around the module's block-sized calls.
    const std::size_t block = std::size_t(options_.block);
    // The chunk is the largest multiple of the block within 16384 frames, or one block when the
    // block is larger: 512 gives 16384, 5000 gives 15000, 20000 gives 20000.
    const std::size_t chunk = std::max<std::size_t>(1, 16384 / block) * block;
    std::vector<float> inL(chunk), inR(chunk), outL(chunk), outR(chunk);
    SampleReader reader(input_);
    SampleWriter writer(output_.file(), format_, options_.dither);
    Progress progress(shownInput_, input_.expectedFrames(), input_.info().samplerate);
    bool written = true;
    for (sf_count_t got; written && (got = reader.read(inL.data(), inR.data(), sf_count_t(chunk))) > 0;) {
        const std::size_t count = static_cast<std::size_t>(got);
        // Because the chunk is a multiple of the block, only a short final read gives the effect
        // fewer than block frames.
        for (std::size_t start = 0; start < count; start += block) {
            const std::size_t frames = std::min(block, count - start);
            float* inputs[] = {inL.data() + start, inR.data() + start};
            float* outputs[] = {outL.data() + start, outR.data() + start};
            effect.processReplacing(inputs, outputs, static_cast<std::int32_t>(frames));
        }
        // A write also counts as failed once the output reports a failure of its own, which ends
        // the loop after this chunk.
        written = writer.write(outL.data(), outR.data(), got) && output_.failure().empty();
        done += got;
        progress.update(done);
    }
    // The counts are copied out before the writer goes out of scope.
    clipped_ = writer.clipped();
    notNumbers_ = writer.notNumbers();
    if (written) return true;
    const std::string reason = output_.failure();
    // The output's own failure text comes first, with libsndfile's error string as the fallback.
    return refuse(shownOutput_, "cannot write: " + (reason.empty() ? sf_strerror(output_.file()) : reason));
}

bool FileRender::copyTags() {
    // A pipe cannot be read twice: its tags are what libsndfile saw. A
    // file is read again through the descriptor its audio came from.
    const SourceTags tags = input_.regular() && inputPath_ != "-" ? tagsOfFile(input_.descriptor(), inputPath_)
                                                                  : tagsOfStream(input_.file());
    std::string dropped, error;
    const std::string note = settings_.note(input_.info().samplerate);
    if (!writeTags(output_.descriptor(), output_.temporaryName(), format_, tags, note, dropped, error))
        return refuse(shownOutput_, error);
    if (!dropped.empty()) Console::get().message(shownOutput_ + ": " + dropped);
    return true;
}

void FileRender::reportChanged() const {
    // The module counts its delay in samples and shows it in milliseconds at
    // 44.1 kHz; at other rates a user hears another delay than shown.
    const int rate = input_.info().samplerate;
    // The rate note appears only for single files; a folder's summary gives the delay at every
    // rate seen.
    if (settings_.delaySamples >= 0 && rate != 44100 && options_.directory.empty())
        Console::get().message(shownOutput_ + ": delay " + delayAtRates(settings_.delaySamples, {rate}) +
                               " (the module shows " + settings_.delayShown + " ms, counted at 44.1 kHz)");
    std::string changed;
    // The result reads, for example, "12 samples clipped at full scale, 3 samples not a number,
    // written as silence".
    if (clipped_ > 0) changed = std::to_string(clipped_) + " samples clipped at full scale";
    if (notNumbers_ > 0)
        changed += (changed.empty() ? "" : ", ") + std::to_string(notNumbers_) +
                   " samples not a number, written as silence";
    if (!changed.empty()) Console::get().message(shownOutput_ + ": " + changed);
}

int FileRender::finish(sf_count_t done) {
    // An input that ends early or breaks off is a failure, whatever was read.
    const std::string shortfall = input_.shortfall(done);
    // A short input discards the output unless --keep-partial is given. With that option the
    // output is kept, but the status is still a failure.
    if (!shortfall.empty() && !options_.keepPartial) {
        output_.discard();
        return fail(shownInput_, shortfall + "; nothing written (--keep-partial keeps what was read)");
    }
    std::string error;
    // Order matters: the audio is finished, tags go into the temporary file (not for standard
    // output), and only then is it committed under OUTPUT.
    if (!output_.finish(error)) return fail(shownOutput_, error);
    if (outputPath_ != "-" && !copyTags()) return 1;
    if (!output_.commit(options_.force, error)) return fail(shownOutput_, error);
    reportChanged();
    if (!shortfall.empty()) return fail(shownInput_, shortfall + "; kept what was read in " + shownOutput_);
    return 0;
}

}  // namespace

std::string Settings::note(int rate) const {
    // Reads as TOOL VERSION: crossfeed program "NAME", then the changes and, for the crossfeed
    // module, the delay at this rate.
    std::string note = std::string(kTool) + " " + crossfeed::versionText(crossfeed::kVersion).text +
                       ": crossfeed program \"" + programName + "\"" + changes;
    if (delaySamples >= 0) note += ", delay " + delayAtRates(delaySamples, {rate});
    return note;
}

int renderFile(const RenderOptions& options, const PluginModule& module, const std::string& modulePath,
               const Settings& settings, const std::string& inputPath, const std::string& outputPath, int* rate) {
    FileRender render(options, settings, inputPath, outputPath);
    // Paths, input and format are checked before the module is instantiated, so a bad file never
    // costs an effect instance.
    if (!render.checkPaths() || !render.openInput() || !render.chooseFormat()) return 1;
    std::string error;
    // Each file gets its own instance, so folder threads never share one.
    EffectInstance effect(openEffect(module, error));
    if (!effect) return fail(modulePath, error);
    if (!render.openOutput()) return 1;
    render.startEffect(effect);
    sf_count_t done = 0;
    if (!render.process(effect, done)) return 1;
    // The effect is switched off and closed before finish, so it is closed whether or not finish
    // succeeds.
    effect.power(false);
    effect.close();
    const int status = render.finish(done);
    // The rate is passed back only for a successful render.
    if (status == 0 && rate) *rate = render.sampleRate();
    return status;
}

int renderFolder(const RenderOptions& options, const PluginModule& module, const std::string& modulePath,
                 const Settings& settings) {
    const std::string& directory = options.directory;
    std::error_code failure;
    // Errors are captured instead of thrown. The is_directory check then decides, so an existing
    // directory passes whatever creation reported.
    std::filesystem::create_directories(directory, failure);
    if (!std::filesystem::is_directory(directory))
        return fail(directory,
                    "cannot create it as a directory" + (failure ? ": " + failure.message() : std::string()));
    std::vector<std::string> outputs;
    for (const auto& input : options.inputs) {
        std::string name = baseOf(input);
        // With --type the last extension is replaced: "in/song.flac" with type mp3 gives
        // "DIR/song.mp3". A name without a dot, or starting with one, has the extension appended.
        if (!options.type.empty()) {
            const auto dot = name.rfind('.');
            name = (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + "." + options.type;
        }
        outputs.push_back(directory + "/" + name);
    }
    // Two inputs of one name would race for one output.
    for (std::size_t i = 0; i < outputs.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (outputs[i] == outputs[j])
                return fail(options.inputs[i], "has the same name as " + options.inputs[j] + " in " + directory);

    // hardware_concurrency may report 0, hence the floor of 1.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // There are never more jobs than files.
    const std::size_t jobs = std::min<std::size_t>(options.jobs ? std::size_t(options.jobs) : cores, outputs.size());
    std::atomic<std::size_t> next{0};
    std::atomic<int> failed{0};
    std::mutex ratesMutex;
    std::set<int> rates;
    auto work = [&] {
        // fetch_add hands each index to exactly one worker, and a worker stops once the counter
        // passes the last file.
        for (std::size_t i; (i = next.fetch_add(1)) < outputs.size();) {
            int rate = 0;
            // A failed file is counted and skipped, and the remaining files still render.
            if (renderFile(options, module, modulePath, settings, options.inputs[i], outputs[i], &rate) != 0) {
                ++failed;
                continue;
            }
            std::lock_guard<std::mutex> lock(ratesMutex);
            rates.insert(rate);
        }
    };
    // This is told, before any thread starts, whether more than one job will run.
    shareLibraryCalls(jobs > 1);
    std::vector<std::thread> threads;
    // The calling thread works too, so only jobs - 1 threads are started.
    for (std::size_t t = 1; t < jobs; ++t) threads.emplace_back(work);
    work();
    for (auto& thread : threads) thread.join();
    const std::size_t total = outputs.size();
    // The summary reads, for example, "3 of 4 files rendered into out, 1 failed".
    std::string summary = std::to_string(total - std::size_t(failed)) + " of " + std::to_string(total) +
                          " files rendered into " + directory +
                          (failed ? ", " + std::to_string(failed) + " failed" : std::string());
    if (settings.delaySamples >= 0 && !rates.empty())
        summary += "; delay " + delayAtRates(settings.delaySamples, std::vector<int>(rates.begin(), rates.end()));
    Console::get().message(summary);
    // Any single failure makes the exit status 1.
    return failed ? 1 : 0;
}
