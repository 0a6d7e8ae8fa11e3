/*
 * Brackets the popup with signals: DropDown before it opens, CloseUp after it closes.
 */
#include "corvane/connectionsui/PortComboBox.h"

namespace corvane::connectionsui {

void CPortComboBox::showPopup()
{
    emit DropDown();
    QComboBox::showPopup();
}

void CPortComboBox::hidePopup()
{
    QComboBox::hidePopup();
    emit CloseUp();
}

} // namespace corvane::connectionsui
