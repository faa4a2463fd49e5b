// Unsaved work is never lost without a word: closing the window, Load and
// a dropped layout file ask first while the layout has changes, and the
// answer is carried out.

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <filesystem>

#include "files/store/layout_file.h"
#include "modal_closer.h"
#include "window/dialogs/qt_dialogs.h"
#include "window_harness.h"

namespace sectorsmith {
namespace {

// The ways the user closes the window.
enum class Closing {
  TitleBar,  // the platform's close request, as the title bar's button sends it
  CtrlQ,
  Quit,  // the application told to quit, as when the session ends
};

// Carries out one way of closing. The fake dialogs answer at once, so by the time this returns the
// question has been asked and the window is either gone or still open, and the caller can check
// straight away.
void Close(frmMain& window, Closing how) {
  switch (how) {
    case Closing::TitleBar:
      // windowHandle() is null until the window has a native window behind it, so this route needs
      // a window that was already shown.
      window.windowHandle()->close();
      break;
    case Closing::CtrlQ:
      QTest::keyClick(window.lstFiles, Qt::Key_Q, Qt::ControlModifier);
      break;
    case Closing::Quit: {
      QEvent quit(QEvent::Quit);
      // sendEvent delivers the event before it returns, so the answer to the question has taken
      // effect before the loop below is started.
      QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
      // A quit that went through leaves every later event loop ending as it
      // starts, a modal box's too; the application's own loop, run once,
      // starts afresh.
      QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
      // The zero timer was posted first, so this loop ends on its first round whether the quit
      // went through or was refused.
      QCoreApplication::exec();
      break;
    }
  }
}

// A window with work that was never saved: one file placed and an output
// path typed.
struct Working : Harness {
  // The Harness base is built before this member, so its folder already exists here. At 512 bytes
  // a sector, 700 bytes take two sectors.
  std::string input = dir.Write("work.bin", 700);

  Working() {
    window.activateWindow();
    (void)QTest::qWaitForWindowActive(&window);
    // The input has to be picked before AddAt, which places the picked file. Head 0, cylinder 0,
    // sector 1 is row 1 of the map.
    PickInput(Q(input));
    AddAt(0, 0, 1);
    Type(window.txtFile, Q(dir.Path("work.img")));
    // Ctrl+Q is sent to the file list, so the focus is moved there, out of the output box that was
    // just typed in.
    window.lstFiles->setFocus();
  }
};

}  // namespace

// Each test slot has a partner ending in _data that fills its table. Qt Test finds the pair by
// name and runs the test once for each row, with a fresh harness each time.
class UnsavedWorkTest : public QObject {
  Q_OBJECT

 private slots:
  void theMarkFollowsTheLayout_data();
  void theMarkFollowsTheLayout();
  void closingAsksAndDoesAsAnswered_data();
  void closingAsksAndDoesAsAnswered();
  void loadAndADropAskFirst_data();
  void loadAndADropAskFirst();
  void theQuestionsAsTheUserSeesThem_data();
  void theQuestionsAsTheUserSeesThem();
};

// A story is a list of words separated by spaces, and unsaved is the mark expected once all of
// them are done. The rows pin down that the mark compares the layout with what was last saved or
// loaded, and does not count edits.
void UnsavedWorkTest::theMarkFollowsTheLayout_data() {
  QTest::addColumn<QString>("story");
  QTest::addColumn<bool>("unsaved");
  QTest::newRow("nothing done") << "" << false;
  QTest::newRow("a file added") << "add" << true;
  QTest::newRow("a file added and removed again") << "add remove" << false;
  // A path with no file placed is not yet work to lose. Once a layout has been saved or loaded, a
  // different path does count, as the rows further down show.
  QTest::newRow("only an output path typed") << "output" << false;
  QTest::newRow("a file added, then an output path typed") << "add output" << true;
  QTest::newRow("added and saved") << "add output save" << false;
  QTest::newRow("saved, then the output path changed") << "add save output" << true;
  // Typing the saved path back makes the layout equal to its file again, so the mark goes off
  // although two edits were made.
  QTest::newRow("saved, changed, and the output path typed back")
      << "add save output back" << false;
  QTest::newRow("loaded") << "load" << false;
  QTest::newRow("loaded, then a file removed") << "load remove" << true;
  QTest::newRow("loaded, then the stored output path typed over") << "load output" << true;
  QTest::newRow("a load that fails leaves the mark") << "add broken" << true;
}

// Whether the window holds work that Save has not kept: each word of the
// story is one thing the user does, in turn.
void UnsavedWorkTest::theMarkFollowsTheLayout() {
  QFETCH(QString, story);
  QFETCH(bool, unsaved);
  Harness h;
  const QString input = h.File("a.bin", 600);
  const std::string layout = WriteLayout(
      h.dir, "stored.dlf", {h.dir.Path("stored.img"), {{input.toStdString(), "a.bin", 0, 0, 1}}});
  const std::string broken = h.dir.Write("broken.dlf", 10);
  // Kept outside the loop, because "back" needs the text that an earlier "output" step replaced.
  QString output;
  // The empty story gives no steps at all. A word that matches no branch below is passed over
  // silently, so a new kind of step needs its own branch.
  for (const QString& step : story.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    if (step == "add") {
      h.PickInput(input);
      h.AddAt(0, 0, 1);
    } else if (step == "remove") {
      // Both the file that "add" places and the one in the stored layout start at row 1, so
      // "remove" works after either.
      h.ClickRow(1);
      QTest::mouseClick(h.window.cmbRem, Qt::LeftButton);
    } else if (step == "output") {
      output = h.window.txtFile->text();
      Harness::Type(h.window.txtFile, Q(h.dir.Path("other.img")));
    } else if (step == "back") {
      Harness::Type(h.window.txtFile, output);
    } else if (step == "save") {
      // The picker opens while the click is being handled, so its answer must be in place before
      // the click.
      h.dialogs.Pick({Q(h.dir.Path("saved.dlf")), QStringLiteral("saved.dlf")});
      QTest::mouseClick(h.window.cmbSave, Qt::LeftButton);
    } else if (step == "load" || step == "broken") {
      const std::string file = step == "load" ? layout : broken;
      h.dialogs.Pick({Q(file), QFileInfo(Q(file)).fileName()});
      QTest::mouseClick(h.window.cmbLoad, Qt::LeftButton);
    }
  }

  QCOMPARE(h.window.HasUnsavedChanges(), unsaved);
  // The title is the same in both states: unsaved work is not shown there.
  QCOMPARE(h.window.windowTitle(), QStringLiteral("Sectorsmith"));
  // Closing asks exactly when there is something to lose.
  h.dialogs.AnswerUnsaved(UnsavedAnswer::Cancel);
  // Load asks too when there is work to lose, so a story may already have raised questions. Only
  // the one that closing adds is counted from here.
  const int asked = h.dialogs.UnsavedQuestions;
  Close(h.window, Closing::TitleBar);
  QCOMPARE(h.dialogs.UnsavedQuestions, asked + (unsaved ? 1 : 0));
  // With Cancel as the answer, a window with unsaved work stays open, while one with nothing to
  // lose closes without asking.
  QCOMPARE(h.window.isVisible(), unsaved);
}

// Three ways of closing times three answers give nine rows, and two more cover a Save that does
// not succeed. The enums travel as int, a type the test table already knows.
void UnsavedWorkTest::closingAsksAndDoesAsAnswered_data() {
  QTest::addColumn<int>("how");
  QTest::addColumn<int>("answer");
  QTest::addColumn<QString>("saveTo");  // the Save picker's answer; empty: cancelled
  QTest::addColumn<bool>("closed");
  const int save = int(UnsavedAnswer::Save), discard = int(UnsavedAnswer::Discard),
            cancel = int(UnsavedAnswer::Cancel);
  // std::pair deduces const char* for each name whatever its length, so the three pairs have one
  // type and can form a list.
  for (const auto& [name, how] :
       {std::pair{"title bar", Closing::TitleBar}, std::pair{"Ctrl+Q", Closing::CtrlQ},
        std::pair{"quit", Closing::Quit}}) {
    // The structured binding is copied into a capture of its own, since C++17 cannot capture it
    // directly. The return type is spelled out so that the values streamed in reach the row
    // itself.
    const auto row = [name = name](const char* what) -> QTestData& {
      return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(name, what)));
    };
    row("Save") << int(how) << save << "kept.dlf" << true;
    row("Discard") << int(how) << discard << "" << true;
    row("Cancel") << int(how) << cancel << "" << false;
  }
  QTest::newRow("Save, and the picker cancelled") << int(Closing::TitleBar) << save << "" << false;
  // The folder is never made, so the picker gives a path but writing to it fails. The window must
  // then stay open, as closing would lose the work.
  QTest::newRow("Save, and the layout file cannot be written")
      << int(Closing::CtrlQ) << save << "no such folder/kept.dlf" << false;
}

void UnsavedWorkTest::closingAsksAndDoesAsAnswered() {
  QFETCH(int, how);
  QFETCH(int, answer);
  QFETCH(QString, saveTo);
  QFETCH(bool, closed);
  Working h;
  const Layout before = h.window.CurrentLayout();
  const QString output = h.window.txtFile->text();
  const int steps = h.window.UndoSteps().count();
  h.dialogs.AnswerUnsaved(UnsavedAnswer(answer));
  // With no file to save to, the target is a name that nothing writes, so the check that it does
  // not exist still holds.
  const std::string target = h.dir.Path(saveTo.isEmpty() ? "never.dlf" : saveTo.toStdString());
  if (!saveTo.isEmpty()) h.dialogs.Pick({Q(target), QFileInfo(Q(target)).fileName()});
  // Counted after the setup, so that only pickers opened by closing make a difference below.
  const size_t pickers = h.dialogs.Requests.size();

  Close(h.window, Closing(how));

  // Exactly one: a route that passes through more than one close request must not ask again.
  QCOMPARE(h.dialogs.UnsavedQuestions, 1);
  QCOMPARE(h.window.isVisible(), !closed);
  // Discard also closes the window but writes nothing, so a file is expected only where Save was
  // answered and the window closed.
  const bool saved = UnsavedAnswer(answer) == UnsavedAnswer::Save && closed;
  QCOMPARE(std::filesystem::exists(target), saved);
  if (UnsavedAnswer(answer) == UnsavedAnswer::Save) {
    // Save's own steps: its picker, and its report.
    QCOMPARE(h.dialogs.Requests.size(), pickers + 1);
    QCOMPARE(h.dialogs.Requests.back().Form, FileForm::Save);
    if (saved) {
      QCOMPARE(h.dialogs.Messages.back().Text, std::string(kSavedText));
      // The file is read back from disk into a fresh layout, which shows that what was written is
      // enough to restore the work, output path included. Entries are numbered from 1.
      Layout reloaded;
      const LoadOutcome outcome = LoadLayout(target, reloaded);
      QVERIFY(outcome.Loaded);
      QCOMPARE(Q(outcome.OutputPath), output);
      QCOMPARE(reloaded.FileCount(), 1);
      QCOMPARE(reloaded.Entry(1), before.Entry(1));
    } else if (!saveTo.isEmpty()) {
      // A failed write gives one critical message and no report of success. A cancelled picker
      // reaches neither branch.
      QCOMPARE(h.dialogs.Messages.size(), size_t{1});
      QCOMPARE(h.dialogs.Messages.back().Icon, MessageIcon::Critical);
    }
  } else {
    QCOMPARE(h.dialogs.Requests.size(), pickers);
  }
  if (!closed) {
    // Everything as it was, the unsaved mark and the way back included.
    QVERIFY(h.window.CurrentLayout() == before);
    QCOMPARE(h.window.txtFile->text(), output);
    QCOMPARE(h.window.UndoSteps().count(), steps);
    QVERIFY(h.window.HasUnsavedChanges());
  }
}

// The same five cases run for the Load button and for a dropped file, ten rows in all.
void UnsavedWorkTest::loadAndADropAskFirst_data() {
  QTest::addColumn<QString>("via");  // "button" or "drop"
  QTest::addColumn<bool>("unsavedWork");
  QTest::addColumn<int>("answer");
  QTest::addColumn<QString>("saveTo");  // the Save picker's answer; empty: cancelled
  QTest::addColumn<bool>("loaded");
  const int save = int(UnsavedAnswer::Save), discard = int(UnsavedAnswer::Discard),
            cancel = int(UnsavedAnswer::Cancel);
  for (const char* via : {"button", "drop"}) {
    const auto row = [via](const char* what) -> QTestData& {
      return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(via, what)));
    };
    // The answer is Cancel on purpose: a question asked here without need would stop the load, and
    // the row would fail.
    row("nothing unsaved") << via << false << cancel << "" << true;
    row("Save") << via << true << save << "kept.dlf" << true;
    row("Save, and the picker cancelled") << via << true << save << "" << false;
    row("Discard") << via << true << discard << "" << true;
    row("Cancel") << via << true << cancel << "" << false;
  }
}

void UnsavedWorkTest::loadAndADropAskFirst() {
  QFETCH(QString, via);
  QFETCH(bool, unsavedWork);
  QFETCH(int, answer);
  QFETCH(QString, saveTo);
  QFETCH(bool, loaded);
  Working h;
  const std::string other = h.dir.Write("other.bin", 1300);
  const std::string file =
      WriteLayout(h.dir, "other.dlf", {"/images/other.img", {{other, "other.bin", 1, 2, 3}}});
  if (!unsavedWork) {
    // Saving is what clears the mark, and it opens a picker of its own. That is why the picker
    // count is taken further down.
    h.dialogs.Pick({Q(h.dir.Path("before.dlf")), QStringLiteral("before.dlf")});
    QTest::mouseClick(h.window.cmbSave, Qt::LeftButton);
    QVERIFY(!h.window.HasUnsavedChanges());
  }
  const Layout before = h.window.CurrentLayout();
  const QString output = h.window.txtFile->text();
  h.dialogs.Messages.clear();
  h.dialogs.AnswerUnsaved(UnsavedAnswer(answer));
  const std::string target = h.dir.Path(saveTo.isEmpty() ? "never.dlf" : saveTo.toStdString());
  const bool saving = unsavedWork && UnsavedAnswer(answer) == UnsavedAnswer::Save;
  // Answers are used up in the order they are given. Without this one, Save's picker would take
  // the answer meant for Load's.
  if (saving && saveTo.isEmpty()) h.dialogs.Cancel();
  if (saving && !saveTo.isEmpty()) h.dialogs.Pick({Q(target), QFileInfo(Q(target)).fileName()});
  const size_t pickers = h.dialogs.Requests.size();

  if (via == "drop") {
    Drop(h.window, Q(file));
  } else {
    // Load's own picker comes after the question and a Save it asks for.
    h.dialogs.Pick({Q(file), QStringLiteral("other.dlf")});
    QTest::mouseClick(h.window.cmbLoad, Qt::LeftButton);
  }

  QCOMPARE(h.dialogs.UnsavedQuestions, unsavedWork ? 1 : 0);
  QVERIFY(h.window.isVisible());
  const bool asksForTheFile = via == "button" && loaded;
  // A drop brings its path along, so only the button opens a picker for the file. Save to kept.dlf
  // and then Load makes two new requests, the same by drop makes one, and Load answered with
  // Cancel makes none.
  QCOMPARE(h.dialogs.Requests.size(), pickers + (saving ? 1 : 0) + (asksForTheFile ? 1 : 0));
  QCOMPARE(std::filesystem::exists(target), saving && !saveTo.isEmpty());
  if (loaded) {
    QCOMPARE(h.window.txtFile->text(), QStringLiteral("/images/other.img"));
    QCOMPARE(h.window.CurrentLayout().FileCount(), 1);
    QCOMPARE(Q(h.window.CurrentLayout().Entry(1).Path()), Q(other));
    QVERIFY(!h.window.HasUnsavedChanges());
  } else {
    QVERIFY(h.window.CurrentLayout() == before);
    QCOMPARE(h.window.txtFile->text(), output);
    // Every row that ends without a load began with unsaved work, so the mark must still be on.
    QVERIFY(h.window.HasUnsavedChanges());
  }
  if (saving && !saveTo.isEmpty()) {
    // The work went into its file before the other layout replaced it.
    Layout kept;
    QVERIFY(LoadLayout(target, kept).Loaded);
    QCOMPARE(kept.Entry(1), before.Entry(1));
  }
}

// Each row uses either a key or a button, and 0 stands for the one not used. Enter must pick the
// answer that loses nothing: Save in one box, No in the other.
void UnsavedWorkTest::theQuestionsAsTheUserSeesThem_data() {
  QTest::addColumn<QString>("question");  // "unsaved" or "replace"
  QTest::addColumn<int>("key");           // pressed in the box; 0: the button below
  QTest::addColumn<int>("button");        // QMessageBox::StandardButton clicked
  QTest::addColumn<QString>("answer");
  QTest::newRow("unsaved: Enter is Save") << "unsaved" << int(Qt::Key_Return) << 0 << "save";
  QTest::newRow("unsaved: Escape is Cancel") << "unsaved" << int(Qt::Key_Escape) << 0 << "cancel";
  QTest::newRow("unsaved: Discard") << "unsaved" << 0 << int(QMessageBox::Discard) << "discard";
  QTest::newRow("unsaved: Cancel") << "unsaved" << 0 << int(QMessageBox::Cancel) << "cancel";
  QTest::newRow("unsaved: Save") << "unsaved" << 0 << int(QMessageBox::Save) << "save";
  QTest::newRow("replace: Enter is No") << "replace" << int(Qt::Key_Return) << 0 << "no";
  QTest::newRow("replace: Escape is No") << "replace" << int(Qt::Key_Escape) << 0 << "no";
  QTest::newRow("replace: Yes") << "replace" << 0 << int(QMessageBox::Yes) << "yes";
}

// The real boxes, over the active window: their texts and buttons, and the
// answer each key or button gives.
void UnsavedWorkTest::theQuestionsAsTheUserSeesThem() {
  QFETCH(QString, question);
  QFETCH(int, key);
  QFETCH(int, button);
  QFETCH(QString, answer);
  // The questions are asked without naming a parent, so a window has to be active for the box to
  // be placed over it.
  QWidget window;
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  TempDir dir;
  // The name holds a tag and an ampersand, which would vanish or change if the box read its text
  // as markup.
  const QString path = Q(dir.Path("a <b> & c.dlf"));
  // The box is open only while the question is being asked, so what it shows is copied here for
  // the checks that follow.
  struct Shown {
    QWidget* Over = nullptr;
    QMessageBox::Icon Icon{};
    QString Title, Text, Informative;
    Qt::TextFormat Format{};
    QList<QMessageBox::StandardButton> Buttons;
    QMessageBox::StandardButton Default{};
  };
  std::optional<Shown> shown;
  // Set up before the question, because asking blocks until the box is closed. The lambda runs
  // inside that wait, first noting what is shown and then giving the answer.
  ModalCloser<QMessageBox> closer([&](QMessageBox* box) {
    // This is the name Qt gives the label with the box's main text. If it is not found, QVERIFY
    // leaves only the lambda, and shown stays empty for the check after the box.
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label != nullptr);
    shown = Shown{box->parentWidget(),
                  box->icon(),
                  box->windowTitle(),
                  label->text(),
                  box->informativeText(),
                  label->textFormat(),
                  {},
                  box->standardButton(box->defaultButton())};
    for (QAbstractButton* each : box->buttons()) shown->Buttons << box->standardButton(each);
    if (key != 0) {
      // The key goes to the box and not to one of its buttons, so the box's own default and escape
      // choices decide the answer.
      QTest::keyClick(box, Qt::Key(key));
    } else {
      QTest::mouseClick(box->button(QMessageBox::StandardButton(button)), Qt::LeftButton);
    }
  });

  QString given;
  QtDialogs dialogs;
  if (question == "unsaved") {
    const UnsavedAnswer asked = dialogs.AskUnsaved();
    given = asked == UnsavedAnswer::Save      ? "save"
            : asked == UnsavedAnswer::Discard ? "discard"
                                              : "cancel";
  } else {
    given = dialogs.AskReplace(path) ? "yes" : "no";
  }

  QCOMPARE(closer.Others, 0);
  QVERIFY(shown.has_value());
  QCOMPARE(given, answer);
  QCOMPARE(shown->Over, &window);
  QCOMPARE(shown->Icon, QMessageBox::Warning);
  QCOMPARE(shown->Format, Qt::PlainText);
  if (question == "unsaved") {
    QCOMPARE(shown->Title, QStringLiteral("Sectorsmith"));
    QCOMPARE(shown->Text, QStringLiteral("The layout has changes that are not saved."));
    QCOMPARE(shown->Informative,
             QStringLiteral("Save them in a layout file first? Without saving, they are lost."));
    QCOMPARE(shown->Buttons.size(), 3);
    // Looked up one by one, because the order of the buttons depends on the platform's style.
    for (QMessageBox::StandardButton each :
         {QMessageBox::Save, QMessageBox::Discard, QMessageBox::Cancel}) {
      QVERIFY(shown->Buttons.contains(each));
    }
    QCOMPARE(shown->Default, QMessageBox::Save);
  } else {
    QCOMPARE(shown->Title, QStringLiteral("Save"));
    // Path("") ends with a separator, and chopped(1) takes it off, so a folder "/tmp/x/" is
    // expected as "/tmp/x" in the message.
    QCOMPARE(
        shown->Text,
        QStringLiteral("\"a <b> & c.dlf\" already exists in %1.").arg(Q(dir.Path("")).chopped(1)));
    QCOMPARE(shown->Informative, QStringLiteral("Do you want to replace it with this layout?"));
    QCOMPARE(shown->Buttons.size(), 2);
    QVERIFY(shown->Buttons.contains(QMessageBox::Yes));
    QVERIFY(shown->Buttons.contains(QMessageBox::No));
    QCOMPARE(shown->Default, QMessageBox::No);
  }
}

}  // namespace sectorsmith

// The class is declared in a .cpp file, so the code moc makes for its slots has to be included at
// the end of this same file.
QTEST_MAIN(sectorsmith::UnsavedWorkTest)
#include "unsaved_work_test.moc"
