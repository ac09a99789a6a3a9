#include "mainwindow/OnboardingIntakeHost.h"

#include "account/AuthManager.h"
#include "companion/CompanionManager.h"
#include "core/Async.h"
#include "core/Localized.h"
#include "core/UserDefaults.h"
#include "design/DSBox.h"
#include "design/DSColor.h"
#include "design/DSLabel.h"
#include "design/DSSpinner.h"
#include "design/DSViewKit.h"
#include "mainwindow/MainWindowPalette.h"
#include "mainwindow/PemoMainWindowView.h"
#include "onboarding/PemoOnboardingIntakeStore.h"
#include "onboarding/PemoOnboardingIntakeView.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace DSViewKit;

namespace {

// The kit's error red, darkened for text: the red itself reads at 2.9:1 on the white pill.
const QColor &errorTextColor()
{
    static const QColor color = Color::fromHex(u"#C4303A");
    return color;
}

const LocalizedText savingText { QStringLiteral("Saving setup..."), QStringLiteral("Guardando configuración...") };

constexpr int maximumErrorWidth = 420;
constexpr int statusSideMargin = 16;
constexpr int statusBottomMargin = 6;

// A white capsule with the panel's hairline, padded around its content.
DSBox *pill(QWidget *parent, const QString &objectName)
{
    auto *box = new DSBox({ withOpacity(Qt::white, 0.9), MainWindowPalette::panelBorder(), 1, -1 }, parent);
    box->setObjectName(objectName);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(8);
    return box;
}

} // namespace

OnboardingIntakeHost::OnboardingIntakeHost(PemoMainWindowView &view, Scheduler &scheduler, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_scheduler(scheduler)
    , m_store(new PemoOnboardingIntakeStore(
          UserDefaults::standard(), storageKey, true,
          [auth = QPointer<AuthManager>(&view.authManager())] {
              return auth ? auth->currentUserEmail() : std::optional<QString>();
          },
          scheduler, this))
    , m_save(*m_store,
          { .applyLanguage
              = [this](AssistantLanguageOption option) { m_view.companionManager().setAssistantLanguage(option); },
              .language = [this] { return m_view.companionManager().selectedAssistantLanguageOption(); },
              .markCompleted = [this] { m_view.setHasCompletedRedesignOnboarding(true); },
              .changed =
                  [this] {
                      render();
                  } })
{
    setObjectName(QStringLiteral("onboarding.intakeHost"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    buildSaveStatus();
    // The questionnaire is made when it first comes on screen: what it reads of the store is then the signed-in
    // account's draft, which the user has had the chance to give a language on the sign-in form.

    // The account's draft follows the signed-in e-mail while the questionnaire is on screen.
    connect(&view.authManager(), &AuthManager::currentUserChanged, this, [this] {
        if (isVisible()) {
            loadOnboardingIntakeForAccount();
        }
    });
    connect(&view.companionManager(), &CompanionManager::selectedAssistantLanguageOptionChanged, this,
        &OnboardingIntakeHost::render);
    render();
}

OnboardingIntakeHost::~OnboardingIntakeHost() = default;

PemoOnboardingIntakeView *OnboardingIntakeHost::intakeView() const
{
    return m_intakeView;
}

void OnboardingIntakeHost::buildSaveStatus()
{
    m_saveStatus = new QWidget(this);
    m_saveStatus->setObjectName(QStringLiteral("onboarding.saveStatus"));
    // Clicks reach the questionnaire beneath.
    m_saveStatus->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *column = new QVBoxLayout(m_saveStatus);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_savingPill = pill(m_saveStatus, QStringLiteral("onboarding.savingIndicator"));
    m_savingPill->layout()->addWidget(new DSSpinner(MainWindowPalette::secondaryText(), 12, m_scheduler, m_savingPill));
    m_savingText = label(
        m_savingPill, QStringLiteral("onboarding.savingText"), 11, QFont::Medium, MainWindowPalette::secondaryText());
    m_savingPill->layout()->addWidget(m_savingText);
    column->addWidget(m_savingPill, 0, Qt::AlignHCenter);

    m_errorPill = pill(m_saveStatus, QStringLiteral("onboarding.saveError"));
    m_errorText = new DSLabel(QStringLiteral("onboarding.saveErrorText"), 11, QFont::Medium, errorTextColor());
    m_errorText->setWrapping(true);
    m_errorText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_errorText->setMaximumWidth(maximumErrorWidth);
    // The pill takes the sentence's own width (up to the maximum) rather than whatever is left over.
    QSizePolicy policy = m_errorText->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Preferred);
    m_errorText->setSizePolicy(policy);
    m_errorPill->layout()->addWidget(m_errorText);
    column->addWidget(m_errorPill, 0, Qt::AlignHCenter);
}

void OnboardingIntakeHost::loadOnboardingIntakeForAccount()
{
    m_store->updateStorageScope(m_view.authManager().currentUserEmail());
}

void OnboardingIntakeHost::commitOnboardingIntake(const PemoOnboardingIntakeDraft &draft)
{
    m_save.commit(draft);
    spawn(this, [self = QPointer(this)]() -> QCoro::Task<> {
        if (self) {
            self->saveOnboardingIntake();
        }
        co_return;
    });
}

void OnboardingIntakeHost::saveOnboardingIntake()
{
    m_save.save();
}

void OnboardingIntakeHost::render()
{
    const AssistantLanguageOption language = m_view.companionManager().selectedAssistantLanguageOption();
    if (m_intakeView) {
        m_intakeView->setEnabled(!m_save.isSubmitting());
    }
    setText(m_savingText, savingText.in(language));
    const std::optional<QString> &error = m_save.error();
    setShown(m_savingPill, m_save.isSubmitting());
    m_errorText->setFullText(error.value_or(QString()));
    setShown(m_errorPill, error.has_value());
    setShown(m_saveStatus, m_save.isSubmitting() || error.has_value());
    placeSaveStatus();
}

void OnboardingIntakeHost::buildIntakeView()
{
    PemoOnboardingIntakeFlow::Callbacks callbacks;
    callbacks.onSelectAssistantLanguage = [this](AssistantLanguageOption option) {
        m_view.companionManager().setAssistantLanguage(option);
    };
    callbacks.onCommit = [this](const PemoOnboardingIntakeDraft &draft) {
        commitOnboardingIntake(draft);
    };
    m_intakeView = new PemoOnboardingIntakeView(*m_store,
        QList<PemoOnboardingIntakeStep>(allIntakeSteps.begin(), allIntakeSteps.end()), 1, int(allIntakeSteps.size()),
        std::move(callbacks), m_scheduler, this);
    // Its coming on screen scopes the store first, so it appears with the account's answers.
    m_intakeView->installEventFilter(this);
    static_cast<QVBoxLayout *>(layout())->addWidget(m_intakeView);
    m_saveStatus->raise();
}

bool OnboardingIntakeHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_intakeView && event->type() == QEvent::Show && !event->spontaneous()) {
        loadOnboardingIntakeForAccount();
    }
    return QWidget::eventFilter(watched, event);
}

bool OnboardingIntakeHost::event(QEvent *event)
{
    // Becoming the window's page (or leaving it) counts as coming on screen, whether or not the window is shown.
    if (event->type() == QEvent::ShowToParent) {
        showQuestionnaire();
    } else if (event->type() == QEvent::HideToParent) {
        m_store->flushDraft();
        dropQuestionnaire();
    }
    return QWidget::event(event);
}

void OnboardingIntakeHost::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        showQuestionnaire();
    }
}

void OnboardingIntakeHost::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_store->flushDraft();
    if (!event->spontaneous()) {
        dropQuestionnaire();
    }
}

void OnboardingIntakeHost::showQuestionnaire()
{
    if (m_intakeView) {
        return;
    }
    loadOnboardingIntakeForAccount();
    buildIntakeView();
    render();
    m_intakeView->show();
}

void OnboardingIntakeHost::dropQuestionnaire()
{
    if (!m_intakeView) {
        return;
    }
    // Taken off screen (signed out, intake completed, the window closed): the next showing starts at the first
    // step with the answers kept in the store, and nothing of the questionnaire runs meanwhile.
    m_intakeView->removeEventFilter(this);
    m_intakeView->hide();
    m_intakeView->deleteLater();
    m_intakeView = nullptr;
}

void OnboardingIntakeHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeSaveStatus();
}

void OnboardingIntakeHost::placeSaveStatus()
{
    if (!m_saveStatus->isVisibleTo(this)) {
        return;
    }
    // As wide as its longest line wants, within the window's width; as tall as its lines at that width need, so a
    // sentence stays on one line where it fits and wraps, never past the window's edge, where it does not.
    m_saveStatus->layout()->activate();
    const int width = std::min(m_saveStatus->sizeHint().width(), std::max(0, this->width() - 2 * statusSideMargin));
    const int height
        = m_saveStatus->hasHeightForWidth() ? m_saveStatus->heightForWidth(width) : m_saveStatus->sizeHint().height();
    m_saveStatus->setGeometry((this->width() - width) / 2, std::max(0, this->height() - statusBottomMargin - height),
        width, std::min(height, this->height()));
}
