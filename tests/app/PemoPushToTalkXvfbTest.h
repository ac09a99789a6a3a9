#pragma once

#include "app/PemoApplicationXvfbTest.h"
#include "voice/PocketSphinxDecoder.h"

// Whether the sound server has a stream of `kind` ("source-outputs": recording, "sink-inputs": playback) opened
// by the process `pid`.
bool hasSoundStream(const QString &kind, qint64 pid);

// The same installed application, configured to recognise speech on this computer so that a question spoken into
// the suite's virtual microphone reaches the backend without a transcription service.
class PemoPushToTalkXvfbTest : public PemoApplicationXvfbTest
{
protected:
    PemoPushToTalkXvfbTest()
    {
        infoOverrides.insert(QStringLiteral("VoiceTranscriptionProvider"), QStringLiteral("apple"));
    }

    void SetUp() override
    {
        if (!XvfbDesktop::missing({ "paplay", "pactl" }).empty()
            || qEnvironmentVariableIsEmpty("PEMO_TEST_SPEECH_WAV")) {
            GTEST_SKIP() << "needs the sound server and the speech sample of scripts/xvfb-suite";
        }
        if (!PocketSphinxDecoder::Model::installedEnglish().isInstalled()) {
            GTEST_SKIP() << "needs pocketsphinx-en-us";
        }
        PemoApplicationXvfbTest::SetUp();
    }
};
