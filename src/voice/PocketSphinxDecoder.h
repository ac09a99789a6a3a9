#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct ps_decoder_s;

// The on-device recognizer: one pocketsphinx decoder with its acoustic model, dictionary and either the full
// language model or a JSGF grammar. Loading takes a while and much memory, so a provider loads it once. Not
// thread-safe: one thread uses it.
class PocketSphinxDecoder
{
public:
    struct Model {
        QString acousticModelDirectory;
        QString languageModelPath;
        QString dictionaryPath;
        // A JSGF grammar replaces the language model when set: recognition is then limited to its sentences.
        std::optional<QString> jsgfGrammar;

        // The US-English model that Debian's pocketsphinx-en-us installs.
        static Model installedEnglish();
        bool isInstalled() const;
        // A dictionary with only the entries whose words the language model has, made once in `cacheDirectory`
        // and reused while both files stay the same. The decoder keeps every entry it is given in memory, and
        // words the language model lacks can never be recognised anyway. None when it cannot be made.
        std::optional<QString> dictionaryForLanguageModel(const QString &cacheDirectory) const;
    };

    PocketSphinxDecoder() = default;
    ~PocketSphinxDecoder();
    PocketSphinxDecoder(const PocketSphinxDecoder &) = delete;
    PocketSphinxDecoder &operator=(const PocketSphinxDecoder &) = delete;

    // Opens the recogniser's libraries (they stay open for the rest of the process) without reading a model; false
    // when they are not installed. Opening them takes the dynamic loader for tens of milliseconds, during which no
    // other thread of the process can start a thread or open a library.
    static bool openLibraries();
    // Loads the model; false when it cannot be used.
    bool load(const Model &model);
    bool isLoaded() const { return m_decoder != nullptr; }
    // Frees the model (ending any utterance); load() brings it back.
    void unload();

    bool startUtterance();
    // 16-bit mono samples at 16 kHz.
    bool process(const QByteArray &pcm16);
    // The best text so far (empty when nothing was recognised).
    QString hypothesis() const;
    // Ends the utterance and returns its final text.
    std::optional<QString> endUtterance();
    bool isInUtterance() const { return m_isInUtterance; }

private:
    ps_decoder_s *m_decoder = nullptr;
    bool m_isInUtterance = false;
};
