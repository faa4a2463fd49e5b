// The About box: its text names the program's version and the terms it is
// given under, and the real box shows that text as it is.

#include "window/app/about.h"

#include <QMessageBox>
#include <QTest>
#include <QTextDocument>
#include <QWidget>

#include "modal_closer.h"

namespace sectorsmith {

class AboutTest : public QObject {
  Q_OBJECT

 private slots:
  void namesTheVersionAndTheLicence();
  void theBoxShowsTheTextOverItsParent();
};

void AboutTest::namesTheVersionAndTheLicence() {
  const QString text = AboutText();
  const QStringList lines = text.split('\n');
  QCOMPARE(lines.first(), QStringLiteral("Sectorsmith " SECTORSMITH_VERSION));
  for (const char* line :
       {"License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.",
        "This is free software: you are free to change and redistribute it.",
        "There is NO WARRANTY, to the extent permitted by law."}) {
    QVERIFY2(lines.contains(QString::fromLatin1(line)), qPrintable(text));
  }
  // Taken for rich text, the box would drop the address as an unknown tag.
  QVERIFY(!Qt::mightBeRichText(text));
}

void AboutTest::theBoxShowsTheTextOverItsParent() {
  QWidget parent;
  QString title;
  QString shown;
  QWidget* shownOver = nullptr;
  ModalCloser<QMessageBox> closer([&](QMessageBox* box) {
    title = box->windowTitle();
    shown = box->text();
    shownOver = box->parentWidget();
    box->accept();
  });
  ShowAbout(&parent);
  QCOMPARE(closer.Others, 0);
  QCOMPARE(title, QStringLiteral("About Sectorsmith"));
  QCOMPARE(shown, AboutText());
  QCOMPARE(shownOver, &parent);
}

}  // namespace sectorsmith

QTEST_MAIN(sectorsmith::AboutTest)
#include "about_test.moc"
