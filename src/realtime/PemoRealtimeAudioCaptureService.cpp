#include "realtime/PemoRealtimeAudioCaptureService.h"

void PemoRealtimeAudioCaptureService::stopCapture()
{
    m_isCapturing = false;
}
