#pragma once

#include "design/EasedValue.h"
#include "design/FrameClock.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class DSButton;
class DSScrollArea;
class OnboardingFooter;
class DSLabel;
class OnboardingProgressBar;
class OnboardingSymbolLabel;
class PemoFaceAnimator;
class PemoFaceStage;
class QVBoxLayout;
class Scheduler;
enum class AssistantLanguageOption;

// The frame of every questionnaire screen: one rounded white card on the light background, holding on the left
// the header row (Back and Close icon buttons, or empty corners of the same size), the progress bar, the step line,
// the title and subtitle, the scrolling content area and the footer, and on the right, past a hairline rule, the
// animated face. Tab and Shift+Tab walk the questionnaire's controls (header, content and footer, each in reading
// order: row by row, left to right) and wrap around, so the keyboard focus stays in the questionnaire. A new content
// replaces the old one with a short transition (0.25 s, easing out: the new one rises 8 from below while fading in, the
// old one leaves upwards while fading out); its frames run only during the transition.
class OnboardingShell : public QWidget
{
    Q_OBJECT

public:
    static constexpr int outerPanelPadding = 20;
    static constexpr int cardCornerRadius = 20;
    static constexpr int leftColumnHorizontalPadding = 32;
    static constexpr int columnVerticalPadding = 28;
    static constexpr qreal faceColumnPreferredWidth = 360;
    static constexpr qreal faceColumnMinWidth = 280;
    static constexpr qreal faceColumnMaxFraction = 0.42;
    static constexpr int faceColumnHorizontalPadding = 24;
    static constexpr int transitionOffset = 8;
    static constexpr Scheduler::Duration transitionDuration { 250 };

    // The face's width for the width offered to the shell.
    static qreal faceWidth(qreal offeredWidth);
    // "STEP 3 OF 7 · NAME".
    static QString stepText(int stageIndex, int totalStages, const QString &eyebrow, AssistantLanguageOption language);

    OnboardingShell(
        PemoFaceAnimator &faceAnimator, OnboardingFooter *footer, Scheduler &scheduler, QWidget *parent = nullptr);
    ~OnboardingShell() override;

    void setProgress(int stageIndex, int totalStages);
    void setHeaderIconName(const QString &iconName);
    void setHasBackButton(bool hasBack);
    void setHasCancelButton(bool hasCancel);
    // The step's texts; the title also names the questionnaire to a screen reader while the focus rests on it.
    void setTexts(const QString &stepLine, const QString &title, const QString &subtitle);
    // What a screen reader calls the header's back and close buttons.
    void setButtonNames(const QString &back, const QString &close);
    // Puts `content` in the content area, deleting the previous one; with `animated`, through the transition.
    void setContent(QWidget *content, bool animated);

    QWidget *content() const { return m_content; }
    OnboardingFooter *footer() const { return m_footer; }
    PemoFaceStage *faceStage() const { return m_faceStage; }
    DSScrollArea *contentArea() const { return m_contentArea; }
    // The controls Tab visits, in order.
    QList<QWidget *> tabStops() const;
    // The content's first Tab stop, if it has one: a group of choices is entered at its checked one.
    QWidget *firstChoice() const;
    OnboardingProgressBar *progressBar() const { return m_progress; }
    DSButton *backIconButton() const { return m_backButton; }
    DSButton *closeIconButton() const { return m_closeButton; }
    bool isTransitioning() const { return m_transitionClock.isRunning(); }
    // Draws the transition's frame at its present progress (what each frame does), for measuring.
    void paintTransitionFrame(QPainter &painter) const;

Q_SIGNALS:
    void backClicked();
    void cancelClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void hideEvent(QHideEvent *event) override;

private:
    void layoutColumns();
    void onTransitionFrame();
    void finishTransition();

    Scheduler &m_scheduler;
    OnboardingFooter *m_footer;
    QWidget *m_leftColumn;
    QWidget *m_faceColumn;
    PemoFaceStage *m_faceStage;
    DSButton *m_backButton;
    QWidget *m_backPlaceholder;
    DSButton *m_closeButton;
    QWidget *m_closePlaceholder;
    OnboardingProgressBar *m_progress;
    QWidget *m_badge;
    OnboardingSymbolLabel *m_badgeSymbol;
    DSLabel *m_stepLine;
    DSLabel *m_title;
    DSLabel *m_subtitle;
    DSScrollArea *m_contentArea;
    QWidget *m_contentHolder;
    QVBoxLayout *m_contentLayout;
    QPointer<QWidget> m_content;
    QWidget *m_transitionOverlay;
    QPixmap m_outgoing;
    QPixmap m_incoming;
    EasedValue m_transition;
    FrameClock m_transitionClock;
};
