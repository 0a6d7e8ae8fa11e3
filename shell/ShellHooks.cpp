#include "corvane/shell/ShellHooks.h"

#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ProgramServices.h"

#include <QResizeEvent>
#include <QShowEvent>

namespace corvane::shell {

Q_LOGGING_CATEGORY(lcStartup, "corvane.startup", QtWarningMsg)
Q_LOGGING_CATEGORY(lcShell, "corvane.shell", QtWarningMsg)

CPaneSlot::CPaneSlot(QWidget *parent)
    : QWidget(parent)
{
}

CPaneSlot::~CPaneSlot() = default;

void CPaneSlot::SetHooks(Hooks hooks)
{
    m_hooks = std::move(hooks);
}

QWidget *CPaneSlot::Content()
{
    if (!m_content && m_hooks.create) {
        m_content = m_hooks.create(this);
        if (m_content) {
            m_content->setGeometry(rect());
            m_content->show();
        }
    }
    return m_content;
}

void CPaneSlot::ApplyLanguage()
{
    if (m_content && m_hooks.applyLanguage)
        m_hooks.applyLanguage(*m_content);
}

void CPaneSlot::Refill()
{
    if (m_content && m_hooks.refill)
        m_hooks.refill(*m_content);
}

void CPaneSlot::ShowTripNames()
{
    if (m_content && m_hooks.showTripNames)
        m_hooks.showTripNames(*m_content);
}

void CPaneSlot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A pane tabbed behind another counts as shown but covers nothing
    // (Qt moves it out of sight): the content is made once the layout has
    // settled and the slot is in sight. Its dock tells when its tab is
    // selected later (ShowIfInSight).
    QMetaObject::invokeMethod(this, &CPaneSlot::ShowIfInSight, Qt::QueuedConnection);
}

void CPaneSlot::ShowIfInSight()
{
    if (isVisible() && !visibleRegion().isEmpty())
        Content();
}

void CPaneSlot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
}

ShellHooks &shellHooks()
{
    static ShellHooks hooks;
    return hooks;
}

void TogglePauseCommunication(connections::ProgramFlags &flags,
                              connections::CParmOnlineMap *registry)
{
    if (!flags.communicationPaused.load()) {
        flags.communicationPaused.store(true);
        if (registry)
            registry->UnregisterAllMonitoring();
    } else {
        if (registry)
            registry->RegisterAllMonitoring();
        flags.communicationPaused.store(false);
    }
}

} // namespace corvane::shell
