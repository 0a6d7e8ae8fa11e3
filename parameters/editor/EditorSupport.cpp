#include "EditorSupport.h"

#include "corvane/connections/ProgramServices.h"

#include <QAbstractButton>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>

#include <cstring>

namespace corvane::parmeditor::detail {

QString langText(const char *section, const char *key)
{
    return QString::fromStdString(connections::programServices().GetLanguageText(section, key));
}

QString langTextOr(const char *section, const char *key, const QString &fallback)
{
    const QString text = langText(section, key);
    return text.isEmpty() ? fallback : text;
}

QString statusText(const char *key)
{
    return langText("Common Status", key);
}

QString fieldText(const char *data, std::size_t size)
{
    return QString::fromUtf8(data, qsizetype(strnlen(data, size)));
}

QString trimmedRight(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

WaitCursor::WaitCursor()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

namespace {

template <std::size_t N>
void putText(char (&field)[N], const std::string &text)
{
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

} // namespace

S_POINT_VAL makeRequest(const parm::StationContext &station, int address, int value)
{
    S_POINT_VAL request;
    std::memset(&request, 0, sizeof request);
    putText(request.channelName, station.channelName);
    putText(request.stationName, station.key);
    request.registerAddress = address;
    request.dataType = 1;
    request.value = value;
    request.error = 1;
    request.status = 9;
    return request;
}

bool canAddress(const parm::StationContext &station)
{
    return station.IsRegistered() || station.IsKeypad();
}

const S_GROUP_INFO *groupAt(const S_PARA_SPEC *spec, int group)
{
    if (!spec || !spec->pGroup || group < 0 || group >= spec->nGroup)
        return nullptr;
    return &spec->pGroup[group];
}

const S_PARA_INFO *parameterAt(const S_PARA_SPEC *spec, int group, int position)
{
    const S_GROUP_INFO *g = groupAt(spec, group);
    if (!g || !g->pParam || position < 0 || position >= g->nParam)
        return nullptr;
    return &g->pParam[position];
}

DialogKey dialogKey(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return DialogKey::None;
    const auto *key = static_cast<const QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return DialogKey::Enter;
    case Qt::Key_Escape:
        return DialogKey::Escape;
    default:
        return DialogKey::None;
    }
}

void prepareDialogKeys(QDialog &dialog, QObject &filter)
{
    for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    for (QWidget *child : dialog.findChildren<QWidget *>())
        child->installEventFilter(&filter);
}

void showRangeMessage(QWidget *parent, const QString &text)
{
    (void)parent;
    connections::askUser(text.toStdString(), PromptButtons::Ok, PromptIcon::Warning);
}

} // namespace corvane::parmeditor::detail
