// The staged resource library through its loader: every kind of lookup,
// unknown ids, and the libraries the loader must refuse.
#include "corvane/respak/ResourceLoader.h"

#include <corvane/testkit/TempProgramFolder.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <memory>
#include <ostream>
#include <tuple>
#include <vector>

// Readable failure messages.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads must stay in the
// global namespace, where Qt's types live.
void PrintTo(const QSize& size, std::ostream* os)
{
    *os << size.width() << "x" << size.height();
}
void PrintTo(const QColor& colour, std::ostream* os)
{
    *os << colour.name().toStdString();
}

using namespace corvane;
using respak::ResourceLoader;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Icons need a GUI application.
class GuiEnvironment : public testing::Environment {
public:
    // Runs before the first test suite is set up, so the application exists before a fixture loads
    // or draws anything.
    void SetUp() override { app_ = std::make_unique<QGuiApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // members and not locals of SetUp().
    int argc_ = 1;
    // A writable array, since argv takes char* and a string literal is const.
    char name_[8] = "respak";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};
// GoogleTest takes ownership of the environment and deletes it. The pointer exists only so that
// the registration runs during static initialisation, before the tests start.
[[maybe_unused]] testing::Environment* const guiEnvironment =
    testing::AddGlobalTestEnvironment(new GuiEnvironment);

const QColor kMask(255, 0, 255);

// Whether the image holds a pixel that differs from its top-left pixel, or
// (for images with alpha) one that is not fully transparent.
bool hasDrawing(const QImage& image)
{
    const QRgb corner = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // With an alpha channel the corner colour plays no part: one pixel with alpha above 0
            // is enough. Without one, an image of a single colour counts as blank.
            if (image.hasAlphaChannel() ? qAlpha(p) != 0 : p != corner)
                return true;
        }
    return false;
}

// Brings both sides of a comparison to one 32-bit layout, so that it depends on the pixels and not
// on how a format stores them. Alpha is kept, in spite of the name.
QImage opaque(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The library staged in a program folder of its own, loaded once the way the
// program loads it.
class Respak : public testing::Test {
protected:
    // The folder must exist and hold the library before load() looks for it. The result of load()
    // is not checked here; LoadsFromTheProgramFolder asserts it and prints the loader's error.
    static void SetUpTestSuite()
    {
        home_ = new testkit::TempProgramFolder;
        home_->link("libRespak.so");
        loader_ = new ResourceLoader;
        loader_->load();
    }
    static void TearDownTestSuite()
    {
        // Reverse order of creation: the loader goes before the folder its library came from.
        delete loader_;
        delete home_;
    }

    static testkit::TempProgramFolder* home_;
    static ResourceLoader* loader_;
    // Bound anew for each test object. GoogleTest creates those after SetUpTestSuite(), so loader_
    // is already set when it is dereferenced.
    const ResourceLoader& res = *loader_;
};
testkit::TempProgramFolder* Respak::home_ = nullptr;
ResourceLoader* Respak::loader_ = nullptr;

TEST_F(Respak, LoadsFromTheProgramFolder)
{
    // Shows that libraryPath() follows the temporary program folder, so the other tests read the
    // staged library and not an installed one.
    EXPECT_EQ(ResourceLoader::libraryPath(),
              QString::fromStdString((home_->path() / "libRespak.so").string()));
    ASSERT_TRUE(res.isLoaded()) << res.errorString().toStdString();
    EXPECT_EQ(res.version(), 1);
    EXPECT_TRUE(res.errorString().isEmpty());
}

TEST_F(Respak, StringsHoldTheProgramTexts)
{
    const std::vector<std::pair<int, QString>> cases = {
        {8, "Corvane Custom File (*.cus)|*.cus||"},
        {9, "Corvane Parameter File (*.hxp)|*.hxp||"},
        {10, "Corvane"},
        {11, "Running Corvane is exists"},
        {12, "Corvane Toolbar"},
        {108, "Corvane"},
        {57344, "Corvane"},
    };
    for (const auto& [id, text] : cases)
        EXPECT_EQ(res.string(id), text) << "string " << id;
    // The report window's commands: a prompt, then the tool tip.
    const std::vector<std::pair<int, QString>> tips = {
        {32954, "Header"}, {32955, "Export"}, {32956, "Print"}, {32957, "Close"}, {32958, "Refresh"}};
    for (const auto& [id, tip] : tips) {
        const QStringList parts = res.string(id).split('\n');
        // Stops the test before parts[1] is read from a string that lacks the line break.
        ASSERT_EQ(parts.size(), 2) << "string " << id;
        EXPECT_FALSE(parts[0].isEmpty()) << "string " << id;
        EXPECT_EQ(parts[1], tip) << "string " << id;
    }
}

TEST_F(Respak, TemplateStringsNameTheirTemplate)
{
    // "\n<name>\n<name>\n\n\n<name>.Document\n<name>.Document"
    const std::vector<std::pair<int, QString>> cases = {
        {151, "ConnectionInfoView"}, {112, "ParmOnlineView"}, {113, "ParmOfflineView"},
        {114, "NodeDetailForm"},     {120, "ParmUserView"},   {117, "ParmKeypadView"},
        {118, "ApplicationView"},    {152, "TimeEventView"},  {153, "UserSeqView"},
    };
    for (const auto& [id, name] : cases) {
        const QString document = name + ".Document";
        // The leading line break gives the empty first part, and the three in a row give two more,
        // which makes seven parts. Qt compares a null and an empty QString as equal, so QString()
        // matches them.
        EXPECT_THAT(res.string(id).split('\n'),
                    ElementsAreArray({QString(), name, name, QString(), QString(), document, document}))
            << "string " << id;
    }
}

TEST_F(Respak, MenusHoldOnePlaceholderPerPopup)
{
    // The main frame's four menus and the report window's three.
    for (const auto& [id, count, first] : {std::tuple(108, 4, 32978), std::tuple(392, 3, 32995)}) {
        SCOPED_TRACE(id);
        const auto menu = res.menu(id);
        // A missing menu ends the test here, before the optional is dereferenced below.
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu->entries.size(), count);
        for (int i = 0; i < count; ++i) {
            const respak::MenuEntry& popup = menu->entries[i];
            EXPECT_TRUE(popup.isPopup());
            // The texts count from zero: "00", "01" and so on.
            EXPECT_EQ(popup.text, QStringLiteral("0%1").arg(i));
            ASSERT_EQ(popup.entries.size(), 1);
            // The placeholder commands are consecutive: menu 108 holds 32978 to 32981, menu 392
            // holds 32995 to 32997.
            EXPECT_EQ(popup.entries[0].command, first + i);
            EXPECT_FALSE(popup.entries[0].isPopup());
        }
    }
}

TEST_F(Respak, GraphMenuHoldsThreePlaceholderPopups)
{
    const auto menu = res.menu(198);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->entries.size(), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(menu->entries[i].entries.size(), 1);
        // Expects 32998, 32999 and 33000, one for each pop-up.
        EXPECT_EQ(menu->entries[i].entries[0].command, 32998 + i);
    }
}

TEST_F(Respak, ToolbarsListTheirCommandsWithOneImageEach)
{
    const QList<int> main = {32983, 32984, 32985, 32986, 32987, 32988,
                             32989, 32990, 32991, 32992, 32993, 32994};
    const QList<int> control = {32950, 32949, 32948};
    const QList<int> report = {32955, 32956, 32958, 32954};
    const QList<int> graph = {32900, 32901, 32964, 32965, 32908, 32966,
                              32967, 32911, 32916, 32904, 32963, 32977};
    const struct {
        int id;
        QList<int> commands;
        int size;
    } cases[] = {{551, main, 16},    {553, main, 32},   {358, control, 16},
                 {558, control, 32}, {554, report, 16}, {555, report, 16},
                 {556, graph, 16},   {557, graph, 16}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto bar = res.toolbar(c.id);
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->commands, c.commands);
        EXPECT_EQ(bar->imageSize, QSize(c.size, c.size));
        // The strip has to be exactly as wide as its buttons: the 12 main commands need 192x16 at
        // size 16 and 384x32 at size 32. A wrong width would shift or cut the images that image()
        // copies out.
        EXPECT_EQ(bar->images.size(), QSize(c.size * int(c.commands.size()), c.size));
        for (qsizetype k = 0; k < c.commands.size(); ++k) {
            const QImage image = bar->image(k);
            EXPECT_EQ(image.size(), bar->imageSize) << "image " << k;
            EXPECT_TRUE(hasDrawing(image)) << "image " << k << " is blank";
            // Compares each image with those before it, so every pair is checked once: 66 pairs
            // for 12 buttons. A picture used for two commands fails here.
            for (qsizetype j = 0; j < k; ++j)
                EXPECT_NE(opaque(image), opaque(bar->image(j))) << "images " << j << " and " << k;
        }
        // The first index past the end and a negative one are the two edges of the range check in
        // image().
        EXPECT_TRUE(bar->image(c.commands.size()).isNull());
        EXPECT_TRUE(bar->image(-1).isNull());
    }
}

TEST_F(Respak, BitmapsHaveTheirSizeAndBackground)
{
    // The splash and the check boxes are masked with magenta; the explorer
    // images use their top-left pixel, and two of them are shown unmasked in
    // grids, so their background is white.
    const QList<int> explorer = {374, 375, 376, 377, 378, 379, 371, 372, 373,
                                 380, 381, 382, 383, 384, 540, 566, 181,
                                 365, 367, 368, 369, 370};
    struct Case {
        int id;
        QSize size;
        QColor background;
    };
    std::vector<Case> cases = {{121, {400, 260}, kMask}, {584, {48, 16}, kMask}};
    for (int id : explorer)
        cases.push_back({id, {16, 16}, Qt::white});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const QImage image = res.bitmap(c.id);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), c.size);
        // Without alpha, the background has to be a real colour in the corner pixel, and
        // hasDrawing() below looks for a pixel that differs from it.
        EXPECT_FALSE(image.hasAlphaChannel());
        EXPECT_EQ(image.pixelColor(0, 0), c.background);
        EXPECT_TRUE(hasDrawing(image));
    }

    // Every explorer node kind has a picture of its own.
    for (qsizetype i = 0; i < explorer.size(); ++i)
        for (qsizetype j = 0; j < i; ++j)
            EXPECT_NE(res.bitmap(explorer[i]), res.bitmap(explorer[j]))
                << explorer[j] << " and " << explorer[i];

    // The check-box strip: image 1 unchecked, image 2 checked, on the mask.
    const QImage boxes = res.bitmap(584);
    // Image k starts at x = 16 * k, so these copies are the second and third image of the 48-pixel
    // strip.
    EXPECT_NE(boxes.copy(16, 0, 16, 16), boxes.copy(32, 0, 16, 16));
    EXPECT_EQ(boxes.pixelColor(16, 0), kMask);
    // The bottom-left pixel of image 2: its x is 2 * 16 and its y is the last row.
    EXPECT_EQ(boxes.pixelColor(32, 15), kMask);
}

TEST_F(Respak, ProgramIconComesInSeveralSizes)
{
    const QIcon icon = res.icon(108);
    ASSERT_FALSE(icon.isNull());
    // A superset, so the library may add further sizes without breaking the test.
    EXPECT_THAT(icon.availableSizes(), testing::IsSupersetOf({QSize(16, 16), QSize(32, 32)}));
    EXPECT_TRUE(hasDrawing(icon.pixmap(32, 32).toImage()));
}

TEST_F(Respak, UnknownIdsAnswerNothing)
{
    // Ids are per kind: each id below exists as another kind of resource.
    EXPECT_TRUE(res.string(121).isNull());
    // 551 is a toolbar id, so a lookup that mixed the kinds would find something.
    EXPECT_TRUE(res.string(551).isNull());
    EXPECT_TRUE(res.string(0).isNull());
    EXPECT_TRUE(res.string(-1).isNull());
    // 108 names a string, a menu and an icon, but no bitmap.
    EXPECT_TRUE(res.bitmap(108).isNull());
    EXPECT_TRUE(res.bitmap(551).isNull());
    EXPECT_TRUE(res.icon(121).isNull());
    EXPECT_FALSE(res.menu(551));
    EXPECT_FALSE(res.menu(10));
    EXPECT_FALSE(res.toolbar(108));
    EXPECT_FALSE(res.toolbar(121));
}

TEST_F(Respak, BadLibrariesAreRefusedWithTheLoaderMessage)
{
    // The first three paths fail when the library is opened. The last one opens and fails at the
    // entry lookup, which is a separate branch of load().
    const std::vector<std::pair<const char*, QString>> cases = {
        {"missing", QString::fromStdString((home_->path() / "none" / "libRespak.so").string())},
        {"text file",
         QString::fromStdString(home_->write("text/libRespak.so", "not a library\n").string())},
        {"empty file", QString::fromStdString(home_->write("empty/libRespak.so", "").string())},
        {"no entry", QStringLiteral(NO_ENTRY_LIBRARY)},
    };
    for (const auto& [what, path] : cases) {
        SCOPED_TRACE(what);
        // A loader that held the good library first: a failed load leaves it
        // answering nothing, although the good content stays registered.
        ResourceLoader loader;
        ASSERT_TRUE(loader.load());
        EXPECT_FALSE(loader.load(path));
        EXPECT_FALSE(loader.isLoaded());
        EXPECT_EQ(loader.version(), 0);
        EXPECT_THAT(loader.errorString().toStdString(),
                    StartsWith("Unable to load resource library: "));
        // Whether the reason comes from the dynamic linker or from the loader's own text, it has
        // to name the file.
        EXPECT_THAT(loader.errorString().toStdString(), HasSubstr(path.toStdString()));
        EXPECT_TRUE(loader.string(10).isNull());
        // Bitmaps and icons come from the resource tree, which the good load has filled, so these
        // two lines test the isLoaded() check and not just cleared maps.
        EXPECT_TRUE(loader.bitmap(121).isNull());
        EXPECT_TRUE(loader.icon(108).isNull());
        EXPECT_FALSE(loader.menu(108));
        EXPECT_FALSE(loader.toolbar(551));
    }
    // The failures above belong to other loader objects; the shared one must keep its own tables
    // and version.
    EXPECT_TRUE(res.isLoaded());
    EXPECT_EQ(res.string(10), "Corvane");
}

} // namespace
