// The holder of a model picture: decodes a picture file and draws it scaled
// into a rectangle.
//
// The file's content decides the format, never its name. Drawn are the
// formats Qt's own image readers handle (BMP, PNG, JPEG, GIF and ICO with
// their first image, PBM/PGM/PPM, XBM, XPM); metafiles and everything else
// are not: the holder is then empty and one trace line per file and run
// (category "corvane.monitoring") tells the path and the reason. The
// decoded image is kept for the path, size and modification time it came
// from, so a repaint decodes nothing new and a replaced file is decoded at
// the next load.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QLoggingCategory>
#include <QString>

class QPainter;
class QRect;

namespace corvane::detail {

Q_DECLARE_LOGGING_CATEGORY(lcMonitoring) // "corvane.monitoring"

class CDrawImage
{
public:
    CDrawImage();
    virtual ~CDrawImage();

    // LoadPicture of directory + name (no separator added).
    bool LoadPictureFile(const QString &directory, const QString &name);
    // Forgets the picture held, then takes the file's. False when the file
    // cannot be opened; true otherwise, also when it holds no picture drawn
    // here (the holder is then empty).
    bool LoadPicture(const QString &path);
    // Draws the whole picture scaled into the rectangle; nothing when empty.
    void Draw(QPainter &painter, const QRect &target) const;

    bool HasPicture() const { return !m_image.isNull(); }
    QSize PictureSize() const { return m_image.size(); }
    // How many times a file was decoded (tests: a repaint decodes nothing).
    int DecodeCount() const { return m_decodes; }

private:
    QImage m_image;
    QString m_path;
    qint64 m_size = -1;
    QDateTime m_modified;
    int m_decodes = 0;
    bool m_loaded = false; // the members above describe a file
    bool m_opened = false; // that file could be opened
};

} // namespace corvane::detail
