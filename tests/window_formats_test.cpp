// The window with layouts of other formats than the .dlf's: text layouts
// loaded through the pickers and by a drop, the format they name shown
// over the lists and the map, and what undo and New make of it.

#include <QGroupBox>
#include <QTest>
#include <QUndoStack>
#include <string>

#include "files/store/layout_file.h"
#include "files/store/text_layout.h"
#include "window_harness.h"

Q_DECLARE_METATYPE(std::string)

namespace sectorsmith {

class WindowFormatsTest : public QObject {
  Q_OBJECT

 private slots:
  void loadsATextLayout_data();
  void loadsATextLayout();
};

void WindowFormatsTest::loadsATextLayout_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<std::string>("text");  // "%boot%" is the input's path
  QTest::addColumn<QList<int>>("rows");   // the map's rows taken once loaded; none: refused
  QTest::addColumn<QString>("frame");     // the title over the lists, once loaded

  QTest::newRow("1.44M named") << QStringLiteral("disk.floppy.toml")
                               << std::string("version = 1\nformat = \"1.44M\"\noutput = \"d.img\"\n"
                                              "[[file]]\npath = \"boot.bin\"\nat = \"1/0/1\"\n")
                               << QList<int>{19, 20} << QStringLiteral("Image format: 1.44M");
  QTest::newRow("format left out, capital extension")
      << QStringLiteral("DISK.TOML")
      << std::string("version = 1\noutput = \"d.img\"\n[[file]]\npath = \"boot.bin\"\nseek = 2878\n")
      << QList<int>{2879, 2880} << QStringLiteral("Image format: 1.44M");
  QTest::newRow("a fault at its line") << QStringLiteral("bad.toml")
                                       << std::string("version = 1\nsise = 3\n") << QList<int>{}
                                       << QStringLiteral("Image format");
}

void WindowFormatsTest::loadsATextLayout() {
  QFETCH(QString, name);
  QFETCH(std::string, text);
  QFETCH(QList<int>, rows);
  QFETCH(QString, frame);

  Harness h;
  h.File("boot.bin", 600);
  const std::string path = h.dir.Write(name.toStdString(), std::vector<char>(text.begin(), text.end()));
  for (const bool dropped : {false, true}) {
    Harness w;
    if (dropped) {
      Drop(w.window, Q(path));
    } else {
      w.dialogs.Pick({Q(path), name});
      QTest::mouseClick(w.window.cmbLoad, Qt::LeftButton);
    }
    QTRY_COMPARE(w.window.Frame2->title(), frame);
    QCOMPARE(w.OccupiedRows(), rows);
    if (rows.isEmpty()) {
      // Refused in the text layout reader's words, with where.
      QCOMPARE(w.dialogs.Messages.size(), size_t{1});
      QVERIFY2(Q(w.dialogs.Messages[0].Text).contains(QStringLiteral(":2:1: unknown key \"sise\"")),
               w.dialogs.Messages[0].Text.c_str());
      continue;
    }
    QVERIFY(w.dialogs.Messages.empty());
    QCOMPARE(w.window.txtFile->text(), QStringLiteral("d.img"));
    // Undo of the load takes its format away with it; redo brings it back.
    w.window.UndoAction()->trigger();
    QCOMPARE(w.window.Frame2->title(), QStringLiteral("Image format"));
    QVERIFY(w.OccupiedRows().isEmpty());
    w.window.RedoAction()->trigger();
    QCOMPARE(w.window.Frame2->title(), frame);
    QCOMPARE(w.OccupiedRows(), rows);
    w.window.NewLayout();
    QCOMPARE(w.window.Frame2->title(), QStringLiteral("Image format"));
  }
}

}  // namespace sectorsmith

QTEST_MAIN(sectorsmith::WindowFormatsTest)
#include "window_formats_test.moc"
