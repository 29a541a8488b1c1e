/*
 * Builds canned terminal output and room data as constants, with no state or input, so each call
 * returns the same value. The terminal functions return raw bytes with escape sequences left in,
 * for the caller to feed to a terminal; the last two return container records and log text cut
 * into chunks. Only the full-screen pair depends on call order: the frame switches the terminal to
 * the alternate screen and hides the cursor, and the matching leave sequence must follow to undo
 * both.
 */
#include "support/peers/test_terminal_streams.h"

namespace tandrel::testing::terminal_streams {

// The names mix one-, two-, three- and four-byte UTF-8 characters, so byte counts, character
// counts and screen columns all differ. Lines end in \r\n because a bare line feed does not return
// a raw terminal to column one.
QByteArray colorListing() {
  return "\x1b[0m\x1b[01;34mbin\x1b[0m   \x1b[01;34mdata\x1b[0m  \x1b[01;32mentrypoint.sh\x1b[0m  "
         "\x1b[01;36mlib64\x1b[0m  README.md  \x1b[01;31mrelease.tar.gz\x1b[0m\r\n"
         "\x1b[30;42mshared\x1b[0m  caf\xc3\xa9.txt  \xe6\x97\xa5\xe6\x9c\xac.txt  notes\xf0\x9f\x93\x9d.md\r\n";
}

QByteArray progressBar() {
  QByteArray out;
  // Eleven redraws of one line. The bar stays 20 cells wide, so each redraw covers the one before:
  // step 3 gives 6 '#', 14 '.' and "30%".
  for (int step = 0; step <= 10; ++step) {
    out += "\rDownloading layer [" + QByteArray(step * 2, '#') + QByteArray((10 - step) * 2, '.') + "] " +
           QByteArray::number(step * 10) + "%";
  }
  out += "\r\n\x1b[32mDone\x1b[0m\r\n";
  return out;
}

QByteArray fullScreenFrame() {
  QByteArray out = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
  out += "\x1b[1;1H\x1b[7m top - 12:00:01 up 3 days,  load average: 0.42, 0.38, 0.30 \x1b[0m";
  out += "\x1b[2;1HTasks: \x1b[1m4\x1b[0m total,   \x1b[1m1\x1b[0m running";
  out += "\x1b[4;1H\x1b[30;47m  PID USER      %CPU  %MEM COMMAND            \x1b[0m";
  const char* rows[] = {"    1 root       0.3   0.1 sleep infinity",
                        "   17 agent     12.5   3.4 python worker.py",
                        "   42 agent      1.0   0.8 bash -l"};
  // Rows are placed by absolute position, not by newlines: i = 0, 1, 2 land on screen rows 5, 6
  // and 7, just below the header on row 4.
  for (int i = 0; i < 3; ++i) out += "\x1b[" + QByteArray::number(5 + i) + ";1H" + rows[i];
  out += "\x1b[12;30H\x1b[33m[q to quit]\x1b[0m";
  return out;
}

QByteArray leaveFullScreen() { return "\x1b[?25h\x1b[?1049l"; }

// The mouse, paste and keypad modes are switched on and not off again, so a terminal fed this
// stays in them. The closing position request makes a terminal write a reply back.
QByteArray escapeFamilies() {
  return "\x1b]0;build in progress\x07"        // OSC title, bell-terminated
         "\x1b]2;second title\x1b\\"          // OSC title, ST-terminated
         "\x1bP+q544e\x1b\\"                  // DCS request
         "\x1b[?1000h\x1b[?1006h"             // mouse reporting, SGR form
         "\x1b[?2004h"                        // bracketed paste
         "\x1b[?1h\x1b="                      // application cursor keys and keypad
         "\x1b[38;5;208morange\x1b[0m \x1b[38;2;10;200;30mtrue colour\x1b[0m\r\n"
         "\x1b[4munder\x1b[24m \x1b[9mstruck\x1b[29m \x1b[3mitalic\x1b[23m\r\n"
         "\x1b[6n";                           // cursor position report
}

// CPU is in billionths of a core, so 250'000'000 is a quarter core and 1'500'000'000 is one and a
// half. The worker has a working set but no "memory_usage_bytes", and the last state is lower
// case, unlike the others.
Json sampleContainers() {
  auto starter = [](const char* name) { return Json{{"id", std::string("p-") + name}, {"name", name}}; };
  return Json::array({
      {{"id", "c8f1a2b3c4d5e6f7a8b9"},
       {"image", "tandrel/cli:1.4.2"},
       {"name", "terminal-ada"},
       {"ports", Json::array({{{"container_port", 8080}, {"host_port", 30080}}})},
       {"started_by", starter("ada")},
       {"state", "RUNNING"},
       {"private", false},
       {"stats",
        {{"cpu_usage_nano_cores", 250'000'000},
         {"memory_usage_bytes", 5'368'709'120},
         {"memory_working_set_bytes", 1'610'612'736}}}},
      {{"id", "d0e1f2a3b4c5d6e7f8a9"},
       {"image", "python:3.12-slim"},
       {"name", "worker"},
       {"ports",
        Json::array({{{"container_port", 5432}, {"host_port", 35432}}, {{"container_port", 9090}, {"host_port", 39090}}})},
       {"started_by", starter("scheduler")},
       {"state", "RUNNING"},
       {"private", true},
       {"stats", {{"cpu_usage_nano_cores", 1'500'000'000}, {"memory_working_set_bytes", 10'240}}}},
      {{"id", "e9d8c7b6a5f4e3d2c1b0"},
       {"image", "tandrel/indexer:2.0"},
       {"name", "indexer"},
       {"started_by", starter("ada")},
       {"state", "EXITED"},
       {"private", false},
       {"exit_status", {{"exit_code", 137}, {"reason", "OOMKilled"}, {"oom_killed", true}, {"message", "memory limit 512 MiB"}}}},
      {{"id", "f00dfeedbeef"},
       {"image", "busybox"},
       {"started_by", starter("bo")},
       {"state", "created"},
       {"private", false}},
  });
}

// The cuts fall inside characters: \xc3 | \xa9 is one, \xe2\x9c | \x93 the next, \xf0\x9f\x9a |
// \x80 the last. A reader must carry the partial bytes over to the next chunk.
std::vector<QByteArray> sampleLogChunks() {
  return {"\x1b[32mINFO\x1b[0m  server listening on :8080\n",
          "\x1b[33mWARN\x1b[0m  slow request GET /rooms took \x1b[1m1250 ms\x1b[0m\n",
          "INFO  user caf\xc3", "\xa9 signed in \xe2\x9c", "\x93\n",
          "\x1b[31mERROR\x1b[0m connection refused by 10.0.0.7:5432\n    at connect (db.js:42:17)\n",
          "INFO  progress 10%\rINFO  progress 100%\n",
          "INFO  \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x9a", "\x80 deployed\n"};
}

}  // namespace tandrel::testing::terminal_streams
