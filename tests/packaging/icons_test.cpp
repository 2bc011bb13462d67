// The desktop icons: every size rendered from the one vector picture
// (assets/desktop/tallyvane.svg) at that size, none an enlargement of a smaller one, the
// drawing itself as the scalable icon, the program's own 32-pixel picture the same
// rendering, and the same bytes from every run of the icon maker.
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/packaging/program_run.h"
#include "tests/support/temp_folder.h"

namespace tallyvane {
namespace {

using tallyvane::test_support::RunProgram;
using tallyvane::test_support::TempFolder;

const QString Drawing = QString(TALLYVANE_SOURCE) + "/assets/desktop/tallyvane.svg";
const QString ProgramPicture = QString(TALLYVANE_SOURCE) + "/assets/desktop/tallyvane.png";
const QString Icons = QString(TALLYVANE_PACKAGE_FILES) + "/icons";

// The sizes the build makes (TALLYVANE_ICON_SIZES), smallest first.
std::vector<int> Sizes() {
  std::vector<int> sizes;
  std::stringstream list(TALLYVANE_ICON_SIZES);
  std::string size;
  while (std::getline(list, size, ',')) sizes.push_back(std::stoi(size));
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

QImage Premultiplied(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32_Premultiplied); }

QImage Icon(int size) { return Premultiplied(QImage(Icons + QString("/%1x%1/apps/tallyvane.png").arg(size))); }

// The drawing rendered by QtSvg on a transparent square of `size` pixels.
QImage Rendering(int size) {
  QSvgRenderer renderer(Drawing);
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(0, 0, size, size));
  return image;
}

int ChannelDifference(QRgb a, QRgb b) {
  return std::max({std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                   std::abs(qBlue(a) - qBlue(b))});
}

// Pixels of two premultiplied pictures of one size whose channels differ by more than
// `tolerance`.
int DifferentPixels(const QImage& a, const QImage& b, int tolerance) {
  int different = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) different += ChannelDifference(a.pixel(x, y), b.pixel(x, y)) > tolerance;
  }
  return different;
}

int DistinctColours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  }
  return static_cast<int>(colours.size());
}

TEST(DesktopIcons, TheBuildMakesTheThemeSizes) {
  const std::vector<int> sizes = Sizes();
  for (const int wanted : {16, 24, 32, 48, 64, 128, 256}) {
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), wanted), sizes.end()) << wanted;
  }
}

TEST(DesktopIcons, EachSizeIsTheDrawingRenderedAtThatSize) {
  for (const int size : Sizes()) {
    const QImage stored(Icons + QString("/%1x%1/apps/tallyvane.png").arg(size));
    ASSERT_FALSE(stored.isNull()) << size;
    EXPECT_EQ(stored.size(), QSize(size, size));
    EXPECT_TRUE(stored.hasAlphaChannel()) << size;
    const QImage icon = Premultiplied(stored);
    if (icon.size() != QSize(size, size)) continue;
    // The PNG keeps straight colours: storing them and premultiplying again moves a
    // channel by a step or two, never more.
    EXPECT_EQ(DifferentPixels(icon, Rendering(size), 2), 0) << size;
  }
}

// Pixels that are partly transparent: the soft outline of the monitor where it does not
// run along the pixel grid (round corners, the slanted neck, the round foot).
int SoftOutlinePixels(const QImage& image) {
  int soft = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const int alpha = qAlpha(image.pixel(x, y));
      soft += alpha > 0 && alpha < 255;
    }
  }
  return soft;
}

// Each larger icon against every smaller one enlarged to its size, by blocks and
// smoothly: they differ in many pixels (a rendering of this drawing differs from every
// such enlargement in over 50 pixels, mostly hundreds; an enlargement in none).
TEST(DesktopIcons, NoSizeIsAnEnlargementOfASmallerOne) {
  const std::vector<int> sizes = Sizes();
  for (std::size_t larger = 1; larger < sizes.size(); ++larger) {
    const int size = sizes[larger];
    const QImage icon = Icon(size);
    ASSERT_EQ(icon.size(), QSize(size, size));
    for (std::size_t smaller = 0; smaller < larger; ++smaller) {
      const QImage small = Icon(sizes[smaller]);
      for (const Qt::TransformationMode mode : {Qt::FastTransformation, Qt::SmoothTransformation}) {
        const QImage enlarged = Premultiplied(small.scaled(size, size, Qt::IgnoreAspectRatio, mode));
        EXPECT_GE(DifferentPixels(icon, enlarged, 16), size / 4)
            << size << " against " << sizes[smaller] << (mode == Qt::FastTransformation ? " by blocks" : " smoothly");
      }
    }
  }
  // An enlargement by blocks adds no colour; the soft edges of the large icon's curves
  // and slants do.
  EXPECT_GT(DistinctColours(Icon(256)), DistinctColours(Icon(32)));
}

// The edge detail: a rendering's soft outline is one pixel wide at every size, so it
// grows with the size; a picture enlarged k times has it k times as wide (smoothly) or
// in blocks of k x k (by blocks). Against each smaller size that the size is a whole
// multiple of, the icon has the thinner outline.
TEST(DesktopIcons, OutlinesStayOnePixelSoftAtEverySize) {
  const std::vector<int> sizes = Sizes();
  for (const int size : sizes) {
    const QImage icon = Icon(size);
    ASSERT_EQ(icon.size(), QSize(size, size));
    const int soft = SoftOutlinePixels(icon);
    EXPECT_GT(soft, 0) << size << ": the round corners are drawn soft";
    for (const int smaller : sizes) {
      if (smaller >= size || size % smaller != 0) continue;
      for (const Qt::TransformationMode mode : {Qt::FastTransformation, Qt::SmoothTransformation}) {
        EXPECT_LT(soft, SoftOutlinePixels(Icon(smaller).scaled(size, size, Qt::IgnoreAspectRatio, mode)))
            << size << " against " << smaller << (mode == Qt::FastTransformation ? " by blocks" : " smoothly");
      }
    }
  }
}

// Points of the drawing (in its 32-unit grid) that are clear ground or a solid part of
// it at every size: around and below the monitor, beside its stand; the frame, the
// screen, the letter's bar and the neck of the stand.
TEST(DesktopIcons, TransparentWhereTheDrawingHasNoShape) {
  struct Point {
    double x, y;
    QColor colour;  // transparent: clear ground
  };
  const Point points[] = {
      {0.5, 0.5, Qt::transparent},    {31.5, 31.5, Qt::transparent}, {1, 16, Qt::transparent},
      {31.5, 12, Qt::transparent},    {16, 2, Qt::transparent},      {6, 24, Qt::transparent},
      {26, 24, Qt::transparent},      {16, 29.5, Qt::transparent},   {16, 5, QColor(0x28, 0x28, 0x30)},
      {24.5, 18.5, QColor(0x5a, 0x55, 0x57)}, {16.5, 9, QColor(0xfa, 0xfa, 0xfa)}, {16, 23, QColor(0x28, 0x28, 0x30)},
  };
  for (const int size : Sizes()) {
    const QImage icon = Icon(size).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(icon.size(), QSize(size, size));
    for (const Point& point : points) {
      const int x = static_cast<int>(point.x * size / 32), y = static_cast<int>(point.y * size / 32);
      const QColor got = icon.pixelColor(x, y);
      SCOPED_TRACE(testing::Message() << size << " px at " << point.x << "," << point.y);
      if (point.colour.alpha() == 0) {
        EXPECT_EQ(got.alpha(), 0);
      } else {
        EXPECT_EQ(got.alpha(), 255);
        EXPECT_LE(std::abs(got.red() - point.colour.red()), 2);
        EXPECT_LE(std::abs(got.green() - point.colour.green()), 2);
        EXPECT_LE(std::abs(got.blue() - point.colour.blue()), 2);
      }
    }
  }
}

// The scalable icon is the drawing as it stands, which QtSvg reads, square, and made of
// plain shapes: no picture inside it and no text that needs a font.
TEST(DesktopIcons, ScalableIconIsTheDrawingOfPlainShapes) {
  const std::string drawing = ReadBytes(Drawing.toStdString());
  ASSERT_FALSE(drawing.empty());
  EXPECT_EQ(ReadBytes((Icons + "/scalable/apps/tallyvane.svg").toStdString()), drawing);

  QSvgRenderer renderer(QByteArray::fromStdString(drawing));
  ASSERT_TRUE(renderer.isValid());
  EXPECT_GT(renderer.viewBoxF().width(), 0);
  EXPECT_EQ(renderer.viewBoxF().width(), renderer.viewBoxF().height());

  const QSet<QString> plainShapes = {"svg", "title", "desc", "g", "path", "rect", "circle", "ellipse", "polygon", "line"};
  QXmlStreamReader reader(QByteArray::fromStdString(drawing));
  int shapes = 0;
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement) continue;
    const QString name = reader.name().toString();
    EXPECT_TRUE(plainShapes.contains(name)) << name.toStdString();
    shapes += name != "svg" && name != "title" && name != "desc" && name != "g";
    for (const auto& attribute : reader.attributes()) {
      EXPECT_NE(attribute.name().toString(), "href") << name.toStdString();
      EXPECT_FALSE(attribute.name().toString().startsWith("font")) << name.toStdString();
    }
  }
  EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
  EXPECT_GT(shapes, 0);
}

// The window and the tray show assets/desktop/tallyvane.png: the drawing's rendering at 32.
TEST(DesktopIcons, ProgramPictureIsTheDrawingAt32) {
  const QImage picture = Premultiplied(QImage(ProgramPicture));
  ASSERT_EQ(picture.size(), QSize(32, 32));
  EXPECT_EQ(DifferentPixels(picture, Rendering(32), 2), 0)
      << "copy icons/32x32/apps/tallyvane.png of a build over assets/desktop/tallyvane.png";
}

// The PNG chunks of a file, in order.
std::vector<std::string> PngChunks(const std::string& png) {
  std::vector<std::string> chunks;
  std::size_t at = 8;
  while (at + 8 <= png.size()) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(png[i])); };
    const std::uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    chunks.push_back(png.substr(at + 4, 4));
    at += 12 + static_cast<std::size_t>(length);
  }
  return chunks;
}

std::vector<std::string> AllSizeWords() {
  std::vector<std::string> words;
  for (const int size : Sizes()) words.push_back(std::to_string(size));
  return words;
}

// Two runs of the icon maker give the same bytes as each other and as the build; no
// file carries a time stamp or a text.
TEST(DesktopIcons, TwoRunsGiveTheSameBytes) {
  TempFolder scratch;
  std::vector<std::string> icons;
  for (const int size : Sizes()) icons.push_back(std::to_string(size) + "x" + std::to_string(size) + "/apps/tallyvane.png");
  icons.push_back("scalable/apps/tallyvane.svg");
  for (const char* run : {"first", "second"}) {
    std::vector<std::string> words = {TALLYVANE_MAKE_ICONS, Drawing.toStdString(), scratch / run};
    for (const std::string& size : AllSizeWords()) words.push_back(size);
    const auto made = RunProgram(words, scratch.Path(), {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_EQ(made.Status, 0) << made.Errors;
  }
  for (const std::string& icon : icons) {
    const std::string first = ReadBytes(scratch / ("first/" + icon));
    ASSERT_FALSE(first.empty()) << icon;
    EXPECT_EQ(first, ReadBytes(scratch / ("second/" + icon))) << icon;
    EXPECT_EQ(first, ReadBytes(Icons.toStdString() + "/" + icon)) << icon;
    if (icon.ends_with(".png")) {
      for (const std::string& chunk : PngChunks(first)) {
        EXPECT_TRUE(chunk == "IHDR" || chunk == "IDAT" || chunk == "IEND" || chunk == "pHYs")
            << icon << " has a chunk " << chunk;
      }
    }
  }
}

// What the icon maker refuses: it ends with a status and a reason, and leaves no icon.
TEST(DesktopIcons, TheMakerRefusesWhatItCannotDraw) {
  TempFolder scratch;
  const std::string notSvg = scratch.Write("not.svg", "this is no drawing\n");
  const std::string oblong = scratch.Write(
      "oblong.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 32 16\"><rect width=\"4\" height=\"4\"/></svg>\n");
  const std::string blocker = scratch.Write("blocker", "a file where a folder should be\n");
  struct Case {
    std::string picture, folder, size;
    int status;
  };
  const Case cases[] = {
      {scratch / "missing.svg", scratch / "out1", "32", 1},
      {notSvg, scratch / "out2", "32", 1},
      {oblong, scratch / "out3", "32", 1},
      {Drawing.toStdString(), scratch / "out4", "32px", 2},
      {Drawing.toStdString(), scratch / "out5", "0", 2},
      {Drawing.toStdString(), blocker + "/icons", "32", 1},
  };
  for (const Case& c : cases) {
    const auto made = RunProgram({TALLYVANE_MAKE_ICONS, c.picture, c.folder, c.size}, scratch.Path(),
                                 {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(made.Status, c.status) << c.picture << " " << c.size;
    EXPECT_NE(made.Errors.find("tallyvane_make_icons: "), std::string::npos) << made.Errors;
    EXPECT_FALSE(std::filesystem::exists(c.folder + "/32x32/apps/tallyvane.png")) << c.picture << " " << c.size;
  }
}

}  // namespace
}  // namespace tallyvane
