// What the connection dialogs share: the wait cursor, a digits-only edit,
// the message boxes, the access words, and the tries that add one station.
#pragma once

#include <QString>

#include <string_view>

class QLineEdit;
class QWidget;

namespace corvane::connections {
class CCommConfig;
}

namespace corvane::connectionsui {

// The wait cursor while it exists.
class WaitCursor
{
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// An edit that takes decimal digits only.
QLineEdit *digitEdit(QWidget *parent, const QString &objectName);
// The edit's number (atoi rules: 0 without digits, the int range's limit
// beyond it).
int editNumber(const QLineEdit &edit);

// An OK box through the program's prompt.
void showMessage(const QString &text);

// An access word of the program's profile (group "Access"); empty: none.
QString accessWord(std::string_view key, const QString &fallback);
// Whether a station name is that word (compared whole, without case); an
// empty word matches nothing.
bool isAccessWord(const QString &name, const QString &word);

// One try of the add dialogs: a listed station with the same address is
// deleted first (its non-zero result returned at once), then the bus's
// delete wait; then a zero-filled record with the name and address is
// connected. 0 added, else the failing step's result.
int addTcpStation(connections::CCommConfig &config, const QString &name, const QString &ip, int port);
int addSerialStation(connections::CCommConfig &config, int bus, const QString &name, int number);

} // namespace corvane::connectionsui
