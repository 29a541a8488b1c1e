#pragma once

// How the administration pages show a failure: inside an open form, as a
// destructive alert at its top (dialogs) or as a red line with an error icon
// under it (sheets); outside any form, as a destructive toast. Each keeps
// the form's typed values: it only adds the text.

#include <QString>
#include <QWidget>

#include <exception>

class QLabel;
class QVBoxLayout;

namespace tandrel::studio {

class Alert;

// The alert at the top of a dialog's form; hidden until there is a failure.
class FormFailureAlert final : public QWidget {
public:
  explicit FormFailureAlert(QWidget* parent = nullptr);
  void showFailure(const QString& text);
  void clear();
  // The text shown; empty while hidden.
  [[nodiscard]] QString text() const;

private:
  QVBoxLayout* layout_;
  Alert* alert_ = nullptr;
};

// The red line with an error icon under a sheet's form; hidden until there
// is a failure.
class FormFailureLine final : public QWidget {
public:
  explicit FormFailureLine(QWidget* parent = nullptr);
  void showFailure(const QString& text);
  void clear();
  [[nodiscard]] QString text() const;

private:
  QLabel* text_;
};

// A dialog's body: the failure alert over `form`.
struct AlertedFormBody {
  QWidget* body;
  FormFailureAlert* alert;
};
[[nodiscard]] AlertedFormBody alertOverForm(QWidget* form);

// A destructive toast in `view`'s window: `title` over the failure's text.
void showFailureToast(QWidget* view, const QString& title, const QString& text);

// The failure's text form ("HttpException: …", "Exception: …").
[[nodiscard]] QString failureText(const std::exception_ptr& failure);

}  // namespace tandrel::studio
