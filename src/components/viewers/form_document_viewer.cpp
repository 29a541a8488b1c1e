/*
 * Shows a document's child elements as the fields of one card. Two levels of rebuilding work
 * together: the viewer's builder updates the card and its column of fields, while each field has a
 * builder on its own element that remakes just that input. A field that cannot be built shows its
 * error as a label in its place, so the other fields are still shown.
 */
#include "components/viewers/form_document_viewer.h"

#include "components/ui/badge.h"
#include "components/ui/form.h"
#include "components/ui/searchable_select.h"
#include "components/ui/studio_theme.h"
#include "components/viewers/change_notifier_builder.h"
#include "components/viewers/element_view_column.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tandrel::studio {
namespace {

// Thrown while a field is being built and caught in FormDocumentField::build, which shows the
// message to the user.
class FormFieldError final : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};


QWidget* buildInput(const VornElement& element) {
  return new TextFormField(QStringLiteral("input"), elementText(element, "label"),
                           elementText(element, "description"));
}

QWidget* buildSelect(const VornElement& element) {
  std::vector<SelectOption> options;
  for (const auto& option : childElements(element)) {
    const auto text = elementString(*option, "text");
    // One option without a text turns the whole select into an error label. A missing value is let
    // through as an empty string.
    if (!text) throw FormFieldError("A select option needs a text");
    options.push_back({elementText(*option, "value"), *text});
  }
  auto* field = new SelectFormField(QStringLiteral("select"), elementText(element, "label"), std::move(options),
                                    elementText(element, "description"));
  field->select()->setPlaceholder(QStringLiteral("pick a value"));
  field->select()->setShowsValue(true);
  return field;
}

// The card, kept across rebuilds so typed values stay.
class FormDocumentCard final : public QWidget {
public:
  FormDocumentCard(const VornElement& root, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    title_ = elementText(root, "title");
    description_ = elementText(root, "description");
    card_ = new Card(title_, description_, this);
    auto* content = new QWidget(card_);
    auto* inset = new QVBoxLayout(content);
    inset->setContentsMargins(15, 16, 15, 16);
    inset->setSpacing(0);
    // This is the only maker of the column's views, and FormDocumentViewer::fields() relies on
    // that when it casts them without a check.
    column_ = new ElementViewColumn([](const VornElementPtr& element) { return new FormDocumentField(element); },
                                    {}, 26, content);
    inset->addWidget(column_);
    card_->addContent(content);
    layout->addWidget(card_);
    layout->addStretch(1);
  }

  // Compares with the strings the card was built from. When either differs, the viewer makes a new
  // card, and with it new fields.
  [[nodiscard]] bool sameHeader(const VornElement& root) const {
    return title_ == elementText(root, "title") && description_ == elementText(root, "description");
  }

  QString title_;
  QString description_;
  Card* card_;
  ElementViewColumn* column_;
};

}  // namespace

FormDocumentField::FormDocumentField(VornElementPtr element, QWidget* parent)
    : QWidget(parent), element_(std::move(element)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // build() needs only element_, which is set before this point, so the builder may call it as
  // early as its own construction.
  builder_ = new ChangeNotifierBuilder(element_, [this](QWidget* previous) { return build(previous); }, this);
  layout->addWidget(builder_);
}

QWidget* FormDocumentField::build(QWidget*) {
  try {
    if (element_->tagName() == "select") return buildSelect(*element_);
    if (element_->tagName() == "input") return buildInput(*element_);
    throw FormFieldError("Unexpected form field type");
  } catch (const std::exception& error) {
    auto* label = new QLabel(QString::fromUtf8(error.what()));
    // errorText() recognises an error label by this name, so the two strings must stay the same.
    label->setObjectName(QStringLiteral("formFieldError"));
    label->setWordWrap(true);
    setTextStyle(label, "error");
    return label;
  }
}

QWidget* FormDocumentField::content() const { return builder_->child(); }

QString FormDocumentField::errorText() const {
  auto* label = dynamic_cast<QLabel*>(builder_->child());
  return label && label->objectName() == QLatin1String("formFieldError") ? label->text() : QString();
}

FormDocumentViewer::FormDocumentViewer(VornDocumentPtr document, QWidget* parent)
    : QWidget(parent), document_(std::move(document)) {
  builder_ = fillWithChangeNotifierBuilder(this, document_, [this](QWidget* previous) -> QWidget* {
    const auto& root = *document_->root();
    const auto fields = childElements(root);
    // Without fields there is a bare widget instead of a card, and showsCard() is false.
    if (fields.empty()) return new QWidget();
    // The cast gives null on the first build and after a build without fields, and a new card is
    // made then. A card that is kept still gets the current children, so its column can reuse the
    // views of elements that remain.
    auto* card = dynamic_cast<FormDocumentCard*>(previous);
    if (!card || !card->sameHeader(root)) card = new FormDocumentCard(root, nullptr);
    card->column_->setElements(fields);
    return card;
  });
}

FormDocumentViewer::~FormDocumentViewer() = default;

std::vector<FormDocumentField*> FormDocumentViewer::fields() const {
  std::vector<FormDocumentField*> out;
  // The views follow the order of the root's child elements; without a card the list is empty.
  if (auto* card = dynamic_cast<FormDocumentCard*>(builder_->child())) {
    for (auto* view : card->column_->views()) out.push_back(static_cast<FormDocumentField*>(view));
  }
  return out;
}

bool FormDocumentViewer::showsCard() const { return dynamic_cast<FormDocumentCard*>(builder_->child()) != nullptr; }

}  // namespace tandrel::studio
