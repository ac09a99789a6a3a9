#pragma once

#include "platform/TranscriptionKeyStore.h"

// Reads the upload service's API key from the Secret Service through QtKeychain (service "com.tandrel.pemo",
// entry "OpenAIAPIKey"). With no keyring running the key is simply absent; nothing is ever written to a file.
class QtKeychainTranscriptionKeyStore final : public TranscriptionKeyStore
{
    Q_OBJECT

public:
    static constexpr const char *serviceName = "com.tandrel.pemo";
    static constexpr const char *entryName = "OpenAIAPIKey";

    explicit QtKeychainTranscriptionKeyStore(QObject *parent = nullptr);

    QCoro::Task<> load() override;
    std::optional<QString> openAIAPIKey() const override { return m_key; }

private:
    std::optional<QString> m_key;
};
