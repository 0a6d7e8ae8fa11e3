// A host for the online view in tests: the current station, flags and
// display mode set by the test, language texts from a small table, and the
// progress calls and drag texts recorded in order.
#pragma once

#include "corvane/parmviews/ParmOnlineView.h"

#include <QMap>
#include <QPair>
#include <QString>

#include <mutex>
#include <string>
#include <vector>

namespace corvane::parmviews::testing {

// Answers each question of the view from a plain public member, so a test changes what the view
// sees by assigning a field before its next call. Progress calls go the other way: each becomes a
// short text, appended under a mutex, and progress() returns a copy of the list. Only that list is
// locked; the public fields are not, so set them while no other thread can be reading them.
class OnlineTestHost : public IOnlineViewHost
{
public:
    QString CurrentLanguage() const override { return language; }
    QString LanguageText(const QString &section, const QString &key) const override
    {
        // A pair the test did not put into the table gives an empty text, not an error.
        return texts.value(qMakePair(section, key));
    }
    QString CurrentStationKey() const override { return currentKey; }
    connections::CParmOnlineMap *Registry() const override { return registry; }
    bool MakerGroup() const override { return maker; }
    bool CommunicationPaused() const override { return paused; }
    int HzRpmMode() const override { return rpmMode; }
    void SetExplorerDragText(const QString &text) override { explorerDragText = text; }

    void ProgressRange(int lower, int upper) override
    {
        // ProgressRange(0, 5) is kept as "range 0 5"; tests compare these exact texts.
        record("range " + std::to_string(lower) + " " + std::to_string(upper));
    }
    void ProgressPos(int pos) override { record("pos " + std::to_string(pos)); }
    void ProgressShow(bool visible) override { record(visible ? "show" : "hide"); }

    std::vector<std::string> progress() const
    {
        std::lock_guard lock(mutex);
        return progressCalls;
    }
    void clearProgress()
    {
        std::lock_guard lock(mutex);
        progressCalls.clear();
    }

    QString language = QStringLiteral("English");
    QMap<QPair<QString, QString>, QString> texts;
    QString currentKey;
    // Not owned: whoever sets it keeps the map alive while the view may still ask for it.
    connections::CParmOnlineMap *registry = nullptr;
    bool maker = false;
    bool paused = false;
    int rpmMode = 0;
    QString explorerDragText;

private:
    void record(std::string call)
    {
        std::lock_guard lock(mutex);
        progressCalls.push_back(std::move(call));
    }

    mutable std::mutex mutex;
    std::vector<std::string> progressCalls;
};

} // namespace corvane::parmviews::testing
