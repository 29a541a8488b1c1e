/*
 * Checks a name's length, then its two ends, then each character; both public rules share this one
 * routine and differ in whether a period passes.
 */
#include "session/utils/service_name.h"

namespace tandrel::studio {
namespace {

bool isServiceNameEnd(QChar c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool isValidServiceNameOf(const QString& name, bool periods) {
  // The empty test must come first, because front() and back() need at least one character.
  if (name.isEmpty() || name.size() > 63) return false;
  if (!isServiceNameEnd(name.front()) || !isServiceNameEnd(name.back())) return false;
  for (const QChar c : name) {
    if (!isServiceNameEnd(c) && c != '-' && !(periods && c == '.')) return false;
  }
  return true;
}

}  // namespace

bool isValidServiceName(const QString& name) { return isValidServiceNameOf(name, false); }

bool isValidDottedServiceName(const QString& name) { return isValidServiceNameOf(name, true); }

}  // namespace tandrel::studio
