#pragma once

#include "platform/TranscriptionKeyStore.h"

// A secret store holding whatever key the test puts in it; load() publishes it.
class FakeTranscriptionKeyStore final : public TranscriptionKeyStore
{
    Q_OBJECT

public:
    using TranscriptionKeyStore::TranscriptionKeyStore;

    std::optional<QString> storedKey;

    QCoro::Task<> load() override
    {
        if (storedKey != m_loaded) {
            m_loaded = storedKey;
            Q_EMIT openAIAPIKeyChanged();
        }
        co_return;
    }
    std::optional<QString> openAIAPIKey() const override { return m_loaded; }

private:
    std::optional<QString> m_loaded;
};
