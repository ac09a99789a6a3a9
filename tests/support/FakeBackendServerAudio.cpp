#include "support/FakeBackendServer.h"
#include "support/SpeechFixtureData.h"

#include <cmath>

QByteArray FakeBackendServer::sampleSpeechMp3()
{
    return QByteArray(
        reinterpret_cast<const char *>(SpeechFixture::kToneMp3), qsizetype(sizeof(SpeechFixture::kToneMp3)));
}

QByteArray FakeBackendServer::longSpeechMp3(int seconds)
{
    // The sample lasts 12,672 samples at 22.05 kHz (0.575 s); its frames play on when repeated.
    const QByteArray sample = sampleSpeechMp3();
    const int copies = int(std::ceil(seconds * 22050.0 / 12672.0));
    return sample.repeated(copies);
}
