#include "support/window_input.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

namespace tandrel::testing {
namespace {

QWidget* topLevelOf(QWidget* widget) {
  Q_ASSERT(widget);
  return widget->window();
}

// Key codes for a typed character as a keyboard would send them; the text
// carries the character itself, which is what text fields read.
int keyFor(char32_t ch) {
  if (ch >= 'a' && ch <= 'z') return Qt::Key_A + int(ch - 'a');
  if (ch >= 'A' && ch <= 'Z') return Qt::Key_A + int(ch - 'A');
  if (ch >= '0' && ch <= '9') return Qt::Key_0 + int(ch - '0');
  if (ch == '\n' || ch == '\r') return Qt::Key_Return;
  if (ch == '\t') return Qt::Key_Tab;
  if (ch < 0x80) return int(ch);  // Qt's key codes for the other printable ASCII are the character
  return Qt::Key_unknown;
}

void ensureActive(QWidget* top) {
  QWindow* window = windowOf(top);
  if (QGuiApplication::focusWindow() == window) return;
  top->activateWindow();
  window->requestActivate();
  (void)QTest::qWaitForWindowActive(window, 2000);
}

// Hands `event` to the window as the window system's own. Qt passes a wheel
// that a widget leaves unaccepted on to its parents only when it is;
// `sendEvent` would mark it as the program's, so the application's `notify`
// takes it, as Qt's own delivery of a platform event ends up doing.
void deliverAsWindowSystem(QWindow* window, QEvent* event) {
  QSpontaneKeyEvent::setSpontaneous(event);
  QCoreApplication::instance()->notify(window, event);
}

}  // namespace

QWindow* windowOf(QWidget* widget) {
  QWidget* top = topLevelOf(widget);
  if (!top->isVisible()) top->show();
  QWindow* window = top->windowHandle();
  Q_ASSERT(window);
  if (!window->isExposed()) (void)QTest::qWaitForWindowExposed(window, 2000);
  return window;
}

QPoint windowPosition(QWidget* widget, QPoint at) {
  // Where the widget is on screen: the layouts already asked for have run
  // by the time a user aims at it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const QPoint local = at.isNull() ? widget->rect().center() : at;
  QWidget* top = topLevelOf(widget);
  return widget == top ? local : widget->mapTo(top, local);
}

void moveTo(QWindow* window, QPoint position) { QTest::mouseMove(window, position); }

void pressAt(QWindow* window, QPoint position, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  QPointer<QWindow> guard(window);
  moveTo(window, position);
  if (guard) QTest::mousePress(window, button, modifiers, position);
}

void releaseAt(QWindow* window, QPoint position, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  QPointer<QWindow> guard(window);
  moveTo(window, position);
  if (guard) QTest::mouseRelease(window, button, modifiers, position);
}

void clickAt(QWindow* window, QPoint position, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  QPointer<QWindow> guard(window);
  const QPoint global = window->mapToGlobal(position);
  pressAt(window, position, button, modifiers);
  // A press that closed its window (a popup choosing on press) still ends
  // with a release, which a real pointer gives to whatever is under it then.
  if (guard) {
    QTest::mouseRelease(window, button, modifiers, position);
  } else if (QWindow* under = QGuiApplication::topLevelAt(global)) {
    QTest::mouseRelease(under, button, modifiers, under->mapFromGlobal(global));
  }
}

void wheelAt(QWindow* window, QPoint position, QPoint angleDelta) {
  moveTo(window, position);
  QWheelEvent event(QPointF(position), QPointF(window->mapToGlobal(position)), QPoint(), angleDelta, Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  deliverAsWindowSystem(window, &event);
}

void leaveWindow(QWindow* window) {
  QEvent leave(QEvent::Leave);
  deliverAsWindowSystem(window, &leave);
}

void click(QWidget* widget, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint at) {
  QWindow* window = windowOf(widget);
  clickAt(window, windowPosition(widget, at), button, modifiers);
}

void doubleClick(QWidget* widget, Qt::MouseButton button, QPoint at) {
  QWindow* window = windowOf(widget);
  const QPoint position = windowPosition(widget, at);
  QPointer<QWindow> guard(window);
  click(widget, button, {}, at);
  if (guard) QTest::mouseDClick(window, button, {}, position);
}

void hover(QWidget* widget, QPoint at) { moveTo(windowOf(widget), windowPosition(widget, at)); }

void drag(QWidget* from, QPoint fromAt, QWidget* to, QPoint toAt) {
  QWindow* window = windowOf(from);
  const QPoint start = windowPosition(from, fromAt);
  const QPoint end = to ? windowPosition(to, toAt) : windowPosition(from, toAt);
  QWindow* endWindow = to ? windowOf(to) : window;
  pressAt(window, start);
  constexpr int kSteps = 8;
  for (int i = 1; i <= kSteps; ++i) {
    const QPoint step = start + (end - start) * i / kSteps;
    if (endWindow == window) moveTo(window, step);
  }
  if (endWindow != window) moveTo(endWindow, end);
  QTest::mouseRelease(endWindow, Qt::LeftButton, {}, end);
}

void pressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QWidget* top = topLevelOf(widget);
  ensureActive(top);
  if (!widget->hasFocus()) widget->setFocus(Qt::OtherFocusReason);
  pressKey(windowOf(widget), key, modifiers);
}

void pressKey(QWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  // QTest's key table knows no dedicated keys (Save, Back, media keys: the
  // block from Key_Back up) and asserts on them; they carry no text anyway.
  if (key >= Qt::Key_Back && key < Qt::Key_unknown) {
    QPointer<QWindow> target(window);
    QTest::simulateEvent(target.data(), true, key, modifiers, QString(), false);
    if (target) QTest::simulateEvent(target.data(), false, key, modifiers, QString(), false);
    return;
  }
  QTest::keyClick(window, key, modifiers);
}

void pressRepeatedKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QWidget* top = topLevelOf(widget);
  ensureActive(top);
  if (!widget->hasFocus()) widget->setFocus(Qt::OtherFocusReason);
  QPointer<QWindow> window(windowOf(widget));
  const char ascii = QTest::keyToAscii(key);
  const QString text = ascii ? QString(QChar::fromLatin1(ascii)) : QString();
  QTest::simulateEvent(window.data(), true, key, modifiers, text, true);
  if (window) QTest::simulateEvent(window.data(), false, key, modifiers, text, false);
}

void type(QWidget* widget, const QString& text) {
  QWidget* top = topLevelOf(widget);
  ensureActive(top);
  if (!widget->hasFocus()) widget->setFocus(Qt::OtherFocusReason);
  QPointer<QWindow> window(windowOf(widget));
  for (const char32_t ch : text.toUcs4()) {
    if (!window) return;
    const QString chText = QString::fromUcs4(&ch, 1);
    const int key = keyFor(ch);
    const Qt::KeyboardModifiers modifiers =
        (ch >= 'A' && ch <= 'Z') ? Qt::KeyboardModifiers(Qt::ShiftModifier) : Qt::KeyboardModifiers();
    QTest::simulateEvent(window.data(), true, key, modifiers, chText, false);
    if (window) QTest::simulateEvent(window.data(), false, key, modifiers, chText, false);
  }
}

bool dropFiles(QWidget* widget, const QList<QUrl>& urls, QPoint at) {
  QWindow* window = windowOf(widget);
  const QPoint position = windowPosition(widget, at);
  QMimeData data;
  data.setUrls(urls);
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QDragEnterEvent enter(position, actions, &data, Qt::LeftButton, Qt::NoModifier);
  deliverAsWindowSystem(window, &enter);
  if (!enter.isAccepted()) {
    QDragLeaveEvent leave;
    deliverAsWindowSystem(window, &leave);
    return false;
  }
  QDragMoveEvent move(position, actions, &data, Qt::LeftButton, Qt::NoModifier);
  deliverAsWindowSystem(window, &move);
  QDropEvent drop(QPointF(position), actions, &data, Qt::LeftButton, Qt::NoModifier);
  deliverAsWindowSystem(window, &drop);
  return drop.isAccepted();
}

}  // namespace tandrel::testing
