/*
 * Streams one chat completion from the backend proxy. The request body is written by hand as
 * compact JSON and posted with the request from BackendReply::prepare. The reply is then read in a
 * coroutine that first waits for the HTTP status and then feeds body bytes to a
 * ServerSentEventsReader, whose lines go to ReplyAssembler. ReplyAssembler tries a byte-level
 * match for the common text-delta event and otherwise falls back to QJsonDocument. The Watch
 * aborts the reply on idle or total timeouts or on cancellation, and Disposal aborts and deletes
 * the reply however the coroutine leaves. A process-wide flag lets only the first client send the
 * warm-up HEAD.
 */
#include "companion/ClaudeAPI.h"

#include "companion/BackendErrorText.h"
#include "companion/BackendReply.h"
#include "companion/BackendRequestError.h"
#include "core/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>

#include <atomic>
#include <chrono>

using namespace std::chrono_literals;

namespace {

// Domain for errors raised by this client's own checks; transfer failures use "Network" instead.
const QString kDomain = QStringLiteral("ClaudeAPI");

constexpr auto kRequestTimeout = 120s; // without any bytes moving
constexpr auto kResourceTimeout = 300s; // the whole exchange
// Bound on the warm-up HEAD: after this long the scheduled abort ends a reply that is still
// running.
constexpr auto kWarmUpTimeout = 10s;

// Shared by every ClaudeAPI in the process, not kept per client; only resetWarmUpForTesting clears
// it.
std::atomic<bool> warmUpStarted { false };

// One JSON string literal, quotes included.
void appendJsonString(QByteArray &out, const QString &text)
{
    // Wrapping the text in a one-element array lets QJsonDocument do the escaping. The compact
    // form is ["..."], so dropping the first and last byte leaves just the quoted literal: the
    // text a"b becomes ["a\"b"], and "a\"b" is appended.
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    out.append(QByteArrayView(array).sliced(1, array.size() - 2));
}

QString truncatedQuote(const QString &text)
{
    return BackendErrorText::truncated(text, ClaudeAPI::kMaximumQuotedErrorCharacters);
}

BackendRequestError transferError(QNetworkReply *reply, bool timedOut)
{
    // After a timeout the Watch has aborted the reply, so the reply's own error would describe the
    // abort; a fixed timeout error is reported instead.
    if (timedOut) {
        return BackendRequestError(
            QStringLiteral("Network"), int(QNetworkReply::TimeoutError), QStringLiteral("The request timed out."));
    }
    // A redirect that NetworkAccess refused gets its own text rather than the reply's error
    // string.
    const QString text
        = NetworkAccess::wasRedirectRefused(*reply) ? NetworkAccess::refusedRedirectText() : reply->errorString();
    return BackendRequestError(QStringLiteral("Network"), int(reply->error()), text);
}

// The proxy writes almost every event in one exact shape:
//   {"type":"content_block_delta","index":N,"delta":{"type":"text_delta","text":"..."}}
// Reading that shape directly keeps the reader far ahead of any stream. Anything else, including escapes or
// characters this reader does not take on (\u escapes, control characters, invalid UTF-8), returns none and
// goes to the general JSON parser, which decides.
std::optional<QString> commonTextDelta(QByteArrayView payload)
{
    constexpr QByteArrayView head(R"({"type":"content_block_delta","index":)");
    constexpr QByteArrayView middle(R"(,"delta":{"type":"text_delta","text":")");
    constexpr QByteArrayView tail(R"("}})");
    // Both ends must match byte for byte, so any extra field, reordering or whitespace goes to the
    // general parser.
    if (!payload.startsWith(head) || !payload.endsWith(tail)) {
        return std::nullopt;
    }
    qsizetype position = head.size();
    const qsizetype digitsStart = position;
    // Only the index's form is checked here; its value is not used.
    while (position < payload.size() && payload[position] >= '0' && payload[position] <= '9') {
        ++position;
    }
    const qsizetype digits = position - digitsStart;
    // No digits, or a leading zero such as 01, is not the JSON form of a number, so the general
    // parser handles it.
    if (digits == 0 || (digits > 1 && payload[digitsStart] == '0')) {
        return std::nullopt;
    }
    if (!payload.sliced(position).startsWith(middle)) {
        return std::nullopt;
    }
    position += middle.size();
    // end is where the literal's closing quote sits. end < position happens when the tail's quote
    // is the middle's own closing quote: for example, a payload ending in "text":"}} passes both
    // prefix checks but has no room for text.
    const qsizetype end = payload.size() - tail.size();
    if (end < position) {
        return std::nullopt;
    }
    QByteArray text;
    text.reserve(end - position);
    for (qsizetype i = position; i < end; ++i) {
        const char c = payload[i];
        // An unescaped quote would end the literal early, and raw bytes below 0x20 are not allowed
        // in JSON strings; either case goes to the general parser.
        if (c == '"' || static_cast<unsigned char>(c) < 0x20) {
            return std::nullopt;
        }
        if (c != '\\') {
            text.append(c);
            continue;
        }
        // A backslash must be followed by another character before the literal ends.
        if (++i >= end) {
            return std::nullopt;
        }
        switch (payload[i]) {
        case '"':
            text.append('"');
            break;
        case '\\':
            text.append('\\');
            break;
        case '/':
            text.append('/');
            break;
        case 'b':
            text.append('\b');
            break;
        case 'f':
            text.append('\f');
            break;
        case 'n':
            text.append('\n');
            break;
        case 'r':
            text.append('\r');
            break;
        case 't':
            text.append('\t');
            break;
        default:
            return std::nullopt;
        }
    }
    // The gathered bytes are UTF-8. A stateless decoder reports an invalid or truncated sequence
    // as an error, and the general parser then decides.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(text);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return decoded;
}

} // namespace

bool ClaudeAPI::ReplyAssembler::appendFragment(const QString &fragment)
{
    // Sizes are counted in QString (UTF-16) units. A fragment that would pass the limit is dropped
    // whole and the flag stays set. The false result then ends reading, just as the end marker
    // does, and streamChatCompletion reports the reply as too large.
    if (m_text.size() + fragment.size() > kMaximumReplyCharacters) {
        m_exceededLimit = true;
        return false;
    }
    m_text += fragment;
    return true;
}

bool ClaudeAPI::ReplyAssembler::consumeLine(QByteArrayView line)
{
    const std::optional<QByteArrayView> payload = ServerSentEventsReader::dataPayload(line);
    if (!payload) {
        // Lines that carry no data payload are skipped, and reading goes on.
        return true;
    }
    // The end marker: a false result tells the reader to stop.
    if (*payload == QByteArrayView("[DONE]")) {
        return false;
    }
    // Fast path for the usual text delta; when it returns none, the payload is parsed in full
    // below.
    if (const std::optional<QString> fragment = commonTextDelta(*payload)) {
        return appendFragment(*fragment);
    }
    const QJsonDocument document = QJsonDocument::fromJson(payload->toByteArray());
    // A payload that does not parse to a JSON object is ignored rather than failing the stream.
    if (!document.isObject()) {
        return true;
    }
    const QJsonObject event = document.object();
    const QJsonValue type = event.value(QLatin1String("type"));
    if (type == QLatin1String("content_block_delta")) {
        const QJsonValue delta = event.value(QLatin1String("delta"));
        if (!delta.isObject()) {
            return true;
        }
        const QJsonObject deltaObject = delta.toObject();
        const QJsonValue text = deltaObject.value(QLatin1String("text"));
        // Only text_delta deltas with a string text carry reply text; other delta kinds are
        // skipped.
        if (deltaObject.value(QLatin1String("type")) != QLatin1String("text_delta") || !text.isString()) {
            return true;
        }
        return appendFragment(text.toString());
    } else if (type == QLatin1String("error")) {
        const QJsonValue error = event.value(QLatin1String("error"));
        // The message comes from error.message, else from an error given as a plain string, else a
        // placeholder. Each error event overwrites the previous one, so only the last is kept;
        // other event types fall through and are ignored.
        QString message = error.toObject().value(QLatin1String("message")).toString();
        if (message.isEmpty()) {
            message = error.isString() ? error.toString() : QStringLiteral("unknown error");
        }
        m_streamError = message;
    }
    return true;
}

ClaudeAPI::ClaudeAPI(const QString &apiURL, const QString &model,
    WorkerRequestHeadersProvider workerRequestHeadersProvider, QNetworkAccessManager &network, Scheduler &scheduler,
    QObject *parent)
    : QObject(parent)
    , m_apiURL(apiURL)
    , m_model(model)
    , m_workerRequestHeadersProvider(std::move(workerRequestHeadersProvider))
    , m_network(network)
    , m_scheduler(scheduler)
{
    // Precondition from the header: the URL is built by the application, valid and absolute.
    Q_ASSERT(m_apiURL.isValid() && !m_apiURL.isRelative());
    // Every construction calls this, but only the first in the process sends anything.
    warmUpConnection();
}

void ClaudeAPI::resetWarmUpForTesting()
{
    warmUpStarted = false;
}

void ClaudeAPI::warmUpConnection()
{
    // Marked before anything can fail, so a failed warm-up is never retried.
    if (warmUpStarted.exchange(true)) {
        return;
    }
    // The API URL's path, query and fragment are replaced, so the HEAD goes to "/" on the same
    // host.
    QUrl root = m_apiURL;
    root.setPath(QStringLiteral("/"));
    root.setQuery(QString());
    root.setFragment(QString());
    if (!root.isValid()) {
        return;
    }
    QNetworkRequest request(root);
    // The reply deletes itself once finished. The scheduled abort ends it after kWarmUpTimeout if
    // it is still running, and an aborted reply also emits finished, so the deleteLater connection
    // still runs. No result is ever read.
    QNetworkReply *reply = m_network.head(request);
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    m_scheduler.schedule(kWarmUpTimeout, reply, [reply] { reply->abort(); });
}

QString ClaudeAPI::mediaType(const QByteArray &imageData)
{
    // PNG data starts with these four bytes. Anything else, including data shorter than four
    // bytes, is labelled JPEG.
    static constexpr char kPngStart[] = { '\x89', 'P', 'N', 'G' };
    if (imageData.size() >= 4 && QByteArrayView(imageData).first(4) == QByteArrayView(kPngStart, 4)) {
        return QStringLiteral("image/png");
    }
    return QStringLiteral("image/jpeg");
}

QByteArray ClaudeAPI::requestBody(const QList<Image> &images, const QString &systemPrompt,
    const QList<HistoryEntry> &conversationHistory, const QString &userPrompt, int maxTokens) const
{
    // Written by hand so the screenshots' base64 goes straight into the body without a detour through QString.
    qsizetype reserve = 512 + systemPrompt.size() * 2 + userPrompt.size() * 2;
    // The estimate counts base64 as (n + 2) / 3 * 4 bytes (100 image bytes give 136) and text as
    // two bytes per character, plus fixed slack for each element. A low estimate only costs a
    // reallocation.
    for (const Image &image : images) {
        reserve += (image.data.size() + 2) / 3 * 4 + image.label.size() * 2 + 128;
    }
    for (const HistoryEntry &entry : conversationHistory) {
        reserve += (entry.userPlaceholder.size() + entry.assistantResponse.size()) * 2 + 64;
    }
    QByteArray body;
    body.reserve(reserve);

    body.append("{\"model\":");
    appendJsonString(body, m_model);
    body.append(",\"max_tokens\":");
    body.append(QByteArray::number(maxTokens));
    body.append(",\"stream\":true,\"system\":");
    appendJsonString(body, systemPrompt);
    body.append(",\"messages\":[");
    // History goes out as alternating user and assistant turns. Each pair ends in a comma because
    // the final user message always follows.
    for (const HistoryEntry &entry : conversationHistory) {
        body.append("{\"role\":\"user\",\"content\":");
        appendJsonString(body, entry.userPlaceholder);
        body.append("},{\"role\":\"assistant\",\"content\":");
        appendJsonString(body, entry.assistantResponse);
        body.append("},");
    }
    // The last user message is a content array: each image block is followed by its label as a
    // text block, and the user prompt closes the array.
    body.append("{\"role\":\"user\",\"content\":[");
    for (const Image &image : images) {
        body.append("{\"type\":\"image\",\"source\":{\"type\":\"base64\",\"media_type\":\"");
        body.append(mediaType(image.data).toLatin1());
        body.append("\",\"data\":\"");
        // Base64 output needs no JSON escaping, so it goes into the literal as is.
        body.append(image.data.toBase64());
        body.append("\"}},{\"type\":\"text\",\"text\":");
        appendJsonString(body, image.label);
        body.append("},");
    }
    body.append("{\"type\":\"text\",\"text\":");
    appendJsonString(body, userPrompt);
    body.append("}]}]}");
    return body;
}

QCoro::Task<ClaudeAPI::Completion> ClaudeAPI::streamChatCompletion(ChatRequest chat, CancelToken token)
{
    QPointer<ClaudeAPI> self(this);
    Scheduler &scheduler = m_scheduler;
    // Elapsed time counts from here, so it includes building the request.
    const Scheduler::Duration started = scheduler.monotonicNow();

    auto preparing = BackendReply::prepare({
        .url = m_apiURL,
        .headers = { { QStringLiteral("Content-Type"), QStringLiteral("application/json") } },
        .headersProvider = m_workerRequestHeadersProvider,
        .token = token,
        .owner = this,
    });
    // Throws BackendRequestCancelled when the token was cancelled while the request was being
    // built.
    const QNetworkRequest request = co_await std::move(preparing);

    const QByteArray body
        = requestBody(chat.images, chat.systemPrompt, chat.conversationHistory, chat.userPrompt, chat.maxTokens);
    Log::info(QStringLiteral("🌐 Claude streaming request: %1MB, %2 image(s)")
                  .arg(double(body.size()) / 1048576.0, 0, 'f', 1)
                  .arg(chat.images.size()));

    QNetworkReply *reply = m_network.post(request, body);
    // guard becomes null if the reply is destroyed while the coroutine is suspended.
    QPointer<QNetworkReply> guard(reply);
    // Declared before watch, so on every exit the watch is destroyed first, and then the reply is
    // aborted and scheduled for deletion.
    BackendReply::Disposal disposal(reply);
    BackendReply::Watch watch(reply, scheduler, kRequestTimeout, kResourceTimeout, token);

    // The status arrives before the body.
    while (guard && !guard->isFinished() && !guard->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        // Each wait uses a fresh awaiter; its await_ready checks the reply again before
        // suspending.
        BackendReply::ActivityAwaiter activity(reply);
        co_await activity;
    }
    if (!guard) {
        // A reply destroyed under the coroutine is reported as cancellation.
        throw BackendRequestCancelled();
    }
    // Cancellation is checked before the status, since the Watch aborts on cancel and that abort
    // would otherwise look like a transfer error.
    if (token.isCancelled()) {
        throw BackendRequestCancelled();
    }
    // A refused redirect still carries its 3xx status.
    if (NetworkAccess::wasRedirectRefused(*reply)) {
        throw transferError(reply, false);
    }
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Finished without a status: a transport error becomes a Network error (with timeout text when
    // the Watch fired); otherwise the response is invalid.
    if (!statusValue.isValid()) {
        if (reply->error() != QNetworkReply::NoError) {
            throw transferError(reply, watch.timedOut());
        }
        throw BackendRequestError(kDomain, -1, QStringLiteral("Invalid HTTP response"));
    }
    const int status = statusValue.toInt();
    if (status < 200 || status > 299) {
        // For a status outside 2xx, the body is read, capped at kMaximumErrorBodyBytes, only to
        // quote it in the error. A cancel during that read takes precedence over the HTTP error.
        const QByteArray errorBody = co_await BackendReply::readToEnd(reply, kMaximumErrorBodyBytes, &watch);
        if (token.isCancelled()) {
            throw BackendRequestCancelled();
        }
        throw BackendRequestError(kDomain, status,
            QStringLiteral("API Error (%1): %2")
                .arg(status)
                .arg(BackendErrorText::chatErrorBody(errorBody, kMaximumQuotedErrorCharacters)));
    }

    ServerSentEventsReader reader;
    ReplyAssembler assembler;
    const auto consume = [&assembler](QByteArrayView line) {
        return assembler.consumeLine(line);
    };
    while (true) {
        if (!guard) {
            throw BackendRequestCancelled();
        }
        // Bytes are drained before the finished check, so data that arrived together with the
        // finish is still parsed. Each non-empty read restarts the idle limit.
        const QByteArray piece = reply->readAll();
        if (!piece.isEmpty()) {
            watch.noteActivity();
            // A false from feed stops reading with the text gathered so far; the checks after the
            // loop still apply.
            if (!reader.feed(piece, consume)) {
                break;
            }
        }
        // Finished with nothing left: cancellation is checked first and transfer errors next. Only
        // a clean end lets the reader handle what it still buffers.
        if (reply->isFinished() && reply->bytesAvailable() == 0) {
            if (token.isCancelled()) {
                throw BackendRequestCancelled();
            }
            if (reply->error() != QNetworkReply::NoError) {
                throw transferError(reply, watch.timedOut());
            }
            reader.finish(consume);
            break;
        }
        BackendReply::ActivityAwaiter activity(reply);
        co_await activity;
    }
    // A cancel that arrived during parsing still discards the text.
    if (token.isCancelled()) {
        throw BackendRequestCancelled();
    }
    // The line-length overflow and the reply-size overflow both end as the same error.
    if (reader.exceededLineLength() || assembler.exceededLimit()) {
        throw BackendRequestError(kDomain, -1, QStringLiteral("The reply was too large"));
    }
    // An error event with nothing before it is a failed request, not an empty answer.
    if (assembler.text().isEmpty() && assembler.streamError()) {
        throw BackendRequestError(
            kDomain, -1, QStringLiteral("Stream error: %1").arg(truncatedQuote(*assembler.streamError())));
    }
    // Converted to seconds as a double: 1500 ms becomes 1.5.
    const auto elapsed = std::chrono::duration<double>(scheduler.monotonicNow() - started);
    co_return Completion { assembler.text(), elapsed.count() };
}
