/*
 * Holds the column drafts of a schema being edited and turns them into an ArrowSchema. Each type
 * draft has a structured form and a line of type text, and the mode flag decides which of them
 * `toSchema` reads. `switchAdvancedMode` therefore brings the form about to be used up to date
 * before it flips the flag.
 */
#include "tandrel_studio/rooms/datasets/arrow_schema_editor_controller.h"

#include "arrow/type_syntax.h"
#include "tandrel/room/room_server_exception.h"

namespace tandrel::studio {

ArrowSchemaEditorController::ArrowSchemaEditorController() {
  fields.push_back(std::make_unique<ArrowFieldDraft>(QStringLiteral("id"), true, ArrowMetadata{}, nullptr,
                                                     QStringLiteral("int64")));
}

ArrowSchemaEditorController::ArrowSchemaEditorController(std::vector<std::unique_ptr<ArrowFieldDraft>> initial)
    : fields(std::move(initial)) {}

ArrowSchemaEditorController::~ArrowSchemaEditorController() = default;

void ArrowSchemaEditorController::setAdvancedMode(bool advanced) {
  if (advancedMode_ == advanced) return;
  // Stored before notifying, so a listener that asks sees the new mode.
  advancedMode_ = advanced;
  modeChanged_.notifyListeners();
}

ArrowSchema ArrowSchemaEditorController::toSchema() const {
  std::vector<ArrowField> converted;
  converted.reserve(fields.size());
  for (const auto& field : fields) converted.push_back(field->toField(advancedMode_));
  if (converted.empty()) throw RoomServerException("At least one column is required");
  return ArrowSchema(std::move(converted), schemaMetadata);
}

void ArrowSchemaEditorController::syncAdvancedSources() {
  for (const auto& field : fields) field->type->syncAdvancedSource();
}

void ArrowSchemaEditorController::applyAdvancedSources() {
  for (auto& field : fields) {
    const auto type = parseArrowDataType(field->type->advancedSource.trimmed());
    // Replaces the whole type draft and destroys the old one, so pointers into the old draft must
    // not be used afterwards.
    field->type = ArrowTypeDraft::fromType(*type);
  }
}

void ArrowSchemaEditorController::switchAdvancedMode(bool advanced) {
  if (advanced) {
    syncAdvancedSources();
  } else {
    applyAdvancedSources();
  }
  // Comes last because either conversion above can throw, and the flag must then still name the
  // old mode.
  setAdvancedMode(advanced);
}

ArrowFieldDraft& appendFieldDraft(std::vector<std::unique_ptr<ArrowFieldDraft>>& fields, const QString& prefix) {
  fields.push_back(std::make_unique<ArrowFieldDraft>(prefix + QString::number(fields.size() + 1)));
  // The draft lives on the heap, so this reference stays valid when the vector grows later.
  return *fields.back();
}

QString compressionOf(const ArrowFieldDraft& field) {
  const auto* value = field.metadata.find(kLanceCompressionKey);
  // Any other stored value also reads as "default".
  return value && *value == "zstd" ? QStringLiteral("zstd") : QStringLiteral("default");
}

void setCompression(ArrowFieldDraft& field, const QString& value) {
  if (value == QLatin1String("zstd")) {
    field.metadata.set(kLanceCompressionKey, "zstd");
  } else {
    field.metadata = metadataWithout(field.metadata, kLanceCompressionKey);
  }
}

}  // namespace tandrel::studio
