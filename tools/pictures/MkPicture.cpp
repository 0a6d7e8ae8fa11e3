// mkpicture: draws the sample model picture of a drive, a front view with
// its model name, and writes it in the format asked for.
//
//     mkpicture MODEL FORMAT OUTPUT      (FORMAT: png, bmp or jpeg)
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <cstring>

namespace {

QImage draw(const QString &model)
{
    QImage image(181, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // The housing and its front cover.
    const QRectF body(18, 12, 145, 276);
    p.setPen(QPen(QColor(70, 70, 80), 2));
    p.setBrush(QColor(205, 208, 214));
    p.drawRoundedRect(body, 10, 10);
    p.setBrush(QColor(232, 234, 238));
    p.drawRoundedRect(body.adjusted(10, 10, -10, -110), 6, 6);

    // The keypad: display and keys.
    p.setBrush(QColor(40, 60, 50));
    p.drawRect(QRectF(48, 40, 85, 32));
    p.setPen(QColor(120, 255, 150));
    QFont mono(QStringLiteral("Monospace"));
    mono.setPixelSize(14);
    p.setFont(mono);
    p.drawText(QRectF(48, 40, 85, 32), Qt::AlignCenter, QStringLiteral("0.00Hz"));
    p.setPen(QPen(QColor(70, 70, 80), 1));
    p.setBrush(QColor(180, 184, 192));
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col)
            p.drawEllipse(QPointF(62 + col * 28, 96 + row * 26), 9, 9);

    // The model name on the cover.
    p.setPen(QColor(20, 40, 110));
    QFont name;
    name.setPixelSize(24);
    name.setBold(true);
    p.setFont(name);
    p.drawText(QRectF(28, 140, 125, 36), Qt::AlignCenter, model);

    // Vents and terminals below.
    p.setPen(QPen(QColor(90, 90, 100), 2));
    for (int i = 0; i < 6; ++i)
        p.drawLine(QPointF(44, 200 + i * 10), QPointF(137, 200 + i * 10));
    p.setBrush(QColor(60, 60, 60));
    for (int i = 0; i < 5; ++i)
        p.drawRect(QRectF(40 + i * 21, 262, 12, 14));
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fputs("usage: mkpicture MODEL png|bmp|jpeg OUTPUT\n", stderr);
        return 2;
    }
    const char *format = argv[2];
    if (std::strcmp(format, "png") != 0 && std::strcmp(format, "bmp") != 0 && std::strcmp(format, "jpeg") != 0) {
        std::fprintf(stderr, "mkpicture: unknown format %s\n", format);
        return 2;
    }
    // Text needs the font database, which needs a GUI application; no
    // display is used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QImage image = draw(QString::fromLocal8Bit(argv[1]));
    if (!image.save(QString::fromLocal8Bit(argv[3]), format)) {
        std::fprintf(stderr, "mkpicture: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
