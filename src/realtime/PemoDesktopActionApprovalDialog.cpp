#include "realtime/PemoDesktopActionApprovalDialog.h"

#include "design/DSPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QLabel *plainLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setWordWrap(true);
    return label;
}

} // namespace

PemoDesktopActionApprovalDialog::PemoDesktopActionApprovalDialog(
    PemoDesktopActionApprovalPrompt prompt, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
    , m_prompt(std::move(prompt))
{
    setObjectName(QStringLiteral("desktopActionApproval"));
    DSPalette::applyTo(this);
    setWindowTitle(QStringLiteral("Pemo"));
    setMaximumWidth(460);

    auto *icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);

    m_title = plainLabel(QStringLiteral("desktopActionApproval.title"), this);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_application = plainLabel(QStringLiteral("desktopActionApproval.application"), this);
    m_description = plainLabel(QStringLiteral("desktopActionApproval.description"), this);

    m_allow = new QPushButton(this);
    m_allow->setObjectName(QStringLiteral("desktopActionApproval.allow"));
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("desktopActionApproval.cancel"));
    // No button answers Enter until "Allow" is enabled and becomes the default.
    m_allow->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    m_allow->setEnabled(false);
    connect(m_allow, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *texts = new QVBoxLayout;
    texts->addWidget(m_title);
    texts->addWidget(m_application);
    texts->addWidget(m_description);
    auto *body = new QHBoxLayout;
    body->addWidget(icon, 0, Qt::AlignTop);
    body->addLayout(texts, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_allow);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addLayout(buttons);

    render();
    m_cancel->setFocus();
}

bool PemoDesktopActionApprovalDialog::isAllowEnabled() const
{
    return m_allow->isEnabled();
}

void PemoDesktopActionApprovalDialog::enableAllow()
{
    m_allow->setEnabled(true);
    m_allow->setDefault(true);
}

void PemoDesktopActionApprovalDialog::render()
{
    const auto setText = [](QLabel *label, const QString &text) {
        if (label->text() != text) {
            label->setText(text);
        }
    };
    setText(m_title, m_prompt.title);
    setText(m_application, m_prompt.applicationLine.value_or(QString()));
    m_application->setVisible(m_prompt.applicationLine.has_value());
    setText(m_description, m_prompt.informativeText);
    m_description->setVisible(!m_prompt.informativeText.isEmpty());
    m_allow->setText(m_prompt.allowButtonText);
    m_cancel->setText(m_prompt.cancelButtonText);
}
