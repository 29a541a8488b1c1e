/*
 * Shows a failure as an alert, as a line of text or as a toast, and turns a caught exception into
 * the text for them. The two widgets start hidden, so a form can hold them from the start without
 * giving up room, and showFailure and clear switch them on and off.
 */
#include "tandrel_studio/accounts/failure_display.h"

#include "components/ui/glyph_icon.h"
#include "components/ui/page_views.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/toast.h"
#include "core/errors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tandrel::studio {

FormFailureAlert::FormFailureAlert(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("FormFailureAlert"));
  layout_->setContentsMargins(0, 0, 0, 0);
  hide();
}

void FormFailureAlert::showFailure(const QString& text) {
  // The kit's alert takes its text once; a fresh one keeps its layout.
  auto* fresh = new Alert(Alert::Variant::destructive, text);
  fresh->fillWidth();
  if (alert_) {
    // replaceWidget returns the old alert's layout item, which the caller must delete; the alert
    // widget itself is disposed of separately.
    delete layout_->replaceWidget(alert_, fresh);
    alert_->deleteLater();
  } else {
    layout_->addWidget(fresh);
  }
  alert_ = fresh;
  show();
}

void FormFailureAlert::clear() {
  if (alert_) {
    layout_->removeWidget(alert_);
    alert_->deleteLater();
    // Makes text() empty and lets the next showFailure add an alert instead of replacing one about
    // to be deleted.
    alert_ = nullptr;
  }
  hide();
}

QString FormFailureAlert::text() const { return alert_ ? alert_->text() : QString(); }

FormFailureLine::FormFailureLine(QWidget* parent) : QWidget(parent), text_(new QLabel) {
  setObjectName(QStringLiteral("FormFailureLine"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 4, 0, 0);
  row->setSpacing(8);
  auto* icon = new GlyphView(icons::kCircleAlert, 16);
  icon->setColor(color(colors::kDestructive));
  row->addWidget(icon, 0, Qt::AlignTop);
  text_->setProperty("role", "error");
  text_->setWordWrap(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addWidget(text_, 1);
  hide();
}

void FormFailureLine::showFailure(const QString& text) {
  text_->setText(text);
  show();
}

void FormFailureLine::clear() {
  text_->clear();
  hide();
}

// isHidden() reflects this widget's own hide and show, so the text can be read even while the
// window around it is not on screen.
QString FormFailureLine::text() const { return isHidden() ? QString() : text_->text(); }

void showFailureToast(QWidget* view, const QString& title, const QString& text) {
  // Without a toast host for the view, nothing is shown.
  if (auto* host = ToastHost::of(view)) host->showToast({ToastVariant::destructive, title, text});
}

QString failureText(const std::exception_ptr& failure) { return QString::fromStdString(failureTextForm(failure)); }

// The layout makes `body` the parent of both alert and form. `body` has no parent itself, so the
// caller has to place it.
AlertedFormBody alertOverForm(QWidget* form) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* alert = new FormFailureAlert;
  column->addWidget(alert);
  column->addWidget(form);
  return {body, alert};
}

}  // namespace tandrel::studio
