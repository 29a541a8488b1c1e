#pragma once

// What a transcript page reads from its segments: each segment's time and
// speaker, the summary of all of them (start, end, duration, speakers in
// order of first appearance) and the texts of the header and timecodes.
// Times are shown in local time, in English (United States).

#include "tandrel/documents/document_node.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace tandrel::studio {

struct TranscriptParticipant {
  QString name;  // trimmed
  QString initials;
  bool agent = false;

  friend bool operator==(const TranscriptParticipant&, const TranscriptParticipant&) = default;
};

struct TranscriptMeta {
  std::optional<QDateTime> start;  // the first parsed time in document order
  std::optional<QDateTime> end;    // the last parsed time in document order
  std::vector<TranscriptParticipant> participants;

  // End minus start in whole seconds; none unless both exist.
  [[nodiscard]] std::optional<qint64> durationSeconds() const;
};

// The root's children with the tag "segment", in order.
[[nodiscard]] std::vector<VornElementPtr> transcriptSegments(const VornElement& root);
// The segment's "time" as an ISO-8601 date-time; none when absent, blank or
// unparsable.
[[nodiscard]] std::optional<QDateTime> transcriptSegmentTime(const VornElement& segment);
// The speaker of a segment; none without a non-blank "participant_name".
[[nodiscard]] std::optional<TranscriptParticipant> transcriptParticipant(const VornElement& segment);
[[nodiscard]] QString transcriptInitials(const QString& name);
[[nodiscard]] TranscriptMeta summarizeTranscript(const std::vector<VornElementPtr>& segments);

// "March 5, 2024".
[[nodiscard]] QString formatTranscriptHeaderDate(const QDateTime& time);
// "2:07p", "11:30a".
[[nodiscard]] QString formatTranscriptHeaderTime(const QDateTime& time);
// "45 secs", "1 min", "2 hrs", "1 hr 5 mins"; negative counts as 0.
[[nodiscard]] QString formatTranscriptDuration(qint64 seconds);
// "00:03:07", "104:00:00"; negative counts as 0.
[[nodiscard]] QString formatTranscriptTimecode(qint64 seconds);

}  // namespace tandrel::studio
