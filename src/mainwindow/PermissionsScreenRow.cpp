/*
 * Builds a fixed widget tree once: a tile with the symbol, a column with the title over the
 * description, a "Ready" badge, and two buttons. render() then only restyles it, changes its texts
 * and toggles what is visible. Each button press emits actionRequested with the action stored by
 * the latest render(). Until the first render(), presses carry the header's default actions. Every
 * child's object name is derived from the row kind.
 */
#include "mainwindow/PermissionsScreenRow.h"

#include "design/DSColor.h"
#include "design/DSPlainButton.h"
#include "design/DSSymbol.h"
#include "design/DSViewKit.h"
#include "mainwindow/MainWindowPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace DSViewKit;
using RowKind = PermissionsScreenModel::RowKind;

PermissionsScreenRow::PermissionsScreenRow(RowKind kind, const QString &icon, QWidget *parent)
    : DSBox({ withOpacity(Qt::white, 0.6), withOpacity(MainWindowPalette::panelBorder(), 0.5), 0.6, 10 }, parent)
{
    // Children are named from this name too, such as "permissions.row.microphone.primary".
    const QString name = objectNameFor(kind);
    setObjectName(name);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(10);

    // The tile starts in the ungranted amber tint; render() recolours it from the row's state.
    m_tile = new DSBox({ withOpacity(DSColor::warningAmber(), 0.1), Qt::transparent, 0, -1 }, this);
    m_tile->setFixedSize(28, 28);
    auto *tileLayout = new QHBoxLayout(m_tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    m_icon = DSSymbol::label(m_tile, icon, DSColor::warningAmber(), 12, QSize(28, 28));
    tileLayout->addWidget(m_icon);
    layout->addWidget(m_tile);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_title = label(this, name + QStringLiteral(".title"), 13, QFont::Medium, MainWindowPalette::primaryText());
    m_description
        = label(this, name + QStringLiteral(".description"), 10, QFont::Normal, MainWindowPalette::secondaryText());
    m_description->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_description);
    // Stretch factor 1 lets the text column take the spare width, pushing the badge and buttons to
    // the far end.
    layout->addLayout(texts, 1);

    const QColor &blue = MainWindowPalette::pemoBlue();
    m_badge = new QWidget(this);
    m_badge->setObjectName(name + QStringLiteral(".ready"));
    auto *badgeLayout = new QHBoxLayout(m_badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->setSpacing(5);
    auto *dot = new DSBox({ blue, Qt::transparent, 0, -1 }, m_badge);
    dot->setFixedSize(6, 6);
    badgeLayout->addWidget(dot);
    m_badgeText = label(m_badge, QStringLiteral("label"), 11, QFont::Medium, DSColor::lightAccentText());
    badgeLayout->addWidget(m_badgeText);
    layout->addWidget(m_badge);

    m_primary = DSPlainButton::withText(this, name + QStringLiteral(".primary"),
        { DSColor::accent(), Qt::transparent, 0, -1 },
        { .pixelSize = 11,
            .weight = QFont::DemiBold,
            .color = Qt::white,
            .horizontalPadding = 12,
            .verticalPadding = 5 });
    m_secondary = DSPlainButton::withText(this, name + QStringLiteral(".secondary"),
        { Qt::transparent, MainWindowPalette::panelBorder(), 0.8, -1 },
        { .pixelSize = 11,
            .weight = QFont::DemiBold,
            .color = MainWindowPalette::primaryText(),
            .horizontalPadding = 12,
            .verticalPadding = 5 });
    layout->addWidget(m_primary);
    layout->addWidget(m_secondary);
    // The lambdas read the stored action at press time, so a press after a render() that changed
    // the action reports the new action.
    connect(m_primary, &QAbstractButton::clicked, this, [this] { Q_EMIT actionRequested(m_primaryAction); });
    connect(m_secondary, &QAbstractButton::clicked, this, [this] { Q_EMIT actionRequested(m_secondaryAction); });
}

QString PermissionsScreenRow::objectNameFor(RowKind kind)
{
    switch (kind) {
    case RowKind::microphone:
        return QStringLiteral("permissions.row.microphone");
    case RowKind::inputMonitoring:
        return QStringLiteral("permissions.row.inputMonitoring");
    case RowKind::installFirst:
        return QStringLiteral("permissions.row.installFirst");
    case RowKind::accessibility:
        return QStringLiteral("permissions.row.accessibility");
    case RowKind::screenRecording:
        return QStringLiteral("permissions.row.screenRecording");
    case RowKind::screenContent:
        return QStringLiteral("permissions.row.screenContent");
    }
    // This is reached only for a value outside the enumerators, and it gives an empty name.
    return {};
}

void PermissionsScreenRow::render(const PermissionsScreenModel::Row &row, AssistantLanguageOption language)
{
    const bool granted = row.isGranted();
    // The accent colour marks a granted row and amber marks any other, including the install row,
    // whose granted is empty.
    const QColor &state = granted ? MainWindowPalette::pemoBlue() : DSColor::warningAmber();
    m_tile->setBoxStyle({ withOpacity(state, 0.1), Qt::transparent, 0, -1 });
    // The glyph in the deeper shade of its tile's hue: the light one is too faint on the tint.
    DSSymbol::setColor(m_icon, granted ? DSColor::lightAccentText() : DSColor::warningAmberText());
    setText(m_title, row.title);
    setShown(m_description, row.description.has_value());
    // The text is set even while the label is hidden, so it is current if the label is shown
    // later.
    setText(m_description, row.description.value_or(QString()));

    setShown(m_badge, granted);
    // The badge text is reset on every render, so a language change takes effect even though the
    // badge only shows when granted.
    setText(m_badgeText, PermissionsScreenModel::readyBadgeText.in(language));
    setShown(m_primary, !granted);
    setText(m_primary->textLabel(), row.primary.title);
    m_primaryAction = row.primary.action;
    // When the row has no secondary button, the button stays hidden and m_secondaryAction keeps
    // its earlier value.
    setShown(m_secondary, !granted && row.secondary.has_value());
    if (row.secondary) {
        setText(m_secondary->textLabel(), row.secondary->title);
        m_secondaryAction = row.secondary->action;
    }
}
