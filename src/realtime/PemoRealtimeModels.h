#pragma once

// The realtime session's wire models together, for code that handles several of them.
#include "realtime/PemoDesktopActionPayload.h"
#include "realtime/PemoDesktopActionRequest.h"
#include "realtime/PemoDesktopActionResultPayload.h"
#include "realtime/PemoGroundingCandidatePayload.h"
#include "realtime/PemoPixelPoint.h"
#include "realtime/PemoPixelRect.h"
#include "realtime/PemoRealtimeEnvelope.h"
#include "realtime/PemoRealtimePointDirective.h"
