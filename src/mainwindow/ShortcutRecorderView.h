#pragma once

#include <QPointer>
#include <QWidget>

class CompanionManager;
class DSPlainButton;
class PemoMainWindowView;
class PushToTalkShortcutRecorder;
class QLabel;

// The Shortcuts card's content: the current push-to-talk shortcut in a pill, "Edit" (which reads "Cancel" while
// recording) and "Reset"; under them the hint while recording and the validation error while there is one. The key
// monitor exists only while recording, and the recording only while the recorder holds the focus of the active
// window: a sheet or dialog opening, the window losing activation, focus moving elsewhere, leaving the settings tab
// or the window going off screen stop it (its error is kept), and so does this view's destruction. While it records,
// the companion starts no dictation.
class ShortcutRecorderView : public QWidget
{
    Q_OBJECT

public:
    explicit ShortcutRecorderView(PemoMainWindowView &view, QWidget *parent = nullptr);
    ~ShortcutRecorderView() override;

    PushToTalkShortcutRecorder &recorder() const { return *m_recorder; }
    void render();

private:
    QPointer<CompanionManager> m_companion;
    PushToTalkShortcutRecorder *m_recorder = nullptr;
    QLabel *m_shortcut = nullptr;
    DSPlainButton *m_edit = nullptr;
    DSPlainButton *m_reset = nullptr;
    QLabel *m_hint = nullptr;
    QLabel *m_error = nullptr;
};
