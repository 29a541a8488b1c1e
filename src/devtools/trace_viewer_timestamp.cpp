/*
 * Formats instants through one shared ICU formatter; both entry points first convert to UDate,
 * which is milliseconds since the epoch as a double.
 */
#include "devtools/trace_viewer_timestamp.h"

#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace tandrel::devtools {
namespace {

QString formatUDate(UDate milliseconds) {
  static const std::unique_ptr<icu::SimpleDateFormat> formatter = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto made = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"EEEE, MMMM d, y h:mm:ss.SSS a"),
                                                       icu::Locale::getDefault(), status);
    // A failed build is kept as null, so later calls return an empty string as well instead of
    // trying again.
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  if (!formatter) return {};
  icu::UnicodeString text;
  formatter->format(milliseconds, text);
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace

QString formatTraceViewerTimestampFromUnixNano(std::int64_t unixNano) {
  const std::int64_t micros = unixNano / 1000;
  // Dividing as a double keeps the fraction: 1234567 ns becomes 1234 microseconds, then 1.234 ms.
  return formatUDate(UDate(micros) / 1000.0);
}

QString formatTraceViewerTimestamp(const QDateTime& instant) {
  return formatUDate(UDate(instant.toMSecsSinceEpoch()));
}

}  // namespace tandrel::devtools
