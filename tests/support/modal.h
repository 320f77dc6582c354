#pragma once
// Window tests that click a button which opens a modal window: the modal
// loop only returns once the window closes, so the test looks at it from a
// timer and closes it. The timer lives in the call, and whatever modal
// window is up when the time runs out is closed too, so a window that never
// comes (or a message box in its place) fails the test instead of hanging it.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace cm::test {

// Clicks button; when a modal window of type T is up, runs look on it and
// closes it. Returns whether such a window appeared within timeoutMs.
template <typename T>
bool ClickOpensModal(QAbstractButton* button, const std::function<void(T&)>& look, int timeoutMs = 5000) {
  bool seen = false;
  QElapsedTimer elapsed;
  elapsed.start();
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!seen) {
      if (auto* w = qobject_cast<T*>(modal)) {
        seen = true;
        look(*w);
        if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        else w->close();
        return;
      }
    }
    if (elapsed.elapsed() > timeoutMs && modal) {
      if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
      else modal->close();
    }
  });
  timer.start();
  QTest::mouseClick(button, Qt::LeftButton);
  timer.stop();
  return seen;
}

// For a click that opens a modal window whose test goes on inside it:
// call right before the click. When a window of type T comes up, act runs
// on it, and the window is closed afterwards unless act closed it. If none
// comes within timeoutMs, whatever modal window is up is closed so the
// click returns and the test fails on *seen instead of hanging. *seen must
// outlive the click.
template <typename T>
void WhenModal(std::function<void(T*)> act, bool* seen, int timeoutMs = 5000) {
  struct Poll {
    std::function<void(T*)> act;
    bool* seen;
    QElapsedTimer elapsed;
    int timeoutMs;
    static void Run(const std::shared_ptr<Poll>& p) {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* w = qobject_cast<T*>(modal)) {
        *p->seen = true;
        p->act(w);
        if (w->isVisible()) w->reject();
        return;
      }
      if (p->elapsed.elapsed() > p->timeoutMs) {
        if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
        else if (modal) modal->close();
        return;
      }
      QTimer::singleShot(20, [p] { Run(p); });
    }
  };
  *seen = false;
  auto p = std::make_shared<Poll>(Poll{std::move(act), seen, {}, timeoutMs});
  p->elapsed.start();
  QTimer::singleShot(0, [p] { Poll::Run(p); });
}

}  // namespace cm::test
