#pragma once

// The read-only page of a transcript document: a header with the start
// date, start time, length and the speakers (a button whose menu lists
// them), then one view per "segment" element with its offset from the
// start. It follows the document live; a transcript without segments shows
// "No transcript available".

#include "components/ui/popover_controller.h"
#include "components/viewers/transcript_summary.h"
#include "core/subscription.h"
#include "tandrel/documents/document.h"

#include <QDateTime>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tandrel::studio {

class ChangeNotifierBuilder;
class CoordinatedShadContextMenu;

// The view of one segment: timecode, speaker and text. It rebuilds when its
// element changes, with the start the page gave it last.
class TranscriptSegment final : public QWidget {
public:
  TranscriptSegment(VornElementPtr segment, std::optional<QDateTime> start, QWidget* parent = nullptr);
  ~TranscriptSegment() override;

  void setStart(std::optional<QDateTime> start);
  [[nodiscard]] const VornElementPtr& segment() const { return segment_; }
  // The timecode shown, or empty when none is.
  [[nodiscard]] QString timecode() const;
  [[nodiscard]] QString speakerText() const;
  [[nodiscard]] QString text() const;

private:
  [[nodiscard]] QWidget* build();

  VornElementPtr segment_;
  std::optional<QDateTime> start_;
  ChangeNotifierBuilder* builder_;
};

// A speaker's round avatar: initials for a user, an agent icon for an agent.
class TranscriptAvatar final : public QWidget {
public:
  TranscriptAvatar(TranscriptParticipant participant, int diameter = 32, bool withTooltip = true,
                   QWidget* parent = nullptr);
  void setHovered(bool hovered);
  [[nodiscard]] const TranscriptParticipant& participant() const { return participant_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  TranscriptParticipant participant_;
  int diameter_;
  bool hovered_ = false;
};

// The speakers: up to three overlapping avatars, else "+N"; pressing it
// toggles the menu that lists them all.
class TranscriptParticipantsButton final : public QWidget {
public:
  explicit TranscriptParticipantsButton(std::vector<TranscriptParticipant> participants, QWidget* parent = nullptr);
  ~TranscriptParticipantsButton() override;

  [[nodiscard]] PopoverController& menuController() { return menuController_; }
  [[nodiscard]] CoordinatedShadContextMenu* menu() const { return menu_; }
  // The pressable face (the avatars' button or the "+N" button).
  [[nodiscard]] QWidget* face() const { return face_; }

private:
  std::vector<TranscriptParticipant> participants_;
  PopoverController menuController_;
  CoordinatedShadContextMenu* menu_ = nullptr;
  QWidget* face_ = nullptr;
};

class TranscriptViewer final : public QWidget {
public:
  explicit TranscriptViewer(VornDocumentPtr document, QWidget* parent = nullptr);
  ~TranscriptViewer() override;

  [[nodiscard]] const VornDocumentPtr& document() const { return document_; }
  // The current segment views, in order (none in the empty state).
  [[nodiscard]] std::vector<TranscriptSegment*> segmentViews() const;
  // The header's texts: the date ("" without one) and the line under it.
  [[nodiscard]] QString headerDate() const;
  [[nodiscard]] QString headerLine() const;
  [[nodiscard]] TranscriptParticipantsButton* participantsButton() const;
  [[nodiscard]] bool showsEmptyState() const;

private:
  VornDocumentPtr document_;
  ChangeNotifierBuilder* builder_;
};

}  // namespace tandrel::studio
