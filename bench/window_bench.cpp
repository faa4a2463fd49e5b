// The window's benchmarks, on Qt's offscreen platform: opening the window
// and loading a layout through it, each until the screen shows the result.
//
// The window's opening is held against window-controls, the same Qt
// controls built plainly: within 1.3. window-open, against an empty widget,
// is there to show what opening any window costs, and has no target.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWidget>
#include <cstdlib>
#include <deque>
#include <memory>

#include "bench_files.h"
#include "files/store/layout_file.h"
#include "layout/geometry.h"
#include "ratio_report.h"
#include "window/dialogs/dialogs.h"
#include "window/form/frm_main.h"
#include "window/map/sector_map_model.h"

namespace sectorsmith {
namespace {

// Answers every open picker with the next queued path; reports are kept
// so that a benchmark can tell a failed load from a good one.
class ScriptedDialogs final : public Dialogs {
 public:
  void Pick(const std::string& path) {
    answers_.push_back({QString::fromStdString(path), QString::fromStdString(path)});
  }
  std::optional<PickedFile> ShowOpen(const QString&, const QString&) override { return Next(); }
  std::optional<PickedFile> ShowSave(const QString&, const QString&) override { return Next(); }
  // Each load replaces the one before, which is saved as it was loaded.
  UnsavedAnswer AskUnsaved() override { return UnsavedAnswer::Discard; }
  bool AskReplace(const QString&) override { return true; }
  bool AskWriteDisk(const QString&) override { return false; }
  DamageAnswer AskDamage(const QString&, bool) override { return DamageAnswer::CreateAnyway; }
  // The layouts timed place every record: these are never asked.
  HeldAnswer ShowHeld(const QString&, const QList<HeldLine>&) override { return {}; }
  std::optional<QString> ShowFolder(const QString&) override { return std::nullopt; }
  std::optional<QList<int>> ChooseMatches(const QString&, const QString&,
                                          const QList<FoundMatch>&) override {
    return std::nullopt;
  }
  bool AskCreateWithHeld(const QString&) override { return false; }
  std::optional<DiskFormat> ChooseFormat(const DiskFormat&) override { return std::nullopt; }
  QStringList ShowPutFiles(const QString&) override { return {}; }
  std::optional<QString> ShowPutFolder(const QString&) override { return std::nullopt; }
  std::optional<QString> ChooseTargetFolder(const QStringList&, const QString&) override {
    return std::nullopt;
  }
  void ShowMessage(const Message& message) override { Messages.push_back(message); }

  std::vector<Message> Messages;

 private:
  std::optional<PickedFile> Next() {
    if (answers_.empty()) return std::nullopt;
    PickedFile next = answers_.front();
    answers_.pop_front();
    return next;
  }
  std::deque<PickedFile> answers_;
};

// Notes when `widget` is painted. Its children are painted in the same
// pass of the backing store, before control returns to the event loop.
class PaintWatch final : public QObject {
 public:
  explicit PaintWatch(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }

  // Runs the event loop until the next paint of the widget has happened.
  void Wait() {
    painted_ = false;
    while (!painted_) QCoreApplication::processEvents();
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (object == widget_ && event->type() == QEvent::Paint) painted_ = true;
    return false;
  }

 private:
  QWidget* widget_;
  bool painted_ = false;
};

// A window shown and painted, to be closed once the clock has stopped.
struct OpenWindow {
  explicit OpenWindow(std::unique_ptr<QWidget> widget) : Widget(std::move(widget)) {}
  OpenWindow(OpenWindow&&) = default;
  ~OpenWindow() {
    if (!Widget) return;
    Widget.reset();
    QCoreApplication::processEvents();  // what closing leaves for later
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  std::unique_ptr<QWidget> Widget;
};

// Shows what `make` builds and waits for its first paint.
template <typename Make>
auto OpenUntilPainted(Make make) {
  return [make] {
    OpenWindow open{make()};
    PaintWatch watch(open.Widget.get());
    open.Widget->show();
    watch.Wait();
    return open;
  };
}

auto OpenOurs(ScriptedDialogs& dialogs) {
  return OpenUntilPainted([&] { return std::make_unique<frmMain>(dialogs); });
}

// An empty window of the same size, shown the same way: what opening a
// window costs at the least. For information only: no set of controls
// comes near it, so it sets no target.
void WindowOpen(benchmark::State& state) {
  ScriptedDialogs dialogs;
  const QSize size = frmMain(dialogs).size();
  Compare(state, OpenOurs(dialogs), OpenUntilPainted([size] {
            auto widget = std::make_unique<QWidget>();
            widget->setFixedSize(size);
            return widget;
          }));
}

// The same kinds of control as the window's, at the same places, with the
// same font, texts, lists and map, built plainly: what Qt itself costs for
// what the window shows, without the window's own set-up and handlers. The
// window opens within 1.3 of it.
void AddPlainCopies(const QWidget& shape, QWidget& copy, SectorMapModel& map) {
  for (QWidget* control : shape.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    QWidget* made = nullptr;
    if (auto* frame = qobject_cast<QGroupBox*>(control)) {
      auto* plain = new QGroupBox(frame->title(), &copy);
      AddPlainCopies(*frame, *plain, map);  // a frame's children are the window's own
      made = plain;
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
      made = new QLabel(label->text(), &copy);
      made->setEnabled(label->isEnabled());
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
      made = new QPushButton(button->text(), &copy);
    } else if (qobject_cast<QLineEdit*>(control) != nullptr) {
      made = new QLineEdit(&copy);
    } else if (auto* list = qobject_cast<QComboBox*>(control)) {
      auto* plain = new QComboBox(&copy);
      QStringList items;
      for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
      plain->addItems(items);
      made = plain;
    } else if (auto* view = qobject_cast<QTreeView*>(control)) {
      auto* plain = new QTreeView(&copy);
      plain->setModel(&map);
      plain->setRootIsDecorated(false);
      plain->setUniformRowHeights(true);
      for (int column = 0; column < map.columnCount({}); ++column) {
        plain->setColumnWidth(column, view->columnWidth(column));
      }
      made = plain;
    } else if (qobject_cast<QProgressBar*>(control) != nullptr) {
      auto* plain = new QProgressBar(&copy);
      plain->setTextVisible(false);
      made = plain;
    }
    if (made != nullptr) made->setGeometry(control->geometry());
  }
}

void WindowControls(benchmark::State& state) {
  ScriptedDialogs dialogs;
  const frmMain shape(dialogs);
  Layout layout;
  SectorMapModel map(layout);
  Compare(state, OpenOurs(dialogs), OpenUntilPainted([&] {
            auto copy = std::make_unique<QWidget>();
            copy->setFixedSize(shape.size());
            copy->setFont(shape.font());
            AddPlainCopies(shape, *copy, map);
            return copy;
          }));
}

// Load pressed in a shown window, until the map shows the loaded layout,
// against the core's Load of the same file.
void WindowLoad(benchmark::State& state) {
  const std::string& source = SavedLayout(kSectorsOnDisk);
  ScriptedDialogs dialogs;
  frmMain window(dialogs);
  PaintWatch shown(&window);
  window.show();
  shown.Wait();
  PaintWatch map(window.lstFiles->viewport());
  Layout layout;
  Compare(
      state,
      [&] {
        dialogs.Pick(source);
        window.cmbLoad->click();
        map.Wait();
      },
      [&] {
        const LoadOutcome outcome = LoadLayout(source, layout);
        if (!outcome.Loaded || !outcome.Reports.empty()) state.SkipWithError("load failed");
      });
  if (!dialogs.Messages.empty() || window.CurrentLayout().FileCount() != kSectorsOnDisk) {
    state.SkipWithError("load failed");
  }
}

// Information: the window against an empty one.
BENCHMARK(WindowOpen)->Name("window-open")->Unit(benchmark::kMillisecond);
// The window against Qt's own cost for the same controls: within 1.3.
BENCHMARK(WindowControls)->Name("window-controls")->Unit(benchmark::kMillisecond);
BENCHMARK(WindowLoad)->Name("window-load")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sectorsmith

int main(int argc, char** argv) {
  // Painted into memory: the benchmarks need no display, and a real one
  // would add its own costs to both sides.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The window remembers its pickers' folders; the user's own stay as they were.
  const QTemporaryDir settings;
  ::setenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit().constData(), 1);
  QApplication application(argc, argv);
  // As the program does: its windows then show the one icon read here.
  QApplication::setWindowIcon(sectorsmith::ProgramIcon());
  return sectorsmith::RunBenchmarksWithRatios(argc, argv);
}
