// Parser of the trade-script language.
#include "parser.h"

#include "syntax_error.h"

namespace {

// parseExpression recognises these only right after a plain name, using peek_.
bool isAssignOp(Tok k) {
  return k == Tok::Assign || k == Tok::AddEq || k == Tok::SubEq || k == Tok::MulEq ||
         k == Tok::DivEq || k == Tok::ModEq;
}

// Binary levels from the loosest; all are left-associative.
bool atLevel(int level, Tok k) {
  // Level 0 binds loosest. In "a || b && c", level 1 collects "b && c" before level 0 joins it
  // with a.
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

// This relies on the keyword tokens lying contiguously from KwFunction to KwReturn in Tok.
bool isKeyword(Tok k) { return k >= Tok::KwFunction && k <= Tok::KwReturn; }

}  // namespace

Parser::Nest::Nest(Parser& p, const Token& at) : p_(p) {
  // A destructor does not run when its constructor throws, so the count is undone here before
  // failing.
  if (++p_.depth_ > kMaxNesting) {
    --p_.depth_;
    p_.fail(at, "nesting deeper than 200");
  }
}

Parser::Parser(Lexer& lexer, Tree& tree) : lexer_(lexer), tree_(tree) {
  // The parser keeps two tokens, cur_ and peek_. peek_ lets parseExpression tell "x = ..." from an
  // expression that starts with x.
  cur_ = lexer_.next();
  peek_ = lexer_.next();
}

void Parser::shift() {
  cur_ = std::move(peek_);
  // Once cur_ is End, peek_ copies it, so the lexer is not called past the end.
  peek_ = cur_.kind == Tok::End ? cur_ : lexer_.next();
}

bool Parser::accept(Tok kind) {
  if (cur_.kind != kind) return false;
  shift();
  return true;
}

void Parser::expect(Tok kind, const char* what) {
  // The error points at the token that was found instead.
  if (!accept(kind)) fail(cur_, std::string("expected ") + what);
}

void Parser::fail(const Token& at, const std::string& message) const {
  throw SyntaxError{at.line, at.column, message};
}

// Children are the kept_ entries from the mark to the end. Trimming kept_ back to from leaves the
// entries of enclosing, unfinished nodes in place, so each caller marks, keeps its children, then
// closes.
NodeId Parser::close(NodeKind kind, const Token& at, size_t from) {
  Node n{kind};
  n.line = at.line;
  n.column = at.column;
  NodeId id = tree_.add(n, kept_.data() + from, kept_.size() - from);
  kept_.resize(from);
  return id;
}

// Makes a leaf with no children that carries the interned token text.
NodeId Parser::named(NodeKind kind, const Token& at, const Token& name) {
  Node n{kind};
  n.line = at.line;
  n.column = at.column;
  n.name = tree_.intern(name.text);
  return tree_.add(n, nullptr, 0);
}

void Parser::parseScript() {
  while (cur_.kind != Tok::End) {
    NodeId item = cur_.kind == Tok::KwFunction ? parseFunction() : parseStatement();
    // An empty statement compiles to nothing.
    if (item != Tree::kEmpty) tree_.items.push_back(item);
  }
}

NodeId Parser::parseFunction() {
  shift();  // function
  if (cur_.kind != Tok::Name) fail(cur_, "expected a function name");
  Token name = cur_;
  shift();
  expect(Tok::LParen, "'('");
  size_t from = mark();
  if (cur_.kind != Tok::RParen) {
    do {
      if (cur_.kind != Tok::Name) fail(cur_, "expected a parameter name");
      // Parameters become Var leaves. The Function node's children are its parameters followed by
      // its block.
      keep(named(NodeKind::Var, cur_, cur_));
      shift();
    } while (accept(Tok::Comma));
  }
  expect(Tok::RParen, "')'");
  if (cur_.kind != Tok::LBrace) fail(cur_, "expected '{'");
  keep(parseBlock());
  // The Function node takes the position of the name token.
  NodeId fn = close(NodeKind::Function, name, from);
  tree_.node(fn).name = tree_.intern(name.text);
  return fn;
}

NodeId Parser::parseBlock() {
  Token at = cur_;
  shift();  // {
  size_t from = mark();
  while (cur_.kind != Tok::RBrace) {
    // A missing '}' is reported at the end of input.
    if (cur_.kind == Tok::End) fail(cur_, "expected '}'");
    NodeId s = parseStatement();
    if (s != Tree::kEmpty) keep(s);
  }
  shift();
  return close(NodeKind::Block, at, from);
}

NodeId Parser::parseStatement() {
  // Every statement level counts toward kMaxNesting, so deeply nested blocks and ifs stop at 200.
  Nest nest(*this, cur_);
  Token at = cur_;
  size_t from = mark();
  switch (cur_.kind) {
    case Tok::LBrace:
      return parseBlock();
    case Tok::Semicolon:
      shift();
      return Tree::kEmpty;
    case Tok::KwFunction:
      // fail does not return, so this case never falls into the next.
      fail(at, "functions are defined only at top level");
    case Tok::KwIf: {
      shift();
      expect(Tok::LParen, "'('");
      keep(parseExpression());
      expect(Tok::RParen, "')'");
      keep(parseStatement());
      // kNoNode keeps the else slot, so an If always has three children: condition, then-branch
      // and else-branch.
      keep(accept(Tok::KwElse) ? parseStatement() : kNoNode);
      return close(NodeKind::If, at, from);
    }
    case Tok::KwWhile: {
      shift();
      expect(Tok::LParen, "'('");
      keep(parseExpression());
      expect(Tok::RParen, "')'");
      keep(parseStatement());
      return close(NodeKind::While, at, from);
    }
    case Tok::KwFor: {
      shift();
      expect(Tok::LParen, "'('");
      // Each omitted clause keeps a kNoNode slot, so a For always has four children: init,
      // condition, step and body.
      keep(cur_.kind == Tok::Semicolon ? kNoNode : parseExpression());
      expect(Tok::Semicolon, "';'");
      keep(cur_.kind == Tok::Semicolon ? kNoNode : parseExpression());
      expect(Tok::Semicolon, "';'");
      keep(cur_.kind == Tok::RParen ? kNoNode : parseExpression());
      expect(Tok::RParen, "')'");
      keep(parseStatement());
      return close(NodeKind::For, at, from);
    }
    case Tok::KwBreak:
      shift();
      expect(Tok::Semicolon, "';'");
      return close(NodeKind::Break, at, from);
    case Tok::KwReturn: {
      shift();
      // The child is kNoNode for a bare "return;".
      keep(cur_.kind == Tok::Semicolon ? kNoNode : parseExpression());
      expect(Tok::Semicolon, "';'");
      return close(NodeKind::Return, at, from);
    }
    case Tok::KwElse:
      fail(at, "'else' without 'if'");
    default: {
      // The expression stands for its statement: a node less for each.
      NodeId e = parseExpression();
      expect(Tok::Semicolon, "';'");
      return e;
    }
  }
}

NodeId Parser::parseExpression() {
  Nest nest(*this, cur_);
  // The right side is parsed by recursion, so "a = b = 1" assigns b first and then a.
  if (cur_.kind == Tok::Name && isAssignOp(peek_.kind)) {
    Token at = cur_;
    shift();
    Tok op = cur_.kind;
    shift();
    size_t from = mark();
    keep(parseExpression());
    NodeId n = close(NodeKind::Assign, at, from);
    tree_.node(n).name = tree_.intern(at.text);
    // The node holds the target name, and op records which of =, +=, -= and so on was used.
    tree_.node(n).op = op;
    return n;
  }
  NodeId e = parseBinary(0);
  // Reached for targets such as "a[0] = 1" or "(a) = 1". The left side parses as an expression and
  // stops at the operator.
  if (isAssignOp(cur_.kind)) fail(cur_, "only a variable can be assigned");
  return e;
}

// A run of operators at one level becomes one flat Binary node. "a - b - c" gives children a, b
// and c with ops '-' and '-', stored in order.
NodeId Parser::parseBinary(int level) {
  if (level == kLevels) return parseUnary();
  NodeId first = parseBinary(level + 1);
  // A lone operand is returned as it is, with no Binary node.
  if (!atLevel(level, cur_.kind)) return first;
  size_t from = mark();
  size_t opsFrom = keptOps_.size();
  keep(first);
  while (atLevel(level, cur_.kind)) {
    keptOps_.push_back(cur_.kind);
    shift();
    keep(parseBinary(level + 1));
  }
  Node chain{NodeKind::Binary};
  chain.line = tree_.node(first).line;
  chain.column = tree_.node(first).column;
  // The operators go into a separate array in step with the children. keptOps_ is trimmed like
  // kept_, so enclosing levels keep their own operators.
  NodeId id = tree_.add(chain, kept_.data() + from, kept_.size() - from, keptOps_.data() + opsFrom,
                        keptOps_.size() - opsFrom);
  kept_.resize(from);
  keptOps_.resize(opsFrom);
  return id;
}

NodeId Parser::parseUnary() {
  Token at = cur_;
  // Unary operators recurse to parsePower, so "-a^b" negates a^b. Nest bounds long runs such as "-
  // - - -x".
  if (cur_.kind == Tok::Minus || cur_.kind == Tok::Bang) {
    Nest nest(*this, at);
    shift();
    size_t from = mark();
    keep(parseUnary());
    return close(at.kind == Tok::Minus ? NodeKind::Negate : NodeKind::Not, at, from);
  }
  if (cur_.kind == Tok::PlusPlus || cur_.kind == Tok::MinusMinus) {
    shift();
    // ++ and -- must be followed directly by a name. The node stores that name, positioned at the
    // operator.
    if (cur_.kind != Tok::Name) fail(cur_, "only a variable can be incremented or decremented");
    NodeId n = named(at.kind == Tok::PlusPlus ? NodeKind::PreInc : NodeKind::PreDec, at, cur_);
    shift();
    return n;
  }
  return parsePower();
}

NodeId Parser::parsePower() {
  NodeId base = parsePostfix();
  if (cur_.kind != Tok::Caret) return base;
  // Nest bounds chains such as a^b^c^d.
  Nest nest(*this, cur_);
  Token at = cur_;
  shift();
  size_t from = mark();
  keep(base);
  keep(parseUnary());  // right-associative, and a^-b is allowed
  return close(NodeKind::Power, at, from);
}

NodeId Parser::parsePostfix() {
  NodeId e = parsePrimary();
  // "a[1][2]" becomes one Index node with children a, 1 and 2, positioned at the first '['.
  if (cur_.kind == Tok::LBracket) {
    Token at = cur_;
    size_t from = mark();
    keep(e);
    while (accept(Tok::LBracket)) {
      keep(parseExpression());
      expect(Tok::RBracket, "']'");
    }
    e = close(NodeKind::Index, at, from);
  }
  if (cur_.kind == Tok::Dot) {
    // A number token never includes a dot without a following digit, so "1.x" reaches this point.
    fail(cur_, tree_.node(e).kind == NodeKind::Number ? "expected a digit after '.'"
                                                      : "members are read only from a variable");
  }
  // Postfix ++ and -- are taken only directly after a name, in parsePrimary. After any other
  // operand they fail here.
  if (cur_.kind == Tok::PlusPlus || cur_.kind == Tok::MinusMinus) {
    fail(cur_, "only a variable can be incremented or decremented");
  }
  return e;
}

NodeId Parser::parsePrimary() {
  Token at = cur_;
  switch (cur_.kind) {
    case Tok::Number:
    case Tok::Text: {
      NodeId n = named(at.kind == Tok::Number ? NodeKind::Number : NodeKind::Text, at, at);
      shift();
      return n;
    }
    case Tok::LParen: {
      shift();
      // Parentheses only group and create no node.
      NodeId e = parseExpression();
      expect(Tok::RParen, "')'");
      return e;
    }
    case Tok::LBracket: {
      shift();
      size_t from = mark();
      if (cur_.kind != Tok::RBracket) {
        do {
          keep(parseExpression());
        } while (accept(Tok::Comma));
      }
      expect(Tok::RBracket, "']'");
      // The array children are the elements in order. "[]" gives an Array with no children.
      return close(NodeKind::Array, at, from);
    }
    case Tok::Name:
      break;
    default:
      fail(at, "expected an expression");
  }
  shift();
  NodeId n;
  // A name followed directly by '(' is a call whose children are its arguments.
  if (accept(Tok::LParen)) {
    size_t from = mark();
    if (cur_.kind != Tok::RParen) {
      do {
        keep(parseExpression());
      } while (accept(Tok::Comma));
    }
    expect(Tok::RParen, "')'");
    n = close(NodeKind::Call, at, from);
  } else if (accept(Tok::Dot)) {
    // Keywords are accepted as member names, so "x.if" parses.
    if (cur_.kind != Tok::Name && !isKeyword(cur_.kind)) fail(cur_, "expected a member name");
    // The Member node's name holds the variable and extra holds the member name.
    n = named(NodeKind::Member, at, at);
    tree_.node(n).extra = tree_.intern(cur_.text);
    shift();
    return n;
  } else if (accept(Tok::PlusPlus)) {
    return named(NodeKind::PostInc, at, at);
  } else if (accept(Tok::MinusMinus)) {
    return named(NodeKind::PostDec, at, at);
  } else {
    return named(NodeKind::Var, at, at);
  }
  // Only the Call path reaches here. close does not set a name, so it is set afterwards.
  tree_.node(n).name = tree_.intern(at.text);
  return n;
}
