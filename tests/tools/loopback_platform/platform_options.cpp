/*
 * Turns the argument list into PlatformOptions, or into a message that main prints before it
 * exits. The options are declared first, most of the valued ones with a default text, then parsed,
 * then checked one after another; the first bad value ends the work with its message. Durations
 * pass through nonNegative and seconds, so fractions are accepted and stored as milliseconds.
 * Plain switches are copied from whether they were set.
 */
#include "tools/loopback_platform/platform_options.h"

#include <QCommandLineParser>

#include <cmath>

namespace tandrel::loopback {

namespace {

std::optional<double> nonNegative(const QString& text) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok || !std::isfinite(value) || value < 0) return std::nullopt;
  return value;
}

// Rounds to the nearest millisecond: 0.5 becomes 500, and 0.0004 becomes 0.
std::chrono::milliseconds seconds(double value) {
  return std::chrono::milliseconds(std::llround(value * 1000.0));
}

}  // namespace

// The first argument has to be the program's name, as QCommandLineParser skips it.
std::variant<PlatformOptions, OptionsMessage> parsePlatformOptions(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "A loopback platform for Tandrel Studio: the account server and the rooms of one organisation on one "
      "port of 127.0.0.1. It runs until it gets SIGINT or SIGTERM, or its time limit passes.");
  parser.addHelpOption();
  const QCommandLineOption home("home", "Writes the shared profiles file into DIR/.tandrel (never your own home).",
                                "DIR");
  const QCommandLineOption timeLimit("time-limit", "Stops after SECONDS (default 7200).", "SECONDS", "7200");
  const QCommandLineOption refuseToken("refuse-token", "Refuses the next N token grants.", "N", "0");
  const QCommandLineOption serverError("server-error", "Answers the next N account requests with 500.", "N", "0");
  const QCommandLineOption dropRooms("drop-rooms-after", "Drops every room connection SECONDS after it opened.",
                                     "SECONDS");
  const QCommandLineOption slow("slow", "Answers every request SECONDS late.", "SECONDS", "0");
  const QCommandLineOption provisioning("provisioning", "Rooms get ready SECONDS after a connection opened.",
                                        "SECONDS", "0");
  const QCommandLineOption outOfCredits("out-of-credits", "The first project is out of credits.");
  const QCommandLineOption telemetryBurst("telemetry-burst",
                                          "Rooms stream 100 000 log lines a second to developer log listeners.");
  const QCommandLineOption rechargeStatus("recharge-status", "Answers an auto-reload change with STATUS (default 200).",
                                          "STATUS", "200");
  const QCommandLineOption failWrites("fail-admin-writes", "Answers every administration write with 500.");
  const QCommandLineOption admission("admission-controller",
                                     "The first project's settings offer the room admission controller.");
  const QCommandLineOption noRegistry("no-registry-host", "The deployment configuration names no image registry host.");
  parser.addOptions({home, timeLimit, refuseToken, serverError, dropRooms, slow, provisioning, outOfCredits,
                     telemetryBurst, rechargeStatus, failWrites, admission, noRegistry});
  // parse() only reports, where process() would print and exit by itself; that leaves the output
  // stream and the exit code to main. Errors are looked at before help, so an unknown option next
  // to --help still yields the error.
  if (!parser.parse(arguments)) return OptionsMessage{parser.errorText().toStdString()};
  if (parser.isSet("help")) return OptionsMessage{parser.helpText().toStdString(), false};
  if (!parser.positionalArguments().isEmpty()) {
    return OptionsMessage{"Unexpected argument: " + parser.positionalArguments().first().toStdString()};
  }

  PlatformOptions options;
  // Without the option the value stays unset, and main then writes no profiles file.
  if (parser.isSet(home)) options.home = parser.value(home).toStdString();
  const auto limit = nonNegative(parser.value(timeLimit));
  // Zero is a valid duration for the other options but not here, where it would end the run as
  // soon as it began.
  if (!limit || *limit == 0) return OptionsMessage{"--time-limit needs a positive number of seconds"};
  options.timeLimit = seconds(*limit);
  // Both counts share one check; each pair joins an option to the setting it fills. toInt takes
  // whole numbers only, so "3" is stored while "many", "1.5" and "-1" end with a message that
  // names the option.
  for (const auto& [option, target] : {std::pair{&refuseToken, &options.settings.refuseTokens},
                                       std::pair{&serverError, &options.settings.failRequests}}) {
    bool ok = false;
    const int value = parser.value(*option).toInt(&ok);
    if (!ok || value < 0) return OptionsMessage{"--" + option->names().first().toStdString() + " needs a count"};
    *target = value;
  }
  // This option has no default text, so an absent one must be skipped: its empty value would fail
  // the number check. The setting then keeps its own default, which differs from giving 0.
  if (parser.isSet(dropRooms)) {
    const auto after = nonNegative(parser.value(dropRooms));
    if (!after) return OptionsMessage{"--drop-rooms-after needs a number of seconds"};
    options.settings.dropRoomsAfter = seconds(*after);
  }
  // The default "0" stands in when the option is absent, so the value can be checked without
  // isSet.
  const auto delay = nonNegative(parser.value(slow));
  if (!delay) return OptionsMessage{"--slow needs a number of seconds"};
  options.settings.slowAnswers = seconds(*delay);
  const auto ready = nonNegative(parser.value(provisioning));
  if (!ready) return OptionsMessage{"--provisioning needs a number of seconds"};
  options.settings.provisioning = seconds(*ready);
  options.settings.firstProjectDisabled = parser.isSet(outOfCredits);
  options.settings.telemetryBurst = parser.isSet(telemetryBurst);
  bool statusOk = false;
  // Stored before it is checked, which does no harm because a failed check returns the message and
  // drops the options. 100 and 599 pass, 99 and 600 do not.
  options.settings.rechargeStatus = parser.value(rechargeStatus).toInt(&statusOk);
  if (!statusOk || options.settings.rechargeStatus < 100 || options.settings.rechargeStatus > 599) {
    return OptionsMessage{"--recharge-status needs an HTTP status"};
  }
  options.settings.failAdministrationWrites = parser.isSet(failWrites);
  options.settings.admissionController = parser.isSet(admission);
  options.settings.noRegistryHost = parser.isSet(noRegistry);
  return options;
}

}  // namespace tandrel::loopback
