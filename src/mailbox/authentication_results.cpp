#include "mailbox/authentication_results.h"

#include <cstddef>

#include "common/text.h"

namespace noctaris {

namespace {

enum class TokenKind : unsigned char { kWord, kQuoted, kEquals, kSemicolon, kEnd };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;

  bool isValue() const { return kind == TokenKind::kWord || kind == TokenKind::kQuoted; }
};

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// The words, quoted strings, equal signs and semicolons of a field's value, comments and folding
// white space passed over, up to the line end that ends the field.
class Tokens {
 public:
  explicit Tokens(std::string_view value) : value_(value) {}

  Token next() {
    skipSpace();
    if (pos_ == value_.size()) return {};
    const char c = value_[pos_];
    if (c == '=' || c == ';') {
      ++pos_;
      return {c == '=' ? TokenKind::kEquals : TokenKind::kSemicolon, {}};
    }
    if (c == '"') return quoted();
    const std::size_t begin = pos_;
    while (pos_ < value_.size() && !endsWord(value_[pos_])) ++pos_;
    return {TokenKind::kWord, std::string(value_.substr(begin, pos_ - begin))};
  }

 private:
  static bool endsWord(char c) {
    return isBlank(c) || c == '\r' || c == '\n' || c == '(' || c == '"' || c == '=' || c == ';';
  }

  // At a line end: true when it folds (a blank or a tab follows), the position then after it;
  // otherwise the field ends here.
  bool passLineEnd() {
    std::size_t after = pos_ + 1;
    if (value_[pos_] == '\r' && after < value_.size() && value_[after] == '\n') ++after;
    if (after < value_.size() && isBlank(value_[after])) {
      pos_ = after;
      return true;
    }
    value_ = value_.substr(0, pos_);
    return false;
  }

  // Passes over blanks, folds and comments (which nest, and in which a backslash quotes the next
  // byte). An unclosed comment runs to the end of the field.
  void skipSpace() {
    int depth = 0;
    while (pos_ < value_.size()) {
      const char c = value_[pos_];
      if (c == '\r' || c == '\n') {
        if (!passLineEnd()) return;
      } else if (c == '(') {
        ++depth;
        ++pos_;
      } else if (depth > 0 && c == ')') {
        --depth;
        ++pos_;
      } else if (depth > 0 && c == '\\' && pos_ + 1 < value_.size()) {
        pos_ += value_[pos_ + 1] == '\r' || value_[pos_ + 1] == '\n' ? 1 : 2;
      } else if (depth > 0 || isBlank(c)) {
        ++pos_;
      } else {
        return;
      }
    }
  }

  // A quoted string without its quotes and backslashes; folds inside it are unfolded. An unclosed
  // one runs to the end of the field.
  Token quoted() {
    Token token{TokenKind::kQuoted, {}};
    ++pos_;
    while (pos_ < value_.size()) {
      const char c = value_[pos_];
      if (c == '"') {
        ++pos_;
        break;
      }
      if (c == '\r' || c == '\n') {
        if (!passLineEnd()) break;
        continue;
      }
      if (c == '\\' && pos_ + 1 < value_.size() && value_[pos_ + 1] != '\r' &&
          value_[pos_ + 1] != '\n') {
        ++pos_;
      }
      token.text += value_[pos_++];
    }
    return token;
  }

  std::string_view value_;
  std::size_t pos_ = 0;
};

// The words before an equal sign, joined (so "header . from" reads as "header.from"), in lower
// case; the equal sign is taken too. Empty when another token comes first.
std::string nameBefore(Tokens& tokens, Token& token) {
  std::string name;
  while (token.kind == TokenKind::kWord) {
    name += foldAscii(token.text);
    token = tokens.next();
  }
  if (token.kind != TokenKind::kEquals) return {};
  token = tokens.next();
  return name;
}

// One result, from the token after its semicolon; token is left at the semicolon or end that
// follows it. None when its method and result cannot be read.
std::optional<AuthenticationResult> resultOf(Tokens& tokens, Token& token) {
  AuthenticationResult result;
  result.method = nameBefore(tokens, token);
  result.method = result.method.substr(0, result.method.find('/'));  // its version dropped
  const bool read = !result.method.empty() && token.kind == TokenKind::kWord;
  if (read) {
    result.result = foldAscii(token.text);
    token = tokens.next();
    for (;;) {
      while (token.kind == TokenKind::kEquals) token = tokens.next();  // a property without name
      std::string name = nameBefore(tokens, token);
      if (name.empty() || !token.isValue()) break;
      result.properties.emplace_back(std::move(name), std::move(token.text));
      token = tokens.next();
    }
  }
  while (token.kind != TokenKind::kSemicolon && token.kind != TokenKind::kEnd) {
    token = tokens.next();
  }
  if (!read) return std::nullopt;
  return result;
}

}  // namespace

std::optional<std::string_view> AuthenticationResult::property(std::string_view name) const {
  for (const auto& [key, value] : properties) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::optional<AuthenticationResults> readAuthenticationResults(std::string_view value) {
  Tokens tokens(value);
  Token token = tokens.next();
  if (!token.isValue() || token.text.empty()) return std::nullopt;
  AuthenticationResults results;
  Token second = tokens.next();
  if (token.kind == TokenKind::kWord && second.kind == TokenKind::kEquals) {
    // No authserv-id: the field begins with its first result, as one large provider writes it.
    // The tokens are read again from the start, each once more at most.
    tokens = Tokens(value);
    token = tokens.next();
    std::optional<AuthenticationResult> first = resultOf(tokens, token);
    if (!first) return std::nullopt;
    results.results.push_back(std::move(*first));
  } else {
    results.authservId = std::move(token.text);
    // A version number, or anything else before the first result, is passed over.
    token = std::move(second);
    while (token.kind != TokenKind::kSemicolon && token.kind != TokenKind::kEnd) {
      token = tokens.next();
    }
  }
  while (token.kind == TokenKind::kSemicolon) {
    token = tokens.next();
    if (std::optional<AuthenticationResult> result = resultOf(tokens, token)) {
      results.results.push_back(std::move(*result));
    }
  }
  return results;
}

}  // namespace noctaris
