/*
 * Wraps pocketsphinx, whose sphinxbase and pocketsphinx symbols are resolved into one function
 * table the first time it is needed. A Model names an acoustic model directory, a dictionary, and
 * either a language model or a JSGF grammar. load builds a decoder from it and uses a dictionary
 * cut down to the language model's words when that cut can be cached. After load, startUtterance,
 * process and endUtterance decode one utterance at a time, hypothesis reads the current text, and
 * unload frees the decoder. Before a successful load, each call returns false, empty or none.
 */
#include "voice/PocketSphinxDecoder.h"

#include "core/SystemLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <logmath.h>
#include <ngram_model.h>
#include <pocketsphinx.h>

namespace {

// The recogniser's libraries (and the numerical ones they link) are opened when a model is first read, so a process
// that dictates through a service never maps them.
struct Sphinx {
    decltype(&::cmd_ln_init) cmd_ln_init = nullptr;
    decltype(&::cmd_ln_free_r) cmd_ln_free_r = nullptr;
    decltype(&::logmath_init) logmath_init = nullptr;
    decltype(&::logmath_free) logmath_free = nullptr;
    decltype(&::ngram_model_read) ngram_model_read = nullptr;
    decltype(&::ngram_model_get_counts) ngram_model_get_counts = nullptr;
    decltype(&::ngram_word) ngram_word = nullptr;
    decltype(&::ngram_model_free) ngram_model_free = nullptr;
    decltype(&::ps_args) ps_args = nullptr;
    decltype(&::ps_init) ps_init = nullptr;
    decltype(&::ps_free) ps_free = nullptr;
    decltype(&::ps_set_jsgf_string) ps_set_jsgf_string = nullptr;
    decltype(&::ps_set_search) ps_set_search = nullptr;
    decltype(&::ps_start_utt) ps_start_utt = nullptr;
    decltype(&::ps_process_raw) ps_process_raw = nullptr;
    decltype(&::ps_get_hyp) ps_get_hyp = nullptr;
    decltype(&::ps_end_utt) ps_end_utt = nullptr;
};

// Null when the libraries are not installed: no model can be read then.
const Sphinx *sphinx()
{
    // The function-local static is initialised once, and thread-safely, so the libraries are
    // opened and resolved at most once per process; a failed attempt is remembered and not
    // retried.
    static const std::optional<Sphinx> loaded = []() -> std::optional<Sphinx> {
        static SystemLibrary base(QStringLiteral("sphinxbase"), 3);
        static SystemLibrary decoder(QStringLiteral("pocketsphinx"), 3);
        Sphinx api;
        base.resolve(api.cmd_ln_init, "cmd_ln_init");
        base.resolve(api.cmd_ln_free_r, "cmd_ln_free_r");
        base.resolve(api.logmath_init, "logmath_init");
        base.resolve(api.logmath_free, "logmath_free");
        base.resolve(api.ngram_model_read, "ngram_model_read");
        base.resolve(api.ngram_model_get_counts, "ngram_model_get_counts");
        base.resolve(api.ngram_word, "ngram_word");
        base.resolve(api.ngram_model_free, "ngram_model_free");
        decoder.resolve(api.ps_args, "ps_args");
        decoder.resolve(api.ps_init, "ps_init");
        decoder.resolve(api.ps_free, "ps_free");
        decoder.resolve(api.ps_set_jsgf_string, "ps_set_jsgf_string");
        decoder.resolve(api.ps_set_search, "ps_set_search");
        decoder.resolve(api.ps_start_utt, "ps_start_utt");
        decoder.resolve(api.ps_process_raw, "ps_process_raw");
        decoder.resolve(api.ps_get_hyp, "ps_get_hyp");
        decoder.resolve(api.ps_end_utt, "ps_end_utt");
        // Unless both libraries report complete, no table is returned, so callers never receive a
        // partly filled one.
        if (!base.isComplete() || !decoder.isComplete()) {
            return std::nullopt;
        }
        return api;
    }();
    return loaded ? &*loaded : nullptr;
}

} // namespace

bool PocketSphinxDecoder::openLibraries()
{
    return sphinx() != nullptr;
}

// Fixed paths in the system package's model folder, with no grammar, so load uses the language
// model.
PocketSphinxDecoder::Model PocketSphinxDecoder::Model::installedEnglish()
{
    const QString directory = QStringLiteral("/usr/share/pocketsphinx/model/en-us/");
    return { directory + QStringLiteral("en-us"), directory + QStringLiteral("en-us.lm.bin"),
        directory + QStringLiteral("cmudict-en-us.dict"), std::nullopt };
}

bool PocketSphinxDecoder::Model::isInstalled() const
{
    // A grammar replaces the language model, so when jsgfGrammar is set the language model file
    // need not exist.
    return QFileInfo(acousticModelDirectory).isDir() && QFileInfo(dictionaryPath).isFile()
        && (jsgfGrammar || QFileInfo(languageModelPath).isFile());
}

std::optional<QString> PocketSphinxDecoder::Model::dictionaryForLanguageModel(const QString &cacheDirectory) const
{
    const QFileInfo languageModel(languageModelPath);
    const QFileInfo dictionary(dictionaryPath);
    // Without a cache directory or either source file there is no cut, and load falls back to the
    // full dictionary.
    if (cacheDirectory.isEmpty() || !languageModel.isFile() || !dictionary.isFile()) {
        return std::nullopt;
    }
    // Named after both sources, so a changed model never meets an old cut.
    const QString path = QDir(cacheDirectory)
                             .filePath(QStringLiteral("dictionary-%1-%2-%3-%4.dict")
                                           .arg(languageModel.size())
                                           .arg(languageModel.lastModified().toSecsSinceEpoch())
                                           .arg(dictionary.size())
                                           .arg(dictionary.lastModified().toSecsSinceEpoch()));
    // Example: sources of sizes 1000 and 2000, modified at seconds 10 and 20, give
    // "dictionary-1000-10-2000-20.dict"; if that file exists it is reused without reading the
    // model.
    if (QFileInfo(path).isFile()) {
        return path;
    }

    const Sphinx *api = sphinx();
    if (!api) {
        return std::nullopt;
    }
    QSet<QByteArray> words;
    {
        // The n-gram reader needs a log-math table; both are freed inside this block whatever the
        // outcome.
        logmath_t *logmath = api->logmath_init(1.0001, 0, 0);
        const QByteArray lm = languageModelPath.toLocal8Bit();
        ngram_model_t *model = logmath ? api->ngram_model_read(nullptr, lm.constData(), NGRAM_AUTO, logmath) : nullptr;
        if (model) {
            // Entry 0 of the counts is the number of unigrams, and word ids from 0 up to that
            // count cover the whole vocabulary.
            const uint32 unigrams = api->ngram_model_get_counts(model)[0];
            words.reserve(qsizetype(unigrams));
            for (uint32 wid = 0; wid < unigrams; ++wid) {
                if (const char *word = api->ngram_word(model, int32(wid))) {
                    words.insert(QByteArray(word));
                }
            }
            api->ngram_model_free(model);
        }
        if (logmath) {
            api->logmath_free(logmath);
        }
    }
    QFile source(dictionaryPath);
    // An unreadable model leaves words empty, which gives no cut rather than a dictionary with no
    // entries.
    if (words.isEmpty() || !source.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray kept;
    while (!source.atEnd()) {
        const QByteArray line = source.readLine();
        qsizetype end = 0;
        // The head word ends at the first space or tab; a line with neither keeps its newline in
        // the word, so it matches nothing and is dropped.
        while (end < line.size() && line.at(end) != ' ' && line.at(end) != '\t') {
            ++end;
        }
        QByteArray word = line.left(end);
        // Alternative pronunciations are written "word(2)".
        if (const qsizetype bracket = word.indexOf('('); bracket > 0) {
            word.truncate(bracket);
        }
        if (words.contains(word)) {
            kept += line;
        }
    }
    QDir().mkpath(cacheDirectory);
    // QSaveFile writes to a temporary file and renames it on commit, so a half-written cut never
    // carries the final name; an empty cut is never written.
    QSaveFile file(path);
    if (kept.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(kept) != kept.size() || !file.commit()) {
        return std::nullopt;
    }
    return path;
}

PocketSphinxDecoder::~PocketSphinxDecoder()
{
    unload();
}

void PocketSphinxDecoder::unload()
{
    if (m_decoder) {
        // sphinx() cannot be null here, because m_decoder is set only after load has obtained the
        // table.
        sphinx()->ps_free(m_decoder);
        m_decoder = nullptr;
    }
    // Cleared even when there was no decoder, so a later load starts with no open utterance.
    m_isInUtterance = false;
}

bool PocketSphinxDecoder::load(const Model &model)
{
    // An existing decoder is kept even if a different model is passed; call unload first to switch
    // models.
    if (m_decoder) {
        return true;
    }
    const Sphinx *api = sphinx();
    if (!api || !model.isInstalled()) {
        return false;
    }
    const QByteArray hmm = model.acousticModelDirectory.toLocal8Bit();
    const QByteArray lm = model.languageModelPath.toLocal8Bit();
    // A grammar model uses the full dictionary; otherwise a cut in the cache location is tried,
    // and model.dictionaryPath is the fallback when none can be made.
    const std::optional<QString> cut = model.jsgfGrammar
        ? std::nullopt
        : model.dictionaryForLanguageModel(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    const QByteArray dict = cut.value_or(model.dictionaryPath).toLocal8Bit();
    // The library's own chatter would flood the console; errors show up as a failed load instead.
    cmd_ln_t *config = model.jsgfGrammar
        ? api->cmd_ln_init(nullptr, api->ps_args(), TRUE, "-hmm", hmm.constData(), "-dict", dict.constData(), "-logfn",
            "/dev/null", nullptr)
        : api->cmd_ln_init(nullptr, api->ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
            dict.constData(), "-logfn", "/dev/null", nullptr);
    if (!config) {
        return false;
    }
    m_decoder = api->ps_init(config);
    // The configuration is released right after ps_init; this drops only this function's
    // reference.
    api->cmd_ln_free_r(config);
    if (!m_decoder) {
        return false;
    }
    if (model.jsgfGrammar) {
        const QByteArray grammar = model.jsgfGrammar->toUtf8();
        // "grammar" is the search name both registered and activated; on failure the decoder is
        // freed so a later load can try again.
        if (api->ps_set_jsgf_string(m_decoder, "grammar", grammar.constData()) != 0
            || api->ps_set_search(m_decoder, "grammar") != 0) {
            api->ps_free(m_decoder);
            m_decoder = nullptr;
            return false;
        }
    }
    return true;
}

bool PocketSphinxDecoder::startUtterance()
{
    if (!m_decoder) {
        return false;
    }
    // Starting while an utterance is open ends the old one first, and its result is discarded.
    if (m_isInUtterance) {
        sphinx()->ps_end_utt(m_decoder);
    }
    // The flag follows the start's success, so process and endUtterance refuse input after a
    // failed start.
    m_isInUtterance = sphinx()->ps_start_utt(m_decoder) == 0;
    return m_isInUtterance;
}

bool PocketSphinxDecoder::process(const QByteArray &pcm16)
{
    if (!m_decoder || !m_isInUtterance) {
        return false;
    }
    const auto *samples = reinterpret_cast<const int16 *>(pcm16.constData());
    // Bytes are read as 16-bit samples, and an odd trailing byte is dropped by the division; for
    // example 3200 bytes are 1600 samples, 0.1 s at 16 kHz.
    return sphinx()->ps_process_raw(m_decoder, samples, size_t(pcm16.size()) / sizeof(int16), FALSE, FALSE) >= 0;
}

QString PocketSphinxDecoder::hypothesis() const
{
    if (!m_decoder) {
        return {};
    }
    int32 score = 0;
    // ps_get_hyp requires a score pointer; the score itself is not used.
    const char *text = sphinx()->ps_get_hyp(m_decoder, &score);
    return text ? QString::fromUtf8(text).trimmed() : QString();
}

std::optional<QString> PocketSphinxDecoder::endUtterance()
{
    if (!m_decoder || !m_isInUtterance) {
        return std::nullopt;
    }
    // Cleared before ending, so even a failed end leaves no open utterance.
    m_isInUtterance = false;
    if (sphinx()->ps_end_utt(m_decoder) < 0) {
        return std::nullopt;
    }
    // An empty string means nothing was recognised; none means there was no utterance or the end
    // failed.
    return hypothesis();
}
