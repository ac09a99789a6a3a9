/*
 * Tests that a model's pronunciation dictionary is cut down to the words of its language model and
 * cached. It writes a tiny language model and dictionary into a temporary directory, then checks
 * the cut file's contents and order. It checks that a second call returns the same path with one
 * cache file, and that an unreadable model or empty cache path gives nullopt.
 */
#include "voice/PocketSphinxDecoder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// True only if the file opened and every byte was written.
bool write(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// An unreadable file gives an empty array rather than failing.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(PocketSphinxDecoderTest, TheDictionaryIsCutToTheLanguageModelsWordsOnceAndReused)
{
    QTemporaryDir directory;
    PocketSphinxDecoder::Model model;
    model.languageModelPath = directory.filePath(QStringLiteral("small.lm"));
    model.dictionaryPath = directory.filePath(QStringLiteral("full.dict"));
    ASSERT_TRUE(write(model.languageModelPath,
        "\\data\\\nngram 1=4\n\n\\1-grams:\n-1.0 </s>\n-99 <s> 0.0\n-1.0 hello 0.0\n-1.0 world 0.0\n\n\\end\\\n"));
    // extra and worldly are absent from the model and must be dropped; hello(2) is an alternate
    // pronunciation of hello and must be kept with it.
    ASSERT_TRUE(write(model.dictionaryPath,
        "extra EH K S T R AH\nhello HH AH L OW\nhello(2) HH EH L OW\nworld W ER L D\nworldly W ER L D L IY\n"));
    const QString cache = directory.filePath(QStringLiteral("cache"));

    const std::optional<QString> cut = model.dictionaryForLanguageModel(cache);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(read(*cut), QByteArray("hello HH AH L OW\nhello(2) HH EH L OW\nworld W ER L D\n"))
        << "every pronunciation of the model's words, in the dictionary's order, and nothing else";
    EXPECT_EQ(model.dictionaryForLanguageModel(cache), cut) << "made once";
    // Reuse means the cache directory holds a single cut dictionary after two calls.
    EXPECT_EQ(QDir(cache).entryList(QDir::Files).size(), 1);

    // A model without words, or one that cannot be read, leaves the full dictionary in use.
    PocketSphinxDecoder::Model unreadable = model;
    unreadable.languageModelPath = directory.filePath(QStringLiteral("broken.lm"));
    ASSERT_TRUE(write(unreadable.languageModelPath, "not a language model"));
    EXPECT_FALSE(unreadable.dictionaryForLanguageModel(cache).has_value());
    // An empty cache path leaves nowhere to write, so no cut is made even for a valid model.
    EXPECT_FALSE(model.dictionaryForLanguageModel(QString()).has_value());
}
