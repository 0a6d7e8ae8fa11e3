/*
 * Helpers that the connection dialogs build on, plus the two waits that time their work. The add
 * functions share one sequence: look for a station already listed at the address, delete it, wait,
 * then fill a fresh record and hand it to the configuration. The waits live in process-wide
 * atomics, so setScanWaits affects the next add from any dialog. The remaining functions are thin
 * adapters between Qt strings and widgets and the program's own text, prompt and settings
 * services.
 */
#include "DialogSupport.h"

#include "corvane/connectionsui/ScanWaits.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/text.h"
#include "corvane/text_qt.h"

#include <QApplication>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSettings>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace corvane::connectionsui {

namespace {

// Atomic, so a thread may read a wait while another sets it; each value is independent of the
// other.
std::atomic<int> s_pauseMs{100};
std::atomic<int> s_deleteWaitMs{1000};

void sleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// N is deduced from the array, so the text is cut to N - 1 and leaves room for the terminator; a
// pointer would not compile here.
template <std::size_t N>
void setRecordText(char (&field)[N], const QString &value)
{
    text::setField(field, text::toRecord(value, N - 1), text::FieldPolicy::Terminated);
}

} // namespace

int scanPauseMs()
{
    return s_pauseMs.load();
}

int deleteWaitMs()
{
    return s_deleteWaitMs.load();
}

void setScanWaits(int pauseMs, int deleteWaitMs)
{
    // Negative waits become 0, and sleepMs skips the sleep for 0.
    s_pauseMs = std::max(pauseMs, 0);
    s_deleteWaitMs = std::max(deleteWaitMs, 0);
}

WaitCursor::WaitCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor()
{
    QApplication::restoreOverrideCursor();
}

QLineEdit *digitEdit(QWidget *parent, const QString &objectName)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    // The pattern also accepts an empty edit, which editNumber then reads as 0. The edit owns the
    // validator.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

int editNumber(const QLineEdit &edit)
{
    return text::parseIntPrefix(edit.text().toStdString());
}

void showMessage(const QString &text)
{
    connections::askUser(text.toStdString(), PromptButtons::Ok, PromptIcon::Warning);
}

QString accessWord(std::string_view key, const QString &fallback)
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("Access"));
    return settings.value(QString::fromUtf8(key.data(), qsizetype(key.size())), fallback).toString();
}

bool isAccessWord(const QString &name, const QString &word)
{
    return !word.isEmpty() && text::equalsNoCase(name.toStdString(), word.toStdString());
}

int addTcpStation(connections::CCommConfig &config, const QString &name, const QString &ip, int port)
{
    const std::string address = ip.toStdString();
    if (config.IsTcpStationListed(connections::BusTcp, address)) {
        const int deleted = config.DeleteTcpStation(connections::BusTcp, address);
        // A failed delete ends the try before the wait, and no second record is added for the
        // address.
        if (deleted != 0)
            return deleted;
        sleepMs(deleteWaitMs());
    }
    auto record = std::make_unique<connections::_S_TCP_STN>();
    record->busType = connections::BusTcp;
    setRecordText(record->stationName, name);
    setRecordText(record->stationIp, ip);
    record->sockPort = port;
    return config.AddStation(connections::BusTcp, record);
}

int addSerialStation(connections::CCommConfig &config, int bus, const QString &name, int number)
{
    if (config.IsSerialStationListed(bus, number)) {
        const int deleted = config.DeleteSerialStation(bus, number);
        if (deleted != 0)
            return deleted;
        // This wait blocks the calling thread, and only when a station was really deleted.
        sleepMs(deleteWaitMs());
    }
    auto record = std::make_unique<connections::_S_SRL_STN>();
    record->busType = bus;
    setRecordText(record->stationName, name);
    record->stationNo = number;
    return config.AddStation(bus, record);
}

} // namespace corvane::connectionsui
