/*
 * Shows a child in the ScopeView frame and deletes it before hold_ is released.
 */
#include "components/meetings/wake_locker.h"

namespace tandrel::studio {

WakeLocker::WakeLocker(QWidget* child, QWidget* parent) : ScopeView(parent) { showChild(child); }

WakeLocker::~WakeLocker() { deleteChildren(); }

}  // namespace tandrel::studio
