#pragma once

// Names of transcript files. Transcripts were once saved under their start
// time in ISO-8601 form ("2024-03-05T14:07:33.123.transcript"); the current
// form reads "2024-03-05 2-07 PM.transcript". Listings show legacy names in
// the current form. All date-times here are local time.

#include <QDateTime>
#include <QString>

#include <optional>

namespace tandrel::studio {

// The local date-time a legacy transcript name stands for (seconds 0 when the
// name has none), or nothing when the whole name is not of the legacy form.
[[nodiscard]] std::optional<QDateTime> parseLegacyTranscriptFileName(const QString& fileName);

// The current file name of a transcript started at `time` (taken in local
// time; seconds are dropped).
[[nodiscard]] QString buildTranscriptFileName(const QDateTime& time);

// The readable name of a legacy transcript name; any other name unchanged.
[[nodiscard]] QString formatTranscriptFileNameForDisplay(const QString& fileName);

}  // namespace tandrel::studio
