// The model picture of the detail view, by grabs: the formats drawn, the
// no-picture text, scrolling, a replaced file, and files that are not drawn
// (white, one trace line each, nothing of an earlier picture).
#include "DetailDriveFixture.h"

#include "corvane/detail/DrawImage.h"
#include "corvane/detail/NodeDetailForm.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <filesystem>
#include <fstream>

using namespace corvane;
using namespace corvane::detail;
using namespace corvane::detail::testing;

namespace {

// Fed by recordTraces through the whole run; init() empties it, so a case counts just the traces
// since its own set-up.
QStringList g_traces;
QtMessageHandler g_previous = nullptr;

// Keeps the corvane.monitoring messages for the cases to count and hands other categories to the
// handler installed before, so Qt's own warnings still reach the test log.
void recordTraces(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The category can be null. Wrapped in a QByteArray, it is compared by content and not by
    // pointer.
    if (context.category && QByteArray(context.category) == "corvane.monitoring")
        g_traces << message;
    else if (g_previous)
        g_previous(type, context, message);
}

// A picture: red with a blue band in its top 40 rows.
QImage sample()
{
    // The picture area is also 181 x 300 (noFileShowsTheTextOnWhite checks it), so a row of this
    // image is the same row of the grabbed area.
    QImage image(181, 300, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, Qt::blue);
    return image;
}

// Encodes in memory. A format Qt has no writer for leaves the array empty, which is why
// formatsDrawn brings its own GIF bytes.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Bounds instead of an exact match, because JPEG is lossy and shifts the colour a little from 255,
// 0, 0.
bool isRed(const QColor &c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

} // namespace

// init() makes a new folder and config for each data row. The host object stays the same and holds
// a plain pointer to the config, so it has to be pointed at the new one before a view is made.
class DetailPictureTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<testkit::TempProgramFolder> home;
    std::unique_ptr<connections::CCommConfig> config;
    DetailTestHost host;

    std::filesystem::path series() const { return home->path() / "Series"; }

    // Binary mode keeps the bytes unchanged on Windows, where text mode would write 0x0A as two
    // bytes. The stream closes on return, so the view finds a complete file.
    void writeFile(const std::string &name, const QByteArray &bytes)
    {
        std::ofstream out(series() / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.constData(), bytes.size());
    }

    // Returns a shown view bound to host.current. The record of that station gives the model name
    // RK4, and with it the file name RK4_I.dimg the cases write.
    std::unique_ptr<CNodeDetailForm> view()
    {
        auto v = std::make_unique<CNodeDetailForm>(host);
        v->resize(600, 500);
        v->show();
        v->RefreshStation();
        return v;
    }

    // grab() paints the widget at once, without the event loop. One call is therefore one repaint,
    // and the cases use it to make the view look at the file again.
    QImage grabArea(CNodeDetailForm &v) { return v.PictureArea()->grab().toImage(); }

private slots:
    void initTestCase() { g_previous = qInstallMessageHandler(recordTraces); }

    void init()
    {
        home = std::make_unique<testkit::TempProgramFolder>();
        std::filesystem::create_directories(series());
        config = std::make_unique<connections::CCommConfig>();
        config->Modify([](connections::CCommConfig::Data &d) {
            auto rec = std::make_unique<connections::_S_TCP_STN>();
            // The same address as in host.current below, which ties the current station to this
            // record.
            setText(rec->stationIp, "127.0.0.9");
            setText(rec->modelName, "RK4");
            d.tcpStations.push_back(std::move(rec));
        });
        host.config = config.get();
        // No registry and so no drive: the picture depends on the config record and the folder
        // alone.
        host.registry = nullptr;
        host.current = {0, "TCP_127.0.0.9", "127.0.0.9", 0};
        host.pictureFolder = QString::fromStdString(series().string());
        host.setText("Select Model", "ProductNotImage", "No picture of this model");
        // Cleared last, so nothing traced during the set-up is counted.
        g_traces.clear();
    }

    void cleanup()
    {
        config.reset();
        home.reset();
    }

    void formatsDrawn_data()
    {
        QTest::addColumn<QByteArray>("format");
        for (const char *f : {"PNG", "BMP", "JPEG", "GIF", "ICO"})
            QTest::newRow(f) << QByteArray(f);
    }

    void formatsDrawn()
    {
        QFETCH(QByteArray, format);
        // An icon holds at most 256 x 256 pixels.
        const QImage image = format == "ICO" ? sample().scaled(181, 256) : sample();
        // Qt writes no GIF: a one-pixel red GIF of our own.
        static const unsigned char kGif[] = {
            0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xFF, 0x00,
            0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02,
            0x02, 0x44, 0x01, 0x00, 0x3B};
        // The GIF's single pixel must be stretched over the area for (90, 200) to be red. It has
        // no blue band, so the check of row 10 is left out for it.
        const bool gif = format == "GIF";
        // The formats share one .dimg name, so the file name does not tell them apart; the content
        // has to.
        writeFile("RK4_I.dimg", gif ? QByteArray(reinterpret_cast<const char *>(kGif), sizeof kGif)
                                    : encoded(image, format.constData()));
        auto v = view();
        const QImage shot = grabArea(*v);
        // Row 200 is below the band and row 10 inside it. That also holds for the icon: at 256
        // rows the band is 40 * 256 / 300, about 34 rows high, and stretching to 300 brings it
        // back to 40.
        QVERIFY(isRed(shot.pixelColor(90, 200)));
        if (!gif)
            QVERIFY(shot.pixelColor(90, 10).blue() > 200);
        QVERIFY(g_traces.isEmpty());
    }

    void noFileShowsTheTextOnWhite()
    {
        writeFile("RK4.dimg", encoded(sample(), "PNG")); // not this model's name
        auto v = view();
        const QImage shot = grabArea(*v);
        QCOMPARE(shot.size(), QSize(181, 300));
        int dark = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const bool ink = qGray(shot.pixel(x, y)) < 128;
                if (ink) {
                    ++dark;
                    QVERIFY2(x >= 50 && x <= 140 && y >= 150, "text outside its rectangle");
                }
            }
        // Proves that a text was drawn at all; a plain white area would pass the loop above.
        QVERIFY(dark > 10);
    }

    void scrollsAndFollowsAReplacedFile()
    {
        writeFile("RK4_I.dimg", encoded(sample(), "PNG"));
        auto v = view();
        v->resize(300, 200);
        // Lets the resize be handled first: the scroll bar clamps setValue() to its range, which
        // depends on the new size.
        QTest::qWait(20);
        QImage shot = v->viewport()->grab().toImage();
        QVERIFY(shot.pixelColor(60, 45).blue() > 200); // the band at 10 .. 49
        QVERIFY(isRed(shot.pixelColor(60, 55)));
        v->verticalScrollBar()->setValue(20);
        QTest::qWait(20);
        shot = v->viewport()->grab().toImage();
        // The picture's top moves from 10 to -10 and the band to -10 .. 29, so row 35 is now red
        // and row 25 still blue.
        QVERIFY(isRed(shot.pixelColor(60, 35))); // 20 pixels higher
        QVERIFY(shot.pixelColor(60, 25).blue() > 200);

        // A repaint decodes nothing new; a replaced file shows at the next.
        const int decodes = v->PictureHolder().DecodeCount();
        grabArea(*v);
        QCOMPARE(v->PictureHolder().DecodeCount(), decodes);
        // Differs in size, format and colour. The point checked, (90, 200), lies outside 50 x 50,
        // so the new picture must be stretched as well.
        QImage green(50, 50, QImage::Format_RGB32);
        green.fill(Qt::green);
        std::filesystem::remove(series() / "RK4_I.dimg");
        writeFile("RK4_I.dimg", encoded(green, "BMP"));
        const QImage replaced = grabArea(*v);
        QVERIFY(replaced.pixelColor(90, 200).green() > 200);
    }

    void filesNotDrawn_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The explicit length keeps the two zero bytes at the end, where a plain C string would
        // stop.
        QByteArray wmf("\xD7\xCD\xC6\x9A\x00\x00", 6);
        wmf += QByteArray(40, '\0');
        QByteArray emf(4, '\0');
        emf[0] = 1;
        // 4 + 36 bytes put the " EMF" signature at offset 40, its place in the header.
        emf += QByteArray(36, '\0') + QByteArray(" EMF", 4) + QByteArray(40, '\0');
        const QByteArray png = encoded(sample(), "PNG");
        // A PNG header claiming 100000 x 100000 pixels.
        QByteArray huge = png.left(33);
        // PNG stores width and height big-endian at offsets 16 and 20 of the header; 0x000186A0 is
        // 100000.
        const unsigned char size[8] = {0x00, 0x01, 0x86, 0xA0, 0x00, 0x01, 0x86, 0xA0};
        huge.replace(16, 8, reinterpret_cast<const char *>(size), 8);
        huge += png.mid(33);
        QTest::newRow("wmf") << wmf;
        QTest::newRow("emf") << emf;
        QTest::newRow("truncated png") << png.left(png.size() / 3);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("not a picture\n");
        QTest::newRow("huge png") << huge;
    }

    void filesNotDrawn()
    {
        QFETCH(QByteArray, bytes);
        // A good picture is shown first, so that a leftover of it would be seen once the file is
        // replaced.
        writeFile("RK4_I.dimg", encoded(sample(), "PNG"));
        auto v = view();
        QVERIFY(isRed(grabArea(*v).pixelColor(90, 200)));
        std::filesystem::remove(series() / "RK4_I.dimg");
        writeFile("RK4_I.dimg", bytes);
        // Sets the time ahead, so it differs from the first file's even when both writes fall into
        // one tick of the file system's clock.
        std::filesystem::last_write_time(series() / "RK4_I.dimg",
                                         std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
        // Three repaints against the single trace expected below: a file that cannot be drawn is
        // reported once, not at each paint.
        for (int i = 0; i < 3; ++i) {
            const QImage shot = grabArea(*v);
            // Every seventh pixel is enough for a leftover picture: 26 x 43 = 1118 points a grab.
            for (int y = 0; y < shot.height(); y += 7)
                for (int x = 0; x < shot.width(); x += 7)
                    QCOMPARE(shot.pixelColor(x, y), QColor(Qt::white));
        }
        QVERIFY(!v->PictureHolder().HasPicture());
        QCOMPARE(g_traces.size(), 1);
        QVERIFY(g_traces[0].contains(QString::fromStdString((series() / "RK4_I.dimg").string())));
    }
};

QTEST_MAIN(DetailPictureTest)
#include "DetailPictureTest.moc"
