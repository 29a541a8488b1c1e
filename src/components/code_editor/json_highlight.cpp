/*
 * Scans JSON by recursive descent and records runs as it goes, returning them only if the whole
 * text is valid. `value` dispatches on the first character, and objects and arrays call back into
 * it. A rule that matches pushes its run and moves the shared position past it; a failure travels
 * up to `run`, where the partial runs are dropped.
 */
#include "components/code_editor/json_highlight.h"

#include <array>

namespace tandrel::studio {
namespace {

// Values index the `chains` list built in `run`, so the two must keep the same order.
enum Chain : int { kPlain = 0, kAttr, kPunctuation, kString, kLiteral, kNumber };

class JsonScanner final {
public:
  explicit JsonScanner(const QString& text) : text_(text) {}

  std::optional<HighlightedCode> run() {
    skipSpace();
    if (!value()) return std::nullopt;
    skipSpace();
    if (pos_ != text_.size()) return std::nullopt;
    HighlightedCode out;
    out.language = "json";
    // The highlighter's literal mode scopes its words as keywords too.
    out.chains = {"", "attr", "punctuation", "string", "literal keyword", "number"};
    out.runs = std::move(runs_);
    return out;
  }

private:
  // Past the end this gives a null character, which matches no rule below, so the scanning rules
  // can look ahead without checking bounds.
  [[nodiscard]] QChar at(qsizetype i) const { return i < text_.size() ? text_[i] : QChar(); }

  void push(int chain, qsizetype length) {
    if (length <= 0) return;
    // Neighbouring runs of one kind are joined: `}]` becomes a single punctuation run of length 2,
    // while `} ]` stays three runs.
    if (!runs_.empty() && runs_.back().chain == chain) {
      runs_.back().length += int(length);
    } else {
      runs_.push_back({chain, int(length)});
    }
  }

  void skipSpace() {
    const qsizetype start = pos_;
    while (pos_ < text_.size()) {
      const char16_t c = text_[pos_].unicode();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
    push(kPlain, pos_ - start);
  }

  bool punctuation(char16_t c) {
    if (at(pos_) != QChar(c)) return false;
    push(kPunctuation, 1);
    ++pos_;
    return true;
  }

  // The length of the string at pos_, or 0 when it is not a valid JSON
  // string on one line.
  [[nodiscard]] qsizetype stringLength() const {
    if (at(pos_) != u'"') return 0;
    for (qsizetype i = pos_ + 1; i < text_.size(); ++i) {
      const char16_t c = text_[i].unicode();
      if (c == '"') return i + 1 - pos_;
      if (c < 0x20) return 0;
      if (c == '\\') {
        const char16_t e = at(i + 1).unicode();
        if (e == 'u') {
          for (int k = 2; k < 6; ++k) {
            if (!isxdigit(at(i + k).toLatin1())) return 0;
          }
          // Lands on the last hex digit, and the loop's own increment steps past it: with the
          // backslash at 4, the digits are at 6 to 9 and scanning resumes at 10.
          i += 5;
        } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
          ++i;
        } else {
          return 0;
        }
      }
    }
    return 0;
  }

  bool string(int chain) {
    const qsizetype length = stringLength();
    if (length == 0) return false;
    push(chain, length);
    pos_ += length;
    return true;
  }

  [[nodiscard]] bool isDigit(qsizetype i) const { return at(i) >= u'0' && at(i) <= u'9'; }

  bool number() {
    qsizetype i = pos_;
    if (at(i) == u'-') ++i;
    // A leading zero stands alone: in `012` the scan stops after the 0, and the check for a
    // following digit rejects the number.
    if (at(i) == u'0') {
      ++i;
    } else if (isDigit(i)) {
      while (isDigit(i)) ++i;
    } else {
      return false;
    }
    if (at(i) == u'.') {
      if (!isDigit(i + 1)) return false;
      ++i;
      while (isDigit(i)) ++i;
    }
    if (at(i) == u'e' || at(i) == u'E') {
      ++i;
      if (at(i) == u'+' || at(i) == u'-') ++i;
      if (!isDigit(i)) return false;
      while (isDigit(i)) ++i;
    }
    // A number runs into a following letter or digit in the highlighter's
    // rules only where JSON is invalid anyway.
    if (at(i).isLetterOrNumber() || at(i) == u'_') return false;
    push(kNumber, i - pos_);
    pos_ = i;
    return true;
  }

  bool literal() {
    for (const QStringView word : {u"true", u"false", u"null"}) {
      if (QStringView(text_).mid(pos_, word.size()) == word) {
        const QChar next = at(pos_ + word.size());
        // Rejects a word that merely begins with a literal, such as `nullable`.
        if (next.isLetterOrNumber() || next == u'_') return false;
        push(kLiteral, word.size());
        pos_ += word.size();
        return true;
      }
    }
    return false;
  }

  bool value() {
    // Bounds the recursion: 512 nested arrays pass, while a 513th level fails the whole scan.
    if (++depth_ > 512) return false;
    bool ok = false;
    const QChar c = at(pos_);
    if (c == u'{') {
      ok = object();
    } else if (c == u'[') {
      ok = array();
    } else if (c == u'"') {
      ok = string(kString);
    } else if (c == u'-' || isDigit(pos_)) {
      ok = number();
    } else {
      ok = literal();
    }
    --depth_;
    return ok;
  }

  bool object() {
    punctuation(u'{');
    skipSpace();
    // An immediate close is accepted only here; after a comma the loop demands a key, so
    // `{"a":1,}` is invalid.
    if (punctuation(u'}')) return true;
    for (;;) {
      if (!string(kAttr)) return false;
      skipSpace();
      if (!punctuation(u':')) return false;
      skipSpace();
      if (!value()) return false;
      skipSpace();
      if (punctuation(u'}')) return true;
      if (!punctuation(u',')) return false;
      skipSpace();
    }
  }

  bool array() {
    punctuation(u'[');
    skipSpace();
    if (punctuation(u']')) return true;
    for (;;) {
      if (!value()) return false;
      skipSpace();
      if (punctuation(u']')) return true;
      if (!punctuation(u',')) return false;
      skipSpace();
    }
  }

  const QString& text_;
  qsizetype pos_ = 0;
  int depth_ = 0;
  std::vector<HighlightedCode::Run> runs_;
};

}  // namespace

std::optional<HighlightedCode> highlightJson(const QString& text) { return JsonScanner(text).run(); }

}  // namespace tandrel::studio
