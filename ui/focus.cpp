/*
 * Two event filters steer focus and activation. GiveFocus focuses at once and, when the window is
 * inactive, leaves a named helper child on that window which focuses the target again on the next
 * activation; ReturnActivationToParents watches every object's Hide event application-wide and
 * reactivates the parent window of a dialog that closes.
 */
#include "ui/focus.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace cm::ui {

namespace {

// Lives on the window until its next activation, then focuses its target
// and goes. A later GiveFocus on the same window replaces it.
class FocusOnActivation : public QObject {
 public:
  FocusOnActivation(QWidget* window, QWidget* target) : QObject(window), m_target(target) {
    // GiveFocus finds and deletes an earlier helper by this name, so at most one waits on each
    // window.
    setObjectName(QStringLiteral("focusOnActivation"));
    window->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::WindowActivate) {
      if (m_target && m_target->isEnabled() && m_target->isVisible()) m_target->setFocus(Qt::OtherFocusReason);
      // deleteLater, not delete, because the object is still running its own filter; returning
      // false lets the activation proceed as usual.
      deleteLater();
    }
    return false;
  }

 private:
  QPointer<QWidget> m_target;
};

class ActivationReturn : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Hide) {
      auto* dialog = qobject_cast<QDialog*>(o);
      QWidget* parent = dialog && dialog->isWindow() ? dialog->parentWidget() : nullptr;
      if (parent && parent->window()->isVisible() && !parent->window()->isActiveWindow())
        parent->window()->activateWindow();
    }
    return false;
  }
};

}  // namespace

void ReturnActivationToParents(QApplication& app) { app.installEventFilter(new ActivationReturn(&app)); }

void GiveFocus(QWidget* w) {
  if (!w) return;
  w->setFocus(Qt::OtherFocusReason);
  QWidget* window = w->window();
  for (QObject* old : window->children())
    if (old->objectName() == QLatin1String("focusOnActivation")) delete old;
  if (!window->isActiveWindow()) new FocusOnActivation(window, w);
}

}  // namespace cm::ui
