#pragma once

#include "core/AssistantLanguageOption.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The system voice: speaks short status texts and replies when the speech service is unavailable. One
// synthesizer speaks one text; a new text takes a new synthesizer. Main thread.
class SystemSpeechSynthesizer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts speaking at once and returns; the voice is the language's (American English or Latin-American
    // Spanish).
    virtual void speak(const QString &text, AssistantLanguageOption language) = 0;
    virtual void stopSpeaking() = 0;
    virtual bool isSpeaking() const = 0;
    // Holds the voice where it is, silent, and goes on from there when unpaused; a paused voice is still speaking.
    virtual void setPaused(bool paused) = 0;

Q_SIGNALS:
    // Speaking ended, played through or stopped.
    void finishedSpeaking();
};

using SystemSpeechSynthesizerFactory = std::function<std::unique_ptr<SystemSpeechSynthesizer>()>;
