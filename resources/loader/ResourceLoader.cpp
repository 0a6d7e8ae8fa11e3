/*
 * Opens a shared library, calls its entry function and answers lookups by numeric id from the
 * content which that call registers. load() first drops the old state; once the entry returns a
 * positive version, readTables() copies strings, menus and toolbar data from JSON into maps.
 * string() and menu() then need only the maps, while icons, bitmaps and toolbar strips are read
 * from Qt's resource tree at each call. That tree is shared by the whole process but version_
 * belongs to one loader, so icon() and bitmap() check isLoaded() first.
 */
#include "corvane/respak/ResourceLoader.h"

#include "corvane/appdir.h"
#include "resources/RespakEntry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <dlfcn.h>

namespace corvane::respak {

namespace {

// The content layout below the resource root, as the library's build writes it.
const QString kRoot = QStringLiteral(":/respak/");

// A file that does not open, or whose JSON is not an object, gives an empty object, so its table
// stays empty and load() still succeeds.
QJsonObject readObject(const QString& name)
{
    QFile file(kRoot + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Table keys are decimal ids; anything else is no id.
std::optional<int> idOf(const QString& key)
{
    bool ok = false;
    const int id = key.toInt(&ok);
    return ok ? std::optional<int>(id) : std::nullopt;
}

QList<MenuEntry> menuEntries(const QJsonArray& array)
{
    QList<MenuEntry> entries;
    for (const QJsonValue& value : array) {
        const QJsonObject object = value.toObject();
        MenuEntry entry;
        entry.text = object.value(QLatin1String("text")).toString();
        entry.command = object.value(QLatin1String("command")).toInt();
        // An entry without "entries" yields an empty array here, which ends the recursion.
        entry.entries = menuEntries(object.value(QLatin1String("entries")).toArray());
        entries.append(entry);
    }
    return entries;
}

// dlerror() hands out its text once and then clears it, so the pointer is read a single time and
// copied at once.
QString dlError()
{
    const char* text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QString();
}

} // namespace

QImage Toolbar::image(qsizetype index) const
{
    if (index < 0 || index >= commands.size() || imageSize.isEmpty())
        return {};
    // With 16-pixel images, index 2 starts at x = 32.
    return images.copy(int(index) * imageSize.width(), 0, imageSize.width(), imageSize.height());
}

ResourceLoader::ResourceLoader() = default;
ResourceLoader::~ResourceLoader() = default;

QString ResourceLoader::libraryPath()
{
    return QString::fromStdString(appdir::join(appdir::programFolder(), "libRespak.so"));
}

bool ResourceLoader::load()
{
    return load(libraryPath());
}

bool ResourceLoader::load(const QString& file)
{
    // Cleared before the library is opened, so each failure below leaves a loader that answers
    // nothing.
    version_ = 0;
    error_.clear();
    strings_.clear();
    menus_.clear();
    toolbars_.clear();

    // The handle is never closed: once registered, Qt reads the resources
    // straight from the library's data.
    void* handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return fail(dlError());
    // Drops an older error, so that the text read after dlsym() belongs to that call.
    dlerror();
    auto entry = reinterpret_cast<EntryFunction>(dlsym(handle, kEntryName));
    if (!entry) {
        // Copied before dlclose(), which may replace or clear the pending error text.
        const QString reason = dlError();
        dlclose(handle);
        return fail(reason.isEmpty() ? QStringLiteral("%1: no entry %2").arg(file, kEntryName)
                                     : reason);
    }
    const int version = entry();
    if (version <= 0)
        return fail(QStringLiteral("%1: its resources could not be registered").arg(file));
    version_ = version;
    readTables();
    return true;
}

bool ResourceLoader::fail(const QString& reason)
{
    error_ = QStringLiteral("Unable to load resource library: %1").arg(reason);
    return false;
}

void ResourceLoader::readTables()
{
    const QJsonObject strings = readObject(QStringLiteral("strings.json"));
    for (auto it = strings.begin(); it != strings.end(); ++it)
        if (const auto id = idOf(it.key()))
            strings_[*id] = it.value().toString();

    const QJsonObject menus = readObject(QStringLiteral("menus.json"));
    for (auto it = menus.begin(); it != menus.end(); ++it)
        if (const auto id = idOf(it.key()))
            menus_[*id] = Menu{menuEntries(it.value().toArray())};

    const QJsonObject toolbars = readObject(QStringLiteral("toolbars.json"));
    for (auto it = toolbars.begin(); it != toolbars.end(); ++it) {
        const auto id = idOf(it.key());
        if (!id)
            continue;
        const QJsonObject object = it.value().toObject();
        ToolbarInfo info;
        info.imageSize = object.value(QLatin1String("imageSize")).toInt();
        for (const QJsonValue& command : object.value(QLatin1String("commands")).toArray())
            info.commands.append(command.toInt());
        toolbars_[*id] = info;
    }
}

QString ResourceLoader::string(int id) const
{
    const auto it = strings_.find(id);
    return it == strings_.end() ? QString() : it->second;
}

QIcon ResourceLoader::icon(int id) const
{
    // Another loader, or an earlier load() of this one, may have registered the content already;
    // without this check a failed loader would still find the files.
    if (!isLoaded())
        return {};
    // One file per size: icon/<id>/<size>.png
    const QDir dir(kRoot + QStringLiteral("icon/%1").arg(id));
    QIcon icon;
    for (const QString& name : dir.entryList({QStringLiteral("*.png")}, QDir::Files))
        icon.addFile(dir.filePath(name));
    return icon;
}

QImage ResourceLoader::bitmap(int id) const
{
    if (!isLoaded())
        return {};
    return QImage(kRoot + QStringLiteral("bitmap/%1.png").arg(id));
}

std::optional<Menu> ResourceLoader::menu(int id) const
{
    const auto it = menus_.find(id);
    return it == menus_.end() ? std::nullopt : std::optional<Menu>(it->second);
}

std::optional<Toolbar> ResourceLoader::toolbar(int id) const
{
    const auto it = toolbars_.find(id);
    if (it == toolbars_.end())
        return std::nullopt;
    // No isLoaded() check is needed: toolbars_ is empty after a failed load, so the strip is read
    // only for an id of the current library.
    Toolbar bar;
    bar.commands = it->second.commands;
    // The table keeps one number because button images are square: 16 becomes 16x16.
    bar.imageSize = QSize(it->second.imageSize, it->second.imageSize);
    bar.images = QImage(kRoot + QStringLiteral("toolbar/%1.png").arg(id));
    return bar;
}

} // namespace corvane::respak
