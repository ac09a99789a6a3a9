#pragma once

#include "companion/ServerSentEventsReader.h"
#include "companion/WorkerRequestHeadersProvider.h"
#include "core/CancelToken.h"
#include "core/NetworkAccess.h"
#include "core/Scheduler.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// Asks the language model one question through the backend's "/chat" proxy: screenshots with their labels, the
// system prompt, recent history and the transcript go out as one streaming request; the server-sent events that
// come back are joined into the reply text, which the caller gets once the stream has ended. Main thread.
class ClaudeAPI : public QObject
{
    Q_OBJECT

public:
    struct Image {
        QByteArray data; // JPEG or PNG bytes
        QString label; // describes the image to the model
    };
    struct HistoryEntry {
        QString userPlaceholder;
        QString assistantResponse;
    };
    // One question: what goes into the request body.
    struct ChatRequest {
        QList<Image> images;
        QString systemPrompt;
        QList<HistoryEntry> conversationHistory;
        QString userPrompt;
        int maxTokens = 0;
    };
    struct Completion {
        QString text; // every text fragment joined; may be empty
        double elapsedSeconds = 0;
    };

    // Joins the text fragments of one stream, line by line.
    class ReplyAssembler
    {
    public:
        // False once the stream's end marker was seen: nothing further is read.
        bool consumeLine(QByteArrayView line);
        const QString &text() const { return m_text; }
        bool exceededLimit() const { return m_exceededLimit; }
        // The message of the stream's last error event, when it sent one.
        const std::optional<QString> &streamError() const { return m_streamError; }

        static constexpr qsizetype kMaximumReplyCharacters = 1024 * 1024;

    private:
        bool appendFragment(const QString &fragment);

        QString m_text;
        bool m_exceededLimit = false;
        std::optional<QString> m_streamError;
    };

    static constexpr qsizetype kMaximumErrorBodyBytes = 64 * 1024;
    static constexpr qsizetype kMaximumQuotedErrorCharacters = 2000;

    // `apiURL` must be a valid absolute URL the application built itself. Creating the first client of the
    // process starts the one connection warm-up.
    ClaudeAPI(const QString &apiURL, const QString &model, WorkerRequestHeadersProvider workerRequestHeadersProvider,
        QNetworkAccessManager &network = NetworkAccess::shared(), Scheduler &scheduler = Scheduler::system(),
        QObject *parent = nullptr);

    QUrl apiURL() const { return m_apiURL; }
    QString model() const { return m_model; }

    // Sends one HEAD to the root of the backend host, once per process, so the first question finds the
    // connection (name lookup, TLS) already open. Returns at once; failures are ignored and never retried.
    void warmUpConnection();

    // Throws BackendRequestError for a failed request or transfer, BackendRequestCancelled when `token` was
    // cancelled first (the request is aborted).
    QCoro::Task<Completion> streamChatCompletion(ChatRequest chat, CancelToken token = CancelToken());

    // The request body, compact JSON.
    QByteArray requestBody(const QList<Image> &images, const QString &systemPrompt,
        const QList<HistoryEntry> &conversationHistory, const QString &userPrompt, int maxTokens) const;

    static QString mediaType(const QByteArray &imageData);

    // Lets the next client warm the connection again; for tests that need a fresh process state.
    static void resetWarmUpForTesting();

private:
    QUrl m_apiURL;
    QString m_model;
    WorkerRequestHeadersProvider m_workerRequestHeadersProvider;
    QNetworkAccessManager &m_network;
    Scheduler &m_scheduler;
};
