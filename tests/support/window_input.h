#pragma once

// Input as the window system delivers it. Every event goes to the top-level
// QWindow under the pointer (or holding the keyboard focus) at a position in
// that window, so it passes through QGuiApplication and QWidgetWindow exactly
// as a real press does: application event filters see the window-level copy
// first, Qt resolves the widget under the pointer, grabs and popups apply.
// Tests that click, drag or type use these; handing an event straight to a
// widget skips that stage and proves nothing about a click.

#include <QList>
#include <QPoint>
#include <QUrl>
#include <QString>
#include <Qt>

class QWidget;
class QWindow;

namespace tandrel::testing {

// The window that shows `widget` (its top-level's native window), shown and
// exposed first if it is not yet.
QWindow* windowOf(QWidget* widget);

// A position of `widget` (its centre when `at` is null) in the coordinates
// of the window that shows it.
QPoint windowPosition(QWidget* widget, QPoint at = {});

// Low-level steps, at a position in `window`. `pressAt` and `releaseAt`
// move the pointer there first, as a real pointer does.
void moveTo(QWindow* window, QPoint position);
void pressAt(QWindow* window, QPoint position, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers modifiers = {});
void releaseAt(QWindow* window, QPoint position, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = {});
void clickAt(QWindow* window, QPoint position, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers modifiers = {});
void wheelAt(QWindow* window, QPoint position, QPoint angleDelta);
// The pointer leaves the window: the window gets the leave the window system
// sends, and hands it on to the widgets the pointer was over. (A move back
// to the very position it left from is dropped, as Qt drops any move that
// does not move.)
void leaveWindow(QWindow* window);

// Click this widget: a move, a press and a release at its centre (or at
// `at`, in the widget's coordinates). The release goes to the window that
// had the press even when the press closed or deleted the widget.
void click(QWidget* widget, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {},
           QPoint at = {});
void doubleClick(QWidget* widget, Qt::MouseButton button = Qt::LeftButton, QPoint at = {});
void hover(QWidget* widget, QPoint at = {});
// Press on one widget, move in steps and release on another (or on a point of
// the same window when `to` is null and `toAt` is given in `from`'s coordinates).
void drag(QWidget* from, QPoint fromAt, QWidget* to, QPoint toAt);

// Press this key in that widget: the widget takes the focus (its window made
// active), then the key goes to its window, which hands it to the focus.
void pressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {});
// The same for the window's current focus (no widget given focus first).
void pressKey(QWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {});
// A key held down in that widget: the auto-repeated press the window system
// sends while the key stays down (the first press is not sent), then the
// release.
void pressRepeatedKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = {});
// Types the text into the widget, one key event per character.
void type(QWidget* widget, const QString& text);

// Files dragged in from the desktop over `widget` (at `at`, its centre by
// default) and dropped there: the enter, a move and the drop, handed to the
// window as the window system hands them over, so the window finds the
// widget that takes them. Whether the drop was accepted.
bool dropFiles(QWidget* widget, const QList<QUrl>& urls, QPoint at = {});

}  // namespace tandrel::testing
