#include "support/FakeBackendServer.h"
#include "support/SpeechFixtureData.h"

QByteArray FakeBackendServer::sampleSpeechMp3()
{
    return QByteArray(
        reinterpret_cast<const char *>(SpeechFixture::kToneMp3), qsizetype(sizeof(SpeechFixture::kToneMp3)));
}
