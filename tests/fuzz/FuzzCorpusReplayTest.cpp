// Every fuzz target runs over its seed corpus and the crash inputs kept beside it (fuzz/seeds/<target>/), under this
// build's sanitizers: a target that traps, aborts or trips a sanitizer on one of them ends this test.

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>

#define PEMO_FUZZ_TARGET(name) extern "C" int name##_TestOneInput(const std::uint8_t *data, std::size_t size);
#include "FuzzTargets.inc"
#undef PEMO_FUZZ_TARGET

namespace {

struct FuzzTarget {
    const char *name;
    int (*entry)(const std::uint8_t *, std::size_t);
};

const FuzzTarget fuzzTargets[] = {
#define PEMO_FUZZ_TARGET(name) { #name, &name##_TestOneInput },
#include "FuzzTargets.inc"
#undef PEMO_FUZZ_TARGET
};

// Names the target in test listings instead of printing its bytes.
void PrintTo(const FuzzTarget &target, std::ostream *out)
{
    *out << target.name;
}

class FuzzCorpusReplayTest : public ::testing::TestWithParam<FuzzTarget>
{
};

} // namespace

TEST_P(FuzzCorpusReplayTest, EveryKeptInputRunsClean)
{
    const FuzzTarget &target = GetParam();
    const QString corpus = QStringLiteral(PEMO_SOURCE_DIR "/fuzz/seeds/") + QLatin1String(target.name);
    int replayed = 0;
    QDirIterator it(corpus, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray input = file.readAll();
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(
            target.entry(reinterpret_cast<const std::uint8_t *>(input.constData()), std::size_t(input.size())), 0);
        ++replayed;
    }
    EXPECT_GT(replayed, 0) << "every fuzz target keeps seeds in " << corpus.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpusReplayTest, ::testing::ValuesIn(fuzzTargets),
    [](const ::testing::TestParamInfo<FuzzTarget> &target) { return std::string(target.param.name); });
