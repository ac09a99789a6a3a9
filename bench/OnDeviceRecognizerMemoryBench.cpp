// Where the on-device recogniser's memory goes, on one decoding thread as in the application, each step in a fresh
// process: the language model alone; the installed model loaded by parts (acoustic model, + the dictionary cut to
// the language model's words, + language model and search); what each utterance adds; what freeing the model gives
// back; a second load after that. Figures are resident anonymous and file-backed memory (MB), as differences from
// the state before each step; the text each recording was recognised as follows its figures.
// Usage: bench_OnDeviceRecognizerMemoryBench question.wav...
//   16 kHz mono 16-bit WAV files, for instance:
//   espeak-ng -w raw.wav "where is the terminal" && sox raw.wav -r 16000 question.wav pad 0.4 0.4

#include "support/SpokenTestAudio.h"
#include "voice/PocketSphinxDecoder.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <logmath.h>
#include <malloc.h>
#include <ngram_model.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct Resident {
    double anonymous = 0;
    double files = 0;
};

Resident resident()
{
    Resident now;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return now;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2 && fields[0] == "RssAnon:") {
            now.anonymous = fields[1].toDouble() / 1024;
        } else if (fields.size() >= 2 && fields[0] == "RssFile:") {
            now.files = fields[1].toDouble() / 1024;
        }
    }
    return now;
}

void report(const char *step, const Resident &before, const QString &text = QString())
{
    const Resident after = resident();
    std::printf("%-52s anonymous %+7.1f  files %+6.1f  (now %6.1f / %5.1f)%s%s\n", step,
        after.anonymous - before.anonymous, after.files - before.files, after.anonymous, after.files,
        text.isNull() ? "" : "  -> ", qPrintable(text));
}

// Frees what the decoder held and hands the pages back, as the recogniser's release does.
void unload(PocketSphinxDecoder &decoder)
{
    decoder.unload();
    malloc_trim(0);
}

void decodeEach(PocketSphinxDecoder &decoder, const QList<SpokenTestAudio::Recording> &recordings)
{
    for (const auto &recording : recordings) {
        const Resident before = resident();
        decoder.startUtterance();
        // 0.1 s buffers, as the microphone's arrive.
        for (qsizetype offset = 0; offset < recording.pcm16.size(); offset += 3200) {
            decoder.process(recording.pcm16.mid(offset, 3200));
        }
        report("  an utterance", before, decoder.endUtterance().value_or(QStringLiteral("(failed)")));
    }
}

// A grammar of one sentence stands in for the language model, so the search over it is negligible.
const QString kSentence = QStringLiteral("where is the terminal");

enum class Step { languageModel, acousticModel, dictionary, installed };

// One step, in a process of its own so that no step inherits another's freed memory.
void measure(Step step, const QList<SpokenTestAudio::Recording> &recordings, const QString &scratch)
{
    const PocketSphinxDecoder::Model installed = PocketSphinxDecoder::Model::installedEnglish();
    const QString cut
        = installed.dictionaryForLanguageModel(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
              .value_or(QString());
    PocketSphinxDecoder::Model grammar = installed;
    grammar.jsgfGrammar = QStringLiteral("#JSGF V1.0;\ngrammar bench;\npublic <question> = %1;\n").arg(kSentence);
    grammar.dictionaryPath = cut;
    if (step == Step::acousticModel) {
        grammar.dictionaryPath = scratch + QStringLiteral("/words.dict");
    }

    PocketSphinxDecoder decoder;
    const Resident before = resident();
    switch (step) {
    case Step::languageModel: {
        logmath_t *logmath = logmath_init(1.0001, 0, 0);
        const QByteArray path = installed.languageModelPath.toLocal8Bit();
        ngram_model_t *languageModel = ngram_model_read(nullptr, path.constData(), NGRAM_AUTO, logmath);
        report("language model read alone", before);
        ngram_model_free(languageModel);
        logmath_free(logmath);
        return;
    }
    case Step::acousticModel:
        decoder.load(grammar);
        report("acoustic model (a four-word grammar)", before);
        return;
    case Step::dictionary:
        decoder.load(grammar);
        report("acoustic model + dictionary cut to the model's words", before);
        return;
    case Step::installed:
        for (const char *round :
            { "the installed model, as the application loads it", "loaded again after a release" }) {
            const Resident start = resident();
            decoder.load(installed);
            report(round, start);
            decodeEach(decoder, recordings);
            const Resident loaded = resident();
            unload(decoder);
            report("  freed and trimmed", loaded);
        }
        return;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    // The decoder keeps its dictionary cut in the cache; a scratch one leaves the user's alone.
    qputenv("XDG_CACHE_HOME", scratch.path().toLocal8Bit());
    QCoreApplication application(argc, argv);
    QList<SpokenTestAudio::Recording> recordings;
    for (int i = 1; i < argc; ++i) {
        const auto recording = SpokenTestAudio::readWav(QString::fromLocal8Bit(argv[i]));
        if (!recording || recording->sampleRate != 16000) {
            std::fprintf(stderr, "%s is not a 16 kHz WAV file\n", argv[i]);
            return 1;
        }
        recordings.append(*recording);
    }
    const std::optional<QString> cut = PocketSphinxDecoder::Model::installedEnglish().dictionaryForLanguageModel(
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    if (!cut) {
        std::fprintf(stderr, "the English model is not installed\n");
        return 1;
    }
    // The grammar's words, written here so that no step measures the reading of the whole dictionary.
    QFile words(scratch.filePath(QStringLiteral("words.dict")));
    QFile full(*cut);
    if (!words.open(QIODevice::WriteOnly) || !full.open(QIODevice::ReadOnly)) {
        return 1;
    }
    for (const QByteArray &line : full.readAll().split('\n')) {
        if (kSentence.split(' ').contains(QString::fromUtf8(line.left(line.indexOf(' '))))) {
            words.write(line + '\n');
        }
    }
    words.close();
    std::fflush(stdout);
    for (const Step step : { Step::languageModel, Step::acousticModel, Step::dictionary, Step::installed }) {
        const pid_t child = fork();
        if (child == 0) {
            // On a thread of its own, so the model lives in that thread's malloc arena, as in the application.
            std::thread decoding([&] { measure(step, recordings, scratch.path()); });
            decoding.join();
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
    }
    return 0;
}
