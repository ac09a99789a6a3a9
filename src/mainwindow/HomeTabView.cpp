/*
 * Builds the home tab as a gradient header (face, headline, status chip, optional problem notice),
 * a divider and a scrolling body. The body holds one prebuilt widget per HomeBody state, followed
 * by an update footer. render(readiness) shows only the state that readiness picks. It sets the
 * header's texts and that state's texts in the assistant language. setTopInset pushes the header
 * below a notice above it. The setup-incomplete state offers a support button that opens the
 * bundle's SupportURL, but only if that URL parses.
 */
#include "mainwindow/HomeTabView.h"

#include "companion/CompanionManager.h"
#include "core/Scheduler.h"
#include "design/DSBox.h"
#include "design/DSColor.h"
#include "design/DSDivider.h"
#include "design/DSPlainButton.h"
#include "design/DSScrollArea.h"
#include "design/DSSpinner.h"
#include "design/DSSymbol.h"
#include "design/DSViewKit.h"
#include "mainwindow/AuthenticationFormView.h"
#include "mainwindow/GradientBand.h"
#include "mainwindow/MainWindowPalette.h"
#include "mainwindow/NoticeRow.h"
#include "mainwindow/PemoFaceImage.h"
#include "mainwindow/PemoMainWindowView.h"
#include "mainwindow/PreferenceRows.h"
#include "services/AppBundleConfiguration.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace DSViewKit;
using HomeBody = MainWindowReadiness::HomeBody;

namespace {

// Returns a widget with a margin-free vertical layout; callers add children through its layout().
QWidget *column(QWidget *parent, const QString &objectName, int spacing)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(objectName);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

DSPlainButton *primaryButton(QWidget *parent, const QString &objectName, int pixelSize, int vertical)
{
    return DSPlainButton::withText(parent, objectName, { DSColor::accent(), Qt::transparent, 0, -1 },
        { .pixelSize = pixelSize,
            .weight = QFont::DemiBold,
            .color = Qt::white,
            .horizontalPadding = 16,
            .verticalPadding = vertical });
}

// Centred in the body, at most `width` wide.
QWidget *centredCard(QWidget *parent, QWidget *card, int width)
{
    // The card is reparented and given a fixed width, and the equal stretches on both sides centre
    // it. For example, a 420-wide card in a 600-wide holder leaves 90 on each side.
    auto *holder = new QWidget(parent);
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    card->setParent(holder);
    card->setFixedWidth(width);
    layout->addWidget(card);
    layout->addStretch(1);
    return holder;
}

// Shared by buildHeader and setTopInset, so an inset of zero gives the same top margin the header
// was built with.
constexpr int headerTopMargin = 12;

} // namespace

void HomeTabView::setTopInset(int pixels)
{
    // For example, pixels 30 gives a top margin of 42, while 0 or a negative value gives 12. The
    // margins are only set when they differ, which avoids needless relayouts.
    QMargins margins = m_headerLayout->contentsMargins();
    // Below the notice, with the header's own margin between them.
    margins.setTop(pixels > 0 ? pixels + headerTopMargin : headerTopMargin);
    if (margins != m_headerLayout->contentsMargins()) {
        m_headerLayout->setContentsMargins(margins);
    }
}

// The order matters: buildHeader and buildBody append to this widget's layout, so it must exist
// first, and the header, divider and body stack in call order.
HomeTabView::HomeTabView(PemoMainWindowView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    setObjectName(QStringLiteral("home"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildHeader();
    auto *dividerHolder = new QWidget(this);
    auto *dividerLayout = new QHBoxLayout(dividerHolder);
    dividerLayout->setContentsMargins(20, 0, 20, 0);
    dividerLayout->addWidget(new DSDivider(dividerHolder));
    layout->addWidget(dividerHolder);
    buildBody();
}

void HomeTabView::buildHeader()
{
    auto *band = new GradientBand(MainWindowPalette::heroGradientTop(), MainWindowPalette::heroGradientBottom(), this);
    band->setObjectName(QStringLiteral("home.header"));
    // The layout is kept so setTopInset can change its top margin later.
    auto *layout = m_headerLayout = new QVBoxLayout(band);
    // Tight enough that the account form below fits the window whole.
    layout->setContentsMargins(20, headerTopMargin, 20, 10);
    layout->setSpacing(4);
    layout->setAlignment(Qt::AlignHCenter);
    auto *face = new QLabel(band);
    face->setObjectName(QStringLiteral("home.face"));
    face->setFixedSize(80, 80);
    // The pixmap is made once at the device pixel ratio seen at construction.
    face->setPixmap(PemoFaceImage::pixmap(80, devicePixelRatioF()));
    layout->addWidget(face, 0, Qt::AlignHCenter);
    m_headline = label(band, QStringLiteral("home.headline"), 18, QFont::DemiBold, MainWindowPalette::primaryText());
    m_headline->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_headline, 0, Qt::AlignHCenter);

    auto *chip = new DSBox({ withOpacity(Qt::white, 0.7), MainWindowPalette::panelBorder(), 1, -1 }, band);
    chip->setObjectName(QStringLiteral("home.statusChip"));
    auto *chipLayout = new QHBoxLayout(chip);
    chipLayout->setContentsMargins(10, 4, 10, 4);
    chipLayout->setSpacing(6);
    // Amber is only the starting colour; render replaces it with the chip's dot colour.
    m_statusDot = new DSBox({ DSColor::warningAmber(), Qt::transparent, 0, -1 }, chip);
    m_statusDot->setObjectName(QStringLiteral("home.statusDot"));
    m_statusDot->setFixedSize(7, 7);
    chipLayout->addWidget(m_statusDot);
    m_statusLabel
        = label(chip, QStringLiteral("home.statusLabel"), 12, QFont::Medium, MainWindowPalette::secondaryText());
    chipLayout->addWidget(m_statusLabel);
    layout->addWidget(chip, 0, Qt::AlignHCenter);
    // As wide as the ready state's column, so that a long reason wraps into a few lines.
    m_problem = new NoticeRow(band);
    m_problem->setObjectName(QStringLiteral("home.voiceInputProblem"));
    m_problem->setFixedWidth(520);
    // The notice stays hidden until render finds a problem to show.
    m_problem->hide();
    layout->addWidget(m_problem, 0, Qt::AlignHCenter);
    this->layout()->addWidget(band);
}

void HomeTabView::buildBody()
{
    auto *scroll = new DSScrollArea(this);
    scroll->setObjectName(QStringLiteral("home.scroll"));
    scroll->setFadeColor(MainWindowPalette::panelSurface());
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("home.body"));
    content->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 10, 20, 8);
    layout->setSpacing(8);

    // Each state is built with this widget as parent; the loop below reparents it into the
    // scrolling content.
    m_states[HomeBody::setupIncomplete] = buildSetupIncomplete();
    m_states[HomeBody::accountSyncing] = buildAccountSyncing();
    m_states[HomeBody::accountCard] = buildAccountCard();
    // The permissions screen comes from the window's slot factory rather than being built here.
    m_states[HomeBody::permissions] = m_view.makeSlot(m_view.mainWindowSlots().permissionsScreen, content);
    m_states[HomeBody::readyToStart] = centredCard(content, buildReadyToStart(), 420);
    m_states[HomeBody::ready] = centredCard(content, buildReadyState(), 520);
    // The intake takes the whole window instead (the frame shows it); the body has nothing for it.
    for (const auto &[state, widget] : m_states) {
        widget->setParent(content);
        widget->hide();
        layout->addWidget(widget);
    }
    // As wide as the ready state's column above it.
    m_updateFooter = centredCard(content, m_view.makeSlot(m_view.mainWindowSlots().updateFooter, content), 520);
    layout->addWidget(m_updateFooter);
    // The trailing stretch keeps the content at the top when it is shorter than the viewport.
    layout->addStretch(1);
    scroll->setWidget(content);
    this->layout()->addWidget(scroll);
}

QWidget *HomeTabView::buildSetupIncomplete()
{
    // The labels and the button start empty; render fills them in the chosen language whenever
    // this state is shown.
    QWidget *state = column(this, QStringLiteral("home.setupIncomplete"), 8);
    m_setupTitle
        = label(state, QStringLiteral("home.setupTitle"), 14, QFont::DemiBold, MainWindowPalette::primaryText());
    m_setupText = label(state, QStringLiteral("home.setupText"), 12, QFont::Normal, MainWindowPalette::secondaryText());
    m_setupText->setWordWrap(true);
    m_openSupport = primaryButton(state, QStringLiteral("home.openSupport"), 14, 11);
    connect(m_openSupport, &QAbstractButton::clicked, this, &HomeTabView::openSupportPage);
    state->layout()->addWidget(m_setupTitle);
    state->layout()->addWidget(m_setupText);
    state->layout()->addWidget(m_openSupport);
    return state;
}

QWidget *HomeTabView::buildAccountSyncing()
{
    QWidget *state = column(this, QStringLiteral("home.accountSyncing"), 8);
    m_syncingTitle
        = label(state, QStringLiteral("home.syncingTitle"), 14, QFont::DemiBold, MainWindowPalette::primaryText());
    m_syncingText
        = label(state, QStringLiteral("home.syncingText"), 12, QFont::Normal, MainWindowPalette::secondaryText());
    m_syncingText->setWordWrap(true);
    state->layout()->addWidget(m_syncingTitle);
    state->layout()->addWidget(m_syncingText);
    state->layout()->addWidget(new DSSpinner(MainWindowPalette::pemoBlue(), 18, Scheduler::system(), state));
    return state;
}

QWidget *HomeTabView::buildAccountCard()
{
    // The form is created without a parent; centredCard reparents it into the holder.
    m_form = new AuthenticationFormView(m_view.authManager(), m_view.companionManager(), m_view.authActions());
    QWidget *card = centredCard(this, m_form, 360);
    card->setObjectName(QStringLiteral("home.accountCard"));
    return card;
}

QWidget *HomeTabView::buildReadyToStart()
{
    QWidget *card = column(this, QStringLiteral("home.readyToStart"), 12);
    auto *texts = column(card, QString(), 6);
    m_readyToStartTitle
        = label(texts, QStringLiteral("home.readyToStartTitle"), 13, QFont::DemiBold, MainWindowPalette::primaryText());
    m_readyToStartLine
        = label(texts, QStringLiteral("home.readyToStartLine"), 12, QFont::Normal, MainWindowPalette::secondaryText());
    texts->layout()->addWidget(m_readyToStartTitle);
    texts->layout()->addWidget(m_readyToStartLine);
    m_start = primaryButton(card, QStringLiteral("home.start"), 15, 12);
    // Clicking Start asks the companion manager to begin onboarding.
    connect(m_start, &QAbstractButton::clicked, this, [this] { m_view.companionManager().startOnboarding(); });
    card->layout()->addWidget(texts);
    card->layout()->addWidget(m_start);
    return card;
}

QWidget *HomeTabView::buildReadyState()
{
    // The ready state stacks four rows: the push-to-talk hint, the preference rows, the feedback
    // card button and the watch-intro link.
    QWidget *state = column(this, QStringLiteral("home.ready"), 12);
    const QColor &blue = MainWindowPalette::pemoBlue();

    auto *hint = new DSBox({ MainWindowPalette::panelSurfaceAccent(), withOpacity(blue, 0.18), 1, 12 }, state);
    hint->setObjectName(QStringLiteral("home.pushToTalkHint"));
    auto *hintLayout = new QHBoxLayout(hint);
    hintLayout->setContentsMargins(14, 12, 14, 12);
    hintLayout->setSpacing(12);
    auto *iconCircle = new DSBox({ withOpacity(blue, 0.12), Qt::transparent, 0, -1 }, hint);
    iconCircle->setFixedSize(36, 36);
    auto *iconLayout = new QHBoxLayout(iconCircle);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(
        DSSymbol::label(iconCircle, QStringLiteral("keyboard"), DSColor::lightAccentText(), 16, QSize(36, 36)));
    hintLayout->addWidget(iconCircle);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_pushToTalkTitle
        = label(hint, QStringLiteral("home.pushToTalkTitle"), 13, QFont::DemiBold, MainWindowPalette::primaryText());
    m_pushToTalkSubtitle
        = label(hint, QStringLiteral("home.pushToTalkSubtitle"), 12, QFont::Medium, MainWindowPalette::secondaryText());
    lines->addWidget(m_pushToTalkTitle);
    lines->addWidget(m_pushToTalkSubtitle);
    hintLayout->addLayout(lines, 1);
    state->layout()->addWidget(hint);

    state->layout()->addWidget(new PreferenceRows(m_view.companionManager(), state));

    // The plain button wraps the slot's card, so the whole card is clickable. The button itself is
    // passed to openFeedbackSheet.
    auto *feedback = new DSPlainButton({}, state);
    feedback->setObjectName(QStringLiteral("home.feedbackCard"));
    auto *feedbackLayout = new QVBoxLayout(feedback);
    feedbackLayout->setContentsMargins(0, 0, 0, 0);
    feedbackLayout->addWidget(m_view.makeSlot(m_view.mainWindowSlots().homeFeedbackCard, feedback));
    connect(feedback, &QAbstractButton::clicked, this, [this, feedback] { m_view.openFeedbackSheet(feedback); });
    state->layout()->addWidget(feedback);

    m_watchIntro = new DSPlainButton({}, state);
    m_watchIntro->setObjectName(QStringLiteral("home.watchIntro"));
    auto *watchLayout = new QHBoxLayout(m_watchIntro);
    watchLayout->setContentsMargins(0, 2, 0, 2);
    watchLayout->setSpacing(5);
    watchLayout->addStretch(1);
    watchLayout->addWidget(DSSymbol::label(
        m_watchIntro, QStringLiteral("play.circle"), MainWindowPalette::mutedText(), 11, QSize(13, 13)));
    // The intro link is shown only after onboarding has been completed, as set in render.
    m_watchIntroText = label(m_watchIntro, QStringLiteral("label"), 11, QFont::Medium, MainWindowPalette::mutedText());
    watchLayout->addWidget(m_watchIntroText);
    watchLayout->addStretch(1);
    connect(m_watchIntro, &QAbstractButton::clicked, this, [this] { m_view.companionManager().replayOnboarding(); });
    state->layout()->addWidget(m_watchIntro);
    return state;
}

// Renders from the view's current readiness.
void HomeTabView::render()
{
    render(m_view.readiness());
}

void HomeTabView::render(const MainWindowReadiness &readiness)
{
    const CompanionManager &companion = m_view.companionManager();
    const AssistantLanguageOption language = companion.selectedAssistantLanguageOption();

    setText(m_headline, readiness.homeHeadline().in(language));
    const MainWindowReadiness::StatusChip chip = readiness.homeStatus();
    // The dot's colour and the label both come from the same status chip, so they always change
    // together.
    setText(m_statusLabel, chip.label.in(language));
    m_statusDot->setBoxStyle({ chip.dotColor, Qt::transparent, 0, -1 });
    const std::optional<LocalizedText> problem = readiness.homeProblem();
    // The notice is hidden when readiness reports no problem; its message is only set when there
    // is one.
    setShown(m_problem, problem.has_value());
    if (problem) {
        m_problem->setMessage(problem->in(language), true);
    }

    const HomeBody body = readiness.homeBody();
    for (const auto &[state, widget] : m_states) {
        setShown(widget, state == body);
    }
    // The footer is hidden while readiness asks for the redesign onboarding.
    setShown(m_updateFooter, !readiness.shouldShowRedesignOnboarding());

    // Only the shown state's texts are set here. A hidden state gets its texts on the render that
    // shows it.
    switch (body) {
    case HomeBody::setupIncomplete:
        setText(m_setupTitle,
            LocalizedText {
                QStringLiteral("Pemo is still getting ready"), QStringLiteral("Pemo todavía se está preparando") }
                .in(language));
        setText(m_setupText,
            LocalizedText { QStringLiteral("This build is still being set up. If you need help, open support."),
                QStringLiteral("Este build todavía se está terminando de configurar. Si necesitas ayuda, "
                               "abre soporte.") }
                .in(language));
        setText(m_openSupport->textLabel(),
            LocalizedText { QStringLiteral("Open support"), QStringLiteral("Abrir soporte") }.in(language));
        break;
    case HomeBody::accountSyncing:
        setText(m_syncingTitle,
            LocalizedText { QStringLiteral("Loading account"), QStringLiteral("Cargando cuenta") }.in(language));
        setText(m_syncingText,
            LocalizedText { QStringLiteral("I’m checking your session and access before turning Pemo on."),
                QStringLiteral("Estoy revisando tu sesión y tu acceso antes de activar a Pemo.") }
                .in(language));
        break;
    case HomeBody::readyToStart:
        setText(m_readyToStartTitle,
            LocalizedText { QStringLiteral("Everything is ready."), QStringLiteral("Ya está todo listo.") }.in(
                language));
        setText(m_readyToStartLine,
            LocalizedText {
                QStringLiteral("Press start to meet Pemo."), QStringLiteral("Toca empezar para conocer a Pemo.") }
                .in(language));
        setText(
            m_start->textLabel(), LocalizedText { QStringLiteral("Start"), QStringLiteral("Empezar") }.in(language));
        break;
    case HomeBody::ready:
        // The shortcut's parts are joined after the localized prefix; for example, parts Ctrl and
        // Space give "Hold Ctrl + Space".
        setText(m_pushToTalkTitle,
            LocalizedText { QStringLiteral("Hold "), QStringLiteral("Mantén ") }.in(language)
                + companion.selectedPushToTalkShortcut().displayParts().join(QStringLiteral(" + ")));
        setText(m_pushToTalkSubtitle,
            LocalizedText { QStringLiteral("to talk to Pemo"), QStringLiteral("para hablar con Pemo") }.in(language));
        setShown(m_watchIntro, readiness.hasCompletedOnboarding);
        setText(m_watchIntroText,
            LocalizedText { QStringLiteral("Watch intro again"), QStringLiteral("Ver intro otra vez") }.in(language));
        break;
    case HomeBody::accountCard:
    // These bodies have no texts here: the account form and the permissions slot render
    // themselves, and the intake has no widget in this body.
    case HomeBody::onboardingIntake:
    case HomeBody::permissions:
        break; // they render themselves
    }
}

void HomeTabView::focusNextStep()
{
    // isVisible also requires every ancestor to be visible, so focus moves only while the
    // ready-to-start state is actually on screen.
    if (m_start->isVisible()) {
        m_start->setFocus(Qt::OtherFocusReason);
    }
}

std::optional<QUrl> HomeTabView::supportPageURL()
{
    // It falls back to placeholderSupportURL when the bundle has no SupportURL. The text is parsed
    // strictly and rejected if it is invalid or has no scheme; for example, "help/support" parses
    // as a bare path and yields nullopt.
    const QString text
        = AppBundleConfiguration::infoPlistString(QStringLiteral("SupportURL")).value_or(placeholderSupportURL);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

void HomeTabView::openSupportPage()
{
    // With no usable URL, the support button does nothing.
    if (const std::optional<QUrl> url = supportPageURL()) {
        m_view.openURL(*url);
    }
}
