#pragma once

// The editable forms of Arrow types, fields and metadata entries that the
// schema editor binds its inputs to. A type draft holds one of the 55 type
// keys the editor offers, the parameter texts as typed, child drafts for
// element types and nested field drafts for structs and unions. Texts are
// only read when a draft is converted (`toType`, `toField`); conversion is
// where every parameter is checked, and it never changes a draft. A check
// that fails raises a RoomServerException with its message (no code, not
// retryable); type text the syntax refuses raises ArrowSchemaParseException.
//
// Drafts own their children: replacing or removing one releases it.

#include "arrow/data_types.h"

#include <QString>

#include <memory>
#include <vector>

namespace tandrel::studio {

class ArrowFieldDraft;

// The keys the editor offers, in the order it lists them.
[[nodiscard]] const std::vector<QString>& arrowTypeKeys();

class ArrowTypeDraft final {
public:
  // A new draft of `typeKey` with the key's initial texts and children.
  explicit ArrowTypeDraft(const QString& typeKey);
  ~ArrowTypeDraft();
  ArrowTypeDraft(const ArrowTypeDraft&) = delete;
  ArrowTypeDraft& operator=(const ArrowTypeDraft&) = delete;

  // The draft that represents `type`; what a draft cannot hold (a
  // dictionary's index type and order, a map's sorting, an element field's
  // name) comes back in the form a new draft converts to.
  [[nodiscard]] static std::unique_ptr<ArrowTypeDraft> fromType(const ArrowDataType& type);

  // Changes the kind: new children for the new key, the other texts kept.
  // Choosing the current key changes nothing. Never fails: when a kept text
  // does not convert for the new key, the type texts stay as they were.
  void setKey(const QString& typeKey);

  // In advanced mode the type read from `advancedSource`, else the type
  // built from the key, its parameters and its children.
  [[nodiscard]] ArrowDataTypePtr toType(bool advancedMode = false) const;
  [[nodiscard]] ArrowDataTypePtr toStructuredType() const;
  // Sets `advancedSource` of this draft and of every child and nested type
  // to the text of its structured type; fails as `toStructuredType` does.
  void syncAdvancedSource();

  QString typeKey;
  QString byteWidth = QStringLiteral("16");
  QString precision;
  QString scale = QStringLiteral("0");
  QString timezone = QStringLiteral("UTC");
  QString size;
  QString dictionaryId = QStringLiteral("0");
  QString typeIds = QStringLiteral("0");
  QString customType = QStringLiteral("utf8");
  QString advancedSource;
  std::unique_ptr<ArrowTypeDraft> itemType;
  std::unique_ptr<ArrowTypeDraft> keyType;
  std::unique_ptr<ArrowTypeDraft> valueType;
  std::unique_ptr<ArrowTypeDraft> runEndsType;
  std::vector<std::unique_ptr<ArrowFieldDraft>> fields;

private:
  void createChildren();
};

class ArrowFieldDraft final {
public:
  // Without a type draft, a new one of `typeKey`.
  explicit ArrowFieldDraft(const QString& name, bool nullable = true, ArrowMetadata metadata = {},
                           std::unique_ptr<ArrowTypeDraft> type = nullptr,
                           const QString& typeKey = QStringLiteral("utf8"));
  ~ArrowFieldDraft();
  ArrowFieldDraft(const ArrowFieldDraft&) = delete;
  ArrowFieldDraft& operator=(const ArrowFieldDraft&) = delete;

  [[nodiscard]] static std::unique_ptr<ArrowFieldDraft> fromField(const ArrowField& field);
  // The name trimmed ("field" when blank), the draft's type and metadata.
  [[nodiscard]] ArrowField toField(bool advancedMode = false) const;

  QString name;
  bool nullable;
  ArrowMetadata metadata;
  std::unique_ptr<ArrowTypeDraft> type;
};

struct MetadataEntryDraft {
  QString key;
  QString value;
};

// The metadata map of the entries: keys trimmed, values as typed, rows blank
// on both sides skipped; "Metadata key is required" for a value without a
// key, "Duplicate metadata key: " and the key for a key met twice.
[[nodiscard]] ArrowMetadata metadataFromDrafts(const std::vector<MetadataEntryDraft>& entries);

// The metadata without `key` (ArrowMetadata can only add and replace).
[[nodiscard]] ArrowMetadata metadataWithout(const ArrowMetadata& metadata, const std::string& key);

// The parameter readers: the text trimmed as an integer greater than 0 (or
// of 0 or more); else "<label> must be a positive integer" ("... a
// non-negative integer").
[[nodiscard]] int positiveInt(const QString& text, const QString& label);
[[nodiscard]] std::int64_t nonNegativeInt(const QString& text, const QString& label);
[[nodiscard]] ArrowTimeUnit timeUnitForKey(const QString& typeKey);
[[nodiscard]] bool arrowContainerNeedsChild(const QString& typeKey);
[[nodiscard]] bool arrowNeedsValueChild(const QString& typeKey);

// The draft's current type text, or its key's initial text while its
// parameters do not convert. Never fails.
[[nodiscard]] QString formatDraftType(const ArrowTypeDraft& draft);
// The type text of a new draft of `typeKey`, the key's label in the type
// list. Computed once per key for the process.
[[nodiscard]] QString arrowTypeSourceForKey(const QString& typeKey);

}  // namespace tandrel::studio
