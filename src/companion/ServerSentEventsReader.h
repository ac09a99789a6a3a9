#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Splits a server-sent-events body into lines as it arrives, however the transport cuts it: a line ends at LF,
// CR or CRLF (a CRLF split across two pieces still ends one line), terminators are dropped and empty lines are
// not delivered. Bytes are handled before any decoding, so a UTF-8 character cut in two is joined again.
// A line longer than the cap is refused rather than buffered without bound.
class ServerSentEventsReader
{
public:
    static constexpr qsizetype kDefaultMaximumLineLength = 1024 * 1024;

    explicit ServerSentEventsReader(qsizetype maximumLineLength = kDefaultMaximumLineLength)
        : m_maximumLineLength(maximumLineLength)
    {
    }

    // Calls `onLine(QByteArrayView)` for every complete line in `chunk`; `onLine` returns false to stop reading
    // (the rest is dropped). Returns false once stopped or when a line exceeded the cap.
    template<typename OnLine> bool feed(QByteArrayView chunk, OnLine &&onLine);

    // The body ended: delivers a last line that had no terminator.
    template<typename OnLine> bool finish(OnLine &&onLine);

    bool isStopped() const { return m_stopped; }
    bool exceededLineLength() const { return m_tooLong; }

    // The payload of a "data: " line (the word, a colon and exactly one space), unchanged; none for other lines.
    static std::optional<QByteArrayView> dataPayload(QByteArrayView line)
    {
        constexpr QByteArrayView prefix("data: ");
        if (!line.startsWith(prefix)) {
            return std::nullopt;
        }
        return line.sliced(prefix.size());
    }

private:
    template<typename OnLine> bool deliver(QByteArrayView line, OnLine &onLine)
    {
        if (line.isEmpty()) {
            return true;
        }
        if (line.size() > m_maximumLineLength) {
            m_tooLong = true;
            m_stopped = true;
            return false;
        }
        if (!onLine(line)) {
            m_stopped = true;
        }
        return !m_stopped;
    }

    qsizetype m_maximumLineLength;
    QByteArray m_pending;
    bool m_stopped = false;
    bool m_tooLong = false;
};

template<typename OnLine> bool ServerSentEventsReader::feed(QByteArrayView chunk, OnLine &&onLine)
{
    if (m_stopped) {
        return false;
    }
    const char *data = chunk.data();
    const qsizetype size = chunk.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c != '\n' && c != '\r') {
            continue;
        }
        // A CR followed by LF (here or at the start of the next piece) yields an empty line, which is skipped.
        if (m_pending.isEmpty()) {
            if (!deliver(QByteArrayView(data + start, i - start), onLine)) {
                return false;
            }
        } else {
            m_pending.append(data + start, i - start);
            const QByteArray line = std::move(m_pending);
            m_pending = QByteArray();
            if (!deliver(line, onLine)) {
                return false;
            }
        }
        start = i + 1;
    }
    if (start < size) {
        if (m_pending.size() + (size - start) > m_maximumLineLength) {
            m_tooLong = true;
            m_stopped = true;
            m_pending.clear();
            return false;
        }
        m_pending.append(data + start, size - start);
    }
    return true;
}

template<typename OnLine> bool ServerSentEventsReader::finish(OnLine &&onLine)
{
    if (m_stopped) {
        return false;
    }
    const QByteArray line = std::move(m_pending);
    m_pending = QByteArray();
    return deliver(line, onLine);
}
