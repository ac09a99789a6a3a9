#pragma once

#include <QObject>

// Microphone capture of the realtime voice session. Created idle; the session starts it.
class PemoRealtimeAudioCaptureService : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool isCapturing() const { return m_isCapturing; }
    // Detaches from the microphone and drops the chunk and level handlers; harmless when not capturing.
    void stopCapture();

private:
    bool m_isCapturing = false;
};
