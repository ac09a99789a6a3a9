/*
 * Keeps the user's settings in memory behind a recursive mutex and mirrors them to one INI file.
 * The constructor reads the file, following symbolic links. Setters change m_values and mark keys
 * unsaved, and writeOnNextTurn queues at most one sync per event-loop turn. sync() runs write()
 * under the lock, then, outside it, updates the failing state, emits valueChanged for keys taken
 * in from an outside edit, and emits troubleChanged when the user-facing trouble moved. write()
 * compares what is on disk with the bytes last read or written, writes a whole new file, looks
 * again, moves the old file aside when needed and replaces it; while writes fail, a repeating
 * scheduled retry calls sync().
 */
#include "core/UserDefaults.h"

#include "core/Log.h"
#include "core/SettingsEdit.h"
#include "core/SettingsFileReading.h"
#include "core/SettingsFileReplacement.h"
#include "core/SettingsFileSnapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The file a path names, following symbolic links to the end; none when a link's target is missing, is no file (a
// link to the user's folder is never moved aside) or the links go round. `end` receives the last name reached.
std::optional<QString> resolvedPath(const QString &path, QString *end)
{
    QString current = path;
    // Follows at most 40 links; a cycle uses up the hops and gives none, with `end` set to the
    // last name reached.
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(current);
        if (!info.isSymLink()) {
            *end = current;
            // Only a path reached through a link must be a regular file; a path that is no link is
            // returned as is, even when it is a folder or missing, so callers can treat those as
            // damage or absence.
            if (hops > 0 && !info.isFile()) {
                return std::nullopt;
            }
            return current;
        }
        current = info.symLinkTarget();
    }
    *end = current;
    return std::nullopt;
}

// Per-account keys are a name without dots, a dot and the account's e-mail, which may hold dots of its own; no part
// of the e-mail reaches the log.
QString loggedKey(const QString &key)
{
    // A key without an at sign holds no e-mail and is logged whole.
    if (!key.contains(u'@')) {
        return key;
    }
    const qsizetype dot = key.indexOf(u'.');
    return (dot < 0 || dot > key.indexOf(u'@') ? QString() : key.left(dot + 1)) + QStringLiteral("<account>");
}

// Turns stored, escaped keys into log names; sorting makes the list independent of the set's hash
// order.
QStringList loggedKeys(const QSet<QString> &stored)
{
    QStringList keys;
    for (const QString &key : stored) {
        keys.append(loggedKey(UserDefaults::unescapedKey(key)));
    }
    keys.sort();
    return keys;
}

// Function-local statics are built on first use, so standard() and setStandard() share one mutex
// and one slot whatever the order of static initialisation.
std::mutex &standardMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<UserDefaults> &standardInstance()
{
    static std::shared_ptr<UserDefaults> instance;
    return instance;
}

// Reads a Boolean from a stored value or a default: a real bool, one of four text forms, or any
// number with non-zero as true; anything else gives none, which boolean() turns into false.
std::optional<bool> booleanFrom(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    // INI files hand every scalar back as text.
    if (value.typeId() == QMetaType::QString) {
        // Case and surrounding spaces are ignored: " True " reads as true, while "yes" gives none.
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1")) {
            return true;
        }
        if (text == QLatin1String("false") || text == QLatin1String("0")) {
            return false;
        }
        return std::nullopt;
    }
    // Byte arrays are excluded here, so raw data never reads as a flag.
    if (value.canConvert<qlonglong>() && value.typeId() != QMetaType::QByteArray) {
        return value.toLongLong() != 0;
    }
    return std::nullopt;
}

} // namespace

// Reads the file once at start; a missing file leaves m_values empty and m_fileExisted false, so
// the first write creates it.
UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_path(QFileInfo(filePath.isEmpty() ? standardFilePath() : filePath).absoluteFilePath())
{
    const QString directory = QFileInfo(m_path).absolutePath();
    // The folder is created if needed and limited to its owner before anything is read or written
    // in it.
    QDir().mkpath(directory);
    QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Starts as the link's own folder; it becomes the target's folder once the link resolves.
    m_folder = directory;
    const std::optional<QString> target = resolvedPath(m_path, &m_linkTarget);
    // A path that is no link reports itself as the end; clearing keeps linkTargetPath() empty for
    // a plain file.
    if (m_linkTarget == m_path) {
        m_linkTarget.clear();
    }
    if (!target) {
        // A link into a folder that is not there yet (not mounted, say): nothing to read, and nothing is written
        // over the link; the retries pick the file up once it is back.
        m_failure = Failure::linkTargetMissing;
        // Marked failing from the start, so sync() does not return early and retryFailedWrites can
        // schedule retries before any write has been tried.
        m_writeFailing = true;
        Log::warning(
            QStringLiteral("⚠️ Pemo: the settings file %1 links to %2, which is missing or no file; Pemo uses "
                           "the defaults and writes nothing there until it is back")
                .arg(m_path, m_linkTarget));
        return;
    }
    const QFileInfo info(*target);
    m_folder = info.absolutePath();
    // A missing file is not damage: nothing is read, and the first write creates it.
    m_fileExisted = info.exists();
    if (!m_fileExisted) {
        return;
    }
    QFile file(*target);
    // A folder, or a file that cannot be opened, skips reading and falls through to the damaged
    // path with the defaults only.
    const bool readable = info.isFile() && file.open(QIODevice::ReadOnly);
    if (readable) {
        m_fileBytes = file.readAll();
        file.close();
        // No room for a private copy (a full disk): this process has not read the file before, so QSettings reads it
        // afresh.
        const SettingsFileReading reading = *SettingsFileReading::of(m_fileBytes, directory, *target);
        // The values read become both what is in use and the record of the file that a later
        // outside edit is compared with.
        m_values = reading.values;
        m_fileValues = reading.values;
        // A file that reads as settings ends the constructor here; only a damaged or unreadable
        // one goes on.
        if (reading.isSettings) {
            return;
        }
        // Until a write holds them, these live only in the damaged file.
        for (auto it = m_values.keyBegin(); it != m_values.keyEnd(); ++it) {
            // These keys count as unsaved in unsavedKeys() until a successful write clears the
            // set.
            m_readNotWritten.insert(*it);
        }
    }
    // The file goes aside at the first write (queued now), once the settings in use are ready to take its place.
    m_damaged = true;
    Log::warning(
        QStringLiteral("⚠️ Pemo: the settings file %1 %2; Pemo uses the %3 and keeps it aside as it writes "
                       "the settings")
            .arg(m_path,
                readable            ? QStringLiteral("does not read as settings")
                    : info.isFile() ? QStringLiteral("could not be read")
                                    : QStringLiteral("is not a file"),
                readable ? QStringLiteral("values it could read") : QStringLiteral("defaults")));
    // Queued rather than written now: the write happens once the event loop runs.
    writeOnNextTurn();
}

UserDefaults::~UserDefaults()
{
    // After close() the last write has already happened, and nothing is written here.
    if (m_closed) {
        return;
    }
    // A failure is only logged, with the keys named but without any e-mail.
    if (!sync()) {
        Log::warning(QStringLiteral("⚠️ UserDefaults: settings not saved: %1").arg(unsavedKeys().join(u", ")));
    }
}

QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/tandrel/Pemo.conf");
}

UserDefaults &UserDefaults::standard()
{
    // Creating the instance under the lock means concurrent first calls make just one.
    std::lock_guard lock(standardMutex());
    auto &instance = standardInstance();
    if (!instance) {
        instance = std::make_shared<UserDefaults>();
    }
    return *instance;
}

std::shared_ptr<UserDefaults> UserDefaults::setStandard(std::shared_ptr<UserDefaults> defaults)
{
    std::lock_guard lock(standardMutex());
    // Returns the previous instance, which is null when standard() was never called, so its
    // lifetime then rests with the caller.
    return std::exchange(standardInstance(), std::move(defaults));
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    // A later registration of the same key overwrites the earlier default; defaults stay in memory
    // only.
    std::lock_guard lock(m_mutex);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        m_registered.insert(it.key(), it.value());
    }
}

QVariant UserDefaults::object(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    // Stored values are looked up by escaped key and defaults by the key as given; any stored
    // value hides the default, even an equal one.
    const QVariant stored = m_values.value(escapedKey(key));
    if (stored.isValid()) {
        return stored;
    }
    return m_registered.value(key);
}

bool UserDefaults::contains(const QString &key) const
{
    // True also when only a registered default exists.
    return object(key).isValid();
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const QVariant value = object(key);
    // Only a value that already is a string counts; a number is not converted and gives none.
    if (value.typeId() == QMetaType::QString) {
        return value.toString();
    }
    return std::nullopt;
}

bool UserDefaults::boolean(const QString &key) const
{
    return booleanFrom(object(key)).value_or(false);
}

qint64 UserDefaults::integer(const QString &key) const
{
    bool ok = false;
    // The ok flag turns text that is no number into 0: "12" read back from the file gives 12, and
    // "abc" gives 0.
    const qint64 number = object(key).toLongLong(&ok);
    return ok ? number : 0;
}

double UserDefaults::doubleValue(const QString &key) const
{
    bool ok = false;
    const double number = object(key).toDouble(&ok);
    return ok ? number : 0.0;
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const QVariant value = object(key);
    // Only a value that is a byte array counts; text is not converted.
    if (value.typeId() == QMetaType::QByteArray) {
        return value.toByteArray();
    }
    return std::nullopt;
}

std::optional<QJsonDocument> UserDefaults::jsonData(const QString &key) const
{
    const auto bytes = data(key);
    if (!bytes) {
        return std::nullopt;
    }
    QJsonParseError error {};
    QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    // Any parse error gives none rather than a null document.
    if (error.error != QJsonParseError::NoError) {
        return std::nullopt;
    }
    return document;
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    setValue(key, value, false);
}

void UserDefaults::setGeneratedValue(const QString &key, const QVariant &value)
{
    setValue(key, value, true);
}

void UserDefaults::setValue(const QString &key, const QVariant &value, bool generated)
{
    {
        std::lock_guard lock(m_mutex);
        const QString stored = escapedKey(key);
        const auto existing = m_values.constFind(stored);
        // A value equal to the stored one changes nothing: no unsaved mark, no queued write and no
        // valueChanged.
        if (existing != m_values.cend() && *existing == value) {
            return;
        }
        m_values.insert(stored, value);
        m_unsaved.insert(stored);
        // The generated mark follows the latest set only, so a plain set turns the key into an
        // ordinary change again.
        if (generated) {
            m_generated.insert(stored);
        } else {
            m_generated.remove(stored);
        }
    }
    // Runs after the lock is released, so connected slots never run while it is held.
    changed(key);
}

void UserDefaults::setJsonData(const QString &key, const QJsonDocument &document)
{
    // Stored as compact JSON, with no indentation or line breaks.
    setData(key, document.toJson(QJsonDocument::Compact));
}

void UserDefaults::remove(const QString &key)
{
    {
        std::lock_guard lock(m_mutex);
        const QString stored = escapedKey(key);
        // Removing a key that is not stored does nothing: no write and no signal.
        if (m_values.remove(stored) == 0) {
            return;
        }
        // A removal is marked unsaved like any change, so the next write drops the key from the
        // file.
        m_unsaved.insert(stored);
        m_generated.remove(stored);
    }
    changed(key);
}

void UserDefaults::changed(const QString &key)
{
    // The write is queued before the signal, so a slot that sets more values joins the same queued
    // write.
    writeOnNextTurn();
    Q_EMIT valueChanged(key);
}

void UserDefaults::writeOnNextTurn()
{
    {
        std::lock_guard lock(m_mutex);
        // At most one write is queued at a time: many changes in one turn cost one write.
        if (m_writeQueued) {
            return;
        }
        m_writeQueued = true;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            {
                std::lock_guard lock(m_mutex);
                // Cleared before syncing, so a change made from here on queues a new write.
                m_writeQueued = false;
                // An earlier sync() may already have written everything; with no damaged file left
                // either, nothing is done.
                if (m_unsaved.isEmpty() && !m_damaged) {
                    return;
                }
            }
            sync();
        },
        Qt::QueuedConnection);
}

bool UserDefaults::sync()
{
    std::optional<QString> failure;
    QStringList edited;
    Trouble before = Trouble::none;
    WriteProblem problemBefore = WriteProblem::other;
    {
        std::lock_guard lock(m_mutex);
        // With no pending keys, no failing write and no damage, the file already holds everything
        // and disk is not touched.
        if (m_unsaved.isEmpty() && !m_writeFailing && !m_damaged) {
            return true;
        }
        // Trouble and write problem are taken before the write, so troubleChanged fires only when
        // one of them really changes.
        before = troubleLocked();
        problemBefore = m_writeProblem;
        failure = write(&edited);
        // A key taken in during more than one round is listed once.
        edited.removeDuplicates();
        // Logs only on a change between working and failing, so retries that keep failing do not
        // repeat the warning.
        if (failure && !m_writeFailing) {
            Log::warning(
                QStringLiteral("⚠️ UserDefaults: cannot write %1 (%2); the settings are kept in memory and "
                               "written when it works again")
                    .arg(m_path, *failure));
        } else if (!failure && m_writeFailing) {
            Log::info(QStringLiteral("UserDefaults: %1 written again").arg(m_path));
        }
    }
    // Runs after the lock is left, so writeFailingChanged is emitted outside it; the retry timer
    // is started or dropped here.
    setWriteFailing(failure.has_value());
    for (const QString &key : std::as_const(edited)) {
        Q_EMIT valueChanged(unescapedKey(key));
    }
    if (trouble() != before || writeProblem() != problemBefore) {
        Q_EMIT troubleChanged();
    }
    return !failure;
}

std::optional<QString> UserDefaults::write(QStringList *edited)
{
    // An edit saved while the new file was being made is read and taken in, and the new file made again; a file that
    // keeps changing that fast is left to the next write.
    constexpr int rounds = 5;
    // Each round resolves the link anew, as its target may have changed or come back since the
    // last write.
    for (int round = 1;; ++round) {
        QString end;
        const std::optional<QString> target = resolvedPath(m_path, &end);
        m_linkTarget = end == m_path ? QString() : end;
        if (!target) {
            m_failure = Failure::linkTargetMissing;
            return QStringLiteral("it links to %1, which is missing or no file").arg(m_linkTarget);
        }
        m_folder = QFileInfo(*target).absolutePath();

        // The snapshot is taken before the new file is made; isUnchanged() later says whether the
        // place changed since.
        const SettingsFileSnapshot found = SettingsFileSnapshot::of(*target);
        const std::optional<KeptAside> keep = takeInWhatIsThere(found, edited);
        if (!keep) {
            return failed(Failure::cannotWrite, QStringLiteral("no room to read what changed in it"));
        }
        // Damage decides which failure is recorded when the new file cannot be made or the old one
        // cannot be moved aside.
        const bool damage = *keep == KeptAside::damagedFile || *keep == KeptAside::notAFile;

        SettingsFileReplacement replacement(*target);
        if (const std::optional<QString> error = replacement.write(m_values)) {
            // When damage sits in a folder that refuses writes, the failure is recorded as
            // cannotMoveAside, which trouble() reports as a damaged file not replaced.
            if (damage && SettingsFileReplacement::folderRefusesWrites(m_folder)) {
                return failed(Failure::cannotMoveAside,
                    QStringLiteral("it does not read as settings and cannot be moved aside: %1").arg(*error));
            }
            return failed(Failure::cannotWrite, *error);
        }
        // The hook runs after the new file is written and before the place is looked at again.
        if (m_beforeReplacing) {
            m_beforeReplacing();
        }
        // A change in between could be lost, so the loop reads again and rebuilds; with rounds =
        // 5, a file that changes before each of five attempts makes the fifth give up.
        if (!found.isUnchanged()) {
            if (round == rounds) {
                return failed(Failure::cannotWrite, QStringLiteral("it kept changing while Pemo wrote it"));
            }
            Log::info(QStringLiteral("UserDefaults: %1 changed while Pemo wrote it; reading it again").arg(*target));
            continue;
        }

        // The old file is moved aside only once the new one is complete; if that fails, the old
        // file stays in place.
        if (*keep != KeptAside::none) {
            const QString kind = damage ? QStringLiteral("damaged") : QStringLiteral("edited");
            if (const std::optional<QString> error = replacement.keepAside(kind, found.isFile())) {
                return damage ? failed(Failure::cannotMoveAside,
                           QStringLiteral("it does not read as settings and cannot be moved aside: %1").arg(*error))
                              : failed(Failure::cannotWrite,
                                  QStringLiteral("the comments in it cannot be kept aside: %1").arg(*error));
            }
        }
        if (const std::optional<QString> error = replacement.replace()) {
            return failed(Failure::cannotWrite, *error);
        }
        // Only a write that moved something aside updates keptAsidePath() and the trouble reported
        // for the rest of the run.
        if (*keep != KeptAside::none) {
            m_keptAside = replacement.keptAsidePath();
            m_keptAsideKind = *keep;
            const QString why = *keep == KeptAside::editedFile
                ? QStringLiteral("holds comments, which Pemo cannot write back")
                : *keep == KeptAside::notAFile ? QStringLiteral("was not a file")
                                               : QStringLiteral("did not read as settings");
            Log::warning(QStringLiteral("⚠️ UserDefaults: %1 %2; kept it as %3 and wrote the settings in use")
                             .arg(*target, why, m_keptAside));
        }
        // Success resets the record: the new bytes are what the next look compares with, the read
        // values are dropped since those bytes now stand for the file, and every pending,
        // generated or damaged-read key is on disk.
        m_damaged = false;
        m_fileBytes = replacement.bytes();
        m_fileExisted = true;
        m_fileValues.reset();
        m_unsaved.clear();
        m_generated.clear();
        m_readNotWritten.clear();
        m_failure = Failure::none;
        return std::nullopt;
    }
}

std::optional<UserDefaults::KeptAside> UserDefaults::takeInWhatIsThere(
    const SettingsFileSnapshot &found, QStringList *edited)
{
    // A file that vanished is simply made again; any earlier damage went with it.
    if (!found.exists()) {
        // Removed: nothing to keep.
        m_damaged = false;
        return KeptAside::none;
    }
    if (!found.isFile()) {
        return KeptAside::notAFile;
    }
    // A file that cannot be read counts as damage and goes aside once the new file is ready.
    if (!found.isReadable()) {
        return KeptAside::damagedFile;
    }
    const QByteArray &bytes = found.bytes();
    // A file that reads as settings goes aside only for what a rewrite would drop of it.
    const KeptAside settings = SettingsFileReading::hasComments(bytes) ? KeptAside::editedFile : KeptAside::none;
    // The same bytes as last read or written mean no outside edit, so only earlier damage or
    // comments decide what goes aside.
    if (m_fileExisted && bytes == m_fileBytes) {
        return m_damaged ? KeptAside::damagedFile : settings;
    }
    if (SettingsFileReading::holdsNothing(bytes)) {
        // Emptied: a write cut short by another program, never an edit that means "forget everything".
        m_damaged = false;
        // It goes aside only when the earlier file held something; a file that was empty before
        // and is empty now is just written over.
        return m_fileExisted && !SettingsFileReading::holdsNothing(m_fileBytes) ? KeptAside::damagedFile
                                                                                : KeptAside::none;
    }

    const QString scratch = QFileInfo(m_path).absolutePath();
    const std::optional<SettingsFileReading> now = SettingsFileReading::of(bytes, scratch);
    std::optional<QVariantMap> before = m_fileValues;
    // After a write the read values were dropped, so they are rebuilt from the recorded bytes to
    // compare the edit key by key.
    if (!before && m_fileExisted) {
        if (const std::optional<SettingsFileReading> last = SettingsFileReading::of(m_fileBytes, scratch)) {
            before = last->values;
        } else {
            // A reading that fails gives none, which write() records as cannotWrite.
            return std::nullopt;
        }
    }
    if (!now) {
        return std::nullopt;
    }
    // Damage seen while the application runs is never merged; only a file met for the first time
    // gives up its readable keys.
    if (!now->isSettings && m_fileExisted) {
        // Damage while Pemo runs: the settings in use replace it.
        return KeptAside::damagedFile;
    }
    // An edit; or a file met for the first time (a link whose target came back, say), of which even a damaged one
    // gives the Pemo keys that read.
    const QStringList taken = SettingsEdit { before, now->values }.takeInto(m_values, m_unsaved, m_generated);
    edited->append(taken);
    if (!taken.isEmpty()) {
        QStringList logged;
        for (const QString &key : taken) {
            logged.append(loggedKey(unescapedKey(key)));
        }
        logged.sort();
        Log::info(QStringLiteral("UserDefaults: %1 was edited outside Pemo; took in %2")
                      .arg(m_path, logged.join(QStringLiteral(", "))));
    }
    // What the file holds now is taken in: it is what a later look compares the file with.
    m_fileBytes = bytes;
    m_fileExisted = true;
    m_fileValues = now->values;
    // A file met for the first time that does not read as settings stays marked damaged and goes
    // aside at this write.
    m_damaged = !now->isSettings;
    return now->isSettings ? settings : KeptAside::damagedFile;
}

std::optional<QString> UserDefaults::failed(Failure failure, const QString &why)
{
    m_failure = failure;
    // The folder and the size of the last bytes are used to ask why writing fails, so
    // writeProblem() can tell a full disk from missing permission.
    switch (SettingsFileReplacement::problemWriting(m_folder, m_fileBytes.size())) {
    case SettingsFileReplacement::Problem::diskFull:
        m_writeProblem = WriteProblem::diskFull;
        break;
    case SettingsFileReplacement::Problem::noPermission:
        m_writeProblem = WriteProblem::noPermission;
        break;
    case SettingsFileReplacement::Problem::other:
        m_writeProblem = WriteProblem::other;
        break;
    }
    return why;
}

void UserDefaults::setWriteFailing(bool failing)
{
    {
        std::lock_guard lock(m_mutex);
        // Only a change of state acts, so each failed retry does not start another repeating
        // timer.
        if (m_writeFailing == failing) {
            return;
        }
        m_writeFailing = failing;
        // Retries start only with a scheduler set and the object not closed; each one calls sync()
        // every m_retryInterval.
        if (failing && m_retryScheduler && !m_closed) {
            m_retry = ScheduledTimer(
                *m_retryScheduler, m_retryScheduler->scheduleRepeating(m_retryInterval, this, [this] { sync(); }));
        } else if (!failing) {
            m_retry.reset();
        }
    }
    Q_EMIT writeFailingChanged(failing);
}

UserDefaults::Trouble UserDefaults::troubleLocked() const
{
    // A failing write is reported ahead of anything kept aside earlier in the run.
    if (m_writeFailing) {
        switch (m_failure) {
        case Failure::cannotMoveAside:
            return Trouble::damagedFileNotReplaced;
        case Failure::linkTargetMissing:
            return Trouble::linkTargetMissing;
        case Failure::none:
        case Failure::cannotWrite:
            break;
        }
        return Trouble::writeFailing;
    }
    switch (m_keptAsideKind) {
    case KeptAside::none:
        break;
    case KeptAside::damagedFile:
        return Trouble::damagedFileKeptAside;
    case KeptAside::notAFile:
        return Trouble::notAFileKeptAside;
    case KeptAside::editedFile:
        return Trouble::editedFileKeptAside;
    }
    return Trouble::none;
}

UserDefaults::WriteProblem UserDefaults::writeProblem() const
{
    std::lock_guard lock(m_mutex);
    return m_writeProblem;
}

QString UserDefaults::folderPath() const
{
    std::lock_guard lock(m_mutex);
    return m_folder;
}

UserDefaults::Trouble UserDefaults::trouble() const
{
    std::lock_guard lock(m_mutex);
    return troubleLocked();
}

QString UserDefaults::keptAsidePath() const
{
    std::lock_guard lock(m_mutex);
    return m_keptAside;
}

bool UserDefaults::close()
{
    // The final sync may start retries; they are dropped right after, and the cleared scheduler
    // and m_closed keep setWriteFailing from starting more.
    const bool written = sync();
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_retry.reset();
    m_retryScheduler = nullptr;
    return written;
}

bool UserDefaults::isWriteFailing() const
{
    std::lock_guard lock(m_mutex);
    return m_writeFailing;
}

QStringList UserDefaults::unsavedKeys() const
{
    std::lock_guard lock(m_mutex);
    // Pending keys and keys read from a damaged file, joined, with e-mails left out of the names.
    return loggedKeys(m_unsaved + m_readNotWritten);
}

void UserDefaults::retryFailedWrites(Scheduler &scheduler, Scheduler::Duration interval)
{
    std::lock_guard lock(m_mutex);
    // A QPointer, so once the scheduler is destroyed it reads as null and later failures start no
    // retry.
    m_retryScheduler = &scheduler;
    m_retryInterval = interval;
    if (m_writeFailing && !m_closed) {
        // Failing since before (a link whose target is missing at start).
        m_retry = ScheduledTimer(scheduler, scheduler.scheduleRepeating(interval, this, [this] { sync(); }));
    }
}

QString UserDefaults::filePath() const
{
    return m_path;
}

void UserDefaults::setBeforeReplacing(std::function<void()> hook)
{
    std::lock_guard lock(m_mutex);
    m_beforeReplacing = std::move(hook);
}

QString UserDefaults::linkTargetPath() const
{
    std::lock_guard lock(m_mutex);
    return m_linkTarget;
}

bool UserDefaults::isPemoKey(const QString &key)
{
    // The keys the application keeps; the account's own keys (its auth storage among them) start with the
    // organisation's prefix, and the questionnaire's draft is kept per account under a prefix too.
    static const QSet<QString> keys {
        QStringLiteral("selectedAssistantLanguageOption"),
        QStringLiteral("selectedAssistantVoiceOption"),
        QStringLiteral("selectedPersonalityPreset"),
        QStringLiteral("pushToTalkShortcutConfiguration"),
        QStringLiteral("pushToTalkShortcutOption"),
        QStringLiteral("cursorVisibilityMode"),
        QStringLiteral("hasCompletedOnboarding"),
        QStringLiteral("hasCompletedRedesignOnboarding"),
        QStringLiteral("hasScreenContentPermission"),
        QStringLiteral("pendingPasswordRecovery"),
        QStringLiteral("pemoDeviceIdentifier"),
        QStringLiteral("analyticsAnonymousID"),
        QStringLiteral("pemoOnboardingIntakeDraft"),
    };
    // An exact name or one of the two prefixes; a draft key with an account suffix matches through
    // its prefix.
    return keys.contains(key) || key.startsWith(QLatin1String("com.tandrel."))
        || key.startsWith(QLatin1String("pemoOnboardingIntakeDraft."));
}

// The percent sign is escaped too, so the mapping can be reversed: a key that already holds "%2F"
// does not come back as a slash. "a/b%" is stored as "a%2Fb%25".
QString UserDefaults::escapedKey(const QString &key)
{
    QString escaped;
    escaped.reserve(key.size());
    for (const QChar ch : key) {
        if (ch == u'%') {
            escaped += QStringLiteral("%25");
        } else if (ch == u'/') {
            escaped += QStringLiteral("%2F");
        } else if (ch == u'\\') {
            escaped += QStringLiteral("%5C");
        } else {
            escaped += ch;
        }
    }
    return escaped;
}

QString UserDefaults::unescapedKey(const QString &stored)
{
    QString key;
    key.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        // mid() stops at the end of the string, so a trailing "%2" is too short to match and is
        // copied as is.
        const QStringView next = QStringView(stored).mid(i, 3);
        if (next == u"%25") {
            key += u'%';
        } else if (next == u"%2F") {
            key += u'/';
        } else if (next == u"%5C") {
            key += u'\\';
        } else {
            key += stored.at(i);
            continue;
        }
        // Each escape that is recognised uses three characters: "a%252F" gives "a%2F", because
        // "%25" is taken first and the "2F" after it stays as text.
        i += 2;
    }
    return key;
}
