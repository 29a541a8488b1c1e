#pragma once

// The scanner's queue of tokens not yet handed out: first in, first out,
// with insertion at an index (for key tokens found after the fact). One
// vector and a head index, so that a steady flow of tokens allocates nothing.

#include "yaml/token.h"

#include <vector>

namespace tandrel::yaml {

class TokenQueue final {
public:
  [[nodiscard]] bool empty() const { return head_ == tokens_.size(); }
  [[nodiscard]] std::size_t size() const { return tokens_.size() - head_; }
  [[nodiscard]] Token& front() { return tokens_[head_]; }
  [[nodiscard]] const Token& back() const { return tokens_.back(); }

  void push_back(const Token& token) { tokens_.push_back(token); }
  // A token with only a type and a span, made in place.
  void emplace_back(TokenType type, Span span) {
    auto& token = tokens_.emplace_back();
    token.type = type;
    token.span = span;
  }
  // Inserts in front of the token at `index` (0 is the front).
  void insert(std::size_t index, TokenType type, Span span) {
    auto at = tokens_.emplace(tokens_.begin() + std::ptrdiff_t(head_ + index));
    at->type = type;
    at->span = span;
  }
  Token pop_front() {
    Token token = std::move(tokens_[head_++]);
    if (head_ == tokens_.size()) {
      tokens_.clear();
      head_ = 0;
    } else if (head_ >= 256 && head_ * 2 >= tokens_.size()) {
      tokens_.erase(tokens_.begin(), tokens_.begin() + std::ptrdiff_t(head_));
      head_ = 0;
    }
    return token;
  }

private:
  std::vector<Token> tokens_;
  std::size_t head_ = 0;
};

}  // namespace tandrel::yaml
