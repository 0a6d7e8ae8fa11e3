// The trip history's place in the program: pane 106's content on the
// program object's trip list.
#include "corvane/trips/TripsRegistration.h"

#include "corvane/trips/TripHistory.h"

#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/ShellHooks.h"

namespace corvane::trips {

namespace {

class ProgramTripHost final : public ITripHost
{
public:
    explicit ProgramTripHost(shell::CHalvexApp &app) : m_app(app) {}
    const shell::CHalvexApp &App() const { return m_app; }

    QString LanguageText(const QString &section, const QString &key) const override
    {
        return QString::fromStdString(m_app.GetLanguageText(section.toStdString(), key.toStdString()));
    }
    const shell::TripList &Trips() const override { return m_app.Trips(); }
    QPixmap Bitmap(int id) const override
    {
        QPixmap &cached = id == 381 ? m_trip : m_data;
        if (cached.isNull())
            cached = QPixmap::fromImage(m_app.Resources().bitmap(id));
        return cached;
    }

private:
    shell::CHalvexApp &m_app;
    mutable QPixmap m_trip;
    mutable QPixmap m_data;
};

CTripHistoryDlg *history(QWidget &content) { return qobject_cast<CTripHistoryDlg *>(&content); }

} // namespace

void registerTripHistory(shell::CHalvexApp &app)
{
    // One host per program object, living as long as it: a program object
    // made later in the same process (a restart) gets its own.
    static ProgramTripHost *host = nullptr;
    if (!host || &host->App() != &app) {
        delete host;
        host = new ProgramTripHost(app);
    }
    registerTripHistory(*host);
}

void registerTripHistory(ITripHost &host)
{
    shell::CPaneSlot::Hooks hooks;
    hooks.create = [&host](QWidget *slot) { return static_cast<QWidget *>(new CTripHistoryDlg(host, slot)); };
    hooks.applyLanguage = [](QWidget &content) {
        if (CTripHistoryDlg *h = history(content))
            h->ApplyLanguage();
    };
    hooks.refill = [](QWidget &content) {
        if (CTripHistoryDlg *h = history(content))
            h->Refill();
    };
    hooks.showTripNames = [](QWidget &content) {
        if (CTripHistoryDlg *h = history(content))
            h->ShowTripNames();
    };
    shell::shellHooks().tripHistory = std::move(hooks);
}

} // namespace corvane::trips
