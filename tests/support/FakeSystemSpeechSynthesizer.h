#pragma once

#include "platform/SystemSpeechSynthesizer.h"

#include <QPointer>
#include <QStringList>

#include <memory>

// A system voice that records what it is asked to say and speaks until the test ends it.
class FakeSystemSpeechSynthesizer final : public SystemSpeechSynthesizer
{
    Q_OBJECT

public:
    struct Log {
        QStringList spoken; // "<language> <text>"
        int stops = 0;
        QPointer<FakeSystemSpeechSynthesizer> latest;
    };

    explicit FakeSystemSpeechSynthesizer(std::shared_ptr<Log> log)
        : m_log(std::move(log))
    {
        m_log->latest = this;
    }

    void speak(const QString &text, AssistantLanguageOption language) override
    {
        m_log->spoken.append(QStringLiteral("%1 %2").arg(rawValue(language), text));
        m_speaking = true;
    }
    void stopSpeaking() override
    {
        ++m_log->stops;
        finishSpeaking();
    }
    bool isSpeaking() const override { return m_speaking; }

    void finishSpeaking()
    {
        if (m_speaking) {
            m_speaking = false;
            Q_EMIT finishedSpeaking();
        }
    }

    static SystemSpeechSynthesizerFactory factory(std::shared_ptr<Log> log)
    {
        return [log] {
            return std::make_unique<FakeSystemSpeechSynthesizer>(log);
        };
    }

private:
    std::shared_ptr<Log> m_log;
    bool m_speaking = false;
};
