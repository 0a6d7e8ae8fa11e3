// A COM port list: a combo box that tells when its list drops down and
// closes up, so that its owner can take out and put back entries.
#pragma once

#include <QComboBox>

namespace corvane::connectionsui {

class CPortComboBox : public QComboBox
{
    Q_OBJECT

public:
    using QComboBox::QComboBox;

    void showPopup() override;
    void hidePopup() override;

signals:
    // Before the list is shown.
    void DropDown();
    // After the list was hidden.
    void CloseUp();
};

} // namespace corvane::connectionsui
