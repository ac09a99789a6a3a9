#include "voice/PocketSphinxDecoder.h"

#include <QFileInfo>

#include <pocketsphinx.h>

PocketSphinxDecoder::Model PocketSphinxDecoder::Model::installedEnglish()
{
    const QString directory = QStringLiteral("/usr/share/pocketsphinx/model/en-us/");
    return { directory + QStringLiteral("en-us"), directory + QStringLiteral("en-us.lm.bin"),
        directory + QStringLiteral("cmudict-en-us.dict"), std::nullopt };
}

bool PocketSphinxDecoder::Model::isInstalled() const
{
    return QFileInfo(acousticModelDirectory).isDir() && QFileInfo(dictionaryPath).isFile()
        && (jsgfGrammar || QFileInfo(languageModelPath).isFile());
}

PocketSphinxDecoder::~PocketSphinxDecoder()
{
    unload();
}

void PocketSphinxDecoder::unload()
{
    if (m_decoder) {
        ps_free(m_decoder);
        m_decoder = nullptr;
    }
    m_isInUtterance = false;
}

bool PocketSphinxDecoder::load(const Model &model)
{
    if (m_decoder) {
        return true;
    }
    if (!model.isInstalled()) {
        return false;
    }
    const QByteArray hmm = model.acousticModelDirectory.toLocal8Bit();
    const QByteArray lm = model.languageModelPath.toLocal8Bit();
    const QByteArray dict = model.dictionaryPath.toLocal8Bit();
    // The library's own chatter would flood the console; errors show up as a failed load instead.
    cmd_ln_t *config = model.jsgfGrammar ? cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict",
                           dict.constData(), "-logfn", "/dev/null", nullptr)
                                         : cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm",
                                             lm.constData(), "-dict", dict.constData(), "-logfn", "/dev/null", nullptr);
    if (!config) {
        return false;
    }
    m_decoder = ps_init(config);
    cmd_ln_free_r(config);
    if (!m_decoder) {
        return false;
    }
    if (model.jsgfGrammar) {
        const QByteArray grammar = model.jsgfGrammar->toUtf8();
        if (ps_set_jsgf_string(m_decoder, "grammar", grammar.constData()) != 0
            || ps_set_search(m_decoder, "grammar") != 0) {
            ps_free(m_decoder);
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
    if (m_isInUtterance) {
        ps_end_utt(m_decoder);
    }
    m_isInUtterance = ps_start_utt(m_decoder) == 0;
    return m_isInUtterance;
}

bool PocketSphinxDecoder::process(const QByteArray &pcm16)
{
    if (!m_decoder || !m_isInUtterance) {
        return false;
    }
    const auto *samples = reinterpret_cast<const int16 *>(pcm16.constData());
    return ps_process_raw(m_decoder, samples, size_t(pcm16.size()) / sizeof(int16), FALSE, FALSE) >= 0;
}

QString PocketSphinxDecoder::hypothesis() const
{
    if (!m_decoder) {
        return {};
    }
    int32 score = 0;
    const char *text = ps_get_hyp(m_decoder, &score);
    return text ? QString::fromUtf8(text).trimmed() : QString();
}

std::optional<QString> PocketSphinxDecoder::endUtterance()
{
    if (!m_decoder || !m_isInUtterance) {
        return std::nullopt;
    }
    m_isInUtterance = false;
    if (ps_end_utt(m_decoder) < 0) {
        return std::nullopt;
    }
    return hypothesis();
}
