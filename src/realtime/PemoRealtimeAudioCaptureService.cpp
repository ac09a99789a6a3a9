#include "realtime/PemoRealtimeAudioCaptureService.h"

PemoRealtimeAudioCaptureService::PemoRealtimeAudioCaptureService(
    std::unique_ptr<AudioCaptureEngine> engine, QObject *parent)
    : QObject(parent)
    , m_audioEngine(std::move(engine))
{
}

PemoRealtimeAudioCaptureService::~PemoRealtimeAudioCaptureService()
{
    stopCapture();
}

void PemoRealtimeAudioCaptureService::stopCapture()
{
    if (m_audioEngine) {
        // Once removeTap() returns the tap never runs again, so the handlers it would call may go.
        m_audioEngine->removeTap();
        if (m_audioEngine->isRunning()) {
            m_audioEngine->stop();
        }
    }
    audioChunkHandler = nullptr;
    audioPowerLevelHandler = nullptr;
    m_isCapturing = false;
}
