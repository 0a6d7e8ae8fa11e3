// The model picture holder.
#include "corvane/detail/DrawImage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QSet>

namespace corvane::detail {

Q_LOGGING_CATEGORY(lcMonitoring, "corvane.monitoring", QtWarningMsg)

namespace {

// Formats of Qt's own readers that are drawn.
bool drawnFormat(const QByteArray &format)
{
    // The entries are lower case, so the argument is lowered first: "PNG" matches "png".
    static const QSet<QByteArray> kFormats = {"bmp", "png", "jpeg", "jpg", "gif", "ico",
                                              "pbm", "pgm", "ppm", "xbm", "xpm"};
    return kFormats.contains(format.toLower());
}

// One trace line per file and run.
void traceOnce(const QString &path, const QString &reason)
{
    // The path alone is the key, so a second, different reason for the same file is not traced.
    // The lock covers the set and is released before the message is written.
    static QMutex mutex;
    static QSet<QString> told;
    {
        QMutexLocker lock(&mutex);
        if (told.contains(path))
            return;
        told.insert(path);
    }
    qCWarning(lcMonitoring).noquote() << "model picture not drawn:" << path << "-" << reason;
}

} // namespace

CDrawImage::CDrawImage() = default;
CDrawImage::~CDrawImage() = default;

bool CDrawImage::LoadPictureFile(const QString &directory, const QString &name)
{
    // The two parts are joined as they stand, so the directory has to bring its own trailing
    // separator.
    return LoadPicture(directory + name);
}

// True means that the file could be opened, not that there is an image to draw. An unknown or
// undrawn format and a failed decode also give true and leave the image null.
bool CDrawImage::LoadPicture(const QString &path)
{
    const QFileInfo info(path);
    // Same path, size and modification time: the earlier outcome is reused, a failed open
    // included, so repeated paints do not decode again.
    if (m_loaded && path == m_path && info.size() == m_size && info.lastModified() == m_modified)
        return m_opened;
    m_image = QImage();
    m_loaded = true;
    m_opened = false;
    m_path = path;
    m_size = info.size();
    m_modified = info.lastModified();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        traceOnce(path, file.errorString());
        return false;
    }
    m_opened = true;
    QByteArray bytes = file.readAll();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer); // no format given: the content decides
    ++m_decodes;
    const QByteArray format = reader.format();
    if (format.isEmpty() || !drawnFormat(format)) {
        traceOnce(path, format.isEmpty() ? QStringLiteral("unknown picture format")
                                         : QStringLiteral("format %1 is not drawn").arg(QString::fromLatin1(format)));
        return true;
    }
    QImage image = reader.read();
    if (image.isNull()) {
        traceOnce(path, reader.errorString());
        return true;
    }
    m_image = std::move(image);
    return true;
}

void CDrawImage::Draw(QPainter &painter, const QRect &target) const
{
    // A null image draws nothing and leaves the caller's background. Otherwise the picture is
    // stretched to the target, without keeping its proportions.
    if (m_image.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
    painter.restore();
}

} // namespace corvane::detail
