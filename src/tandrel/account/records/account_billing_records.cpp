/*
 * Builds balance and transaction records from JSON. Some fields are read and their values dropped,
 * so the records hold less than is read.
 */
#include "tandrel/account/records/account_billing_records.h"

#include "tandrel/account/account_time.h"
#include "tandrel/common/record_reader.h"

namespace tandrel {

Balance Balance::fromJson(const Json& object) {
  RecordReader r(object);
  Balance b;
  b.balance = r.number("balance");
  b.autoRechargeThreshold = r.optNumber("auto_recharge_threshold");
  b.autoRechargeAmount = r.optNumber("auto_recharge_amount");
  // Missing or null means no recharge time, but a malformed text throws and no balance is
  // returned.
  b.lastRecharge = account::optTime(object, "last_recharge");
  b.monthlyBudget = r.optNumber("monthly_budget");
  (void)r.optNumber("auto_recharged_this_month");
  return b;
}

Transaction Transaction::fromJson(const Json& object) {
  RecordReader r(object);
  Transaction t;
  (void)r.text("id");
  t.amount = r.number("amount");
  t.description = r.text("description");
  (void)r.optText("reference");
  (void)r.optText("referenceType");
  // Unlike the last recharge, this time has no empty form: text that is not a time throws
  // FormatError.
  t.created = account::readTime(r.text("created_at"));
  return t;
}

}  // namespace tandrel
