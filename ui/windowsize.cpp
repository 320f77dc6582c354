#include "ui/windowsize.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace cm::ui {

namespace {
constexpr int kTitleBar = 32;
constexpr int kTaskBar = 48;
}  // namespace

QSize UsableScreenSize(const QWidget* parent) {
  const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
  if (!screen) return QSize(1280, 720);
  const QRect available = screen->availableGeometry();
  // A desktop that reports no task bar (or a virtual display) may still have one.
  const int taskBar = available == screen->geometry() ? kTaskBar : 0;
  return QSize(available.width(), available.height() - kTitleBar - taskBar);
}

void SizeToScreen(QWidget* window, QSize wanted) {
  window->resize(wanted.boundedTo(UsableScreenSize(window->parentWidget())));
}

}  // namespace cm::ui
