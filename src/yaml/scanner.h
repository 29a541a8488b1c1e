#pragma once

// Turns YAML text into tokens for the parser, one at a time with one token
// of look-ahead. Indentation becomes explicit block-start and block-end
// tokens; simple keys (written without "?" and ended by ":") are recognised
// after the fact by inserting a key token, and where needed a block-mapping
// start, in front of tokens already scanned.

#include "yaml/arena.h"
#include "yaml/text_reader.h"
#include "yaml/token.h"
#include "yaml/token_queue.h"

#include <optional>
#include <vector>

namespace tandrel::yaml {

class Scanner final {
public:
  // Texts that are not a stretch of the source (escapes, folded lines,
  // decoded tags) go to `texts`, which must outlive the tokens; without it
  // the scanner keeps its own.
  explicit Scanner(std::shared_ptr<const SourceFile> source);
  Scanner(std::shared_ptr<const SourceFile> source, Arena& texts);

  // Hands out the next token; after the stream end a StateError "Out of
  // tokens.".
  Token scan();
  // The next token without handing it out; null once the stream end has been
  // handed out.
  [[nodiscard]] const Token* peek();
  // scan, then peek.
  const Token* advance();

  [[nodiscard]] const TextReader& reader() const { return reader_; }
  [[nodiscard]] Arena& texts() { return *texts_; }

private:
  struct SimpleKey {
    std::int64_t tokenNumber;
    std::int64_t line;
    std::int64_t column;
    std::int64_t offset;
    bool required;
  };

  [[nodiscard]] bool inBlockContext() const { return simpleKeys_.size() == 1; }
  [[nodiscard]] std::int64_t indent() const { return indents_.back(); }

  void fetchMoreTokens();
  void fetchNextToken();
  [[nodiscard]] bool keyPendingAtNextToken() const;

  // Simple keys and indentation.
  void saveSimpleKey();
  void removeSimpleKey();
  void staleSimpleKeys();
  void rollIndent(std::int64_t column, TokenType type, std::int64_t offset,
                  std::optional<std::int64_t> tokenNumber = std::nullopt);
  void unrollIndent(std::int64_t column);
  void resetIndent() { unrollIndent(-1); }

  // Token kinds.
  void queue(const Token& token) { tokens_.push_back(token); }
  void addCharToken(TokenType type);
  void fetchStreamStart();
  void fetchStreamEnd();
  void fetchDirective();
  void fetchDocumentIndicator(TokenType type);
  void fetchFlowCollectionStart(TokenType type);
  void fetchFlowCollectionEnd(TokenType type);
  void fetchFlowEntry();
  void fetchBlockEntry();
  void fetchKey();
  void fetchValue();
  void fetchAnchor(bool anchor);
  void fetchTag();
  void fetchFlowScalar(bool singleQuote);
  void fetchBlockScalar(bool literal);
  void fetchPlainScalar();

  // Scanning.
  void scanToNextToken();
  std::optional<Token> scanDirective();
  std::string scanDirectiveName();
  Token scanVersionDirectiveValue(std::int64_t start);
  std::int64_t scanVersionDirectiveNumber();
  Token scanTagDirectiveValue(std::int64_t start);
  Token scanAnchor(bool anchor);
  Token scanTag();
  std::string_view scanTagHandle(bool directive);
  std::string scanTagUri(std::string_view head, bool flowSeparators);
  Token scanPlainScalar();
  Token scanFlowScalar(bool singleQuote);
  void scanEscape(std::string& out);
  Token scanBlockScalar(bool literal);
  std::int64_t scanBlockScalarBreaks(std::int64_t indent, std::size_t& breaks);

  // Lines and blanks.
  void skipBlanks();
  void skipComment();
  void skipLine();
  void readLine();

  // Character classes, `k` bytes ahead of the position.
  [[nodiscard]] bool isBlankAt(std::size_t k) const {
    const int c = reader_.peek(k);
    return c == ' ' || c == '\t';
  }
  [[nodiscard]] bool isBreakAt(std::size_t k) const {
    const int c = reader_.peek(k);
    return c == '\r' || c == '\n';
  }
  [[nodiscard]] bool isBlankOrEndAt(std::size_t k) const {
    const int c = reader_.peek(k);
    return c == -1 || c == ' ' || c == '\t' || c == '\r' || c == '\n';
  }
  [[nodiscard]] bool isStandardAt(std::size_t k) const;
  [[nodiscard]] bool isNonBreakAt(std::size_t k) const;
  [[nodiscard]] bool isNonSpaceAt(std::size_t k) const;
  [[nodiscard]] bool isPlainSafeAt(std::size_t k) const;
  [[nodiscard]] bool isPlainCharAt(std::size_t k) const;
  [[nodiscard]] bool isDocumentIndicator() const;
  // Whether a ":" followed by a blank, a break or the end comes before the
  // end of the line.
  [[nodiscard]] bool restOfLineHoldsMappingValue() const;

  [[noreturn]] void invalidScalarCharacter() const;

  TextReader reader_;
  std::unique_ptr<Arena> ownTexts_;
  Arena* texts_;
  // Where a scalar's text is built when it is not a stretch of the source.
  std::string scratch_;
  bool streamStartProduced_ = false;
  bool streamEndProduced_ = false;
  TokenQueue tokens_;
  std::int64_t tokensParsed_ = 0;
  bool tokenAvailable_ = false;
  std::vector<std::int64_t> indents_{-1};
  std::vector<std::optional<SimpleKey>> simpleKeys_{std::nullopt};
  // Slots of simpleKeys_ that hold a key; lets the queue test skip the scan.
  std::size_t pendingKeys_ = 0;
  bool simpleKeyAllowed_ = true;
};

}  // namespace tandrel::yaml
