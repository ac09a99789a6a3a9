#pragma once

// The phase of the current voice turn; the one state that the panel, the overlay and the main window show.
enum class CompanionVoiceState { idle, connecting, listening, processing, responding };
