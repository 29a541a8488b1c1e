#pragma once

// The columns of the grant lists (a member's rooms, a room's users and
// agents): the grantee at 45 % and the permissions at 55 % of the width the
// 80-px menu column leaves, one line each, cut with an ellipsis.

#include "tandrel_studio/accounts/admin_list_state.h"
#include "tandrel_studio/accounts/administration_texts.h"
#include "tandrel_studio/shell/elided_label.h"
#include "tandrel_studio/shell/studio_list.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace tandrel::studio {

inline constexpr double kGrantMenuWidth = 80;

// `share` of the list's width less the menu column (a plain fraction while
// the width is unbounded).
inline StudioListWidthRule grantShareWidth(double share) {
  return [share](const StudioListConstraints& limits) -> std::optional<StudioListExtent> {
    if (!std::isfinite(limits.maxWidth)) return StudioListExtent::fraction(share);
    return StudioListExtent::fixed(std::max(0.0, share * (limits.maxWidth - kGrantMenuWidth)));
  };
}

template <class Grant>
std::vector<StudioListColumn<Grant>> grantColumns(const QString& granteeHeader,
                                                  std::function<QWidget*(const Grant&)> grantee,
                                                  std::function<ApiScope(const Grant&)> permissions,
                                                  std::function<QWidget*(const Grant&)> menu) {
  StudioListColumn<Grant> who;
  who.header = granteeHeader;
  who.cellBuilder = [grantee = std::move(grantee)](QWidget*, const Grant& grant) { return grantee(grant); };
  who.width = grantShareWidth(0.45);
  who.divider = true;
  StudioListColumn<Grant> what;
  what.header = QStringLiteral("Permissions");
  what.cellBuilder = [permissions = std::move(permissions)](QWidget*, const Grant& grant) -> QWidget* {
    return new ElidedLabel(QString::fromStdString(summarizeApiScope(permissions(grant))));
  };
  what.width = grantShareWidth(0.55);
  return {std::move(who), std::move(what),
          rowMenuColumn<Grant>([menu = std::move(menu)](QWidget*, const Grant& grant) { return menu(grant); },
                               kGrantMenuWidth)};
}

}  // namespace tandrel::studio
