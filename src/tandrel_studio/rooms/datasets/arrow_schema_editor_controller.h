#pragma once

// The column composer behind the schema editor: the top-level field drafts
// in display order, the schema's metadata and whether the editor is in
// advanced mode (every column's type edited as one line of type text). The
// dialog that shows an editor creates one and destroys it when it closes;
// the views listen to `modeChanged`.

#include "core/change_emitter.h"
#include "tandrel_studio/rooms/datasets/arrow_type_drafts.h"

#include <memory>
#include <vector>

namespace tandrel::studio {

// The field metadata key the compression select writes.
inline constexpr const char* kLanceCompressionKey = "lance-encoding:compression";

class ArrowSchemaEditorController final {
public:
  // Without fields, one column "id" of int64, nullable.
  ArrowSchemaEditorController();
  explicit ArrowSchemaEditorController(std::vector<std::unique_ptr<ArrowFieldDraft>> fields);
  ~ArrowSchemaEditorController();
  ArrowSchemaEditorController(const ArrowSchemaEditorController&) = delete;
  ArrowSchemaEditorController& operator=(const ArrowSchemaEditorController&) = delete;

  [[nodiscard]] bool advancedMode() const { return advancedMode_; }
  // Sets the flag and notifies `modeChanged` (no conversion: see
  // `switchAdvancedMode`).
  void setAdvancedMode(bool advanced);
  [[nodiscard]] ChangeEmitter& modeChanged() { return modeChanged_; }

  // Every field converted in order in the current mode, then "At least one
  // column is required" when there is none.
  [[nodiscard]] ArrowSchema toSchema() const;
  void syncAdvancedSources();
  // Rebuilds every field's type draft from its type text, in order; the
  // first text that does not parse stops it with its error, the fields
  // before it already rebuilt.
  void applyAdvancedSources();
  // What the advanced-mode switch does: on, the type texts follow the
  // drafts; off, the drafts follow the texts; on failure the mode stays and
  // the error propagates.
  void switchAdvancedMode(bool advanced);

  std::vector<std::unique_ptr<ArrowFieldDraft>> fields;
  ArrowMetadata schemaMetadata;

private:
  bool advancedMode_ = false;
  ChangeEmitter modeChanged_;
};

// Appends a field named `prefix` and the list's size plus one, utf8 and
// nullable ("column_3" after two columns); equal names are not prevented.
ArrowFieldDraft& appendFieldDraft(std::vector<std::unique_ptr<ArrowFieldDraft>>& fields, const QString& prefix);

// "zstd" when the field's metadata asks for it, else "default".
[[nodiscard]] QString compressionOf(const ArrowFieldDraft& field);
// "zstd" sets the key, anything else removes it; other keys stay.
void setCompression(ArrowFieldDraft& field, const QString& value);

}  // namespace tandrel::studio
