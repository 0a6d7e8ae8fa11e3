/*
 * Shows a check box in section 0 of a list header and turns clicks on it into a check-all signal.
 * m_image picks the box: 1 is unchecked, 2 is checked, and other values show none. A click flips
 * it through SetImage, which repaints the section, and then emits checkAllClicked; SetImage alone
 * emits nothing, so code can set the box without setting off the signal.
 */
#include "corvane/controls/CheckHeadCtrl.h"

#include <QBitmap>
#include <QIcon>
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
    // Box i starts at x = 16 * i, so box 2 needs a strip 48 pixels wide. A missing box stays null
    // and Box draws the style's own.
    for (int i = 1; i <= 2; ++i) {
        if (strip.width() < (i + 1) * kBox || strip.height() < kBox) {
            m_boxes[i] = QPixmap();
            continue;
        }
        QPixmap box = QPixmap::fromImage(strip.copy(i * kBox, 0, kBox, kBox));
        // Magenta pixels become transparent.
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
    // Any value other than 1 becomes 1, so a click at 0 shows the unchecked box and emits false.
    SetImage(m_image == 1 ? 2 : 1);
    emit checkAllClicked(m_image == 2);
}

QPixmap CCheckHeadCtrl::Box(int image) const
{
    if (image != 1 && image != 2)
        return {};
    if (!m_boxes[image].isNull())
        return m_boxes[image];
    // Without the strip: the style's check-box indicator.
    QPixmap box(kBox, kBox);
    box.fill(Qt::transparent);
    QPainter painter(&box);
    QStyleOptionButton opt;
    opt.rect = QRect(0, 0, kBox, kBox);
    opt.state = QStyle::State_Enabled | (image == 2 ? QStyle::State_On : QStyle::State_Off);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &painter, this);
    return box;
}

void CCheckHeadCtrl::initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const
{
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    // The box is section 0's icon, so the style lays it out beside the text.
    if (logicalIndex == 0) {
        const QPixmap box = Box(m_image);
        if (!box.isNull())
            option->icon = QIcon(box);
    }
}

} // namespace corvane::controls
