/*
 * Builds two modal dialogs that give back an answer and two right-hand sheets that only show JSON.
 * A dialog closes with a QVariant, and a continuation on its future turns that into an optional,
 * where none means the user backed out. The sheets share openSheet for their frame and
 * selectableJson for their text, which is made once at opening and does not follow later changes.
 */
#include "tandrel_studio/rooms/memory/views/memory_detail_dialogs.h"

#include "components/ui/dialog.h"
#include "components/ui/press_watcher.h"
#include "components/ui/studio_fonts.h"
#include "components/ui/studio_theme.h"
#include "tandrel_studio/rooms/datasets/json_value_text.h"
#include "tandrel_studio/rooms/datasets/views/json_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <memory>

namespace tandrel::studio {
namespace {

// Changes only the size in a copy of the area's own font, so the family stays. The area has no
// parent until the caller places it.
QPlainTextEdit* smallTextArea(int minimumHeight) {
  auto* area = new QPlainTextEdit;
  QFont font = area->font();
  font.setPixelSize(12);
  area->setFont(font);
  area->setMinimumHeight(minimumHeight);
  return area;
}

QLabel* selectableJson(const Json& value) {
  auto* text = new QLabel(jsonValueToString(value));
  text->setFont(codeFont(12));
  // Without this QLabel guesses the format, and a JSON string holding something like "<b>x</b>"
  // could be drawn as rich text instead of shown as written.
  text->setTextFormat(Qt::PlainText);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text->setWordWrap(true);
  return text;
}

async::Future<QVariant> openSheet(QWidget* context, const char* objectName, const QString& title,
                                  const QString& documentPath, int width, QWidget* content) {
  auto* sheet = new Dialog(context, DialogPlacement::sheetRight);
  sheet->setObjectName(QString::fromLatin1(objectName));
  sheet->setTitle(title);
  sheet->setDescription(documentPath);
  sheet->setExtent(width);
  sheet->setShowsCloseButton(true);
  // The scroll area's size is derived from the sheet's width: 520 gives 472 by 600, and 560 gives
  // 512 by 600. Long JSON scrolls inside it.
  sheet->setBody(new DialogScrollArea(content, QSize(width - 48, 600)));
  return sheet->open();
}

}  // namespace

async::Future<std::optional<IngestMemoryDialogResult>> showIngestDialog(QWidget* context) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("IngestMemoryDialog"));
  dialog->setTitle(QStringLiteral("Ingest Text"));
  dialog->setDescription(QStringLiteral("Extract entities and relationships from text"));
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* text = smallTextArea(160);
  text->setObjectName(QStringLiteral("IngestText"));
  auto* useLlm = new QCheckBox(QStringLiteral("Use LLM strategy"));
  useLlm->setChecked(true);
  auto* model = new QLineEdit(QStringLiteral("gpt-5.4-mini"));
  model->setPlaceholderText(QStringLiteral("model"));
  auto* temperature = new QLineEdit(QStringLiteral("0.2"));
  temperature->setPlaceholderText(QStringLiteral("temperature"));
  column->addWidget(text);
  column->addWidget(useLlm);
  column->addWidget(model);
  column->addWidget(temperature);
  // Unchecked hides the inputs at once; their texts stay for later.
  QObject::connect(useLlm, &QCheckBox::toggled, dialog, [model, temperature](bool on) {
    model->setVisible(on);
    temperature->setVisible(on);
  });
  dialog->setBody(body);
  dialog->setExtent(560);
  // The dialog itself carries only a yes. The fields travel in this shared object, which the
  // "Ingest" action fills and the continuation below reads after the dialog has closed.
  auto answer = std::make_shared<IngestMemoryDialogResult>();
  dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->dismiss(); });
  dialog->addAction(QStringLiteral("Ingest"), "primary", [dialog, text, useLlm, model, temperature, answer] {
    const QString trimmed = text->toPlainText().trimmed();
    // Blank text leaves the dialog open with everything typed still in place.
    if (trimmed.isEmpty()) return;
    answer->text = trimmed.toStdString();
    const bool llm = useLlm->isChecked();
    answer->strategy = llm ? "llm" : "heuristic";
    // Without the LLM strategy there is no model at all, whatever the hidden input still holds.
    // With it, a cleared input gives an empty string, not none.
    answer->model = llm ? std::optional<std::string>(model->text().trimmed().toStdString()) : std::nullopt;
    answer->temperature.reset();
    if (llm) {
      bool parsed = false;
      const double value = temperature->text().trimmed().toDouble(&parsed);
      if (parsed) answer->temperature = value;
    }
    // Comes last, since the continuation reads the answer once the dialog has finished.
    dialog->finish(true);
  });
  auto opened = dialog->open();
  // Focus is asked for a frame after open(), when the dialog has had time to appear.
  afterNextFrame(text, [text] { text->setFocus(); });
  return opened.then([answer](const QVariant& result) -> std::optional<IngestMemoryDialogResult> {
    // Only finish(true) makes this true; an invalid QVariant converts to false and so counts as
    // cancelled.
    if (!result.toBool()) return std::nullopt;
    return *answer;
  });
}

async::Future<std::optional<std::string>> showQueryDialog(QWidget* context) {
  auto* dialog = new Dialog(context);
  dialog->setObjectName(QStringLiteral("QueryMemoryDialog"));
  dialog->setTitle(QStringLiteral("Query Memory"));
  dialog->setDescription(QStringLiteral("Run a SQL-like query against the knowledge graph datasets"));
  auto* statement = smallTextArea(180);
  statement->setObjectName(QStringLiteral("QueryStatement"));
  // Replaces the small font that smallTextArea has just set.
  statement->setFont(codeFont(12));
  statement->setPlainText(QString::fromLatin1(kDefaultMemoryQueryStatement));
  dialog->setBody(statement);
  dialog->setExtent(600);
  dialog->addAction(QStringLiteral("Cancel"), "outline", [dialog] { dialog->dismiss(); });
  // Unlike "Ingest", this closes with blank text too. The caller then gets an empty string and
  // decides what to do with it.
  dialog->addAction(QStringLiteral("Run"), "primary",
                    [dialog, statement] { dialog->finish(statement->toPlainText().trimmed()); });
  auto opened = dialog->open();
  afterNextFrame(statement, [statement] { statement->setFocus(); });
  return opened.then([](const QVariant& result) -> std::optional<std::string> {
    // Tests the type, not the text: an invalid QVariant also converts to an empty string, so a
    // cancelled dialog would otherwise look like a cleared statement.
    if (result.typeId() != QMetaType::QString) return std::nullopt;
    return result.toString().toStdString();
  });
}

async::Future<QVariant> showAskDetailsSheet(QWidget* context, const QString& documentPath, const Json& payload) {
  auto* text = selectableJson(payload);
  text->setObjectName(QStringLiteral("AskDetailsText"));
  return openSheet(context, "AskDetailsSheet", QStringLiteral("Ask Details"), documentPath, 520, text);
}

async::Future<QVariant> showMemoryStatsSheet(QWidget* context, const QString& documentPath,
                                             const std::vector<std::pair<QString, Json>>& sections) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  // The sections keep the caller's order, each with a gap of 10 after it besides the column's own
  // spacing.
  for (const auto& [heading, value] : sections) {
    auto* title = new QLabel(heading);
    setTextStyle(title, "title");
    column->addWidget(title);
    column->addWidget(selectableJson(value));
    column->addSpacing(10);
  }
  // Takes up the spare height, so a few short sections stay together at the top.
  column->addStretch(1);
  return openSheet(context, "MemoryStatsSheet", QStringLiteral("Memory Stats"), documentPath, 560, content);
}

}  // namespace tandrel::studio
