/*
 * Produces and handles speech audio for recognition tests. speak runs espeak-ng into a temporary
 * WAV file and reads it back through readWav, which walks the RIFF chunks for the sample rate and
 * the 16-bit samples. writeWav goes the other way through makeWAVFileData. withRoomTone pads and
 * overlays a recording with repeatable noise, and smallGrammarModel narrows the installed English
 * model to a few words and a JSGF grammar, with its dictionary kept in the caller's temporary
 * directory.
 */
#include "support/SpokenTestAudio.h"

#include "voice/WAVFileData.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>

namespace SpokenTestAudio {

std::optional<Recording> readWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray wav = file.readAll();
    // 44 bytes is the smallest canonical header; the RIFF tag opens the file and WAVE sits at
    // bytes 8 to 11.
    if (wav.size() < 44 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE") {
        return std::nullopt;
    }
    Recording recording;
    qsizetype offset = 12;
    while (offset + 8 <= wav.size()) {
        const QByteArray id = wav.mid(offset, 4);
        const qsizetype size = qFromLittleEndian<quint32>(wav.constData() + offset + 4);
        if (id == "fmt ") {
            // The sample rate is bytes 4 to 7 of the fmt chunk's body, which starts after the
            // 8-byte chunk header, hence offset + 12.
            recording.sampleRate = int(qFromLittleEndian<quint32>(wav.constData() + offset + 12));
        } else if (id == "data") {
            // Streams written on the fly may carry a placeholder size: take what is there.
            recording.pcm16 = wav.mid(offset + 8, std::min(size, wav.size() - offset - 8));
            break;
        }
        // Chunks are padded to an even length, so a 17-byte chunk moves the offset by 8 + 17 + 1 =
        // 26.
        offset += 8 + size + (size % 2);
    }
    if (recording.sampleRate <= 0 || recording.pcm16.isEmpty()) {
        return std::nullopt;
    }
    return recording;
}

bool writeWav(const QString &path, const Recording &recording)
{
    QFile file(path);
    const QByteArray wav = makeWAVFileData(recording.pcm16, quint32(recording.sampleRate), 1, 16);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}

Recording withRoomTone(const Recording &recording, double seconds)
{
    // Faint noise, as a real microphone always hears some: the synthesizer's pauses are digital silence, which
    // throws the recogniser's running calibration off for the rest of the utterance.
    quint32 seed = 12345;
    // A fixed seed gives the same noise on every run. seed >> 16 is at most 65535, so % 61 gives 0
    // to 60, and subtracting 30 leaves -30 to 30.
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return int(seed >> 16) % 61 - 30;
    };
    // At 22050 Hz, 0.5 seconds gives 11025 frames of two bytes each, or 22050 bytes.
    const qsizetype frames = qsizetype(seconds * recording.sampleRate);
    QByteArray tone(frames * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < frames; ++i) {
        qToLittleEndian<qint16>(qint16(noise()), tone.data() + i * 2);
    }
    QByteArray speech = recording.pcm16;
    for (qsizetype i = 0; i + 1 < speech.size(); i += 2) {
        const int sample = qFromLittleEndian<qint16>(speech.constData() + i) + noise();
        // The sum is clamped to the 16-bit range so that samples near the limits don't wrap
        // around.
        qToLittleEndian<qint16>(qint16(std::clamp(sample, -32768, 32767)), speech.data() + i);
    }
    return { tone + speech + tone, recording.sampleRate };
}

std::optional<Recording> speak(const QString &text)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()) {
        return std::nullopt;
    }
    // The directory and the file espeak-ng writes into it are removed on return, after readWav has
    // read the samples into memory.
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("speech.wav"));
    QProcess process;
    process.start(QStringLiteral("espeak-ng"),
        { QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-w"), path, text });
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return std::nullopt;
    }
    return readWav(path);
}

std::optional<PocketSphinxDecoder::Model> smallGrammarModel(const QTemporaryDir &directory)
{
    PocketSphinxDecoder::Model model = PocketSphinxDecoder::Model::installedEnglish();
    QFile installed(model.dictionaryPath);
    if (!installed.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QList<QByteArray> words { "hello", "where", "is", "the", "terminal", "browser", "editor", "open", "go",
        "forward" };
    // The invented word has no installed pronunciation, so its line is supplied here; any other
    // line is copied only when its first space-separated field is one of the listed words.
    QByteArray dictionary = "pemo P IY M OW\n";
    while (!installed.atEnd()) {
        const QByteArray line = installed.readLine();
        const QByteArray word = line.left(line.indexOf(' '));
        if (words.contains(word)) {
            dictionary += line;
        }
    }
    model.dictionaryPath = directory.filePath(QStringLiteral("grammar.dict"));
    QFile file(model.dictionaryPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(dictionary) != dictionary.size()) {
        return std::nullopt;
    }
    model.jsgfGrammar
        = QStringLiteral("#JSGF V1.0;\n"
                         "grammar questions;\n"
                         "public <question> = [hello pemo] (where is the <thing> | open the <thing> | go forward);\n"
                         "<thing> = terminal | browser | editor;\n");
    return model;
}

} // namespace SpokenTestAudio
