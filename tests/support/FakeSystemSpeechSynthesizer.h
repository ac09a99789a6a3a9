#pragma once

#include "platform/SystemSpeechSynthesizer.h"

#include <QPointer>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <new>

// A system voice that records what it is asked to say and speaks until the test ends it.
class FakeSystemSpeechSynthesizer final : public SystemSpeechSynthesizer
{
    Q_OBJECT

public:
    struct Log {
        QStringList spoken; // "<language> <text>"
        int stops = 0;
        bool paused = false;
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
    void setPaused(bool paused) override { m_log->paused = paused; }

    void finishSpeaking()
    {
        if (m_speaking) {
            m_speaking = false;
            Q_EMIT finishedSpeaking();
        }
    }

    // While set, a new synthesizer takes the memory of one freed before it, as an ordinary allocator may do (the
    // address sanitizer's quarantine never does): tests of identity see what a release build sees.
    static inline bool reusesFreedAddress = false;

    static void *operator new(std::size_t size)
    {
        if (reusesFreedAddress && !s_slotInUse && size <= sizeof(s_slot)) {
            s_slotInUse = true;
            return s_slot;
        }
        return ::operator new(size);
    }
    static void operator delete(void *pointer)
    {
        if (pointer == static_cast<void *>(s_slot)) {
            s_slotInUse = false;
            return;
        }
        ::operator delete(pointer);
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

    static constexpr std::size_t slotSize = 256;
    alignas(std::max_align_t) static inline std::byte s_slot[slotSize];
    static inline bool s_slotInUse = false;
};
