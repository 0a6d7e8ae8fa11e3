// The resource library Respak and the lookups of its content.
//
// The program keeps its strings, menus, toolbars, icons and bitmaps in the
// shared library libRespak.so in its program folder. The loader opens it,
// calls its one entry (which registers the content with Qt's resource
// system) and then answers each kind of resource by its numeric id:
//
//     respak::ResourceLoader resources;
//     if (!resources.load())
//         fail(resources.errorString());  // "Unable to load resource library: ..."
//     const QString title = resources.string(57344);
//     const auto bar = resources.toolbar(551);
//
// An id the library does not hold answers a null value (null QString, null
// QIcon, null QImage, std::nullopt); ids are separate per kind, so icon 108
// and string 108 are different resources. A loader that has not loaded
// answers null for everything.
//
// An opened library stays loaded for the rest of the process: Qt keeps
// pointing into its data. After load() the lookups only read, so they may be
// called from any thread; icon() and the use of the images as pixmaps need
// the GUI thread, as everything of QtGui's pixmaps does.
#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <optional>
#include <unordered_map>

namespace corvane::respak {

// One entry of a menu: a command (command != 0) or a pop-up with entries.
struct MenuEntry {
    QString text;
    int command = 0;
    QList<MenuEntry> entries;

    bool isPopup() const { return command == 0; }
};

struct Menu {
    QList<MenuEntry> entries; // the top-level entries, in order
};

struct Toolbar {
    QList<int> commands; // button command ids, in bar order
    QSize imageSize;     // of one button image
    QImage images;       // the image strip: image k at x = k * imageSize.width()

    // Image k of the strip (k in bar order); a null image when out of range.
    QImage image(qsizetype index) const;
};

class ResourceLoader {
public:
    ResourceLoader();
    ~ResourceLoader();
    ResourceLoader(const ResourceLoader&) = delete;
    ResourceLoader& operator=(const ResourceLoader&) = delete;

    // <program folder>/libRespak.so
    static QString libraryPath();

    // Opens libraryPath() / the given file and registers its content. On
    // failure (missing or unloadable file, or no entry) returns false and
    // errorString() is "Unable to load resource library: <reason>", the
    // reason naming the file. A loader can be loaded again; it then answers
    // from the last library it loaded, or nothing when that failed.
    bool load();
    bool load(const QString& file);

    bool isLoaded() const { return version_ > 0; }
    QString errorString() const { return error_; }
    // The content version the library's entry returned; 0 when not loaded.
    int version() const { return version_; }

    QString string(int id) const;
    QIcon icon(int id) const;
    QImage bitmap(int id) const;
    std::optional<Menu> menu(int id) const;
    std::optional<Toolbar> toolbar(int id) const;

private:
    struct ToolbarInfo {
        QList<int> commands;
        int imageSize = 0;
    };

    bool fail(const QString& reason);
    void readTables();

    int version_ = 0;
    QString error_;
    std::unordered_map<int, QString> strings_;
    std::unordered_map<int, Menu> menus_;
    std::unordered_map<int, ToolbarInfo> toolbars_;
};

} // namespace corvane::respak
