#include "corvane/controls/CheckHeadCtrl.h"

#include <QBitmap>
#include <QPainter>
#include <QStyleOptionButton>

namespace corvane::controls {

namespace {
constexpr int kBox = 16;
} // namespace

CCheckHeadCtrl::CCheckHeadCtrl(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    connect(this, &QHeaderView::sectionClicked, this, &CCheckHeadCtrl::OnItemClick);
}

void CCheckHeadCtrl::SetImages(const QImage &strip)
{
    for (int i = 1; i <= 2; ++i) {
        if (strip.width() < (i + 1) * kBox || strip.height() < kBox) {
            m_boxes[i] = QPixmap();
            continue;
        }
        QPixmap box = QPixmap::fromImage(strip.copy(i * kBox, 0, kBox, kBox));
        box.setMask(QBitmap::fromImage(
            strip.copy(i * kBox, 0, kBox, kBox).createMaskFromColor(QColor(255, 0, 255).rgb())));
        m_boxes[i] = box;
    }
    viewport()->update();
}

void CCheckHeadCtrl::SetImage(int image)
{
    if (m_image == image)
        return;
    m_image = image;
    updateSection(0);
}

void CCheckHeadCtrl::OnItemClick(int section)
{
    if (section != 0)
        return;
    SetImage(m_image == 1 ? 2 : 1);
    emit checkAllClicked(m_image == 2);
}

void CCheckHeadCtrl::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (logicalIndex != 0 || (m_image != 1 && m_image != 2))
        return;
    const QRect box(rect.left() + 3, rect.top() + (rect.height() - kBox) / 2, kBox, kBox);
    if (!m_boxes[m_image].isNull()) {
        painter->drawPixmap(box.topLeft(), m_boxes[m_image]);
        return;
    }
    QStyleOptionButton opt;
    opt.rect = box;
    opt.state = QStyle::State_Enabled | (m_image == 2 ? QStyle::State_On : QStyle::State_Off);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, painter, this);
}

} // namespace corvane::controls
