/*
 * Walks every key the file held before or holds now and copies each change into the held map,
 * removing a key the file dropped. It skips keys the file left alone or that already match.
 */
#include "core/SettingsEdit.h"

QStringList SettingsEdit::takeInto(
    QVariantMap &held, const QSet<QString> &unsaved, const QSet<QString> &generated) const
{
    QSet<QString> keys(now.keyBegin(), now.keyEnd());
    if (before) {
        keys.unite(QSet<QString>(before->keyBegin(), before->keyEnd()));
    }
    QStringList taken;
    for (const QString &key : std::as_const(keys)) {
        const QVariant edit = now.value(key);
        const QVariant previous = before ? before->value(key) : QVariant();
        if (previous == edit || held.value(key) == edit) {
            continue;
        }
        // An unsaved key is skipped unless it is generated and the file holds a value: an unsaved
        // generated id with a file value is taken.
        const bool pemosOwnChange = unsaved.contains(key) && !(generated.contains(key) && edit.isValid());
        if (pemosOwnChange) {
            continue;
        }
        if (edit.isValid()) {
            held.insert(key, edit);
        } else {
            held.remove(key);
        }
        taken.append(key);
    }
    taken.sort();
    return taken;
}
