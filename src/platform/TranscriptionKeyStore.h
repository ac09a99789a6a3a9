#pragma once

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

// The secret API key of the upload transcription service, kept in the desktop's secret store rather than in a
// plain file. The key is read once by load() and then answered from memory, so that the provider choice can ask
// without waiting. Main thread only; the key never reaches a log.
class TranscriptionKeyStore : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Reads the entry "OpenAIAPIKey". Without a secret store, or without the entry, the key stays absent.
    virtual QCoro::Task<> load() = 0;
    // The key as last loaded (trimmed, never blank); absent before load() or when the store has none.
    virtual std::optional<QString> openAIAPIKey() const = 0;

Q_SIGNALS:
    // The loaded key appeared, changed or went away.
    void openAIAPIKeyChanged();
};
