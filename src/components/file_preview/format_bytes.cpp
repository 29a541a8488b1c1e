/*
 * Divides by 1024 until the value is below 1024 or the unit is TB: 1536 bytes become 1.5 and give
 * "1.5 KB".
 */
#include "components/file_preview/format_bytes.h"

namespace tandrel::studio {

QString formatBytes(std::int64_t bytes) {
  static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
  double value = double(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  if (unit == 0) return QString::number(bytes) + " B";
  return QString::number(value, 'f', value < 10 ? 1 : 0) + " " + units[unit];
}

}  // namespace tandrel::studio
