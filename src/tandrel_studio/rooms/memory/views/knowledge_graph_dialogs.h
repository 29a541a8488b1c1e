#pragma once

// The questions and forms of the knowledge graph view and the node details
// sheet: deleting an entity or a relationship, the failed deletion, the
// entity's context and a relationship's type, description and confidence.

#include "async/future.h"
#include "tandrel_studio/rooms/memory/memory_node_details_state.h"

#include <QString>
#include <QVariant>
#include <QWidget>

#include <optional>

namespace tandrel::studio {

// "Delete entity <name>?": true for "Delete".
async::Future<bool> confirmDeleteMemoryEntity(QWidget* context, const QString& name);
// "Delete relationship <type>?" over "<source> -> <target>": true for "Delete".
async::Future<bool> confirmDeleteMemoryRelationship(QWidget* context, const QString& type, const QString& source,
                                                    const QString& target);
// "Failed to delete entity" with the error's text and "Close".
async::Future<QVariant> showFailedToDeleteEntity(QWidget* context, const QString& text);
// "Edit entity context": the field's text for "Save", none otherwise.
async::Future<std::optional<QString>> showEditEntityContextDialog(QWidget* context, const QString& current);

// The relationship form's check of its fields: the request, or the text the
// dialog shows and stays open with.
struct RelationshipEditCheck {
  std::optional<RelationshipEditRequest> request;
  QString error;
};
[[nodiscard]] RelationshipEditCheck checkRelationshipEdit(const QString& type, const QString& description,
                                                          const QString& confidence);
// "Edit relationship": the request for a "Save" that passed the check.
async::Future<std::optional<RelationshipEditRequest>> showRelationshipEditDialog(
    QWidget* context, const ResolvedRelationship& relationship);

}  // namespace tandrel::studio
