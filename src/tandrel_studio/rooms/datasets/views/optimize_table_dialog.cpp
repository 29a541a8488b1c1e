/*
 * Builds the options dialog for one table and runs the optimisation it asks for. The form is
 * generated from the option list; a press turns its values into a config, and a value that cannot
 * be read leaves the dialog open for another try. Once a config exists the dialog is finished
 * before the request is sent, so from then on the outcome reaches the user through toasts on the
 * calling view, and the caller through a callback. Widgets are held through guarded pointers,
 * because the answer can arrive after they are gone.
 */
#include "tandrel_studio/rooms/datasets/views/optimize_table_dialog.h"

#include "components/ui/dialog.h"
#include "components/ui/flow_layout.h"
#include "components/ui/form.h"
#include "components/ui/searchable_select.h"
#include "components/ui/spinner.h"
#include "components/ui/toast.h"
#include "tandrel/client/room_client.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/rooms/datasets/optimize_options.h"
#include "tandrel_studio/rooms/datasets/views/json_dialog.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// A view without a toast host gets no toast, and the call does nothing.
void showOptimizeToast(QWidget* view, ToastVariant variant, const QString& title, const QString& text) {
  if (auto* host = ToastHost::of(view)) host->showToast({variant, title, text});
}

// The layout does not follow the option order strictly: checkboxes share one wrapping row at the
// top, choices come below it in list order, and text fields are held back until the loop ends.
// Options listed as text, checkbox, choice therefore appear as checkbox, choice, text.
QWidget* optimizeOptionsForm() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 8, 0);
  column->setSpacing(12);
  auto* checks = new QWidget;
  auto* flow = new FlowLayout(16, 8, checks);
  flow->setContentsMargins(0, 0, 0, 0);
  column->addWidget(checks);
  std::vector<QWidget*> texts;
  for (const auto& option : optimizeOptions()) {
    const QString key = QString::fromLatin1(option.key);
    switch (option.kind) {
      case OptimizeOptionKind::checkbox: flow->addWidget(new CheckboxFormField(key, key)); break;
      case OptimizeOptionKind::choice: {
        std::vector<SelectOption> choices;
        for (const QString& mode : compactionModes()) choices.push_back({mode, mode});
        column->addWidget(new RadioGroupFormField(key, key, std::move(choices)));
        break;
      }
      // Any kind other than checkbox or choice becomes a text field, so a newly added kind lands
      // here until it gets its own case.
      default: texts.push_back(new TextFormField(key, key)); break;
    }
  }
  for (QWidget* text : texts) column->addWidget(text);
  column->addStretch();
  return content;
}

// The button's busy look while the options are read.
void setOptimizeBusy(QPushButton* button, Spinner* spinner, bool busy) {
  // The disabled state is more than looks: startOptimize reads it to turn away a second press.
  button->setEnabled(!busy);
  button->setText(busy ? QStringLiteral("Optimizing") : QStringLiteral("Optimize"));
  spinner->setVisible(busy);
}

void startOptimize(QPointer<QWidget> context, QPointer<Dialog> dialog, QPointer<Form> form,
                   QPointer<QPushButton> button, QPointer<Spinner> spinner, RoomClient& room, DatasetBranchRef at,
                   std::string table, std::function<void()> onOptimized) {
  // A guarded pointer turns null when its widget is destroyed, so one test covers a closed dialog
  // as well as a press during a running one.
  if (!context || !dialog || !form || !button || !spinner || !button->isEnabled()) return;
  setOptimizeBusy(button, spinner, true);
  DatasetOptimizeConfig config;
  try {
    config = readOptimizeConfig(form->value());
  } catch (const std::exception&) {
    // The dialog is still open here, so the toast goes to it rather than to the view, and the
    // button is made usable again for a corrected attempt.
    showOptimizeToast(dialog, ToastVariant::destructive, QStringLiteral("Optimize failed"),
                      failureText(std::current_exception()));
    setOptimizeBusy(button, spinner, false);
    return;
  }
  // Copied now because `table` is moved into the request below, while the toasts still need the
  // name.
  const QString name = QString::fromStdString(table);
  showOptimizeToast(context, ToastVariant::primary, QStringLiteral("Optimize started"),
                    "Optimizing " + name + ". This can take a while.");
  // The button stays busy on this path, since the dialog is finished and takes no further press.
  dialog->finish(true);
  // The listener captures nothing of the dialog, just the guarded view, the name and the callback,
  // so it can outlive the dialog.
  room.datasets()
      .optimize(std::move(table), std::move(config), std::move(at))
      .listen([context, name, onOptimized = std::move(onOptimized)](const auto& done) {
        if (done.hasError()) {
          if (context) {
            showOptimizeToast(context, ToastVariant::destructive, QStringLiteral("Optimize failed"),
                              failureText(done.error()));
          } else {
            done.ignore();
          }
          return;
        }
        // Runs before the view is checked, so the caller learns of the success even when no toast
        // can be shown. An empty callback is skipped.
        if (onOptimized) onOptimized();
        if (context) {
          showOptimizeToast(context, ToastVariant::primary, QStringLiteral("Optimize finished"),
                            "Finished optimizing " + name + ".");
        }
      });
}

}  // namespace

async::Future<void> optimizeTable(QWidget* context, RoomClient& room, DatasetBranchRef at, std::string table,
                                  std::function<void()> onOptimized) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("OptimizeTableDialog"));
  dialog->setTitle(QStringLiteral("Optimize Table"));
  dialog->setDescription(QString::fromStdString(table));
  auto* form = new Form;
  form->setContent(optimizeOptionsForm());
  form->setInitialValue(initialOptimizeValues());
  dialog->setBody(new DialogScrollArea(form, QSize(620, 560)));
  dialog->setExtent(620 + 48);
  // The action gets an empty handler because the real one needs the button and its spinner, which
  // exist only after this call; it is connected below.
  auto* button = dialog->addAction(QStringLiteral("Optimize"), "primary", {});
  auto* spinner = new Spinner(14, button);
  auto* inside = new QHBoxLayout(button);
  inside->setContentsMargins(10, 0, 0, 0);
  inside->addWidget(spinner, 0, Qt::AlignLeft | Qt::AlignVCenter);
  inside->addStretch();
  spinner->hide();
  // Reserves room for the longer label plus 2 * (14 + 20) = 68 pixels, 34 on each side, enough for
  // the 14 pixel spinner, so the button need not grow when it turns busy.
  button->setMinimumWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("Optimizing")) + 2 * (14 + 20));
  // `room` is captured by reference and must outlive the dialog; the branch, table and callback
  // are copies, so a press after a failed read starts with the same values.
  QObject::connect(
      button, &QPushButton::clicked, dialog,
      [context = QPointer<QWidget>(context), dialog = QPointer<Dialog>(dialog), form = QPointer<Form>(form),
       button = QPointer<QPushButton>(button), spinner = QPointer<Spinner>(spinner), &room, at, table,
       onOptimized] { startOptimize(context, dialog, form, button, spinner, room, at, table, onOptimized); });
  return dialog->open().then([](const QVariant&) {});
}

}  // namespace tandrel::studio
