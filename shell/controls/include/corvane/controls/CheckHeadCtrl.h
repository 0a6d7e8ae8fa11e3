// The header of a CListCtrlEx with a check box over column 0: a click on
// that section checks or unchecks every row, and the box follows the rows.
#pragma once

#include <QHeaderView>
#include <QPixmap>

namespace corvane::controls {

class CCheckHeadCtrl : public QHeaderView
{
    Q_OBJECT

public:
    explicit CCheckHeadCtrl(QWidget *parent = nullptr);

    // The check-box strip (16-pixel images, magenta mask): image 1 is the
    // unchecked box, image 2 the checked one. Without a strip the style's
    // check-box indicator is drawn.
    void SetImages(const QImage &strip);

    // 1 unchecked, 2 checked; any other value shows nothing.
    int Image() const { return m_image; }
    void SetImage(int image);

signals:
    // A click on section 0 flipped the box; `checked` is its new state.
    void checkAllClicked(bool checked);

protected:
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override;

private:
    QPixmap Box(int image) const;
    void OnItemClick(int section);

    QPixmap m_boxes[3];
    int m_image = 0;
};

} // namespace corvane::controls
