#include "tandrel_studio/rooms/datasets/views/arrow_schema_editor.h"

#include "arrow/type_syntax.h"
#include "components/data_grid/in_memory/in_memory_table.h"
#include "components/ui/dialog.h"
#include "components/ui/glyph_icon.h"
#include "components/ui/searchable_select.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "components/ui/tooltip.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>
#include <unordered_map>

namespace tandrel::studio {

// Where the views of one build register how they update their derived texts
// and how they show the drafts they are bound to: a top-level row's widgets
// are bound again to another draft of the same shape when they are reused.
struct ArrowSchemaEditor::Surface {
  std::vector<std::function<void()>> textUpdaters;
  std::vector<std::function<void()>> binders;
  std::vector<SearchableSelect*> selects;
  void updateTexts() const {
    for (const auto& update : textUpdaters) update();
  }
  void bind() const {
    for (const auto& bind : binders) bind();
  }
};

namespace {

constexpr int kSchemaNameWidth = 220;
constexpr int kSchemaTypeWidth = 300;
constexpr int kSchemaNullableWidth = 120;

// The grid's first three columns; narrower beside the compression column,
// so that the whole grid fits the Add Columns dialog (820 wide) without
// hiding its remove buttons.
struct SchemaGridWidths {
  int name;
  int type;
  int nullable;
};
SchemaGridWidths schemaGridWidths(bool compression) {
  if (compression) return {200, 280, 100};
  return {kSchemaNameWidth, kSchemaTypeWidth, kSchemaNullableWidth};
}
constexpr int kSchemaCompressionWidth = 150;
constexpr int kSchemaRemoveWidth = 40;
constexpr int kSchemaCellHeight = 48;
constexpr int kSchemaTypeRowLabelWidth = 140;
constexpr int kSchemaCodeFontSize = 12;
// The rows let go kept for reuse: of one shape, about two screenfuls of the
// shortest rows; of all shapes, what a mode switch back and forth reuses.
constexpr std::size_t kSchemaPooledPerShape = 40;
constexpr std::size_t kSchemaPooledRows = 120;

using Surface = ArrowSchemaEditor::Surface;

// The drafts a view edits, reached when it is used rather than when it is
// built: a reused row reaches the draft it is bound to now. None while the
// row is unbound (pooled).
using SchemaTypeRef = std::function<ArrowTypeDraft*()>;
using SchemaFieldRef = std::function<ArrowFieldDraft*()>;
using SchemaFieldsRef = std::function<std::vector<std::unique_ptr<ArrowFieldDraft>>*()>;
using SchemaTextRef = std::function<QString*()>;

SchemaTypeRef schemaFixedType(ArrowTypeDraft& draft) {
  return [&draft] { return &draft; };
}

SchemaTypeRef schemaChildType(SchemaTypeRef parent, std::unique_ptr<ArrowTypeDraft> ArrowTypeDraft::*child) {
  return [parent = std::move(parent), child] {
    auto* draft = parent();
    return draft ? ((*draft).*child).get() : nullptr;
  };
}

SchemaTextRef schemaTypeText(SchemaTypeRef parent, QString ArrowTypeDraft::*text) {
  return [parent = std::move(parent), text] {
    auto* draft = parent();
    return draft ? &((*draft).*text) : nullptr;
  };
}

// The type list's options, built once: their labels never change.
const std::vector<SelectOption>& schemaTypeOptions() {
  static const std::vector<SelectOption> options = [] {
    std::vector<SelectOption> list;
    for (const auto& key : arrowTypeKeys()) list.push_back({key, arrowTypeSourceForKey(key)});
    return list;
  }();
  return options;
}

QFont schemaCodeFont() { return codeFont(kSchemaCodeFontSize); }

// An input of the rows that draws the theme's panel (rounded border and
// fill) from a picture the style drew once for that size and state: under
// the style sheet the rounded border costs more than the rest of the input,
// and the rows in view show dozens of inputs at each frame. The input itself
// draws no panel (the kit's "bare" role) and keeps its text where the
// panel's border and padding put it, so it shows, lays out and takes presses
// as the themed input it stands for. Without a style sheet it is a plain
// input.
class SchemaLineEdit final : public QLineEdit {
public:
  SchemaLineEdit() {
    if (qApp->styleSheet().isEmpty()) return;
    auto& panels = schemaPanels();
    panelled_ = true;
    setProperty("role", "bare");
    setTextMargins(panels.margins);
  }

protected:
  void paintEvent(QPaintEvent* event) override {
    if (panelled_) {
      QStyleOptionFrame option;
      initStyleOption(&option);
      QPainter painter(this);
      painter.drawPixmap(0, 0, schemaPanels().panel(size(), option.state, devicePixelRatio()));
    }
    QLineEdit::paintEvent(event);
  }

private:
  // A themed input never shown: the style draws its panel for the rows.
  class Probe final : public QLineEdit {
  public:
    using QLineEdit::initStyleOption;
  };

  struct Panels {
    QString sheet;
    Probe probe;
    QMargins margins;
    std::map<std::tuple<int, int, int, qreal>, QPixmap> pictures;

    explicit Panels(const QString& styleSheet) : sheet(styleSheet) {
      probe.ensurePolished();
      // The border and padding around the text, as the themed input has them.
      QStyleOptionFrame option;
      probe.initStyleOption(&option);
      option.rect = QRect(0, 0, 400, 100);
      const QRect text = probe.style()->subElementRect(QStyle::SE_LineEditContents, &option, &probe);
      margins = QMargins(text.left(), text.top(), option.rect.right() - text.right(),
                         option.rect.bottom() - text.bottom());
    }

    const QPixmap& panel(QSize size, QStyle::State state, qreal ratio) {
      const auto key = std::make_tuple(size.width(), size.height(), int(state), ratio);
      if (auto found = pictures.find(key); found != pictures.end()) return found->second;
      // Inputs of many sizes would only make pictures: the rows' few sizes
      // come back at once.
      if (pictures.size() >= 256) pictures.clear();
      QPixmap picture(size * ratio);
      picture.setDevicePixelRatio(ratio);
      picture.fill(Qt::transparent);
      QStyleOptionFrame option;
      probe.initStyleOption(&option);
      option.rect = QRect(QPoint(), size);
      option.state = state;
      QPainter painter(&picture);
      probe.style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, &probe);
      painter.end();
      return pictures.emplace(key, std::move(picture)).first->second;
    }
  };

  // Made again when the application's style sheet changes; the probe goes
  // with the application, before the statics.
  static Panels& schemaPanels() {
    static std::unique_ptr<Panels> panels;
    const QString sheet = qApp->styleSheet();
    // The same sheet is most often the same shared text.
    if (!panels || (panels->sheet.constData() != sheet.constData() && panels->sheet != sheet)) {
      if (!panels) qAddPostRoutine([] { panels.reset(); });
      panels = std::make_unique<Panels>(sheet);
    }
    return *panels;
  }

  bool panelled_ = false;
};

QWidget* schemaCell(QWidget* content, int width) {
  auto* cell = new QWidget;
  cell->setFixedWidth(width);
  cell->setMinimumHeight(kSchemaCellHeight);
  auto* layout = new QHBoxLayout(cell);
  layout->setContentsMargins(4, 6, 4, 6);
  if (content) layout->addWidget(content);
  return cell;
}

QFrame* schemaFrame() {
  auto* frame = new QFrame;
  frame->setObjectName(QStringLiteral("SchemaDetailsFrame"));
  // The theme's roles, not a style sheet of its own: a sheet per frame makes
  // every rebuild of a long schema re-resolve the styles of all it holds.
  frame->setProperty("role", "card");
  return frame;
}

QLabel* schemaLabel(const QString& text) {
  auto* label = new QLabel(text);
  setTextStyle(label, "muted");
  return label;
}

// An input bound to one of a draft's texts.
QWidget* schemaTextInput(ArrowSchemaEditor& editor, Surface& surface, const QString& label, SchemaTextRef text,
                         const QString& placeholder = {}) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(schemaLabel(label));
  auto* input = new SchemaLineEdit;
  input->setMaximumWidth(kSchemaTypeWidth);
  input->setObjectName(label);
  input->setAccessibleName(label);
  input->setPlaceholderText(placeholder);
  // The cursor at the end and no undo history, bound anew as when made.
  const auto bind = [input, text] {
    if (auto* shown = text()) input->setText(*shown);
  };
  surface.binders.push_back(bind);
  QObject::connect(input, &QLineEdit::textEdited, input, [&editor, text](const QString& typed) {
    if (auto* target = text()) editor.refresh([target, typed] { *target = typed; }, false);
  });
  column->addWidget(input);
  return box;
}

QString schemaElided(const QString& text, const QFont& font, int width) {
  return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
}

QWidget* typeDetails(ArrowSchemaEditor& editor, Surface& surface, const SchemaTypeRef& draft);

SearchableSelect* typeSelect(ArrowSchemaEditor& editor, Surface& surface, const SchemaTypeRef& draft, int width) {
  auto* select = new SearchableSelect(schemaTypeOptions());
  select->setObjectName(QStringLiteral("SchemaTypeSelect"));
  select->setSearchPlaceholder(QStringLiteral("Search types…"));
  select->setPopupConstraints(BoxConstraints{double(width), 480, 0, kUnbounded});
  select->setFixedWidth(width);
  select->button()->setFont(schemaCodeFont());
  select->setListFont(schemaCodeFont());
  const auto showText = [select, draft, width] {
    auto* shownDraft = draft();
    if (!shownDraft) return;
    const QString text = formatDraftType(*shownDraft);
    const QVariant shown = select->property("typeText");
    if (shown.isValid() && shown.toString() == text) return;
    select->setProperty("typeText", text);
    select->setClosedText([shown = schemaElided(text, schemaCodeFont(), width - 48)](const QString&) { return shown; });
  };
  const auto bind = [select, draft, showText] {
    // A reused select of the same shape has the key already: setting it
    // again would only restyle its text.
    auto* shownDraft = draft();
    if (shownDraft && select->value() != shownDraft->typeKey) select->setValue(shownDraft->typeKey);
    showText();
  };
  surface.textUpdaters.push_back(showText);
  surface.binders.push_back(bind);
  surface.selects.push_back(select);
  select->setOnChanged([&editor, draft](const QString& key) {
    if (auto* target = draft()) editor.refresh([target, key] { target->setKey(key); }, true);
  });
  return select;
}

// A framed block: the label, a type select for the child and its details.
QWidget* childTypeSelect(ArrowSchemaEditor& editor, Surface& surface, const QString& label, const SchemaTypeRef& child) {
  auto* frame = schemaFrame();
  frame->setAccessibleName(label);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(10, 8, 10, 10);
  column->setSpacing(6);
  column->addWidget(schemaLabel(label));
  auto* select = typeSelect(editor, surface, child, kSchemaTypeWidth);
  select->setAccessibleName(label);
  column->addWidget(select, 0, Qt::AlignLeft);
  if (auto* details = typeDetails(editor, surface, child)) column->addWidget(details);
  return frame;
}

// A framed line: the label, the type text and an edit button.
QWidget* typeRow(Surface& surface, const QString& label, std::function<QString()> text,
                 std::function<void()> onEdit) {
  auto* frame = schemaFrame();
  frame->setAccessibleName(label);
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(10, 6, 6, 6);
  row->setSpacing(8);
  auto* name = schemaLabel(label);
  name->setFixedWidth(kSchemaTypeRowLabelWidth);
  row->addWidget(name);
  auto* value = new QLabel;
  value->setObjectName(QStringLiteral("SchemaTypeRowText"));
  value->setFont(schemaCodeFont());
  value->setMinimumWidth(120);
  value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  const auto show = [value, text = std::move(text)](int width) {
    const QString full = text();
    const QVariant shown = value->property("fullText");
    if (shown.isValid() && shown.toString() == full) return;
    value->setToolTip(QString());
    value->setProperty("fullText", full);
    value->setText(schemaElided(full, value->font(), std::max(120, width)));
  };
  // Bound again, it shows its text as a new row does, elided to the width
  // the label had when it was made.
  const int madeWidth = value->width();
  const auto bind = [value, show, madeWidth] {
    value->setProperty("fullText", QVariant());
    show(madeWidth);
  };
  surface.textUpdaters.push_back([value, show] { show(value->width()); });
  surface.binders.push_back(bind);
  row->addWidget(value, 1);
  auto* edit = glyphButton(icons::kPencil, 14, "icon-sm", "Edit " + label);
  Tooltip::attach(edit, "Edit " + label);
  QObject::connect(edit, &QPushButton::clicked, edit, std::move(onEdit));
  row->addWidget(edit);
  return frame;
}

QWidget* fieldGrid(ArrowSchemaEditor& editor, Surface& surface, const SchemaFieldsRef& fields, bool nested);

// A framed block: the label with "Add Field", then the nested grid or "No fields".
QWidget* nestedFieldGrid(ArrowSchemaEditor& editor, Surface& surface, const QString& label,
                         const SchemaFieldsRef& fields) {
  auto* frame = schemaFrame();
  frame->setAccessibleName(label);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(10, 8, 10, 10);
  column->setSpacing(6);
  auto* heading = new QHBoxLayout;
  heading->addWidget(schemaLabel(label));
  heading->addStretch(1);
  auto* add = new QPushButton(QStringLiteral("Add Field"));
  add->setObjectName(QStringLiteral("SchemaAddField"));
  setButtonVariant(add, "outline");
  setButtonSize(add, "sm");
  add->setCursor(Qt::PointingHandCursor);
  QObject::connect(add, &QPushButton::clicked, add, [&editor, fields] {
    if (auto* target = fields()) {
      editor.refresh([target] { appendFieldDraft(*target, QStringLiteral("field_")); }, true);
    }
  });
  heading->addWidget(add);
  column->addLayout(heading);
  if (fields()->empty()) {
    auto* none = schemaLabel(QStringLiteral("No fields"));
    none->setAlignment(Qt::AlignCenter);
    none->setMinimumHeight(kSchemaCellHeight);
    column->addWidget(none);
  } else {
    column->addWidget(fieldGrid(editor, surface, fields, true));
  }
  return frame;
}

QWidget* typeDetails(ArrowSchemaEditor& editor, Surface& surface, const SchemaTypeRef& draft) {
  const QString key = draft()->typeKey;
  const auto text = [&draft](QString ArrowTypeDraft::*member) { return schemaTypeText(draft, member); };
  const auto child = [&draft](std::unique_ptr<ArrowTypeDraft> ArrowTypeDraft::*member) {
    return schemaChildType(draft, member);
  };
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("SchemaTypeDetails"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  if (key == QLatin1String("fixed_size_binary")) {
    column->addWidget(schemaTextInput(editor, surface, QStringLiteral("Byte width"), text(&ArrowTypeDraft::byteWidth)));
  } else if (key.startsWith(QLatin1String("timestamp_"))) {
    column->addWidget(schemaTextInput(editor, surface, QStringLiteral("Timezone"), text(&ArrowTypeDraft::timezone),
                                      QStringLiteral("blank for none")));
  } else if (key == QLatin1String("decimal128") || key == QLatin1String("decimal256")) {
    auto* pair = new QHBoxLayout;
    pair->setSpacing(8);
    pair->addWidget(schemaTextInput(editor, surface, QStringLiteral("Precision"), text(&ArrowTypeDraft::precision)));
    pair->addWidget(schemaTextInput(editor, surface, QStringLiteral("Scale"), text(&ArrowTypeDraft::scale)));
    pair->addStretch(1);
    column->addLayout(pair);
  } else if (key == QLatin1String("list") || key == QLatin1String("large_list") || key == QLatin1String("list_view") ||
             key == QLatin1String("large_list_view")) {
    column->addWidget(childTypeSelect(editor, surface, QStringLiteral("Item type"), child(&ArrowTypeDraft::itemType)));
  } else if (key == QLatin1String("fixed_size_list")) {
    column->addWidget(schemaTextInput(editor, surface, QStringLiteral("List size"), text(&ArrowTypeDraft::size)));
    column->addWidget(childTypeSelect(editor, surface, QStringLiteral("Item type"), child(&ArrowTypeDraft::itemType)));
  } else if (key == QLatin1String("vector_float32")) {
    column->addWidget(schemaTextInput(editor, surface, QStringLiteral("Vector dimensions"), text(&ArrowTypeDraft::size)));
  } else if (key == QLatin1String("struct")) {
    column->addWidget(nestedFieldGrid(editor, surface, QStringLiteral("Struct fields"), [draft] {
      auto* shown = draft();
      return shown ? &shown->fields : nullptr;
    }));
  } else if (key == QLatin1String("map")) {
    column->addWidget(childTypeSelect(editor, surface, QStringLiteral("Key type"), child(&ArrowTypeDraft::keyType)));
    column->addWidget(childTypeSelect(editor, surface, QStringLiteral("Value type"), child(&ArrowTypeDraft::valueType)));
  } else if (key == QLatin1String("union_sparse") || key == QLatin1String("union_dense")) {
    column->addWidget(typeRow(
        surface, QStringLiteral("Union fields"),
        [draft] {
          auto* shown = draft();
          return shown ? formatDraftType(*shown) : QString();
        },
        [&editor, draft] {
          if (auto* target = draft()) editor.openUnionDialog(*target);
        }));
  } else if (key == QLatin1String("dictionary")) {
    column->addWidget(typeRow(
        surface, QStringLiteral("Dictionary encoding"),
        [draft] {
          auto* shown = draft();
          if (!shown) return QString();
          const QString id = shown->dictionaryId.trimmed();
          return "id " + (id.isEmpty() ? QStringLiteral("0") : id) + ", " + formatDraftType(*shown->valueType);
        },
        [&editor, draft] {
          if (auto* target = draft()) editor.openDictionaryDialog(*target);
        }));
  } else if (key == QLatin1String("run_end_encoded")) {
    column->addWidget(childTypeSelect(editor, surface, QStringLiteral("Run ends type"), child(&ArrowTypeDraft::runEndsType)));
    column->addWidget(childTypeSelect(editor, surface, QStringLiteral("Values type"), child(&ArrowTypeDraft::valueType)));
  } else if (key == QLatin1String("custom")) {
    column->addWidget(schemaTextInput(editor, surface, QStringLiteral("Arrow type"), text(&ArrowTypeDraft::customType),
                                      QStringLiteral("struct<name: utf8, score: float64>")));
  } else {
    delete box;
    return nullptr;
  }
  return box;
}

int schemaGridWidth(bool compression) {
  const auto widths = schemaGridWidths(compression);
  return widths.name + widths.type + widths.nullable + (compression ? kSchemaCompressionWidth : 0) +
         kSchemaRemoveWidth;
}

QWidget* gridHeader(bool compression) {
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("SchemaGridHeader"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  const auto add = [row](const QString& text, int width) {
    auto* label = schemaLabel(text);
    label->setFixedWidth(width);
    label->setContentsMargins(4, 0, 4, 0);
    row->addWidget(label);
  };
  const auto widths = schemaGridWidths(compression);
  add(QStringLiteral("Name"), widths.name);
  add(QStringLiteral("Type"), widths.type);
  add(QStringLiteral("Nullable"), widths.nullable);
  if (compression) add(QStringLiteral("Compression"), kSchemaCompressionWidth);
  add(QString(), kSchemaRemoveWidth);
  row->addStretch(1);
  return header;
}

// `ruled`: the rule above the row is the row's own (a top-level row, placed
// and shown as one widget).
QWidget* fieldRow(ArrowSchemaEditor& editor, Surface& surface, const SchemaFieldsRef& fields,
                  const SchemaFieldRef& field, bool nested, bool ruled = false) {
  const bool advanced = editor.controller().advancedMode() && !nested;
  const bool compression = editor.showsCompression();
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("SchemaFieldRow"));
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (ruled) {
    auto* rule = new QFrame;
    rule->setProperty("role", "separator");
    column->addWidget(rule);
  }
  auto* line = new QHBoxLayout;
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);

  auto* name = new SchemaLineEdit;
  name->setObjectName(QStringLiteral("SchemaFieldName"));
  name->setPlaceholderText(nested ? QStringLiteral("field name") : QStringLiteral("column name"));
  surface.binders.push_back([name, field] {
    if (auto* shown = field()) name->setText(shown->name);
  });
  QObject::connect(name, &QLineEdit::textEdited, name, [&editor, field](const QString& typed) {
    if (auto* target = field()) editor.refresh([target, typed] { target->name = typed; }, false);
  });
  const auto widths = schemaGridWidths(compression);
  line->addWidget(schemaCell(name, widths.name));

  const SchemaTypeRef type = [field] {
    auto* shown = field();
    return shown ? shown->type.get() : nullptr;
  };
  if (advanced) {
    auto* source = new SchemaLineEdit;
    source->setObjectName(QStringLiteral("SchemaTypeText"));
    source->setFont(schemaCodeFont());
    source->setPlaceholderText(QStringLiteral("utf8"));
    surface.binders.push_back([source, type] {
      if (auto* shown = type()) source->setText(shown->advancedSource);
      source->setCursorPosition(0);  // the start of a long type in view
    });
    QObject::connect(source, &QLineEdit::textEdited, source, [&editor, type](const QString& typed) {
      if (auto* target = type()) editor.refresh([target, typed] { target->advancedSource = typed; }, false);
    });
    line->addWidget(schemaCell(source, widths.type));
  } else {
    line->addWidget(schemaCell(typeSelect(editor, surface, type, widths.type - 8), widths.type));
  }

  auto* nullable = new QCheckBox;
  nullable->setObjectName(QStringLiteral("SchemaFieldNullable"));
  nullable->setAccessibleName(QStringLiteral("Nullable"));
  nullable->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  surface.binders.push_back([nullable, field] {
    const QSignalBlocker quiet(nullable);
    if (auto* shown = field()) nullable->setChecked(shown->nullable);
  });
  QObject::connect(nullable, &QCheckBox::toggled, nullable, [&editor, field](bool checked) {
    if (auto* target = field()) editor.refresh([target, checked] { target->nullable = checked; }, false);
  });
  line->addWidget(schemaCell(nullable, widths.nullable));

  if (compression) {
    auto* select = new SearchableSelect({{QStringLiteral("default"), QStringLiteral("Default")},
                                         {QStringLiteral("zstd"), QStringLiteral("zstd")}});
    select->setObjectName(QStringLiteral("SchemaCompressionSelect"));
    select->setSearchable(false);
    select->setMinimumWidth(0);
    select->button()->setMinimumWidth(0);
    select->setFixedWidth(kSchemaCompressionWidth - 8);
    surface.selects.push_back(select);
    surface.binders.push_back([select, field] {
      auto* shown = field();
      if (shown && select->value() != compressionOf(*shown)) select->setValue(compressionOf(*shown));
    });
    select->setOnChanged([&editor, field](const QString& value) {
      if (auto* target = field()) editor.refresh([target, value] { setCompression(*target, value); }, true);
    });
    line->addWidget(schemaCell(select, kSchemaCompressionWidth));
  }

  auto* remove = glyphButton(icons::kTrash, 16, "icon-sm", QStringLiteral("Remove"));
  remove->setObjectName(QStringLiteral("SchemaFieldRemove"));
  Tooltip::attach(remove, QStringLiteral("Remove"));
  QObject::connect(remove, &QPushButton::clicked, remove, [&editor, fields, field] {
    auto* list = fields();
    auto* target = field();
    if (!list || !target) return;
    editor.refresh(
        [list, target] {
          std::erase_if(*list, [target](const std::unique_ptr<ArrowFieldDraft>& f) { return f.get() == target; });
        },
        true);
  });
  line->addWidget(schemaCell(remove, kSchemaRemoveWidth));
  line->addStretch(1);
  column->addLayout(line);

  if (!advanced) {
    if (auto* details = typeDetails(editor, surface, type)) {
      auto* area = new QWidget;
      area->setObjectName(QStringLiteral("SchemaDetailsArea"));
      auto* inset = new QVBoxLayout(area);
      inset->setContentsMargins(12, 0, 4, 10);
      inset->addWidget(details);
      column->addWidget(area);
    }
  }
  return block;
}

QWidget* fieldGrid(ArrowSchemaEditor& editor, Surface& surface, const SchemaFieldsRef& fields, bool nested) {
  auto* grid = new QWidget;
  grid->setObjectName(nested ? QStringLiteral("SchemaNestedGrid") : QStringLiteral("SchemaGrid"));
  grid->setMinimumWidth(schemaGridWidth(editor.showsCompression()));
  auto* column = new QVBoxLayout(grid);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(gridHeader(editor.showsCompression()));
  for (std::size_t i = 0; i < fields()->size(); ++i) {
    auto* rule = new QFrame;
    rule->setProperty("role", "separator");
    column->addWidget(rule);
    const SchemaFieldRef field = [fields, i] {
      auto* list = fields();
      return list && i < list->size() ? (*list)[i].get() : nullptr;
    };
    column->addWidget(fieldRow(editor, surface, fields, field, nested));
  }
  return grid;
}

QString dialogKeySource(const ArrowTypeDraft& draft) { return arrowTypeSourceForKey(draft.typeKey); }

// What a row was built from: every draft object in it (a replaced child is
// another object, whose inputs the row does not hold), the keys, the texts
// its inputs show and the flags. Equal signatures: the row shows the draft.
void schemaTypeSignature(const ArrowTypeDraft& draft, QString& out);

void schemaFieldSignature(const ArrowFieldDraft& field, QString& out) {
  out += QString::number(quintptr(&field), 16);
  out += QLatin1Char('|');
  out += field.name;
  out += field.nullable ? QLatin1String("|n|") : QLatin1String("|r|");
  out += compressionOf(field);
  out += QLatin1Char('|');
  if (field.type) schemaTypeSignature(*field.type, out);
}

void schemaTypeSignature(const ArrowTypeDraft& draft, QString& out) {
  out += QLatin1Char('{');
  out += QString::number(quintptr(&draft), 16);
  for (const QString* text : {&draft.typeKey, &draft.byteWidth, &draft.precision, &draft.scale, &draft.timezone,
                              &draft.size, &draft.dictionaryId, &draft.typeIds, &draft.customType,
                              &draft.advancedSource}) {
    out += QLatin1Char('|');
    out += *text;
  }
  for (const auto* child : {draft.itemType.get(), draft.keyType.get(), draft.valueType.get(), draft.runEndsType.get()}) {
    out += QLatin1Char('|');
    if (child) schemaTypeSignature(*child, out);
  }
  for (const auto& field : draft.fields) {
    out += QLatin1Char('[');
    schemaFieldSignature(*field, out);
    out += QLatin1Char(']');
  }
  out += QLatin1Char('}');
}

QString schemaRowSignature(const ArrowFieldDraft& field, bool advanced) {
  QString out = advanced ? QStringLiteral("a|") : QStringLiteral("f|");
  schemaFieldSignature(field, out);
  return out;
}

// What a row's height follows: the keys and the nesting (every text is one
// line whatever it holds). An advanced-mode row is one line of inputs.
void schemaTypeShape(const ArrowTypeDraft& draft, QString& out) {
  out += draft.typeKey;
  out += QLatin1Char('{');
  for (const auto* child : {draft.itemType.get(), draft.keyType.get(), draft.valueType.get(), draft.runEndsType.get()}) {
    if (child) schemaTypeShape(*child, out);
    out += QLatin1Char(',');
  }
  for (const auto& field : draft.fields) {
    out += QLatin1Char('[');
    if (field->type) schemaTypeShape(*field->type, out);
    out += QLatin1Char(']');
  }
  out += QLatin1Char('}');
}

QString schemaRowShape(const ArrowFieldDraft& field, bool advanced) {
  if (advanced || !field.type) return QStringLiteral("a");
  QString out;
  schemaTypeShape(*field.type, out);
  return out;
}

// A row of a shape never built yet: its line, and a block per nesting.
int schemaGuessedHeight(const QString& shape) {
  return kSchemaCellHeight + 1 + int(std::max<qsizetype>(0, shape.count(QLatin1Char('[')) + shape.count(QLatin1Char('{')) - 1)) * 40;
}

// The editor's grid: the header, then the rows where the editor places them;
// it asks for a placing when it or the view it scrolls in changes size.
class SchemaRowsGrid final : public QWidget {
public:
  SchemaRowsGrid(QWidget* viewport, std::function<void()> onPlace) : onPlace_(std::move(onPlace)) {
    viewport->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) onPlace_();
    return QWidget::eventFilter(watched, event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    onPlace_();
  }
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    onPlace_();
  }

private:
  std::function<void()> onPlace_;
};

}  // namespace

// One top-level row (with the rule above it): its widgets and text updaters
// while it is near the view, its height always.
// A top-level row's widgets, with what binds them to a draft.
struct ArrowSchemaEditor::RowView {
  QWidget* widget = nullptr;
  Surface surface;
  // The draft the widgets show and edit; none while the view is pooled.
  std::shared_ptr<ArrowFieldDraft*> bound;
  // The widgets that take the focus, in the order Tab walks them.
  std::vector<QPointer<QWidget>> focusables;
};

struct ArrowSchemaEditor::Row {
  ArrowFieldDraft* field = nullptr;
  // What the widgets were built from; empty without widgets.
  QString signature;
  QString shape;
  QWidget* widget = nullptr;
  Surface surface;
  std::shared_ptr<ArrowFieldDraft*> bound;
  std::vector<QPointer<QWidget>> focusables;
  int height = 0;

  ~Row() {
    if (!widget) return;
    widget->hide();
    widget->deleteLater();
  }
};

QString formatMetadata(const ArrowMetadata& metadata) {
  QStringList parts;
  for (const auto& [key, value] : metadata.entries())
    parts << QString::fromStdString(key) + ": " + QString::fromStdString(value);
  return parts.join(QStringLiteral(", "));
}

// ---- Editor

ArrowSchemaEditor::ArrowSchemaEditor(ArrowSchemaEditorController& controller, bool showCompression, QWidget* parent)
    : QWidget(parent), controller_(&controller), showCompression_(showCompression), scroll_(new QScrollArea) {
  setObjectName(QStringLiteral("ArrowSchemaEditor"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRows(); });
  layout->addWidget(scroll_, 1);
  // Under the grid but outside its scrolling, so that it stays at the right
  // of what is in view however wide the grid is.
  addColumn_ = new QPushButton(QStringLiteral("Add Column"));
  addColumn_->setObjectName(QStringLiteral("SchemaAddColumn"));
  setButtonVariant(addColumn_, "outline");
  setButtonSize(addColumn_, "sm");
  addColumn_->setCursor(Qt::PointingHandCursor);
  connect(addColumn_, &QPushButton::clicked, this, [this] {
    refresh([this] { appendFieldDraft(controller_->fields, QStringLiteral("column_")); }, true);
  });
  auto* addRow = new QHBoxLayout;
  addRow->setContentsMargins(0, 8, 0, 0);
  addRow->addStretch(1);
  addRow->addWidget(addColumn_);
  layout->addLayout(addRow);
  setMinimumHeight(120);
  buildContent();
  setController(controller);
}

ArrowSchemaEditor::~ArrowSchemaEditor() {
  dialogRebuild_ = nullptr;
  if (dialog_) dialog_->dismiss();
  // The rows' widgets and the pooled ones go with the content, now, and
  // nothing places them while it goes.
  placing_ = true;
  for (auto& row : rows_) row->widget = nullptr;
  pool_.clear();
}

void ArrowSchemaEditor::letGo(Row& row) {
  if (!row.widget) return;
  // Hidden at once (a press in the row may be what lets it go), and kept for
  // a draft of the same shape unless the pool holds enough of them or one
  // of its selects is open.
  row.widget->hide();
  *row.bound = nullptr;
  const bool open = std::any_of(row.surface.selects.begin(), row.surface.selects.end(),
                                [](SearchableSelect* select) { return select->popoverController().isOpen(); });
  auto& pooled = pool_[row.shape];
  if (!open && pooled.size() < kSchemaPooledPerShape && pooledCount_ < kSchemaPooledRows) {
    auto view = std::make_unique<RowView>();
    view->widget = row.widget;
    view->surface = std::move(row.surface);
    view->bound = std::move(row.bound);
    view->focusables = std::move(row.focusables);
    pooled.push_back(std::move(view));
    ++pooledCount_;
  } else {
    row.widget->deleteLater();
  }
  row.widget = nullptr;
  row.surface = {};
  row.bound.reset();
  row.focusables.clear();
  row.signature.clear();
}

void ArrowSchemaEditor::buildRow(Row& row, bool advanced) {
  row.shape = schemaRowShape(*row.field, advanced);
  auto found = pool_.find(row.shape);
  if (found != pool_.end() && !found->second.empty()) {
    // The first let go first: rows reused in the order they are placed
    // keep the order they were made in.
    auto view = std::move(found->second.front());
    found->second.erase(found->second.begin());
    --pooledCount_;
    row.widget = view->widget;
    row.surface = std::move(view->surface);
    row.bound = std::move(view->bound);
    row.focusables = std::move(view->focusables);
    *row.bound = row.field;
    row.surface.bind();
    // A new row's inputs come last in the window's focus chain, as it
    // joins the window: so do the reused row's.
    QWidget* window = row.widget->window();
    QWidget* last = window->previousInFocusChain();
    while (last != window && (last->focusPolicy() == Qt::NoFocus || row.widget->isAncestorOf(last)))
      last = last->previousInFocusChain();
    if (last->focusPolicy() != Qt::NoFocus) {
      for (const auto& focusable : row.focusables) {
        if (!focusable) continue;
        QWidget::setTabOrder(last, focusable);
        last = focusable;
      }
    }
    return;
  }
  row.bound = std::make_shared<ArrowFieldDraft*>(row.field);
  row.widget = fieldRow(
      *this, row.surface, [this] { return &controller_->fields; }, [bound = row.bound] { return *bound; }, false,
      true);
  row.surface.bind();
  // Before it joins the grid its focus chain is its own.
  for (QWidget* widget = row.widget->nextInFocusChain(); widget != row.widget; widget = widget->nextInFocusChain()) {
    if (widget->focusPolicy() != Qt::NoFocus) row.focusables.emplace_back(widget);
  }
  row.widget->setParent(grid_);
  row.widget->ensurePolished();
}

void ArrowSchemaEditor::setController(ArrowSchemaEditorController& controller) {
  controller_ = &controller;
  modeListening_ = controller.modeChanged().addListener([this] { rebuild(); });
  rebuildAll();
}

void ArrowSchemaEditor::refresh(const std::function<void()>& change, bool structural) {
  change();
  if (structural) {
    rebuild();
  } else {
    updateTexts();
    // What was typed is what the row shows: its signature follows.
    const bool advanced = controller_->advancedMode();
    for (auto& row : rows_) {
      if (row->widget) row->signature = schemaRowSignature(*row->field, advanced);
    }
  }
  if (dialogRebuild_) dialogRebuild_(structural);
}

void ArrowSchemaEditor::updateTexts() {
  for (const auto& row : rows_) row->surface.updateTexts();
}

Dialog* ArrowSchemaEditor::openDialog() const { return dialog_; }

void ArrowSchemaEditor::buildContent() {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("SchemaEditorContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* none = schemaLabel(QStringLiteral("No columns"));
  none->setObjectName(QStringLiteral("SchemaNoColumns"));
  none->setAlignment(Qt::AlignCenter);
  none->setFixedHeight(96);
  column->addWidget(none);
  noColumns_ = none;
  auto* grid = new SchemaRowsGrid(scroll_->viewport(), [this] { placeRows(); });
  grid->setObjectName(QStringLiteral("SchemaGrid"));
  grid->setMinimumWidth(schemaGridWidth(showCompression_));
  gridHeader_ = gridHeader(showCompression_);
  gridHeader_->setParent(grid);
  column->addWidget(grid);
  grid_ = grid;
  column->addStretch(1);
  scroll_->setWidget(content);
  content_ = content;
}

void ArrowSchemaEditor::rebuildAll() {
  for (auto& row : rows_) letGo(*row);
  rows_.clear();
  rebuild();
}

void ArrowSchemaEditor::rebuild() {
  ++rebuilds_;
  const bool advanced = controller_->advancedMode();
  auto& fields = controller_->fields;
  std::vector<std::unique_ptr<Row>> kept;
  kept.reserve(fields.size());
  // The rows by draft: each draft's row keeps its widgets while they still
  // show it.
  std::unordered_map<const ArrowFieldDraft*, std::unique_ptr<Row>> known;
  for (auto& row : rows_) known.emplace(row->field, std::move(row));
  rows_.clear();
  for (auto& field : fields) {
    std::unique_ptr<Row> row;
    if (auto found = known.find(field.get()); found != known.end()) {
      row = std::move(found->second);
      known.erase(found);
    } else {
      row = std::make_unique<Row>();
      row->field = field.get();
    }
    if (row->widget && row->signature != schemaRowSignature(*field, advanced)) letGo(*row);
    if (!row->widget) {
      const QString shape = schemaRowShape(*field, advanced);
      row->height = shapeHeights_.value(shape, schemaGuessedHeight(shape));
    }
    kept.push_back(std::move(row));
  }
  // The rows no draft has any more leave the grid.
  for (auto& [field, row] : known) letGo(*row);
  known.clear();
  rows_ = std::move(kept);
  restack_ = true;
  noColumns_->setVisible(rows_.empty());
  grid_->setVisible(!rows_.empty());
  placeRows();
}

std::vector<const ArrowFieldDraft*> ArrowSchemaEditor::builtRows() const {
  std::vector<const ArrowFieldDraft*> built;
  for (const auto& row : rows_) {
    if (row->widget) built.push_back(row->field);
  }
  return built;
}

void ArrowSchemaEditor::placeRows() {
  if (placing_ || !grid_) return;
  placing_ = true;
  const bool advanced = controller_->advancedMode();
  const int width = std::max(grid_->width(), grid_->minimumWidth());
  const int headerHeight = gridHeader_->sizeHint().height();
  gridHeader_->setGeometry(0, 0, width, headerHeight);
  auto* bar = scroll_->verticalScrollBar();
  const int viewHeight = std::max(scroll_->viewport()->height(), 1);
  // The view in the grid's coordinates; it moves with the rows above it
  // whose measured height differs from the one they were placed at.
  int viewTop = bar->value() - grid_->y();
  int viewBottom = viewTop + viewHeight;
  QWidget* focus = QApplication::focusWidget();
  int shift = 0;
  std::vector<int> tops;
  tops.reserve(rows_.size());
  int y = headerHeight;
  for (auto& row : rows_) {
    // Built as it comes into view: placing runs before the frame that shows it.
    const bool near = y < viewBottom && y + row->height > viewTop;
    if (near && !row->widget) {
      buildRow(*row, advanced);
      row->signature = schemaRowSignature(*row->field, advanced);
      const int measured = row->widget->sizeHint().height();
      shapeHeights_.insert(row->shape, measured);
      if (y + row->height <= viewTop) {
        shift += measured - row->height;
        viewTop += measured - row->height;
        viewBottom += measured - row->height;
      }
      row->height = measured;
      restack_ = true;
    } else if (!near && row->widget && !(focus && row->widget->isAncestorOf(focus))) {
      letGo(*row);
    }
    tops.push_back(y);
    y += row->height;
  }
  if (grid_->height() != y || grid_->minimumHeight() != y) grid_->setFixedHeight(y);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    QWidget* view = rows_[i]->widget;
    if (!view) continue;
    const QRect place(0, tops[i], width, rows_[i]->height);
    if (view->geometry() != place) view->setGeometry(place);
    if (view->isHidden()) view->show();
  }
  // The grid's children in the rows' order (what walks the children, focus
  // chains and finders, meets them as they stand).
  if (restack_) {
    for (auto& row : rows_) {
      if (row->widget) row->widget->raise();
    }
    restack_ = false;
  }
  if (shift != 0) bar->setValue(bar->value() + shift);
  placing_ = false;
}

namespace {

// The body of a draft's dialog, rebuilt in place on structural changes.
class SchemaDialogBody final : public QWidget {
public:
  explicit SchemaDialogBody(std::function<QWidget*(Surface& surface)> build) : build_(std::move(build)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    rebuild(true);
  }
  void rebuild(bool structural) {
    if (!structural && content_) {
      surface_.updateTexts();
      return;
    }
    Surface next;
    auto* content = build_(next);
    next.bind();
    if (content_) {
      content_->hide();
      content_->deleteLater();
    }
    surface_ = std::move(next);
    content_ = content;
    layout_->addWidget(content);
    content->show();
  }

private:
  std::function<QWidget*(Surface& surface)> build_;
  QVBoxLayout* layout_;
  QPointer<QWidget> content_;
  Surface surface_;
};

}  // namespace

void ArrowSchemaEditor::openDictionaryDialog(ArrowTypeDraft& draft) {
  auto* dialog = new Dialog(this);
  dialog->setObjectName(QStringLiteral("DictionaryTypeDialog"));
  dialog->setTitle(QStringLiteral("Dictionary Type"));
  dialog->setDescription(dialogKeySource(draft));
  dialog->setExtent(580);
  auto* body = new SchemaDialogBody([this, &draft](Surface& surface) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(schemaTextInput(*this, surface, QStringLiteral("Dictionary id"),
                                      schemaTypeText(schemaFixedType(draft), &ArrowTypeDraft::dictionaryId)));
    column->addWidget(childTypeSelect(*this, surface, QStringLiteral("Value type"),
                                      schemaChildType(schemaFixedType(draft), &ArrowTypeDraft::valueType)));
    return content;
  });
  dialog->setBody(body);
  dialog->addAction(QStringLiteral("Done"), "primary", [dialog] { dialog->dismiss(); });
  dialog_ = dialog;
  dialogRebuild_ = [body = QPointer<SchemaDialogBody>(body)](bool structural) {
    if (body) body->rebuild(structural);
  };
  dialog->open().then(this, [this](const QVariant&) {
    dialogRebuild_ = nullptr;
    rebuild();
  });
}

void ArrowSchemaEditor::openUnionDialog(ArrowTypeDraft& draft) {
  auto* dialog = new Dialog(this);
  dialog->setObjectName(QStringLiteral("UnionTypeDialog"));
  dialog->setTitle(QStringLiteral("Union Type"));
  dialog->setDescription(dialogKeySource(draft));
  // Wide enough for the nested grid with its compression column.
  dialog->setExtent(showCompression_ ? 900 : 800);
  auto* body = new SchemaDialogBody([this, &draft](Surface& surface) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(schemaTextInput(*this, surface, QStringLiteral("Type IDs"),
                                      schemaTypeText(schemaFixedType(draft), &ArrowTypeDraft::typeIds),
                                      QStringLiteral("0, 1")));
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setFixedHeight(360);
    // The fields stand at the top of the area, not spread over its height.
    auto* holder = new QWidget;
    auto* stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(nestedFieldGrid(*this, surface, QStringLiteral("Union fields"), [&draft] { return &draft.fields; }));
    stack->addStretch(1);
    area->setWidget(holder);
    column->addWidget(area);
    return content;
  });
  body->setMinimumHeight(420);
  dialog->setBody(body);
  dialog->addAction(QStringLiteral("Done"), "primary", [dialog] { dialog->dismiss(); });
  dialog_ = dialog;
  dialogRebuild_ = [body = QPointer<SchemaDialogBody>(body)](bool structural) {
    if (body) body->rebuild(structural);
  };
  dialog->open().then(this, [this](const QVariant&) {
    dialogRebuild_ = nullptr;
    rebuild();
  });
}

// ---- Advanced mode switch

ArrowSchemaAdvancedModeSwitch::ArrowSchemaAdvancedModeSwitch(ArrowSchemaEditorController& controller,
                                                             OnError onError, QWidget* parent)
    : QWidget(parent), controller_(&controller), onError_(std::move(onError)), toggle_(new QCheckBox) {
  setObjectName(QStringLiteral("ArrowSchemaAdvancedModeSwitch"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  toggle_->setText(QStringLiteral("Advanced Mode"));
  toggle_->setCursor(Qt::PointingHandCursor);
  toggle_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  row->addWidget(toggle_);
  row->addStretch(1);
  connect(toggle_, &QCheckBox::clicked, this, [this](bool checked) { setAdvancedMode(checked); });
  setController(controller);
}

ArrowSchemaAdvancedModeSwitch::~ArrowSchemaAdvancedModeSwitch() = default;

void ArrowSchemaAdvancedModeSwitch::setController(ArrowSchemaEditorController& controller) {
  controller_ = &controller;
  modeListening_ = controller.modeChanged().addListener([this] { toggle_->setChecked(controller_->advancedMode()); });
  toggle_->setChecked(controller.advancedMode());
}

void ArrowSchemaAdvancedModeSwitch::setAdvancedMode(bool value) {
  try {
    controller_->switchAdvancedMode(value);
  } catch (const std::exception&) {
    toggle_->setChecked(controller_->advancedMode());
    if (onError_) onError_(std::current_exception());
  }
}

// ---- Read-only view

ArrowSchemaReadOnlyEditor::ArrowSchemaReadOnlyEditor(ArrowSchema schema, OnSelectionChanged onSelectionChanged,
                                                     QWidget* parent)
    : QWidget(parent), schema_(std::move(schema)), table_(nullptr) {
  setObjectName(QStringLiteral("ArrowSchemaReadOnlyEditor"));
  data_grid::InMemoryTableOptions options;
  options.columns = {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Nullable"),
                     QStringLiteral("Metadata")};
  for (const auto& field : schema_.fields()) {
    options.rows.push_back({QString::fromStdString(field.name()), QString::fromStdString(formatArrowDataType(*field.type())),
                            field.nullable() ? QStringLiteral("Yes") : QStringLiteral("No"),
                            formatMetadata(field.metadata())});
  }
  options.maxColumnWidth = 640;
  options.maxRowHeight = 160;
  options.height = 10000;
  options.onSelectionChanged = [this, onSelectionChanged = std::move(onSelectionChanged)](
                                   const std::vector<std::int64_t>& rows) {
    std::vector<std::string> names;
    for (const auto row : rows) {
      if (row >= 0 && row < std::int64_t(schema_.fields().size())) names.push_back(schema_.fields()[std::size_t(row)].name());
    }
    if (onSelectionChanged) onSelectionChanged(names);
  };
  table_ = new data_grid::InMemoryTable(std::move(options));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table_);
  layout->addStretch(1);
}

ArrowSchemaReadOnlyEditor::~ArrowSchemaReadOnlyEditor() = default;

}  // namespace tandrel::studio
