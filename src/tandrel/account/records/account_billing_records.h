#pragma once

// A project's credit balance and its movements.

#include "core/json.h"
#include "core/timestamp.h"

#include <optional>
#include <string>

namespace tandrel {

struct Balance {
  double balance = 0;
  std::optional<double> autoRechargeThreshold;
  std::optional<double> autoRechargeAmount;
  std::optional<Timestamp> lastRecharge;
  std::optional<double> monthlyBudget;

  // "balance" a number, required; the others numbers (or ISO-8601 text for
  // "last_recharge") or null; "auto_recharged_this_month", when there, a
  // number or null (not kept).
  [[nodiscard]] static Balance fromJson(const Json& object);
};

struct Transaction {
  double amount = 0;
  std::string description;
  Timestamp created;

  // "id" (not kept), "amount", "description" and "created_at" required;
  // "reference" and "referenceType" text or null (not kept).
  [[nodiscard]] static Transaction fromJson(const Json& object);
};

}  // namespace tandrel
