// Parser of the trade-script language.
#include "parser.h"

#include "syntax_error.h"

namespace {

bool isAssignOp(Tok k) {
  return k == Tok::Assign || k == Tok::AddEq || k == Tok::SubEq || k == Tok::MulEq ||
         k == Tok::DivEq || k == Tok::ModEq;
}

// Binary levels from the loosest; all are left-associative.
bool atLevel(int level, Tok k) {
  switch (level) {
    case 0: return k == Tok::OrOr;
    case 1: return k == Tok::AndAnd;
    case 2: return k == Tok::EqEq || k == Tok::NotEq;
    case 3: return k == Tok::Lt || k == Tok::Le || k == Tok::Gt || k == Tok::Ge;
    case 4: return k == Tok::Plus || k == Tok::Minus;
    case 5: return k == Tok::Star || k == Tok::Slash || k == Tok::Percent;
    default: return false;
  }
}
constexpr int kLevels = 6;

bool isKeyword(Tok k) { return k >= Tok::KwFunction && k <= Tok::KwReturn; }

}  // namespace

Parser::Nest::Nest(Parser& p, const Token& at) : p_(p) {
  if (++p_.depth_ > kMaxNesting) {
    --p_.depth_;
    p_.fail(at, "nesting deeper than 200");
  }
}

Parser::Parser(Lexer& lexer) : lexer_(lexer) {
  cur_ = lexer_.next();
  peek_ = lexer_.next();
}

void Parser::shift() {
  cur_ = std::move(peek_);
  peek_ = cur_.kind == Tok::End ? cur_ : lexer_.next();
}

bool Parser::accept(Tok kind) {
  if (cur_.kind != kind) return false;
  shift();
  return true;
}

void Parser::expect(Tok kind, const char* what) {
  if (!accept(kind)) fail(cur_, std::string("expected ") + what);
}

void Parser::fail(const Token& at, const std::string& message) const {
  throw SyntaxError{at.line, at.column, message};
}

std::vector<NodePtr> Parser::parseScript() {
  std::vector<NodePtr> items;
  while (cur_.kind != Tok::End) {
    items.push_back(cur_.kind == Tok::KwFunction ? parseFunction() : parseStatement());
  }
  return items;
}

NodePtr Parser::parseFunction() {
  shift();  // function
  if (cur_.kind != Tok::Name) fail(cur_, "expected a function name");
  auto fn = std::make_unique<Node>(NodeKind::Function, cur_);
  fn->name = cur_.text;
  shift();
  expect(Tok::LParen, "'('");
  if (cur_.kind != Tok::RParen) {
    do {
      if (cur_.kind != Tok::Name) fail(cur_, "expected a parameter name");
      fn->params.push_back(cur_);
      shift();
    } while (accept(Tok::Comma));
  }
  expect(Tok::RParen, "')'");
  if (cur_.kind != Tok::LBrace) fail(cur_, "expected '{'");
  fn->kids.push_back(parseBlock());
  return fn;
}

NodePtr Parser::parseBlock() {
  auto block = std::make_unique<Node>(NodeKind::Block, cur_);
  shift();  // {
  while (cur_.kind != Tok::RBrace) {
    if (cur_.kind == Tok::End) fail(cur_, "expected '}'");
    block->kids.push_back(parseStatement());
  }
  shift();
  return block;
}

NodePtr Parser::parseStatement() {
  Nest nest(*this, cur_);
  Token at = cur_;
  switch (cur_.kind) {
    case Tok::LBrace:
      return parseBlock();
    case Tok::Semicolon:
      shift();
      return std::make_unique<Node>(NodeKind::Empty, at);
    case Tok::KwFunction:
      fail(at, "functions are defined only at top level");
    case Tok::KwIf: {
      auto n = std::make_unique<Node>(NodeKind::If, at);
      shift();
      expect(Tok::LParen, "'('");
      n->kids.push_back(parseExpression());
      expect(Tok::RParen, "')'");
      n->kids.push_back(parseStatement());
      n->kids.push_back(accept(Tok::KwElse) ? parseStatement() : nullptr);
      return n;
    }
    case Tok::KwWhile: {
      auto n = std::make_unique<Node>(NodeKind::While, at);
      shift();
      expect(Tok::LParen, "'('");
      n->kids.push_back(parseExpression());
      expect(Tok::RParen, "')'");
      n->kids.push_back(parseStatement());
      return n;
    }
    case Tok::KwFor: {
      auto n = std::make_unique<Node>(NodeKind::For, at);
      shift();
      expect(Tok::LParen, "'('");
      n->kids.push_back(cur_.kind == Tok::Semicolon ? nullptr : parseExpression());
      expect(Tok::Semicolon, "';'");
      n->kids.push_back(cur_.kind == Tok::Semicolon ? nullptr : parseExpression());
      expect(Tok::Semicolon, "';'");
      n->kids.push_back(cur_.kind == Tok::RParen ? nullptr : parseExpression());
      expect(Tok::RParen, "')'");
      n->kids.push_back(parseStatement());
      return n;
    }
    case Tok::KwBreak:
      shift();
      expect(Tok::Semicolon, "';'");
      return std::make_unique<Node>(NodeKind::Break, at);
    case Tok::KwReturn: {
      auto n = std::make_unique<Node>(NodeKind::Return, at);
      shift();
      n->kids.push_back(cur_.kind == Tok::Semicolon ? nullptr : parseExpression());
      expect(Tok::Semicolon, "';'");
      return n;
    }
    case Tok::KwElse:
      fail(at, "'else' without 'if'");
    default: {
      auto n = std::make_unique<Node>(NodeKind::ExprStmt, at);
      n->kids.push_back(parseExpression());
      expect(Tok::Semicolon, "';'");
      return n;
    }
  }
}

NodePtr Parser::parseExpression() {
  Nest nest(*this, cur_);
  if (cur_.kind == Tok::Name && isAssignOp(peek_.kind)) {
    auto n = std::make_unique<Node>(NodeKind::Assign, cur_);
    n->name = cur_.text;
    shift();
    n->op = cur_.kind;
    shift();
    n->kids.push_back(parseExpression());
    return n;
  }
  NodePtr e = parseBinary(0);
  if (isAssignOp(cur_.kind)) fail(cur_, "only a variable can be assigned");
  return e;
}

NodePtr Parser::parseBinary(int level) {
  if (level == kLevels) return parseUnary();
  NodePtr first = parseBinary(level + 1);
  if (!atLevel(level, cur_.kind)) return first;
  auto chain = std::make_unique<Node>(NodeKind::Binary, cur_);
  chain->line = first->line;
  chain->column = first->column;
  chain->kids.push_back(std::move(first));
  while (atLevel(level, cur_.kind)) {
    chain->ops.push_back(cur_.kind);
    shift();
    chain->kids.push_back(parseBinary(level + 1));
  }
  return chain;
}

NodePtr Parser::parseUnary() {
  Token at = cur_;
  if (cur_.kind == Tok::Minus || cur_.kind == Tok::Bang) {
    Nest nest(*this, at);
    shift();
    auto n = std::make_unique<Node>(at.kind == Tok::Minus ? NodeKind::Negate : NodeKind::Not, at);
    n->kids.push_back(parseUnary());
    return n;
  }
  if (cur_.kind == Tok::PlusPlus || cur_.kind == Tok::MinusMinus) {
    shift();
    if (cur_.kind != Tok::Name) fail(cur_, "only a variable can be incremented or decremented");
    auto n = std::make_unique<Node>(at.kind == Tok::PlusPlus ? NodeKind::PreInc : NodeKind::PreDec, at);
    n->name = cur_.text;
    shift();
    return n;
  }
  return parsePower();
}

NodePtr Parser::parsePower() {
  NodePtr base = parsePostfix();
  if (cur_.kind != Tok::Caret) return base;
  Nest nest(*this, cur_);
  auto n = std::make_unique<Node>(NodeKind::Power, cur_);
  shift();
  n->kids.push_back(std::move(base));
  n->kids.push_back(parseUnary());  // right-associative, and a^-b is allowed
  return n;
}

NodePtr Parser::parsePostfix() {
  NodePtr e = parsePrimary();
  if (cur_.kind == Tok::LBracket) {
    auto index = std::make_unique<Node>(NodeKind::Index, cur_);
    index->kids.push_back(std::move(e));
    while (accept(Tok::LBracket)) {
      index->kids.push_back(parseExpression());
      expect(Tok::RBracket, "']'");
    }
    e = std::move(index);
  }
  if (cur_.kind == Tok::Dot) {
    fail(cur_, e->kind == NodeKind::Number ? "expected a digit after '.'"
                                            : "members are read only from a variable");
  }
  if (cur_.kind == Tok::PlusPlus || cur_.kind == Tok::MinusMinus) {
    fail(cur_, "only a variable can be incremented or decremented");
  }
  return e;
}

NodePtr Parser::parsePrimary() {
  Token at = cur_;
  switch (cur_.kind) {
    case Tok::Number: {
      auto n = std::make_unique<Node>(NodeKind::Number, at);
      n->name = cur_.text;
      shift();
      return n;
    }
    case Tok::Text: {
      auto n = std::make_unique<Node>(NodeKind::Text, at);
      n->name = cur_.text;
      shift();
      return n;
    }
    case Tok::LParen: {
      shift();
      NodePtr e = parseExpression();
      expect(Tok::RParen, "')'");
      return e;
    }
    case Tok::LBracket: {
      auto n = std::make_unique<Node>(NodeKind::Array, at);
      shift();
      if (cur_.kind != Tok::RBracket) {
        do {
          n->kids.push_back(parseExpression());
        } while (accept(Tok::Comma));
      }
      expect(Tok::RBracket, "']'");
      return n;
    }
    case Tok::Name:
      break;
    default:
      fail(at, "expected an expression");
  }
  std::string name = cur_.text;
  shift();
  NodePtr n;
  if (accept(Tok::LParen)) {
    n = std::make_unique<Node>(NodeKind::Call, at);
    if (cur_.kind != Tok::RParen) {
      do {
        n->kids.push_back(parseExpression());
      } while (accept(Tok::Comma));
    }
    expect(Tok::RParen, "')'");
  } else if (accept(Tok::Dot)) {
    if (cur_.kind != Tok::Name && !isKeyword(cur_.kind)) fail(cur_, "expected a member name");
    n = std::make_unique<Node>(NodeKind::Member, at);
    n->member = cur_.text;
    shift();
  } else if (accept(Tok::PlusPlus)) {
    n = std::make_unique<Node>(NodeKind::PostInc, at);
  } else if (accept(Tok::MinusMinus)) {
    n = std::make_unique<Node>(NodeKind::PostDec, at);
  } else {
    n = std::make_unique<Node>(NodeKind::Var, at);
  }
  n->name = name;
  return n;
}
