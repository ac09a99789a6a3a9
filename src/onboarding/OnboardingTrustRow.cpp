#include "onboarding/OnboardingTrustRow.h"

#include "design/DSColor.h"
#include "onboarding/OnboardingLabel.h"
#include "onboarding/OnboardingSymbolLabel.h"

#include <QBoxLayout>
#include <QPainter>

namespace {

// The symbol's pale rounded tile.
class IconTile final : public QWidget
{
public:
    IconTile(const QString &iconName, QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(32, 32);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(
            new OnboardingSymbolLabel(iconName, DSColor::lightPrimaryButtonBackground(), 15, QSize(18, 18), this), 0,
            Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(DSColor::lightSurfacePressed());
        painter.drawRoundedRect(rect(), 8, 8);
    }
};

} // namespace

OnboardingTrustRow::OnboardingTrustRow(const QString &objectName, const QString &iconName, QWidget *parent)
    : QWidget(parent)
    , m_title(new OnboardingLabel(
          objectName + QStringLiteral(".title"), 13, QFont::DemiBold, DSColor::lightTextPrimary(), this))
    , m_detail(new OnboardingLabel(
          objectName + QStringLiteral(".detail"), 11, QFont::Normal, DSColor::lightTextSecondary(), this))
{
    setObjectName(objectName);
    m_title->setWrapping(true);
    m_detail->setWrapping(true);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(m_title);
    lines->addWidget(m_detail);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(new IconTile(iconName, this), 0, Qt::AlignTop);
    row->addLayout(lines, 1);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void OnboardingTrustRow::setTexts(const QString &title, const QString &detail)
{
    m_title->setFullText(title);
    m_detail->setFullText(detail);
}

int OnboardingTrustRow::heightForWidth(int width) const
{
    return layout()->totalHeightForWidth(width);
}
