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

}  // namespace cm::test
