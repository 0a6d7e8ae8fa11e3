/*
 * Edits an IPv4 address in four number fields and hands it out as octets, as a 32-bit value or as
 * dotted text. Reads go through Octet() and writes through SetOctet(), which both clamp to 0..255,
 * so the address is valid even while a field isn't.
 */
#include "corvane/connectionsui/IpAddressEdit.h"

#include "corvane/text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <algorithm>

namespace corvane::connectionsui {

CIpAddressEdit::CIpAddressEdit(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // Limits the length, not the value: 999 can be typed, but Octet() reads it as 255.
    auto *digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    for (int i = 0; i < 4; ++i) {
        auto *field = new QLineEdit(QStringLiteral("0"), this);
        field->setValidator(digits);
        field->setMaxLength(3);
        field->setAlignment(Qt::AlignCenter);
        field->setFixedWidth(40);
        m_fields[std::size_t(i)] = field;
        if (i > 0)
            layout->addWidget(new QLabel(QStringLiteral("."), this));
        layout->addWidget(field);
        connect(field, &QLineEdit::textChanged, this, [this, i] { emit FieldChanged(i, Octet(i)); });
    }
    layout->addStretch(1);
}

int CIpAddressEdit::Octet(int field) const
{
    // The mask keeps the index inside the array; field 4 wraps to 0.
    const QLineEdit *edit = m_fields[std::size_t(field & 3)];
    return std::clamp(text::parseIntPrefix(edit->text().toStdString()), 0, 255);
}

void CIpAddressEdit::SetOctet(int field, int value)
{
    m_fields[std::size_t(field & 3)]->setText(QString::number(std::clamp(value, 0, 255)));
}

std::uint32_t CIpAddressEdit::Address() const
{
    std::uint32_t address = 0;
    for (int i = 0; i < 4; ++i)
        address = (address << 8) | std::uint32_t(Octet(i));
    return address;
}

void CIpAddressEdit::SetAddress(std::uint32_t address)
{
    // Each field that changes emits its own FieldChanged, so listeners see partly updated
    // addresses.
    for (int i = 0; i < 4; ++i)
        SetOctet(i, int((address >> (8 * (3 - i))) & 0xFF));
}

QString CIpAddressEdit::Text() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(Octet(0)).arg(Octet(1)).arg(Octet(2)).arg(Octet(3));
}

} // namespace corvane::connectionsui
