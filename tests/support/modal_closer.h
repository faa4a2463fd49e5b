#pragma once

// Answers a real modal box or dialog that the code under test runs, so a
// test of the real dialogs never waits on the user.

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

namespace sectorsmith {

// Answers the modal box of kind `Box` that the code under test runs, once
// it runs, with `answer`. Any other box that comes up (a question) is
// counted and closed, and so is the answered box if it stays after its
// answer, so a test can fail but never hang.
template <typename Box>
class ModalCloser {
 public:
  explicit ModalCloser(std::function<void(Box*)> answer) : answer_(std::move(answer)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
  }

  int Others = 0;

 private:
  void Tick() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    auto* box = qobject_cast<Box*>(modal);
    if (box != nullptr && state_ == State::Waiting) {
      state_ = State::Scheduled;
      // Queued, so that a box the answer raises finds this timer free to fire.
      QMetaObject::invokeMethod(
          box,
          [this, box] {
            state_ = State::Answered;
            answer_(box);
          },
          Qt::QueuedConnection);
      return;
    }
    if (box == nullptr) ++Others;
    if (box == nullptr || state_ == State::Answered) static_cast<QDialog*>(modal)->reject();
  }

  enum class State { Waiting, Scheduled, Answered };
  std::function<void(Box*)> answer_;
  State state_ = State::Waiting;
  QTimer timer_;
};

}  // namespace sectorsmith
