#pragma once

#include <QObject>

#include <optional>

// One running permission request that several dictation starts may wait for: the start that began it and every
// start that comes while it runs receive the same answer.
class BuddyDictationPermissionRequest : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    std::optional<bool> result() const { return m_result; }
    void finish(bool granted)
    {
        m_result = granted;
        Q_EMIT finished(granted);
    }

Q_SIGNALS:
    void finished(bool granted);

private:
    std::optional<bool> m_result;
};
