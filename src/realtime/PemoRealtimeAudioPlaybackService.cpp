#include "realtime/PemoRealtimeAudioPlaybackService.h"

void PemoRealtimeAudioPlaybackService::startEngineIfNeeded()
{
    m_isEngineRunning = true;
}
