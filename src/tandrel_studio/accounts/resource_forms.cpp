/*
 * Builds and reads the shared pieces of the resource forms. A parser that throws is wrapped into a
 * field validator, and the same parser later turns the submitted value into a map, so the check
 * and the save agree on what is valid. A long form is put into a scroll area, which is also what
 * the search for the first refused field looks for among the field's parents. The submit lock
 * marks its button with a dynamic property, so the state can be asked of the button without having
 * the lock.
 */
#include "tandrel_studio/accounts/resource_forms.h"

#include "components/forms/controlled_form.h"
#include "components/ui/form.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/studio_fonts.h"
#include "tandrel_studio/accounts/administration_texts.h"
#include "tandrel_studio/accounts/failure_display.h"
#include "tandrel_studio/shell/room_selector.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tandrel::studio {
namespace {

constexpr auto kResourceFormsLocked = "submitLocked";

// Asks for the whole height of its form, so a dialog is only as short as the
// window makes it; below that the form scrolls.
class ResourceFormsScroll final : public QScrollArea {
public:
  [[nodiscard]] QSize sizeHint() const override {
    const QSize content = widget() ? widget()->sizeHint() : QSize();
    return {content.width(), content.height() + 2 * frameWidth()};
  }
  // A short form keeps its own height and a tall one can shrink to 160: content of 100 gives 100,
  // content of 600 gives 160.
  [[nodiscard]] QSize minimumSizeHint() const override { return {0, std::min(sizeHint().height(), 160)}; }
};

}  // namespace

TextFormField* annotationsFormField(const TextMap& annotations, const QString& id) {
  return annotationsFormField(annotations, id,
                              QStringLiteral("Annotations (JSON string map in the format {\"name\":\"value\"})"), true);
}

TextFormField* annotationsFormField(const TextMap& annotations, const QString& id, const QString& label,
                                    bool placeholder) {
  auto* field = new TextFormField(id, label, {}, true);
  field->setValue(prettyAnnotations(annotations.toJson()));
  if (placeholder) field->setPlaceholder(QStringLiteral("{\n  \"key\": \"value\"\n}"));
  QPlainTextEdit* edit = field->textEdit();
  const int line = QFontMetrics(edit->font()).lineSpacing();
  edit->setMinimumHeight(6 * line + 16);
  // The parsed map is thrown away here; what counts is whether parseAnnotations throws.
  field->setValidator(parsingValidator([](const std::string& text) { (void)parseAnnotations(text); }));
  return field;
}

FormField::Validator parsingValidator(std::function<void(const std::string& text)> parse) {
  return [parse = std::move(parse)](const Json& value) -> std::optional<QString> {
    try {
      // A value that is not a text is parsed as an empty text, so the parser decides whether empty
      // input is valid.
      parse(value.is_string() ? value.get<std::string>() : std::string());
    } catch (const std::exception&) {
      return failureText(std::current_exception());
    }
    return std::nullopt;
  };
}

TextMap annotationsFromForm(const Json& values, const QString& id) { return parseAnnotations(formText(values, id)); }

std::string formText(const Json& values, const QString& id) {
  const Json value = valueAtPath(values, id, QStringLiteral("."));
  return value.is_string() ? value.get<std::string>() : std::string();
}

RoomSelectFormField* resourceRoomField(ResourceRoomFieldParams params) {
  RoomSelectFormField::Params field{params.client, params.projectId};
  field.description = params.description;
  field.fixedRoomName = params.fixedRoomName;
  // The name preselects the room while the whole record goes along as the kept room; both come
  // from the same record.
  if (params.recordRoom) {
    field.initialRoomName = QString::fromStdString(params.recordRoom->name);
    field.keptRoom = params.recordRoom;
  }
  field.emptyDescription = params.noRoomsText;
  return new RoomSelectFormField(std::move(field));
}

QWidget* scrollingFormBody(QWidget* body) {
  auto* scroll = new ResourceFormsScroll;
  // The content follows the width of the viewport; with the horizontal bar switched off, anything
  // wider could not be reached.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Room for the scroll bar beside the fields.
  auto* margin = new QWidget;
  auto* layout = new QVBoxLayout(margin);
  layout->setContentsMargins(0, 0, 14, 0);
  layout->addWidget(body);
  scroll->setWidget(margin);
  return scroll;
}

void revealFirstFieldError(Form& form) {
  for (auto* field : form.fields()) {
    if (!field->isVisibleTo(&form) || field->error().isEmpty()) continue;
    for (QWidget* above = field->parentWidget(); above; above = above->parentWidget()) {
      // The nearest enclosing scroll area is the one moved. A form without one is left as it is,
      // and later fields are not tried.
      if (auto* scroll = qobject_cast<QScrollArea*>(above)) {
        // Once the message has its place in the layout: its line (the field's bottom) in view.
        QTimer::singleShot(0, scroll, [scroll, shown = QPointer<FormField>(field)] {
          // The field or the content can be gone by the time the timer fires.
          if (!shown || !scroll->widget()) return;
          const QPoint bottom = shown->mapTo(scroll->widget(), QPoint(0, shown->height()));
          scroll->ensureVisible(bottom.x(), bottom.y() - 1, 0, 24);
        });
        break;
      }
    }
    return;
  }
}

SubmitLock::SubmitLock(ControlledForm* form, QPushButton* submit) : form_(form), submit_(submit) {
  if (form_) form_->controller().setEnabled(false);
  if (submit_) {
    submit_->setProperty(kResourceFormsLocked, true);
    submit_->setEnabled(false);
    submit_->setIcon(glyphIcon(icons::kLoaderCircle));
  }
}

SubmitLock::~SubmitLock() {
  if (form_) form_->controller().setEnabled(true);
  if (submit_) {
    // The mark is cleared together with the enabling; if it stayed, holds() would go on refusing
    // presses of an enabled button.
    submit_->setProperty(kResourceFormsLocked, false);
    submit_->setEnabled(true);
    submit_->setIcon(QIcon());
    submit_->setFocus();  // back into the dialog, so Escape closes it
  }
}

bool SubmitLock::holds(const QPushButton* submit) { return submit && submit->property(kResourceFormsLocked).toBool(); }

}  // namespace tandrel::studio
