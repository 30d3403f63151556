// The about box: its designed geometry and texts, and how it opens, closes and keeps its place.
#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

#include "app/form1.h"
#include "app/qt/about_box.h"
#include "app/qt/main_window.h"
#include "app/qt/ui_seams.h"

namespace perekod::app {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

TEST(AboutBox, DesignedPartsAndTexts) {
  TAboutBox box;
  EXPECT_EQ(box.windowTitle(), U("Краткая Информация"));
  EXPECT_EQ(box.size(), QSize(381, 267));
  EXPECT_EQ(box.minimumSize(), box.maximumSize());  // fixed size
  const Qt::WindowFlags flags = box.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));

  struct Part {
    const char* name;
    QRect geometry;  // an empty size: sized to its text, only the position is fixed
  };
  const Part parts[] = {
      {"Panel1", QRect(8, 8, 369, 217)},     {"ProgramIcon", QRect(8, 8, 47, 58)},
      {"ProductName", QRect(88, 16, 0, 0)},  {"Version", QRect(88, 40, 0, 0)},
      {"Copyright", QRect(8, 80, 353, 13)},  {"Label1", QRect(8, 96, 0, 0)},
      {"Label2", QRect(9, 96, 0, 0)},        {"Comments", QRect(2, 128, 365, 87)},
      {"OKButton", QRect(151, 234, 77, 27)},
  };
  for (const Part& part : parts) {
    SCOPED_TRACE(part.name);
    auto* widget = box.findChild<QWidget*>(QString::fromLatin1(part.name));
    ASSERT_NE(widget, nullptr);
    if (part.geometry.isEmpty()) {
      EXPECT_EQ(widget->pos(), part.geometry.topLeft());
    } else {
      EXPECT_EQ(widget->geometry(), part.geometry);
    }
  }

  struct Text {
    const char* name;
    const char* text;
    bool bold;
    int pixels;
  };
  const Text texts[] = {
      {"ProductName", "Программа - кодировщик файлов", true, 11},
      {"Version", "Версия  2.01   от  23.04.2001", true, 11},
      {"Comments",
       "Программа перекодирует текстовые (ASCII) - файлы. Результат можно сохранить в виде "
       "текстовых(ASCII) файлов с иными именами.  В этой версии есть возможность нестандартной "
       "шифровки файлов.",
       true, 11},
      {"Label1", "https://perekod.example.org", false, 13},
      {"Label2", "https://perekod.example.org", true, 13},
  };
  for (const Text& text : texts) {
    SCOPED_TRACE(text.name);
    auto* label = box.findChild<QLabel*>(QString::fromLatin1(text.name));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), U(text.text));
    EXPECT_EQ(label->font().bold(), text.bold);
    EXPECT_EQ(label->font().pixelSize(), text.pixels);
  }
  EXPECT_FALSE(box.findChild<QLabel*>(QStringLiteral("Copyright"))->text().isEmpty());
  EXPECT_EQ(box.findChild<QLabel*>(QStringLiteral("Label2"))->palette().color(QPalette::WindowText),
            QColor(Qt::gray));

  const QImage picture = TAboutBox::ProgramPicture();
  EXPECT_EQ(picture.size(), QSize(47, 58));
  EXPECT_EQ(picture.format(), QImage::Format_RGB888);

  auto* ok = box.findChild<QPushButton*>(QStringLiteral("OKButton"));
  EXPECT_EQ(ok->text(), QStringLiteral("OK"));
  EXPECT_FALSE(ok->icon().isNull());
  EXPECT_TRUE(ok->isDefault());
  EXPECT_TRUE(ok->font().bold());
}

// The first and last pixel columns of `widget` that hold ink (clearly darker than the face).
std::pair<int, int> InkColumns(QWidget* widget) {
  const QImage image = widget->grab().toImage();
  int first = image.width();
  int last = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(image.pixel(x, y)) < 170) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
  }
  return {first, last};
}

TEST(AboutBox, BothCopiesOfTheWebAddressHaveTheSameWidth) {
  TAboutBox box;
  auto* regular = box.findChild<QLabel*>(QStringLiteral("Label1"));
  auto* bold = box.findChild<QLabel*>(QStringLiteral("Label2"));
  EXPECT_EQ(regular->width(), bold->width());
  EXPECT_EQ(bold->x() - regular->x(), 1);
  // The letters of the regular copy end where the bold copy's end, not a word earlier.
  const auto [regular_first, regular_last] = InkColumns(regular);
  const auto [bold_first, bold_last] = InkColumns(bold);
  ASSERT_LT(regular_first, regular_last);
  EXPECT_LE(std::abs(regular_first - bold_first), 2);
  EXPECT_LE(std::abs(regular_last - bold_last), 2);
}

// Runs `inside` once the modal box is open.
void WhenOpen(std::function<void(QWidget*)> inside) {
  QTimer::singleShot(0, [inside] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowActive(box));
    inside(box);
  });
}

TEST(AboutBox, EscKeepsItOpenEnterAndCloseShutItAndItsPlaceIsKept) {
  UiSeams::Disable();
  ProgramDir = "/tmp/";
  Form1Window window;  // the "?" command shows the box
  TAboutBox box(&window);
  window.SetAboutBox(&box);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

  bool checked = false;
  WhenOpen([&](QWidget* open) {
    EXPECT_EQ(open, &box);
    EXPECT_EQ(box.pos(), QPoint(screen.x() + (screen.width() - 381) / 2,
                                screen.y() + (screen.height() - 267) / 2));
    ASSERT_EQ(box.focusWidget(), box.findChild<QPushButton*>("OKButton"));
    QTest::keyClick(box.focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(box.isVisible());
    box.move(40, 30);  // as if dragged by its title bar
    QTest::keyClick(box.focusWidget(), Qt::Key_Return);
    checked = true;
  });
  window.Dispatch(&TForm1::N3Click);
  EXPECT_TRUE(checked);
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(box.result(), QDialog::Accepted);

  checked = false;
  WhenOpen([&](QWidget*) {
    EXPECT_EQ(box.pos(), QPoint(40, 30));
    EXPECT_EQ(box.focusWidget(), box.findChild<QPushButton*>("OKButton"));
    box.close();  // the title bar's close button
    checked = true;
  });
  window.Dispatch(&TForm1::N3Click);
  EXPECT_TRUE(checked);
  EXPECT_FALSE(box.isVisible());
}

}  // namespace
}  // namespace perekod::app
