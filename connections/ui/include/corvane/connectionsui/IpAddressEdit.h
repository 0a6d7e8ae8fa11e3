// An IPv4 address in four fields of 0 to 255. Its value is a 32-bit number
// with the first octet in the highest byte. Each field accepts digits only;
// a field's change is told with the field (0-3) and its value.
#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>

class QLineEdit;

namespace corvane::connectionsui {

class CIpAddressEdit : public QWidget
{
    Q_OBJECT

public:
    explicit CIpAddressEdit(QWidget *parent = nullptr);

    std::uint32_t Address() const;
    void SetAddress(std::uint32_t address);
    // Octet 0-3 (0 the first); values above 255 read as 255.
    int Octet(int field) const;
    void SetOctet(int field, int value);
    // "%d.%d.%d.%d".
    QString Text() const;
    QLineEdit *Field(int field) const { return m_fields[std::size_t(field & 3)]; }

signals:
    void FieldChanged(int field, int value);

private:
    std::array<QLineEdit *, 4> m_fields{};
};

} // namespace corvane::connectionsui
